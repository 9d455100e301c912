// The console: line reads with the echo off, and the interrupt flag.
#include "platform/terminal.h"

#include <windows.h>

#include <cstdio>

#include "platform/charset.h"
#include "platform/strings.h"

namespace {
// Windows runs the handler on a thread of its own, hence the interlocked access. Nothing here
// clears the flag once it is set.
volatile LONG breakRequested = 0;
BOOL WINAPI onBreak(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
    InterlockedExchange(&breakRequested, 1);
    // TRUE marks the event as handled, so Ctrl-C does not end the process at once; the program has
    // to poll interruptRequested.
    return TRUE;
  }
  return FALSE;
}

bool isConsole(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}
}  // namespace

bool stdinIsTerminal() { return isConsole(STD_INPUT_HANDLE); }
bool stderrIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

// Returns false without writing when the stream is redirected to a file or pipe, so the caller can
// send the bytes another way. The static buffer allows one call at a time.
bool writeConsoleText(bool toStderr, const char* utf8) {
  HANDLE h = GetStdHandle(toStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(h, &mode)) return false;
  static WChar wide[4096];
  utf8ToWide(utf8, wide, 4096);
  DWORD written;
  WriteConsoleW(h, reinterpret_cast<const wchar_t*>(wide), DWORD(wideLength(wide)), &written,
                nullptr);
  return true;
}

void watchInterrupts() { SetConsoleCtrlHandler(onBreak, TRUE); }

// Exchanging 0 for 0 leaves the value as it is and serves as an atomic read.
bool interruptRequested() { return InterlockedCompareExchange(&breakRequested, 0, 0) != 0; }

TerminalRead readTerminalLine(char* out, size_t size, bool hidden) {
  if (size) out[0] = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD oldMode = 0;
  bool restore = false;
  if (hidden && GetConsoleMode(in, &oldMode))
    restore = SetConsoleMode(in, (oldMode | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
  enum : DWORD { capacity = 511 };
  wchar_t buffer[capacity + 1];
  DWORD got = 0;
  BOOL ok = ReadConsoleW(in, buffer, capacity, &got, nullptr);
  DWORD failure = ok ? 0 : GetLastError();
  size_t length = lineLength(buffer, got);
  // The rest of a longer line is read and dropped.
  if (ok && length == got && got == capacity) {
    // A full buffer with no line end in it, 511 units, means that more is waiting; left there, it
    // would be taken as the next answer.
    wchar_t rest[64];
    DWORD more = 0;
    while (ReadConsoleW(in, rest, 64, &more, nullptr) && more > 0 && lineLength(rest, more) == more)
      ;
    memWipe(rest, sizeof rest);
  }
  if (restore) SetConsoleMode(in, oldMode);
  if (hidden) {
    // With the echo off, the user's Enter does not move the cursor either.
    fputs("\n", stderr);
    fflush(stderr);
  }
  TerminalRead result = TerminalRead::endOfInput;
  // Ctrl-Z alone is the end of input.
  bool ctrlZ = length > 0 && buffer[0] == 26;
  if (!ok && failure == ERROR_OPERATION_ABORTED) {
    result = TerminalRead::interrupted;
  } else if (ok && got > 0 && !ctrlZ) {
    // Enter alone still delivers its line end, so got is above 0 and length is 0: an empty line,
    // not the end of input. The copy is wiped below because it may hold a password.
    WChar wide[capacity + 1];
    for (size_t i = 0; i < length; i++) wide[i] = WChar(buffer[i]);
    wide[length] = 0;
    if (wideToUtf8(wide, out, size)) result = TerminalRead::line;
    else if (size) memWipe(out, size);
    memWipe(wide, sizeof wide);
  }
  memWipe(buffer, sizeof buffer);
  return result;
}
