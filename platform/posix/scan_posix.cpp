// Single-file lookup, folder scanning and full paths on POSIX. The system
// is reported as an NT-family one, so the wide forms are always used.
#include <cerrno>
#include <cstdlib>
#include <new>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/posix/host_names.h"
#include "platform/strings.h"
#include "platform/wildcards.h"

// Looks up single files, lists folders by wildcard mask and makes paths absolute. lookup and
// FolderScanner::nextEntry both go through statHost and fillRecord, so a file yields the same kind
// of record either way. A scan starts with setMask or setMaskW; the first nextEntry reads the
// whole folder into a sorted FolderSearch, and later calls take names from it and ask for their
// status. When a lookup or scan returns false, record->error tells a real failure from a name that
// is just not there.
uint32_t isNtFamily() { return 10; }

namespace {

FileTime statTime(const struct timespec& ts) {
  return fileTimeFromUnix((int64_t)ts.tv_sec, (uint32_t)ts.tv_nsec);
}

// Follows symbolic links (a dangling one reports itself); *isLink tells
// whether host itself is one.
bool statHost(const char* host, struct stat* st, bool* isLink) {
  struct stat own;
  // errno is left as lstat set it, for lookup to read; *st and *isLink stay unset.
  if (lstat(host, &own) != 0) return false;
  *isLink = S_ISLNK(own.st_mode);
  if (*isLink && stat(host, st) == 0) return true;
  *st = own;
  return true;
}

// Fills record from the wide folder part of the query, the found name (wide)
// and its status.
void fillRecord(FileRecord* record, const WChar* folderW, const WChar* foundW,
                const struct stat& st, bool isLink) {
  WChar full[nameBufferSize];
  wideCopy(full, folderW, nameBufferSize);
  wideAppend(full, foundW, nameBufferSize);
  if (!toNarrow(full, record->name, sizeof record->name)) {
    // Cut to the buffer: convert unit by unit as far as it goes.
    size_t n = 0;
    // Stops one short of the buffer to leave room for the terminator.
    for (; full[n] && n + 1 < sizeof record->name; n++) {
      WChar one[2] = {full[n], 0};
      char b[2];
      toNarrow(one, b, sizeof b);
      record->name[n] = b[0];
    }
    record->name[n] = 0;
  }
  // An empty nameW tells the reader that name alone is exact. wideForm follows the same rule when
  // it picks its source.
  if (isPlainAsciiW(full))
    record->nameW[0] = 0;
  else
    wideCopy(record->nameW, full, nameBufferSize);
  bool folder = S_ISDIR(st.st_mode);
  record->size = folder ? 0 : (uint64_t)st.st_size;
  record->attributes = folder ? attrDirectory : attrArchive;
  if ((st.st_mode & 0222) == 0) record->attributes |= attrReadOnly;
  // Marked as Windows marks links, so that tree walks can avoid loops.
  if (isLink) record->attributes |= attrReparsePoint;
  record->isFolder = folder;
  // The raw times are kept at full precision; the broken-down stamps below are derived from them
  // in local time, and dosTime from the local mtime.
  record->rawTimes[rawWriteTime] = statTime(st.st_mtim);
  record->rawTimes[rawAccessTime] = statTime(st.st_atim);
  // No creation time in the status: the modification time stands in.
  record->rawTimes[rawCreationTime] = record->rawTimes[rawWriteTime];
  record->mtime = fromFileTime(record->rawTimes[rawWriteTime]);
  record->ctime = fromFileTime(record->rawTimes[rawCreationTime]);
  record->atime = fromFileTime(record->rawTimes[rawAccessTime]);
  record->dosTime = makeDosTime(record->mtime);
  record->shortName[0] = 0;
}

// The wide name wins when it is given and not empty. out must hold nameBufferSize units and ends
// up empty when the narrow name cannot be converted.
void wideForm(const char* name, const WChar* nameW, WChar* out) {
  if (nameW && nameW[0])
    wideCopy(out, nameW, nameBufferSize);
  else if (!toWide(name ? name : "", out, nameBufferSize))
    out[0] = 0;
}

// A missing file or folder is an ordinary answer; other codes, such as access denied or lack of
// memory, set the error flag.
void classifyMissing(FileRecord* record, int code) {
  if (code != osErrorFileNotFound && code != osErrorPathNotFound) record->error = true;
}

}  // namespace

