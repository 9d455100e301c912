// The block writer on fixed token lists: the exact bytes it writes, and the
// data our Decompressor reads back from them.
#include <gtest/gtest.h>

#include "lz/lz_test_util.h"
#include "pack/lz_block_writer.h"
#include "platform/crc32.h"

namespace {

// Token lists built by hand, with the data they stand for.
struct TokenScript {
  std::vector<Token> tokens;
  Bytes data;

  void literal(uint8_t c) {
    tokens.push_back(Token{c, c, 0});
    data.push_back(c);
  }
  void copy(uint32_t len, uint32_t dist) {
    for (uint32_t i = 0; i < len; i++) data.push_back(data[data.size() - dist]);
  }
  // A long match: length slot from the length less its distance bonus.
  void longMatch(uint32_t len, uint32_t dist) {
    uint32_t k = lengthSlots.slot[len - lengthBonus(dist) - 3];
    tokens.push_back(Token{uint16_t(symLongMatch + k), uint16_t(len), dist});
    copy(len, dist);
  }
  void shortMatch(uint32_t dist) {
    tokens.push_back(Token{uint16_t(symShortMatch + shortSlot(dist)), 2, dist});
    copy(2, dist);
  }
  // The n-th previous distance (the caller keeps the history).
  void oldDistance(uint32_t n, uint32_t len, uint32_t dist) {
    tokens.push_back(Token{uint16_t(symOldDistance + n), uint16_t(len), dist});
    copy(len, dist);
  }
  void repeatLast(uint32_t len, uint32_t dist) {
    tokens.push_back(Token{uint16_t(symRepeatLast), uint16_t(len), dist});
    copy(len, dist);
  }
};

Bytes decodeAll(const Bytes& packed, uint64_t size, DecodeCounts* counts) {
  Bytes padded = packed;
  padded.resize(padded.size() + 64, 0);
  return decodeFresh(padded, size, counts);
}

// Writes the tokens as one entry; `split` tokens go in a chunk of their own
// first (0: one chunk).
Bytes writeEntry(const std::vector<Token>& tokens, size_t split, LzEncodeCounts& counts) {
  Bytes out;
  LzBlockWriter w(counts);
  w.setOutput(&out);
  for (size_t i = 0; i < tokens.size(); i++) {
    if (i == split && split != 0) w.writeChunk(false);
    w.add(tokens[i]);
  }
  w.writeChunk(true);
  w.endEntry(false);
  return out;
}

std::string hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t c : b) {
    snprintf(t, sizeof t, "%02X", c);
    s += t;
  }
  return s;
}

TEST(BlockWriter, OneLiteralGivesTheHeaderWorkedOutByHand) {
  // 'A' and the end marker get 1-bit codes 0 and 1. The lengths code: 19
  // (zero runs) 1 bit, 1 and 18 2 bits; its 20 lengths 0 2 [16 zeros] 2 1
  // are 0, 2, (15, 14), 2, 1. The 404 lengths: 65 zeros, 1, 190 zeros (138
  // + 52), 1, 147 zeros (138 + 9). Then 'A', the end marker and "entry
  // ends, tables kept".
  LzEncodeCounts counts;
  TokenScript s;
  s.literal('A');
  Bytes packed = writeEntry(s.tokens, 0, counts);
  EXPECT_EQ(hex(packed), "00BF884DA7F299FFC8");
  EXPECT_EQ(decodeAll(packed, 1, nullptr), s.data);
  EXPECT_EQ(counts.newTables, 1u);
  EXPECT_EQ(counts.entryEndsKeep, 1u);
}

// Every kind of match, the low-distance repeat, and a second chunk that
// brings a table set of its own.
TokenScript everyKind() {
  TokenScript s;
  for (int i = 0; i < 48; i++) s.literal(uint8_t('a' + i % 26) ^ uint8_t(i / 26));
  s.longMatch(8, 4);         // slot 3, no extra bits
  s.shortMatch(4);           // history: 4, 4
  s.oldDistance(0, 3, 4);
  s.repeatLast(3, 4);
  s.longMatch(5, 40);        // slot 10: its low bits through their own code
  for (int i = 0; i < 17; i++) {  // 16 of them share their low bits: the repeat symbol
    s.literal('z');
    s.longMatch(4 + i % 3, 40);
  }
  for (int i = 0; i < 300; i++) s.literal(uint8_t(i * 7));
  s.longMatch(20, 200);
  s.oldDistance(1, 10, 40);  // history: 200, 40, ...
  s.longMatch(258, 301);
  return s;
}

TEST(BlockWriter, EveryKindOfTokenDecodesAndKeepsItsBytes) {
  const TokenScript s = everyKind();
  for (size_t split : {size_t(0), size_t(52)}) {
    SCOPED_TRACE(split);
    LzEncodeCounts counts;
    Bytes packed = writeEntry(s.tokens, split, counts);
    DecodeCounts dc;
    EXPECT_EQ(decodeAll(packed, s.data.size(), &dc), s.data);
    EXPECT_EQ(counts.literals, 48u + 17u + 300u);
    EXPECT_EQ(counts.shortMatches, 1u);
    EXPECT_EQ(counts.oldDistance[0], 1u);
    EXPECT_EQ(counts.oldDistance[1], 1u);
    EXPECT_EQ(counts.repeatLast, 1u);
    EXPECT_EQ(counts.longMatches, 1u + 1u + 17u + 2u);
    EXPECT_EQ(counts.lowDistRepeats, 1u);
    EXPECT_EQ(dc.lowDistRepeats, 1u);
    EXPECT_EQ(counts.newTables + counts.deltaTables, split == 0 ? 1u : 2u);
    EXPECT_EQ(counts.blockEnds, split == 0 ? 0u : 1u);
    // The bytes as this writer first wrote them (size and CRC-32).
    EXPECT_EQ(packed.size(), split == 0 ? 456u : 436u);
    EXPECT_EQ(crc32(packed.data(), packed.size()), split == 0 ? 0x0F687FCEu : 0xB1C2B3BDu);
  }
}

TEST(BlockWriter, PpmdHandOverEndsTheBlockOnlyWhenTablesAreInForce) {
  LzEncodeCounts counts;
  Bytes out;
  LzBlockWriter w(counts);
  w.setOutput(&out);
  w.endForPpmd();  // the decoder reads a header anyway
  EXPECT_TRUE(out.empty());
  w.add(Token{'x', 'x', 0});
  w.writeChunk(false);
  size_t before = out.size();
  w.endForPpmd();
  EXPECT_EQ(counts.ppmdHandovers, 1u);
  EXPECT_GT(out.size(), before);
  // LZ resumes with a table header of its own.
  w.add(Token{'y', 'y', 0});
  w.writeChunk(true);
  EXPECT_EQ(counts.newTables + counts.deltaTables, 2u);
}

}  // namespace
