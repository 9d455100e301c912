// The tool's terminal (console): whether the standard streams are one,
// reading a typed line (a password without echo), and Ctrl-C.
#pragma once

#include <cstddef>

bool stdinIsTerminal();
// Whether standard error is a terminal (for the progress line).
bool stderrIsTerminal();

// Windows: writes `utf8` to the console as UTF-16 when standard error (or
// output) is one. False when it is not (and always on POSIX, where the
// terminal takes UTF-8): the caller then writes the bytes as they are.
bool writeConsoleText(bool toStderr, const char* utf8);

enum class TerminalRead { line, endOfInput, interrupted };

// Reads one line typed at the terminal into `out` (`size` bytes) as UTF-8,
// without its line break; the rest of a longer line is dropped. With
// `hidden` nothing typed is shown and the line break is shown after it. The
// terminal is left as it was on every path: a line, the end of input, Ctrl-C
// (which ends the read instead of the program; POSIX: so do SIGTERM, SIGHUP
// and SIGQUIT, which are raised again once the terminal is restored).
// Standard input must be a terminal (stdinIsTerminal). `out` is empty unless
// a line was read; the caller wipes it.
TerminalRead readTerminalLine(char* out, size_t size, bool hidden);

// The length of the line at the start of `text` (`n` units): it ends at the
// first LF or CR (so CR LF, LF and CR all end it and are dropped).
template <typename C>
size_t lineLength(const C* text, size_t n) {
  size_t i = 0;
  while (i < n && text[i] != C('\n') && text[i] != C('\r')) i++;
  return i;
}

// From this call on, Ctrl-C (and on POSIX SIGTERM and SIGHUP) no longer ends
// the process but sets a flag that long work polls, so that it can remove
// what it has half written before it exits.
void watchInterrupts();
bool interruptRequested();
