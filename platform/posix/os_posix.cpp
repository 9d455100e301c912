// The operating-system seam on POSIX.
#include "platform/os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/posix/host_names.h"
#include "platform/strings.h"

namespace {

// Holds a Windows error number, never an errno. It is local to this file, so code elsewhere can
// reach it only through osSetLastError and osLastError.
int lastError = 0;

// A name found missing by osGetAttributes: whether its folder exists (file
// or path not found) is only worked out when somebody asks for the error,
// since the usual caller merely tests for existence.
bool missingPending = false;
char missingHost[hostNameSize];

inline int fdOf(OsHandle h) { return (int)h; }

// Call this straight after the failing system call, before anything else can change errno. It
// returns false so that callers can write "return fail(host)"; calls that work on a handle pass
// null for the name.
bool fail(const char* host) {
  setErrorFromErrno(errno, host);
  return false;
}

// The write bits that a newly created file would get.
mode_t allowedWriteBits() {
  static mode_t bits = 0;
  static bool known = false;
  if (!known) {
    // The mask can only be read by setting another one, so the second call puts the old one back.
    // With a mask of 022 the result is 0200, with 002 it is 0220; a mask that blocks every write
    // bit still yields owner write. The result is kept, so later mask changes are not noticed.
    mode_t mask = umask(022);
    umask(mask);
    bits = 0222 & ~mask;
    if (bits == 0) bits = S_IWUSR;
    known = true;
  }
  return bits;
}

// Fills ts in every case: without a usable time it holds UTIME_OMIT, which tells the system to
// leave that time alone. The result says whether there is a time to set.
bool timeSpecOf(const TimeStamp* t, struct timespec* ts) {
  ts->tv_sec = 0;
  ts->tv_nsec = UTIME_OMIT;
  if (!t || t->year == 0) return false;
  FileTime ft = toFileTime(*t);
  if (ft == 0) return false;
  int64_t sec;
  uint32_t nsec;
  unixFromFileTime(ft, &sec, &nsec);
  ts->tv_sec = (time_t)sec;
  ts->tv_nsec = nsec;
  return true;
}

void rawTimeSpec(const FileTime* ft, struct timespec* ts) {
  ts->tv_sec = 0;
  ts->tv_nsec = UTIME_OMIT;
  if (!ft || *ft == 0) return;
  int64_t sec;
  uint32_t nsec;
  unixFromFileTime(*ft, &sec, &nsec);
  ts->tv_sec = (time_t)sec;
  ts->tv_nsec = nsec;
}

}  // namespace

OsHandle osOpenFile(const char* name, const WChar* nameW, bool forUpdate, bool shareWrite) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) {
    osSetLastError(osErrorFileNotFound);
    return invalidOsHandle;
  }
  int fd;
  // A signal can interrupt the call before a file is opened; that is no failure, so it is tried
  // again.
  do fd = open(host, (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(host);
    return invalidOsHandle;
  }
  struct stat st;
  // A read-only open of a folder succeeds on POSIX, so the kind has to be checked on the open
  // descriptor.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    // Folders cannot be opened as files on the engine's reference system.
    close(fd);
    osSetLastError(osErrorAccessDenied);
    return invalidOsHandle;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

OsHandle osCreateFile(const char* name, const WChar* nameW) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) {
    osSetLastError(osErrorPathNotFound);
    return invalidOsHandle;
  }
  int fd;
  // The mode 0666 is reduced by the process's umask, and it matters only when the file is new; an
  // existing file keeps its permissions and loses its content.
  do fd = open(host, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(host);
    return invalidOsHandle;
  }
  return fd;
}

int64_t osRead(OsHandle h, void* buffer, size_t count) {
  // One call delivers at most 1 GB and may return less than asked for before the end of the file.
  // Only 0 means the end, so a caller needing an exact count must loop.
  if (count > 0x40000000) count = 0x40000000;
  ssize_t n;
  do n = read(fdOf(h), buffer, count);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    fail(nullptr);
    return -1;
  }
  return n;
}

