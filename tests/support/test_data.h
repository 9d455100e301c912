// Data for the codecs' and the writer's tests: the same bytes for a seed on
// every run and system (some tests pin what the coders make of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/bytes.h"

// The random step behind every generator below (xorshift32).
inline uint32_t nextTestRandom(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Bytes without structure: nothing to compress.
inline Bytes noiseBytes(size_t size, uint32_t seed = 1) {
  Bytes out(size);
  uint32_t s = seed * 2654435761u + 7;
  for (auto& b : out) b = uint8_t(nextTestRandom(s) >> 24);
  return out;
}

// Text of words drawn from `words`, each followed by a line feed one time
// in `lineOneIn` and by a space otherwise (by nothing when `lineOneIn` is 0:
// the words bring their own).
inline Bytes wordText(size_t size, uint32_t seed, std::initializer_list<const char*> words,
                      uint32_t lineOneIn = 7) {
  Bytes out;
  uint32_t s = seed * 2654435761u + 1;
  while (out.size() < size) {
    const char* w = words.begin()[nextTestRandom(s) % words.size()];
    out.insert(out.end(), w, w + std::strlen(w));
    if (lineOneIn) out.push_back(nextTestRandom(s) % lineOneIn == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

// Program-like text.
inline Bytes textData(size_t size, uint32_t seed = 1) {
  return wordText(size, seed,
                  {"the",      "model",  "context", "symbol", "escape", "arena",  "of",
                   "and",      "a",      "to",      "in",     "is",     "order",  "range",
                   "decoder",  "return", "int",     "struct", "static", "const",  "void",
                   "#include", "{",      "}",       "(",      ");",     "\n",     "  "});
}

// Records of little-endian numbers with small deltas, zero padding and some
// noise: the shape of tables in executables.
inline Bytes binaryData(size_t size, uint32_t seed = 1) {
  Bytes out;
  uint32_t s = seed * 2654435761u + 3;
  uint32_t v = 0x401000;
  while (out.size() < size) {
    v += nextTestRandom(s) % 64;
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
    out.push_back(uint8_t(nextTestRandom(s) % 5));
    out.push_back(0);
    if (nextTestRandom(s) % 50 == 0) out.insert(out.end(), nextTestRandom(s) % 200, 0);
  }
  out.resize(size);
  return out;
}
