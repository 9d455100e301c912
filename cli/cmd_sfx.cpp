// zyr sfx: build an installer: the module, the optional translation block,
// then the archive with the setup script as its comment.
#include <cstdio>
#include <cstring>

#include "archive/format.h"
#include "cli/commands.h"
#include "pack/add_command.h"
#include "pack/installer.h"
#include "stream/cipher.h"

static void sfxUsage(FILE* out) {
  fprintf(out,
          "usage: zyr sfx [options] OUT.exe PATH...\n"
          "       zyr sfx [--module FILE] [--translations FILE] OUT.exe --archive ARCHIVE\n"
          "\n"
          "Builds the installer OUT.exe: the module, then the translation block when given,\n"
          "then an archive of the PATHs (stored as by zyr a) whose comment is the setup\n"
          "script; or, with --archive, an existing archive as it is.\n"
          "\n"
          "options:\n"
          "  --module FILE         the module (default: sfx.exe beside zyr, or in the\n"
          "                        build's Windows tree)\n"
          "  --translations FILE   translation block; must begin with \"%s\"\n"
          "  --script FILE         the setup script (stored as the archive comment; a UTF-16\n"
          "                        or UTF-8 file as UTF-16LE text, otherwise 8-bit ANSI)\n"
          "  --archive ARCHIVE     join this archive instead of making one\n"
          "%s"
          "  --help                this text\n"
          "\n"
          "exit codes: 0 done, 1 done but files were skipped, 2 nothing was written\n",
          translationMarker, archiveOptionsHelp());
}

static bool takeFile(int argc, char** argv, int* i, const char* name, std::string* value) {
  size_t n = strlen(name);
  const char* arg = argv[*i];
  if (!strncmp(arg, name, n) && arg[n] == '=') {
    *value = arg + n + 1;
    return true;
  }
  if (strcmp(arg, name)) return false;
  if (*i + 1 >= argc) {
    fprintf(stderr, "zyr sfx: %s needs a file\n", name);
    value->clear();
    *i = argc;
    return true;
  }
  *value = argv[++*i];
  return true;
}

static const char* const sfxValueOptions[] = {"--module", "--translations", "--script",
                                              "--archive", nullptr};

