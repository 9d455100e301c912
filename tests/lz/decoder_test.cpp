// The decoder on hand-built streams: prefix tables, number fields, table
// headers, the match forms and their edge cases, stops and output limits.
#include <gtest/gtest.h>

#include <cstring>

#include "lz/lz_test_util.h"
#include "support/test_frontend.h"
#include "unpack/bit_reader.h"
#include "unpack/prefix_code.h"

namespace {

// Loads `data` into a reader's buffer.
void load(BitReader& r, const Bytes& data) {
  std::memset(r.buffer, 0, BitReader::bufferSize);
  std::memcpy(r.buffer, data.data(), data.size());
  r.resetPosition();
}

TEST(PrefixCode, LookupDecodesLikeTheLimitRule) {
  // Complete, incomplete, over-subscribed and empty length sets.
  std::vector<std::vector<uint8_t>> sets;
  sets.push_back(std::vector<uint8_t>(299, 9));
  sets.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15});
  sets.push_back({3, 3, 0, 5, 14, 14, 12, 0, 1});
  sets.push_back({1, 1, 1, 2, 2, 15, 15, 15});           // over-subscribed
  sets.push_back(std::vector<uint8_t>(20, 0));          // nothing coded
  sets.push_back({0, 0, 0, 7});                           // one symbol
  std::vector<uint8_t> random(299);
  uint32_t seed = 99;
  for (auto& v : random) v = uint8_t((seed = seed * 1103515245 + 12345) >> 27) & 15;
  sets.push_back(random);
  for (size_t n = 0; n < sets.size(); n++) {
    PrefixCodeTable t;
    t.buildCode(sets[n].data(), uint32_t(sets[n].size()));
    BitReader r;
    for (uint32_t v = 0; v < 0x10000; v++) {
      Bytes data = {uint8_t(v >> 8), uint8_t(v), 0, 0};
      load(r, data);
      int len;
      uint32_t expect = t.decodeValue(v, len);
      uint32_t got = t.decodeSymbol(r);
      ASSERT_EQ(got, expect) << "set " << n << " v " << v;
      ASSERT_EQ(r.bytePos * 8 + r.bitPos, len) << "set " << n << " v " << v;
    }
  }
}

TEST(PrefixCode, IndexBeyondTheAlphabetAndZeroedTail) {
  // Two codes of length 2 (00, 01): values from 10.. fall to length 15 with
  // an index past the table, which reads symbols[0].
  uint8_t lengths[4] = {0, 2, 0, 2};
  PrefixCodeTable t;
  t.buildCode(lengths, 4);
  int len;
  EXPECT_EQ(t.decodeValue(0x0000, len), 1u);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(t.decodeValue(0x4000, len), 3u);
  EXPECT_EQ(t.decodeValue(0xFFFE, len), 1u);  // index >= symbolCount -> symbols[0]
  EXPECT_EQ(len, 15);
  // An index inside the table past the coded symbols reads the zeroed tail.
  uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  t.buildCode(one, 8);
  EXPECT_EQ(t.decodeValue(0x0000, len), 7u);
  EXPECT_EQ(t.decodeValue(0x8000, len), 0u);  // length 15, index 1: the tail
  EXPECT_EQ(len, 15);
}

TEST(BitReader, VarNumberForms) {
  struct Case {
    Bytes bits;
    uint32_t value;
    int consumed;
  } cases[] = {
      {{0x24, 0x00}, 9, 6},                          // 00 1001
      {{0x4B, 0xC0}, 0x2F, 10},                      // 01 00101111
      {{0x40, 0x5C}, 0xFFFFFF17, 14},                // 01 0000 00010111
      {{0x84, 0x8D, 0x00}, 0x1234, 18},              // 10 + 16 bits
      {{0xC4, 0x8D, 0x15, 0x9E, 0x00}, 0x12345678, 34},
  };
  BitReader r;
  for (const Case& c : cases) {
    load(r, c.bits);
    EXPECT_EQ(r.readVarNumber(), c.value);
    EXPECT_EQ(r.bytePos * 8 + r.bitPos, c.consumed);
  }
}

