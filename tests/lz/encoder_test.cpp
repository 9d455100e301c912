// The encoder's streams: every symbol kind occurs on suitable inputs, solid
// runs longer than the window, streaming in small pieces, and damaged
// streams that end without a crash or a hang.
#include <gtest/gtest.h>

#include "lz/lz_test_util.h"
#include "support/test_frontend.h"

namespace {

// Records of 16 bytes copied from earlier random records: long matches whose
// distances share their low four bits.
Bytes alignedRecords(size_t count, uint32_t seed) {
  Bytes pool = noiseBytes(16 * 4096, seed);
  Bytes out = pool;
  uint32_t s = seed | 1;
  for (size_t i = 0; i < count; i++) {
    s = s * 1103515245 + 12345;
    size_t rec = (s >> 8) % 4096;
    out.insert(out.end(), pool.begin() + rec * 16, pool.begin() + rec * 16 + 16);
  }
  return out;
}

// Text with many short distinct repeats and repeated distances.
Bytes mixed() {
  Bytes out = sampleText(200000, 11);
  Bytes exe = readFileBytes("/usr/bin/ls", 300000);
  out.insert(out.end(), exe.begin(), exe.end());
  Bytes rec = alignedRecords(20000, 5);
  out.insert(out.end(), rec.begin(), rec.end());
  // "xyXYxyXY..." style data: the same length at the same distance.
  for (int i = 0; i < 20000; i++) {
    out.push_back(uint8_t('a' + i % 3));
    out.push_back(uint8_t(i & 0xFF));
    out.push_back(uint8_t('a' + i % 3));
  }
  return out;
}

TEST(LzEncoder, EmitsEverySymbolKind) {
  resetTestState();
  Bytes data = mixed();
  for (int level : {3, 5}) {
    SCOPED_TRACE(level);
    LzEncoder enc(level);
    Bytes packed = encodeEntry(enc, data, false);
    Decompressor dec(nullptr);
    MemoryIo io;
    DecodeCounts c;
    dec.io = &io;
    dec.counts = &c;
    dec.setWindow(nullptr);
    ASSERT_TRUE(decodeEntry(dec, io, packed, data.size(), false) == data);
    EXPECT_GT(enc.counts().literals, 0u);
    EXPECT_GT(c.repeatLast, 0u);
    for (int n = 0; n < 4; n++) EXPECT_GT(c.oldDistance[n], 0u) << n;
    EXPECT_GT(c.shortMatches, 0u);
    EXPECT_GT(c.longMatches, 0u);
    EXPECT_GT(c.lowDistRepeats, 0u);
    EXPECT_GT(c.blockEnds, 0u);
    EXPECT_GT(c.keptTableHeaders, 0u);               // delta against the set in force
    EXPECT_GT(c.tableHeaders - c.keptTableHeaders, 0u);  // from zero
    // The encoder's own count agrees with what the decoder saw.
    EXPECT_EQ(enc.counts().longMatches, c.longMatches);
    EXPECT_EQ(enc.counts().lowDistRepeats, c.lowDistRepeats);
  }
}

TEST(LzEncoder, SmallWritePiecesRoundTrip) {
  resetTestState();
  Bytes data = sampleText(120000, 3);
  for (size_t step : {size_t(1), size_t(777), size_t(5000)}) {
    LzEncoder enc(5);
    Bytes packed = encodeEntry(enc, data, false, step);
    Decompressor dec(nullptr);
    MemoryIo io;
    io.piece = 100;  // short reads on the decoder side as well
    dec.io = &io;
    dec.setWindow(nullptr);
    EXPECT_TRUE(decodeEntry(dec, io, packed, data.size(), false) == data) << step;
  }
}

// Solid entries whose total passes the window several times; later entries
// copy from far back, so matches cross the window end. Level 1 has a match
// finder of its own (one table, moved along with the window).
TEST(LzEncoder, SolidRunLongerThanTheWindow) {
  resetTestState();
  std::vector<Bytes> entries;
  for (int k = 0; k < 8; k++) {
    Bytes e = noiseBytes(700000, 100 + k);
    if (k >= 3) {
      const Bytes& old = entries[size_t(k - 3)];  // ~3 MB back
      e.insert(e.end(), old.begin(), old.begin() + 300000);
    }
    Bytes t = sampleText(50000 + k * 1000, 200 + k);
    e.insert(e.end(), t.begin(), t.end());
    entries.push_back(e);
  }
  entries.push_back(Bytes());          // an empty entry in the middle
  entries.push_back(Bytes{'!'});       // a one-byte entry
  entries.push_back(sampleText(1000, 9));
  for (auto [level, perEntry] : {std::pair{3, false}, std::pair{3, true}, std::pair{1, false}}) {
    SCOPED_TRACE(std::to_string(level) + (perEntry ? " tables per entry" : ""));
    LzEncoder enc(level);
    enc.setTablesPerEntry(perEntry);
    Decompressor dec(nullptr);
    MemoryIo io;
    DecodeCounts c;
    dec.io = &io;
    dec.counts = &c;
    dec.setWindow(nullptr);
    for (size_t i = 0; i < entries.size(); i++) {
      bool solid = i > 0;
      Bytes packed = encodeEntry(enc, entries[i], solid, 65536);
      Bytes out = decodeEntry(dec, io, packed, entries[i].size(), solid);
      ASSERT_TRUE(out == entries[i]) << "entry " << i;
    }
    EXPECT_GT(c.crossWindowEnd, 0u);
    if (perEntry) EXPECT_GT(enc.counts().entryEndsNew, 0u);
    else EXPECT_GT(enc.counts().entryEndsKeep, 0u);
  }
}

// Non-solid entries after each other: no match reaches into the previous one.
TEST(LzEncoder, NonSolidEntriesStandAlone) {
  resetTestState();
  for (int level : {1, 3}) {
    SCOPED_TRACE(level);
    LzEncoder enc(level);
    Bytes a = sampleText(100000, 1);
    Bytes first = encodeEntry(enc, a, false);
    Bytes second = encodeEntry(enc, a, false);
    // A fresh decoder reads the second entry alone.
    Decompressor dec(nullptr);
    MemoryIo io;
    dec.io = &io;
    dec.setWindow(nullptr);
    EXPECT_TRUE(decodeEntry(dec, io, second, a.size(), false) == a);
    EXPECT_GT(second.size(), first.size() / 2);
  }
}

TEST(LzEncoder, CompressesRealData) {
  resetTestState();
  Bytes text = sampleText(500000, 4);
  LzEncoder enc(3);
  EXPECT_LT(encodeEntry(enc, text, false).size(), text.size() / 3);
  Bytes zeros(1 << 20, 0);
  LzEncoder enc2(1);
  EXPECT_LT(encodeEntry(enc2, zeros, false).size(), 2000u);
  Bytes noise = noiseBytes(100000, 8);
  LzEncoder enc3(5);
  EXPECT_LT(encodeEntry(enc3, noise, false).size(), noise.size() + noise.size() / 50);
}

// Bit flips and truncation: decoding ends, writes no more than the entry's
// size, and (under the sanitizers) touches nothing outside its buffers.
TEST(LzDecoder, DamagedStreamsEnd) {
  resetTestState();
  Bytes data = mixed();
  data.resize(200000);
  LzEncoder enc(4);
  Bytes packed = encodeEntry(enc, data, false);
  Decompressor dec(nullptr);
  MemoryIo io;
  dec.io = &io;
  dec.setWindow(nullptr);
  uint32_t s = 12345;
  int damaged = 0;
  for (int round = 0; round < 300; round++) {
    Bytes bad = packed;
    s = s * 1103515245 + 12345;
    if (round % 3 == 0) {
      bad.resize((s >> 4) % bad.size());
    } else {
      for (int k = 0; k <= round % 4; k++) {
        s = s * 1103515245 + 12345;
        bad[(s >> 4) % bad.size()] ^= uint8_t(1u << ((s >> 1) & 7));
      }
    }
    Bytes out = decodeEntry(dec, io, bad, data.size(), false);
    ASSERT_LE(out.size(), data.size());
    if (out != data) damaged++;
  }
  EXPECT_GT(damaged, 200);
  // Garbage of every length from nothing up.
  for (size_t n = 0; n < 600; n += 7) {
    Bytes junk = noiseBytes(n, uint32_t(n) + 1);
    EXPECT_LE(decodeEntry(dec, io, junk, 100000, false).size(), 100000u);
  }
  // The decoder is still sound afterwards.
  EXPECT_TRUE(decodeEntry(dec, io, packed, data.size(), false) == data);
}

}  // namespace