static int runSfx(int argc, char** argv) {
  AddCommandOptions options;
  options.positionals = countPositionals(argc, argv, sfxValueOptions);
  std::string module, translations, archive;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || !arg[1]) {
      positional.push_back(arg);
      continue;
    }
    if (!strcmp(arg, "--")) {
      optionsEnded = true;
      continue;
    }
    if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
      sfxUsage(stdout);
      return 0;
    }
    std::string* target = nullptr;
    std::string value;
    if (takeFile(argc, argv, &i, "--module", &value)) target = &module;
    else if (takeFile(argc, argv, &i, "--translations", &value)) target = &translations;
    else if (takeFile(argc, argv, &i, "--script", &value)) target = &options.commentFile;
    else if (takeFile(argc, argv, &i, "--archive", &value)) target = &archive;
    if (target) {
      if (value.empty()) return 2;
      *target = value;
      continue;
    }
    int r = parseArchiveOption(argc, argv, &i, &options, "sfx");
    if (r < 0) return 2;
    if (r == 0) {
      fprintf(stderr, "zyr sfx: unknown option '%s' (zyr sfx --help lists them)\n", arg);
      return 2;
    }
  }
  if (positional.empty()) {
    fprintf(stderr, "zyr sfx: give the installer's name\n");
    sfxUsage(stderr);
    return 2;
  }
  std::string output = positional[0];
  positional.erase(positional.begin());
  if (!archive.empty() && !positional.empty()) {
    fprintf(stderr, "zyr sfx: give either --archive or files to add, not both\n");
    return 2;
  }
  if (!archive.empty() && !options.commentFile.empty()) {
    fprintf(stderr, "zyr sfx: --script cannot change an existing archive; its own comment is the "
                    "script (make it with zyr a --comment)\n");
    return 2;
  }
  if (archive.empty() && positional.empty()) {
    fprintf(stderr, "zyr sfx: give files or folders to add, or --archive\n");
    return 2;
  }
  if (!archive.empty() && options.writer.volumeSize) {
    fprintf(stderr, "zyr sfx: -v cannot split an existing archive (make the installer from the "
                    "files)\n");
    return 2;
  }
  if (!archive.empty() && options.encrypt) {
    fprintf(stderr, "zyr sfx: -p and -hp cannot change an existing archive (make it with zyr a "
                    "-p or -hp)\n");
    return 2;
  }

  // The module.
  NativePath modulePath;
  if (!module.empty()) {
    modulePath = nativeFromUtf8(module);
  } else {
    std::vector<std::string> tried;
    modulePath = findDefaultModule(&tried);
    if (modulePath.empty()) {
      fprintf(stderr, "zyr sfx: no module found (looked for");
      for (const std::string& t : tried) fprintf(stderr, " %s", t.c_str());
      fprintf(stderr, "); give --module FILE\n");
      return 2;
    }
  }
  std::string moduleName = utf8FromNative(modulePath), error;
  Bytes moduleBytes, block;
  if (!readWholeFile(modulePath, &moduleBytes, &error)) {
    fprintf(stderr, "zyr sfx: %s: cannot read the module: %s\n", moduleName.c_str(), error.c_str());
    return 2;
  }
  if (!checkModule(moduleBytes, !translations.empty(), &error)) {
    fprintf(stderr, "zyr sfx: %s: %s\n", moduleName.c_str(), error.c_str());
    return 2;
  }
  if (!translations.empty()) {
    Bytes file;
    std::vector<std::string> warnings;
    if (!readWholeFile(nativeFromUtf8(translations), &file, &error)) {
      fprintf(stderr, "zyr sfx: %s: cannot read: %s\n", translations.c_str(), error.c_str());
      return 2;
    }
    if (!prepareTranslations(file, &block, &warnings, &error)) {
      fprintf(stderr, "zyr sfx: %s: %s\n", translations.c_str(), error.c_str());
      return 2;
    }
    for (const std::string& w : warnings)
      fprintf(stderr, "zyr sfx: warning: %s: %s\n", translations.c_str(), w.c_str());
    if (moduleBytes.size() > maxTranslationStart) {
      fprintf(stderr, "zyr sfx: %s: the module is too large (%zu bytes): the translation block "
                      "must start within the first %llu bytes\n",
              moduleName.c_str(), moduleBytes.size(), (unsigned long long)maxTranslationStart);
      return 2;
    }
  }
  uint64_t archiveStart = moduleBytes.size() + block.size();
  if (archiveStart > maxArchiveStart) {
    fprintf(stderr, "zyr sfx: the archive would start at offset %llu, but the module looks for "
                    "it only in the first %llu bytes; use a smaller module or translation block\n",
            (unsigned long long)archiveStart, (unsigned long long)maxArchiveStart);
    return 2;
  }

  if (!obtainPassword(&options, "sfx")) return 2;
  ArchiveWriter writer(options.writer);
  if (!applyPassword(writer, options, "sfx")) return 2;
  if (archive.empty() && !options.commentFile.empty()) {
    Bytes text;
    bool utf16 = false;
    if (!loadCommentFile(options.commentFile, options.commentEncoding, &text, &utf16, &error)) {
      fprintf(stderr, "zyr sfx: %s\n", error.c_str());
      return 2;
    }
    writer.setComment(text, utf16);
  }
  if (!writer.create(nativeFromUtf8(output)) ||
      !writer.writePrefix(moduleBytes.data(), moduleBytes.size()) ||
      !writer.writePrefix(block.data(), block.size())) {
    fprintf(stderr, "zyr sfx: %s\n", writer.error().c_str());
    return 2;
  }
  if (!archive.empty()) {
    // An existing archive goes in as it is; it must start with the signature
    // (not be an installer itself), or the module finds nothing.
    Bytes head;
    SourceFile f;
    uint8_t first[signatureSize] = {};
    if (!f.open(nativeFromUtf8(archive), &error)) {
      fprintf(stderr, "zyr sfx: %s: cannot open: %s\n", archive.c_str(), error.c_str());
      return 2;
    }
    if (f.read(first, sizeof first) != int64_t(sizeof first) || !matchesSignature(first)) {
      fprintf(stderr, "zyr sfx: %s: is not a Zyr archive (it does not start with the signature)\n",
              archive.c_str());
      return 2;
    }
    f.close();
    if (!writer.writePrefixFile(nativeFromUtf8(archive)) || !writer.finishRaw()) {
      fprintf(stderr, "zyr sfx: %s\nzyr sfx: %s was not written\n", writer.error().c_str(),
              output.c_str());
      return 2;
    }
    return 0;
  }
  return runArchiveWriter(writer, positional, options, output);
}

int cmdSfx(int argc, char** argv) {
  int code = runSfx(argc, argv);
  // The derived keys and the password copies in the key cache.
  wipeKeyCache();
  return code;
}
