// The parts of the file access that are the same on every system: opening,
// naming and deleting are the backend's (they need the native name).
#include "platform/source_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int64_t SourceFile::read(void* buffer, size_t size) {
  if (!file) return -1;
  size_t n = fread(buffer, 1, size, file);
  if (n == 0 && ferror(file)) return -1;
  return int64_t(n);
}

void SourceFile::close() {
  if (file) fclose(file);
  file = nullptr;
}

bool readWholeFile(const NativePath& path, Bytes* data, std::string* error) {
  data->clear();
  SourceFile file;
  if (!file.open(path, error)) return false;
  uint8_t buffer[65536];
  for (;;) {
    int64_t n = file.read(buffer, sizeof buffer);
    if (n < 0) {
      *error = std::string("read failed: ") + strerror(errno);
      return false;
    }
    if (n == 0) return true;
    data->insert(data->end(), buffer, buffer + n);
  }
}

bool OutputFile::write(const void* data, size_t size) {
  if (!file) return false;
  if (size && fwrite(data, 1, size, file) != size) {
    failure = strerror(errno);
    return false;
  }
  position += size;
  return true;
}

void OutputFile::discard() {
  if (file) {
    fclose(file);
    file = nullptr;
  }
  if (!tempPath.empty()) removeFile(tempPath);
  tempPath.clear();
}
