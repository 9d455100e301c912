// Canonical prefix codes with 4-bit code lengths (1..15; 0 = symbol unused).
//
// A table is built from a list of code lengths and decodes one symbol from a
// BitReader. Incomplete and over-subscribed length sets are accepted: the
// decode result is then defined by the limit / firstIndex rule below (limits
// capped at 0xFFFF, an index at or beyond symbolCount decodes as symbols[0]).
// A lookup on the first quickBits bits gives the same result as that rule
// for every code of at most quickBits bits; longer codes fall back to it.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/format_constants.h"

class PrefixCodeTable {
 public:
  enum : uint32_t { maxSymbols = mainCount, quickBits = 10, maxLength = 15 };

  // Fills the table from `count` (<= maxSymbols) code lengths; each length is
  // taken modulo 16.
  void buildCode(const uint8_t* lengths, uint32_t count);

  // Consumes one code and returns its symbol. `Reader` is a BitReader or
  // the decoder's register copy of one (peek16 and skipBits).
  template <class Reader>
  uint32_t decodeSymbol(Reader& reader) const {
    uint32_t v = reader.peek16() & 0xFFFE;
    uint32_t q = quick[v >> (16 - quickBits)];
    if (q != 0) {
      reader.skipBits(int(q >> 16));
      return q & 0xFFFF;
    }
    int len = slowLength(v);
    reader.skipBits(len);
    return slowSymbol(v, len);
  }

  // The reference rule on a 16-bit value (lowest bit ignored): sets `length`
  // to the code length and returns the symbol. Used for the long codes and by
  // tests that compare the lookup with the rule.
  uint32_t decodeValue(uint32_t v, int& length) const;

  uint32_t symbolCount = 0;
  uint32_t limit[16] = {};
  uint32_t firstIndex[16] = {};
  uint32_t symbols[maxSymbols] = {};

 private:
  int slowLength(uint32_t v) const {
    for (int l = quickBits + 1; l < int(maxLength); l++)
      if (v < limit[l]) return l;
    return maxLength;
  }
  uint32_t slowSymbol(uint32_t v, int len) const {
    uint32_t index = firstIndex[len] + ((v - limit[len - 1]) >> (16 - len));
    return symbols[index < symbolCount ? index : 0];
  }
  // (length << 16) | symbol for prefixes whose code has at most quickBits
  // bits; 0 for prefixes of longer codes.
  uint32_t quick[1u << quickBits] = {};
};
