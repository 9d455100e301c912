// The error reporter: exit code with its priority rule, the error
// operations, and the fatal exit.
#include "app/error_reporter.h"

#include <cstdio>
#include <cstdlib>

#include "app/frontend.h"
#include "app/messages.h"
#include "archive/disk_file.h"
#include "platform/os.h"
#include "platform/strings.h"
#include "stream/cipher.h"

ErrorReporter errorReporter;

namespace {

// A null buffer marks a free slot; size counts only while buffer is set.
struct Secret {
  void* buffer;
  size_t size;
};
const int secretSlots = 16;
Secret secrets[secretSlots];

}  // namespace

void registerSecret(void* buffer, size_t size) {
  if (!buffer) return;
  // Takes the first free slot without looking for duplicates, so a buffer registered twice fills
  // two.
  for (Secret& s : secrets)
    if (!s.buffer) {
      s.buffer = buffer;
      s.size = size;
      return;
    }
}

// Clears every slot that holds the buffer, duplicates included; a null argument matches only free
// slots and changes nothing.
void unregisterSecret(void* buffer) {
  for (Secret& s : secrets)
    if (s.buffer == buffer) s.buffer = nullptr;
}

// For example, 1 then 2 gives 2, then 3 gives 3, and a later 2 or 255 leaves the 3.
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
  // The wipe comes before finishAfterFatalError(), which may wait for the user while the process
  // stays alive.
  for (Secret& s : secrets)
    if (s.buffer) {
      memWipe(s.buffer, s.size);
      s.buffer = nullptr;
    }
  wipeKeyCache();
  finishAfterFatalError();
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

void outOfMemory() {
  // Uses logError() because report() stays silent once the run state is no longer running.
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
  // Keeps the system's last-error value unchanged across the question.
  int saved = osLastError();
  bool retry = askRetryWriteBox(message);
  osSetLastError(saved);
  return retry;
}
