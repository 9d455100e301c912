// SHA-1 (FIPS 180) with the classic buffering that the archive key
// derivation depends on.
//
// Feeding n bytes with b bytes already buffered first completes the buffered
// block with 64 - b bytes and compresses it, then compresses every further
// complete 64-byte block straight from the caller's bytes, and buffers the
// rest. Two ways of feeding exist:
//   - update(): the caller's bytes are never written;
//   - updateInPlace(): every block compressed straight from the caller's
//     bytes is left holding its last 16 message-schedule words W[64..79],
//     each as a little-endian 32-bit value. Archives of versions 29 to 35
//     derived their keys with this behaviour, so it must be reproduced
//     exactly; blocks taken from the internal buffer are never affected.
#pragma once

#include <cstddef>
#include <cstdint>

class Sha1 {
 public:
  Sha1() { init(); }

  // Starts a new computation.
  void init();

  // Feeds `length` bytes; `data` may be null when `length` is 0.
  void update(const uint8_t* data, size_t length);
  // Feeds `length` bytes, overwriting the blocks compressed straight from
  // `data` with their message schedule (see above).
  void updateInPlace(uint8_t* data, size_t length);

  // Applies the standard padding and length and gives the five state words
  // h0..h4. The object must be init()ed again before further use; to finish
  // a copy, copy the object first.
  void finish(uint32_t h[5]);
  // finish() as the standard 20-byte digest (each word big-endian).
  void digest(uint8_t out[20]);

  // One-shot digest of `length` bytes.
  static void hash(const void* data, size_t length, uint8_t out[20]);

  // Selects the compression code for blocks that are not overwritten:
  // true = the processor's SHA instructions when it has them (the default),
  // false = the portable code. Returns whether the SHA instructions are in use
  // afterwards. For tests and benchmarks.
  static bool useHardware(bool enable);

 private:
  uint32_t state[5];
  uint64_t count;  // bytes fed so far
  uint8_t buffer[64];
};
