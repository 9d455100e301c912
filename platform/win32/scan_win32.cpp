// Single-file lookup, folder scanning, full paths and the system-version
// test through the Windows search calls.
#include <windows.h>

#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

inline LPCWSTR sys(const WChar* w) { return reinterpret_cast<LPCWSTR>(w); }
inline LPWSTR sys(WChar* w) { return reinterpret_cast<LPWSTR>(w); }

inline FileTime fromSys(const FILETIME& f) {
  return ((FileTime)f.dwHighDateTime << 32) | f.dwLowDateTime;
}

// Fields that the narrow and wide search data share.
template <typename Data>
void fillCommon(FileRecord* record, const Data& data) {
  // The high half is widened before the shift; a high part of 1 and a low part of 0 give
  // 4294967296 bytes.
  record->size = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
  record->attributes = data.dwFileAttributes;
  record->isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  record->rawTimes[rawCreationTime] = fromSys(data.ftCreationTime);
  record->rawTimes[rawAccessTime] = fromSys(data.ftLastAccessTime);
  record->rawTimes[rawWriteTime] = fromSys(data.ftLastWriteTime);
  // The calendar times are made from rawTimes and dosTime from mtime, so the raw times must be
  // stored first and mtime before dosTime.
  record->mtime = fromFileTime(record->rawTimes[rawWriteTime]);
  record->ctime = fromFileTime(record->rawTimes[rawCreationTime]);
  record->atime = fromFileTime(record->rawTimes[rawAccessTime]);
  record->dosTime = makeDosTime(record->mtime);
}

// The search data holds only the bare name, so the folder part of the mask is put in front of it
// to get a path the caller can open.
void fillWide(FileRecord* record, const WChar* mask, const WIN32_FIND_DATAW& data) {
  WChar full[nameBufferSize];
  folderPartW(mask, full);
  wideAppend(full, reinterpret_cast<const WChar*>(data.cFileName), nameBufferSize);
  char narrowFound[nameBufferSize];
  toNarrow(reinterpret_cast<const WChar*>(data.cFileName), narrowFound, sizeof narrowFound);
  char folder[nameBufferSize];
  WChar folderW[nameBufferSize];
  folderPartW(mask, folderW);
  toNarrow(folderW, folder, sizeof folder);
  textCopy(record->name, folder, sizeof record->name);
  textAppend(record->name, narrowFound, sizeof record->name);
  // nameW is filled only when the path is not plain ASCII. An empty nameW therefore tells users of
  // the record to go by name.
  if (isPlainAsciiW(full))
    record->nameW[0] = 0;
  else
    wideCopy(record->nameW, full, nameBufferSize);
  if (!toNarrow(reinterpret_cast<const WChar*>(data.cAlternateFileName), record->shortName,
                sizeof record->shortName))
    record->shortName[0] = 0;
  fillCommon(record, data);
}

void fillNarrow(FileRecord* record, const char* mask, const WIN32_FIND_DATAA& data) {
  folderPart(mask, record->name, sizeof record->name);
  textAppend(record->name, data.cFileName, sizeof record->name);
  // nameW also stays empty when the conversion fails, which leaves the narrow name as the only
  // one.
  if (isPlainAscii(record->name) || !toWide(record->name, record->nameW, nameBufferSize))
    record->nameW[0] = 0;
  textCopy(record->shortName, data.cAlternateFileName, sizeof record->shortName);
  fillCommon(record, data);
}

// Only the exact names "." and ".." match; "..." and ".x" are ordinary entries.
bool isDots(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }
bool isDots(const WCHAR* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

}  // namespace

// Returns the major version on NT systems and 0 elsewhere or when the query fails, so it serves
// both as a yes/no test and as a number. The answer is kept in statics and the system is asked
// once.
uint32_t isNtFamily() {
  static bool asked = false;
  static uint32_t major = 0;
  if (!asked) {
    asked = true;
    OSVERSIONINFOA info;
    memFill(&info, 0, sizeof info);
    // The system reads this size to tell which structure it was given, so it must be set after the
    // fill and before the call.
    info.dwOSVersionInfoSize = sizeof info;  // 148
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT)
      major = info.dwMajorVersion;
#pragma GCC diagnostic pop
  }
  return major;
}