Bytes run(const Bytes& packed, uint64_t size, DecodeCounts* counts = nullptr) {
  return decodeFresh(packed, size, counts);
}

TEST(LzDecoder, MatchFormsAndLengthBonus) {
  resetTestState();
  Stream s;
  s.sym(258);  // repeat before any match: nothing
  for (int i = 0; i < 8; i++) s.literal(uint8_t('a' + i));
  s.sym(263);  // short match, base 0: distance 1 + 2 bits
  s.b.put(1, 2);  // distance 2 -> "gh"
  s.sym(258);     // again "gh"
  Bytes expect = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'g', 'h', 'g', 'h'};
  s.longMatch(5, 12);  // distance 12: slot 7 (no low code) -> "abcde"
  for (char c : std::string("abcde")) expect.push_back(uint8_t(c));
  s.sym(260);  // old distance 1 (= 2): repeat length slot 1 -> 3 bytes
  s.b.put(1, 5);
  for (int i = 0; i < 3; i++) expect.push_back(expect[expect.size() - 2]);
  s.endEntry(false);
  DecodeCounts c;
  EXPECT_EQ(run(s.bytes(), expect.size(), &c), expect);
  EXPECT_EQ(c.repeatLast, 2u);
  EXPECT_EQ(c.shortMatches, 1u);
  EXPECT_EQ(c.longMatches, 1u);
  EXPECT_EQ(c.oldDistance[1], 1u);
  EXPECT_EQ(c.entryEnds, 1u);
}

TEST(LzDecoder, MatchCopiesOfEveryWidth) {
  resetTestState();
  // Each length up to 40 (and some longer) at distances around the copy
  // widths, each followed by a literal so that every copy starts afresh.
  Stream s;
  Bytes expect;
  for (int i = 0; i < 300; i++) {
    uint8_t c = uint8_t(i * 13 + (i >> 3));
    s.literal(c);
    expect.push_back(c);
  }
  for (uint32_t dist : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 250u})
    for (uint32_t len = 3; len <= 70; len += len < 40 ? 1 : 15) {
      s.longMatch(len, dist, int((dist - 1) & 15));
      for (uint32_t i = 0; i < len; i++) expect.push_back(expect[expect.size() - dist]);
      s.literal(uint8_t(len));
      expect.push_back(uint8_t(len));
    }
  s.endEntry(false);
  EXPECT_EQ(run(s.bytes(), expect.size()), expect);
}

TEST(LzDecoder, OldDistancesMoveToTheFront) {
  resetTestState();
  // Four distances by short matches, then each old-distance symbol in turn:
  // the entry used moves to the front, the ones before it move up by one.
  Stream s;
  Bytes expect;
  for (int i = 0; i < 64; i++) {
    s.literal(uint8_t(' ' + i));
    expect.push_back(uint8_t(' ' + i));
  }
  std::vector<uint32_t> old(4, 0);
  auto copy = [&](uint32_t len, uint32_t dist) {
    for (uint32_t i = 0; i < len; i++) expect.push_back(expect[expect.size() - dist]);
  };
  for (uint32_t d : {17u, 20u, 23u, 29u}) {
    s.sym(266);  // short slot 3: distance 17 + 4 bits
    s.b.put(d - 17, 4);
    copy(2, d);
    old.insert(old.begin(), d);
    old.pop_back();
  }
  for (uint32_t n : {3u, 2u, 1u, 0u, 3u, 1u, 2u}) {
    s.sym(259 + n);
    s.b.put(1, 5);  // repeat length slot 1: 3 bytes
    const uint32_t d = old[n];
    old.erase(old.begin() + n);
    old.insert(old.begin(), d);
    copy(3, d);
  }
  s.endEntry(false);
  DecodeCounts c;
  EXPECT_EQ(run(s.bytes(), expect.size(), &c), expect);
  EXPECT_EQ(c.oldDistance[3], 2u);
}

