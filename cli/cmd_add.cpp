// zyr a: create an archive from files and folders.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "pack/add_command.h"
#include "stream/cipher.h"

// Turns the command line into options and a list of names, then hands both to an ArchiveWriter.
// Arguments are parsed completely before the password is obtained, and password and comment are
// set on the writer before create() is called. Usage errors and failures on the way return 2;
// otherwise the exit code is that of runArchiveWriter. The key cache is wiped however the run
// ends.
static void addUsage(FILE* out) {
  fprintf(out,
          "usage: zyr a [options] ARCHIVE PATH...\n"
          "\n"
          "Creates ARCHIVE (replacing it) from the files and folders given. Each PATH is\n"
          "stored under its last name, folders with everything inside them; PATH/. stores\n"
          "the folder's contents without the folder. Names are stored with backslashes.\n"
          "\n"
          "options:\n"
          "%s"
          "  --comment FILE        the archive comment (a UTF-16 or UTF-8 file is stored as\n"
          "                        UTF-16LE text, anything else as 8-bit ANSI text)\n"
          "  --help                this text\n"
          "\n"
          "exit codes: 0 done, 1 done but files were skipped (see the warnings),\n"
          "            2 nothing was written\n",
          archiveOptionsHelp());
}

static const char* const addValueOptions[] = {"--comment", nullptr};

static int runAdd(int argc, char** argv) {
  AddCommandOptions options;
  options.positionals = countPositionals(argc, argv, addValueOptions);
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    // A lone "-" counts as a name, and so does everything after "--", which lets names that begin
    // with a dash through.
    if (optionsEnded || arg[0] != '-' || !arg[1]) {
      positional.push_back(arg);
      continue;
    }
    if (!strcmp(arg, "--")) {
      optionsEnded = true;
      continue;
    }
    if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
      addUsage(stdout);
      return 0;
    }
    if (!strcmp(arg, "--comment") || !strncmp(arg, "--comment=", 10)) {
      // "--comment" has 9 characters, so arg[9] is either '=' or the terminating zero.
      // "--comment=" with nothing after it leaves the name empty, which later means no comment.
      if (arg[9] == '=') {
        options.commentFile = arg + 10;
      } else if (i + 1 < argc) {
        options.commentFile = argv[++i];
      } else {
        fprintf(stderr, "zyr a: --comment needs a file\n");
        return 2;
      }
      continue;
    }
    // Receives the address of i so that it can step over a value it takes. Negative ends the run,
    // 0 means the option is not known.
    int r = parseArchiveOption(argc, argv, &i, &options, "a");
    if (r < 0) return 2;
    if (r == 0) {
      fprintf(stderr, "zyr a: unknown option '%s' (zyr a --help lists them)\n", arg);
      return 2;
    }
  }
  if (positional.size() < 2) {
    fprintf(stderr, "zyr a: give the archive and at least one file or folder\n");
    addUsage(stderr);
    return 2;
  }
  std::string archive = positional[0];
  // With the archive name removed, only the paths to pack remain.
  positional.erase(positional.begin());
  if (!obtainPassword(&options, "a")) return 2;

  ArchiveWriter writer(options.writer);
  if (!applyPassword(writer, options, "a")) return 2;
  if (!options.commentFile.empty()) {
    Bytes text;
    bool utf16 = false;
    std::string error;
    if (!loadCommentFile(options.commentFile, options.commentEncoding, &text, &utf16, &error)) {
      fprintf(stderr, "zyr a: %s\n", error.c_str());
      return 2;
    }
    writer.setComment(text, utf16);
  }
  if (!writer.create(nativeFromUtf8(archive))) {
    fprintf(stderr, "zyr a: %s\n", writer.error().c_str());
    return 2;
  }
  return runArchiveWriter(writer, positional, options, archive);
}

int cmdAdd(int argc, char** argv) {
  // runAdd has many returns; calling it from here lets one wipe cover them all, after its writer
  // has been destroyed.
  int code = runAdd(argc, argv);
  // The derived keys and the password copies in the key cache.
  wipeKeyCache();
  return code;
}
