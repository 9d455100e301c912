// Bits appended to a byte vector, most significant first: the LZ stream
// and the filter records' fields.
#pragma once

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
  uint64_t acc = 0;
  int count = 0;
  uint64_t total = 0;
};