int64_t osWrite(OsHandle h, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  // The system may accept only part of a chunk, so writing goes on from where it stopped.
  while (done < count) {
    size_t chunk = count - done;
    if (chunk > 0x40000000) chunk = 0x40000000;
    ssize_t n = write(fdOf(h), p + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(nullptr);
      // An error after some bytes went out returns the shorter count instead of -1, with the error
      // recorded. Callers must therefore compare the result with count, not just test for -1.
      return done ? (int64_t)done : -1;
    }
    if (n == 0) break;
    done += (size_t)n;
  }
  return (int64_t)done;
}

bool osSeek(OsHandle h, int64_t offset, int origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  if (lseek(fdOf(h), (off_t)offset, whence) < 0) return fail(nullptr);
  return true;
}

int64_t osTell(OsHandle h) {
  off_t pos = lseek(fdOf(h), 0, SEEK_CUR);
  if (pos < 0) fail(nullptr);
  return pos;
}

bool osClose(OsHandle h) {
  // An interrupted close counts as done. It must not be repeated: the descriptor may already be
  // free and its number in use for another file.
  if (close(fdOf(h)) != 0 && errno != EINTR) return fail(nullptr);
  return true;
}

bool osSetEndOfFile(OsHandle h) {
  off_t pos = lseek(fdOf(h), 0, SEEK_CUR);
  if (pos < 0 || ftruncate(fdOf(h), pos) != 0) return fail(nullptr);
  return true;
}

bool osSetFileLength(OsHandle h, uint64_t size) {
  if (size > uint64_t(INT64_MAX) || ftruncate(fdOf(h), off_t(size)) != 0) return fail(nullptr);
  return true;
}

bool osIsDevice(OsHandle h) {
  struct stat st;
  if (fstat(fdOf(h), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool osSetFileTimes(OsHandle h, const TimeStamp* mtime, const TimeStamp* ctime,
                    const TimeStamp* atime) {
  // There is no settable creation time here; ctime is accepted and ignored.
  (void)ctime;
  struct timespec ts[2];
  bool any = timeSpecOf(atime, &ts[0]);
  // timeSpecOf has to stand left of the ||. The other way round, a given access time would skip
  // the call and leave ts[1] unset. The system expects access time first, modification time
  // second.
  any = timeSpecOf(mtime, &ts[1]) || any;
  if (!any) return true;
  if (futimens(fdOf(h), ts) != 0) return fail(nullptr);
  return true;
}

bool osSetRawFileTimes(OsHandle h, const FileTime* ctime, const FileTime* atime,
                       const FileTime* mtime) {
  (void)ctime;
  struct timespec ts[2];
  rawTimeSpec(atime, &ts[0]);
  rawTimeSpec(mtime, &ts[1]);
  // With both times omitted there is nothing to change, so the call succeeds without touching the
  // file.
  if (ts[0].tv_nsec == UTIME_OMIT && ts[1].tv_nsec == UTIME_OMIT) return true;
  if (futimens(fdOf(h), ts) != 0) return fail(nullptr);
  return true;
}

bool osDeleteFile(const char* name, const WChar* nameW) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) {
    osSetLastError(osErrorFileNotFound);
    return false;
  }
  struct stat st;
  // lstat looks at the name itself, so a link to a folder is not taken for a folder and is removed
  // as a link.
  if (lstat(host, &st) == 0 && S_ISDIR(st.st_mode)) {
    osSetLastError(osErrorAccessDenied);
    return false;
  }
  if (unlink(host) != 0) return fail(host);
  return true;
}

uint32_t osGetAttributes(const char* name, const WChar* nameW) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) {
    osSetLastError(osErrorFileNotFound);
    return invalidAttributes;
  }
  // What a link points to, or the link itself when it points nowhere. One
  // lstat answers for everything but links: when it fails, stat fails too.
  struct stat st;
  if (lstat(host, &st) != 0) {
    if (errno == ENOENT) {
      // This must come before missingPending is set, because osSetLastError clears that flag. The
      // code stored here is provisional; osLastError replaces it by working out whether the folder
      // is missing too.
      osSetLastError(osErrorFileNotFound);
      textCopy(missingHost, host, sizeof missingHost);
      missingPending = true;
    } else {
      fail(host);
    }
    return invalidAttributes;
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(host, &target) == 0) st = target;
  }
  uint32_t attr = S_ISDIR(st.st_mode) ? attrDirectory : attrArchive;
  // Any one write bit, whether for owner, group or others, is enough to make the file count as
  // writable: 0444 is read-only, 0464 is not.
  if ((st.st_mode & 0222) == 0) attr |= attrReadOnly;
  return attr;
}

