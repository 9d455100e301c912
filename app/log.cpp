// The log: normal and error lines through the front-end, and report(), the
// entry that the engine uses for every problem the user must know of.
#include <cstdarg>
#include <cstdio>

#include "app/frontend.h"
#include "app/messages.h"
#include "platform/os.h"

int errorLines = 0;

namespace {

void appendFormatted(bool isError, const char* format, va_list args) {
  char line[1024];
  vsnprintf(line, sizeof line, format, args);
  frontAppendLine(isError, line);
}

}  // namespace

void logInfo(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  appendFormatted(false, format, args);
  va_end(args);
}

void logError(const char* format, ...) {
  if (!format) {
    errorLines++;
    return;
  }
  if (!*format) return;
  va_list args;
  va_start(args, format);
  appendFormatted(true, format, args);
  va_end(args);
  errorLines++;
}

void report(const char* format, ...) {
  if (frontRunState() != running || !format || !*format) return;
  // Callers of report() may still read the system's last-error value.
  int saved = osLastError();
  char buffer[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  logError("%s", buffer);
  if (saved != 0) osSetLastError(saved);
}

void reportMessage(int id, const char* arg) { report(text(id), arg ? arg : ""); }

bool showFileProgress(const char* name, bool skipped, bool testing) {
  int id = skipped ? msgSkipping : testing ? msgTesting : msgExtracting;
  logInfo(text(id), name);
  pumpOneMessage();
  return frontRunState() == running;
}