bool lookup(const char* name, const WChar* nameW, FileRecord* record) {
  record->error = false;
  // A mask is not a single file; the system error is left untouched here.
  if (hasWildcards(name, nameW)) return false;
  WChar wide[nameBufferSize];
  wideForm(name, nameW, wide);
  const WChar* found = namePartW(wide);
  if (!found[0]) {
    // A name ending in a separator names no file.
    osSetLastError(osErrorFileNotFound);
    return false;
  }
  char host[hostNameSize];
  if (!hostName(nullptr, wide, host)) {
    osSetLastError(osErrorFileNotFound);
    return false;
  }
  struct stat st;
  bool isLink;
  if (!statHost(host, &st, &isLink)) {
    setErrorFromErrno(errno, host);
    classifyMissing(record, osLastError());
    return false;
  }
  // The folder part is kept as the caller wrote it, so a relative query gives a relative name in
  // the record.
  WChar folder[nameBufferSize];
  folderPartW(wide, folder);
  fillRecord(record, folder, found, st, isLink);
  return true;
}

// One listing in progress. It is built in a memAlloc block, belongs to FolderScanner::search and
// must be released with freeSearch.
struct FolderSearch {
  WChar folderW[nameBufferSize];  // the mask's folder part, with its separator
  char** names = nullptr;         // UTF-8 names that match, sorted
  // Counts finished copies only, so freeSearch can also clean up a listing that broke off halfway.
  size_t count = 0;
  size_t next = 0;
  char hostFolder[hostNameSize];  // with a trailing '/' (empty for ".")
};

