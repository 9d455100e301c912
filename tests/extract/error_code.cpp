/*
 * Reads the shared reporter's code at each call, caching nothing.
 */
#include "error_code.h"

#include "app/error_reporter.h"

int currentErrorCode() { return errorReporter.getCode(); }
