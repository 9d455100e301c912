// Bits appended to a byte vector, most significant first: the LZ stream
// and the filter records' fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
 public:
  // Into a buffer of its own (see bytes()), or appending to `out`.
  BitWriter() : out(&own) {}
  explicit BitWriter(std::vector<uint8_t>* out) : out(out) {}
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;

  // Later whole bytes go to `next`; bits not yet a whole byte stay pending.
  void setOutput(std::vector<uint8_t>* next) { out = next; }

  void put(uint32_t value, int n) {  // n 0..32
    if (n == 0) return;
    acc = (acc << n) | (value & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1)));
    count += n;
    total += uint64_t(n);
    while (count >= 8) {
      count -= 8;
      out->push_back(uint8_t(acc >> count));
    }
  }
  // Many puts in a row: room for `maxBytes` more whole bytes is made at once
  // and putBulk stores them without a check each; endBulk gives back the
  // room not used. Between the two only putBulk may be called.
  void beginBulk(size_t maxBytes) {
    size_t at = out->size();
    out->resize(at + maxBytes + 4);
    dst = out->data() + at;
  }
  void putBulk(uint32_t value, int n) {  // n 0..32
    acc = (acc << n) | (uint64_t(value) & ((uint64_t(1) << n) - 1));
    count += n;
    total += uint64_t(n);
    if (count >= 32) {
      count -= 32;
      uint32_t w = uint32_t(acc >> count);
      dst[0] = uint8_t(w >> 24);
      dst[1] = uint8_t(w >> 16);
      dst[2] = uint8_t(w >> 8);
      dst[3] = uint8_t(w);
      dst += 4;
    }
  }
  void endBulk() {
    while (count >= 8) {
      count -= 8;
      *dst++ = uint8_t(acc >> count);
    }
    out->resize(size_t(dst - out->data()));
  }
  // Zero bits up to the next byte boundary.
  void alignToByte() {
    if (count & 7) put(0, 8 - (count & 7));
  }
  // Bits put since construction.
  uint64_t bitCount() const { return total; }
  // The output so far, pending bits in a zero-padded last byte.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b = *out;
    if (count > 0) b.push_back(uint8_t(acc << (8 - count)));
    return b;
  }

 private:
  std::vector<uint8_t> own;
  std::vector<uint8_t>* out;
  uint8_t* dst = nullptr;  // the next byte between beginBulk and endBulk
  uint64_t acc = 0;
  int count = 0;
  uint64_t total = 0;
};
