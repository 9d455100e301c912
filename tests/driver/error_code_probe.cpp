/*
 * Plain functions over errorReporter and fatalExit, callable without including
 * app/error_reporter.h.
 */
#include "app/error_reporter.h"

int reporterCode() { return errorReporter.getCode(); }
void reporterRaise(int code) { errorReporter.raise(code); }
void reporterFatalExit(int code) { fatalExit(code); }
