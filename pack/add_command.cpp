/*
 * Turns command-line arguments into settings for an archive writer, then runs that writer over a
 * list of paths and reports the outcome. parseArchiveOption looks at one argument per call and
 * records it in a shared AddCommandOptions. A password is either narrowed while parsing or asked
 * for later by obtainPassword, so applyPassword has to follow both. The positionals field must be
 * filled before parsing, because a bare -p decides by it. runArchiveWriter comes last and links
 * the writer's callbacks to a ConsoleState on its own stack.
 */
#include "pack/add_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/strings.h"

// sizeof covers the whole array, so bytes beyond the terminating zero are cleared as well.
AddCommandOptions::~AddCommandOptions() { memWipe(password, sizeof password); }

// Options whose value may be the next argument. countPositionals skips that value, so an option
// added to parseArchiveOption with a separate value belongs here too; otherwise its value is
// counted as a positional. -p and -hp are absent because their value is optional and is settled by
// the count itself.
static const char* const archiveValueOptions[] = {"--unicode", "--exclude", "-x",
                                                  "--comment-encoding", "--encrypt-version",
                                                  "--filter", "-v", "--volume-names", nullptr};

// Only an exact match counts: "--filter=auto" and "-v100m" carry their value with them, so the
// argument after them must not be skipped. A null list is allowed and matches nothing.
static bool takesValue(const char* arg, const char* const* names) {
  for (; names && *names; names++)
    if (!strcmp(arg, *names)) return true;
  return false;
}

// Counts the arguments that are not options or option values. The word after a bare -p is still
// included: "-p secret a.zyr dir" gives 3, while "-p a.zyr dir" gives 2, and parsePasswordOption
// tells the two cases apart by that.
int countPositionals(int argc, char** argv, const char* const* valueOptions) {
  int count = 0;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    // Everything after "--" is positional, even when it starts with a dash.
    if (!strcmp(arg, "--")) return count + (argc - i - 1);
    // A lone "-" is a positional, not an option.
    if (arg[0] != '-' || !arg[1]) {
      count++;
      continue;
    }
    // The bound check keeps a value option at the very end from stepping past argv.
    if ((takesValue(arg, valueOptions) || takesValue(arg, archiveValueOptions)) && i + 1 < argc) i++;
  }
  return count;
}

// Converts a UTF-8 password to code page 1252 and accepts it only if converting back gives the
// same text. `out` is emptied first and filled only on success, so a failure leaves an empty
// string there.
bool narrowPassword(const char* utf8, char out[passwordBufferSize], std::string* error) {
  out[0] = 0;
  WChar wide[passwordBufferSize * 2];
  WChar back[passwordBufferSize * 2];
  char narrow[passwordBufferSize * 2];
  const char* end = utf8ToWide(utf8, wide, passwordBufferSize * 2);
  bool allMapped = false;
  bool ok = false;
  // A conversion that used all of the input stops at the terminating zero; any other byte here
  // means it stopped early.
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
  // Reached on success and on every failure, since the branches above set `error` instead of
  // returning; an early return would leave copies of the password on the stack.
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
  // Tells -hp from -p by its second character; the value then starts at offset 3 or 2.
  bool headers = arg[1] == 'h';
  const char* rest = arg + (headers ? 3 : 2);
  // A second password option is refused even if it is the same one, so a later value cannot
  // silently replace an earlier one.
  if (o->encrypt) {
    fprintf(stderr, "zyr %s: give one of -p and -hp, once\n", command);
    return -1;
  }
  o->encrypt = true;
  o->encryptHeaders = headers;
  char* value = nullptr;
  // One leading '=' is dropped, so "-p=abc" and "-pabc" both give "abc", and "-p==abc" gives
  // "=abc". "-p=" yields an empty value, not a missing one, and so ends in narrowPassword's error
  // instead of a prompt.
  if (*rest) {
    value = const_cast<char*>(*rest == '=' ? rest + 1 : rest);
  } else if (*i + 1 < argc && argv[*i + 1][0] != '-' && o->positionals >= 3) {
    value = argv[++*i];
    // The word just used was counted as a positional, so the count is corrected to what remains.
    o->positionals--;
  }
  if (!value) {
    o->askPassword = true;
    return 1;
  }
  std::string why;
  // The value points into argv itself, so it is converted before being wiped, and the result is
  // checked only afterwards so that a rejected password is wiped too.
  bool ok = narrowPassword(value, o->password, &why);
  // Not left readable in the process's argument list.
  memWipe(value, strlen(value));
  if (!ok) {
    fprintf(stderr, "zyr %s: %s\n", command, why.c_str());
    return -1;
  }
  return 1;
}

