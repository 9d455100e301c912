// zyr sfx: build an installer: the module, the optional translation block,
// then the archive with the setup script as its comment.
#include <cstdio>
#include <cstring>

#include "archive/format.h"
#include "cli/archive_options.h"
#include "cli/commands.h"
#include "cli/comment_file.h"
#include "cli/pack_run.h"
#include "cli/usage.h"
#include "pack/archive_writer.h"
#include "pack/installer.h"
#include "platform/terminal.h"
#include "stream/cipher.h"

static void sfxUsage(FILE* out) {
  fprintf(out,
          "usage: %s\n"
          "       zyr sfx [--module FILE] [--translations FILE] OUT.exe --archive ARCHIVE\n"
          "\n"
          "Builds the installer OUT.exe: the module, then the translation block when given,\n"
          "then an archive of the PATHs (stored as by zyr a, but solid by default) whose\n"
          "comment is the setup script; or, with --archive, an existing archive as it is.\n"
          "OUT.exe must not be one of the inputs nor lie inside a folder that is read.\n"
          "\n"
          "options:\n"
          "  --module FILE         the module (default: sfx.exe beside zyr, in\n"
          "                        ../share/brindle-sfx/ from zyr's folder as ./run install\n"
          "                        puts it, in the build's Windows tree, or in\n"
          "                        /usr/local/share/brindle-sfx/)\n"
          "  --translations FILE   the translation block (format below)\n"
          "  --script FILE         the setup script (below; stored as the archive comment: a\n"
          "                        UTF-16 or UTF-8 file as UTF-16LE text, otherwise 8-bit\n"
          "                        ANSI)\n"
          "  --archive ARCHIVE     join this archive instead of making one\n"
          "%s"
          "  --help                this text\n"
          "Names that differ only in case are errors here (a silent installer would stop\n"
          "at the question about the second one); other names that Windows cannot take\n"
          "are warnings, errors with --strict.\n"
          "\n"
          "Running the installer:\n"
          "  setup.exe             shows the start dialog: destination, Install, Cancel\n"
          "  setup.exe /s          silent: no dialogs unless an error keeps one open (-s too);\n"
          "                        the rest of the command line goes to the programs that\n"
          "                        the script starts\n"
          "  Its exit code: 0 success, 1 warning (something was not done), 2 fatal error\n"
          "  (archive unusable, read, seek or close failure), 3 damaged data (CRC), 5 write\n"
          "  error, 6 the archive cannot be opened, 8 out of memory, 9 a file or folder\n"
          "  cannot be created, 255 cancelled by the user.\n"
          "\n"
          "The setup script: one command per line, NAME=VALUE or NAME alone; names\n"
          "ignore case and must stand without blanks; lines that are no command are\n"
          "ignored (there is no comment syntax); %%NAME%% in values expands environment\n"
          "variables (%%sfxname%% is the installer's path). The thirteen commands:\n"
          "  Path=FOLDER           destination: absolute, .\\relative to the current folder,\n"
          "                        otherwise inside Program Files\n"
          "  SavePath              remember the destination chosen (registry, per user)\n"
          "  Title=TEXT            the dialog's title\n"
          "  Text=TEXT, or Text followed by a block in { } lines: text (HTML) for the dialog\n"
          "  License=TITLE         followed by a block in { } lines: a licence to accept\n"
          "  Silent[=N]            1 no dialog, 2 (default) start at once with the\n"
          "                        destination fixed, other digits start at once\n"
          "  Overwrite[=N]         1 (default) replace existing files, 0 ask, 2 keep them\n"
          "  TempMode[=QUESTION,TITLE]  extract into a new temp folder, run Setup, remove it;\n"
          "                        with a question asked first (No ends the run)\n"
          "  Presetup=COMMAND      run before extraction and wait for it\n"
          "  Setup=COMMAND         run after the dialog closes (waited for in temp mode)\n"
          "  Delete=NAME           delete files (wildcards) in the destination first\n"
          "  Shortcut=WHERE,FILE,FOLDER,DESCRIPTION,NAME,ICON  WHERE: D desktop,\n"
          "                        P programs menu, S start menu, T startup folder\n"
          "  ExtSign               accepted and ignored\n"
          "Example:\n"
          "  Title=Tool 1.0\n"
          "  Path=Tool\n"
          "  Overwrite=1\n"
          "  Text\n"
          "  {\n"
          "  Installs <b>Tool</b> into Program Files.\n"
          "  }\n"
          "  Shortcut=D,tool.exe,,Tool 1.0,Tool\n"
          "  Setup=tool.exe --first-run\n"
          "\n"
          "The translation file (--translations) begins with the 13 characters\n"
          "\"%s\" and holds one entry per line:\n"
          "  KEY=\"TRANSLATION\"\n"
          "KEY is the CRC-32 in eight lower-case hex digits of \"s\" + the message (for\n"
          "example \"sExtracting %%s\"), or of \"$\" + the dialog name + the control's text\n"
          "(\"$STARTDLGInstall\"); python3 -c 'import zlib; print(\"%%08x\" %%\n"
          "zlib.crc32(b\"sExtracting %%s\"))' computes one. \\n \\r \\t \\\" \\\\ are escapes in a\n"
          "translation; other lines are ignored. \"$STARTDLG\" alone translated to \"120*80\"\n"
          "scales that dialog to 120%% wide and 80%% high; \"$LTRLTR\" translated to \"RTL\"\n"
          "lays the dialogs out right to left. The module reads at most 65536 bytes, up to\n"
          "the first zero byte; write the file without a byte order mark, in the ANSI\n"
          "code page (1252).\n"
          "\n"
          "exit codes of zyr sfx: 0 done, 1 done with warnings, 2 nothing was written,\n"
          "8 out of memory (nothing written), 64 usage error, 255 interrupted (Ctrl-C)\n",
          usageLine("sfx"), archiveOptionsHelp(), translationMarker);
}