// The directory search yields size, times, attributes and short name without opening the file.
// False with record->error clear means that there is no such file; with error set, the lookup
// itself failed.
bool lookup(const char* name, const WChar* nameW, FileRecord* record) {
  record->error = false;
  // FindFirstFile would expand a wildcard and return its first match as if that were the file
  // asked for.
  if (hasWildcards(name, nameW)) return false;
  if (isNtFamily()) {
    WChar wide[nameBufferSize];
    if (nameW && nameW[0])
      wideCopy(wide, nameW, nameBufferSize);
    else if (!toWide(name, wide, nameBufferSize))
      return false;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(sys(wide), &data);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_NO_MORE_FILES)
        record->error = true;
      return false;
    }
    FindClose(h);
    fillWide(record, wide, data);
    return true;
  }
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(name, &data);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) record->error = true;
    return false;
  }
  FindClose(h);
  fillNarrow(record, name, data);
  return true;
}

// The form is fixed when the search opens and kept with the handle, so each later call fills the
// data structure that nextEntry then reads.
struct FolderSearch {
  HANDLE handle;
  bool wide;
};

FolderScanner::~FolderScanner() { closeSearch(); }

// Clearing the pointer makes repeated calls harmless: the destructor, both mask setters and
// nextEntry all call this without checking whether a search is open.
void FolderScanner::closeSearch() {
  if (search) {
    FindClose(search->handle);
    memFree(search);
  }
  search = nullptr;
}

void FolderScanner::setMask(const char* m) {
  textCopy(mask, m, sizeof mask);
  // A wide mask given through setMaskW is kept. One that is empty or was converted from an earlier
  // narrow mask is replaced, so that it cannot go stale.
  if (!maskW[0] || maskWConverted) {
    if (!toWide(mask, maskW, nameBufferSize)) maskW[0] = 0;
    maskWConverted = true;
  }
  closeSearch();
  firstCall = true;
}

void FolderScanner::setMaskW(const WChar* m) {
  wideCopy(maskW, m, nameBufferSize);
  maskWConverted = false;
  closeSearch();
  firstCall = true;
}

// Opens the search on the first call after a mask was set and continues it afterwards. False means
// the end or a failure, told apart by record->error.
bool FolderScanner::nextEntry(FileRecord* record) {
  record->error = false;
  if (!mask[0] && !maskW[0]) return false;
  bool wide = isNtFamily() != 0 && maskW[0];
  for (;;) {
    bool found;
    WIN32_FIND_DATAW dataW;
    WIN32_FIND_DATAA dataA;
    if (firstCall) {
      // Cleared before the search opens, so a failed opening is not retried: later calls find no
      // search and return false until a mask is set again.
      firstCall = false;
      closeSearch();
      HANDLE h = wide ? FindFirstFileW(sys(maskW), &dataW) : FindFirstFileA(mask, &dataA);
      if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND &&
            !(wide && e == ERROR_NO_MORE_FILES))
          record->error = true;
        return false;
      }
      search = static_cast<FolderSearch*>(memAlloc(sizeof(FolderSearch)));
      if (!search) {
        // The handle does not belong to search yet, so closeSearch could not release it.
        FindClose(h);
        record->error = true;
        return false;
      }
      search->handle = h;
      search->wide = wide;
      found = true;
    } else {
      if (!search) return false;
      wide = search->wide;
      found = wide ? FindNextFileW(search->handle, &dataW) : FindNextFileA(search->handle, &dataA);
      if (!found) {
        // The error code is read before closeSearch, because FindClose may change it.
        if (GetLastError() != ERROR_NO_MORE_FILES) record->error = true;
        closeSearch();
        return false;
      }
    }
    // Dot entries are skipped by going round again, which now takes the continuing branch because
    // firstCall is clear.
    if (wide ? isDots(dataW.cFileName) : isDots(dataA.cFileName)) continue;
    if (wide)
      fillWide(record, maskW, dataW);
    else
      fillNarrow(record, mask, dataA);
    return true;
  }
}

// Works on the text alone, so the path need not exist. The result is built in a local buffer,
// which lets out and path be the same. On failure out holds the original path, cut to size.
bool fullPath(const char* path, char* out, size_t size) {
  char result[nameBufferSize];
  DWORD n = GetFullPathNameA(path, sizeof result, result, nullptr);
  if (n == 0 || n >= sizeof result || n >= size) {
    if (out != path) textCopy(out, path, size);
    return false;
  }
  textCopy(out, result, size);
  return true;
}

bool fullPathW(const WChar* path, WChar* out, size_t size) {
  WChar result[nameBufferSize];
  DWORD n = GetFullPathNameW(sys(path), nameBufferSize, sys(result), nullptr);
  if (n == 0 || n >= nameBufferSize || n >= size) {
    if (out != path) wideCopy(out, path, size);
    return false;
  }
  wideCopy(out, result, size);
  return true;
}
