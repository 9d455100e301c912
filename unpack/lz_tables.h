// Length and distance tables of the LZ block stream, shared by the decoder
// and the encoder so that both read the same numbers.
#pragma once

#include <cstdint>

// Match lengths: base value and extra bits per length slot.
inline constexpr uint8_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                           24, 28, 32, 40, 48, 56, 64,  80,  96,  112, 128, 160, 192, 224};
inline constexpr uint8_t lengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                           2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// The extra bits of a length slot by arithmetic (the decoder's hot loop
// saves a table load with it); equal to lengthBits for every slot.
constexpr uint32_t lengthExtraBits(uint32_t slot) { return slot < 8 ? 0 : (slot >> 2) - 1; }
constexpr bool lengthExtraBitsMatch() {
  for (uint32_t k = 0; k < 28; k++)
    if (lengthExtraBits(k) != lengthBits[k]) return false;
  return true;
}
static_assert(lengthExtraBitsMatch(), "length slot extra bits");

// Short matches: base distance and extra bits per short slot.
inline constexpr uint8_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceSlots {
  uint32_t base[60];
  uint8_t bits[60];
};

// Slots per number of extra bits: 4 with 0 bits, 2 each with 1..15, 14 with
// 16, none with 17, 12 with 18.
constexpr DistanceSlots makeDistanceSlots() {
  DistanceSlots t{};
  const uint8_t perBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  uint32_t base = 0;
  int slot = 0;
  for (int b = 0; b < 19; b++) {
    for (int i = 0; i < perBits[b]; i++) {
      t.base[slot] = base;
      t.bits[slot] = uint8_t(b);
      base += 1u << b;
      slot++;
    }
  }
  return t;
}
inline constexpr DistanceSlots distanceSlots = makeDistanceSlots();
static_assert(distanceSlots.base[59] == 3932160, "distance slot table");
