#include "archive/disk_file.h"

#include <climits>
#include <cstring>

#include "app/error_reporter.h"
#include "app/messages.h"
#include "platform/charset.h"
#include "platform/paths.h"

namespace {

const int registrySize = 256;
DiskFile* registry[registrySize];
bool closeAllRunning = false;

// A failed device or pipe read of more than this is retried once this large.
const size_t deviceReadRetrySize = 20000;

}  // namespace

DiskFile::~DiskFile() {
  if (!isOpen()) return;
  if (createdHere)
    closeAndDelete();
  else
    close();
}

void DiskFile::storeNames(const char* n, const WChar* w) {
  if (w && w[0]) {
    size_t i = 0;
    for (; i < nameBufferSize - 1 && w[i]; i++) nameW[i] = w[i];
    nameW[i] = 0;
  } else {
    nameW[0] = 0;
  }
  if (n && n != name) {
    strncpy(name, n, nameBufferSize - 1);
    name[nameBufferSize - 1] = 0;
  } else if (!n && nameW[0]) {
    if (!toNarrow(nameW, name, nameBufferSize)) name[0] = 0;
  }
}

void DiskFile::registerFile() {
  for (DiskFile*& slot : registry)
    if (slot == this) return;
  for (DiskFile*& slot : registry) {
    if (!slot) {
      slot = this;
      return;
    }
  }
}

void DiskFile::unregisterFile() {
  for (DiskFile*& slot : registry)
    if (slot == this) slot = nullptr;
}

int DiskFile::registeredCount() {
  int n = 0;
  for (DiskFile* slot : registry)
    if (slot) n++;
  return n;
}

bool DiskFile::open(const char* n, const WChar* w, bool forUpdate, bool shareWrite) {
  if (isOpen()) close();
  OsHandle h = osOpenFile(n ? n : "", w, forUpdate, shareWrite);
  createdHere = false;
  if (h == invalidOsHandle) return false;
  handle = h;
  storeNames(n, w);
  registerFile();
  return true;
}

bool DiskFile::openReporting(const char* n, const WChar* w) {
  if (open(n, w, false, false)) return true;
  openError(n ? n : "");
  return false;
}

bool DiskFile::create(const char* n, const WChar* w) {
  if (isOpen()) close();
  OsHandle h = osCreateFile(n ? n : "", w);
  createdHere = true;
  storeNames(n, w);
  if (h == invalidOsHandle) return false;
  handle = h;
  registerFile();
  return true;
}

bool DiskFile::createReporting(const char* n, const WChar* w) {
  if (create(n, w)) return true;
  raiseError(codeCreate);
  createError(n ? n : "");
  return false;
}

bool DiskFile::close() {
  bool ok = true;
  if (isOpen()) {
    ok = osClose(handle);
    if (ok || !closeAllRunning) unregisterFile();
    handle = invalidOsHandle;
    if (!ok && reportErrors) closeError(name);
  }
  closeCount++;
  return ok;
}

bool DiskFile::closeAndDelete() {
  if (isOpen()) close();
  return osDeleteFile(name, nameW);
}

int DiskFile::read(void* buffer, size_t count) {
  if (!isOpen()) return 0;
  if (count > size_t(INT_MAX)) count = size_t(INT_MAX);
  int64_t n = osRead(handle, buffer, count);
  if (n < 0 && count > deviceReadRetrySize && osIsDevice(handle))
    n = osRead(handle, buffer, deviceReadRetrySize);
  if (n < 0) {
    if (reportErrors) readError(name);
    return -1;
  }
  return int(n);
}

void DiskFile::write(const void* buffer, size_t count) {
  if (!isOpen()) return;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  for (;;) {
    size_t done = 0;
    bool failed = false;
    // A short write goes on with the rest; only an error stops.
    while (done < count) {
      int64_t n = osWrite(handle, p + done, count - done);
      if (n <= 0) {
        failed = true;
        break;
      }
      done += size_t(n);
    }
    if (!failed) return;
    if (!reportErrors) return;
    if (!askRetryWrite(name)) writeError(name);
    if (done > 0) seek(-int64_t(done), seekCurrent);
  }
}

void DiskFile::seek(int64_t offset, SeekOrigin origin) {
  if (!isOpen()) return;
  if (offset < 0 && origin != seekBegin) {
    int64_t base = origin == seekCurrent ? tell() : length();
    offset += base;
    origin = seekBegin;
  }
  if (!osSeek(handle, offset, int(origin)) && reportErrors) seekError(name);
}

int64_t DiskFile::tell() {
  if (!isOpen()) return 0;
  int64_t pos = osTell(handle);
  if (pos < 0) {
    if (reportErrors) seekError(name);
    return 0;
  }
  return pos;
}

int64_t DiskFile::length() {
  SavedPosition saved(*this);
  seek(0, seekEnd);
  int64_t len = tell();
  saved.restore();
  return len;
}

uint8_t DiskFile::readByte() {
  uint8_t b = 0;
  if (read(&b, 1) != 1) return 0;
  return b;
}

void DiskFile::reserve(uint64_t size) {
  seek(int64_t(size));
  osSetEndOfFile(handle);
  seek(0);
}

bool DiskFile::isDevice() { return isOpen() && osIsDevice(handle); }

bool DiskFile::closeAll() {
  closeAllRunning = true;
  bool all = true;
  for (DiskFile*& slot : registry) {
    DiskFile* f = slot;
    if (!f) continue;
    f->reportErrors = false;
    bool ok = f->createdHere ? f->closeAndDelete() : f->close();
    if (ok)
      slot = nullptr;
    else
      all = false;
  }
  closeAllRunning = false;
  return all;
}

SavedPosition::SavedPosition(DiskFile& f)
    : file(f), position(f.tell()), closeCount(f.closeCount) {}

void SavedPosition::restore() {
  if (file.closeCount == closeCount) file.seek(position);
}
