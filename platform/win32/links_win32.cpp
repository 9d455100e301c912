// Links on Windows: reparse points by their attribute, where a name leads
// by the final path of a handle opened on it.
#include <windows.h>

#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

inline LPCWSTR sys(const WChar* w) { return reinterpret_cast<LPCWSTR>(w); }
inline LPWSTR sys(WChar* w) { return reinterpret_cast<LPWSTR>(w); }

// The name as wide text: the wide name when given, else the narrow one
// converted.
bool wideOf(const char* name, const WChar* nameW, WChar* out) {
  if (nameW && nameW[0]) {
    wideCopy(out, nameW, nameBufferSize);
    return true;
  }
  return name && name[0] && toWide(name, out, nameBufferSize);
}

// The path that an existing name resolves to, every link followed,
// upper-cased for comparison and without a trailing separator (except at a
// root). False when the name cannot be opened.
bool resolvedPath(const WChar* name, WChar* out, size_t size) {
  HANDLE h = CreateFileW(sys(name), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Devices ("NUL") have no place among the folders.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return false;
  }
  DWORD n = GetFinalPathNameByHandleW(h, sys(out), DWORD(size), 0);
  CloseHandle(h);
  if (n == 0 || n >= size) return false;
  CharUpperBuffW(sys(out), n);
  if (n > 1 && out[n - 1] == '\\' && out[n - 2] != ':') out[n - 1] = 0;
  return true;
}

// Whether `inner` is `outer` (1), lies below it (0) or elsewhere (2).
int placeIn(const WChar* inner, const WChar* outer) {
  size_t n = wideLength(outer);
  for (size_t i = 0; i < n; i++)
    if (inner[i] != outer[i]) return osPlaceOutside;
  if (inner[n] == 0) return osPlaceCurrentFolder;
  return (inner[n] == '\\' || (n > 0 && outer[n - 1] == '\\')) ? osPlaceInside : osPlaceOutside;
}

// A plain-looking file whose resolved path lies in another folder than the
// name's own folder: a link (Wine shows Unix links to files so).
bool resolvesElsewhere(const WChar* name) {
  WChar full[nameBufferSize], folder[nameBufferSize], resolvedFolder[nameBufferSize];
  if (!resolvedPath(name, full, nameBufferSize)) return false;
  size_t cut = size_t(namePartW(name) - name);
  if (cut == 0) {
    folder[0] = '.';
    folder[1] = 0;
  } else {
    wideCopyN(folder, name, cut);
    folder[cut] = 0;
    // "d\" names the folder d; "X:\" stays the root.
    if (cut > 1 && folder[cut - 1] == '\\' && folder[cut - 2] != ':') folder[cut - 1] = 0;
  }
  if (!resolvedPath(folder, resolvedFolder, nameBufferSize)) return false;
  // The resolved name must be a direct child of the resolved folder.
  size_t n = wideLength(resolvedFolder);
  for (size_t i = 0; i < n; i++)
    if (full[i] != resolvedFolder[i]) return true;
  const WChar* rest = full + n;
  if (resolvedFolder[n - 1] != '\\') {
    if (*rest != '\\') return true;
    rest++;
  }
  for (; *rest; rest++)
    if (*rest == '\\') return true;
  return false;
}

}  // namespace

int osNameKind(const char* name, const WChar* nameW) {
  WChar w[nameBufferSize];
  if (!wideOf(name, nameW, w)) return osNameMissing;
  DWORD a = GetFileAttributesW(sys(w));
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? osNameMissing : osNamePlain;
  }
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return osNameLink;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return osNamePlain;
  return resolvesElsewhere(w) ? osNameLink : osNamePlain;
}

bool osRemoveLink(const char* name, const WChar* nameW) {
  WChar w[nameBufferSize];
  if (!wideOf(name, nameW, w)) return false;
  DWORD a = GetFileAttributesW(sys(w));
  // Only a file's own reparse point is deleted by name; Wine's plain-looking
  // links and folder links would take their targets with them.
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT) ||
      (a & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  return DeleteFileW(sys(w)) != 0;
}

int osPlaceOf(const char* name, const WChar* nameW) {
  WChar w[nameBufferSize], resolved[nameBufferSize], current[nameBufferSize];
  static const WChar dot[2] = {'.', 0};
  if (!wideOf(name, nameW, w) || !resolvedPath(w, resolved, nameBufferSize) ||
      !resolvedPath(dot, current, nameBufferSize))
    return osPlaceOutside;
  return placeIn(resolved, current);
}
