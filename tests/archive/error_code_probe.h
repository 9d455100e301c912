// Short names for the error reporter in tests.
#pragma once

#include "app/error_reporter.h"

inline int reporterCode() { return errorReporter.getCode(); }
inline void reporterRaise(int code) { raiseError(code); }
[[noreturn]] inline void reporterFatalExit(int code) { fatalExit(code); }
