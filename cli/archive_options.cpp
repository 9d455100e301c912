/*
 * Turns the arguments of an archive-writing command into settings on AddCommandOptions and its
 * WriterOptions. readArchiveCommand first counts the positional arguments, then walks argv, trying
 * the command's own file options before parseArchiveOption, which handles the method and password
 * forms itself and looks up the rest in a table of setter functions. The count has to come first
 * because a bare -p needs it to decide whether the next argument is its password. After parsing,
 * obtainPassword asks at the terminal if no password was given, and applyPassword hands the result
 * to the writer, so the two must run in that order.
 */
#include "cli/archive_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/filter_option.h"
#include "cli/usage.h"
#include "pack/archive_writer.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/terminal.h"

// The converted password stays in this buffer after parsing so that applyPassword can read it; it
// is wiped when the options object goes.
AddCommandOptions::~AddCommandOptions() { memWipe(password, sizeof password); }

namespace {

// The setters return true for success and false after a reported error. Here the assigned value,
// true, doubles as that result; setNotSolid cannot be written this way, since its false would read
// as a failure.
bool setSolid(AddCommandOptions* o, const char*, const char*) { return o->writer.solid = true; }
bool setNotSolid(AddCommandOptions* o, const char*, const char*) {
  o->writer.solid = false;
  return true;
}
bool setNoExtTimes(AddCommandOptions* o, const char*, const char*) {
  o->writer.extTimes = false;
  return true;
}
bool setQuiet(AddCommandOptions* o, const char*, const char*) { return o->quiet = true; }
bool setStrict(AddCommandOptions* o, const char*, const char*) {
  o->writer.strictNames = true;
  return true;
}
bool setNotStrictCase(AddCommandOptions* o, const char*, const char*) {
  o->writer.strictCase = false;
  return true;
}

bool setUnicode(AddCommandOptions* o, const char* value, const char* command) {
  if (parseUnicodeMode(value, &o->writer.unicode)) return true;
  usageError(command, "--unicode takes auto, utf8, compact or none, not '%s'", value);
  return false;
}

// Patterns accumulate over repeated options, where a repeated --solid or --threads just overwrites
// the earlier setting.
bool addExclude(AddCommandOptions* o, const char* value, const char*) {
  o->writer.excludes.push_back(value);
  return true;
}

bool setCommentEncoding(AddCommandOptions* o, const char* value, const char* command) {
  // strcmp gives 0 on a match, so the condition holds when the value differs from all three words.
  if (strcmp(value, "auto") && strcmp(value, "ansi") && strcmp(value, "utf16")) {
    usageError(command, "--comment-encoding takes auto, ansi or utf16, not '%s'", value);
    return false;
  }
  o->commentEncoding = value;
  return true;
}

bool setFilter(AddCommandOptions* o, const char* value, const char* command) {
  if (parseLzFilter(value, o->writer.filter)) return true;
  usageError(command,
             "--filter takes delta:N, rgb:WIDTH, audio:CHANNELS, ia64, byteescape, x86, x86e9, "
             "auto or none, not '%s'",
             value);
  return false;
}

bool setEncryptVersion(AddCommandOptions* o, const char* value, const char* command) {
  if (strcmp(value, "29") && strcmp(value, "36")) {
    usageError(command, "--encrypt-version takes 29 or 36, not '%s'", value);
    return false;
  }
  // atoi needs no error check here: the comparison above has let through just the two exact
  // spellings, so a value such as "029" never gets this far.
  o->writer.encryptVersion = atoi(value);
  return true;
}

// -v SIZE: a number with an optional k, m or g (binary multiples).
bool parseVolumeSize(const char* text, uint64_t* size) {
  // Digits, then at most one unit letter, then the end of the text: "8m" gives 8 << 20 = 8388608,
  // while "8mb" is refused for the leftover "b". `size` is written on success alone.
  const char* p = text;
  uint64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + uint64_t(*p++ - '0');
    // Checked after every digit, so v is at most 2^50 when it is next multiplied by 10 and cannot
    // overflow 64 bits, however many digits follow.
    if (v > (uint64_t(1) << 50)) return false;
  }
  if (p == text) return false;
  int shift = 0;
  switch (*p) {
    case 'k': case 'K': shift = 10, p++; break;
    case 'm': case 'M': shift = 20, p++; break;
    case 'g': case 'G': shift = 30, p++; break;
  }
  // The limit is scaled down by the unit before shifting, so the shifted result is at most 2^50
  // too. With k, for example, the number itself may reach 2^40.
  if (*p || v > (uint64_t(1) << (50 - shift))) return false;
  v <<= shift;
  // The minimum applies to the size in bytes, after the unit: "1k" is exactly 1024 and passes,
  // "1000" does not.
  if (v < 1024) return false;
  *size = v;
  return true;
}

