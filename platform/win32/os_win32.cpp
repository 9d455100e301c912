// The operating-system seam on Windows: the wide call when the system is of
// the NT family and a wide name is given, otherwise the narrow call.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

inline HANDLE sysHandle(OsHandle h) { return reinterpret_cast<HANDLE>(h); }
inline OsHandle ourHandle(HANDLE h) { return reinterpret_cast<OsHandle>(h); }
inline LPCWSTR sys(const WChar* w) { return reinterpret_cast<LPCWSTR>(w); }
inline LPWSTR sys(WChar* w) { return reinterpret_cast<LPWSTR>(w); }

// Returns INVALID_HANDLE_VALUE on failure, not null. The null security attributes keep the handle
// from being inherited by child processes.
HANDLE createFile(const char* name, const WChar* nameW, DWORD access, DWORD share,
                  DWORD disposition, DWORD flags) {
  if (useWide(nameW))
    return CreateFileW(sys(nameW), access, share, nullptr, disposition, flags, nullptr);
  return CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
}

// False means that this time is to be left alone: it is missing, unset (year 0) or cannot be
// converted. out is then not written, so callers must check the result before using it.
bool sysTime(const TimeStamp* t, FILETIME* out) {
  if (!t || t->year == 0) return false;
  FileTime ft = toFileTime(*t);
  if (ft == 0) return false;
  out->dwLowDateTime = (DWORD)ft;
  out->dwHighDateTime = (DWORD)(ft >> 32);
  return true;
}

// A raw time of 0 counts as not given, as a null pointer does.
bool sysRawTime(const FileTime* t, FILETIME* out) {
  if (!t || *t == 0) return false;
  out->dwLowDateTime = (DWORD)*t;
  out->dwHighDateTime = (DWORD)(*t >> 32);
  return true;
}

}  // namespace

// The file must already exist. Others may read it while it is open, but may write to it only with
// shareWrite.
OsHandle osOpenFile(const char* name, const WChar* nameW, bool forUpdate, bool shareWrite) {
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  return ourHandle(createFile(name, nameW, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
}

// An existing file of that name is emptied. Others can open the new file for reading only until it
// is closed.
OsHandle osCreateFile(const char* name, const WChar* nameW) {
  return ourHandle(
      createFile(name, nameW, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0));
}

// Returns the bytes read, 0 at the end and -1 on error. A result below count is not an error, so a
// caller that needs all of it must call again.
int64_t osRead(OsHandle h, void* buffer, size_t count) {
  // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB even when count is larger.
  DWORD chunk = count > 0x40000000 ? 0x40000000 : (DWORD)count;
  DWORD got = 0;
  if (!ReadFile(sysHandle(h), buffer, chunk, &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer has gone: the end
    return -1;
  }
  return got;
}

int64_t osWrite(OsHandle h, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    size_t left = count - done;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : (DWORD)left;
    DWORD put = 0;
    // After some chunks have gone out, a failure returns the bytes written so far; -1 means that
    // nothing was written. Callers must therefore compare the result with count.
    if (!WriteFile(sysHandle(h), p + done, chunk, &put, nullptr)) return done ? (int64_t)done : -1;
    // A successful write of zero bytes would otherwise repeat this loop forever.
    if (put == 0) break;
    done += put;
  }
  return (int64_t)done;
}

bool osSeek(OsHandle h, int64_t offset, int origin) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  // Origins 0 and 1 are the start and the current position; any other value counts from the end.
  DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  return SetFilePointerEx(sysHandle(h), distance, nullptr, method) != 0;
}

// Moving by zero from the current position changes nothing but reports where the file pointer
// stands.
int64_t osTell(OsHandle h) {
  LARGE_INTEGER zero, pos;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(sysHandle(h), zero, &pos, FILE_CURRENT)) return -1;
  return pos.QuadPart;
}

bool osClose(OsHandle h) { return CloseHandle(sysHandle(h)) != 0; }

bool osSetEndOfFile(OsHandle h) { return SetEndOfFile(sysHandle(h)) != 0; }

bool osSetFileLength(OsHandle h, uint64_t size) {
  const int64_t back = osTell(h);
  if (back < 0 || size > uint64_t(INT64_MAX) || !osSeek(h, int64_t(size), 0)) return false;
  const bool ok = SetEndOfFile(sysHandle(h)) != 0;
  return osSeek(h, back, 0) && ok;
}

