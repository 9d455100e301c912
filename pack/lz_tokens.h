// The LZ encoder's tokens: what the parsers hand to the block writer, and
// the slot numbers that both read off a length or a distance.
#pragma once

#include <cstdint>

#include "unpack/format_constants.h"
#include "unpack/lz_tables.h"

// One token, already resolved to its main symbol (the choice between the
// repeat, old distances, short and long matches depends only on the
// distance history, not on the tables). For symFilter, `dist` indexes the
// block writer's queued record bytes.
struct Token {
  uint16_t sym;   // main symbol
  uint16_t len;   // match length (literal: the byte)
  uint32_t dist;  // match distance
};

// Length - 2 (0..256) -> the length slot with the largest base <= it.
struct LengthSlots {
  uint8_t slot[257];
};

constexpr LengthSlots makeLengthSlots() {
  LengthSlots t{};
  int k = 0;
  for (uint32_t v = 0; v < 257; v++) {
    while (k < int(repLenCount) - 1 && lengthBase[k + 1] <= v) k++;
    t.slot[v] = uint8_t(k);
  }
  return t;
}
inline constexpr LengthSlots lengthSlots = makeLengthSlots();

// Slot of a coded distance value v = distance - 1.
inline uint32_t distanceSlot(uint32_t v) {
  if (v < 4) return v;
  // Slots come in pairs per bit count below 16 bits.
  if (v < 0x20000) {
    int top = 31 - __builtin_clz(v);  // v in [2^top, 2^(top+1))
    return uint32_t(2 * top + ((v >> (top - 1)) & 1));
  }
  uint32_t lo = 34, hi = distCount - 1;
  while (lo < hi) {
    uint32_t mid = (lo + hi + 1) / 2;
    if (distanceSlots.base[mid] <= v) lo = mid; else hi = mid - 1;
  }
  return lo;
}

// Slot of a length-2 match at `dist` (1..256).
inline uint32_t shortSlot(uint32_t dist) {
  uint32_t k = 0;
  while (k < shortSlotCount - 1 && shortBase[k + 1] + 1u <= dist) k++;
  return k;
}

// Distance slots from this one on send their low four bits through the
// low-distance code.
enum : uint32_t { firstLowDistSlot = 10 };
