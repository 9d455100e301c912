// LZ and PPMd blocks inside one entry and across solid entries, through the
// real Decompressor: the hand-over in both directions, the shared window
// (matches of either coder into bytes the other produced) and the state the
// decoder keeps across a block of the other kind.
#include <gtest/gtest.h>

#include "lz/lz_test_util.h"
#include "pack/ppmd_encoder.h"

namespace {

// Drives both coders the way the -m5 encoder does: every byte of the
// window reaches the other coder as history.
struct Mix {
  LzEncoder lz;
  PpmdEncoder ppmd;
  Bytes out;
  uint64_t synced = 0;
  bool inPpmd = false;

  explicit Mix(int level, const LzFilterChoice& filter = LzFilterChoice()) : lz(level), ppmd(options()) {
    lz.setFilter(filter);
  }
  static PpmdEncoderOptions options() {
    PpmdEncoderOptions o;
    o.megabytes = 8;
    o.minMatch = 64;
    return o;
  }
  void begin(bool solid) {
    out.clear();
    lz.beginEntry(solid);
    ppmd.beginEntry(solid);
    if (!solid) synced = lz.windowTotal();
    inPpmd = false;
  }
  void sync() {
    uint64_t n = lz.windowTotal() - synced;
    ppmd.addHistory(lz.windowTail(size_t(n)), size_t(n));
    synced = lz.windowTotal();
  }
  // The hand-overs; the parts below do them when needed.
  void toLz() {
    if (inPpmd) ppmd.finishBlockForTables(out);
    inPpmd = false;
  }
  void toPpmd() {
    if (!inPpmd) {
      lz.finishBlockForPpmd(out);
      sync();
    }
    inPpmd = true;
  }
  void lzPart(const Bytes& d) {
    toLz();
    lz.write(d.data(), d.size(), out);
    sync();
  }
  void ppmdPart(const Bytes& d) {
    toPpmd();
    ppmd.write(d.data(), d.size(), out);
    lz.addHistory(d.data(), d.size());
    synced = lz.windowTotal();
  }
  void end() {
    if (inPpmd) {
      ppmd.finishEntry(out);
    } else {
      lz.finishEntry(out);
      sync();
    }
  }
};

Bytes slice(const Bytes& d, size_t from, size_t n) { return Bytes(d.begin() + ptrdiff_t(from), d.begin() + ptrdiff_t(from + n)); }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Code-like bytes with calls (E8 and a 32-bit target) for the x86 filter.
Bytes callCode(size_t size, uint32_t seed) {
  Bytes r = noiseBytes(size, seed), out;
  for (size_t i = 0; out.size() < size; i++) {
    if (r[i % size] < 40) {
      uint32_t target = 0x1000 + (r[(i * 7) % size] << 4);
      uint32_t rel = target - uint32_t(out.size() + 5);
      out.push_back(0xE8);
      for (int k = 0; k < 4; k++) out.push_back(uint8_t(rel >> (8 * k)));
    } else {
      out.push_back(uint8_t("\x8b\x45\x08\x89\x04\x24\x55\x48"[r[i % size] & 7]));
    }
  }
  out.resize(size);
  return out;
}

class MixedBlocksTest : public ::testing::Test {
 protected:
  MixedBlocksTest() : dec(nullptr) {
    dec.io = &io;
    dec.counts = &decoded;
    dec.setWindow(nullptr);
  }
  Bytes decode(const Bytes& packed, uint64_t size, bool solid) { return decodeEntry(dec, io, packed, size, solid); }
  MemoryIo io;
  DecodeCounts decoded;
  Decompressor dec;
};

// LZ, PPMd, LZ, PPMd in one entry. Random data compresses only through
// matches, so the sizes show that the LZ block after a PPMd block copies
// from the PPMd block's bytes, and the last PPMd block from the first LZ
// block's bytes.
TEST_F(MixedBlocksTest, MatchesReachIntoTheOtherCodersBytes) {
  Bytes a = noiseBytes(200000, 1), b = noiseBytes(150000, 2);
  Bytes c = cat(slice(b, 10000, 100000), noiseBytes(1000, 3));
  Bytes d = cat(slice(a, 5000, 100000), noiseBytes(1000, 4));
  Mix m(5);
  m.begin(false);
  m.lzPart(a);
  m.ppmdPart(b);
  m.toLz();
  size_t before = m.out.size();
  m.lzPart(c);
  m.toPpmd();
  const size_t lzOfC = m.out.size() - before;
  before = m.out.size();
  m.ppmdPart(d);
  m.end();
  const size_t ppmdOfD = m.out.size() - before;
  EXPECT_LT(lzOfC, 3000u);
  EXPECT_LT(ppmdOfD, 3000u);
  EXPECT_GT(m.ppmd.counts().matches, 300u);
  EXPECT_EQ(m.lz.counts().ppmdHandovers, 2u);
  EXPECT_EQ(m.ppmd.counts().tableSwitches, 1u);
  EXPECT_EQ(m.ppmd.counts().newModels, 1u);
  EXPECT_EQ(m.ppmd.counts().continuations, 1u);
  Bytes all = cat(cat(cat(a, b), c), d);
  EXPECT_TRUE(decode(m.out, all.size(), false) == all);
  EXPECT_GE(decoded.tableHeaders, 2u);  // LZ also renews its tables as it goes
  EXPECT_GT(decoded.longMatches + decoded.repeatLast, 300u);
}

// Sequences of entries and parts; every entry decodes solid after the
// first. 'L' an LZ part, 'P' a PPMd part; '|' ends the entry.
TEST_F(MixedBlocksTest, SwitchesInsideAndBetweenSolidEntries) {
  struct Case {
    const char* what;
    const char* plan;
    int level;
    bool x86;
  } cases[] = {
      {"LZ ends, PPMd starts the next entry", "LP|PL|", 3, false},
      {"PPMd ends, LZ starts the next entry", "PLP|LLP|L|", 3, false},
      {"PPMd ends and goes on in the next entry", "P|PL|P|P|", 2, false},
      {"level 5, repeats across kinds", "LPLP|PLPL|", 5, false},
      // x86 filter ranges end at each switch; their file offsets count the
      // PPMd bytes in between.
      {"x86 filter around switches", "LPL|LPPL|PL|", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LzFilterChoice f;
    if (c.x86) {
      f.mode = LzFilterChoice::fixed;
      f.params.kind = StandardFilter::X86Call;
    }
    Mix m(c.level, f);
    Decompressor fresh(nullptr);
    fresh.io = &io;
    fresh.setWindow(nullptr);
    bool solid = false;
    Bytes entry;
    uint32_t seed = 10;
    m.begin(false);
    uint64_t filtered = 0;
    for (const char* p = c.plan; *p; p++) {
      if (*p == '|') {
        m.end();
        EXPECT_TRUE(decodeEntry(fresh, io, m.out, entry.size(), solid) == entry) << (p - c.plan);
        solid = true;
        entry.clear();
        m.begin(true);
        continue;
      }
      seed++;
      // Odd sizes: filter blocks end inside a part; earlier parts come back.
      Bytes d = *p == 'L' ? (c.x86 ? callCode(70001 + seed * 13, seed) : noiseBytes(30011, seed))
                          : sampleText(40013 + seed * 17, seed);
      if (entry.size() > 20000 && seed % 2) d = cat(d, slice(entry, 100, 9000));
      entry = cat(entry, d);
      if (*p == 'L') m.lzPart(d);
      else m.ppmdPart(d);
    }
    filtered = m.lz.counts().filteredBytes;
    EXPECT_EQ(filtered > 0, c.x86);
  }
}

// The switches sit just before and after the 4 MB window end; LZ matches
// after them reach back across the end into both coders' bytes.
TEST_F(MixedBlocksTest, SwitchAtTheWindowWrap) {
  const size_t window = 4u << 20;
  Bytes head = sampleText(window - 3000, 20);
  Bytes p = noiseBytes(5000, 21);             // PPMd, across the window end
  Bytes tail = cat(slice(p, 0, 4000), slice(head, head.size() - 50000, 40000));
  Bytes p2 = slice(head, head.size() - 2000, 1500);  // PPMd matches into LZ bytes
  Mix m(1);
  m.begin(false);
  m.lzPart(head);
  m.ppmdPart(p);
  m.lzPart(tail);
  m.ppmdPart(p2);
  m.lzPart(noiseBytes(1000, 22));
  m.end();
  Bytes all = cat(cat(cat(cat(head, p), tail), p2), noiseBytes(1000, 22));
  io.piece = 4096;
  EXPECT_TRUE(decode(m.out, all.size(), false) == all);
  EXPECT_GT(decoded.crossWindowEnd + decoded.longMatches, 0u);
  // A second, non-solid entry forgets everything of the first.
  m.begin(false);
  m.ppmdPart(p2);
  m.lzPart(p2);
  m.end();
  EXPECT_TRUE(decode(m.out, 2 * p2.size(), false) == cat(p2, p2));
}

}  // namespace
