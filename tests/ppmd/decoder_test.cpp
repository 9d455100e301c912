// The PPMd block header, model restarts, continuation blocks, exclusion
// marks and damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "pack/ppmd_encoder.h"
#include "ppmd/ppmd_test_util.h"

namespace {

// Appends a fixed byte pattern after the chosen header bytes, so the range coder has its four
// start bytes and more to read. The tail is not a real packed stream, so these tests check only
// what begin() sets up or refuses.
Bytes withHeader(std::initializer_list<uint8_t> head, size_t tail = 64) {
  Bytes v(head);
  for (size_t i = 0; i < tail; i++) v.push_back(uint8_t(i * 37 + 11));
  return v;
}

// The low five bits of the header byte, plus one, give the order up to 16; above that, each step
// counts three. So 0xAF gives 15 + 1 = 16, 0xB0 gives 17 and thus 16 + 1 * 3 = 19, and 0xBF gives
// 32 and thus 16 + 16 * 3 = 64.
TEST(PpmdHeader, OrderFieldsAndMemory) {
  struct {
    uint8_t f;
    int order;
  } table[] = {{0xA1, 2}, {0xAF, 16}, {0xB0, 19}, {0xB1, 22}, {0xBF, 64}};
  for (auto& t : table) {
    PpmdTestDecoder dec;
    ASSERT_TRUE(dec.begin(withHeader({t.f, 2}), false)) << int(t.f);
    EXPECT_EQ(dec.ppmd.modelForTests().orderLimit, t.order) << int(t.f);
    // The memory byte holds the megabytes less one, so 2 asks for 3 MB.
    EXPECT_EQ(dec.ppmd.modelForTests().arena.heldSize(), 3u << 20);
    EXPECT_EQ(dec.reader.bytePos, 6);  // header, memory byte, 4 coder bytes
    EXPECT_EQ(dec.escapeChar, 2);
  }
}

// 0xA0 has zero in its order bits, which means order 1. The first begin() leaves an arena in
// place, so the refusal has something to free.
TEST(PpmdHeader, OrderOneReadsItsBytesFreesTheArenaAndRefuses) {
  PpmdTestDecoder dec;
  ASSERT_TRUE(dec.begin(withHeader({0xA3, 0}), false));
  EXPECT_GT(dec.ppmd.modelForTests().arena.heldSize(), 0u);
  EXPECT_FALSE(dec.begin(withHeader({0xA0, 0}), true));
  EXPECT_EQ(dec.stop, stopRefused);
  // The memory byte and the four coder bytes are consumed before the refusal, so the position is
  // the same as after an accepted header.
  EXPECT_EQ(dec.reader.bytePos, 6);
  EXPECT_EQ(dec.ppmd.modelForTests().arena.heldSize(), 0u);
  EXPECT_EQ(dec.ppmd.decodeChar(), -1);
  // A block that continues the model has none to continue.
  EXPECT_FALSE(dec.begin(withHeader({0x83}), true));
  EXPECT_EQ(dec.stop, stopRefused);
}

TEST(PpmdHeader, ContinuationWithoutModelIsRefused) {
  PpmdTestDecoder dec;
  EXPECT_FALSE(dec.begin(withHeader({0x80}), false));
  EXPECT_EQ(dec.stop, stopRefused);
  EXPECT_EQ(dec.ppmd.decodeChar(), -1);
}

// Bit 0x40 in 0xE7 announces the escape byte. It adds one byte to the header: 1 + 1 + 1 + 4 coder
// bytes = 7.
TEST(PpmdHeader, EscapeByteFollowsTheMemoryByte) {
  PpmdTestDecoder dec;
  ASSERT_TRUE(dec.begin(withHeader({0xE7, 0, 0x99}), false));
  EXPECT_EQ(dec.escapeChar, 0x99);
  EXPECT_EQ(dec.reader.bytePos, 7);
}

// Above 16 a header can say only 19, 22 and so on up to 64, so the encoder has to round down:
// order 18 may become 16 but not 19. The decoder must arrive at the same rounded order, or the two
// models would drift apart.
TEST(PpmdHeader, EncoderWritesRepresentableOrders) {
  for (int order = 2; order <= 64; order++) {
    int h = PpmdEncoder::headerOrder(order);
    EXPECT_LE(h, order);
    EXPECT_TRUE(h <= 16 || (h - 16) % 3 == 0) << order;
    PpmdEncoderOptions o;
    o.order = order;
    o.megabytes = 1;
    Bytes data = textData(20000, uint32_t(order));
    Bytes packed = ppmdEncode(data, o);
    PpmdTestDecoder dec;
    Bytes out = dec.decodeEntry(packed, false);
    EXPECT_EQ(dec.ppmd.modelForTests().orderLimit, h);
    EXPECT_TRUE(out == data) << "order " << order;
  }
}

TEST(PpmdModel, FullArenaRestartsAtTheSameSymbolOnBothSides) {
  struct {
    const char* name;
    Bytes data;
    int order;
    uint64_t atLeast;
  } table[] = {
      {"random", noiseBytes(300000), 8, 4},
      {"text", textData(1500000), 16, 10},
      {"binary", binaryData(1000000), 64, 4},
  };
  for (auto& t : table) {
    PpmdEncoderOptions o;
    o.order = t.order;
    // One megabyte is small enough for each of these inputs to fill the arena several times.
    o.megabytes = 1;
    PpmdEncoder enc(o);
    Bytes packed;
    enc.beginEntry(false);
    enc.write(t.data.data(), t.data.size(), packed);
    enc.finishEntry(packed);
    PpmdTestDecoder dec;
    Bytes out = dec.decodeEntry(packed, false);
    // Without this minimum, two equal counts of zero would pass and no restart would have been
    // tested.
    EXPECT_GE(enc.restartCount(), t.atLeast) << t.name;
    EXPECT_EQ(dec.ppmd.restartCount(), enc.restartCount()) << t.name;
    EXPECT_EQ(dec.stop, stopEnd) << t.name;
    EXPECT_TRUE(out == t.data) << t.name;
  }
}

// One encoder packs three entries in a row, each solid one building on the model left by the one
// before. The decoder must therefore take them in the same order with a single object.
TEST(PpmdModel, SolidEntriesContinueTheModel) {
  Bytes a = textData(200000, 1), b = textData(200000, 2), c = noiseBytes(5000, 3);
  PpmdEncoderOptions o;
  o.megabytes = 4;
  PpmdEncoder enc(o);
  Bytes pa, pb, pc, pbAlone;
  enc.beginEntry(false);
  enc.write(a.data(), a.size(), pa);
  enc.finishEntry(pa);
  enc.beginEntry(true);
  enc.write(b.data(), b.size(), pb);
  enc.finishEntry(pb);
  enc.beginEntry(true);
  enc.write(c.data(), c.size(), pc);
  enc.finishEntry(pc);
  // Bit 0x20 marks a header that brings a memory byte and starts a new model.
  EXPECT_EQ(pa[0] & 0x20, 0x20);
  EXPECT_EQ(pb[0] & 0x20, 0);  // continuation: no memory byte, no new model
  EXPECT_EQ(pc[0] & 0x20, 0);
  EXPECT_EQ(enc.counts().continuations, 2u);

  // The second entry alone compresses worse: it learns from scratch.
  PpmdEncoder fresh(o);
  fresh.beginEntry(false);
  fresh.write(b.data(), b.size(), pbAlone);
  fresh.finishEntry(pbAlone);
  EXPECT_LT(pb.size(), pbAlone.size());

  PpmdTestDecoder dec;
  EXPECT_TRUE(dec.decodeEntry(pa, false) == a);
  EXPECT_TRUE(dec.decodeEntry(pb, true) == b);
  EXPECT_TRUE(dec.decodeEntry(pc, true) == c);
  EXPECT_EQ(dec.stop, stopEnd);

  // Without the first entry the continuation has no model to go on with.
  PpmdTestDecoder alone;
  EXPECT_TRUE(alone.decodeEntry(pb, true).empty());
  EXPECT_EQ(alone.stop, stopRefused);
}

TEST(PpmdModel, FrequentEscapeByteIsReplaced) {
  Bytes data;
  // Every third byte is 2, the default escape byte, and the others are the letters a to t. Each 2
  // would need escaping if the encoder kept the default, while many byte values stay unused as a
  // replacement.
  for (int i = 0; i < 50000; i++) data.push_back(uint8_t(i % 3 == 0 ? 2 : 'a' + i % 20));
  PpmdEncoderOptions o;
  o.megabytes = 2;
  PpmdEncoder enc(o);
  Bytes packed, second;
  enc.beginEntry(false);
  enc.write(data.data(), data.size(), packed);
  enc.finishEntry(packed);
  EXPECT_EQ(packed[0] & 0x40, 0x40);
  EXPECT_NE(enc.escapeChar(), 2);
  // Zero escaped literals means that the replacement byte does not occur in the data at all.
  EXPECT_EQ(enc.counts().escapedLiterals, 0u);
  int esc = enc.escapeChar();
  // A solid entry keeps the escape byte in force; data with the old escape
  // byte rarely keeps it too.
  Bytes more = textData(30000, 9);
  // Puts the escape byte now in force into the data exactly once, which accounts for the single
  // escaped literal expected below.
  more.push_back(uint8_t(esc));
  enc.beginEntry(true);
  enc.write(more.data(), more.size(), second);
  enc.finishEntry(second);
  EXPECT_EQ(second[0] & 0x40, 0);
  EXPECT_EQ(enc.counts().escapedLiterals, 1u);

  PpmdTestDecoder dec;
  EXPECT_TRUE(dec.decodeEntry(packed, false) == data);
  EXPECT_EQ(dec.escapeChar, esc);
  EXPECT_TRUE(dec.decodeEntry(second, true) == more);
}

TEST(PpmdModel, WrappingGenerationClearsTheMarks) {
  // Masked-level hits advance the generation; text at a high order wraps
  // it many times.
  Bytes data = textData(400000, 5);
  PpmdEncoderOptions o;
  o.order = 6;
  o.megabytes = 4;
  // The loop below compares each decoded symbol with one data byte, so the stream must hold plain
  // literals, with no match or run codes between them.
  o.minMatch = 0;
  o.minRun = 0;
  Bytes packed = ppmdEncode(data, o);
  PpmdTestDecoder dec;
  ASSERT_TRUE(dec.begin(packed, false));
  PpmdModel& m = dec.ppmd.modelForTests();
  int wraps = 0;
  for (size_t i = 0; i < data.size(); i++) {
    uint8_t before = m.maskGen;
    int c = dec.next();
    ASSERT_EQ(c, data[i]) << i;
    // The generation goes from 255 to 1 and skips 0, the value of a cleared mark. The marks must
    // be wiped at that point, or one left from an earlier round would equal a reused generation
    // and hide a symbol that was never masked. Only a step from exactly 255 to 1 within one symbol
    // is counted, so wraps is a lower bound.
    if (before == 255 && m.maskGen == 1) {
      wraps++;
      for (int s = 0; s < 256; s++) ASSERT_EQ(m.symbolMask[s], 0) << "symbol " << s;
    }
    ASSERT_NE(m.maskGen, 0);
  }
  EXPECT_GT(wraps, 3);
}

TEST(PpmdStream, EscapeCodesForFiltersAndTables) {
  Bytes a = textData(10000, 1);
  PpmdEncoderOptions o;
  o.megabytes = 1;
  PpmdEncoder enc(o);
  Bytes packed;
  enc.beginEntry(false);
  enc.write(a.data(), a.size(), packed);
  const uint8_t record[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The nine record bytes do not fit the short length form: the low flag bits become 6 and one
  // more byte holds 9 - 7 = 2. The decoder is expected to return 0x86 and then 2.
  enc.writeFilterRecord(0x80, record, sizeof(record), packed);
  enc.write(a.data(), 100, packed);
  enc.finishBlockForTables(packed);
  size_t ppmdEnd = packed.size();
  packed.push_back(0x00);  // the first byte of an LZ table header would follow

  PpmdTestDecoder dec;
  // decodeEntry() returns at the filter code, so the rest is read by hand with next(), in the
  // order it was written: flags, length, record, 100 literals, then the escape byte and code 0
  // that end the block.
  Bytes out = dec.decodeEntry(packed, false);
  EXPECT_EQ(dec.stop, stopFilter);
  EXPECT_TRUE(out == a);
  EXPECT_EQ(dec.next(), 0x86);  // flags with the one-byte length form
  EXPECT_EQ(dec.next(), int(sizeof(record) - 7));
  for (uint8_t r : record) EXPECT_EQ(dec.next(), r);
  for (int i = 0; i < 100; i++) ASSERT_EQ(dec.next(), a[size_t(i)]);
  EXPECT_EQ(dec.next(), dec.escapeChar);
  EXPECT_EQ(dec.next(), 0);
  // The LZ table header starts right after the range coder's last byte.
  EXPECT_EQ(size_t(dec.reader.bytePos), ppmdEnd);
}

TEST(PpmdStream, MatchesAndRunsRoundTrip) {
  Bytes data = textData(100000, 3);
  Bytes copy(data.begin() + 1000, data.begin() + 30000);
  data.insert(data.end(), copy.begin(), copy.end());
  data.insert(data.end(), 5000, 'x');
  data.insert(data.end(), copy.begin(), copy.end());
  PpmdEncoderOptions o;
  o.megabytes = 2;
  PpmdEncoder enc(o);
  Bytes packed;
  enc.beginEntry(false);
  // Uneven pieces make copies and runs meet the boundaries between write() calls, which must not
  // change the decoded data.
  for (size_t pos = 0; pos < data.size(); pos += 7777)
    enc.write(data.data() + pos, std::min<size_t>(7777, data.size() - pos), packed);
  enc.finishEntry(packed);
  EXPECT_GT(enc.counts().matches, 100u);
  EXPECT_GT(enc.counts().runs, 10u);
  PpmdTestDecoder dec;
  EXPECT_TRUE(dec.decodeEntry(packed, false, size_t(1) << 30, 100) == data);
  EXPECT_EQ(dec.stop, stopEnd);
}

TEST(PpmdStream, DamagedStreamsEndWithoutCrashOrHang) {
  Bytes data = textData(60000, 4);
  data.insert(data.end(), 3000, 0);
  Bytes tail = noiseBytes(3000, 4);
  data.insert(data.end(), tail.begin(), tail.end());
  PpmdEncoderOptions o;
  o.megabytes = 1;
  o.order = 12;
  Bytes packed = ppmdEncode(data, o);
  // A fixed seed makes every trial repeatable, so a failing one can be run again.
  uint32_t s = 12345;
  for (int trial = 0; trial < 300; trial++) {
    Bytes bad = packed;
    s = s * 1103515245 + 12345;
    // The position lies between 6 and the last byte, so a cut stream keeps at least its first six
    // bytes and loses at least one.
    size_t pos = 6 + (s >> 8) % (bad.size() - 6);
    if (trial % 3 == 0) {
      bad.resize(pos);  // cut short
    } else {
      // Changes one to four bytes, 131 apart and wrapping round to the start, so the header can be
      // hit too. The XOR value lies between 1 and 255, never 0, so each chosen byte really
      // changes.
      for (int k = 0; k <= trial % 4; k++) bad[(pos + size_t(k) * 131) % bad.size()] ^= uint8_t(1 + (s >> 3) % 255);
    }
    PpmdTestDecoder dec;
    Bytes out = dec.decodeEntry(bad, false, data.size() * 4);
    // Damage can turn into endless output, so decoding is given a limit of four times the data.
    // The extra 300 bytes leave room for a last copy that runs past it.
    EXPECT_LE(out.size(), data.size() * 4 + 300);
    if (trial % 3 == 0) {
      // A cut stream decodes correctly as far as it goes.
      size_t same = 0;
      while (same < out.size() && same < data.size() && out[same] == data[same]) same++;
      EXPECT_GT(same, 0u);
    }
  }
}

}  // namespace
