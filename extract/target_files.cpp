#include "extract/target_files.h"

#include <cstring>

#include "app/error_reporter.h"
#include "app/frontend.h"
#include "archive/disk_file.h"
#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"

// ---- Safe names -------------------------------------------------------------

template <typename C>
static bool isSep(C c) {
  return c == '\\' || c == '/';
}

// Byte (or unit) scan: the same steps for narrow and wide names.
template <typename C>
static size_t safeNameStart(const C* name) {
  const C* start = name;
  // Everything up to the last "\..\" may climb out of the target folder.
  for (const C* p = name; p[0] != 0; p++)
    if (isSep(p[0]) && p[1] == '.' && p[2] == '.' && p[3] != 0 && isSep(p[3])) start = p + 4;

  for (;;) {
    const C* p = start;
    if (p[0] != 0 && p[1] == ':') p += 2;  // drive letter
    if (p[0] == '\\' && p[1] == '\\') {     // \\server\share\ of a UNC name
      const C* server = p + 2;
      while (*server != 0 && *server != '\\') server++;
      if (*server == '\\') {
        const C* share = server + 1;
        while (*share != 0 && *share != '\\') share++;
        if (*share == '\\') p = share + 1;
      }
    }
    // A leading run of separators and dots: keep only what follows its last
    // separator, so ".hidden" keeps its dot but "..\" and "\" go.
    const C* afterSep = nullptr;
    for (const C* q = p; *q != 0 && (isSep(*q) || *q == '.'); q++)
      if (isSep(*q)) afterSep = q + 1;
    const C* next = afterSep != nullptr ? afterSep : p;
    if (next == start) break;
    start = next;
  }
  return size_t(start - name);
}

template <typename C>
static size_t makeSafe(const C* name, C* out) {
  size_t offset = safeNameStart(name);
  const C* safe = name + offset;
  bool parent = safe[0] == '.' && safe[1] == '.' && safe[2] == 0;
  if (out != nullptr) {
    // Through a buffer of its own: `out` may overlap `name`.
    C buffer[nameBufferSize];
    size_t n = 0;
    if (!parent)
      for (; n < nameBufferSize - 1 && safe[n] != 0; n++) buffer[n] = safe[n];
    buffer[n] = 0;
    std::memcpy(out, buffer, (n + 1) * sizeof(C));
  }
  return parent ? offset + 2 : offset;
}

size_t makeSafeName(const char* name, char* out) { return makeSafe(name, out); }
size_t makeSafeNameW(const WChar* name, WChar* out) { return makeSafe(name, out); }

// ---- Validity and repair ------------------------------------------------------

static bool isForbidden(char c, bool strict) {
  if (c == '?' || c == '*') return true;
  if (!strict) return false;
  return (unsigned char)c < 32 || c == '<' || c == '>' || c == '|' || c == '"';
}

bool isValidName(const char* name) {
  if (name == nullptr || name[0] == 0) return false;
  for (const char* p = name; *p != 0; p = nextChar(p)) {
    if (isForbidden(*p, true)) return false;
    if (*p == ':' && p - name >= 2) return false;
  }
  return true;
}

bool isValidNameW(const WChar* name) {
  if (name == nullptr || name[0] == 0) return false;
  for (const WChar* p = name; *p != 0; p++) {
    if (*p < 128 && isForbidden(char(*p), true)) return false;
    if (*p == ':' && p - name >= 2) return false;
  }
  return true;
}

void repairName(char* name, bool strict) {
  for (char* p = name; *p != 0; p = nextChar(p))
    if (isForbidden(*p, strict) || (*p == ':' && p - name >= 2)) *p = '_';
}

// ---- Attributes by name pair ---------------------------------------------------

bool exists(const char* name, const WChar* nameW) {
  return osGetAttributes(name, nameW) != invalidAttributes;
}

uint32_t getAttributes(const char* name, const WChar* nameW) {
  return osGetAttributes(name, nameW);
}

bool isFolderAttributes(uint32_t value) {
  return value != invalidAttributes && (value & attrDirectory) != 0;
}

bool setAttributes(const char* name, const WChar* nameW, uint32_t value) {
  return osSetAttributes(name, nameW, value);
}

bool clearAttributes(const char* name, const WChar* nameW) {
  // Through a link the attributes of what it leads to would change.
  if (osNameKind(name, nameW) == osNameLink) return true;
  return osSetAttributes(name, nameW, 0);
}

bool deleteFile(const char* name, const WChar* nameW) {
  forgetCheckedFolders();
  return osDeleteFile(name, nameW);
}

// ---- Folders ---------------------------------------------------------------------

int createFolder(const char* name, const WChar* nameW, uint32_t attributes) {
  int error = osCreateFolder(name, nameW, 0);
  if (error == osErrorNone) {
    setAttributes(name, nameW, attributes);
    return 0;
  }
  return (error == osErrorFileNotFound || error == osErrorPathNotFound) ? 2 : 1;
}

