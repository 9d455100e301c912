// The terminal: line reads with the echo off, and the interrupt flag.
#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <termios.h>
#include <unistd.h>

#include "platform/strings.h"

namespace {

volatile sig_atomic_t breakRequested = 0;
void onBreak(int) { breakRequested = 1; }

// The signal that ended a read, 0 while none has.
volatile sig_atomic_t readStoppedBy = 0;
void onReadSignal(int sig) { readStoppedBy = sig; }

// Signals that end a read; all but SIGINT are raised again afterwards, so
// that they do what they would have done, with the terminal restored.
const int readSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
enum : size_t { readSignalCount = sizeof readSignals / sizeof readSignals[0] };

}  // namespace

bool stdinIsTerminal() { return isatty(0) != 0; }
bool stderrIsTerminal() { return isatty(2) != 0; }

bool writeConsoleText(bool, const char*) { return false; }

void watchInterrupts() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool interruptRequested() { return breakRequested != 0; }

TerminalRead readTerminalLine(char* out, size_t size, bool hidden) {
  if (size) out[0] = 0;
  // No SA_RESTART: a signal ends the read() below. Signals that are ignored
  // stay ignored.
  struct sigaction catcher, old[readSignalCount];
  memset(&catcher, 0, sizeof catcher);
  catcher.sa_handler = onReadSignal;
  sigemptyset(&catcher.sa_mask);
  bool caught[readSignalCount] = {};
  readStoppedBy = 0;
  for (size_t i = 0; i < readSignalCount; i++) {
    if (sigaction(readSignals[i], nullptr, &old[i]) != 0) continue;
    if (readSignals[i] != SIGINT && old[i].sa_handler == SIG_IGN) continue;
    caught[i] = sigaction(readSignals[i], &catcher, nullptr) == 0;
  }
  struct termios oldState;
  bool restore = false;
  if (hidden && tcgetattr(0, &oldState) == 0) {
    struct termios quiet = oldState;
    // The typed text is not shown; the line feed that ends it is.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    restore = tcsetattr(0, TCSAFLUSH, &quiet) == 0;
  }
  char line[1024];
  size_t n = 0;
  bool ended = false;
  for (;;) {
    char c = 0;
    ssize_t r = ::read(0, &c, 1);
    if (r < 0 && errno == EINTR && !readStoppedBy) continue;
    if (r <= 0 || readStoppedBy) {
      ended = true;
      break;
    }
    if (c == '\n') break;
    if (n < sizeof line) line[n++] = c;
  }
  if (restore) tcsetattr(0, TCSAFLUSH, &oldState);
  // The terminal showed no line feed for a read that did not end in one.
  if (hidden && ended) {
    fputs("\n", stderr);
    fflush(stderr);
  }
  int stoppedBy = readStoppedBy;
  for (size_t i = 0; i < readSignalCount; i++)
    if (caught[i]) sigaction(readSignals[i], &old[i], nullptr);
  TerminalRead result = TerminalRead::line;
  if (stoppedBy) {
    result = TerminalRead::interrupted;
    if (stoppedBy != SIGINT) raise(stoppedBy);
  } else if (ended) {
    result = TerminalRead::endOfInput;
  } else {
    size_t length = lineLength(line, n);
    if (length + 1 > size) length = size ? size - 1 : 0;
    if (size) {
      memcpy(out, line, length);
      out[length] = 0;
    }
  }
  memWipe(line, sizeof line);
  return result;
}
