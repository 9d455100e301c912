// PPMd entries through the real Decompressor: its block switch, escape
// codes, window and solid state.
#include <gtest/gtest.h>

#include "pack/lz_encoder.h"
#include "pack/ppmd_encoder.h"
#include "ppmd/ppmd_test_util.h"
#include "unpack/decompressor.h"

namespace {

class Io : public DecoderIo {
 public:
  Bytes input;
  size_t pos = 0;
  size_t piece = 1 << 20;
  Bytes output;
  int readPacked(uint8_t* buffer, size_t count) override {
    size_t n = input.size() - pos;
    if (n > count) n = count;
    if (n > piece) n = piece;
    std::copy(input.begin() + ptrdiff_t(pos), input.begin() + ptrdiff_t(pos + n), buffer);
    pos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* data, size_t size) override { output.insert(output.end(), data, data + size); }
};

class PpmdDecompressorTest : public ::testing::Test {
 protected:
  PpmdDecompressorTest() : dec(nullptr) {
    dec.io = &io;
    dec.setWindow(nullptr);
  }
  Bytes decode(const Bytes& packed, uint64_t size, bool solid) {
    io.input = packed;
    io.pos = 0;
    io.output.clear();
    dec.destSize = size;
    dec.decode(29, solid);
    return io.output;
  }
  Io io;
  Decompressor dec;
};

Bytes encodeEntry(PpmdEncoder& enc, const Bytes& data, bool solid) {
  Bytes out;
  enc.beginEntry(solid);
  for (size_t pos = 0; pos < data.size(); pos += 100000)
    enc.write(data.data() + pos, std::min<size_t>(100000, data.size() - pos), out);
  enc.finishEntry(out);
  return out;
}

TEST_F(PpmdDecompressorTest, EntriesAcrossTheWindowEndAndSolidContinuation) {
  Bytes text = textData(6000000, 1);  // more than the 4 MB window
  Bytes bin = binaryData(700000, 2);
  Bytes rnd = noiseBytes(50000, 3);
  PpmdEncoderOptions o;
  o.megabytes = 16;
  PpmdEncoder enc(o);
  Bytes p1 = encodeEntry(enc, text, false);
  Bytes p2 = encodeEntry(enc, bin, true);
  Bytes p3 = encodeEntry(enc, rnd, true);
  EXPECT_GT(enc.counts().matches, 0u);
  EXPECT_TRUE(decode(p1, text.size(), false) == text);
  EXPECT_TRUE(decode(p2, bin.size(), true) == bin);
  EXPECT_TRUE(decode(p3, rnd.size(), true) == rnd);
  // A non-solid entry keeps the model but this one asks for a new one.
  Bytes p4 = encodeEntry(enc, text, false);
  EXPECT_TRUE(decode(p4, text.size(), false) == text);
}

TEST_F(PpmdDecompressorTest, LongestMatchesNearTheWindowEnd) {
  // 287-byte copies (the longest the match form can say) of a repeated
  // 1000-byte unit. The window's first flush comes within 261 bytes of its
  // end; one odd byte a little later shifts the copies that follow. Over
  // these twelve places for it, the copies of one of them pass the point
  // where 261..286 bytes are left before the unflushed data: such a copy
  // must not run over it.
  Bytes unit = noiseBytes(1000, 7);
  Bytes base;
  while (base.size() < 9000000) base.insert(base.end(), unit.begin(), unit.end());
  PpmdEncoderOptions o;
  o.megabytes = 1;
  o.minMatch = 32;
  o.minRun = 0;
  o.maxMatch = 287;
  for (size_t k = 0; k < 12; k++) {
    Bytes data = base;
    data.insert(data.begin() + ptrdiff_t(4194400 + 24 * k), uint8_t(unit[0] ^ 0x55));
    PpmdEncoder enc(o);
    Bytes packed;
    enc.beginEntry(false);
    enc.write(data.data(), data.size(), packed);  // one piece: no copy is cut short
    enc.finishEntry(packed);
    Bytes out = decode(packed, data.size(), false);
    ASSERT_EQ(out.size(), data.size()) << k;
    EXPECT_TRUE(out == data) << k;
  }
}

TEST_F(PpmdDecompressorTest, PpmdBlockThenLzBlockInOneEntry) {
  Bytes a = textData(300000, 4), b = textData(200000, 5);
  PpmdEncoderOptions o;
  o.megabytes = 2;
  PpmdEncoder ppmd(o);
  Bytes packed;
  ppmd.beginEntry(false);
  ppmd.write(a.data(), a.size(), packed);
  ppmd.finishBlockForTables(packed);
  // A fresh LZ stream starts with a table header that takes nothing from an
  // earlier table set; its matches reach only its own data.
  LzEncoder lz(3);
  lz.beginEntry(false);
  lz.write(b.data(), b.size(), packed);
  lz.finishEntry(packed);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_TRUE(decode(packed, both.size(), false) == both);
}

TEST_F(PpmdDecompressorTest, DamagedEntriesStopCleanly) {
  Bytes text = textData(200000, 6);
  PpmdEncoderOptions o;
  o.megabytes = 1;
  PpmdEncoder enc(o);
  Bytes packed = encodeEntry(enc, text, false);
  uint32_t s = 99;
  for (int trial = 0; trial < 60; trial++) {
    Bytes bad = packed;
    s = s * 1103515245 + 12345;
    size_t at = 2 + (s >> 8) % (bad.size() - 2);
    if (trial % 2) bad.resize(at);
    else bad[at] ^= uint8_t(1 + (s >> 4) % 255);
    Bytes out = decode(bad, text.size(), false);
    EXPECT_LE(out.size(), text.size());
  }
  // Still usable afterwards.
  EXPECT_TRUE(decode(packed, text.size(), false) == text);
}

}  // namespace