bool setVolumeSize(AddCommandOptions* o, const char* value, const char* command) {
  if (parseVolumeSize(value, &o->writer.volumeSize)) return true;
  usageError(command,
             "-v takes a volume size of at least 1k: bytes, or a number with k, m or g (1024, "
             "1048576, 1073741824 bytes), not '%s'",
             value);
  return false;
}

bool setVolumeNames(AddCommandOptions* o, const char* value, const char* command) {
  if (strcmp(value, "part") && strcmp(value, "old")) {
    usageError(command, "--volume-names takes part or old, not '%s'", value);
    return false;
  }
  // "part" writes false rather than leaving the field alone, so a later --volume-names=part undoes
  // an earlier old.
  o->writer.oldVolumeNames = !strcmp(value, "old");
  return true;
}

bool setThreads(AddCommandOptions* o, const char* value, const char* command) {
  char* end = nullptr;
  unsigned long n = strtoul(value, &end, 10);
  // An empty value is caught by its first character, and text with no number or with trailing
  // characters by `end` not standing at the terminator. A number too large for strtoul comes back
  // as ULONG_MAX, which the limit of 1024 refuses.
  if (!*value || *end || n > 1024) {
    usageError(command, "--threads takes a count of threads (0: one per core), not '%s'",
               value);
    return false;
  }
  o->writer.threads = unsigned(n);
  return true;
}

// The options in the order of --help. -m0..-m5, -mp and -p / -hp have
// forms of their own and are read before the table.
const ArchiveOption archiveOptions[] = {
    {"-s", "--solid", false, setSolid},
    {"--no-solid", nullptr, false, setNotSolid},
    {"--filter", nullptr, true, setFilter},
    {"--unicode", nullptr, true, setUnicode},
    {"--no-ext-times", nullptr, false, setNoExtTimes},
    {"--exclude", nullptr, true, addExclude},
    {"--strict", nullptr, false, setStrict},
    {"--no-strict-case", nullptr, false, setNotStrictCase},
    {"--comment-encoding", nullptr, true, setCommentEncoding},
    {"--encrypt-version", nullptr, true, setEncryptVersion},
    {"-v", nullptr, true, setVolumeSize},
    {"--volume-names", nullptr, true, setVolumeNames},
    {"-T", "--threads", true, setThreads},
    {"-q", "--quiet", false, setQuiet},
};

// Options without a second spelling have a null alias in the table, which must not reach strcmp.
bool named(const char* arg, const char* name) { return name && !strcmp(arg, name); }

// The value of a value option: "--name=VALUE" or "-nVALUE" (`attached`), or
// the next argument.
bool takesValueOf(const char* arg, const char* name, const char** attached) {
  // A null name (an option without alias) gives length 0 and matches nothing. For "--filter=x86"
  // the attached value is "x86", for "-v100k" it is "100k"; a bare "--filter" matches with
  // `attached` null, which tells the caller to use the next argument.
  size_t n = name ? strlen(name) : 0;
  if (!n || strncmp(arg, name, n)) return false;
  *attached = nullptr;
  if (arg[n] == 0) return true;
  const bool longName = name[1] == '-';
  // A long name has to end at the '=' or at the end of the argument, so "--filters" is not taken
  // for --filter with the value "s". A short name takes whatever follows it.
  if (longName && arg[n] != '=') return false;
  *attached = arg + n + (longName ? 1 : 0);
  return true;
}

// Matches bare names alone. An option with its value attached, like "--filter=x86" or "-T4", does
// not use up the next argument, so countPositionals must not skip one for it.
bool isValueOption(const char* arg, const char* const* names) {
  for (; names && *names; names++)
    if (!strcmp(arg, *names)) return true;
  for (const ArchiveOption& o : archiveOptions)
    if (o.takesValue && (named(arg, o.name) || named(arg, o.alias))) return true;
  return false;
}

}  // namespace

