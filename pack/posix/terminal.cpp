// Reading a password from the terminal without echo.
#include <csignal>
#include <cstdio>
#include <cstring>

#include <termios.h>
#include <unistd.h>

#include "pack/source_files.h"

namespace {
volatile sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }
volatile sig_atomic_t breakRequested = 0;
void onBreak(int) { breakRequested = 1; }
}  // namespace

void watchInterrupts() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onBreak;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume where they can, so a break only sets the flag that
  // interruptRequested() polls.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool interruptRequested() { return breakRequested != 0; }

bool readSecretLine(const char* prompt, char* out, size_t size, std::string* error) {
  if (size) out[0] = 0;
  if (!isatty(0)) {
    *error = "standard input is not a terminal, so the password cannot be asked; give it after -p";
    return false;
  }
  // Ctrl-C must not leave the terminal without echo: it ends the read, the
  // state is restored, and the caller reports the cancel.
  struct sigaction quietInt, oldInt;
  memset(&quietInt, 0, sizeof quietInt);
  // sa_flags stays 0, without SA_RESTART, so Ctrl-C makes a blocked read() fail instead of
  // resuming it.
  quietInt.sa_handler = onInterrupt;
  sigemptyset(&quietInt.sa_mask);
  interrupted = 0;
  sigaction(SIGINT, &quietInt, &oldInt);
  struct termios oldState, quiet;
  bool restore = false;
  if (tcgetattr(0, &oldState) == 0) {
    quiet = oldState;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // With ECHO off, the newline that ends the input is still shown.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also discards input typed before this point.
    restore = tcsetattr(0, TCSAFLUSH, &quiet) == 0;
  }
  fputs(prompt, stderr);
  fflush(stderr);
  size_t n = 0;
  bool ended = false;
  char c = 0;
  for (;;) {
    ssize_t r = ::read(0, &c, 1);
    if (r <= 0 || interrupted) {
      ended = true;
      break;
    }
    if (c == '\n') break;
    if (c == '\r') continue;
    // One byte is kept for the terminator: with size 8 the first 7 bytes are stored, and the rest
    // of the line is read but dropped.
    if (n + 1 < size) out[n++] = c;
  }
  if (size) out[n] = 0;
  c = 0;
  if (restore) tcsetattr(0, TCSAFLUSH, &oldState);
  if (ended) fputs("\n", stderr);
  sigaction(SIGINT, &oldInt, nullptr);
  // The temporary handler took this Ctrl-C in place of the one installed before, so it is passed
  // on for interruptRequested() to see.
  if (interrupted) breakRequested = 1;
  if (ended) {
    // Wipes whatever was typed before the input ended.
    memset(out, 0, size);
    *error = interrupted ? "cancelled" : "no password was entered (end of input)";
    return false;
  }
  return true;
}
