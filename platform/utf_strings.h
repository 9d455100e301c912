// Whole-string conversion between UTF-8 and UTF-16 (the writer's and the
// tool's side; the engine converts fixed buffers, see platform/charset.h).
#pragma once

#include <string>

#include "platform/types.h"

typedef std::u16string WideString;

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8Of(const WideString& wide);
// UTF-8 to UTF-16; false on an invalid sequence.
bool wideOfUtf8(const std::string& utf8, WideString* wide);
