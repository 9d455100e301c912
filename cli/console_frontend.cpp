// Console implementation of the front-end seam (app/frontend.h).
#include "cli/console_frontend.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/frontend.h"
#include "app/messages.h"
#include "platform/os.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/terminal.h"

// Connects the engine's front-end calls to a terminal: messages go out as UTF-8 or console UTF-16,
// and questions are answered from consoleOptions first and from the keyboard otherwise. Prompts
// pass through prompt and readLine, and typed text is converted back to the engine's narrow code
// page before it is returned. Ctrl-C, and end of input at most prompts, set the shared runState,
// which the engine reads through frontRunState. A password typed once is kept in consoleOptions
// until wipeConsolePassword clears it.
ConsoleOptions consoleOptions;

namespace {

volatile sig_atomic_t runState = running;

// The run's state, with a Ctrl-C (watchInterrupts) taken as a cancel.
RunState currentRunState() {
  if (runState == running && interruptRequested()) runState = cancelRequested;
  return RunState(int(runState));
}

bool isTerminal() { return stdinIsTerminal(); }

void writeOut(FILE* stream, const char* utf8) {
  if (writeConsoleText(stream == stderr, utf8)) return;
  fputs(utf8, stream);
}

// Reads one line from the terminal into `out` (UTF-8, without the line
// break). False at end of input or on an interrupt.
bool readLine(char* out, size_t size, bool noEcho) {
  TerminalRead got = readTerminalLine(out, size, noEcho);
  if (got == TerminalRead::interrupted) runState = cancelRequested;
  return got == TerminalRead::line && currentRunState() == running;
}

// The engine's names use backslashes; on POSIX the file system (through the
// backend) uses "/", so printed names do too.
void toDisplaySeparators(char* utf8) {
#ifndef _WIN32
  for (; *utf8; utf8++)
    if (*utf8 == '\\') *utf8 = '/';
#else
  (void)utf8;
#endif
}

void prompt(const char* format, const char* ansiName) {
  char raw[2048], name[2048];
  ansiToUtf8(ansiName ? ansiName : "", raw, sizeof raw);
  toDisplaySeparators(raw);
  escapeControls(raw, name, sizeof name);
  char line[4096];
  snprintf(line, sizeof line, format, name);
  writeOut(stderr, line);
  fflush(stderr);
}

void cancelRun() { runState = cancelRequested; }

}  // namespace

void installConsoleBreakHandler() { watchInterrupts(); }

void displaySeparators(char* utf8) { toDisplaySeparators(utf8); }

void wipeConsolePassword() {
  memWipe(consoleOptions.password, sizeof consoleOptions.password);
  consoleOptions.havePassword = false;
}

void ansiToUtf8(const char* text, char* out, size_t size) {
  static WChar wide[4096];
  // If the conversion fails, the raw bytes are copied instead, so a message is still printed.
  // strncpy may leave out the terminator, hence the explicit one.
  if (!toWide(text, wide, 4096) || !wideToUtf8(wide, out, size)) {
    if (size) {
      strncpy(out, text, size - 1);
      out[size - 1] = 0;
    }
  }
}

RunState frontRunState() { return currentRunState(); }
void frontSetRunState(RunState state) { runState = state; }

bool consoleMuted = false;
bool consoleInfoMuted = false;
bool consoleQuiet = false;
int consoleKeptFiles = 0;
bool consoleHeaderPasswordMissing = false;

void escapeControls(const char* utf8, char* out, size_t size) {
  if (!size) return;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; p++) {
    char piece[8];
    size_t len;
    if (*p < 0x20 || *p == 0x7F) {
      len = size_t(snprintf(piece, sizeof piece, "\\x%02X", *p));
    } else if (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
      len = size_t(snprintf(piece, sizeof piece, "\\u%04X", p[1]));
      p++;
    } else {
      piece[0] = char(*p);
      len = 1;
    }
    if (n + len >= size) break;
    memcpy(out + n, piece, len);
    n += len;
  }
  out[n] = 0;
}

