// Reading a password from the console without echo.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "pack/source_files.h"
#include "platform/charset.h"
#include "platform/strings.h"

// Returns true with the line as UTF-8 in out; pressing Enter alone succeeds with an empty text.
// error must be non-null and is written only on failure.
bool readSecretLine(const char* prompt, char* out, size_t size, std::string* error) {
  if (size) out[0] = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD oldMode = 0;
  // GetConsoleMode fails when input is redirected from a file or pipe, so nothing is read then.
  if (!GetConsoleMode(in, &oldMode)) {
    *error = "standard input is not a console, so the password cannot be asked; give it after -p";
    return false;
  }
  SetConsoleMode(in, (oldMode | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
  fputs(prompt, stderr);
  fflush(stderr);
  wchar_t buffer[512];
  DWORD got = 0;
  // 511 leaves one unit of buffer for the terminator stored at buffer[got].
  BOOL ok = ReadConsoleW(in, buffer, 511, &got, nullptr);
  // Restored before the outcome is looked at, so a failed read cannot leave echo off.
  SetConsoleMode(in, oldMode);
  fputs("\n", stderr);
  bool result = false;
  if (ok && got > 0) {
    buffer[got] = 0;
    WChar wide[512];
    size_t n = 0;
    for (; buffer[n] && buffer[n] != L'\r' && buffer[n] != L'\n'; n++) wide[n] = WChar(buffer[n]);
    wide[n] = 0;
    bool ctrlZ = n == 0 && buffer[0] == 26;
    result = !ctrlZ && wideToUtf8(wide, out, size);
    memWipe(wide, sizeof wide);
  }
  memWipe(buffer, sizeof buffer);
  if (!result) {
    if (size) memWipe(out, size);
    *error = "no password was entered (end of input)";
  }
  return result;
}

namespace {
volatile LONG breakRequested = 0;
BOOL WINAPI onBreak(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
    InterlockedExchange(&breakRequested, 1);
    return TRUE;
  }
  return FALSE;
}
}  // namespace

void watchInterrupts() { SetConsoleCtrlHandler(onBreak, TRUE); }

bool interruptRequested() { return InterlockedCompareExchange(&breakRequested, 0, 0) != 0; }
