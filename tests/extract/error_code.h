// The error reporter's current code. app/error_reporter.h declares a
// raise(int) that cannot share a unit with <csignal>, which GoogleTest pulls
// in, so test files read the code through this.
#pragma once

int currentErrorCode();

enum : int { expectNoError = 0, expectWarning = 1, expectCrcError = 3 };
