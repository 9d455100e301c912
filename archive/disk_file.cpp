#include "archive/disk_file.h"

#include <climits>
#include <cstdlib>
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

// Read-ahead for files opened without update. A read that still wants this
// much after what the buffer held goes straight into the caller's memory.
const size_t aheadCapacity = 65536;
const size_t directReadSize = 16384;

}  // namespace

DiskFile::~DiskFile() {
  if (isOpen()) {
    if (createdHere)
      closeAndDelete();
    else
      close();
  }
  memFree(ahead);
}

void DiskFile::attach(OsHandle h, bool forReading) {
  handle = h;
  readOnly = forReading;
  deviceState = osIsDevice(h) ? 1 : 0;
  // Clears positionKnown, so it has to come before the position is declared known below.
  forgetState();
  // A new handle of a file is at its start; devices and pipes are always
  // asked.
  position = 0;
  positionKnown = deviceState == 0;
}

void DiskFile::forgetState() {
  positionKnown = false;
  lengthKnown = false;
  aheadActive = false;
  aheadSize = 0;
}

bool DiskFile::syncPosition() {
  if (!aheadActive) return true;
  aheadActive = false;
  // After a refill of 65536 bytes at 0 from which the caller took 7, the system stands at 65536
  // and position is 7, so a seek is needed. Once the buffer is used up both agree and the seek is
  // saved.
  if (aheadStart + int64_t(aheadSize) == position) return true;
  if (osSeek(handle, position, seekBegin)) return true;
  forgetState();
  if (reportErrors) seekError(name);
  return false;
}

void DiskFile::storeNames(const char* n, const WChar* w) {
  if (w && w[0]) {
    size_t i = 0;
    for (; i < nameBufferSize - 1 && w[i]; i++) nameW[i] = w[i];
    nameW[i] = 0;
  } else {
    nameW[0] = 0;
  }
  // The wide name is stored first because a missing narrow name is derived from it. A caller may
  // pass this object's own name buffer, which must not be copied onto itself; strncpy leaves a
  // long name unterminated, hence the explicit zero.
  if (n && n != name) {
    strncpy(name, n, nameBufferSize - 1);
    name[nameBufferSize - 1] = 0;
  } else if (!n && nameW[0]) {
    if (!toNarrow(nameW, name, nameBufferSize)) name[0] = 0;
  }
}

void DiskFile::registerFile() {
  // A file already entered keeps its one slot. With all slots taken the file still opens, but
  // closeAll does not reach it.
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
  attach(h, !forUpdate);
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
  attach(h, false);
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
    // While closeAll runs, a file that failed to close keeps its slot; in any other case the slot
    // is freed even on failure, since the handle is given up below.
    if (ok || !closeAllRunning) unregisterFile();
    handle = invalidOsHandle;
    forgetState();
    deviceState = -1;
    if (!ok && reportErrors) closeError(name);
  }
  // Counts calls on a closed file too; a SavedPosition taken earlier then no longer restores.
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
  if (count == 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  if (readOnly && positionKnown && deviceState == 0) {
    int n = readBuffered(out, count);
    if (n >= 0) return n;
    // With 100 bytes left in the buffer and 20000 wanted, readBuffered returns -101, so done is
    // 100 and the remaining 19900 bytes go directly behind them.
    done = size_t(-n - 1);  // the read-ahead failed: read the rest directly
    if (!syncPosition()) return -1;
  } else if (!syncPosition()) {
    return -1;
  }
  int64_t n = osRead(handle, out + done, count - done);
  if (n < 0 && count - done > deviceReadRetrySize && isDevice())
    n = osRead(handle, out + done, deviceReadRetrySize);
  if (n < 0) {
    if (done > 0) return int(done);  // the failing part is met by the next read
    forgetState();
    if (reportErrors) readError(name);
    return -1;
  }
  if (positionKnown) position += n;
  return int(done + size_t(n));
}

// Bytes delivered, or -(k + 1) when the refill failed after k bytes came
// from the buffer (the caller then reads the rest without read-ahead, so a
// failure is reported for the bytes asked for, not for the ones ahead).
int DiskFile::readBuffered(uint8_t* out, size_t count) {
  size_t done = 0;
  if (aheadActive && position >= aheadStart && position < aheadStart + int64_t(aheadSize)) {
    size_t offset = size_t(position - aheadStart);
    size_t n = aheadSize - offset;
    if (n > count) n = count;
    memcpy(out, ahead + offset, n);
    position += int64_t(n);
    done = n;
    if (done == count) return int(done);
  }
  size_t rest = count - done;
  if (rest >= directReadSize || (!ahead && !(ahead = static_cast<uint8_t*>(memAlloc(aheadCapacity)))))
    return -int(done) - 1;
  if (!syncPosition()) return int(done);
  int64_t got = osRead(handle, ahead, aheadCapacity);
  if (got < 0) return -int(done) - 1;
  aheadStart = position;
  aheadSize = size_t(got);
  aheadActive = true;
  size_t n = rest < aheadSize ? rest : aheadSize;
  memcpy(out + done, ahead, n);
  position += int64_t(n);
  return int(done + n);
}