// Counts what would be positional if no -p or -hp took a value. Those two are not in the table, so
// a password given as a separate argument is counted as well: "-p secret out.zyr dir" gives 3, "-p
// out.zyr dir" gives 2. parsePasswordOption relies on this difference.
int countPositionals(int argc, char** argv, const char* const* valueOptions) {
  int count = 0;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    // Everything after "--" is positional, even when it starts with a dash.
    if (!strcmp(arg, "--")) return count + (argc - i - 1);
    if (arg[0] != '-' || !arg[1]) {
      count++;
      continue;
    }
    // Skips the option's value. This has to agree with how takeFileOption and parseArchiveOption
    // consume arguments, or a bare -p would take the archive name for a password or ask for one
    // already given.
    if (isValueOption(arg, valueOptions) && i + 1 < argc) i++;
  }
  return count;
}

// Converts to wide characters, then to code page 1252, then back, and accepts the password if the
// round trip reproduces it exactly. `out` is an empty string unless the result is true, and
// `error` is set on every failure.
bool narrowPassword(const char* utf8, char out[passwordBufferSize], std::string* error) {
  out[0] = 0;
  // Twice the permitted size, so that a password somewhat too long still converts and is refused
  // by the length check on its narrow form.
  WChar wide[passwordBufferSize * 2];
  WChar back[passwordBufferSize * 2];
  char narrow[passwordBufferSize * 2];
  const char* end = utf8ToWide(utf8, wide, passwordBufferSize * 2);
  bool allMapped = false;
  bool ok = false;
  // utf8ToWide returns where it stopped; anything but the terminator there means a malformed byte
  // or a full buffer.
  if (*end) {
    *error = "the password is not valid UTF-8 or longer than 127 characters";
  } else if (!wide[0]) {
    *error = "the password is empty";
  } else if (!wideToCp1252(wide, narrow, sizeof narrow, &allMapped) ||
             strlen(narrow) >= passwordBufferSize) {
    *error = "the password is longer than 127 characters";
  } else if (!allMapped || !toWide(narrow, back, passwordBufferSize * 2) ||
             compareExactW(wide, back) != 0) {
    // The installer's password dialog takes the same code page, so such a
    // password could never be typed there.
    *error = "the password holds characters that code page 1252 cannot represent; use "
             "characters of that code page";
  } else {
    memcpy(out, narrow, strlen(narrow) + 1);
    ok = true;
  }
  // The branches above set `ok` instead of returning, so these wipes run on success and failure
  // alike. An early return added there would leave the password on the stack.
  memWipe(wide, sizeof wide);
  memWipe(back, sizeof back);
  memWipe(narrow, sizeof narrow);
  return ok;
}

// -p / -hp with or without a value: the attached form (-pSECRET, -p=SECRET)
// always has one; a separate argument is the value only when enough
// arguments remain for the archive and a path (see countPositionals).
static int parsePasswordOption(int argc, char** argv, int* i, AddCommandOptions* o,
                               const char* command) {
  const char* arg = argv[*i];
  bool headers = arg[1] == 'h';
  const char* rest = arg + (headers ? 3 : 2);
  // `encrypt` also serves as the mark that a password option was already seen, so a second -p or
  // -hp is an error, unlike other options, where a repeat is accepted.
  if (o->encrypt) {
    usageError(command, "give one of -p and -hp, once");
    return -1;
  }
  o->encrypt = true;
  o->encryptHeaders = headers;
  char* value = nullptr;
  // One '=' after the option is a separator: "-p=abc" and "-pabc" both give "abc", and "-p==abc"
  // gives "=abc". A bare "-p=" yields an empty value, which narrowPassword refuses, rather than a
  // question at the terminal.
  if (*rest) {
    value = const_cast<char*>(*rest == '=' ? rest + 1 : rest);
  } else if (*i + 1 < argc && argv[*i + 1][0] != '-' && o->positionals >= 3) {
    value = argv[++*i];
    // The password was counted as a positional argument; now that it is taken, the count covers
    // the real ones.
    o->positionals--;
  }
  if (!value) {
    o->askPassword = true;
    return 1;
  }
  std::string why;
  bool ok = narrowPassword(value, o->password, &why);
  // Not left readable in the process's argument list.
  memWipe(value, strlen(value));
  if (!ok) {
    usageError(command, "%s", why.c_str());
    return -1;
  }
  return 1;
}

