// The zyr tool's front-end: log lines to standard output / standard error,
// prompts on the terminal, answers from the command line.
#pragma once

#include "platform/types.h"

struct ConsoleOptions {
  // -p: the password for entries and headers (ANSI code page), or empty.
  char password[passwordBufferSize] = {};
  bool havePassword = false;
  // -y / -n: the answer to every replace question ('Y' / 'N'), or 0 to ask.
  char replaceAnswer = 0;
};

extern ConsoleOptions consoleOptions;
// While set, log lines are dropped (a check whose lines the run repeats).
extern bool consoleMuted;
// While set, only normal (not error) lines are dropped.
extern bool consoleInfoMuted;
// -q: normal log lines ("Extracting ...") are dropped; errors still show.
extern bool consoleQuiet;
// Existing files that a replace question kept (each named on stderr).
extern int consoleKeptFiles;
// Set when encrypted headers needed a password that nobody could give (no
// -p, no terminal); said once, and the engine's follow-up lines are dropped.
extern bool consoleHeaderPasswordMissing;

// `utf8` with control characters shown as \xNN (C1: \u00NN), so that a
// name cannot move the cursor or change the terminal; cut to fit `size`.
void escapeControls(const char* utf8, char* out, size_t size);

// Installs the Ctrl-C handler (a cancel of the run, as the module's Cancel).
void installConsoleBreakHandler();
// POSIX: backslashes (the engine's separators) become "/" in a UTF-8 text
// about to be printed; Windows keeps them.
void displaySeparators(char* utf8);
// Wipes the password held for the run.
void wipeConsolePassword();
// Converts an ANSI-code-page text to UTF-8 for output (cut to fit).
void ansiToUtf8(const char* text, char* out, size_t size);