// Consoles and other character devices count, and so do pipes. A handle whose type the system
// cannot tell gives false.
bool osIsDevice(OsHandle h) {
  DWORD type = GetFileType(sysHandle(h));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Times that are not given go to the system as null, which leaves them unchanged on the file. When
// none is given the call succeeds without touching the file. The parameters run mtime, ctime,
// atime, while SetFileTime wants creation, access, write.
bool osSetFileTimes(OsHandle h, const TimeStamp* mtime, const TimeStamp* ctime,
                    const TimeStamp* atime) {
  FILETIME m, c, a;
  bool hasM = sysTime(mtime, &m), hasC = sysTime(ctime, &c), hasA = sysTime(atime, &a);
  if (!hasM && !hasC && !hasA) return true;
  return SetFileTime(sysHandle(h), hasC ? &c : nullptr, hasA ? &a : nullptr,
                     hasM ? &m : nullptr) != 0;
}

// The parameter order here is ctime, atime, mtime, unlike osSetFileTimes. All three have the same
// type, so the compiler does not catch a mix-up.
bool osSetRawFileTimes(OsHandle h, const FileTime* ctime, const FileTime* atime,
                       const FileTime* mtime) {
  FILETIME m, c, a;
  bool hasM = sysRawTime(mtime, &m), hasC = sysRawTime(ctime, &c), hasA = sysRawTime(atime, &a);
  if (!hasM && !hasC && !hasA) return true;
  return SetFileTime(sysHandle(h), hasC ? &c : nullptr, hasA ? &a : nullptr,
                     hasM ? &m : nullptr) != 0;
}

bool osDeleteFile(const char* name, const WChar* nameW) {
  if (useWide(nameW)) return DeleteFileW(sys(nameW)) != 0;
  return DeleteFileA(name) != 0;
}

// A failure, such as a missing file, gives INVALID_FILE_ATTRIBUTES, which has all bits set. Test
// for it before looking at single bits.
uint32_t osGetAttributes(const char* name, const WChar* nameW) {
  if (useWide(nameW)) return GetFileAttributesW(sys(nameW));
  return GetFileAttributesA(name);
}

bool osSetAttributes(const char* name, const WChar* nameW, uint32_t attr) {
  if (useWide(nameW)) return SetFileAttributesW(sys(nameW), attr) != 0;
  return SetFileAttributesA(name, attr) != 0;
}

// Returns 0 on success and the Windows error code otherwise, so a folder that already exists gives
// ERROR_ALREADY_EXISTS.
int osCreateFolder(const char* name, const WChar* nameW, uint32_t attrOrZero) {
  BOOL ok = useWide(nameW) ? CreateDirectoryW(sys(nameW), nullptr)
                           : CreateDirectoryA(name, nullptr);
  if (!ok) return (int)GetLastError();
  // The result is ignored: once the folder exists, the call reports success even if its attributes
  // could not be set.
  if (attrOrZero) osSetAttributes(name, nameW, attrOrZero);
  return 0;
}

bool osRemoveFolder(const char* name, const WChar* nameW) {
  if (useWide(nameW)) return RemoveDirectoryW(sys(nameW)) != 0;
  return RemoveDirectoryA(name) != 0;
}

// An existing target is not replaced; the move fails, so a caller that wants to overwrite must
// delete the target first.
bool osMoveFile(const char* oldName, const WChar* oldNameW, const char* newName,
                const WChar* newNameW) {
  if (useWide(oldNameW) || useWide(newNameW)) {
    // One wide name: give the other its wide form too.
    WChar from[nameBufferSize], to[nameBufferSize];
    // MoveFileW needs both names wide. A side without a usable wide name is converted from its
    // narrow form, and the move is given up if that conversion fails.
    if (useWide(oldNameW))
      wideCopy(from, oldNameW, nameBufferSize);
    else if (!toWide(oldName, from, nameBufferSize))
      return false;
    if (useWide(newNameW))
      wideCopy(to, newNameW, nameBufferSize);
    else if (!toWide(newName, to, nameBufferSize))
      return false;
    return MoveFileW(sys(from), sys(to)) != 0;
  }
  return MoveFileA(oldName, newName) != 0;
}

bool osSetFileTimesByName(const char* name, const WChar* nameW, const TimeStamp* mtime,
                          const TimeStamp* ctime, const TimeStamp* atime) {
  // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, so this flag lets the function
  // stamp folders as well as files. Sharing for writing admits files that another handle is
  // writing to.
  HANDLE h = createFile(name, nameW, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = osSetFileTimes(ourHandle(h), mtime, ctime, atime);
  CloseHandle(h);
  return ok;
}

bool osGetShortName(const char* name, const WChar* nameW, char* out, size_t size) {
  if (size) out[0] = 0;
  if (useWide(nameW)) {
    WChar full[nameBufferSize];
    DWORD n = GetShortPathNameW(sys(nameW), sys(full), nameBufferSize);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed. A value of nameBufferSize or more therefore means that nothing usable was
    // stored.
    if (n == 0 || n >= nameBufferSize) return false;
    // The system returns the whole path in short form, but only its last part is handed out. An
    // empty result counts as failure.
    return toNarrow(namePartW(full), out, size) && out[0];
  }
  char full[nameBufferSize];
  DWORD n = GetShortPathNameA(name, full, sizeof full);
  if (n == 0 || n >= sizeof full) return false;
  textCopy(out, namePart(full), size);
  return out[0] != 0;
}

int osLastError() { return (int)GetLastError(); }
void osSetLastError(int code) { SetLastError((DWORD)code); }
uint32_t osTickCount() { return GetTickCount(); }
void osSleep(uint32_t milliseconds) { Sleep(milliseconds); }

// ExitProcess bypasses the C library's exit, so buffered output of all open streams is written
// first.
void osExitProcess(int code) {
  fflush(nullptr);
  ExitProcess((UINT)code);
}

bool osGetCurrentFolder(char* out, size_t size) {
  DWORD n = GetCurrentDirectoryA((DWORD)size, out);
  // A buffer that is too small makes the call return the size needed, terminator included, so n >=
  // size marks failure and out is emptied.
  if (n == 0 || n >= size) {
    if (size) out[0] = 0;
    return false;
  }
  return true;
}

bool osGetCurrentFolderW(WChar* out, size_t size) {
  DWORD n = GetCurrentDirectoryW((DWORD)size, sys(out));
  if (n == 0 || n >= size) {
    if (size) out[0] = 0;
    return false;
  }
  return true;
}

bool osSetCurrentFolder(const char* name, const WChar* nameW) {
  if (useWide(nameW)) return SetCurrentDirectoryW(sys(nameW)) != 0;
  return SetCurrentDirectoryA(name) != 0;
}

// The narrow and wide paths are fetched independently, and either may be skipped with a null
// pointer or size 0. If one fails it is emptied while the other is still filled, and the result is
// false.
bool osGetModulePath(char* out, size_t size, WChar* outW, size_t sizeW) {
  bool ok = true;
  if (out && size) {
    DWORD n = GetModuleFileNameA(nullptr, out, (DWORD)size);
    // Unlike the folder calls, this one cuts a long path and returns the buffer size, so n == size
    // means a cut path.
    if (n == 0 || n >= size) {
      out[0] = 0;
      ok = false;
    }
  }
  if (outW && sizeW) {
    DWORD n = GetModuleFileNameW(nullptr, sys(outW), (DWORD)sizeW);
    if (n == 0 || n >= sizeW) {
      outW[0] = 0;
      ok = false;
    }
  }
  return ok;
}

bool osGetTempFolder(char* out, size_t size) {
  DWORD n = GetTempPathA((DWORD)size, out);
  if (n == 0 || n >= size) {
    if (size) out[0] = 0;
    return false;
  }
  return true;
}

// A variable that exists but is empty gives n == 0 and is reported like a missing one.
bool osGetEnvironment(const char* name, char* out, size_t size) {
  if (size == 0) return false;
  DWORD n = GetEnvironmentVariableA(name, out, (DWORD)size);
  if (n == 0 || n >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

// A null value removes the variable from the process environment.
bool osSetEnvironment(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

bool osExpandEnvironment(const char* in, char* out, size_t size) {
  if (size == 0) return false;
  DWORD n = ExpandEnvironmentStringsA(in, out, (DWORD)size);
  // This count includes the terminator, so n == size still fits exactly; the calls above that
  // count without it must reject that case.
  if (n == 0 || n > size) {
    // Too long: keep a cut copy of the text as it was.
    textCopy(out, in, size);
    return false;
  }
  return true;
}