// Does nothing unless a password option came without a value. Otherwise it reads the password
// twice and stores it in the same field that parsePasswordOption fills, under the same
// narrowPassword rules.
bool obtainPassword(AddCommandOptions* o, const char* command) {
  if (!o->encrypt || !o->askPassword) return true;
  // Four bytes per character leave room for UTF-8 input, which is longer than its code page 1252
  // form: the euro sign takes 3 bytes here and 1 there.
  char first[passwordBufferSize * 4], second[passwordBufferSize * 4];
  std::string why;
  bool ok = readSecretLine("Password: ", first, sizeof first, &why) &&
            readSecretLine("Password again: ", second, sizeof second, &why);
  // `ok` is tested first because `second` is not filled in when the first read fails.
  if (ok && strcmp(first, second) != 0) {
    ok = false;
    why = "the two passwords differ";
  }
  ok = ok && narrowPassword(first, o->password, &why);
  memWipe(first, sizeof first);
  memWipe(second, sizeof second);
  if (!ok) fprintf(stderr, "zyr %s: %s\n", command, why.c_str());
  return ok;
}

// Hands the narrowed password to the writer; without encryption this succeeds and leaves the
// writer untouched.
bool applyPassword(ArchiveWriter& writer, const AddCommandOptions& o, const char* command) {
  if (!o.encrypt) return true;
  if (!writer.setPassword(o.password, o.encryptHeaders)) {
    fprintf(stderr, "zyr %s: %s\n", command, writer.error().c_str());
    return false;
  }
  return true;
}

// Accepts "NAME=VALUE" and "NAME VALUE". True means the option was recognised, not that it has a
// value: when the value is missing the error is already printed and *value is null, so callers
// must test for null and return -1.
static bool takeValue(int argc, char** argv, int* i, const char* name, const char** value,
                      const char* command) {
  size_t n = strlen(name);
  const char* arg = argv[*i];
  // Checking for '=' right after the name keeps a longer option with the same beginning from
  // matching.
  if (!strncmp(arg, name, n) && arg[n] == '=') {
    *value = arg + n + 1;
    return true;
  }
  if (!strcmp(arg, name)) {
    if (*i + 1 >= argc) {
      fprintf(stderr, "zyr %s: %s needs a value\n", command, name);
      *value = nullptr;
      return true;
    }
    *value = argv[++*i];
    return true;
  }
  return false;
}

// Decimal digits at *p; large values saturate (they are out of range).
static bool takeNumber(const char** p, int* value) {
  const char* s = *p;
  int v = 0;
  while (*s >= '0' && *s <= '9') {
    // v is at most 99999 before each step, so the intermediate result stays at or below 999999 and
    // cannot overflow an int.
    v = v * 10 + (*s++ - '0');
    if (v > 99999) v = 99999;
  }
  // No digit at all is a failure, and then neither *p nor *value changes.
  if (s == *p) return false;
  *value = v;
  *p = s;
  return true;
}

// -mp, -mpORDER, -mpORDER:MB.
static int parsePpmdOption(const char* arg, AddCommandOptions* o, const char* command) {
  // Omitted parts come from the defaults, not from an earlier -mp: after "-mp8:32 -mp" both order
  // and memory are back at their default values.
  const WriterOptions defaults;
  int order = defaults.ppmdOrder, megabytes = defaults.ppmdMegabytes;
  const char* p = arg + 3;
  bool ok = true;
  // "-mp8:32" reads 8, steps over ':', reads 32 and ends at the zero. "-mp:32" fails for lack of
  // an order, "-mp8:" for lack of a size, and "-mp8x" because text is left over.
  if (*p) {
    ok = takeNumber(&p, &order);
    if (ok && *p == ':') {
      p++;
      ok = takeNumber(&p, &megabytes);
    }
    ok = ok && !*p;
  }
  if (!ok) {
    fprintf(stderr, "zyr %s: %s: give -mp, -mpORDER or -mpORDER:MB (for example -mp8:32)\n",
            command, arg);
    return -1;
  }
  if (order < ppmdMinOrder || order > ppmdMaxOrder) {
    fprintf(stderr, "zyr %s: %s: the PPMd order must be %d to %d\n", command, arg, ppmdMinOrder,
            ppmdMaxOrder);
    return -1;
  }
  if (megabytes < ppmdMinMegabytes || megabytes > ppmdMaxMegabytes) {
    fprintf(stderr, "zyr %s: %s: the PPMd memory must be %d to %d MB\n", command, arg,
            ppmdMinMegabytes, ppmdMaxMegabytes);
    return -1;
  }
  // The options are changed only after every check has passed. Setting a level above 0 here also
  // overrides an earlier -m0.
  o->writer.ppmd = true;
  o->writer.level = 5;
  o->writer.ppmdOrder = order;
  o->writer.ppmdMegabytes = megabytes;
  return 1;
}