// Shows `prompt` and reads a password typed at the terminal into `out`;
// false with `why` when there is no terminal, at the end of input or on
// Ctrl-C.
static bool askSecret(const char* prompt, char* out, size_t size, std::string* why) {
  if (size) out[0] = 0;
  if (!stdinIsTerminal()) {
    *why = "standard input is not a terminal, so the password cannot be asked; give it after -p";
    return false;
  }
  // The prompt goes to stderr, which keeps it out of redirected standard output; the flush makes
  // it visible before the read blocks.
  fputs(prompt, stderr);
  fflush(stderr);
  switch (readTerminalLine(out, size, true)) {
    case TerminalRead::line: return true;
    case TerminalRead::interrupted: *why = "cancelled"; return false;
    case TerminalRead::endOfInput: break;
  }
  *why = "no password was entered (end of input)";
  return false;
}

// A file option at argv[*i]: true when it is one (with `*error` set for a
// missing or empty file name).
static bool takeFileOption(int argc, char** argv, int* i, const FileOption& option,
                           const char* command, bool* error) {
  // Accepts NAME=FILE or NAME followed by FILE. `error` is left untouched when the option does not
  // match, so the caller must start it at false. The next argument is taken as the file even if it
  // begins with a dash.
  size_t n = strlen(option.name);
  const char* arg = argv[*i];
  const char* value = nullptr;
  if (!strncmp(arg, option.name, n) && arg[n] == '=') value = arg + n + 1;
  else if (strcmp(arg, option.name)) return false;
  else if (*i + 1 < argc) value = argv[++*i];
  *error = !value || !*value;
  if (*error) usageError(command, "%s needs a file", option.name);
  else *option.value = value;
  return true;
}

// Returns -1 when parsing succeeded and the command should go on; any other result is the exit
// code to end with, including exitOk after --help. `fileOptions` may be null, otherwise its last
// element has a null name.
int readArchiveCommand(int argc, char** argv, const char* command, const FileOption* fileOptions,
                       void (*usage)(FILE* out), AddCommandOptions* o,
                       std::vector<std::string>* positional) {
  std::vector<const char*> valueOptions;
  // The command's file options take values too, so countPositionals needs their names to avoid
  // counting the file names.
  for (const FileOption* f = fileOptions; f && f->name; f++) valueOptions.push_back(f->name);
  valueOptions.push_back(nullptr);
  o->positionals = countPositionals(argc, argv, valueOptions.data());
  bool optionsEnded = false;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    // Tested ahead of the "--" handling, so a lone dash is refused after "--" as well. A dash
    // consumed as an option's value does not come past here, because the option has already
    // advanced `i`.
    if (isDashName(arg))
      return usageError(command, "'-' is not a file name (standard input and output are not "
                                 "seekable); write ./- for a file named '-'");
    if (optionsEnded || arg[0] != '-') {
      positional->push_back(arg);
      continue;
    }
    if (!strcmp(arg, "--")) {
      optionsEnded = true;
      continue;
    }
    if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
      usage(stdout);
      return exitOk;
    }
    bool taken = false, error = false;
    for (const FileOption* f = fileOptions; f && f->name && !taken; f++)
      taken = takeFileOption(argc, argv, &i, *f, command, &error);
    if (error) return exitUsage;
    if (taken) continue;
    int r = parseArchiveOption(argc, argv, &i, o, command);
    if (r < 0) return exitUsage;
    if (r == 0) return usageError(command, "unknown option '%s'", arg);
  }
  return -1;
}

bool obtainPassword(AddCommandOptions* o, const char* command) {
  if (!o->encrypt || !o->askPassword) return true;
  // Sized for UTF-8 input, where a character of code page 1252 can take three bytes: 127 euro
  // signs need 381.
  char first[passwordBufferSize * 4], second[passwordBufferSize * 4];
  std::string why;
  bool ok = askSecret("Password: ", first, sizeof first, &why) &&
            askSecret("Password again: ", second, sizeof second, &why);
  // The comparison is on the bytes as typed; conversion and its checks follow once for the first
  // copy. If either question failed, `ok` is already false and the possibly unfilled second buffer
  // is not read.
  if (ok && strcmp(first, second) != 0) {
    ok = false;
    why = "the two passwords differ";
  }
  ok = ok && narrowPassword(first, o->password, &why);
  memWipe(first, sizeof first);
  memWipe(second, sizeof second);
  if (!ok) fprintf(stderr, "zyr: %s\n", why.c_str());
  return ok;
}

