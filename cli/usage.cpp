#include "cli/usage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
struct Synopsis {
  const char* command;
  const char* line;
};
const Synopsis synopses[] = {
    {"x", "zyr x [-p [PASSWORD]] [-y|-n] [-q] [--] ARCHIVE [DEST]"},
    {"l", "zyr l [-p [PASSWORD]] [-v] [--] ARCHIVE"},
    {"t", "zyr t [-p [PASSWORD]] [-q] [--] ARCHIVE"},
    {"a", "zyr a [options] [--] ARCHIVE PATH..."},
    {"sfx", "zyr sfx [options] [--] OUT.exe PATH..."},
};
}  // namespace

const char* usageLine(const char* command) {
  for (const Synopsis& s : synopses)
    if (command && !strcmp(command, s.command)) return s.line;
  return "zyr x|l|t|a|sfx|version|help [options] ...";
}

int usageError(const char* command, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  fprintf(stderr, "zyr: %s\nusage: %s\ntry 'zyr%s%s --help'\n", message, usageLine(command),
          command ? " " : "", command ? command : "");
  return exitUsage;
}

bool isDashName(const char* arg) { return arg[0] == '-' && arg[1] == 0; }
