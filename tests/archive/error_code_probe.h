// The error reporter's code for test files: app/error_reporter.h declares a
// raiseError(int) that cannot share a unit with <csignal>, which GoogleTest uses.
#pragma once

int reporterCode();
void reporterRaise(int code);
[[noreturn]] void reporterFatalExit(int code);

enum : int {
  codeSuccess = 0, codeWarning = 1, codeFatal = 2, codeCrc = 3, codeWrite = 5, codeOpen = 6,
  codeMemory = 8, codeCreate = 9, codeUserBreak = 255,
};
