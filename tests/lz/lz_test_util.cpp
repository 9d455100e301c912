/*
 * Supplies test input: file contents up to a limit, and repeatable text or noise that a xorshift
 * generator derives from a seed.
 */
#include "lz/lz_test_util.h"

#include <cstdio>

Bytes readFileBytes(const std::string& path, size_t limit) {
  Bytes data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  uint8_t block[65536];
  size_t n;
  // Checked only before a read, so the last block may overshoot the limit; the resize below trims
  // it.
  while (data.size() < limit && (n = std::fread(block, 1, sizeof(block), f)) > 0)
    data.insert(data.end(), block, block + n);
  std::fclose(f);
  if (data.size() > limit) data.resize(limit);
  return data;
}

namespace {
uint32_t next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}
}  // namespace

// Word salad with a skewed vocabulary: compresses like prose.
Bytes sampleText(size_t size, uint32_t seed) {
  static const char* words[] = {"the", "of", "and", "window", "decoder", "table", "length",
                                "distance", "match", "literal", "stream", "entry", "solid",
                                "archive", "a", "is", "in", "to", "block", "symbol", "code"};
  const size_t count = sizeof(words) / sizeof(words[0]);
  Bytes out;
  // Xorshift never leaves a zero state, hence the forced low bit; seeds 6 and 7 give the same
  // text.
  uint32_t s = seed | 1;
  while (out.size() < size) {
    uint32_t r = next(s);
    // Squaring favours early words: remainders 0 to 4 give index 0, while 20 gives 400 / 21 = 19.
    const char* w = words[(r % count) * (r % count) / count];
    while (*w) out.push_back(uint8_t(*w++));
    out.push_back((r >> 20) % 11 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

Bytes randomBytes(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t s = seed | 1;
  for (auto& b : out) b = uint8_t(next(s) >> 7);
  return out;
}
