// Bit reader over a 32 KB input buffer: most significant bit of each byte
// first. The reader never refills and never checks bounds; its owner keeps
// the bits it reads before the end of the valid data, and a peek (three
// bytes from bytePos) inside the buffer and its slack.
#pragma once

#include <cstdint>

class BitReader {
 public:
  enum : int {
    bufferSize = 0x8000,
    // Zeroed bytes after the buffer so that a peek past the valid data of a
    // damaged stream reads defined values inside the allocation.
    bufferSlack = 64,
    // The owners refill once the position comes within refillMargin bytes
    // of the end of the valid data: the LZ loop before an item, the PPMd
    // decoder when it passes the same point of a full buffer. Why 30
    // suffices is derived next to the LZ loop (unpack/decompressor.cpp).
    refillMargin = 30,
  };

  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  void resetPosition() { bytePos = 0; bitPos = 0; }

  // The next 16 bits, not consumed; the first stream bit is bit 15.
  uint32_t peek16() const {
    const uint8_t* p = buffer + bytePos;
    uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return (v >> (8 - bitPos)) & 0xFFFF;
  }
  void skipBits(int n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // An n-bit field, 1 <= n <= 16.
  uint32_t readBits(int n) {
    uint32_t v = peek16() >> (16 - n);
    skipBits(n);
    return v;
  }
  void alignToByte() { skipBits((8 - bitPos) & 7); }

  // Number field shared by filter records and filter bytecode: a 2-bit tag
  // selects a 4-bit, 8-bit (or negative 8-bit), 16-bit or 32-bit value.
  uint32_t readVarNumber();

  int32_t bytePos = 0;  // byte holding the next unread bit
  int32_t bitPos = 0;   // bits of that byte already consumed (0..7)
  uint8_t* buffer;      // bufferSize bytes, plus bufferSlack zeroed bytes
};
