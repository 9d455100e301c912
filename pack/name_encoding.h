// Entry names: the narrow OEM form, and the Unicode forms of the name field
// (UTF-8, or the narrow name + a zero byte + the compact encoding).
#pragma once

#include <string>

#include "pack/byte_sink.h"
#include "platform/types.h"
#include "platform/utf_strings.h"

enum class UnicodeMode {
  autoSelect,  // no Unicode when the OEM code page holds the name, else the shorter form
  utf8,        // always the whole field in UTF-8
  compact,     // always narrow + 0 + compact encoding
  none,        // narrow only (characters the OEM code page lacks become '_')
};

// Parses "auto", "utf8", "compact", "none"; false for anything else.
bool parseUnicodeMode(const char* text, UnicodeMode* mode);

// The narrow OEM form of `wide`: every character that the OEM code page holds
// exactly is converted, every other becomes '_'. Returns true when all of them
// were held (the narrow name alone then names the file exactly).
bool oemNameOf(const WideString& wide, std::string* narrow);

// The compact encoding of `wide` against the narrow name `narrow` (the bytes
// that precede the zero byte in the field): the high byte, then groups of a
// flags byte and up to four operations. Decoding it against the field
// narrow + 0 + result yields `wide` exactly.
Bytes compactEncode(const std::string& narrow, const WideString& wide);

// The name field of a file entry for `wide` (backslash-separated) under
// `mode`; `unicode` tells whether the entry needs flag 0x0200. False with
// `error` set when the name cannot be stored (too long, empty, a zero unit).
bool encodeEntryName(const WideString& wide, UnicodeMode mode, Bytes* field, bool* unicode,
                     std::string* error);
