// zyr x / l / t: extract, list and test archives with the module's engine.
#include <cstdio>
#include <cstring>

#include "app/error_reporter.h"
#include "app/frontend.h"
#include "app/messages.h"
#include "archive/reader.h"
#include "cli/commands.h"
#include "cli/console_frontend.h"
#include "cli/usage.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "extract/target_files.h"
#include "platform/source_files.h"
#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "stream/cipher.h"

namespace {

const char extractionCodesHelp[] =
    "exit codes (the installer's own): 0 success, 1 warning (something was not done),\n"
    "2 fatal error (archive unusable, read, seek or close failure), 3 damaged data\n"
    "(CRC or header check), 5 write error, 6 the archive cannot be opened, 8 out of\n"
    "memory, 9 a file or folder cannot be created, 255 cancelled (Ctrl-C); and 64 for\n"
    "a usage error of the command line.\n";

void printHelp(char mode, FILE* out) {
  switch (mode) {
    case 'x':
      fprintf(out,
              "usage: %s\n"
              "Extracts every entry of ARCHIVE into DEST (created when missing; default: the\n"
              "current folder).\n"
              "  -p PASSWORD  password for encrypted entries and headers (also -pPASSWORD)\n"
              "  -p           ask for the password on the terminal, without echo (-p is\n"
              "               last, or the archive, an existing file, comes right after it)\n"
              "  -y           replace existing files without asking\n"
              "  -n           never replace existing files\n"
              "  -q           no line per file and no closing line when all went well\n"
              "  --           ends the options (for names that begin with '-')\n"
              "Without -p / -y / -n the questions are asked on the terminal; without a\n"
              "terminal a password question is answered with no password and a replace\n"
              "question with no. Each existing file kept is named on stderr; a closing line\n"
              "counts the files and bytes extracted, the files kept and the errors.\n"
              "A set of volumes is extracted from its first volume on; a volume that is not\n"
              "where it should be is asked for (without a terminal it counts as missing).\n"
              "ARCHIVE must be a file (not a pipe: archives are read by seeking).\n"
              "%s",
              usageLine("x"), extractionCodesHelp);
      break;
    case 'l':
      fprintf(out,
              "usage: %s\n"
              "Lists the entries: name, unpacked and packed size, method, flags, time, and\n"
              "the totals of both sizes.\n"
              "Flags: D folder, E encrypted, S solid, < continued from the previous volume,\n"
              "> continued in the next volume, V file version, U Unicode name.\n"
              "The volumes that follow ARCHIVE are listed with it, as one archive; an entry\n"
              "split across them is listed once.\n"
              "  -p PASSWORD  password for encrypted headers\n"
              "  -v           details of each entry: host system, attributes, CRC, all\n"
              "               times, method, solid and split state\n"
              "  --           ends the options\n"
              "%s",
              usageLine("l"), extractionCodesHelp);
      break;
    default:
      fprintf(out,
              "usage: %s\n"
              "Decodes every entry and checks its CRC; writes nothing. Ends with \"All OK\"\n"
              "or the number of failures.\n"
              "  -p PASSWORD  password for encrypted entries and headers (also -pPASSWORD)\n"
              "  -p           ask for the password on the terminal, without echo\n"
              "  -q           no line per file and no closing line when all went well\n"
              "  --           ends the options\n"
              "%s",
              usageLine("t"), extractionCodesHelp);
      break;
  }
}

// A UTF-8 name from the command line as the engine's name pair: the wide
// name, and its narrow form in the ANSI code page. False when it is too long.
bool toNamePair(const char* utf8, char* narrow, WChar* wide) {
  const char* end = utf8ToWide(utf8, wide, nameBufferSize);
  if (*end) return false;
  toBackslashesW(wide);
  if (!toNarrow(wide, narrow, nameBufferSize)) narrow[0] = 0;
  return wide[0] != 0;
}

bool setPassword(const char* utf8) {
  WChar wide[passwordBufferSize * 2];
  const char* end = utf8ToWide(utf8, wide, passwordBufferSize * 2);
  bool ok = *end == 0;
  char narrow[passwordBufferSize * 4] = {};
  WChar back[passwordBufferSize * 2];
  // Held in the ANSI code page, as the module's password dialog holds it; a
  // password that the code page cannot hold could never be typed there.
  ok = ok && toNarrow(wide, narrow, sizeof narrow) &&
       toWide(narrow, back, passwordBufferSize * 2) && compareExactW(wide, back) == 0 &&
       strlen(narrow) < passwordBufferSize;
  if (ok) {
    memcpy(consoleOptions.password, narrow, strlen(narrow) + 1);
    consoleOptions.havePassword = narrow[0] != 0;
  }
  memWipe(wide, sizeof wide);
  memWipe(back, sizeof back);
  memWipe(narrow, sizeof narrow);
  return ok;
}

bool isExistingFile(const char* utf8) {
  char narrow[nameBufferSize];
  WChar wide[nameBufferSize];
  if (!toNamePair(utf8, narrow, wide)) return false;
  uint32_t a = osGetAttributes(narrow, wide);
  return a != invalidAttributes && !(a & attrDirectory);
}

// Whether the "-p" at argv[i] has a value. It has none when no argument
// (or only options) follow, or when what follows reads as ARCHIVE [DEST]
// rather than PASSWORD ARCHIVE: the next argument is an existing file and
// none after it is.
bool takesValue(int argc, char** argv, int i) {
  if (i + 1 >= argc || argv[i + 1][0] == '-') return false;
  bool archiveFollows = false, fileFollows = false;
  for (int k = i + 2; k < argc; k++) {
    if (argv[k][0] == '-' && argv[k][1]) continue;
    archiveFollows = true;
    if (isExistingFile(argv[k])) fileFollows = true;
  }
  if (!archiveFollows) return false;
  return fileFollows || !isExistingFile(argv[i + 1]);
}

const char* methodName(const EntryHeader& h) {
  static char buffer[16];
  if (h.method == methodStore) return "store";
  if (h.method >= methodFastest && h.method <= methodBest) {
    snprintf(buffer, sizeof buffer, "m%d/v%d", h.method - methodStore, h.unpVer);
    return buffer;
  }
  snprintf(buffer, sizeof buffer, "?%02x/v%d", h.method, h.unpVer);
  return buffer;
}

// The name as given on the command line, escaped for printing.
std::string shownArg(const char* arg) {
  char out[4096];
  escapeControls(arg, out, sizeof out);
  return out;
}

// An entry's name for printing: UTF-8, "/" on POSIX, control characters escaped.
void entryDisplayName(const EntryHeader& h, char* out, size_t size) {
  char display[2048];
  if ((h.headFlags & entUnicode) && h.nameW[0]) {
    if (!wideToUtf8(h.nameW, display, sizeof display)) display[0] = 0;
  } else {
    ansiToUtf8(oemToAnsiShared(h.name), display, sizeof display);
  }
  displaySeparators(display);
  escapeControls(display, out, size);
}

const char* hostName(uint8_t host) {
  switch (host) {
    case hostMsDos: return "MS-DOS";
    case hostOs2: return "OS/2";
    case hostWin32: return "Windows";
    case hostUnix: return "Unix";
    default: return "unknown";
  }
}

void printTime(const char* label, const TimeStamp& t) {
  if (!t.isSet()) return;
  printf("    %-9s %04u-%02u-%02u %02u:%02u:%02u.%07u\n", label, t.year, t.month, t.day, t.hour,
         t.minute, t.second, t.subSecond);
}

// zyr l -v: everything the header says about an entry; `flags` are its
// header flags as listed, `parts` the volumes it was read from.
void printDetails(const EntryHeader& h, uint16_t flags, int parts) {
  char attributes[16];
  int n = 0;
  const char letters[] = "RHSVDA";  // bits 0..5, as Windows names them
  for (int bit = 0; bit < 6; bit++)
    if (h.fileAttr & (1u << bit)) attributes[n++] = letters[bit];
  attributes[n] = 0;
  printf("    host      %s (%u)\n", hostName(h.hostOs), h.hostOs);
  printf("    attribs   0x%08X %s\n", h.fileAttr, attributes);
  if (!h.isDirectory()) printf("    CRC-32    %08X\n", h.fileCrc);
  printf("    method    %s%s\n", methodName(h), (flags & entEncrypted) ? ", encrypted" : "");
  printf("    solid     %s\n", (flags & entSolid) ? "yes (continues the previous entry's stream)" : "no");
  const char* split = (flags & entSplitBefore) && (flags & entSplitAfter)
                          ? "continued from the previous volume and in the next"
                      : (flags & entSplitBefore) ? "continued from the previous volume"
                      : (flags & entSplitAfter)  ? "continued in the next volume"
                                                       : "no";
  if (parts > 1)
    printf("    split     across %d volumes%s%s\n", parts, *split == 'n' ? "" : ", ", *split == 'n' ? "" : split);
  else
    printf("    split     %s\n", split);
  printTime("modified", h.mtime);
  printTime("created", h.ctime);
  printTime("accessed", h.atime);
  printTime("archived", h.arctime);
}

int listArchive(ExtractSettings& settings, const char* name, const WChar* nameW, const char* arg,
                bool details) {
  ArchiveReader reader(&settings);
  if (!reader.openReporting(name, nameW)) {
    raiseError(codeOpen);
    return errorReporter.getCode();
  }
  if (!reader.isArchive(false)) {
    // A wrong header password has been reported already (message 112).
    if (!reader.headerBroken) {
      report("%s: %s", shownArg(arg).c_str(), text(msgBadArchive));
      raiseError(codeFatal);
    }
    return errorReporter.getCode() ? errorReporter.getCode() : codeFatal;
  }
  printf("%12s %12s  %-8s %-6s %-19s  %s\n", "Size", "Packed", "Method", "Flags", "Modified",
         "Name");
  uint64_t total = 0, packedTotal = 0, count = 0, folders = 0;
  // A set is listed as one archive: an entry split across volumes is shown
  // once, at its last part, with the packed sizes of all its parts.
  uint64_t splitPacked = 0;
  bool inSplit = false;
  uint16_t splitFlags = 0;
  int splitParts = 0;
  while (reader.readHeader() > 0) {
    // The set ends in a missing volume in the middle of an entry: that entry
    // is still listed, marked as going on.
    bool cutShort = false;
    if (reader.lastBlockType == blockEnd) {
      if (!(reader.endHeader.headFlags & endNextVolume)) break;
      // "Extracting from" is no line of a listing.
      consoleInfoMuted = true;
      bool switched = reader.switchToNextVolume(nullptr, 'L');
      consoleInfoMuted = false;
      if (!switched) {
        raiseError(codeWarning);
        if (!inSplit) break;
        cutShort = true;
      } else {
        reader.seek(reader.curBlockPos);
        continue;
      }
    }
    if (cutShort || reader.lastBlockType == blockFile) {
      EntryHeader& h = reader.fileHeader;
      const bool continued = inSplit && (h.headFlags & entSplitBefore);
      if ((h.headFlags & entSplitAfter) && !cutShort) {
        splitPacked = (continued ? splitPacked : 0) + h.packSize64;
        splitParts = (continued ? splitParts : 0) + 1;
        if (!continued) splitFlags = h.headFlags;
        inSplit = true;
        reader.seekToNextBlock();
        continue;
      }
      uint64_t packed = h.packSize64;
      uint16_t shownFlags = h.headFlags;
      if (cutShort) {
        packed = splitPacked;
        shownFlags = uint16_t(splitFlags | entSplitAfter);
      } else if (continued) {
        packed += splitPacked;
        // Still "<" when the listing began in the middle of the entry.
        shownFlags = uint16_t(splitFlags & ~entSplitAfter);
      }
      inSplit = false;
      char display[4096];
      entryDisplayName(h, display, sizeof display);
      char flags[8];
      int f = 0;
      if (h.isDirectory()) flags[f++] = 'D';
      if (shownFlags & entEncrypted) flags[f++] = 'E';
      if (shownFlags & entSolid) flags[f++] = 'S';
      if (shownFlags & entSplitBefore) flags[f++] = '<';
      if (shownFlags & entSplitAfter) flags[f++] = '>';
      if (shownFlags & entVersion) flags[f++] = 'V';
      if (shownFlags & entUnicode) flags[f++] = 'U';
      flags[f] = 0;
      char size[24];
      if (h.highUnpSize == absentUnpSizeHigh && !(h.headFlags & entLargeSizes))
        snprintf(size, sizeof size, "?");
      else
        snprintf(size, sizeof size, "%llu", (unsigned long long)h.unpSize64);
      const TimeStamp& t = h.mtime;
      printf("%12s %12llu  %-8s %-6s %04u-%02u-%02u %02u:%02u:%02u  %s\n", size,
             (unsigned long long)packed, methodName(h), flags, t.year, t.month, t.day,
             t.hour, t.minute, t.second, display);
      if (details) printDetails(h, shownFlags, cutShort ? splitParts : continued ? splitParts + 1 : 1);
      if (h.isDirectory()) {
        folders++;
      } else {
        total += h.unpSize64, count++;
        packedTotal += packed;
      }
    }
    if (cutShort) break;
    reader.seekToNextBlock();
  }
  char ratio[16] = "";
  if (total) snprintf(ratio, sizeof ratio, "%3u%%", unsigned(packedTotal * 100 / total));
  printf("%12llu %12llu  %-8s %-6s %-19s  %llu file(s), %llu folder(s)\n",
         (unsigned long long)total, (unsigned long long)packedTotal, ratio, "", "",
         (unsigned long long)count, (unsigned long long)folders);
  return errorReporter.getCode();
}

// Opens the archive the way the engine will, to say why it cannot be used in
// the system's own words: missing, a folder, a pipe, no permission.
int checkArchiveFile(const char* arg) {
  NativePath path = nativeFromUtf8(arg);
  SourceInfo info;
  std::string why;
  std::string shown = shownArg(arg);
  if (!statSource(path, &info, &why)) {
    fprintf(stderr, "zyr: cannot open %s: %s\n", shown.c_str(), why.c_str());
    return codeOpen;
  }
  if (info.isFolder) {
    fprintf(stderr, "zyr: cannot open %s: it is a folder, not an archive\n", shown.c_str());
    return codeOpen;
  }
  if (!info.isFile) {
    fprintf(stderr,
            "zyr: cannot read %s: it is a pipe or a device, and an archive must be a seekable "
            "file (save it to a file first)\n",
            shown.c_str());
    return codeOpen;
  }
  SourceFile f;
  if (!f.open(path, &why)) {
    fprintf(stderr, "zyr: cannot open %s: %s\n", shown.c_str(), why.c_str());
    return codeOpen;
  }
  return 0;
}

int extractWith(ExtractSettings& settings, char mode, const char* nameFull,
                const WChar* nameFullW, const char* archiveArg, const char* destArg) {
  // A clear message when the file is not an archive. The probe shares the
  // settings, so a header password asked for here is not asked again by the
  // extraction.
  {
    ArchiveReader probe(&settings);
    if (!probe.openReporting(nameFull, nameFullW)) {
      raiseError(codeOpen);
      return errorReporter.getCode();
    }
    // The extraction checks the archive again and reports what it finds
    // (a damaged archive header, say), so the first check stays quiet.
    consoleMuted = true;
    bool recognised = probe.isArchive(true);
    consoleMuted = false;
    if (!recognised) {
      // Not usable: check once more aloud, so that the reasons are shown.
      ArchiveReader loud(&settings);
      if (loud.openReporting(nameFull, nameFullW)) loud.isArchive(true);
      // A wrong header password has been reported already (message 112).
      if (frontRunState() == running && !probe.headerBroken) {
        report("%s: %s", shownArg(archiveArg).c_str(), text(msgBadArchive));
        raiseError(codeFatal);
      }
      return errorReporter.getCode();
    }
  }

  if (destArg) {
    char dest[nameBufferSize];
    WChar destW[nameBufferSize];
    if (!toNamePair(destArg, dest, destW))
      return usageError("x", "the destination name '%s' is too long", shownArg(destArg).c_str());
    // Created when missing, with its parents.
    createPath(dest, destW, false);
    if (!osSetCurrentFolder(dest, destW)) {
      fprintf(stderr, "zyr: cannot use the destination folder %s: it cannot be created or "
                      "entered\n",
              shownArg(destArg).c_str());
      return codeCreate;
    }
  }

  int errorsBefore = errorLines;
  int files = 0;
  uint64_t bytes = 0;
  {
    Extractor extractor;
    extractor.run(settings);
    files = extractor.goodFiles;
    bytes = extractor.goodBytes;
  }
  int code = errorReporter.getCode();
  if (frontRunState() != running) return code;
  // The closing line: what was done, and what was not.
  int errors = errorLines - errorsBefore;
  char counts[256];
  if (mode == 't')
    snprintf(counts, sizeof counts, "%d %s, %llu bytes tested", files, files == 1 ? "file" : "files",
             (unsigned long long)bytes);
  else
  {
    int n = snprintf(counts, sizeof counts, "%d %s, %llu bytes extracted", files,
                     files == 1 ? "file" : "files", (unsigned long long)bytes);
    if (consoleKeptFiles && n > 0 && size_t(n) < sizeof counts)
      snprintf(counts + n, sizeof counts - size_t(n), ", %d existing %s kept", consoleKeptFiles,
               consoleKeptFiles == 1 ? "file" : "files");
  }
  if (code == 0) {
    if (!consoleQuiet) printf(mode == 't' ? "All OK: %s\n" : "Done: %s, no errors\n", counts);
  } else {
    fprintf(stderr, "zyr: %d %s; %s (exit code %d)\n", errors,
            mode == 't' ? (errors == 1 ? "failure" : "failures") : (errors == 1 ? "error" : "errors"),
            counts, code);
  }
  return code;
}

}  // namespace

