// What `zyr a` and `zyr sfx` share: their archive options, the comment /
// script file, and the console progress line.
#pragma once

#include <string>
#include <vector>

#include "pack/writer.h"

struct AddCommandOptions {
  WriterOptions writer;
  std::string commentFile;       // --comment (zyr a) or --script (zyr sfx)
  std::string commentEncoding = "auto";  // auto | ansi | utf16
  bool quiet = false;
};

// Tries to take argv[*i] (and its value) as an archive option. Returns 1 when
// taken (and advances *i past a separate value), 0 when it is not an archive
// option, -1 after printing an error on stderr.
int parseArchiveOption(int argc, char** argv, int* i, AddCommandOptions* options,
                       const char* command);

// The text of the archive options for --help.
const char* archiveOptionsHelp();

// Reads a comment or script file and decides its form: a UTF-16LE byte order
// mark, a UTF-8 one, or valid UTF-8 with non-ASCII characters give UTF-16LE
// text (bit 0 of the "CMT" block); anything else is stored as 8-bit text.
// `encoding` "ansi" or "utf16" forces the form. False with `error`.
bool loadCommentFile(const std::string& path, const std::string& encoding, Bytes* text, bool* utf16,
                     std::string* error);

// Runs `writer` (already created, prefix written) over `paths` with the
// console's warnings and progress line; returns the exit code (0 fine,
// 1 warnings, 2 failure) and prints the failure.
int runArchiveWriter(ArchiveWriter& writer, const std::vector<std::string>& paths,
                     const AddCommandOptions& options, const std::string& outputName);