namespace {

// qsort passes pointers to the array's elements, hence the extra level. strcmp compares bytes, so
// "B" comes before "a" whatever the locale; readdir itself promises no order.
int compareNames(const void* a, const void* b) {
  return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

void freeSearch(FolderSearch* s) {
  for (size_t i = 0; i < s->count; i++) memFree(s->names[i]);
  memFree(s->names);
  s->~FolderSearch();
  memFree(s);
}

// Starts a search: lists the folder and keeps the matching names. Returns
// null with the system error set when the folder cannot be listed.
FolderSearch* startSearch(const WChar* mask) {
  void* mem = memAlloc(sizeof(FolderSearch));
  if (!mem) {
    osSetLastError(osErrorNotEnoughMemory);
    return nullptr;
  }
  // Sets names to null and the counters to 0, which freeSearch relies on; the two arrays are
  // filled below.
  FolderSearch* s = new (mem) FolderSearch;
  folderPartW(mask, s->folderW);
  const WChar* pattern = namePartW(mask);
  s->hostFolder[0] = 0;
  if (s->folderW[0] && !hostName(nullptr, s->folderW, s->hostFolder)) {
    osSetLastError(osErrorPathNotFound);
    freeSearch(s);
    return nullptr;
  }
  DIR* dir = opendir(s->hostFolder[0] ? s->hostFolder : ".");
  if (!dir) {
    setErrorFromErrno(errno, nullptr);
    // Here the missing item is the folder itself, so the error becomes path not found.
    if (osLastError() == osErrorFileNotFound) osSetLastError(osErrorPathNotFound);
    freeSearch(s);
    return nullptr;
  }
  size_t capacity = 0;
  bool ok = true;
  while (struct dirent* e = readdir(dir)) {
    const char* n = e->d_name;
    if (!strcmp(n, ".") || !strcmp(n, "..")) continue;
    WChar wide[nameBufferSize];
    if (*utf8ToWide(n, wide, nameBufferSize) != 0) continue;  // not representable
    if (!matchWildcards(pattern, wide)) continue;
    if (s->count == capacity) {
      // The capacity runs 0, 32, 72, 122 and so on.
      size_t grown = capacity + capacity / 4 + 32;
      // A failed realloc leaves the old block valid, so names is replaced only after the check and
      // freeSearch can still free it.
      char** bigger = static_cast<char**>(memRealloc(s->names, grown * sizeof(char*)));
      if (!bigger) {
        ok = false;
        break;
      }
      s->names = bigger;
      capacity = grown;
    }
    size_t len = strlen(n);
    char* copy = static_cast<char*>(memAlloc(len + 1));
    if (!copy) {
      ok = false;
      break;
    }
    memcpy(copy, n, len + 1);
    s->names[s->count++] = copy;
  }
  closedir(dir);
  if (!ok) {
    osSetLastError(osErrorNotEnoughMemory);
    freeSearch(s);
    return nullptr;
  }
  if (s->count == 0) {
    osSetLastError(osErrorFileNotFound);
    freeSearch(s);
    return nullptr;
  }
  qsort(s->names, s->count, sizeof(char*), compareNames);
  return s;
}

}  // namespace

FolderScanner::~FolderScanner() { closeSearch(); }

void FolderScanner::closeSearch() {
  if (search) freeSearch(search);
  search = nullptr;
}

void FolderScanner::setMask(const char* m) {
  textCopy(mask, m, sizeof mask);
  // A mask given through setMaskW stays in force; only an empty wide mask, or one derived from an
  // earlier narrow mask, is replaced.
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

bool FolderScanner::nextEntry(FileRecord* record) {
  record->error = false;
  if (!mask[0] && !maskW[0]) return false;
  if (firstCall) {
    firstCall = false;
    closeSearch();
    WChar wide[nameBufferSize];
    wideForm(mask, maskW, wide);
    search = startSearch(wide);
    if (!search) {
      classifyMissing(record, osLastError());
      return false;
    }
  }
  while (search && search->next < search->count) {
    const char* n = search->names[search->next++];
    char host[hostNameSize];
    textCopy(host, search->hostFolder, sizeof host);
    textAppend(host, n, sizeof host);
    struct stat st;
    bool isLink;
    if (!statHost(host, &st, &isLink)) continue;  // gone since the listing
    WChar found[nameBufferSize];
    utf8ToWide(n, found, nameBufferSize);
    fillRecord(record, search->folderW, found, st, isLink);
    return true;
  }
  // firstCall stays false, so further calls end here again until a new mask is set.
  closeSearch();
  osSetLastError(osErrorNoMoreFiles);
  return false;
}

bool fullPathW(const WChar* path, WChar* out, size_t size) {
  // Lexical, as the Windows call: joins with the current folder and resolves
  // "." and ".." without touching the file system.
  WChar joined[nameBufferSize * 2];
  if (isSeparator(path[0])) {
    wideCopy(joined, path, nameBufferSize * 2);
  } else {
    if (!osGetCurrentFolderW(joined, nameBufferSize)) {
      if (out != path) wideCopy(out, path, size);
      return false;
    }
    // An empty path gives the current folder itself.
    if (path[0]) {
      size_t n = wideLength(joined);
      if (n == 0 || !isSeparator(joined[n - 1])) wideAppend(joined, u"\\", nameBufferSize * 2);
      wideAppend(joined, path, nameBufferSize * 2);
    }
  }
  WChar result[nameBufferSize * 2];
  size_t r = 0;
  const WChar* p = joined;
  bool trailing = false;
  while (*p) {
    while (isSeparator(*p)) p++;
    if (!*p) {
      trailing = true;
      break;
    }
    const WChar* start = p;
    while (*p && !isSeparator(*p)) p++;
    size_t len = (size_t)(p - start);
    if (len == 1 && start[0] == '.') {
      if (!*p) trailing = r > 0;
      continue;
    }
    if (len == 2 && start[0] == '.' && start[1] == '.') {
      while (r > 0 && result[r - 1] != '\\') r--;
      if (r > 0) r--;
      if (!*p) trailing = r > 0;
      continue;
    }
    result[r++] = '\\';
    memcpy(result + r, start, len * sizeof(WChar));
    r += len;
  }
  if (r == 0 || trailing) result[r++] = '\\';
  result[r] = 0;
  if (r >= size) {
    if (out != path) wideCopy(out, path, size);
    return false;
  }
  wideCopy(out, result, size);
  return true;
}

bool fullPath(const char* path, char* out, size_t size) {
  WChar wide[nameBufferSize], full[nameBufferSize];
  char narrow[nameBufferSize];
  // The result is built in local buffers, so out may be the same buffer as path. On failure out
  // gets the original path, cut to size if need be.
  if (!toWide(path, wide, nameBufferSize) || !fullPathW(wide, full, nameBufferSize) ||
      !toNarrow(full, narrow, sizeof narrow) || textLength(narrow) >= size) {
    if (out != path) textCopy(out, path, size);
    return false;
  }
  textCopy(out, narrow, size);
  return true;
}