TEST(LzDecoder, LongDistancesAddLength) {
  resetTestState();
  for (uint32_t distance : {0x1FFFu, 0x2000u, 0x3FFFFu, 0x40000u}) {
    SCOPED_TRACE(distance);
    Stream s;
    Bytes expect;
    for (uint32_t i = 0; i < distance; i++) {
      uint8_t c = uint8_t(i * 7 + (i >> 8));
      s.literal(c);
      expect.push_back(c);
    }
    s.longMatch(6, distance, int((distance - 1) & 15));
    // Coded as 6 - bonus; the decoder adds the bonus back.
    for (uint32_t i = 0; i < 6; i++) expect.push_back(expect[expect.size() - distance]);
    s.endEntry(false);
    EXPECT_EQ(run(s.bytes(), expect.size()), expect);
  }
}

TEST(LzDecoder, LowDistanceRepeat) {
  resetTestState();
  Stream s;
  Bytes expect;
  for (int i = 0; i < 100; i++) {
    s.literal(uint8_t(i));
    expect.push_back(uint8_t(i));
  }
  auto copy = [&](uint32_t len, uint32_t dist) {
    for (uint32_t i = 0; i < len; i++) expect.push_back(expect[expect.size() - dist]);
  };
  s.longMatch(3, 40, 7);  // low 7 (distance 40: value 39 = 32 + 7)
  copy(3, 40);
  s.longMatch(3, 56, 16);  // symbol 16: slot base 48 + the previous low (7)
  copy(3, 56);
  for (int i = 0; i < 15; i++) {  // the next 15 long matches reuse 7 without a symbol
    s.longMatch(3, 72, -1);
    copy(3, 64 + 7 + 1);
  }
  s.longMatch(3, 40, 7);  // the repeat is used up: low read again
  copy(3, 40);
  s.endEntry(false);
  DecodeCounts c;
  EXPECT_EQ(run(s.bytes(), expect.size(), &c), expect);
  EXPECT_EQ(c.lowDistRepeats, 1u);
}

TEST(LzDecoder, TableHeaderDeltaAndReset) {
  resetTestState();
  // Block 1 with the fixed set, then 256 + bit 15 and a header with bit 14
  // that keeps every length (all differences 0), then one with bit 14 clear
  // that must read the lengths from zero.
  Stream s;
  s.literal('x');
  s.sym(256);
  s.b.put(1, 1);
  s.header(true);
  s.literal('y');
  s.sym(256);
  s.b.put(1, 1);
  s.header(false);
  s.literal('z');
  s.endEntry(false);
  DecodeCounts c;
  EXPECT_EQ(run(s.bytes(), 3, &c), (Bytes{'x', 'y', 'z'}));
  EXPECT_EQ(c.tableHeaders, 3u);
  EXPECT_EQ(c.keptTableHeaders, 1u);
  EXPECT_EQ(c.blockEnds, 2u);
}

TEST(LzDecoder, EntryEndBit14AcrossSolidEntries) {
  resetTestState();
  for (bool newTables : {false, true}) {
    SCOPED_TRACE(newTables);
    Decompressor dec(nullptr);
    MemoryIo io;
    dec.io = &io;
    dec.setWindow(nullptr);
    Stream first;
    first.literal('a');
    first.endEntry(newTables);
    EXPECT_EQ(decodeEntry(dec, io, first.bytes(), 1, false), Bytes{'a'});
    // The second entry starts with a header only when bit 14 said so.
    Bits second;
    Stream withHeader;
    if (newTables) second = withHeader.b;
    second.put(263, 9);  // short match distance 1: "aa"
    second.put(0, 2);
    second.put(256, 9);
    second.put(0, 2);
    Bytes packed = second.bytes;
    packed.resize(packed.size() + 64, 0);
    EXPECT_EQ(decodeEntry(dec, io, packed, 2, true), (Bytes{'a', 'a'}));
  }
}

