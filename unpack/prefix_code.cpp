#include "unpack/prefix_code.h"

#include <cstring>

void PrefixCodeTable::buildCode(const uint8_t* lengths, uint32_t count) {
  if (count > maxSymbols) count = maxSymbols;
  uint32_t n[16] = {};
  for (uint32_t i = 0; i < count; i++) n[lengths[i] & 15]++;
  n[0] = 0;
  std::memset(symbols, 0, sizeof(symbols));
  limit[0] = 0;
  firstIndex[0] = 0;
  uint32_t fill[16];
  fill[0] = 0;
  uint32_t running = 0;
  for (int len = 1; len < 16; len++) {
    running = 2 * (running + n[len]);
    uint32_t lim = running << (15 - len);
    limit[len] = lim > 0xFFFF ? 0xFFFF : lim;
    firstIndex[len] = firstIndex[len - 1] + n[len - 1];
    fill[len] = firstIndex[len];
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t len = lengths[i] & 15;
    if (len != 0) symbols[fill[len]++] = i;
  }
  symbolCount = count;

  // The quick table: every prefix of quickBits bits whose code is at most
  // quickBits long decodes the same whatever bits follow it, because each
  // limit[L] is a multiple of 1 << (16 - L) or the cap 0xFFFF, which no
  // (v AND 0xFFFE) reaches.
  // Prefixes of one length form a run from limit[len - 1] to limit[len]
  // (limits never decrease), each symbol index 1 << (quickBits - len) of them.
  const uint32_t step = 16 - quickBits;
  uint32_t p = 0;
  for (uint32_t len = 1; len <= quickBits; len++) {
    const uint32_t end = (limit[len] + (1u << step) - 1) >> step;
    for (; p < end; p++) {
      uint32_t index = firstIndex[len] + (((p << step) - limit[len - 1]) >> (16 - len));
      quick[p] = (len << 16) | symbols[index < symbolCount ? index : 0];
    }
  }
  for (; p < (1u << quickBits); p++) quick[p] = 0;
}

uint32_t PrefixCodeTable::decodeValue(uint32_t v, int& length) const {
  v &= 0xFFFE;
  int len = 15;
  for (int l = 1; l < 15; l++) {
    if (v < limit[l]) {
      len = l;
      break;
    }
  }
  length = len;
  uint32_t index = firstIndex[len] + ((v - limit[len - 1]) >> (16 - len));
  if (index >= symbolCount) index = 0;
  return symbols[index];
}