// -v SIZE: a number with an optional k, m or g (binary multiples).
static bool parseVolumeSize(const char* text, uint64_t* size) {
  const char* p = text;
  uint64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + uint64_t(*p++ - '0');
    // Stopping at 2^50 inside the loop keeps v * 10 far below the 64-bit limit, however many
    // digits follow.
    if (v > (uint64_t(1) << 50)) return false;
  }
  if (p == text) return false;
  int shift = 0;
  switch (*p) {
    case 'k': case 'K': shift = 10, p++; break;
    case 'm': case 'M': shift = 20, p++; break;
    case 'g': case 'G': shift = 30, p++; break;
  }
  // The limit is checked before shifting, so the result stays within 2^50. For "100m" the shift is
  // 20 and 100 is below 2^30, giving 104857600. For "2000000g" the limit is 2^20 = 1048576, so it
  // is refused.
  if (*p || v > (uint64_t(1) << (50 - shift))) return false;
  v <<= shift;
  // The minimum applies to the final size: "1000" is refused, "1k" is exactly 1024 and passes.
  if (v < 1024) return false;
  *size = v;
  return true;
}

// Tries each option in turn and leaves *i on the last argument it used, so the caller's own
// increment moves on to the next one.
int parseArchiveOption(int argc, char** argv, int* i, AddCommandOptions* o, const char* command) {
  const char* arg = argv[*i];
  const char* value = nullptr;
  // The end of the string is required after the digit, so "-m35" is not read as -m3.
  if (arg[0] == '-' && arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && !arg[3]) {
    o->writer.level = arg[2] - '0';
    o->writer.ppmd = false;  // the last method option counts
    return 1;
  }
  if (!strncmp(arg, "-mp", 3)) return parsePpmdOption(arg, o, command);
  if (!strcmp(arg, "-s") || !strcmp(arg, "--solid")) {
    o->writer.solid = true;
    return 1;
  }
  if (!strcmp(arg, "--no-ext-times")) {
    o->writer.extTimes = false;
    return 1;
  }
  if (!strcmp(arg, "-q") || !strcmp(arg, "--quiet")) {
    o->quiet = true;
    return 1;
  }
  if (takeValue(argc, argv, i, "--unicode", &value, command)) {
    if (!value) return -1;
    if (!parseUnicodeMode(value, &o->writer.unicode)) {
      fprintf(stderr, "zyr %s: --unicode takes auto, utf8, compact or none, not '%s'\n", command,
              value);
      return -1;
    }
    return 1;
  }
  if (takeValue(argc, argv, i, "--exclude", &value, command) ||
      takeValue(argc, argv, i, "-x", &value, command)) {
    if (!value) return -1;
    o->writer.excludes.push_back(value);
    return 1;
  }
  if (takeValue(argc, argv, i, "--comment-encoding", &value, command)) {
    if (!value) return -1;
    if (strcmp(value, "auto") && strcmp(value, "ansi") && strcmp(value, "utf16")) {
      fprintf(stderr, "zyr %s: --comment-encoding takes auto, ansi or utf16, not '%s'\n", command,
              value);
      return -1;
    }
    o->commentEncoding = value;
    return 1;
  }
  if (takeValue(argc, argv, i, "--filter", &value, command)) {
    if (!value) return -1;
    if (!parseLzFilter(value, o->writer.filter)) {
      fprintf(stderr,
              "zyr %s: --filter takes delta:N, rgb:WIDTH, audio:CHANNELS, ia64, byteescape, x86, "
              "x86e9, auto or none, not '%s'\n",
              command, value);
      return -1;
    }
    return 1;
  }
  if (takeValue(argc, argv, i, "--encrypt-version", &value, command)) {
    if (!value) return -1;
    if (strcmp(value, "29") && strcmp(value, "36")) {
      fprintf(stderr, "zyr %s: --encrypt-version takes 29 or 36, not '%s'\n", command, value);
      return -1;
    }
    // The comparison above admits only two strings, so atoi cannot meet bad input.
    o->writer.encryptVersion = atoi(value);
    return 1;
  }
  if (arg[1] == 'p' || (arg[1] == 'h' && arg[2] == 'p'))
    return parsePasswordOption(argc, argv, i, o, command);
  // Matches by prefix, so whatever follows -v is treated as a size. "--volume-names" is unaffected
  // because its second character is '-'.
  if (!strncmp(arg, "-v", 2)) {
    if (!arg[2] && *i + 1 >= argc) {
      fprintf(stderr, "zyr %s: -v needs a volume size (for example -v 100m)\n", command);
      return -1;
    }
    value = arg[2] ? arg + 2 : argv[++*i];
    if (!parseVolumeSize(value, &o->writer.volumeSize)) {
      fprintf(stderr, "zyr %s: -v takes a volume size of at least 1k: bytes, or a number with k, "
                      "m or g (1024, 1048576, 1073741824 bytes), not '%s'\n",
              command, value);
      return -1;
    }
    return 1;
  }
  if (takeValue(argc, argv, i, "--volume-names", &value, command)) {
    if (!value) return -1;
    if (strcmp(value, "part") && strcmp(value, "old")) {
      fprintf(stderr, "zyr %s: --volume-names takes part or old, not '%s'\n", command, value);
      return -1;
    }
    o->writer.oldVolumeNames = !strcmp(value, "old");
    return 1;
  }
  return 0;
}

