// zyr: creates Zyr archives and installers, and extracts, lists and tests
// archives with the module's own engine.
#include "cli/commands.h"
#include "cli/usage.h"
#include "cli/version.h"
#include "platform/arguments.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/small_array.h"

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
      "  version                                  show the version (also --version)\n"
      "\n"
      "zyr COMMAND --help shows the options of a command; '--' ends the options of\n"
      "every command.\n"
      "\n"
      "exit codes: x, l and t give the installer's own codes: 0 success, 1 warning,\n"
      "2 fatal error, 3 damaged data, 5 write error, 6 the archive cannot be opened,\n"
      "8 out of memory, 9 a file or folder cannot be created, 255 cancelled (Ctrl-C).\n"
      "a and sfx: 0 done, 1 done with warnings, 2 nothing was written, 8 out of memory,\n"
      "255 interrupted.\n"
      "Every command: 64 for a usage error of the command line.\n",
      out);
}

static int run(int argc, char** argv) {
  // The writer's containers allocate with new: running out of memory there
  // ends the program as everywhere else, with its message and exit code.
  std::set_new_handler(outOfMemory);
  if (argc < 2) return usageError(nullptr, "give a command");
  const char* cmd = argv[1];
  if (!strcmp(cmd, "--help") || !strcmp(cmd, "-h") || !strcmp(cmd, "help")) {
    printUsage(stdout);
    return 0;
  }
  if (!strcmp(cmd, "--version") || !strcmp(cmd, "-V") || !strcmp(cmd, "version")) {
    printf("zyr " ZYR_VERSION "\n");
    return 0;
  }
  if (!strcmp(cmd, "x") || !strcmp(cmd, "l") || !strcmp(cmd, "t"))
    return cmdExtract(cmd[0], argc - 2, argv + 2);
  if (!strcmp(cmd, "a")) return cmdAdd(argc - 2, argv + 2);
  if (!strcmp(cmd, "sfx")) return cmdSfx(argc - 2, argv + 2);
  return usageError(nullptr, "unknown command '%s'", cmd);
}

#ifdef _WIN32
// Windows passes wide arguments; the commands take UTF-8 on every system.
int wmain(int argc, wchar_t** argvW) { return run(argc, utf8Arguments(argc, argvW)); }
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
