// zyr a: create an archive from files and folders.
#include <cstdio>
#include <cstring>

#include "cli/archive_options.h"
#include "cli/commands.h"
#include "cli/comment_file.h"
#include "cli/pack_run.h"
#include "cli/usage.h"
#include "pack/archive_writer.h"
#include "platform/terminal.h"
#include "stream/cipher.h"

// Passed to readArchiveCommand as its `usage` callback, hence the FILE* parameter. The two %s take
// usageLine and archiveOptionsHelp in that order, so the shared options' text comes from their own
// table.
static void addUsage(FILE* out) {
  fprintf(out,
          "usage: %s\n"
          "\n"
          "Creates ARCHIVE (replacing it) from the files and folders given. Each PATH is\n"
          "stored under its last name, folders with everything inside them; PATH/. stores\n"
          "the folder's contents without the folder. Names are stored with backslashes.\n"
          "ARCHIVE must not be one of the PATHs nor lie inside a folder that is read.\n"
          "'-' is not a file name here (write ./- for a file of that name); '--' ends the\n"
          "options.\n"
          "\n"
          "options:\n"
          "%s"
          "  --comment FILE        the archive comment (a UTF-16 or UTF-8 file is stored as\n"
          "                        UTF-16LE text, anything else as 8-bit ANSI text)\n"
          "  --help                this text\n"
          "\n"
          "Names that Windows cannot create are warned about, each with its file: names\n"
          "that differ only in case, device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9,\n"
          "with any extension), the characters < > : \" | ? * and control characters,\n"
          "trailing dots and blanks, and backslashes inside POSIX names. With --strict\n"
          "they are errors and nothing is written.\n"
          "\n"
          "exit codes: 0 done, 1 done with warnings (files skipped, names warned about),\n"
          "            2 nothing was written, 8 out of memory (nothing written), 64 usage\n"
          "            error, 255 interrupted (Ctrl-C)\n",
          usageLine("a"), archiveOptionsHelp());
}

// Returns the exit code. Arguments, paths, password and comment are all settled before create(),
// so a failure in any of them returns before the output is started.
static int runAdd(int argc, char** argv) {
  AddCommandOptions options;
  std::vector<std::string> positional;
  // The entry points into `options`, so parsing fills commentFile directly; the null name ends the
  // list.
  const FileOption fileOptions[] = {{"--comment", &options.commentFile}, {nullptr, nullptr}};
  int code = readArchiveCommand(argc, argv, "a", fileOptions, addUsage, &options, &positional);
  // 0 is an exit code too (after --help); only -1 means go on.
  if (code >= 0) return code;
  if (positional.size() < 2) return usageError("a", "give the archive and at least one file or folder");
  std::string archive = positional[0];
  positional.erase(positional.begin());

  // A copy, because the comment file must pass the path check like an input but must not be
  // packed: runArchiveWriter gets `positional`, without it.
  std::vector<std::string> inputs = positional;
  if (!options.commentFile.empty()) inputs.push_back(options.commentFile);
  if (int code = checkPaths("a", archive, inputs, options.writer)) return code;
  // Asked only once the paths have passed, so nobody types a password twice for a command that is
  // then refused.
  if (!obtainPassword(&options, "a")) return exitNotWritten;

  ArchiveWriter writer(options.writer);
  if (!applyPassword(writer, options, "a")) return exitNotWritten;
  if (!options.commentFile.empty()) {
    Bytes text;
    bool utf16 = false;
    std::string error;
    // `utf16` reports the form of the loaded text, and setComment needs it to match.
    if (!loadCommentFile(options.commentFile, options.commentEncoding, &text, &utf16, &error)) {
      fprintf(stderr, "zyr: %s\n", error.c_str());
      return exitNotWritten;
    }
    writer.setComment(text, utf16);
  }
  watchInterrupts();
  if (!writer.create(nativeFromUtf8(archive))) {
    fprintf(stderr, "zyr: %s\n", writer.error().c_str());
    return exitNotWritten;
  }
  return runArchiveWriter(writer, positional, options, archive);
}

// Wiping here covers every return of runAdd. By then its writer and options are destroyed, and the
// options' destructor has wiped their password.
int cmdAdd(int argc, char** argv) {
  int code = runAdd(argc, argv);
  // The derived keys and the password copies in the key cache.
  wipeKeyCache();
  return code;
}