// The system's reason for the last failure, in words, for the codes that the
// file calls give; null for others.
const char* reasonOf(int code) {
  switch (code) {
    case osErrorFileNotFound: return "no such file";
    case osErrorPathNotFound: return "a folder on the way does not exist or is a file";
    case osErrorTooManyFiles: return "too many open files";
    case osErrorAccessDenied: return "permission denied";
    case osErrorNotEnoughMemory: return "not enough memory";
    case osErrorWriteProtect: return "the medium is write-protected";
    case osErrorSharingViolation: return "the file is in use";
    case osErrorDiskFull: return "the disk is full";
    case osErrorInvalidName: return "the system refuses this name";
    case osErrorFileExists:
    case osErrorAlreadyExists: return "it already exists";
    case osErrorFilenameTooLong: return "the name is too long";
    default: return nullptr;
  }
}

// Whether `line` is an open or create failure of the engine ("Cannot open
// %s", "Cannot create %s", "Cannot create folder %s").
bool isOpenFailure(const char* line) {
  for (int id : {msgCannotOpen, msgCannotCreate, msgCannotCreateFolder}) {
    const char* t = text(id);
    const char* arg = strstr(t, "%s");
    size_t n = arg ? size_t(arg - t) : strlen(t);
    if (n && !strncmp(line, t, n)) return true;
  }
  return false;
}

void frontAppendLine(bool isError, const char* text) {
  if (consoleMuted || ((consoleQuiet || consoleInfoMuted) && !isError)) return;
  if (isError && consoleHeaderPasswordMissing) return;
  char raw[4096], line[4096];
  ansiToUtf8(text, raw, sizeof raw);
  toDisplaySeparators(raw);
  // Error lines are the tool's messages: "zyr: " first, like every other.
  size_t at = 0;
  if (isError) {
    strcpy(line, "zyr: ");
    at = 5;
  }
  escapeControls(raw, line + at, sizeof line - at - 1);
  // The module's line names the file; the tool adds why, as the system said.
  const char* reason = isError && isOpenFailure(text) ? reasonOf(osLastError()) : nullptr;
  if (reason && strlen(line) + strlen(reason) + 4 < sizeof line) {
    strcat(line, ": ");
    strcat(line, reason);
  }
  strcat(line, "\n");
  writeOut(isError ? stderr : stdout, line);
  if (isError) fflush(stderr);
}

void pumpOneMessage() {}

void showProgress(uint64_t, uint64_t, uint64_t, uint64_t) {}

bool askPassword(int kind, const char* name, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  if (consoleOptions.havePassword) {
    textCopy(out, consoleOptions.password, size);
    return out[0] != 0;
  }
  if (!isTerminal()) {
    // Refused, the run goes on. For headers that is the end of the archive:
    // say why once, rather than the damage the reader reports next.
    if (kind == 2 && !consoleHeaderPasswordMissing && !consoleMuted) {
      char shown[2048], raw[2048];
      ansiToUtf8(name ? name : "", raw, sizeof raw);
      toDisplaySeparators(raw);
      escapeControls(raw, shown, sizeof shown);
      char line[4096];
      snprintf(line, sizeof line,
               "zyr: %s: the archive's headers are encrypted, so a password is needed: give it "
               "with -p PASSWORD (or run at a terminal to be asked)\n",
               shown);
      writeOut(stderr, line);
      consoleHeaderPasswordMissing = true;
    }
    return false;
  }
  prompt(kind == 2 ? "Password for the archive %s: " : "Password for %s: ", name);
  char utf8[512];
  if (!readLine(utf8, sizeof utf8, true)) {
    memWipe(utf8, sizeof utf8);
    cancelRun();
    return false;
  }
  WChar wide[passwordBufferSize * 2];
  utf8ToWide(utf8, wide, passwordBufferSize * 2);
  memWipe(utf8, sizeof utf8);
  char narrow[passwordBufferSize * 4];
  WChar back[passwordBufferSize * 2];
  bool ok = toNarrow(wide, narrow, sizeof narrow) && toWide(narrow, back, passwordBufferSize * 2) &&
            compareExactW(wide, back) == 0;
  memWipe(wide, sizeof wide);
  memWipe(back, sizeof back);
  if (!ok) {
    fputs("zyr: the password holds characters that the code page cannot represent; it is "
          "not used\n",
          stderr);
    memWipe(narrow, sizeof narrow);
    return false;
  }
  // At most 127 characters, as the module's dialog takes.
  textCopy(out, narrow, size < size_t(passwordBufferSize) ? size : size_t(passwordBufferSize));
  memWipe(narrow, sizeof narrow);
  if (!out[0]) return false;  // empty = no password; the next question asks again
  // Kept for the run: every later question (headers, entries) is answered
  // with it, as the module's prompt does.
  textCopy(consoleOptions.password, out, sizeof consoleOptions.password);
  consoleOptions.havePassword = true;
  return true;
}

