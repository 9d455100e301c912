// Numbers of the packed data that the decoder and the encoder must agree
// on: unpack versions, the LZ alphabets, the PPMd escape codes and the
// range coder's bounds. The LZ length and distance tables are in
// unpack/lz_tables.h.
#pragma once

#include <cstdint>

// Unpack versions of the entries our decoder reads. Both decode the same
// way; with encryption, 36 selects the key derivation that leaves the
// password's hash input alone (pack/encrypt.h).
enum : int {
  unpVerPlain = 29,
  unpVerHashVariant = 36,
};

// The LZ window and the longest match: 224 + 31 + 3 from the length code,
// and 2 more for a distance from lengthBonus2Distance on.
enum : uint32_t {
  windowBytes = 0x400000,
  maxMatch = 260,
};

// Symbols of the main alphabet: 0..255 are literals.
enum : uint32_t {
  symEndOfBlock = 256,  // then 1 bit: a new table set follows, or the entry ends
  symFilter = 257,      // a filter record follows
  symRepeatLast = 258,  // the last match again
  symOldDistance = 259, // 259..262: one of the four previous distances
  symShortMatch = 263,  // 263..270: length 2 at a short distance
  symLongMatch = 271,   // 271..298: length slot, then a distance slot
};

// Alphabet sizes, in the order their lengths appear in a table header.
enum : uint32_t {
  oldDistanceCount = 4,
  shortSlotCount = 8,
  mainCount = 299,
  distCount = 60,
  lowDistCount = 17,  // low four bits of a distance, or lowDistRepeatSym
  repLenCount = 28,
  tableCount = mainCount + distCount + lowDistCount + repLenCount,  // 404
  lengthsCount = 20,  // the code of a table header's lengths
};
static_assert(symLongMatch + repLenCount == mainCount, "main alphabet");

// The reach of the shorter forms: length-2 matches (short slots) go back at
// most 256 bytes, old-distance matches are at most 257 bytes long.
enum : uint32_t { maxShortDistance = 256, maxOldDistanceLength = 257 };

// Low-distance symbol 16: the previous low value, for this and 15 more
// long matches whose slot reads low bits.
enum : uint32_t { lowDistRepeatSym = 16, lowDistRepeatCount = 15 };

// Long matches gain a byte of length from each of these distances on.
enum : uint32_t {
  lengthBonus1Distance = 0x2000,
  lengthBonus2Distance = 0x40000,
};
inline uint32_t lengthBonus(uint32_t distance) {
  return uint32_t(distance >= lengthBonus1Distance) + uint32_t(distance >= lengthBonus2Distance);
}

// PPMd blocks: the byte that starts an escape (until a block header sets
// another), and the codes that follow it.
enum : uint32_t {
  ppmdDefaultEscape = 2,
  ppmdCodeTables = 0,   // an LZ table header (or another PPMd block header) follows
  ppmdCodeLiteral = 1,  // the escape byte itself as data
  ppmdCodeEnd = 2,      // the entry's data ends
  ppmdCodeFilter = 3,   // a filter record follows
  ppmdCodeMatch = 4,    // 3 distance bytes and a length byte
  ppmdCodeRun = 5,      // a length byte: the previous byte repeated
};

// The PPMd range coder normalises when the top byte of low settles, or
// the range drops below rangeBottom.
enum : uint32_t {
  rangeTop = 1u << 24,
  rangeBottom = 1u << 15,
};
