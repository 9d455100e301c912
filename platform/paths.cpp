// Path and name operations that do not depend on the system.
#include "platform/paths.h"

#include "platform/charset.h"
#include "platform/strings.h"

const char* namePart(const char* path) {
  const char* after = nullptr;
  // Steps by whole characters, because the second byte of a two-byte character can have the value
  // of '\' and would be taken for a separator.
  for (const char* p = path; *p; p = nextChar(p))
    if (isSeparator((unsigned char)*p)) after = p + 1;
  if (after) return after;
  // Reached only without a separator: "X:name" gives "name". Testing path[0] first keeps path[1]
  // inside an empty text.
  if (path[0] && !isLeadByte((unsigned char)path[0]) && path[1] == ':') return path + 2;
  return path;
}

const WChar* namePartW(const WChar* path) {
  const WChar* after = nullptr;
  for (const WChar* p = path; *p; p++)
    if (isSeparator(*p)) after = p + 1;
  if (after) return after;
  if (path[0] && path[1] == ':') return path + 2;
  return path;
}

const char* lastChar(const char* path) {
  const char* last = path;
  for (const char* p = path; *p; p = nextChar(p)) last = p;
  return last;
}

// Searching only the name part keeps a dot in a folder name from counting: "a.b\c" has no
// extension.
const char* extension(const char* path) { return findLastChar(namePart(path), '.'); }

const WChar* extensionW(const WChar* path) { return wideFindLastChar(namePartW(path), '.'); }

bool hasExtension(const char* path, const char* ext) {
  const char* dot = extension(path);
  // ext is given without its dot. A name ending in '.' has the empty extension, which is not the
  // same as having none.
  return dot && compareNoCase(dot + 1, ext) == 0;
}

bool hasWildcards(const char* name, const WChar* nameW) {
  // A usable wide name decides alone. Its narrow form may contain a '?' that merely replaces a
  // character the code page lacks.
  if (nameW && nameW[0]) return wideFindAny(nameW, u"*?") != nullptr;
  return name && textFindAny(name, "*?") != nullptr;
}

void folderPart(const char* path, char* out, size_t size) {
  if (size == 0) return;
  size_t keep = (size_t)(namePart(path) - path);
  // namePart may stop after "X:" without a separator: that is no folder part.
  if (keep > 0 && !isSeparator((unsigned char)path[keep - 1])) keep = 0;
  if (keep >= size) keep = size - 1;
  // memMove because out may be path itself.
  memMove(out, path, keep);
  out[keep] = 0;
}

void folderPartW(const WChar* path, WChar* out, size_t size) {
  if (size == 0) return;
  size_t keep = (size_t)(namePartW(path) - path);
  if (keep > 0 && !isSeparator(path[keep - 1])) keep = 0;
  if (keep >= size) keep = size - 1;
  // keep and size count units here, so the byte count has to be scaled.
  memMove(out, path, keep * sizeof(WChar));
  out[keep] = 0;
}

void cutToFolder(char* path) {
  char* name = namePart(path);
  *name = 0;
  // "name" becomes empty and "X:name" becomes "X:", with no separator to remove. The first test
  // also prevents reading before the start of the text.
  if (name == path || !isSeparator((unsigned char)name[-1])) return;
  char* sep = name - 1;
  // The root separator stays: dropping it would turn "X:\" into "X:", which means the current
  // folder of that drive. The lead-byte test rejects a two-byte character in front of ':'.
  bool isRoot = sep == path ||
                (sep == path + 2 && path[1] == ':' && !isLeadByte((unsigned char)path[0]));
  if (!isRoot) *sep = 0;
}

void cutToFolderW(WChar* path) {
  WChar* name = namePartW(path);
  *name = 0;
  if (name == path || !isSeparator(name[-1])) return;
  WChar* sep = name - 1;
  bool isRoot = sep == path || (sep == path + 2 && path[1] == ':');
  if (!isRoot) *sep = 0;
}

char* toBackslashes(char* path, char* out, size_t size) {
  if (out && out != path) {
    // A path that does not fit gives an empty result rather than a cut one, which could name a
    // different file. With size 0 not even the terminator is written.
    if (textLength(path) >= size) {
      if (size) out[0] = 0;
      return out;
    }
    textCopy(out, path, size);
    path = out;
  }
  // Bytewise stepping is enough here, since '/' does not occur as the second byte in the Windows
  // two-byte code pages, unlike '\'.
  for (char* p = path; *p; p++)
    if (*p == '/') *p = '\\';
  return path;
}

WChar* toBackslashesW(WChar* path, WChar* out, size_t size) {
  if (out && out != path) {
    if (wideLength(path) >= size) {
      if (size) out[0] = 0;
      return out;
    }
    wideCopy(out, path, size);
    path = out;
  }
  for (WChar* p = path; *p; p++)
    if (*p == '/') *p = '\\';
  return path;
}

bool isDriveLetterPath(const char* path) {
  // Keeps path[1] from being read beyond the terminator of an empty text.
  if (path[0] == 0) return false;
  char c = upperOem(path[0]);
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

bool isDriveLetterPathW(const WChar* path) {
  WChar c = path[0];
  if (c >= 'a' && c <= 'z') c = (WChar)(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

void pathRoot(const char* path, char* out, size_t size) {
  if (size == 0) return;
  if (isDriveLetterPath(path)) {
    // The letter keeps its case, and what follows the colon is ignored: "c:dir" and "c:\dir" both
    // give "c:\".
    char root[4] = {path[0], ':', '\\', 0};
    textCopy(out, root, size);
    return;
  }
  // Only '\' is recognized from here on, so paths with '/' need toBackslashes first.
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server = findChar(path + 2, '\\');
    if (!server) {
      out[0] = 0;
      return;
    }
    const char* share = findChar(server + 1, '\\');
    // In "\\srv\pub\dir" the share ends at index 9, so 10 characters are kept: "\\srv\pub\". For
    // "\\srv\pub" the whole text is kept, without a closing backslash.
    size_t keep = share ? (size_t)(share + 1 - path) : textLength(path);
    if (keep >= size) keep = size - 1;
    memMove(out, path, keep);
    out[keep] = 0;
    return;
  }
  out[0] = 0;
}

void pathRootW(const WChar* path, WChar* out, size_t size) {
  if (size == 0) return;
  if (isDriveLetterPathW(path)) {
    WChar root[4] = {path[0], ':', '\\', 0};
    wideCopy(out, root, size);
    return;
  }
  if (path[0] == '\\' && path[1] == '\\') {
    const WChar* server = wideFindChar(path + 2, '\\');
    if (!server) {
      out[0] = 0;
      return;
    }
    const WChar* share = wideFindChar(server + 1, '\\');
    size_t keep = share ? (size_t)(share + 1 - path) : wideLength(path);
    if (keep >= size) keep = size - 1;
    // Same rules as pathRoot, with the length scaled from units to bytes.
    memMove(out, path, keep * sizeof(WChar));
    out[keep] = 0;
    return;
  }
  out[0] = 0;
}