bool osSetAttributes(const char* name, const WChar* nameW, uint32_t attr) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) {
    osSetLastError(osErrorFileNotFound);
    return false;
  }
  struct stat st;
  if (lstat(host, &st) != 0) return fail(host);
  // A link has no attributes of its own here, and chmod would change what
  // it leads to.
  if (S_ISLNK(st.st_mode)) return true;
  // Example with umask 022: read-only turns 0644 into 0444, and clearing it turns 0444 back into
  // 0644. A folder without write bits gets them even when read-only is asked for, since it falls
  // through to the second branch.
  mode_t mode = st.st_mode & 07777;
  // Windows does not enforce read-only on folders; dropping a folder's write bits here
  // would stop files from being extracted into it.
  if ((attr & attrReadOnly) && !S_ISDIR(st.st_mode))
    mode &= ~(mode_t)0222;
  else if ((mode & 0222) == 0)
    mode |= allowedWriteBits();
  if (mode != (st.st_mode & 07777) && chmod(host, mode) != 0) return fail(host);
  return true;
}

int osCreateFolder(const char* name, const WChar* nameW, uint32_t attrOrZero) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) {
    osSetLastError(osErrorPathNotFound);
    return osErrorPathNotFound;
  }
  if (mkdir(host, 0777) != 0) {
    fail(host);
    return osLastError();
  }
  // The result is ignored: once the folder exists the function returns 0, even if its attributes
  // could not be set.
  if (attrOrZero) osSetAttributes(name, nameW, attrOrZero);
  return 0;
}

bool osRemoveFolder(const char* name, const WChar* nameW) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) {
    osSetLastError(osErrorPathNotFound);
    return false;
  }
  if (rmdir(host) != 0) return fail(host);
  return true;
}

bool osMoveFile(const char* oldName, const WChar* oldNameW, const char* newName,
                const WChar* newNameW) {
  char from[hostNameSize], to[hostNameSize];
  if (!hostName(oldName, oldNameW, from) || !hostName(newName, newNameW, to)) {
    osSetLastError(osErrorFileNotFound);
    return false;
  }
  struct stat st;
  // rename would silently replace an existing file, hence the test. lstat also finds a dangling
  // link under the new name, which stat would report as missing.
  if (lstat(to, &st) == 0) {
    // A move never replaces an existing file.
    osSetLastError(osErrorAlreadyExists);
    return false;
  }
  if (rename(from, to) != 0) return fail(from);
  return true;
}

bool osSetFileTimesByName(const char* name, const WChar* nameW, const TimeStamp* mtime,
                          const TimeStamp* ctime, const TimeStamp* atime) {
  (void)ctime;
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) {
    osSetLastError(osErrorFileNotFound);
    return false;
  }
  struct timespec ts[2];
  bool any = timeSpecOf(atime, &ts[0]);
  any = timeSpecOf(mtime, &ts[1]) || any;
  if (!any) return true;
  // Flag 0 follows a symbolic link, so the times go to what it leads to.
  if (utimensat(AT_FDCWD, host, ts, 0) != 0) return fail(host);
  return true;
}

bool osGetShortName(const char*, const WChar*, char* out, size_t size) {
  if (size) out[0] = 0;
  return false;
}

int osLastError() {
  // Recording the final code goes through osSetLastError, which drops the pending flag, so the
  // folder is examined once and later calls return the stored number.
  if (missingPending) setErrorFromErrno(ENOENT, missingHost);
  return lastError;
}

void osSetLastError(int code) {
  missingPending = false;
  lastError = code;
}

uint32_t osTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The count wraps after 2^32 ms, about 49.7 days. Compare two readings by unsigned subtraction,
  // which stays right across one wrap.
  return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

void osSleep(uint32_t milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
  // nanosleep writes the time still left back into ts, so after a signal the loop sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void osExitProcess(int code) {
  fflush(nullptr);
  exit(code);
}

bool osGetCurrentFolder(char* out, size_t size) {
  char host[hostNameSize];
  if (!getcwd(host, sizeof host)) {
    fail(nullptr);
    if (size) out[0] = 0;
    return false;
  }
  return engineNames(host, out, size, nullptr, 0);
}

