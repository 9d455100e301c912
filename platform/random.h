// The system's cryptographic random source (salts, keys).
#pragma once

#include <cstddef>

// Fills `out` with `size` bytes from the operating system's random source
// (getrandom or /dev/urandom on POSIX, RtlGenRandom on Windows). False when
// the source failed; `out` is then zeroed.
bool randomBytes(void* out, size_t size);