int cmdExtract(char mode, int argc, char** argv) {
  // Every way out wipes the password and the derived keys.
  struct WipeAtReturn {
    ~WipeAtReturn() {
      wipeConsolePassword();
      wipeKeyCache();
    }
  } wipeAtReturn;
  const char command[2] = {mode, 0};
  const char* archiveArg = nullptr;
  const char* destArg = nullptr;
  bool optionsEnded = false, details = false;
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    if (isDashName(a))
      return usageError(command, "'-' is not a file name (an archive must be a seekable file); "
                                 "write ./- for a file named '-'");
    if (optionsEnded || a[0] != '-') {
      if (!archiveArg) archiveArg = a;
      else if (mode == 'x' && !destArg) destArg = a;
      else return usageError(command, "unexpected argument '%s'", shownArg(a).c_str());
      continue;
    }
    if (!strcmp(a, "--")) {
      optionsEnded = true;
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      printHelp(mode, stdout);
      return 0;
    } else if (!strncmp(a, "-p", 2)) {
      const char* value = a[2] ? a + 2 : nullptr;
      // "-p" alone takes the next argument as the password only when an
      // archive name still follows it; otherwise the password is asked for.
      if (!value && takesValue(argc, argv, i)) value = argv[++i];
      if (value && !setPassword(value))
        return usageError(command,
                          "the password holds characters that code page %u cannot represent (or "
                          "is longer than 127 bytes); the installer could not take it either",
                          ansiCodePage());
    } else if (mode == 'x' && (!strcmp(a, "-y") || !strcmp(a, "-n"))) {
      consoleOptions.replaceAnswer = a[1] == 'y' ? 'Y' : 'N';
    } else if (mode != 'l' && (!strcmp(a, "-q") || !strcmp(a, "--quiet"))) {
      consoleQuiet = true;
    } else if (mode == 'l' && (!strcmp(a, "-v") || !strcmp(a, "--verbose"))) {
      details = true;
    } else {
      return usageError(command, "unknown option '%s'", shownArg(a).c_str());
    }
  }
  if (!archiveArg) return usageError(command, "give the archive");

  char name[nameBufferSize], nameFull[nameBufferSize];
  WChar nameW[nameBufferSize], nameFullW[nameBufferSize];
  if (!toNamePair(archiveArg, name, nameW))
    return usageError(command, "the archive name '%s' is too long", shownArg(archiveArg).c_str());
  if (int code = checkArchiveFile(archiveArg)) return code;

  installConsoleBreakHandler();
  errorReporter.reset();
  // Absolute names: the extraction runs inside DEST.
  fullPathW(nameW, nameFullW);
  if (!toNarrow(nameFullW, nameFull, sizeof nameFull)) nameFull[0] = 0;

  ExtractSettings settings;
  settings.testOnly = mode == 't';
  settings.restoreSecurity = true;
  settings.masks.add("*");
  settings.archives.add(nameFull, nameFullW);
  if (consoleOptions.havePassword)
    textCopy(settings.headerPassword, consoleOptions.password, sizeof settings.headerPassword);

  int code = mode == 'l' ? listArchive(settings, nameFull, nameFullW, archiveArg, details)
                         : extractWith(settings, mode, nameFull, nameFullW, archiveArg, destArg);
  memWipe(settings.headerPassword, sizeof settings.headerPassword);
  // A cancel (Ctrl-C, end of input at a prompt) ends the run as the
  // module's Cancel does, whatever was recorded before.
  if (frontRunState() != running) {
    fputs("zyr: cancelled\n", stderr);
    return codeUserBreak;
  }
  return code;
}
