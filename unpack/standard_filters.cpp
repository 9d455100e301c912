#include "unpack/standard_filters.h"

#include <cstring>

#include "platform/crc32.h"

const StandardFilterSignature standardFilterSignatures[7] = {
    {53, 0xAD576887u, StandardFilter::X86Call},
    {57, 0x3CD7E57Eu, StandardFilter::X86CallJump},
    {120, 0x3769893Fu, StandardFilter::Ia64Branch},
    {29, 0x0E06077Du, StandardFilter::Delta},
    {149, 0x1C2C5DC8u, StandardFilter::RgbImage},
    {216, 0xBC85E701u, StandardFilter::Audio},
    {40, 0x46B9C560u, StandardFilter::ByteEscape},
};

namespace {

enum : uint32_t {
  globalAddress = 0x3C000,
  outputSizeAt = globalAddress + 0x1C,
  outputOffsetAt = globalAddress + 0x20,
  // Filters that keep their result in place may take almost all of the work
  // area; those that write after the block only half of it.
  inPlaceLimit = 0x3C000,
  copyingLimit = 0x1E000,
};

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline int absInt(int v) { return v < 0 ? -v : v; }

void x86Filter(uint8_t* mem, uint32_t n, uint32_t fileOffset, bool jumps) {
  if (n >= inPlaceLimit || n <= 4) return;
  uint32_t limit = n - 4;
  uint32_t p = 0;
  while (p < limit) {
    if (jumps) {
      uint8_t b = mem[p++];
      if ((b & 0xFE) != 0xE8) continue;
    } else {
      const void* hit = std::memchr(mem + p, 0xE8, limit - p);
      if (hit == nullptr) return;
      p = uint32_t(static_cast<const uint8_t*>(hit) - mem) + 1;
    }
    uint32_t o = p + fileOffset;
    uint32_t a = load32(mem + p);
    if (int32_t(a) < 0) {
      if (int32_t(a + o) >= 0) store32(mem + p, a + 0x1000000);
    } else if (a < 0x1000000) {
      store32(mem + p, a - o);
    }
    p += 4;
  }
}

inline uint32_t getBits(const uint8_t* bundle, uint32_t pos, uint32_t width) {
  return (load32(bundle + pos / 8) >> (pos & 7)) & ((1u << width) - 1);
}
inline void setBits(uint8_t* bundle, uint32_t pos, uint32_t width, uint32_t value) {
  uint32_t shift = pos & 7;
  uint32_t mask = ((1u << width) - 1) << shift;
  uint32_t w = load32(bundle + pos / 8);
  store32(bundle + pos / 8, (w & ~mask) | ((value << shift) & mask));
}

void ia64Filter(uint8_t* mem, uint32_t n, uint32_t fileOffset) {
  static const uint8_t slotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (n >= inPlaceLimit || n <= 21) return;
  uint32_t c = fileOffset >> 4;
  for (uint32_t p = 0; p < n - 21; p += 16, c++) {
    uint8_t* bundle = mem + p;
    int t = int(bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    uint32_t m = slotMasks[t];
    for (uint32_t i = 0; i < 3; i++) {
      if (!(m & (1u << i))) continue;
      uint32_t s = 41 * i + 5;
      if (getBits(bundle, s + 37, 4) != 5) continue;
      uint32_t v = getBits(bundle, s + 13, 20);
      setBits(bundle, s + 13, 20, (v - c) & 0xFFFFF);
    }
  }
}

void deltaFilter(uint8_t* mem, uint32_t n, uint32_t channels) {
  store32(mem + outputOffsetAt, n);
  if (n >= copyingLimit) return;
  if (channels > n) channels = n;  // further channels have no bytes
  uint32_t src = 0;
  for (uint32_t j = 0; j < channels; j++) {
    uint8_t v = 0;
    for (uint32_t q = n + j; q < 2 * n; q += channels) {
      v = uint8_t(v - mem[src++]);
      mem[q] = v;
    }
  }
}

void rgbFilter(uint8_t* mem, uint32_t n, uint32_t stride, uint32_t green) {
  store32(mem + outputOffsetAt, n);
  if (n >= copyingLimit) return;
  uint8_t* d = mem + n;
  uint32_t w = stride - 3;
  int32_t size = int32_t(n);
  uint32_t src = 0;
  for (uint32_t j = 0; j < 3; j++) {
    uint32_t v = 0;
    for (uint32_t i = j; i < n; i += 3) {
      uint32_t prediction = v;
      // Predict from the row above only while that stays inside the output:
      // a stride far from the real one must not reach other memory.
      int32_t up = int32_t(i - w);
      if (up >= 3 && up < size) {
        int u = d[up], ul = d[up - 3], left = int(v);
        int e = left + u - ul;
        int pa = absInt(e - left), pb = absInt(e - u), pc = absInt(e - ul);
        prediction = uint32_t(pa <= pb && pa <= pc ? left : pb <= pc ? u : ul);
      }
      v = (prediction - mem[src++]) & 0xFF;
      d[i] = uint8_t(v);
    }
  }
  if (green >= n) return;  // a green offset outside the block has no bytes
  for (uint32_t i = green; int32_t(i) < size - 2; i += 3) {
    uint8_t g = d[i + 1];
    d[i] = uint8_t(d[i] + g);
    d[i + 2] = uint8_t(d[i + 2] + g);
  }
}

void audioFilter(uint8_t* mem, uint32_t n, uint32_t channels) {
  store32(mem + outputOffsetAt, n);
  if (n >= copyingLimit) return;
  if (channels > n) channels = n;
  uint8_t* d = mem + n;
  uint32_t src = 0;
  for (uint32_t j = 0; j < channels; j++) {
    int v = 0, t = 0, d1 = 0, d2 = 0, d3 = 0, w1 = 0, w2 = 0, w3 = 0;
    uint32_t e[7] = {};
    uint32_t counter = 0;
    for (uint32_t i = j; i < n; i += channels) {
      d3 = d2;
      d2 = t - d1;
      d1 = t;
      uint32_t prediction = (uint32_t(8 * v + w1 * d1 + w2 * d2 + w3 * d3) >> 3) & 0xFF;
      uint32_t s = mem[src++];
      uint32_t x = prediction - s;
      d[i] = uint8_t(x);
      t = int(int8_t(uint8_t(x - uint32_t(v))));
      v = int(x & 0xFF);
      int z = int(int8_t(uint8_t(s))) * 8;
      e[0] += uint32_t(absInt(z));
      e[1] += uint32_t(absInt(z - d1));
      e[2] += uint32_t(absInt(z + d1));
      e[3] += uint32_t(absInt(z - d2));
      e[4] += uint32_t(absInt(z + d2));
      e[5] += uint32_t(absInt(z - d3));
      e[6] += uint32_t(absInt(z + d3));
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
  }
}

void byteEscapeFilter(uint8_t* mem, uint32_t n) {
  if (n >= copyingLimit) return;
  uint32_t src = 0, dst = n;
  while (src < n) {
    uint8_t b = mem[src++];
    if (b == 2) {
      uint8_t y = mem[src++];  // at most mem[n]: inside the memory
      b = y == 2 ? 2 : uint8_t(y - 32);
    }
    mem[dst++] = b;
  }
  store32(mem + outputOffsetAt, n);
  store32(mem + outputSizeAt, dst - n);
}

}  // namespace

StandardFilter recogniseStandardFilter(const uint8_t* code, uint32_t size) {
  uint32_t crc = 0;
  bool crcDone = false;
  for (const StandardFilterSignature& s : standardFilterSignatures) {
    if (s.length != size) continue;
    if (!crcDone) {
      crc = crc32(code, size);
      crcDone = true;
    }
    if (s.crc == crc) return s.kind;
  }
  return StandardFilter::none;
}

void runStandardFilter(StandardFilter kind, uint8_t* memory, const uint32_t* regs) {
  uint32_t n = regs[4];
  switch (kind) {
    case StandardFilter::X86Call: x86Filter(memory, n, regs[6], false); break;
    case StandardFilter::X86CallJump: x86Filter(memory, n, regs[6], true); break;
    case StandardFilter::Ia64Branch: ia64Filter(memory, n, regs[6]); break;
    case StandardFilter::Delta: deltaFilter(memory, n, regs[0]); break;
    case StandardFilter::RgbImage: rgbFilter(memory, n, regs[0], regs[1]); break;
    case StandardFilter::Audio: audioFilter(memory, n, regs[0]); break;
    case StandardFilter::ByteEscape: byteEscapeFilter(memory, n); break;
    default: break;
  }
}
