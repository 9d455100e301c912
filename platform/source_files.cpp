// The parts of the source-file access that are the same on every system:
// the opening is the backend's (it needs the native name).
#include "platform/source_files.h"

#include <cstdio>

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
