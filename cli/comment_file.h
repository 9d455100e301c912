// The comment (zyr a --comment) or setup script (zyr sfx --script) file, and
// the form its text is stored in.
#pragma once

#include <string>

#include "pack/byte_sink.h"

// Reads a comment or script file and decides its form: a UTF-16LE byte order
// mark, a UTF-8 one, or valid UTF-8 with non-ASCII characters give UTF-16LE
// text (bit 0 of the "CMT" block); anything else is stored as 8-bit text.
// `encoding` "ansi" or "utf16" forces the form. False with `error`.
bool loadCommentFile(const std::string& path, const std::string& encoding, Bytes* text, bool* utf16,
                     std::string* error);