static int runSfx(int argc, char** argv) {
  AddCommandOptions options;
  // Installers are solid unless --no-solid; names that differ only in case
  // would stop a silent installer at its replace question.
  options.writer.solid = true;
  options.writer.strictCase = true;
  std::string module, translations, archive;
  std::vector<std::string> positional;
  const FileOption fileOptions[] = {{"--module", &module},
                                    {"--translations", &translations},
                                    {"--script", &options.commentFile},
                                    {"--archive", &archive},
                                    {nullptr, nullptr}};
  int code = readArchiveCommand(argc, argv, "sfx", fileOptions, sfxUsage, &options, &positional);
  if (code >= 0) return code;
  if (positional.empty()) return usageError("sfx", "give the installer's name");
  std::string output = positional[0];
  positional.erase(positional.begin());
  if (!archive.empty() && !positional.empty())
    return usageError("sfx", "give either --archive or files to add, not both");
  if (!archive.empty() && !options.commentFile.empty())
    return usageError("sfx", "--script cannot change an existing archive; its own comment is the "
                             "script (make it with zyr a --comment)");
  if (archive.empty() && positional.empty())
    return usageError("sfx", "give files or folders to add, or --archive");
  if (!archive.empty() && options.writer.volumeSize)
    return usageError("sfx", "-v cannot split an existing archive (make the installer from the "
                             "files)");
  if (!archive.empty() && options.encrypt)
    return usageError("sfx", "-p and -hp cannot change an existing archive (make it with zyr a "
                             "-p or -hp)");

  // The module.
  NativePath modulePath;
  if (!module.empty()) {
    modulePath = nativeFromUtf8(module);
  } else {
    std::vector<std::string> tried;
    modulePath = findDefaultModule(&tried);
    if (modulePath.empty()) {
      fprintf(stderr, "zyr: no module found (looked for");
      for (const std::string& t : tried) fprintf(stderr, " %s", t.c_str());
      fprintf(stderr, "); give --module FILE, or install it with ./run install\n");
      return exitNotWritten;
    }
  }
  std::string moduleName = utf8FromNative(modulePath), error;
  Bytes moduleBytes, block;
  if (!readWholeFile(modulePath, &moduleBytes, &error)) {
    fprintf(stderr, "zyr: %s: cannot read the module: %s\n", moduleName.c_str(), error.c_str());
    return exitNotWritten;
  }
  if (!checkModule(moduleBytes, !translations.empty(), &error)) {
    fprintf(stderr, "zyr: %s: %s\n", moduleName.c_str(), error.c_str());
    return exitNotWritten;
  }
  if (!translations.empty()) {
    Bytes file;
    std::vector<std::string> warnings;
    if (!readWholeFile(nativeFromUtf8(translations), &file, &error)) {
      fprintf(stderr, "zyr: %s: cannot read: %s\n", translations.c_str(), error.c_str());
      return exitNotWritten;
    }
    if (!prepareTranslations(file, &block, &warnings, &error)) {
      fprintf(stderr, "zyr: %s: %s\n", translations.c_str(), error.c_str());
      return exitNotWritten;
    }
    for (const std::string& w : warnings)
      fprintf(stderr, "zyr: warning: %s: %s\n", translations.c_str(), w.c_str());
    if (moduleBytes.size() > maxTranslationStart) {
      fprintf(stderr, "zyr: %s: the module is too large (%zu bytes): the translation block "
                      "must start within the first %llu bytes\n",
              moduleName.c_str(), moduleBytes.size(), (unsigned long long)maxTranslationStart);
      return exitNotWritten;
    }
  }
  uint64_t archiveStart = moduleBytes.size() + block.size();
  if (archiveStart > maxArchiveStart) {
    fprintf(stderr, "zyr: the archive would start at offset %llu, but the module looks for "
                    "it only in the first %llu bytes; use a smaller module or translation block\n",
            (unsigned long long)archiveStart, (unsigned long long)maxArchiveStart);
    return exitNotWritten;
  }

  std::vector<std::string> inputs = positional;
  for (const std::string* extra : {&archive, &options.commentFile, &translations})
    if (!extra->empty()) inputs.push_back(*extra);
  inputs.push_back(moduleName);
  if (int code = checkPaths("sfx", output, inputs, options.writer)) return code;

  if (!obtainPassword(&options, "sfx")) return exitNotWritten;
  ArchiveWriter writer(options.writer);
  if (!applyPassword(writer, options, "sfx")) return exitNotWritten;
  if (archive.empty() && !options.commentFile.empty()) {
    Bytes text;
    bool utf16 = false;
    if (!loadCommentFile(options.commentFile, options.commentEncoding, &text, &utf16, &error)) {
      fprintf(stderr, "zyr: %s\n", error.c_str());
      return exitNotWritten;
    }
    writer.setComment(text, utf16);
  }
  watchInterrupts();
  if (!writer.create(nativeFromUtf8(output)) ||
      !writer.writePrefix(moduleBytes.data(), moduleBytes.size()) ||
      !writer.writePrefix(block.data(), block.size())) {
    fprintf(stderr, "zyr: %s\n", writer.error().c_str());
    return exitNotWritten;
  }
  if (!archive.empty()) {
    // An existing archive goes in as it is; it must start with the signature
    // (not be an installer itself), or the module finds nothing.
    Bytes head;
    SourceFile f;
    uint8_t first[signatureSize] = {};
    if (!f.open(nativeFromUtf8(archive), &error)) {
      fprintf(stderr, "zyr: %s: cannot open: %s\n", archive.c_str(), error.c_str());
      return exitNotWritten;
    }
    if (f.read(first, sizeof first) != int64_t(sizeof first) || !matchesSignature(first)) {
      fprintf(stderr, "zyr: %s: is not a Zyr archive (it does not start with the signature)\n",
              archive.c_str());
      return exitNotWritten;
    }
    f.close();
    if (!writer.writePrefixFile(nativeFromUtf8(archive)) || !writer.finishRaw()) {
      fprintf(stderr, "zyr: %s\nzyr: %s was not written\n", writer.error().c_str(),
              output.c_str());
      return exitNotWritten;
    }
    return exitOk;
  }
  return runArchiveWriter(writer, positional, options, output);
}

// runSfx returns from many places; wrapping it means the wipe follows each of those returns,
// errors included.
int cmdSfx(int argc, char** argv) {
  int code = runSfx(argc, argv);
  // The derived keys and the password copies in the key cache.
  wipeKeyCache();
  return code;
}
