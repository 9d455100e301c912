// The error reporter: the one holder of the exit code, with its priority
// rule, and the fixed error operations that the engine calls.
#pragma once

#include <cstddef>

#include "platform/small_array.h"  // outOfMemory(): message 107, exit code 8

// Exit codes.
enum ErrorCode : int {
  codeSuccess = 0,
  codeWarning = 1,      // something was not done, the rest went on
  codeFatal = 2,        // archive unusable, read / seek / close failure
  codeCrc = 3,          // damaged data: CRC or header check failed
  codeWrite = 5,        // write error
  codeOpen = 6,         // the archive cannot be opened
  codeMemory = 8,       // out of memory
  codeCreate = 9,       // a file or folder cannot be created
  codeUserBreak = 255,  // cancelled by the user
};

class ErrorReporter {
 public:
  // Records `code` by the priority rule: 1 and 255 only over 0; 2 over 0
  // and 1; every other code always.
  void raise(int code);
  int getCode() const { return code; }
  // Back to 0 (before reading the script and before each extraction run).
  void reset() { code = 0; }

 private:
  int code = 0;
};

extern ErrorReporter errorReporter;

// Not named raise: that is the C library's signal function.
inline void raiseError(int code) { errorReporter.raise(code); }

// Ends the program with `code`: records it, closes every open file (files
// created by the run are deleted), overwrites the registered secrets and the
// key cache, lets the front-end finish, exits.
[[noreturn]] void fatalExit(int code);

// Password buffers that the fatal exit overwrites, since it never returns to
// their owners. Owners still wipe them themselves on the normal path and
// unregister them before the buffer goes away. A full table (16 entries)
// silently leaves a buffer to its owner alone.
void registerSecret(void* buffer, size_t size);
void unregisterSecret(void* buffer);

// The error operations; each takes the narrow name of the file concerned.
void openError(const char* name);         // message 109; caller raises its code
void createError(const char* name);       // message 110; caller raises its code
[[noreturn]] void readError(const char* name);   // message 117, exit code 2
[[noreturn]] void writeError(const char* name);  // message 116, exit code 5
[[noreturn]] void seekError(const char* name);   // message 516, exit code 2
[[noreturn]] void closeError(const char* name);  // message 118, exit code 2
bool askRetryWrite(const char* name);     // Retry (true) or Cancel (false)
inline bool retryRead(const char*) { return false; }  // reads are never retried