// An existing file that stays as it was: said on stderr, and counted for
// the closing line.
void keep(char* out, const char* name) {
  out[0] = 'N';
  consoleKeptFiles++;
  prompt("zyr: %s: kept the existing file (not replaced)\n", name);
}

void askReplace(char* out, char* name, uint64_t archivedSize, uint32_t) {
  if (consoleOptions.replaceAnswer) {
    if (consoleOptions.replaceAnswer == 'N') keep(out, name);
    else out[0] = consoleOptions.replaceAnswer;
    return;
  }
  if (!isTerminal()) {
    keep(out, name);
    return;
  }
  for (;;) {
    prompt("%s exists. Replace it? [y]es, [n]o, [A]ll, [N]one, [r]ename, [q]uit: ", name);
    char answer[1024];
    if (!readLine(answer, sizeof answer, false)) {
      cancelRun();
      out[0] = 'C';
      return;
    }
    switch (answer[0]) {
      case 'y': out[0] = 'Y'; return;
      case 'n': keep(out, name); return;
      case 'A': consoleOptions.replaceAnswer = 'Y'; out[0] = 'Y'; return;
      case 'N': consoleOptions.replaceAnswer = 'N'; keep(out, name); return;
      case 'q':
        cancelRun();
        out[0] = 'C';
        return;
      case 'r': {
        prompt("New name for %s: ", name);
        char utf8[1024];
        if (!readLine(utf8, sizeof utf8, false)) {
          cancelRun();
          out[0] = 'C';
          return;
        }
        WChar wide[1024];
        utf8ToWide(utf8, wide, 1024);
        char narrow[1024];
        if (!utf8[0] || !toNarrow(wide, narrow, sizeof narrow)) continue;
        strncpy(name, narrow, 1023);
        name[1023] = 0;
        out[0] = 'R';
        return;
      }
      default:
        break;
    }
  }
}

bool askNextVolume(char* name) {
  if (!isTerminal()) return false;
  prompt("Next volume [%s]: ", name);
  char utf8[1024];
  if (!readLine(utf8, sizeof utf8, false)) {
    cancelRun();
    return false;
  }
  // Just pressing Enter accepts the offered name, which then stays unchanged in the buffer.
  if (utf8[0]) {
    WChar wide[1024];
    utf8ToWide(utf8, wide, 1024);
    char narrow[1024];
    if (toNarrow(wide, narrow, sizeof narrow)) {
      strncpy(name, narrow, 1023);
      name[1023] = 0;
    }
  }
  return true;
}

bool askRetryWriteBox(const char* message) {
  if (!isTerminal()) return false;
  prompt("%s. Retry? [y/N]: ", message);
  char answer[64];
  // End of input counts as "no" here and does not cancel the run.
  if (!readLine(answer, sizeof answer, false)) return false;
  return answer[0] == 'y' || answer[0] == 'Y';
}

void finishAfterFatalError() {
  wipeConsolePassword();
  // The engine has closed its files; those it created were deleted.
  if (currentRunState() != running)
    writeOut(stderr, "zyr: interrupted\n");
  fflush(stdout);
  fflush(stderr);
}