const char* archiveOptionsHelp() {
  return "  -m0 .. -m5            store (-m0) or compress, fastest (-m1) to best (-m5); default -m3;\n"
         "                        -m5 mixes LZ and PPMd inside files: text-like and binary\n"
         "                        stretches each go to the coder that a trial finds better\n"
         "  -mp[ORDER[:MB]]       PPMd for everything (best on text): model order 2..64\n"
         "                        (default 10; above 16 in steps of 3, 19 22 .. 64, others\n"
         "                        are rounded down) and model memory 1..256 MB (default 16),\n"
         "                        which extraction needs as well\n"
         "  -s, --solid           solid archive: entries share one compression stream (files\n"
         "                        are then ordered by extension and name)\n"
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
         "  -q, --quiet           no progress line\n";
}

// Reports two separate facts: the return value says whether the bytes are valid UTF-8, while
// *nonAscii is set for any byte from 0x80 up, valid or not. Plain ASCII is therefore valid with
// *nonAscii false.
static bool isValidUtf8(const Bytes& b, bool* nonAscii) {
  *nonAscii = false;
  std::string s(b.begin(), b.end());
  WideString w;
  for (uint8_t c : b)
    if (c >= 0x80) *nonAscii = true;
  return wideOfUtf8(s, &w);
}

static void appendUtf16(const WideString& w, Bytes* out) {
  for (WChar u : w) put16(*out, uint16_t(u));
}

// The checks run from the strongest evidence to the weakest: forced "ansi", a UTF-16 mark, a UTF-8
// mark, valid UTF-8, then code page bytes. Changing the order changes how a file is stored.
bool loadCommentFile(const std::string& path, const std::string& encoding, Bytes* text, bool* utf16,
                     std::string* error) {
  Bytes raw;
  if (!readWholeFile(nativeFromUtf8(path), &raw, error)) {
    *error = path + ": cannot read: " + *error;
    return false;
  }
  *utf16 = false;
  text->clear();
  bool bom16 = raw.size() >= 2 && raw[0] == 0xFF && raw[1] == 0xFE;
  bool bom8 = raw.size() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF;
  // Comes before the marks are acted on, so a byte order mark stays in the text as ordinary bytes.
  if (encoding == "ansi") {
    *text = raw;
    return true;
  }
  if (bom16) {
    // The mark itself is two bytes, so an odd total means that the last unit is cut in half.
    if (raw.size() % 2) {
      *error = path + ": UTF-16 text with an odd number of bytes";
      return false;
    }
    text->assign(raw.begin() + 2, raw.end());
    *utf16 = true;
    return true;
  }
  Bytes body(raw.begin() + (bom8 ? 3 : 0), raw.end());
  bool nonAscii = false;
  bool utf8 = isValidUtf8(body, &nonAscii);
  if (bom8 && !utf8) {
    *error = path + ": starts with a UTF-8 mark but is not valid UTF-8";
    return false;
  }
  // Pure ASCII without a mark stays 8-bit under "auto", since it needs no Unicode. "caf\xC3\xA9"
  // becomes four UTF-16 units, 8 bytes.
  if (utf8 && (bom8 || nonAscii || encoding == "utf16")) {
    WideString w;
    wideOfUtf8(std::string(body.begin(), body.end()), &w);
    appendUtf16(w, text);
    *utf16 = true;
    return true;
  }
  // "caf\xE9" is not valid UTF-8: "utf16" converts it here, whereas "auto" falls through and keeps
  // its 4 bytes.
  if (encoding == "utf16") {
    // Not UTF-8: the bytes are taken as code page 1252.
    std::string s(body.begin(), body.end());
    // One extra element holds the terminating zero.
    std::vector<WChar> w(s.size() + 1);
    if (!cp1252ToWide(s.c_str(), w.data(), w.size())) {
      *error = path + ": cannot convert the text";
      return false;
    }
    appendUtf16(WideString(w.data()), text);
    *utf16 = true;
    return true;
  }
  *text = body;
  return true;
}

