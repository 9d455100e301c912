// Arithmetic that each standard filter shares with its inverse in the writer,
// kept in one place so the two directions cannot drift apart.
#pragma once

#include <cstdint>
#include <cstring>

// Filters that keep their result in place may take almost all of the work
// area; those that write after the block only half of it.
enum : uint32_t { filterInPlaceLimit = 0x3C000, filterCopyingLimit = 0x1E000 };

// The work area is little-endian, as are the hosts we build for.
inline uint32_t loadLe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void storeLe32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// What the x86 filter makes of a call operand `a` at offset `o` (position
// after the opcode plus the block's file offset).
inline uint32_t x86DecodeOperand(uint32_t a, uint32_t o) {
  if (int32_t(a) < 0) return int32_t(a + o) >= 0 ? a + 0x1000000 : a;
  return a < 0x1000000 ? a - o : a;
}

// Moves the 20-bit targets of the IA-64 branch slots in each 16-byte bundle
// by the bundle number: forward when `encode`, back when decoding.
inline void ia64Branches(uint8_t* data, uint32_t size, uint32_t fileOffset, bool encode) {
  static const uint8_t slotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (size >= filterInPlaceLimit || size <= 21) return;
  uint32_t c = fileOffset >> 4;
  for (uint32_t p = 0; p < size - 21; p += 16, c++) {
    uint8_t* bundle = data + p;
    int t = int(bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    uint32_t m = slotMasks[t];
    for (uint32_t i = 0; i < 3; i++) {
      if (!(m & (1u << i))) continue;
      uint32_t s = 41 * i + 5;
      uint32_t opPos = s + 37;
      if (((loadLe32(bundle + opPos / 8) >> (opPos & 7)) & 0xF) != 5) continue;
      uint32_t pos = s + 13, shift = pos & 7;
      uint32_t w = loadLe32(bundle + pos / 8);
      uint32_t v = (w >> shift) & 0xFFFFF;
      uint32_t moved = (encode ? v + c : v - c) & 0xFFFFF;
      uint32_t mask = 0xFFFFFu << shift;
      storeLe32(bundle + pos / 8, (w & ~mask) | ((moved << shift) & mask));
    }
  }
}

inline int filterAbs(int v) { return v < 0 ? -v : v; }

// The RGB filter's prediction from the left, upper and upper-left bytes.
inline int rgbPredict(int left, int up, int upLeft) {
  int e = left + up - upLeft;
  int pa = filterAbs(e - left), pb = filterAbs(e - up), pc = filterAbs(e - upLeft);
  return pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
}

// The audio filter's adaptive predictor for one channel. Per byte: call
// predict(), then update() with the byte `x` and its coded form `s`
// (prediction - x).
struct AudioPredictor {
  int v = 0, t = 0, d1 = 0, d2 = 0, d3 = 0, w1 = 0, w2 = 0, w3 = 0;
  uint32_t e[7] = {};
  uint32_t counter = 0;

  uint32_t predict() {
    d3 = d2;
    d2 = t - d1;
    d1 = t;
    return (uint32_t(8 * v + w1 * d1 + w2 * d2 + w3 * d3) >> 3) & 0xFF;
  }

  void update(uint32_t x, uint32_t s) {
    t = int(int8_t(uint8_t(x - uint32_t(v))));
    v = int(x & 0xFF);
    int z = int(int8_t(uint8_t(s))) * 8;
    e[0] += uint32_t(filterAbs(z));
    e[1] += uint32_t(filterAbs(z - d1));
    e[2] += uint32_t(filterAbs(z + d1));
    e[3] += uint32_t(filterAbs(z - d2));
    e[4] += uint32_t(filterAbs(z + d2));
    e[5] += uint32_t(filterAbs(z - d3));
    e[6] += uint32_t(filterAbs(z + d3));
    if ((counter & 0x1F) == 0) {
      uint32_t best = 0;
      for (uint32_t k = 1; k < 7; k++)
        if (e[k] < e[best]) best = k;
      std::memset(e, 0, sizeof(e));
      switch (best) {
        case 1: if (w1 >= -16) w1--; break;
        case 2: if (w1 < 16) w1++; break;
        case 3: if (w2 >= -16) w2--; break;
        case 4: if (w2 < 16) w2++; break;
        case 5: if (w3 >= -16) w3--; break;
        case 6: if (w3 < 16) w3++; break;
        default: break;
      }
    }
    counter++;
  }
};
