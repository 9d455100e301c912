// The front-end seam: every service that the engine (platform, archive,
// stream, unpack, extract) asks of the program it runs in.
//
// The engine never knows which front-end it runs under. Exactly one
// implementation is linked into each program:
//   - the module (app/win32/): dialogs, the rich edit log, message boxes;
//   - the zyr tool (cli/): the console, terminal prompts, -p / -y / -n;
//   - the tests (tests/support/): a recording front-end with scripted answers.
//
// The portable layers on top of these hooks (logInfo, logError, report,
// showFileProgress, pumpMessages, the error reporter and the fatal exit) live
// in app/messages.h, app/error_reporter.h and stream/packed_stream.h; they are
// shared by all front-ends.
#pragma once

#include <cstddef>
#include <cstdint>

// The run state that long-running code polls.
enum RunState : int { running = 0, cancelRequested = 1, closed = 2 };

// Current run state, and setting it (a prompt's Cancel sets cancelRequested).
RunState frontRunState();
void frontSetRunState(RunState state);

// Appends one finished log line (no line break inside `text`). Error lines are
// shown bold dark red by the module and go to standard error in the zyr tool.
void frontAppendLine(bool isError, const char* text);

// Takes one waiting message out of the queue and dispatches it; never waits.
// The console front-end does nothing here.
void pumpOneMessage();

// Progress of the current archive file: position `done` of `total` bytes,
// and of the current entry `entryDone` of `entrySize` unpacked bytes.
void showProgress(uint64_t total, uint64_t done, uint64_t entrySize, uint64_t entryDone);

// Asks for a password. `kind` 1 = a file entry, 2 = encrypted archive headers;
// `name` names the entry or the archive; `out` has room for `size` bytes
// (128) and receives the password in the ANSI code page. Returns true when
// `out` holds a non-empty password. A refusal that cancels the run also sets
// the run state to cancelRequested.
bool askPassword(int kind, const char* name, char* out, size_t size);

// Asks what to do with an existing file. Writes the answer into out[0]:
// 'Y' replace, 'N' skip, 'R' rename (then `name`, a 1024-byte buffer, holds
// the new name), 'C' cancel (the run state is then cancelRequested). Writes
// nothing when no question could be asked. `archivedSize` and
// `archivedDosTime` (date in the high 16 bits) describe the archived file.
void askReplace(char* out, char* name, uint64_t archivedSize, uint32_t archivedDosTime);

// Asks for the next volume; `name` (1024 bytes) holds the expected name and
// receives the one the user confirms. True for OK, false for Cancel.
bool askNextVolume(char* name);

// The write-error retry question for `message` (already formatted). True for
// Retry, false for Cancel.
bool askRetryWriteBox(const char* message);

// The user-interface part of a fatal stop, called by fatalExit before the
// process ends: the module shows its dialog with "Close" and waits; the
// console front-end returns at once.
void finishAfterFatalError();
