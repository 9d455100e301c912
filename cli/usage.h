// The zyr tool's exit codes of its own and its short usage errors.
#pragma once

// Exit codes of the tool itself. Extraction results keep the engine's codes
// (0 1 2 3 5 6 8 9 255); a usage error has a code that none of them uses
// (64, the usual "command line usage error" of sysexits.h).
enum ToolExitCode : int {
  exitOk = 0,
  exitWarning = 1,      // zyr a / sfx: written, but files were skipped or names warned about
  exitNotWritten = 2,   // zyr a / sfx: nothing was written
  exitUsage = 64,       // the command line was wrong; nothing was done
  exitUserBreak = 255,  // Ctrl-C
};

// The one-line synopsis of `command` ("x", "l", "t", "a", "sfx"; anything
// else gives the tool's own).
const char* usageLine(const char* command);

// Prints "zyr: <message>", the synopsis and "try 'zyr CMD --help'" on
// standard error and returns exitUsage. `command` may be null (the tool).
int usageError(const char* command, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Whether `arg` is "-", which the tool never takes for a file name (standard
// input and output cannot hold archives: they are not seekable); "./-" is.
bool isDashName(const char* arg);
