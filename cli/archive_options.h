// The options that `zyr a` and `zyr sfx` share, read from one table, and the
// password they may ask for.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pack/writer_options.h"

class ArchiveWriter;

struct AddCommandOptions {
  WriterOptions writer;
  std::string commentFile;       // --comment (zyr a) or --script (zyr sfx)
  std::string commentEncoding = "auto";  // auto | ansi | utf16
  bool quiet = false;
  // -p / -hp: entries (and with -hp headers) encrypted with `password`
  // (ANSI code page); `askPassword` when it is to be asked on the terminal.
  bool encrypt = false, encryptHeaders = false, askPassword = false;
  char password[passwordBufferSize] = {};
  // Arguments that are neither options nor option values, for telling a
  // separate -p value from the archive name (see countPositionals).
  int positionals = 0;

  AddCommandOptions() = default;
  AddCommandOptions(const AddCommandOptions&) = delete;
  AddCommandOptions& operator=(const AddCommandOptions&) = delete;
  ~AddCommandOptions();  // wipes the password
};

// One archive option. `apply` gets the value (null for a flag) and returns
// false after printing a usage error. A new option is one more row of the
// table in archive_options.cpp, with its --help text.
struct ArchiveOption {
  const char* name;   // "--solid", "-s" ...
  const char* alias;  // a second spelling, or null
  bool takesValue;    // "--name VALUE" or "--name=VALUE"
  bool (*apply)(AddCommandOptions* options, const char* value, const char* command);
};

// Counts the arguments that are neither options nor values of the options
// named in `valueOptions` (null-terminated list, besides the archive options'
// own), taking every bare -p / -hp as having no value. With at least
// `needed` + 1 of them, the argument after a bare -p / -hp is its password;
// with fewer it is the archive (or -p is last) and the password is asked.
int countPositionals(int argc, char** argv, const char* const* valueOptions);

// Tries to take argv[*i] (and its value) as an archive option. Returns 1 when
// taken (and advances *i past a separate value), 0 when it is not an archive
// option, -1 after printing a usage error on stderr. `options->positionals`
// must be set before (countPositionals). A password taken from the command
// line is overwritten there.
int parseArchiveOption(int argc, char** argv, int* i, AddCommandOptions* options,
                       const char* command);

// An option of one command that names a file: "NAME FILE" or "NAME=FILE".
struct FileOption {
  const char* name;    // "--comment" ...; null ends a list
  std::string* value;  // where the file name goes
};

// Reads the command line of zyr a or zyr sfx: the archive options, the
// command's own file options (`fileOptions`), --help (shown by `usage`),
// '--', and the other arguments, which go to `positional` in their order.
// Returns -1 to go on, or the code to exit with: after --help, or after a
// usage error, which was printed.
int readArchiveCommand(int argc, char** argv, const char* command, const FileOption* fileOptions,
                       void (*usage)(FILE* out), AddCommandOptions* options,
                       std::vector<std::string>* positional);

// Converts a UTF-8 password to the narrow form the key derivation takes
// (code page 1252, which must convert back to the same text through the ANSI
// code page). False with `error` when it is empty, holds characters that the
// code page cannot represent, or is longer than 127 characters.
bool narrowPassword(const char* utf8, char out[passwordBufferSize], std::string* error);

// After parsing: asks the password on the terminal when -p / -hp came
// without one (twice, to confirm). False after printing an error.
bool obtainPassword(AddCommandOptions* options, const char* command);

// Hands -p / -hp and the password to `writer`; false after printing an error.
bool applyPassword(ArchiveWriter& writer, const AddCommandOptions& options, const char* command);

// The text of the archive options for --help.
const char* archiveOptionsHelp();
