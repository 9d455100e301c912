// Single-file lookup and folder scanning.
#pragma once

#include <cstdint>

#include "platform/timestamp.h"
#include "platform/types.h"

// One file or folder found by lookup or by a scanning step.
struct FileRecord {
  // The folder part of the query followed by the found name (cut to 1023).
  char name[nameBufferSize] = {};
  // The same, wide; empty when it holds only characters 32..127.
  WChar nameW[nameBufferSize] = {};
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint32_t dosTime = 0;  // makeDosTime(mtime)
  bool isFolder = false;
  TimeStamp mtime, ctime, atime;  // local
  char shortName[14] = {};        // 8.3 alternate name; empty if none
  // Creation, last access, last write, exactly as the system reported them.
  FileTime rawTimes[3] = {};
  // The lookup failed for a reason other than a missing file or path.
  bool error = false;
};

enum : int { rawCreationTime = 0, rawAccessTime = 1, rawWriteTime = 2 };

// Fills record for the single file name / nameW (nameW may be null). False
// when the name has wildcards (nothing is looked up) or nothing is found.
bool lookup(const char* name, const WChar* nameW, FileRecord* record);

struct FolderSearch;  // backend state of an open search

class FolderScanner {
 public:
  FolderScanner() = default;
  ~FolderScanner();
  FolderScanner(const FolderScanner&) = delete;
  FolderScanner& operator=(const FolderScanner&) = delete;

  // Stores the narrow mask and, unless a wide mask is already there, its wide
  // conversion; the next nextEntry starts a new search.
  void setMask(const char* mask);
  // Stores the wide mask (call before setMask to give both forms).
  void setMaskW(const WChar* maskW);
  // The next entry matching the mask, "." and ".." skipped; false at the end.
  // The mask's last component may hold '*' and '?' (case ignored); "*.*"
  // matches every name.
  bool nextEntry(FileRecord* record);

  char mask[nameBufferSize] = {};
  WChar maskW[nameBufferSize] = {};

 private:
  void closeSearch();
  bool firstCall = true;
  bool maskWConverted = false;  // maskW came from the narrow mask
  FolderSearch* search = nullptr;
};