// Expects obtainPassword to have succeeded, since with `askPassword` set the password buffer is
// filled there.
bool applyPassword(ArchiveWriter& writer, const AddCommandOptions& o, const char* command) {
  if (!o.encrypt) return true;
  if (!writer.setPassword(o.password, o.encryptHeaders)) {
    fprintf(stderr, "zyr: %s\n", writer.error().c_str());
    return false;
  }
  return true;
}

// Decimal digits at *p; large values saturate (they are out of range).
static bool takeNumber(const char** p, int* value) {
  const char* s = *p;
  int v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    // Clamping inside the loop keeps the next step at 999999 or less, so an int cannot overflow on
    // a long run of digits.
    if (v > 99999) v = 99999;
  }
  // Without a single digit both outputs stay as they were.
  if (s == *p) return false;
  *value = v;
  *p = s;
  return true;
}

// -mp, -mpORDER, -mpORDER:MB.
static int parsePpmdOption(const char* arg, AddCommandOptions* o, const char* command) {
  // Parts left out take the writer's defaults, not the values of an earlier -mp: "-mp8:32 -mp"
  // ends with the default order and memory.
  const WriterOptions defaults;
  int order = defaults.ppmdOrder, megabytes = defaults.ppmdMegabytes;
  const char* p = arg + 3;
  bool ok = true;
  if (*p) {
    // For "-mp8:32" this reads 8, steps over the colon and reads 32. "-mp:32" fails here because
    // the order is missing, "-mp8:" fails at the second number, and "-mp8x" fails the final test
    // for leftover text.
    ok = takeNumber(&p, &order);
    if (ok && *p == ':') {
      p++;
      ok = takeNumber(&p, &megabytes);
    }
    ok = ok && !*p;
  }
  if (!ok) {
    usageError(command, "%s: give -mp, -mpORDER or -mpORDER:MB (for example -mp8:32)", arg);
    return -1;
  }
  if (order < ppmdMinOrder || order > ppmdMaxOrder) {
    usageError(command, "%s: the PPMd order must be %d to %d", arg, ppmdMinOrder, ppmdMaxOrder);
    return -1;
  }
  if (megabytes < ppmdMinMegabytes || megabytes > ppmdMaxMegabytes) {
    usageError(command, "%s: the PPMd memory must be %d to %d MB", arg, ppmdMinMegabytes,
               ppmdMaxMegabytes);
    return -1;
  }
  // Reached after both ranges are checked, so a refused option changes nothing in the settings.
  o->writer.ppmd = true;
  o->writer.level = 5;
  o->writer.ppmdOrder = order;
  o->writer.ppmdMegabytes = megabytes;
  return 1;
}

// Returns 1 when the option was taken, with `i` on the last argument it used, 0 when the option is
// unknown, and -1 when an error has been reported.
int parseArchiveOption(int argc, char** argv, int* i, AddCommandOptions* o, const char* command) {
  const char* arg = argv[*i];
  if (arg[0] == '-' && arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && !arg[3]) {
    o->writer.level = arg[2] - '0';
    o->writer.ppmd = false;  // the last method option counts
    return 1;
  }
  if (!strncmp(arg, "-mp", 3)) return parsePpmdOption(arg, o, command);
  for (const ArchiveOption& option : archiveOptions) {
    // Options without a value must match exactly, so "--solid=yes" ends up as an unknown option.
    if (!option.takesValue) {
      if (!named(arg, option.name) && !named(arg, option.alias)) continue;
      return option.apply(o, nullptr, command) ? 1 : -1;
    }
    const char* value = nullptr;
    // The spelling the user typed, kept for the message about a missing value.
    const char* shown = option.name;
    if (!takesValueOf(arg, option.name, &value)) {
      if (!takesValueOf(arg, option.alias, &value)) continue;
      shown = option.alias;
    }
    if (!value) {
      if (*i + 1 >= argc) {
        usageError(command, "%s needs a value", shown);
        return -1;
      }
      // The next argument is the value whatever it looks like, so "--exclude -x" excludes "-x".
      // countPositionals skips it on the same terms.
      value = argv[++*i];
    }
    return option.apply(o, value, command) ? 1 : -1;
  }
  // Tried last, as any argument starting with -p matches, its remaining characters being the
  // password. A new option beginning with -p or -hp would therefore have to be recognised above
  // this point.
  if (arg[1] == 'p' || (arg[1] == 'h' && arg[2] == 'p'))
    return parsePasswordOption(argc, argv, i, o, command);
  return 0;
}