namespace {

// Round trip of one fresh entry at `level`.
bool roundTrips(int level, const Bytes& data) {
  LzEncoder enc(level);
  Bytes packed = encodeEntry(enc, data, false);
  Decompressor dec(nullptr);
  MemoryIo io;
  dec.io = &io;
  dec.setWindow(nullptr);
  return decodeEntry(dec, io, packed, data.size(), false) == data;
}

}  // namespace

// The row finder hashes 4 bytes and looks 3-byte matches up on their own:
// data whose last 0..7 bytes repeat bytes near by, so that the last matches
// end on the data's end with fewer than 4 bytes left at their start.
TEST(LzEncoder, MatchesAtTheEndOfTheData) {
  resetTestState();
  const Bytes head = noiseBytes(3000, 21);
  for (int level = 2; level <= 4; level++) {
    for (size_t tail = 0; tail < 8; tail++) {
      SCOPED_TRACE("level " + std::to_string(level) + ", tail " + std::to_string(tail));
      Bytes data = head;
      data.insert(data.end(), head.begin() + 1000, head.begin() + 1000 + tail);
      EXPECT_TRUE(roundTrips(level, data));
    }
  }
}

// A repeat at exactly the farthest distance the window allows, and one a
// byte farther, which must not be matched. Zeros between them keep the
// first copy's positions in the finder's tables.
TEST(LzEncoder, RepeatsAtTheWindowsReach) {
  resetTestState();
  const Bytes block = noiseBytes(20000, 31);
  const uint32_t reach = windowBytes - 1;
  for (uint32_t distance : {reach, reach + 1}) {
    Bytes data = block;
    data.resize(distance, 0);
    data.insert(data.end(), block.begin(), block.end());
    for (int level = 2; level <= 5; level++) {
      SCOPED_TRACE("level " + std::to_string(level) + ", distance " + std::to_string(distance));
      EXPECT_TRUE(roundTrips(level, data));
    }
  }
}
