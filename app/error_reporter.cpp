// The error reporter: exit code with its priority rule, the error
// operations, and the fatal exit.
#include "app/error_reporter.h"

#include <cstdio>
#include <cstdlib>

#include "app/frontend.h"
#include "app/messages.h"
#include "archive/disk_file.h"
#include "platform/os.h"

ErrorReporter errorReporter;

void ErrorReporter::raise(int newCode) {
  if (newCode == codeWarning || newCode == codeUserBreak) {
    if (code == codeSuccess) code = newCode;
  } else if (newCode == codeFatal) {
    if (code == codeSuccess || code == codeWarning) code = newCode;
  } else {
    code = newCode;
  }
}

void fatalExit(int code) {
  errorReporter.raise(code);
  DiskFile::closeAll();
  finishAfterFatalError();
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

void outOfMemory() {
  logError("%s", text(msgNoMemory));
  fatalExit(codeMemory);
}

void openError(const char* name) { report(text(msgCannotOpen), name); }
void createError(const char* name) { report(text(msgCannotCreate), name); }

void readError(const char* name) {
  report(text(msgReadError), name);
  fatalExit(codeFatal);
}

void writeError(const char* name) {
  report(text(msgWriteError), name);
  fatalExit(codeWrite);
}

void seekError(const char* name) {
  report(text(msgSeekError), name);
  fatalExit(codeFatal);
}

void closeError(const char* name) {
  report(text(msgCloseError), name);
  fatalExit(codeFatal);
}

bool askRetryWrite(const char* name) {
  char message[1280];
  snprintf(message, sizeof message, text(msgWriteError), name);
  int saved = osLastError();
  bool retry = askRetryWriteBox(message);
  osSetLastError(saved);
  return retry;
}
