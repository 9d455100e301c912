/*
 * Translates between the names the engine uses, with '\' separators and in narrow or wide form,
 * and the UTF-8 names with '/' that POSIX calls take. Both directions go through wide text, so a
 * narrow name is first decoded from code page 1252. Failed POSIX calls are turned into Windows
 * error numbers and stored through osSetLastError. That step may query the file system to tell a
 * missing file from a missing folder.
 */
#include "platform/posix/host_names.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/charset.h"
#include "platform/os.h"
#include "platform/strings.h"

bool hostName(const char* name, const WChar* nameW, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  bool ok;
  // The wide name wins, since the narrow one may have lost characters in conversion.
  if (nameW && nameW[0]) {
    ok = wideToUtf8(nameW, out, size);
  } else {
    if (!name || !name[0]) return false;
    WChar wide[nameBufferSize * 2];
    ok = cp1252ToWide(name, wide, sizeof wide / sizeof wide[0]) && wideToUtf8(wide, out, size);
  }
  if (!ok) {
    out[0] = 0;
    return false;
  }
  // Safe to do bytewise: in UTF-8 each byte of a multi-byte character is 0x80 or above, so none
  // can look like '\'.
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
  return out[0] != 0;
}

bool engineNames(const char* host, char* name, size_t nameSize, WChar* nameW, size_t nameWSize) {
  WChar wide[nameBufferSize * 4];
  size_t room = sizeof wide / sizeof wide[0];
  const char* stop = utf8ToWide(host, wide, room);
  // Conversion stopped at the terminator only if the whole name was taken in.
  bool ok = *stop == 0;
  for (WChar* p = wide; *p; p++)
    if (*p == '/') *p = '\\';
  if (nameW) {
    if (!ok || wideLength(wide) >= nameWSize) {
      // A name that is incomplete or too long is emptied rather than cut. The narrow form below is
      // still produced, but the result is false.
      if (nameWSize) nameW[0] = 0;
      ok = false;
    } else {
      wideCopy(nameW, wide, nameWSize);
    }
  }
  if (name) {
    if (!wideToCp1252(wide, name, nameSize, nullptr)) ok = false;
  }
  return ok;
}

void setErrorFromErrno(int e, const char* host) {
  int code;
  switch (e) {
    case 0: code = 0; break;
    case ENOENT: {
      code = osErrorFileNotFound;
      // ENOENT does not say which part is missing, so the parent is checked: for "/a/b/c" without
      // a folder "/a/b" the code becomes path not found. A null host skips this, and a name
      // without '/' stays file not found.
      if (host) {
        char parent[hostNameSize];
        textCopy(parent, host, sizeof parent);
        char* slash = strrchr(parent, '/');
        if (slash) {
          // For "/x" the slash itself is the parent and must remain, or stat would get an empty
          // name.
          if (slash == parent)
            slash[1] = 0;
          else
            *slash = 0;
          struct stat st;
          if (stat(parent, &st) != 0 || !S_ISDIR(st.st_mode)) code = osErrorPathNotFound;
        }
      }
      break;
    }
    case ENOTDIR: code = osErrorPathNotFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: code = osErrorAccessDenied; break;
    case EEXIST: code = osErrorAlreadyExists; break;
    case ENOTEMPTY: code = osErrorDirNotEmpty; break;
    case EMFILE:
    case ENFILE: code = osErrorTooManyFiles; break;
    case ENOMEM: code = osErrorNotEnoughMemory; break;
    case ENOSPC: code = osErrorDiskFull; break;
    case ENAMETOOLONG: code = osErrorFilenameTooLong; break;
    case EINVAL: code = osErrorInvalidParameter; break;
    case EBADF: code = osErrorInvalidHandle; break;
    case EBUSY:
    case ETXTBSY: code = osErrorSharingViolation; break;
    case ELOOP: code = osErrorPathNotFound; break;
    default: code = 31; break;  // a general failure
  }
  osSetLastError(code);
}