// The ranges and defaults in this text are typed by hand, while the parsers above use constants
// and WriterOptions. A change to a limit, such as the PPMd order or the smallest volume, has to be
// repeated here.
const char* archiveOptionsHelp() {
  return "  -m0 .. -m5            store (-m0) or compress, fastest (-m1) to best (-m5); default -m3;\n"
         "                        -m5 mixes LZ and PPMd inside files: text-like and binary\n"
         "                        stretches each go to the coder that a trial finds better,\n"
         "                        PPMd only while extraction stays within 1.5x of LZ alone\n"
         "                        (a PPMd byte counted as 40 LZ bytes, a file as 16 KB)\n"
         "  -mp[ORDER[:MB]]       PPMd for everything (best on text): model order 2..64\n"
         "                        (default 10; above 16 in steps of 3, 19 22 .. 64, others\n"
         "                        are rounded down) and model memory 1..256 MB (default 16),\n"
         "                        which extraction needs as well\n"
         "  -s, --solid           solid archive: entries share one compression stream (files\n"
         "                        are then ordered by extension and name); the default of\n"
         "                        zyr sfx\n"
         "  --no-solid            every file compressed on its own (the default of zyr a)\n"
         "  --filter=F            transform the data before compressing: auto (default: the\n"
         "                        x86 call filter for executables, PE or ELF, from -m3 up),\n"
         "                        none, x86 (calls), x86e9 (calls and jumps), ia64,\n"
         "                        delta:N (N interleaved byte channels, 1..32),\n"
         "                        audio:CHANNELS (1..32), rgb:WIDTH (pixels of 3 bytes per\n"
         "                        row, 2..32768) or byteescape; given filters apply to every\n"
         "                        file\n"
         "  --unicode=MODE        names: auto (default; Unicode only when the OEM code page\n"
         "                        cannot hold the name, in the shorter of the two forms),\n"
         "                        utf8, compact, or none (narrow names only)\n"
         "  --no-ext-times        store only the DOS modification time (2-second steps)\n"
         "  --exclude PATTERN     leave out matching files and folders (repeatable); '*' and\n"
         "                        '?' are wildcards; a pattern with '/' matches the stored\n"
         "                        path, one without matches the last name\n"
         "  --strict              names that Windows cannot take (see below) are errors:\n"
         "                        nothing is written\n"
         "  --no-strict-case      zyr sfx: names that differ only in case are warnings, not\n"
         "                        errors (the installer then asks about the second one)\n"
         "  --comment-encoding=E  auto (default), ansi (8-bit as is) or utf16\n"
         "  -p PASSWORD           encrypt the files' data (AES-128); also -pPASSWORD. -p\n"
         "                        without a password (the last argument, or followed by\n"
         "                        just ARCHIVE PATH) asks for it on the terminal\n"
         "  -hp PASSWORD          encrypt the data and every header (names, sizes, the\n"
         "                        comment); asked like -p when not given\n"
         "  --encrypt-version=V   36 (default) or 29: the version written with encrypted\n"
         "                        data, which selects the key derivation's variant\n"
         "  -v SIZE               split the archive into volumes of at most SIZE bytes\n"
         "                        each (k, m, g: KiB, MiB, GiB; at least 1k); files are\n"
         "                        continued from one volume in the next\n"
         "  --volume-names=S      part (default): NAME.part1.zyr, NAME.part2.zyr ... (the\n"
         "                        number as wide as the count needs); old: NAME.zyr,\n"
         "                        NAME.z00, NAME.z01 ... An installer's first volume keeps\n"
         "                        .exe, the others are .zyr / .z00 ...\n"
         "  -T, --threads=N       worker threads (0, the default: one per core); the archive\n"
         "                        is the same for any N. Non-solid files are compressed side\n"
         "                        by side: each extra thread takes up to about 25 MB at -m1,\n"
         "                        60 MB at -m2..-m4, 85 MB at -mp, 210 MB at -m5, and holds\n"
         "                        up to two compressed files of at most 32 MB. A solid -m5\n"
         "                        stream has its matches searched ahead by the threads\n"
         "                        (about 1 MB in all)\n"
         "  -q, --quiet           no progress line\n";
}

