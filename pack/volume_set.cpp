#include "pack/volume_set.h"

#include <cstdio>
#include <cstring>

#include "archive/volume_names.h"

namespace {

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

bool isSeparatorChar(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

std::string nextOf(const std::string& name, bool oldScheme) {
  std::vector<char> buffer(name.size() + 16, 0);
  memcpy(buffer.data(), name.data(), name.size());
  nextVolumeNameUtf8(buffer.data(), buffer.size(), oldScheme);
  return buffer.data();
}

// "NAME.partN.EXT" with N of `width` digits.
std::string firstPartName(const std::string& given, size_t width) {
  size_t nameStart = 0;
  for (size_t i = 0; i < given.size(); i++)
    if (isSeparatorChar(given[i])) nameStart = i + 1;
  std::string folder = given.substr(0, nameStart), stem = given.substr(nameStart), ext = "zyr";
  size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    if (dot + 1 < stem.size()) ext = stem.substr(dot + 1);
    stem.erase(dot);
  }
  // A number given already ("setup.part1.exe") is replaced by ours.
  size_t digits = stem.size();
  while (digits > 0 && isDigitChar(stem[digits - 1])) digits--;
  if (digits < stem.size() && digits >= 5) {
    std::string tail = stem.substr(digits - 5, 5);
    for (char& c : tail) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == ".part") stem.erase(digits - 5);
  }
  char number[32];
  snprintf(number, sizeof number, "%0*u", int(width), 1u);
  return folder + stem + ".part" + number + "." + ext;
}

}  // namespace

std::vector<NativePath> volumeNames(const NativePath& given, size_t count, bool oldScheme) {
  std::vector<NativePath> out;
  if (count == 0) return out;
  std::string name = utf8FromNative(given);
  if (!oldScheme) {
    size_t width = 1;
    for (size_t n = count; n >= 10; n /= 10) width++;
    name = firstPartName(name, width);
  }
  for (size_t i = 0; i < count; i++) {
    if (i > 0) name = nextOf(name, oldScheme);
    out.push_back(nativeFromUtf8(name));
  }
  return out;
}

bool VolumeSet::create(const NativePath& finalPath, std::string* error) {
  discard();
  given = finalPath;
  finalNames.clear();
  std::unique_ptr<OutputFile> file(new OutputFile);
  if (!file->create(finalPath, error)) return false;
  volume = file->volume;
  fileId = file->fileId;
  files.push_back(std::move(file));
  return true;
}

const std::string& VolumeSet::lastError() const {
  return files.empty() || !failure.empty() ? failure : files.back()->lastError();
}

bool VolumeSet::startNext(std::string* error) {
  if (files.empty() || !current().suspend(error)) return false;
  std::unique_ptr<OutputFile> file(new OutputFile);
  // The temporary name is taken beside the first name; the final names are
  // known only when the set is complete (their numbers' width).
  NativePath provisional = given;
  for (char c : "." + std::to_string(files.size())) provisional += NativePath::value_type(c);
  if (!file->create(provisional, error)) return false;
  files.push_back(std::move(file));
  return true;
}

bool VolumeSet::patch(size_t index, uint64_t position, const Bytes& bytes, std::string* error) {
  if (index >= files.size()) {
    *error = "no such volume";
    return false;
  }
  OutputFile& f = *files[index];
  if (index + 1 == files.size()) {
    const uint64_t end = f.tell();
    if (f.seek(position) && f.write(bytes.data(), bytes.size()) && f.seek(end)) return true;
    *error = f.lastError();
    return false;
  }
  if (!f.resume(error)) return false;
  if (!f.seek(position) || !f.write(bytes.data(), bytes.size())) {
    *error = f.lastError();
    return false;
  }
  return f.suspend(error);
}

bool VolumeSet::commit(std::string* error) {
  if (files.empty()) {
    *error = "not open";
    return false;
  }
  std::vector<NativePath> names =
      namedAsSet ? volumeNames(given, files.size(), oldNames) : std::vector<NativePath>{given};
  for (size_t i = 0; i < files.size(); i++) files[i]->setFinalPath(names[i]);
  // Everything is written out before anything gets its name.
  for (auto& f : files)
    if (f->isOpen() && !f->suspend(error)) {
      discard();
      return false;
    }
  for (size_t i = 0; i < files.size(); i++) {
    if (!files[i]->commit(error)) {
      *error = utf8FromNative(names[i]) + ": " + *error;
      for (size_t k = 0; k < i; k++) removeFile(names[k]);
      discard();
      return false;
    }
  }
  files.clear();
  finalNames = names;
  return true;
}

void VolumeSet::discard() {
  for (auto& f : files) f->discard();
  files.clear();
}
