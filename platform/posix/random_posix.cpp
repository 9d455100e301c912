/*
 * Fills a buffer with random bytes from the kernel, through getrandom on Linux and from
 * /dev/urandom for whatever is still lacking; it either fills the buffer completely or wipes it
 * and returns false.
 */
#include "platform/random.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include "platform/strings.h"

bool randomBytes(void* out, size_t size) {
  uint8_t* p = (uint8_t*)out;
  bool ok = true;
  size_t done = 0;
#if defined(__linux__)
  while (done < size) {
    ssize_t n = getrandom(p + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // no getrandom here: the device below
    }
    done += (size_t)n;
  }
#endif
  if (done < size) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    ok = fd >= 0;
    while (ok && done < size) {
      ssize_t n = read(fd, p + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      // End of file counts as failure too, otherwise the loop would never finish.
      if (n <= 0) ok = false;
      else done += (size_t)n;
    }
    if (fd >= 0) close(fd);
  }
  if (!ok) memWipe(out, size);
  return ok;
}
