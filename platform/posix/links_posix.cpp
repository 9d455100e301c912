// Links on POSIX: lstat tells a symbolic link, realpath where a name leads.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os.h"
#include "platform/posix/host_names.h"

int osNameKind(const char* name, const WChar* nameW) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) return osNameMissing;
  struct stat st;
  // A name that exists but cannot be examined, say for lack of search permission, counts as plain,
  // so only a real absence reads as missing.
  if (lstat(host, &st) != 0)
    return (errno == ENOENT || errno == ENOTDIR) ? osNameMissing : osNamePlain;
  return S_ISLNK(st.st_mode) ? osNameLink : osNamePlain;
}

bool osRemoveLink(const char* name, const WChar* nameW) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) return false;
  struct stat st;
  // The link test comes before unlink because unlink would delete an ordinary file just as
  // readily.
  if (lstat(host, &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (unlink(host) != 0) {
    setErrorFromErrno(errno, host);
    return false;
  }
  return true;
}

int osPlaceOf(const char* name, const WChar* nameW) {
  char host[hostNameSize];
  if (!hostName(name, nameW, host)) return osPlaceOutside;
  char resolved[PATH_MAX], current[PATH_MAX];
  if (!realpath(host, resolved) || !realpath(".", current)) return osPlaceOutside;
  size_t n = strlen(current);
  if (strcmp(resolved, current) == 0) return osPlaceCurrentFolder;
  // The root holds everything; any other folder what lies below its "/".
  if (n == 1 || (strncmp(resolved, current, n) == 0 && resolved[n] == '/')) return osPlaceInside;
  return osPlaceOutside;
}