bool osGetCurrentFolderW(WChar* out, size_t size) {
  char host[hostNameSize];
  if (!getcwd(host, sizeof host)) {
    fail(nullptr);
    if (size) out[0] = 0;
    return false;
  }
  return engineNames(host, nullptr, 0, out, size);
}

bool osSetCurrentFolder(const char* name, const WChar* nameW) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) {
    osSetLastError(osErrorPathNotFound);
    return false;
  }
  if (chdir(host) != 0) return fail(host);
  return true;
}

bool osGetModulePath(char* out, size_t size, WChar* outW, size_t sizeW) {
  char host[hostNameSize];
  ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
  if (n <= 0) {
    fail(nullptr);
    if (out && size) out[0] = 0;
    if (outW && sizeW) outW[0] = 0;
    return false;
  }
  // readlink adds no terminator; the byte held back in its size argument makes room for this one.
  host[n] = 0;
  return engineNames(host, out, size, outW, sizeW);
}

bool osGetTempFolder(char* out, size_t size) {
  const char* tmp = getenv("TMPDIR");
  if (!tmp || !tmp[0]) tmp = "/tmp";
  char host[hostNameSize];
  // The size is one less than the buffer to leave room for the slash. As tmp is never empty here,
  // host[n - 1] exists.
  textCopy(host, tmp, sizeof host - 1);
  size_t n = textLength(host);
  if (host[n - 1] != '/') textAppend(host, "/", sizeof host);
  return engineNames(host, out, size, nullptr, 0);
}

namespace {

// Environment texts are UTF-8 on the system and code page 1252 in the engine.
bool narrowToHost(const char* text, char* out, size_t size) {
  WChar wide[nameBufferSize * 4];
  return cp1252ToWide(text, wide, sizeof wide / sizeof wide[0]) && wideToUtf8(wide, out, size);
}

}  // namespace

bool osGetEnvironment(const char* name, char* out, size_t size) {
  if (size) out[0] = 0;
  char hostVar[hostNameSize];
  if (!narrowToHost(name, hostVar, sizeof hostVar)) return false;
  const char* value = getenv(hostVar);
  if (!value) {
    osSetLastError(203);  // the variable was not found
    return false;
  }
  WChar wide[nameBufferSize * 4];
  const char* stop = utf8ToWide(value, wide, sizeof wide / sizeof wide[0]);
  // Conversion that stops before the terminator means the value did not fit; a cut value is never
  // returned.
  if (*stop != 0) return false;
  return wideToCp1252(wide, out, size, nullptr);
}

bool osSetEnvironment(const char* name, const char* value) {
  char hostVar[hostNameSize];
  if (!narrowToHost(name, hostVar, sizeof hostVar)) return false;
  if (!value) return unsetenv(hostVar) == 0;
  char hostValue[hostNameSize];
  if (!narrowToHost(value, hostValue, sizeof hostValue)) return false;
  return setenv(hostVar, hostValue, 1) == 0;
}

bool osExpandEnvironment(const char* in, char* out, size_t size) {
  if (size == 0) return false;
  size_t o = 0;
  bool fits = true;
  auto put = [&](const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) {
      // One byte is kept for the terminator: with size 4, "abcd" gives "abc" and false.
      if (o + 1 >= size) {
        fits = false;
        return;
      }
      out[o++] = s[i];
    }
  };
  const char* p = in;
  while (*p && fits) {
    const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
    // An empty pair "%%" names no variable, so its first '%' is copied as an ordinary character
    // and the second is looked at afresh.
    if (close && close > p + 1 && (size_t)(close - p - 1) < nameBufferSize) {
      char var[nameBufferSize];
      memcpy(var, p + 1, (size_t)(close - p - 1));
      var[close - p - 1] = 0;
      char value[scriptLineSize];
      if (osGetEnvironment(var, value, sizeof value)) {
        put(value, textLength(value));
        p = close + 1;
        continue;
      }
      // Unknown: keep "%NAME" and go on from the closing '%'.
      put(p, (size_t)(close - p));
      // The closing '%' may open the next reference: in "%NOPE%TEMP%" with NOPE unknown, "%NOPE"
      // is copied and "%TEMP%" is then expanded.
      p = close;
      continue;
    }
    put(p, 1);
    p++;
  }
  out[o] = 0;
  return fits;
}
