// Filters in the LZ stream: records with every flag and length form, runs
// scheduled and flushed (chains, the window end, output past destSize), and
// every standard filter through the encoder and back.
#include <gtest/gtest.h>

#include "cli/filter_option.h"
#include "filters/filter_asm.h"
#include "lz/lz_test_util.h"
#include "pack/filter_emitter.h"
#include "support/test_frontend.h"

namespace {

// One filter record: the fields, then the bytes after symbol 257 with the
// record length in the form `lengthForm` asks for (0 short, 1 one byte +7,
// 2 two bytes); the record is padded to reach that form.
struct Record {
  uint32_t flags = 0;
  uint32_t number = 0;   // with 0x80: the number field (n + 1, 0 clears)
  uint32_t start = 0;
  uint32_t length = 0;   // with 0x20
  uint32_t regMask = 0;  // with 0x10
  uint32_t regs[7] = {};
  Bytes code;            // for a record that defines a filter
  Bytes global;          // with 0x08
  int lengthForm = 0;

  Bytes bytes() const {
    BitWriter w;
    if (flags & 0x80) putFilterNumber(w, number);
    putFilterNumber(w, start);
    if (flags & 0x20) putFilterNumber(w, length);
    if (flags & 0x10) {
      w.put(regMask, 7);
      for (int i = 0; i < 7; i++)
        if (regMask & (1u << i)) putFilterNumber(w, regs[i]);
    }
    if (!code.empty()) {
      putFilterNumber(w, uint32_t(code.size()));
      for (uint8_t b : code) w.put(b, 8);
    }
    if (flags & 0x08) {
      putFilterNumber(w, uint32_t(global.size()));
      for (uint8_t b : global) w.put(b, 8);
    }
    Bytes rec = w.bytes();
    const size_t minimum[3] = {1, 7, 263};
    if (rec.size() < minimum[lengthForm]) rec.resize(minimum[lengthForm], 0);
    Bytes out;
    uint32_t f = flags & 0xF8;
    if (lengthForm == 0) {
      EXPECT_LE(rec.size(), 6u);
      out.push_back(uint8_t(f | (rec.size() - 1)));
    } else if (lengthForm == 1) {
      EXPECT_LE(rec.size(), 262u);
      out.push_back(uint8_t(f | 6));
      out.push_back(uint8_t(rec.size() - 7));
    } else {
      out.push_back(uint8_t(f | 7));
      out.push_back(uint8_t(rec.size() >> 8));
      out.push_back(uint8_t(rec.size()));
    }
    out.insert(out.end(), rec.begin(), rec.end());
    return out;
  }
};

void putRecord(Stream& s, const Record& r) {
  s.sym(257);
  for (uint8_t b : r.bytes()) s.b.put(b, 8);
}

void putLiterals(Stream& s, const Bytes& data) {
  for (uint8_t c : data) s.literal(c);
}

Bytes deltaEncode(const Bytes& data, uint32_t channels) {
  Bytes out;
  EXPECT_TRUE(encodeDelta(data.data(), uint32_t(data.size()), channels, out));
  return out;
}

Bytes decodeStream(const Stream& s, uint64_t destSize, DecodeCounts* counts) {
  return decodeFresh(s.bytes(), destSize, counts);
}

const Bytes& deltaCode() { return standardFilterBytecode(StandardFilter::Delta); }

TEST(LzFilters, RecordFlagsAndLengthForms) {
  resetTestState();
  // Each case: three delta-filtered blocks of 100 bytes behind 5 plain
  // bytes each; the first record defines the filter, the next two use it,
  // exercising the flag bits and the three length forms.
  Bytes plain = sampleText(300, 3);
  struct Case {
    const char* what;
    uint32_t secondFlags;  // flags of the 2nd and 3rd records
    int form0, form1;
    bool plus258;
  } cases[] = {
      {"number, length and registers every time", 0x80 | 0x20 | 0x10, 1, 0, false},
      {"last number and last length", 0x10, 2, 0, false},
      {"extra global data, one-byte form", 0x80 | 0x10 | 0x08, 1, 1, false},
      {"two-byte form", 0x20 | 0x10, 2, 2, false},
      {"start 258 further", 0x80 | 0x10 | 0x40, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream s;
    Bytes expect;
    for (int k = 0; k < 3; k++) {
      Bytes block(plain.begin() + 100 * k, plain.begin() + 100 * (k + 1));
      uint32_t channels = uint32_t(k + 1);
      Record r;
      r.flags = k == 0 ? (0x80 | 0x20 | 0x10) : c.secondFlags;
      r.number = 1;
      r.length = 100;
      r.regMask = 1;
      r.regs[0] = channels;
      if (k == 0) r.code = deltaCode();
      r.global = {1, 2, 3, 4, 5};
      r.lengthForm = k == 0 ? c.form0 : c.form1;
      // With 0x40 the block begins 258 bytes after the record.
      Bytes lead = sampleText(k > 0 && c.plus258 ? 258 : 5, uint32_t(10 + k));
      if (k > 0 && c.plus258) {
        putRecord(s, r);
        putLiterals(s, lead);
      } else {
        putLiterals(s, lead);
        putRecord(s, r);
      }
      putLiterals(s, deltaEncode(block, channels));
      expect.insert(expect.end(), lead.begin(), lead.end());
      expect.insert(expect.end(), block.begin(), block.end());
    }
    s.endEntry(false);
    DecodeCounts counts;
    EXPECT_EQ(decodeStream(s, expect.size(), &counts), expect);
    EXPECT_EQ(counts.filterRecords, 3u);
    EXPECT_EQ(counts.filterRuns, 3u);
  }
}

TEST(LzFilters, DamagedRecordsStopDecoding) {
  resetTestState();
  struct Case {
    const char* what;
    Record r;
  } cases[3];
  cases[0].what = "number beyond the defined filters";
  cases[0].r.flags = 0x80 | 0x20;
  cases[0].r.number = 3;
  cases[0].r.length = 10;
  cases[1].what = "code size past the record";
  cases[1].r.flags = 0x80 | 0x20;
  cases[1].r.number = 1;
  cases[1].r.length = 10;
  cases[2].what = "number 0 clears and defines filter 0, but without code";
  cases[2].r.flags = 0x80 | 0x20;
  cases[2].r.number = 0;
  cases[2].r.length = 10;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stream s;
    putLiterals(s, {'a', 'b'});
    Bytes rec = c.r.bytes();
    if (c.r.number == 1) {
      // A code size of 200 in a record of a few bytes.
      BitWriter w;
      putFilterNumber(w, 1);
      putFilterNumber(w, 0);
      putFilterNumber(w, 10);
      putFilterNumber(w, 200);
      rec = w.bytes();
      rec.insert(rec.begin(), uint8_t(0xA0 | (rec.size() - 1)));
    }
    s.sym(257);
    for (uint8_t b : rec) s.b.put(b, 8);
    putLiterals(s, {'c', 'd'});
    s.endEntry(false);
    // What came before the record is flushed; nothing after it.
    EXPECT_EQ(decodeStream(s, 4, nullptr), Bytes({'a', 'b'}));
  }
}

TEST(LzFilters, ChainOfRunsWithTheSameStart) {
  resetTestState();
  // Two runs over the same range: delta with 1 channel, then its output
  // through delta with 3 channels; only the second's output is written.
  Bytes block = sampleText(120, 8);
  Bytes window = deltaEncode(deltaEncode(block, 3), 1);
  Stream s;
  putLiterals(s, {'x', 'y'});
  Record first;
  first.flags = 0x80 | 0x20 | 0x10;
  first.number = 1;
  first.length = 120;
  first.regMask = 1;
  first.regs[0] = 1;
  first.code = deltaCode();
  first.lengthForm = 1;
  Record second = first;
  second.flags = 0x10;  // the same filter, its last length
  second.code.clear();
  second.regs[0] = 3;
  second.lengthForm = 0;
  putRecord(s, first);
  putRecord(s, second);
  putLiterals(s, window);
  putLiterals(s, {'z'});
  s.endEntry(false);
  DecodeCounts counts;
  Bytes expect = {'x', 'y'};
  expect.insert(expect.end(), block.begin(), block.end());
  expect.push_back('z');
  EXPECT_EQ(decodeStream(s, expect.size(), &counts), expect);
  EXPECT_EQ(counts.filterRuns, 2u);
  EXPECT_EQ(counts.chainedRuns, 1u);
}

TEST(LzFilters, InterpretedBytecodeRunsInsideTheDecoder) {
  resetTestState();
  // A program that no decoder knows as a standard filter: it XORs every
  // byte of its block with 0x55 in place, so the interpreter itself must
  // restore what the window holds.
  FilterAsm a;
  a.op(MOV, R(0), I(0));
  a.label("loop").op(CMP, R(0), R(4)).op(JAE, L("end"));
  a.opb(XOR, M(0), I(0x55)).op(INC, R(0)).op(JMP, L("loop"));
  a.label("end").op(RET);
  Bytes block = sampleText(300, 9);
  Bytes window = block;
  for (uint8_t& b : window) b ^= 0x55;
  Stream s;
  putLiterals(s, {'<'});
  Record r;
  r.flags = 0x80 | 0x20;
  r.number = 1;
  r.length = uint32_t(block.size());
  r.code = a.bytecode();
  r.lengthForm = 1;
  putRecord(s, r);
  putLiterals(s, window);
  putLiterals(s, {'>'});
  s.endEntry(false);
  Bytes expect = {'<'};
  expect.insert(expect.end(), block.begin(), block.end());
  expect.push_back('>');
  DecodeCounts counts;
  EXPECT_EQ(decodeStream(s, expect.size(), &counts), expect);
  EXPECT_EQ(counts.filterRuns, 1u);
}

TEST(LzFilters, RangeAtTheWindowEnd) {
  resetTestState();
  // A block that ends exactly at the window end (one piece) and one that
  // crosses it (two pieces); the write position wraps on the way.
  const uint32_t windowSize = Decompressor::windowSize;
  for (uint32_t beforeEnd : {200u, 120u}) {
    SCOPED_TRACE(beforeEnd);
    Bytes block = sampleText(200, 4);
    Stream s;
    fillWindow(s, windowSize - beforeEnd);
    Record r;
    r.flags = 0x80 | 0x20 | 0x10;
    r.number = 1;
    r.length = 200;
    r.regMask = 1;
    r.regs[0] = 2;
    r.code = deltaCode();
    r.lengthForm = 1;
    putRecord(s, r);
    putLiterals(s, deltaEncode(block, 2));
    putLiterals(s, {'e', 'n', 'd'});
    s.endEntry(false);
    Bytes expect(windowSize - beforeEnd, 'a');
    expect.insert(expect.end(), block.begin(), block.end());
    expect.insert(expect.end(), {'e', 'n', 'd'});
    DecodeCounts counts;
    Bytes got = decodeStream(s, expect.size(), &counts);
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
    EXPECT_EQ(counts.filterRuns, 1u);
  }
}

TEST(LzFilters, FilteredBlocksAreWrittenWholePastDestSize) {
  resetTestState();
  Bytes block = sampleText(100, 6);
  Stream s;
  putLiterals(s, {'p', 'q'});
  Record r;
  r.flags = 0x80 | 0x20 | 0x10;
  r.number = 1;
  r.length = 100;
  r.regMask = 1;
  r.regs[0] = 1;
  r.code = deltaCode();
  r.lengthForm = 1;
  putRecord(s, r);
  putLiterals(s, deltaEncode(block, 1));
  putLiterals(s, {'t', 'a', 'i', 'l'});
  s.endEntry(false);
  // destSize ends inside the block: the block goes out whole, the plain
  // bytes after it do not.
  Bytes expect = {'p', 'q'};
  expect.insert(expect.end(), block.begin(), block.end());
  EXPECT_EQ(decodeStream(s, 50, nullptr), expect);
}

// ---- through the encoder -----------------------------------------------------

// Interleaved 16-bit samples of a few slow waves: data the delta, audio and
// RGB filters are made for.
Bytes samples(size_t size, uint32_t channels) {
  Bytes out(size);
  for (size_t i = 0; i < size; i++) {
    uint32_t ch = uint32_t(i % channels), t = uint32_t(i / channels);
    out[i] = uint8_t(t * (ch + 1) / 3 + ((t * 7919u) >> 13 & 3) + ch * 40);
  }
  return out;
}

TEST(LzFilters, EveryStandardFilterRoundTripsThroughTheEncoder) {
  resetTestState();
  Bytes exe = readFileBytes("/usr/bin/ls");
  ASSERT_GT(exe.size(), 10000u);
  Bytes escaped = sampleText(300000, 2);
  for (size_t i = 0; i < escaped.size(); i += 37) escaped[i] = 2;
  struct Case {
    const char* filter;
    Bytes data;
  } cases[] = {
      {"x86", exe},
      {"x86e9", exe},
      {"ia64", exe},
      {"delta:3", samples(500000, 3)},
      {"audio:2", samples(500000, 2)},
      {"rgb:200", samples(400000, 3)},
      {"byteescape", escaped},
  };
  for (const Case& c : cases) {
    for (int level : {1, 3, 5}) {
      SCOPED_TRACE(std::string(c.filter) + " -m" + std::to_string(level));
      LzFilterChoice choice;
      ASSERT_TRUE(parseLzFilter(c.filter, choice));
      LzEncoder enc(level);
      enc.setFilter(choice);
      Bytes packed = encodeEntry(enc, c.data, false, 70000);
      Decompressor dec(nullptr);
      MemoryIo io;
      DecodeCounts counts;
      dec.io = &io;
      dec.counts = &counts;
      dec.setWindow(nullptr);
      ASSERT_TRUE(decodeEntry(dec, io, packed, c.data.size(), false) == c.data);
      EXPECT_GE(counts.filterRuns, 1u);
      EXPECT_EQ(counts.filterRuns, counts.filterRecords);
      EXPECT_EQ(enc.counts().filterRecords, counts.filterRecords);
      EXPECT_EQ(enc.counts().filterDefinitions, 1u);
    }
  }
}

TEST(LzFilters, ExecutablesAreFilteredAutomaticallyAndSolidEntriesShareTheFilter) {
  resetTestState();
  Bytes exe = readFileBytes("/usr/bin/ls");
  Bytes text = sampleText(100000, 9);
  LzEncoder enc(3);
  Decompressor dec(nullptr);
  MemoryIo io;
  DecodeCounts counts;
  dec.io = &io;
  dec.counts = &counts;
  dec.setWindow(nullptr);
  Bytes exe2 = exe;
  exe2[100] ^= 1;
  bool solid = false;
  for (const Bytes* d : {&exe, &text, &exe2}) {
    Bytes packed = encodeEntry(enc, *d, solid, 5000);
    ASSERT_TRUE(decodeEntry(dec, io, packed, d->size(), solid) == *d);
    solid = true;
  }
  EXPECT_EQ(enc.counts().filterDefinitions, 1u);  // the second executable reuses it
  EXPECT_GT(enc.counts().filteredBytes, exe.size());
  EXPECT_EQ(counts.filterRecords, enc.counts().filterRecords);

  // Below -m3, or with the filter off, nothing is filtered; text never is.
  LzFilterChoice off;
  ASSERT_TRUE(parseLzFilter("none", off));
  LzEncoder fast(2), plain(3);
  plain.setFilter(off);
  encodeEntry(fast, exe, false);
  encodeEntry(plain, exe, false);
  EXPECT_EQ(fast.counts().filterRecords, 0u);
  EXPECT_EQ(plain.counts().filterRecords, 0u);

  // The filter pays on executables.
  LzEncoder filtered(3);
  EXPECT_LT(encodeEntry(filtered, exe, false).size() * 100, encodeEntry(plain, exe, false).size() * 98);
}

TEST(LzFilters, FilterOptionText) {
  LzFilterChoice c;
  EXPECT_TRUE(parseLzFilter("delta:4", c));
  EXPECT_EQ(c.params.kind, StandardFilter::Delta);
  EXPECT_EQ(c.params.channels, 4u);
  EXPECT_TRUE(parseLzFilter("rgb:640", c));
  EXPECT_EQ(c.params.stride, 1920u);
  EXPECT_TRUE(parseLzFilter("none", c));
  EXPECT_EQ(c.mode, LzFilterChoice::off);
  for (const char* bad : {"delta", "delta:", "delta:0", "delta:33", "audio:x", "rgb:1", "lzma", ""})
    EXPECT_FALSE(parseLzFilter(bad, c)) << bad;
}

}  // namespace