TEST(LzDecoder, MatchEndingOnUnflushedDataKeepsTheWindow) {
  resetTestState();
  // Nothing is flushed while 261 or more bytes are free; then one 260-byte
  // match fills the window exactly up to the unflushed data at 0.
  const uint32_t windowSize = Decompressor::windowSize;
  const uint32_t distance = 0x50000;
  Stream s;
  fillWindow(s, windowSize - 261);
  s.literal('b');
  s.longMatch(260, distance, int((distance - 1) & 15));
  s.literal('c');
  s.endEntry(false);
  Bytes got = run(s.bytes(), windowSize + 1);
  ASSERT_EQ(got.size(), windowSize + 1);
  Bytes expect(windowSize - 260, 'a');
  expect.back() = 'b';
  expect.insert(expect.end(), 260, 'a');
  expect.push_back('c');
  EXPECT_TRUE(got == expect);
}

TEST(LzDecoder, DistancesNearTheWholeWindow) {
  resetTestState();
  // After the window has wrapped, a distance a few bytes short of the whole
  // window reads a source just ahead of the destination: each byte must be
  // taken before the copy overwrites it. (A chunked copy once took a source
  // fewer than 8 bytes ahead as "behind" and re-read bytes it had replaced.)
  const uint32_t windowSize = Decompressor::windowSize;
  Stream s;
  Bytes expect;
  for (uint32_t i = 0; i < 4096; i++) {
    uint8_t c = uint8_t(i * 7 + (i >> 8));
    s.literal(c);
    expect.push_back(c);
  }
  auto copy = [&](uint32_t len, uint32_t dist) {
    for (uint32_t i = 0; i < len; i++) expect.push_back(expect[expect.size() - dist]);
  };
  // Up to 100 bytes past the window end with runs of the last byte.
  s.longMatch(258, 1);
  copy(258, 1);
  while (expect.size() + 258 <= windowSize + 100) {
    s.sym(258);
    copy(258, 1);
  }
  while (expect.size() < windowSize + 100) {
    s.literal(expect.back());
    expect.push_back(expect.back());
  }
  for (uint32_t gap : {1u, 2u, 3u, 7u, 8u, 9u, 0u})
    for (uint32_t len : {9u, 16u, 17u, 260u}) {
      uint32_t dist = windowSize - gap;
      s.longMatch(len, dist, int((dist - 1) & 15));
      copy(len, dist);
      s.literal('.');
      expect.push_back('.');
    }
  s.endEntry(false);
  Bytes got = run(s.bytes(), expect.size());
  ASSERT_EQ(got.size(), expect.size());
  size_t first = 0;
  while (first < got.size() && got[first] == expect[first]) first++;
  EXPECT_EQ(first, got.size()) << "first wrong byte at " << first;
}

