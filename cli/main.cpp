// zyr: creates Zyr archives and installers, and extracts, lists and tests
// archives with the module's own engine.
#include "cli/commands.h"

#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#include <cstdlib>
#endif

// Picks the command from the first argument and passes the remaining ones to its function, whose
// result becomes the exit code. On Windows the wide arguments are first converted to UTF-8, so run
// and the commands see the same encoding on both systems.
static void printUsage(FILE* out) {
  fputs(
      "usage: zyr COMMAND [options] ...\n"
      "\n"
      "commands:\n"
      "  x [-p PASSWORD] [-y|-n] ARCHIVE [DEST]   extract (DEST defaults to the current folder)\n"
      "  l ARCHIVE                                list entries\n"
      "  t [-p PASSWORD] ARCHIVE                  test: decode everything, write nothing\n"
      "  a [options] ARCHIVE PATH...              create an archive\n"
      "  sfx [options] OUT.exe PATH...            build an installer\n"
      "\n"
      "zyr COMMAND --help shows the options of a command.\n",
      out);
}

// Help that was asked for goes to standard output with code 0; a missing or unknown command prints
// the same text to standard error and returns 2.
static int run(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  const char* cmd = argv[1];
  if (!strcmp(cmd, "--help") || !strcmp(cmd, "-h") || !strcmp(cmd, "help")) {
    printUsage(stdout);
    return 0;
  }
  // The command letter doubles as the mode, and the offset of 2 drops the program name and the
  // command word.
  if (!strcmp(cmd, "x") || !strcmp(cmd, "l") || !strcmp(cmd, "t"))
    return cmdExtract(cmd[0], argc - 2, argv + 2);
  if (!strcmp(cmd, "a")) return cmdAdd(argc - 2, argv + 2);
  if (!strcmp(cmd, "sfx")) return cmdSfx(argc - 2, argv + 2);
  fprintf(stderr, "zyr: unknown command '%s'\n", cmd);
  printUsage(stderr);
  return 2;
}

#ifdef _WIN32
// Windows passes wide arguments; the commands take UTF-8 on every system.
int wmain(int argc, wchar_t** argvW) {
  // The extra zeroed element keeps argv[argc] null, as in a normal main.
  char** argv = static_cast<char**>(calloc(argc + 1, sizeof(char*)));
  for (int i = 0; i < argc; i++) {
    // The length of -1 makes the returned size include the terminator.
    int n = WideCharToMultiByte(CP_UTF8, 0, argvW[i], -1, nullptr, 0, nullptr, nullptr);
    argv[i] = static_cast<char*>(malloc(n > 0 ? n : 1));
    if (n <= 0 || !WideCharToMultiByte(CP_UTF8, 0, argvW[i], -1, argv[i], n, nullptr, nullptr))
      argv[i][0] = 0;
  }
  return run(argc, argv);
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