void createPath(const char* name, const WChar* nameW, bool parentsOnly) {
  if (nameW != nullptr && nameW[0] != 0) {
    size_t narrowLength = textLength(name != nullptr ? name : "");
    WChar prefixW[nameBufferSize];
    char prefix[nameBufferSize];
    size_t i = 0;
    for (; nameW[i] != 0 && i < nameBufferSize; i++) {
      if (nameW[i] != '\\' || i == 0) continue;
      wideCopyN(prefixW, nameW, i);
      prefixW[i] = 0;
      if (i < narrowLength) {
        textCopyN(prefix, name, i);
        prefix[i] = 0;
      } else if (!toNarrow(prefixW, prefix, sizeof prefix)) {
        prefix[0] = 0;
      }
      createFolder(prefix, prefixW, 0);
    }
    if (!parentsOnly && i > 0 && !isSeparator(nameW[i - 1])) createFolder(name, nameW, 0);
    return;
  }
  if (name == nullptr || name[0] == 0) return;
  char prefix[nameBufferSize];
  const char* p = name;
  for (; *p != 0 && p - name < nameBufferSize; p = nextChar(p)) {
    if (*p != '\\' || p == name) continue;
    size_t n = size_t(p - name);
    textCopyN(prefix, name, n);
    prefix[n] = 0;
    createFolder(prefix, nullptr, 0);
  }
  if (!parentsOnly && !isSeparator((unsigned char)*lastChar(name))) createFolder(name, nullptr, 0);
}

// ---- Links on the way ------------------------------------------------------------

// The prefix of the name pair that ends before position `i` of the walked
// name (wide when `walkWide`): its narrow form is the narrow name cut at the
// same place while that lies inside it, otherwise the wide prefix converted.
static void prefixPair(const char* name, const WChar* nameW, bool walkWide, size_t i,
                       char* prefix, WChar* prefixW) {
  prefixW[0] = 0;
  if (walkWide) {
    wideCopyN(prefixW, nameW, i);
    prefixW[i] = 0;
    if (i < textLength(name != nullptr ? name : "")) {
      textCopyN(prefix, name, i);
      prefix[i] = 0;
    } else if (!toNarrow(prefixW, prefix, nameBufferSize)) {
      prefix[0] = 0;
    }
    return;
  }
  textCopyN(prefix, name, i);
  prefix[i] = 0;
}

// Whether the prefix leads outside: a link whose resolved place is not below
// the current folder (nor the folder itself).
static bool prefixLeavesDestination(const char* prefix, const WChar* prefixW, bool* missing) {
  int kind = osNameKind(prefix, prefixW);
  *missing = kind == osNameMissing;
  return kind == osNameLink && osPlaceOf(prefix, prefixW) == osPlaceOutside;
}

// The folders of the last name whose every folder exists and none leads
// outside. The extraction never makes a link, so what was found stays true
// until it removes something (forgetCheckedFolders): a name inside those
// folders needs only the parts after them looked at. Exact match only, in
// the form (wide or narrow) that the walk uses.
namespace {
struct CheckedFolders {
  char name[nameBufferSize];
  WChar nameW[nameBufferSize];
  size_t length = 0;  // 0: none
  bool wide = false;
};
CheckedFolders checkedFolders;

// Where a walk of `name` may begin: after the checked folders when the name
// lies inside them, else at the start.
template <class C>
size_t checkedLength(const C* name, const C* known, bool wide) {
  const size_t n = checkedFolders.length;
  if (n == 0 || wide != checkedFolders.wide) return 0;
  for (size_t i = 0; i < n; i++)
    if (name[i] != known[i]) return 0;
  return name[n] == '\\' ? n : 0;
}

template <class C>
void rememberChecked(const C* name, C* known, size_t length, bool wide) {
  if (length == 0 || length >= nameBufferSize) return;
  for (size_t i = 0; i < length; i++) known[i] = name[i];
  known[length] = 0;
  checkedFolders.length = length;
  checkedFolders.wide = wide;
}
}  // namespace

void forgetCheckedFolders() { checkedFolders.length = 0; }

