#include "platform/random.h"

#include <windows.h>
#include <ntsecapi.h>

#include <cstdint>

#include "platform/strings.h"

bool randomBytes(void* out, size_t size) {
  uint8_t* p = (uint8_t*)out;
  bool ok = true;
  for (size_t left = size; left && ok;) {
    ULONG n = left > 0x10000000 ? 0x10000000 : (ULONG)left;
    ok = RtlGenRandom(p, n) != FALSE;
    p += n;
    left -= n;
  }
  if (!ok) memWipe(out, size);
  return ok;
}
