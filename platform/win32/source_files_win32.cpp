/*
 * Implements file access on the Windows API: path conversion and splitting, file queries, folder
 * listing, and reading and writing through C streams. Functions with an error parameter fill it on
 * failure, usually with text made from the last Win32 error. An OutputFile writes to a temporary
 * file beside its target: create opens it, suspend and resume close and reopen it, and commit
 * renames it over the target. Until commit the target keeps its old content.
 */
#include "platform/source_files.h"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cwchar>

static std::string lastErrorText() {
  // Read first, because the calls below can change the last error.
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  // The system allocates the text and stores its address through the cast pointer, so it is
  // released with LocalFree. Inserts are ignored because no arguments are passed for them.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, (LPWSTR)&text, 0, nullptr);
  std::string out;
  if (text) {
    out = utf8FromNative(text);
    LocalFree(text);
    // System messages usually end in a full stop and a line break: "Access is denied.\r\n" becomes
    // "Access is denied", which fits inside a longer message.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
      out.pop_back();
  }
  if (out.empty()) out = "system error " + std::to_string(code);
  return out;
}

NativePath nativeFromUtf8(const std::string& utf8) {
  WideString w;
  if (!wideOfUtf8(utf8, &w)) {
    // Not valid UTF-8: take the bytes as code page 1252 so that nothing is lost silently.
    int n = MultiByteToWideChar(1252, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(1252, 0, utf8.data(), int(utf8.size()), &out[0], n);
    return out;
  }
  return std::wstring(w.begin(), w.end());
}

std::string utf8FromNative(const NativePath& path) {
  return utf8Of(WideString(path.begin(), path.end()));
}

static bool isSep(wchar_t c) { return c == L'\\' || c == L'/'; }

NativePath joinNative(const NativePath& folder, const NativePath& name) {
  if (folder.empty() || folder == L".") return name;
  // A bare drive takes no separator: "C:" and "a" give "C:a", relative to the current folder of
  // that drive, while "C:\a" would mean the root.
  if (isSep(folder.back()) || folder.back() == L':') return folder + name;
  return folder + L"\\" + name;
}

NativePath lastComponent(const NativePath& path) {
  size_t end = path.size();
  while (end > 0 && isSep(path[end - 1])) end--;
  // The name reaches back to a separator or a drive colon: "C:\dir\" gives "dir", and the root
  // "C:\" gives an empty name.
  size_t start = end;
  while (start > 0 && !isSep(path[start - 1]) && path[start - 1] != L':') start--;
  return path.substr(start, end - start);
}

// Finds the last name as lastComponent does and returns what stands before it: "a" gives ".",
// "C:a" gives "C:", "\a" gives "\", "C:\a" gives "C:\" and "C:\a\b" gives "C:\a". The separator
// stays on a root because "C:" alone means the drive's current folder.
NativePath folderOf(const NativePath& path) {
  size_t end = path.size();
  while (end > 1 && isSep(path[end - 1])) end--;
  size_t start = end;
  while (start > 0 && !isSep(path[start - 1]) && path[start - 1] != L':') start--;
  if (start == 0) return L".";
  if (path[start - 1] == L':') return path.substr(0, start);
  if (start == 1) return path.substr(0, 1);
  if (start == 3 && path[1] == L':') return path.substr(0, 3);
  return path.substr(0, start - 1);
}

bool wideOfComponent(const NativePath& name, WideString* wide) {
  *wide = WideString(name.begin(), name.end());
  // Cannot fail here: wchar_t on Windows is already a UTF-16 unit, so the units are copied as they
  // are.
  return true;
}

static FileTime fileTimeOf(const FILETIME& ft) {
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

bool statSource(const NativePath& path, SourceInfo* info, std::string* error) {
  *info = SourceInfo();
  DWORD attr = GetFileAttributesW(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) {
    *error = lastErrorText();
    return false;
  }
  // These attributes belong to the link itself, while the handle below describes its target. Every
  // kind of reparse point sets the flag, and a link whose target cannot be opened makes the call
  // fail.
  info->isSymlink = (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Backup semantics opens folders too; the handle follows reparse points.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = lastErrorText();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION fi;
  BOOL ok = GetFileInformationByHandle(h, &fi);
  // Taken before GetFileType and CloseHandle, which can replace the last error.
  if (!ok) *error = lastErrorText();
  DWORD type = GetFileType(h);
  CloseHandle(h);
  if (!ok) return false;
  info->isFolder = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Devices and pipes can be opened by name too; they end up neither file nor folder, with size 0.
  info->isFile = !info->isFolder && type == FILE_TYPE_DISK;
  info->size = info->isFile ? (uint64_t(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow : 0;
  // The real attributes, without the ones that describe the storage rather
  // than the file (reparse point, sparse, compressed, offline, ...).
  info->attributes = fi.dwFileAttributes & 0x27;
  // The mask above drops bit 0x10, so it is put back for folders.
  if (info->isFolder) info->attributes |= 0x10;
  info->mtime = fileTimeOf(fi.ftLastWriteTime);
  info->ctime = fileTimeOf(fi.ftCreationTime);
  info->atime = fileTimeOf(fi.ftLastAccessTime);
  info->volume = fi.dwVolumeSerialNumber;
  // Together with the volume serial number this identifies the file whatever path led to it.
  // OutputFile::create records the same pair for its temporary file.
  info->fileId = (uint64_t(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
  return true;
}

bool listFolder(const NativePath& path, std::vector<NativePath>* names, std::string* error) {
  names->clear();
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(joinNative(path, L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    // No match at all, not even ".", is an empty listing and not an error.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    *error = lastErrorText();
    return false;
  }
  do {
    // In a do-while loop, continue still evaluates the condition, so the search moves on to the
    // next entry.
    if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
    names->push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) {
    // FindClose may have changed the last error, so the saved code is put back for lastErrorText.
    // Names found before the failure stay in the list.
    SetLastError(err);
    *error = lastErrorText();
    return false;
  }
  // The order of a search depends on the file system; sorting by code units makes it repeatable.
  std::sort(names->begin(), names->end());
  return true;
}

bool SourceFile::open(const NativePath& path, std::string* error) {
  close();
  file = _wfopen(path.c_str(), L"rb");
  if (!file) {
    *error = lastErrorText();
    return false;
  }
  return true;
}

bool OutputFile::create(const NativePath& final, std::string* error) {
  discard();
  finalPath = final;
  for (int attempt = 0; attempt < 100; attempt++) {
    // For "a.txt" in process 1234 the first try is "a.txt.tmp1234_0". Staying in the target's
    // folder lets commit rename the file instead of copying it.
    tempPath = final + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(attempt);
    // CREATE_NEW fails when the name exists, so a file of another run is not overwritten; the next
    // attempt number is tried instead.
    HANDLE h = CreateFileW(tempPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      *error = lastErrorText();
      tempPath.clear();
      return false;
    }
    BY_HANDLE_FILE_INFORMATION fi;
    if (GetFileInformationByHandle(h, &fi)) {
      volume = fi.dwVolumeSerialNumber;
      fileId = (uint64_t(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
    }
    CloseHandle(h);
    // The mode "r+b" opens the file just created for reading and writing, and fails if it has
    // gone, where "w+b" would make a new one.
    file = _wfopen(tempPath.c_str(), L"r+b");
    if (!file) {
      *error = lastErrorText();
      DeleteFileW(tempPath.c_str());
      tempPath.clear();
      return false;
    }
    position = 0;
    failure.clear();
    return true;
  }
  *error = "cannot find a free temporary name";
  return false;
}

bool OutputFile::seek(uint64_t pos) {
  if (!file) return false;
  if (_fseeki64(file, int64_t(pos), SEEK_SET) != 0) {
    failure = "seek failed";
    return false;
  }
  position = pos;
  return true;
}

bool OutputFile::truncateHere() {
  if (!file) return false;
  // Buffered bytes must reach the file before its length is set; written later, they could extend
  // it again.
  if (fflush(file) != 0 || _chsize_s(_fileno(file), int64_t(position)) != 0) {
    failure = "cannot set the end of the file";
    return false;
  }
  return true;
}

bool OutputFile::suspend(std::string* error) {
  if (!file) {
    *error = "not open";
    return false;
  }
  bool ok = fflush(file) == 0;
  if (!ok) *error = "write failed (disk full?)";
  // The stream is closed even after a failed flush, and the first error is the one reported.
  // tempPath stays set, so resume or commit can still find the file.
  if (fclose(file) != 0 && ok) {
    ok = false;
    *error = "close failed";
  }
  file = nullptr;
  return ok;
}

bool OutputFile::resume(std::string* error) {
  if (file) return true;
  file = tempPath.empty() ? nullptr : _wfopen(tempPath.c_str(), L"r+b");
  if (!file) {
    *error = tempPath.empty() ? "not created" : lastErrorText();
    return false;
  }
  // The reopened stream stands at the start; a caller that wants to go on elsewhere must seek
  // first.
  position = 0;
  return true;
}

bool OutputFile::commit(std::string* error) {
  if (!file && tempPath.empty()) {
    *error = "not open";
    return false;
  }
  // A suspended file is complete already.
  bool ok = !file || suspend(error);
  if (ok && !MoveFileExW(tempPath.c_str(), finalPath.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    *error = lastErrorText();
  }
  // A failed commit gives up the temporary file, so it cannot be retried.
  if (!ok) DeleteFileW(tempPath.c_str());
  tempPath.clear();
  return ok;
}

bool removeFile(const NativePath& path) { return DeleteFileW(path.c_str()) != 0; }

uint64_t millisecondsNow() { return GetTickCount64(); }

NativePath programFolder() {
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  // A result equal to the buffer size means that the path was cut off.
  if (n == 0 || n >= 32768) return L".";
  return folderOf(std::wstring(buffer, n));
}

NativePath absolutePath(const NativePath& path) {
  wchar_t buffer[32768];
  DWORD n = GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
  // When the buffer is too small, the result is the size needed and the buffer is unusable, so the
  // path is returned unchanged.
  if (n == 0 || n >= 32768) return path;
  return std::wstring(buffer, n);
}
