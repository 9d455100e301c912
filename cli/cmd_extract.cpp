// zyr x / l / t: extract, list and test archives with the module's engine.
#include <cstdio>
#include <cstring>

#include "app/error_reporter.h"
#include "app/frontend.h"
#include "app/messages.h"
#include "archive/reader.h"
#include "cli/commands.h"
#include "cli/console_frontend.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "extract/target_files.h"
#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "stream/cipher.h"

namespace {

const int usageCode = 2;

void printHelp(char mode, FILE* out) {
  switch (mode) {
    case 'x':
      fputs("usage: zyr x [-p [PASSWORD]] [-y|-n] ARCHIVE [DEST]\n"
            "Extracts every entry of ARCHIVE into DEST (created when missing; default: the\n"
            "current folder).\n"
            "  -p PASSWORD  password for encrypted entries and headers (also -pPASSWORD)\n"
            "  -p           ask for the password on the terminal, without echo (-p is\n"
            "               last, or the archive, an existing file, comes right after it)\n"
            "  -y           replace existing files without asking\n"
            "  -n           never replace existing files\n"
            "Without -p / -y / -n the questions are asked on the terminal; without a\n"
            "terminal a password question is answered with no password and a replace\n"
            "question with no.\n"
            "A set of volumes is extracted from its first volume on; a volume that is not\n"
            "where it should be is asked for (without a terminal it counts as missing).\n"
            "The exit code is the extraction's error code (0 = success).\n",
            out);
      break;
    case 'l':
      fputs("usage: zyr l [-p [PASSWORD]] ARCHIVE\n"
            "Lists the entries: name, unpacked and packed size, method, flags, time.\n"
            "Flags: D folder, E encrypted, S solid, < continued from the previous volume,\n"
            "> continued in the next volume, V file version, U Unicode name.\n"
            "The volumes that follow ARCHIVE are listed with it, as one archive; an entry\n"
            "split across them is listed once.\n"
            "  -p PASSWORD  password for encrypted headers\n",
            out);
      break;
    default:
      fputs("usage: zyr t [-p [PASSWORD]] ARCHIVE\n"
            "Decodes every entry and checks its CRC; writes nothing.\n"
            "  -p PASSWORD  password for encrypted entries and headers (also -pPASSWORD)\n"
            "  -p           ask for the password on the terminal, without echo\n",
            out);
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
  return a != invalidAttributes && !(a & 0x10);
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

int listArchive(ExtractSettings& settings, const char* name, const WChar* nameW) {
  ArchiveReader reader(&settings);
  if (!reader.openReporting(name, nameW)) {
    raiseError(codeOpen);
    return errorReporter.getCode();
  }
  if (!reader.isArchive(false)) {
    // A wrong header password has been reported already (message 112).
    if (!reader.headerBroken) {
      reportMessage(msgBadArchive);
      raiseError(codeFatal);
    }
    return errorReporter.getCode() ? errorReporter.getCode() : codeFatal;
  }
  printf("%12s %12s  %-8s %-6s %-19s  %s\n", "Size", "Packed", "Method", "Flags", "Modified",
         "Name");
  uint64_t total = 0, count = 0;
  // A set is listed as one archive: an entry split across volumes is shown
  // once, at its last part, with the packed sizes of all its parts.
  uint64_t splitPacked = 0;
  bool inSplit = false;
  uint16_t splitFlags = 0;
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
      char display[2048];
      if ((h.headFlags & entUnicode) && h.nameW[0]) {
        if (!wideToUtf8(h.nameW, display, sizeof display)) display[0] = 0;
      } else {
        ansiToUtf8(oemToAnsiShared(h.name), display, sizeof display);
      }
      displaySeparators(display);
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
      if (!h.isDirectory()) total += h.unpSize64, count++;
    }
    if (cutShort) break;
    reader.seekToNextBlock();
  }
  printf("%12llu %12s  %llu file(s)\n", (unsigned long long)total, "", (unsigned long long)count);
  return errorReporter.getCode();
}

int extractWith(ExtractSettings& settings, char mode, const char* nameFull,
                const WChar* nameFullW, const char* destArg) {
  // A clear message when the file is missing or not an archive. The probe
  // shares the settings, so a header password asked for here is not asked
  // again by the extraction.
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
        reportMessage(msgBadArchive);
        raiseError(codeFatal);
      }
      return errorReporter.getCode();
    }
  }

  if (destArg) {
    char dest[nameBufferSize];
    WChar destW[nameBufferSize];
    if (!toNamePair(destArg, dest, destW)) {
      fprintf(stderr, "zyr x: the destination name '%s' is too long\n", destArg);
      return usageCode;
    }
    // Created when missing, with its parents.
    createPath(dest, destW, false);
    if (!osSetCurrentFolder(dest, destW)) {
      fprintf(stderr, "zyr x: cannot use the destination folder %s: it cannot be created or "
                      "entered\n",
              destArg);
      return codeCreate;
    }
  }

  {
    Extractor extractor;
    extractor.run(settings);
  }
  return errorReporter.getCode();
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
  const char* archiveArg = nullptr;
  const char* destArg = nullptr;
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      printHelp(mode, stdout);
      return 0;
    }
    if (!strncmp(a, "-p", 2)) {
      const char* value = a[2] ? a + 2 : nullptr;
      // "-p" alone takes the next argument as the password only when an
      // archive name still follows it; otherwise the password is asked for.
      if (!value && takesValue(argc, argv, i)) value = argv[++i];
      if (value && !setPassword(value)) {
        fprintf(stderr,
                "zyr %c: the password holds characters that code page %u cannot represent "
                "(or is longer than 127 bytes); the installer could not take it either\n",
                mode, ansiCodePage());
        return usageCode;
      }
    } else if (mode == 'x' && (!strcmp(a, "-y") || !strcmp(a, "-n"))) {
      consoleOptions.replaceAnswer = a[1] == 'y' ? 'Y' : 'N';
    } else if (a[0] == '-' && a[1] && !archiveArg) {
      fprintf(stderr, "zyr %c: unknown option '%s'\n", mode, a);
      printHelp(mode, stderr);
      return usageCode;
    } else if (!archiveArg) {
      archiveArg = a;
    } else if (mode == 'x' && !destArg) {
      destArg = a;
    } else {
      fprintf(stderr, "zyr %c: unexpected argument '%s'\n", mode, a);
      printHelp(mode, stderr);
      return usageCode;
    }
  }
  if (!archiveArg) {
    printHelp(mode, stderr);
    return usageCode;
  }

  installConsoleBreakHandler();
  errorReporter.reset();

  char name[nameBufferSize], nameFull[nameBufferSize];
  WChar nameW[nameBufferSize], nameFullW[nameBufferSize];
  if (!toNamePair(archiveArg, name, nameW)) {
    fprintf(stderr, "zyr %c: the archive name '%s' is too long\n", mode, archiveArg);
    return usageCode;
  }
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

  int code = mode == 'l' ? listArchive(settings, nameFull, nameFullW)
                         : extractWith(settings, mode, nameFull, nameFullW, destArg);
  memWipe(settings.headerPassword, sizeof settings.headerPassword);
  // A cancel (Ctrl-C, end of input at a prompt) ends the run as the
  // module's Cancel does, whatever was recorded before.
  if (frontRunState() != running) return codeUserBreak;
  return code;
}