TEST(LzDecoder, EveryItemRightAfterALiteral) {
  resetTestState();
  // An item that follows a literal is decoded from the bits left after it:
  // every kind of item after a literal, each kind once right after a literal
  // in the last byte of the window, with the input served in small pieces,
  // in middling ones and whole.
  const uint32_t windowSize = Decompressor::windowSize;
  for (uint32_t atEnd = 0; atEnd < 6; atEnd++) {
    Stream s;
    fillWindow(s, windowSize - 700);
    Bytes expect(windowSize - 700, 'a');
    uint32_t lastDist = 1, lastLength = 258;
    auto copy = [&](uint32_t len, uint32_t dist) {
      for (uint32_t i = 0; i < len; i++) expect.push_back(expect[expect.size() - dist]);
      lastDist = dist;
      lastLength = len;
    };
    bool placed = false;
    for (uint32_t n = 0; expect.size() < windowSize + 700; n++) {
      uint32_t kind = n % 6;
      if (expect.size() + 300 >= windowSize && !placed) {
        // Two matches up to the last byte (a match is never the first of a
        // pair, so the literal after them is), then the kind under test.
        const uint32_t need = windowSize - 1 - uint32_t(expect.size());
        s.longMatch(need - 150, 1);
        copy(need - 150, 1);
        s.longMatch(150, 1);
        copy(150, 1);
        kind = atEnd;
        placed = true;
      }
      const uint8_t c = uint8_t('0' + n % 61);
      s.literal(c);
      expect.push_back(c);
      switch (kind) {
        case 0:
          s.literal(uint8_t(c + 1));
          expect.push_back(uint8_t(c + 1));
          break;
        case 1:  // short match: slot 1, distance 5 + 2 bits
          s.sym(264);
          s.b.put(n & 3, 2);
          copy(2, 5 + (n & 3));
          break;
        case 2:  // long match without a low distance code
          s.longMatch(20, 7);
          copy(20, 7);
          break;
        case 3:  // long match with one
          s.longMatch(40, 300, int(299 & 15));
          copy(40, 300);
          break;
        case 4:  // the last distance again: repeat length slot 10 and 1 bit
          s.sym(259);
          s.b.put(10, 5);
          s.b.put(n & 1, 1);
          copy(14 + (n & 1), lastDist);
          break;
        default:  // the last match again
          s.sym(258);
          copy(lastLength, lastDist);
          break;
      }
    }
    s.endEntry(false);
    for (size_t piece : {size_t(7), size_t(100), size_t(1) << 20}) {
      SCOPED_TRACE(testing::Message() << "kind " << atEnd << " piece " << piece);
      Decompressor dec(nullptr);
      MemoryIo io;
      io.piece = piece;
      dec.io = &io;
      dec.setWindow(nullptr);
      Bytes got = decodeEntry(dec, io, s.bytes(), expect.size(), false);
      ASSERT_EQ(got.size(), expect.size());
      size_t first = 0;
      while (first < got.size() && got[first] == expect[first]) first++;
      EXPECT_EQ(first, got.size()) << "first wrong byte at " << first;
    }
  }
}

TEST(LzDecoder, OutputStopsAtDestSize) {
  resetTestState();
  Stream s;
  for (int i = 0; i < 10; i++) s.literal(uint8_t('0' + i));
  s.endEntry(false);
  EXPECT_EQ(run(s.bytes(), 4), (Bytes{'0', '1', '2', '3'}));
}

TEST(LzDecoder, UnsupportedBlocksStopWithWhatWasDecoded) {
  resetTestState();
  // A filter record (257) and a PPMd block header stop decoding; the bytes
  // before them are flushed.
  Stream filter;
  filter.literal('q');
  filter.sym(257);
  filter.b.put(0x80, 8);
  EXPECT_EQ(run(filter.bytes(), 10), Bytes{'q'});
  Bits ppmd;
  ppmd.put(0x80, 8);
  Bytes packed = ppmd.bytes;
  packed.resize(64, 0);
  EXPECT_EQ(run(packed, 10), Bytes());
  // Other versions produce nothing.
  Decompressor dec(nullptr);
  MemoryIo io;
  dec.io = &io;
  dec.setWindow(nullptr);
  io.feed(filter.bytes());
  dec.destSize = 10;
  dec.decode(20, false);
  EXPECT_TRUE(io.output.empty());
  EXPECT_EQ(io.reads, 0);
}

TEST(LzDecoder, ReadFailureStops) {
  resetTestState();
  Decompressor dec(nullptr);
  MemoryIo io;
  io.failAtEnd = true;
  dec.io = &io;
  dec.setWindow(nullptr);
  io.feed(Bytes());
  dec.destSize = 5;
  dec.decode(29, false);
  EXPECT_TRUE(io.output.empty());
}

}  // namespace
