#include "pack/installer.h"

#include <cstring>

#include "archive/format.h"

const char translationMarker[] = "**" "*messages**";
const char installFolder[] = "brindle-sfx";

// Position of the first `count` signature bytes in `data`, or -1.
static int64_t findSignature(const Bytes& data, size_t count) {
  uint8_t sig[signatureSize];
  writeSignature(sig);
  if (data.size() < count) return -1;
  // Adding count to i, rather than subtracting it from the size, avoids wrapping; the lowest match
  // is the one returned.
  for (size_t i = 0; i + count <= data.size(); i++)
    if (data[i] == sig[0] && !memcmp(data.data() + i, sig, count)) return int64_t(i);
  return -1;
}

bool checkModule(const Bytes& module, bool withTranslations, std::string* error) {
  if (module.size() < 64 || module[0] != 'M' || module[1] != 'Z') {
    *error = "is not a Windows program (no MZ header)";
    return false;
  }
  int64_t at = findSignature(module, signatureSize);
  if (at >= 0) {
    *error = "already holds an archive signature at offset " + std::to_string(at) +
             " (an installer, or a module built with the signature in its data); the "
             "appended archive would not be found";
    return false;
  }
  // A prefix alone matters only with translations, so without them such a module still passes.
  at = findSignature(module, 6);
  if (withTranslations && at >= 0) {
    *error = "holds the first six signature bytes at offset " + std::to_string(at) +
             "; the module would stop looking for the translation block there";
    return false;
  }
  return true;
}

bool prepareTranslations(const Bytes& file, Bytes* block, std::vector<std::string>* warnings,
                         std::string* error) {
  // Cleared before `file` is read, so the two must be different objects; after a failure the block
  // is empty.
  block->clear();
  if (file.size() < translationMarkerSize ||
      memcmp(file.data(), translationMarker, translationMarkerSize) != 0) {
    // A byte order mark pushes the marker from offset 0 to 3, which an editor may not show, so the
    // message names it.
    bool bom = file.size() >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF;
    *error = std::string("does not begin with the marker \"") + translationMarker + "\"" +
             (bom ? " (it begins with a UTF-8 byte order mark; save it without one)" : "");
    return false;
  }
  int64_t at = findSignature(file, 6);
  if (at >= 0) {
    *error = "holds the first six archive signature bytes at offset " + std::to_string(at);
    return false;
  }
  const void* zero = memchr(file.data(), 0, file.size());
  size_t end = file.size();
  if (zero) {
    end = size_t(static_cast<const uint8_t*>(zero) - file.data());
    warnings->push_back("has a zero byte at offset " + std::to_string(end) +
                        "; the module reads nothing after it");
  }
  // Measures up to the first zero byte: a file of 70000 bytes with a zero at 100 gets only the
  // warning above.
  if (end > 65536)
    warnings->push_back("is " + std::to_string(end) +
                        " bytes long; the module reads only the first 65536");
  *block = file;
  // A file with a zero byte anywhere is written whole and unchanged, including what follows the
  // zero.
  if (!zero) block->push_back(0);
  return true;
}

NativePath findDefaultModule(std::vector<std::string>* tried) {
  NativePath folder = programFolder();
  // Beside zyr, where `./run install` puts it (PREFIX/bin/zyr and
  // PREFIX/share/brindle-sfx/sfx.exe), and in the build's Windows tree.
  const NativePath parent = folderOf(folder);
  const NativePath candidates[] = {
      joinNative(folder, nativeFromUtf8("sfx.exe")),
      joinNative(joinNative(joinNative(parent, nativeFromUtf8("share")), nativeFromUtf8(installFolder)),
                 nativeFromUtf8("sfx.exe")),
      joinNative(joinNative(parent, nativeFromUtf8("windows")), nativeFromUtf8("sfx.exe")),
#ifndef _WIN32
      // A zyr copied elsewhere still finds a module installed with the
      // default prefix.
      nativeFromUtf8(std::string("/usr/local/share/") + installFolder + "/sfx.exe"),
#endif
  };
  for (const NativePath& c : candidates) {
    tried->push_back(utf8FromNative(c));
    SourceInfo info;
    std::string why;
    if (statSource(c, &info, &why) && info.isFile) return c;
  }
  return NativePath();
}