bool leadsOutsideDestination(const char* name, const WChar* nameW, bool includeLast) {
  const bool walkWide = nameW != nullptr && nameW[0] != 0;
  if (!walkWide && (name == nullptr || name[0] == 0)) return false;
  char prefix[nameBufferSize];
  WChar prefixW[nameBufferSize];
  bool missing = false;
  size_t i = 0;
  size_t lastFolder = 0;  // end of the last folder known plain
  if (walkWide) {
    lastFolder = checkedLength(nameW, checkedFolders.nameW, true);
    for (i = lastFolder == 0 ? 0 : lastFolder + 1; nameW[i] != 0 && i < nameBufferSize - 1; i++) {
      if (nameW[i] != '\\' || i == 0) continue;
      prefixPair(name, nameW, true, i, prefix, prefixW);
      if (prefixLeavesDestination(prefix, prefixW, &missing)) return true;
      // Nothing exists below a name that does not exist.
      if (missing) return false;
      lastFolder = i;
    }
    rememberChecked(nameW, checkedFolders.nameW, lastFolder, true);
  } else {
    lastFolder = checkedLength(name, checkedFolders.name, false);
    const char* from = lastFolder == 0 ? name : name + lastFolder + 1;
    for (const char* p = from; *p != 0 && size_t(p - name) < nameBufferSize - 1; p = nextChar(p)) {
      if (*p != '\\' || p == name) continue;
      i = size_t(p - name);
      prefixPair(name, nullptr, false, i, prefix, prefixW);
      if (prefixLeavesDestination(prefix, nullptr, &missing)) return true;
      if (missing) return false;
      lastFolder = i;
    }
    rememberChecked(name, checkedFolders.name, lastFolder, false);
  }
  if (!includeLast) return false;
  return prefixLeavesDestination(name, walkWide ? nameW : nullptr, &missing);
}

bool isDestinationFolder(const char* name, const WChar* nameW) {
  return isFolderAttributes(getAttributes(name, nameW)) &&
         osPlaceOf(name, nameW) == osPlaceCurrentFolder;
}

// ---- Output files ----------------------------------------------------------------

bool resolveShortNameClash(const char* name, const WChar* nameW) {
  FileRecord found;
  if (!lookup(name, nameW, &found)) return false;
  if (found.shortName[0] == 0) return false;
  if (compareNoCase(namePart(found.name), found.shortName) == 0) return false;
  if (compareNoCase(namePart(name), found.shortName) != 0) return false;

  char folder[nameBufferSize];
  folderPart(name, folder, sizeof folder);
  char holding[nameBufferSize];
  bool haveHolding = false;
  for (int number = 0; number < 10000; number += 123) {
    char tail[16];
    formatText(tail, sizeof tail, "rtmp%d", number);
    textCopy(holding, folder, sizeof holding);
    textAppend(holding, tail, sizeof holding);
    if (!exists(holding, nullptr)) {
      haveHolding = true;
      break;
    }
  }
  if (!haveHolding) return false;

  // found.name is the query's folder followed by the long name part. The
  // wide form is used when it has one, so that a long name outside the ANSI
  // code page can be moved too.
  const WChar* longNameW = found.nameW[0] != 0 ? found.nameW : nullptr;
  if (!osMoveFile(found.name, longNameW, holding, nullptr)) return false;

  // Taking the short name with a placeholder makes the file system give the
  // moved file a new one when it comes back.
  DiskFile placeholder;
  bool placed = false;
  if (!exists(name, nullptr)) placed = placeholder.create(name, nullptr);
  osMoveFile(holding, nullptr, found.name, longNameW);
  if (placed) {
    placeholder.close();
    forgetCheckedFolders();
    placeholder.closeAndDelete();
  }
  return true;
}

bool createTarget(DiskFile* file, char* name, WChar* nameW, uint32_t dosTime,
                  uint64_t unpackedSize, bool* skipped) {
  if (skipped != nullptr) *skipped = false;
  bool clashTried = false;
  bool present = false;  // something has the name: maybe a link
  while (exists(name, nameW)) {
    present = true;
    if (!clashTried) {
      clashTried = true;
      if (resolveShortNameClash(name, nameW)) continue;
    }
    char answerName[nameBufferSize];
    textCopy(answerName, name, sizeof answerName);
    char answer[2] = {0, 0};
    askReplace(answer, answerName, unpackedSize, dosTime);
    switch (answer[0]) {
      case 'Y':
        break;
      case 'N':
        if (skipped != nullptr) *skipped = true;
        return false;
      case 'R': {
        char renamed[nameBufferSize];
        if (namePart(answerName) == answerName) {
          folderPart(name, renamed, sizeof renamed);
          textAppend(renamed, answerName, sizeof renamed);
        } else {
          textCopy(renamed, answerName, sizeof renamed);
        }
        textCopy(name, renamed, nameBufferSize);
        if (nameW != nullptr) nameW[0] = 0;
        continue;
      }
      case 'C':
        fatalExit(codeUserBreak);
      case 0:
        // No question could be asked: the file is neither replaced nor
        // counted as skipped by the user, so the caller reports it.
        return false;
      default:
        continue;
    }
    break;
  }
  // Replacing a link replaces the link itself: what it leads to is never
  // written or removed. A link that cannot be removed so stays, and nothing
  // is created.
  if (present && osNameKind(name, nameW) == osNameLink) {
    forgetCheckedFolders();
    if (!osRemoveLink(name, nameW)) return false;
    if (file == nullptr) return true;
  }
  if (file != nullptr && file->create(name, nameW)) return true;
  clearAttributes(name, nameW);
  createPath(name, nameW, true);
  if (file != nullptr) return file->create(name, nameW);
  return deleteFile(name, nameW);
}
