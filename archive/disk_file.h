// DiskFile: the one wrapper over an operating-system file handle. It carries
// the file's narrow and wide names and one error policy: read, seek and close
// failures end the program with a message, a failed write asks for a retry.
// A process-wide registry of up to 256 open files lets the fatal exit close
// (and, for files this run created, delete) everything.
// For files (not devices or pipes) the position is kept here, so that a
// tell or a seek to where the file already is costs no system call; a file
// opened without update also keeps its length, and small reads of it are
// served from a read-ahead buffer (headers are a few dozen bytes each).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os.h"
#include "platform/types.h"

enum SeekOrigin : int { seekBegin = 0, seekCurrent = 1, seekEnd = 2 };

class DiskFile {
 public:
  DiskFile() = default;
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens an existing file for reading (and writing with `forUpdate`);
  // others may read it, and write it with `shareWrite`. The wide API is used
  // when the system is NT-family and `nameW` is not empty. Stores the names;
  // clears createdHere. Either name may be null.
  bool open(const char* name, const WChar* nameW = nullptr, bool forUpdate = false,
            bool shareWrite = false);
  // open() for reading; on failure reports message 109 with the name.
  bool openReporting(const char* name, const WChar* nameW = nullptr);
  // Creates or truncates for reading and writing; sets createdHere.
  bool create(const char* name, const WChar* nameW = nullptr);
  // create(); on failure raises code 9 and reports message 110.
  bool createReporting(const char* name, const WChar* nameW = nullptr);
  // Closes; a failure (when reportErrors) is message 118 and exit code 2.
  // True for a file that was not open.
  bool close();
  // Closes when open, then deletes the file by name; the delete's result.
  bool closeAndDelete();

  // Bytes read, 0 at the end of the file. A system error is message 117 and
  // exit code 2 (when reportErrors; otherwise -1).
  int read(void* buffer, size_t count);
  // Writes every byte or ends the program (retry prompt, then message 116,
  // exit code 5).
  void write(const void* buffer, size_t count);
  // Negative offsets from seekCurrent / seekEnd become absolute positions.
  // Seeking a closed file does nothing. A failure is exit code 2.
  void seek(int64_t offset, SeekOrigin origin = seekBegin);
  int64_t tell();
  int64_t length();
  // One byte; 0 when nothing could be read.
  uint8_t readByte();
  // Gives the file the length `size` and seeks back to position 0.
  void reserve(uint64_t size);
  // Ends the file at the current position (after a reserve that the data
  // did not fill).
  void truncateHere();
  // The handle is a character device or a pipe (asked once per handle).
  bool isDevice();
  bool isOpen() const { return handle != invalidOsHandle; }

  // Closes every registered file, deleting the ones created here; reports
  // nothing. True when every file was closed.
  static bool closeAll();
  // Number of occupied registry slots (tests).
  static int registeredCount();

  OsHandle handle = invalidOsHandle;
  bool createdHere = false;
  bool reportErrors = true;
  char name[nameBufferSize] = {};
  WChar nameW[nameBufferSize] = {};
  int closeCount = 0;

 private:
  void storeNames(const char* n, const WChar* w);
  void registerFile();
  void unregisterFile();
  // A new handle: position 0, nothing cached beyond that.
  void attach(OsHandle h, bool readOnly);
  // Forgets what is cached (after a failure, the real state is unknown).
  void forgetState();
  // Drops the read-ahead and puts the system's position where the caller
  // believes the file is; false when that seek failed (reported).
  bool syncPosition();
  int readBuffered(uint8_t* out, size_t count);

  // -1: not asked yet.
  int deviceState = -1;
  bool readOnly = false;
  bool positionKnown = false;
  bool lengthKnown = false;
  int64_t position = 0;  // where the caller believes the file is
  int64_t cachedLength = 0;
  // Read-ahead: bytes [aheadStart, aheadStart + aheadSize) of the file; the
  // system's position is then aheadStart + aheadSize.
  uint8_t* ahead = nullptr;
  int64_t aheadStart = 0;
  size_t aheadSize = 0;
  bool aheadActive = false;
};

// A position to come back to after a look-ahead; restore() does nothing when
// the file was closed (e.g. by a volume switch) in between.
class SavedPosition {
 public:
  explicit SavedPosition(DiskFile& file);
  void restore();

 private:
  DiskFile& file;
  int64_t position;
  int closeCount;
};