namespace {
// Shared by both callbacks through their `context` pointer, so it must stay alive for as long as
// the writer may call them. lineShown records whether a progress line is on screen and needs
// erasing.
struct ConsoleState {
  bool progress = false;
  bool lineShown = false;
  uint64_t startTime = 0, lastTime = 0;
  std::string name;
};

// Blanks 79 columns, enough for the 78 that onProgress writes (4 for the percentage, 2 spaces, 72
// for the name), and returns to column 0 for the next output.
void clearProgress(ConsoleState* s) {
  if (s->lineShown) {
    fprintf(stderr, "\r%-79s\r", "");
    s->lineShown = false;
  }
}

// Erases the progress line first, or the message would be written over its remains.
void onMessage(void* context, bool isError, const std::string& text) {
  ConsoleState* s = static_cast<ConsoleState*>(context);
  clearProgress(s);
  fprintf(stderr, "zyr: %s%s\n", isError ? "" : "warning: ", text.c_str());
}

// One line, rewritten in place, only on a terminal and only once the run has
// taken a second, at most five times a second.
void onProgress(void* context, const std::string& name, uint64_t done, uint64_t total) {
  ConsoleState* s = static_cast<ConsoleState*>(context);
  // The name is kept even when nothing is drawn, because a later call may pass an empty name and
  // still needs it.
  if (!name.empty()) s->name = name;
  if (!s->progress) return;
  uint64_t t = millisecondsNow();
  if (t - s->startTime < 1000 || t - s->lastTime < 200) return;
  s->lastTime = t;
  // A total of zero shows as 100 percent and avoids dividing by zero.
  unsigned percent = total ? unsigned(done * 100 / total) : 100;
  std::string shown = s->name;
  // Keeps the end of a long name: "..." and the last 61 bytes make 64, within the 72 columns. The
  // padding to 72 overwrites what a longer name left behind.
  if (shown.size() > 64) shown = "..." + shown.substr(shown.size() - 61);
  fprintf(stderr, "\r%3u%%  %-72s", percent, shown.c_str());
  fflush(stderr);
  s->lineShown = true;
}
}  // namespace

int runArchiveWriter(ArchiveWriter& writer, const std::vector<std::string>& paths,
                     const AddCommandOptions& options, const std::string& outputName) {
  ConsoleState state;
  state.progress = !options.quiet && stderrIsTerminal();
  state.startTime = millisecondsNow();
  writer.setMessages(onMessage, &state);
  writer.setProgress(onProgress, &state);
  // The first path that fails ends the loop, but finish still runs, and its result alone decides
  // between failure and success.
  for (const std::string& p : paths)
    if (!writer.addPath(nativeFromUtf8(p))) break;
  bool ok = writer.finish();
  clearProgress(&state);
  if (!ok) {
    fprintf(stderr, "zyr: %s\nzyr: %s was not written\n", writer.error().c_str(),
            outputName.c_str());
    return 2;
  }
  const std::vector<NativePath>& names = writer.outputNames();
  if (options.writer.volumeSize && !options.quiet && !names.empty())
    printf("%zu volume%s: %s%s%s\n", names.size(), names.size() == 1 ? "" : "s",
           utf8FromNative(names.front()).c_str(), names.size() > 1 ? " .. " : "",
           names.size() > 1 ? utf8FromNative(names.back()).c_str() : "");
  // Only a note: stored data does not change the exit code.
  if (options.writer.level > 0 && !writer.compressionAvailable())
    fprintf(stderr, "zyr: note: compression is not available in this build; the data was stored\n");
  return writer.warnings() ? 1 : 0;
}