void DiskFile::write(const void* buffer, size_t count) {
  if (!isOpen()) return;
  if (!syncPosition()) return;
  lengthKnown = false;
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
    if (!failed) {
      if (positionKnown) position += int64_t(count);
      return;
    }
    // A failed write leaves the real position uncertain, so the seek below must ask the system for
    // it. If 4096 of 10000 bytes got out, that seek goes back 4096 and the loop writes the whole
    // buffer again.
    positionKnown = false;
    if (!reportErrors) return;
    if (!askRetryWrite(name)) writeError(name);
    if (done > 0) seek(-int64_t(done), seekCurrent);
  }
}

void DiskFile::seek(int64_t offset, SeekOrigin origin) {
  if (!isOpen()) return;
  // With a length of 1000, -7 from seekEnd becomes 993 from the start. length() itself seeks with
  // offset 0, so it does not come back into this branch.
  if (offset < 0 && origin != seekBegin) {
    int64_t base = origin == seekCurrent ? tell() : length();
    offset += base;
    origin = seekBegin;
  }
  bool targetKnown = deviceState == 0 && (origin == seekBegin ||
                                          (origin == seekCurrent && positionKnown) ||
                                          (origin == seekEnd && lengthKnown));
  // The system works out the target here, so its position must first match the caller's.
  // Afterwards the position is unknown until tell asks for it.
  if (!targetKnown) {
    if (!syncPosition()) return;
    positionKnown = false;
    if (!osSeek(handle, offset, int(origin))) {
      forgetState();
      if (reportErrors) seekError(name);
    }
    return;
  }
  int64_t target = origin == seekBegin     ? offset
                   : origin == seekCurrent ? position + offset
                                           : cachedLength + offset;
  if (positionKnown && target == position) return;
  // The end of the buffer counts as inside: the system already stands there, so the next refill
  // needs no seek.
  if (aheadActive && target >= aheadStart && target <= aheadStart + int64_t(aheadSize)) {
    position = target;  // inside the read-ahead: the next read starts there
    return;
  }
  // Dropped without syncPosition, because the absolute seek below replaces the system's position
  // anyway.
  aheadActive = false;
  if (!osSeek(handle, target, seekBegin)) {
    forgetState();
    if (reportErrors) seekError(name);
    return;
  }
  position = target;
  positionKnown = true;
}

int64_t DiskFile::tell() {
  if (!isOpen()) return 0;
  if (positionKnown) return position;
  int64_t pos = osTell(handle);
  if (pos < 0) {
    if (reportErrors) seekError(name);
    return 0;
  }
  if (deviceState == 0) {
    position = pos;
    positionKnown = true;
  }
  return pos;
}

int64_t DiskFile::length() {
  if (lengthKnown && isOpen()) return cachedLength;
  // The length is found by going to the end and asking for the position, so the caller's position
  // is put back afterwards. The result is cached only for files opened without update.
  SavedPosition saved(*this);
  seek(0, seekEnd);
  int64_t len = tell();
  saved.restore();
  // Nobody else writes a file we opened for reading while we read it.
  if (isOpen() && readOnly && deviceState == 0 && positionKnown) {
    cachedLength = len;
    lengthKnown = true;
  }
  return len;
}

uint8_t DiskFile::readByte() {
  uint8_t b = 0;
  if (read(&b, 1) != 1) return 0;
  return b;
}

void DiskFile::reserve(uint64_t size) {
  // One call on a new file: the length is set where the position is, which
  // is already the start.
  if (isOpen() && syncPosition()) {
    lengthKnown = false;
    osSetFileLength(handle, size);
  }
  seek(0);
}

void DiskFile::truncateHere() {
  if (isOpen() && syncPosition()) {
    lengthKnown = false;
    osSetEndOfFile(handle);
  }
}

bool DiskFile::isDevice() {
  if (!isOpen()) return false;
  if (deviceState < 0) deviceState = osIsDevice(handle) ? 1 : 0;
  return deviceState == 1;
}

bool DiskFile::closeAll() {
  closeAllRunning = true;
  bool all = true;
  for (DiskFile*& slot : registry) {
    DiskFile* f = slot;
    if (!f) continue;
    // Keeps a failing close from starting the error report again in the middle of the shutdown.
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
  // A changed count means the handle may now belong to another file, where the old offset has no
  // meaning.
  if (file.closeCount == closeCount) file.seek(position);
}
