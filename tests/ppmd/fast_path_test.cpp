// The decoder's fused path against a plain decoder built from the model's
// step functions (the ones the encoder uses), on damaged and random coded
// bytes: the same symbols, -1 at the same symbol, and the same model state
// (arena bytes included) afterwards. Round trips cover intact streams.
#include <gtest/gtest.h>

#include <cstring>

#include "pack/ppmd_encoder.h"
#include "ppmd/ppmd_test_util.h"

namespace {

// Block header and range decoder as simple as they come, over a byte vector
// that reads as zeros past its end; the model driven step by step.
class StepDecoder {
 public:
  PpmdModel m;
  size_t pos = 0;

  bool begin(const Bytes& in) {
    input = &in;
    pos = 0;
    uint32_t f = next();
    if (!(f & 0x20)) return false;
    uint32_t megabytes = next();
    if (f & 0x40) next();
    low = code = 0;
    range = 0xFFFFFFFF;
    for (int i = 0; i < 4; i++) code = (code << 8) | next();
    int order = int(f & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) return false;
    m.arena.startArena(megabytes + 1);
    m.startModel(order);
    return true;
  }

  int decodeChar() {
    if (m.arena.base == nullptr || !m.validContext(m.current) || range == 0) return -1;
    PpmdContext* c = m.ctx(m.current);
    if (c->numSymbols == 1) {
      uint16_t* cell = m.binProbCell();
      if (cell == nullptr) return -1;
      uint32_t p = *cell;
      range >>= 14;
      if (range == 0) return -1;
      if ((code - low) / range < p) {
        consume(0, p);
        m.binHit(cell);
      } else {
        consume(p, PpmdModel::binScale);
        m.binEscape(cell);
      }
    } else {
      uint32_t n = c->numSymbols;
      uint32_t listRef = c->u.multi.stateList;
      if (n > 256 || !m.validList(listRef, n)) return -1;
      uint32_t total = c->u.multi.freqSum, count;
      if (!readCount(total, count)) return -1;
      const PpmdState* list = m.state(listRef);
      uint32_t high = list[0].freqCount;
      if (count < high) {
        consume(0, high);
        m.firstHitFront();
      } else {
        if (m.found == 0) return -1;
        uint32_t i = 1;
        for (; i < n; i++) {
          high += list[i].freqCount;
          if (high > count) break;
        }
        if (i < n) {
          consume(high - list[i].freqCount, high);
          m.firstHitAt(i);
        } else {
          consume(high, total);
          m.firstEscape();
        }
      }
    }
    while (m.found == 0) {
      normalize();
      if (!m.stepDown()) return -1;
      uint32_t escWeight, total, count;
      PpmdSee* see = m.escapeEstimator(escWeight);
      if (see == nullptr) return -1;
      uint32_t refs[256];
      int k = m.collectUnmasked(refs, total);
      if (k < 0) return -1;
      uint32_t scale = escWeight + total;
      if (!readCount(scale, count)) return -1;
      if (count < total) {
        uint32_t high = 0;
        int j = 0;
        for (;; j++) {
          high += m.state(refs[j])->freqCount;
          if (high > count) break;
        }
        consume(high - m.state(refs[j])->freqCount, high);
        m.maskedHit(see, refs[j]);
      } else {
        consume(total, scale);
        m.maskedEscape(see, scale, refs, k);
      }
    }
    int s = m.state(m.found)->sym;
    m.afterSymbol();
    normalize();
    return s;
  }

 private:
  uint32_t next() { return pos < input->size() ? (*input)[pos++] : (pos++, 0u); }
  void normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= (1u << 24)) {
        if (range >= (1u << 15)) break;
        range = (0u - low) & 0x7FFF;
      }
      if (range == 0) break;
      code = (code << 8) | next();
      range <<= 8;
      low <<= 8;
    }
  }
  bool readCount(uint32_t total, uint32_t& count) {
    if (total == 0) return false;
    range /= total;
    if (range == 0) return false;
    count = (code - low) / range;
    return count < total;
  }
  void consume(uint32_t lowCount, uint32_t highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  const Bytes* input = nullptr;
  uint32_t low = 0, code = 0, range = 0;
};

// Decodes `coded` with both and compares symbol by symbol; returns the
// number of symbols decoded.
size_t compareDecoders(const Bytes& coded, const std::string& what, bool* brokeOff = nullptr) {
  StepDecoder ref;
  PpmdTestDecoder dec;
  bool a = ref.begin(coded), b = dec.begin(coded, false);
  EXPECT_EQ(a, b) << what;
  if (!a || !b) return 0;
  // Damaged references may read units never written: start both from
  // zeroed memory so that the two arenas can be compared.
  PpmdModel& y = dec.ppmd.modelForTests();
  for (PpmdModel* m : {&ref.m, &y}) {
    std::memset(m->arena.base, 0, m->arena.allocatedBytes());
    m->restartModel();
  }
  size_t n = 0;
  for (; n < 4000000; n++) {
    int want = ref.decodeChar();
    int got = dec.next();
    // The test decoder also stops where the input is used up.
    if (got < 0 && want >= 0 && ref.pos > coded.size()) return n;
    if (want != got) {
      ADD_FAILURE() << what << ": symbol " << n << " is " << got << ", steps give " << want;
      return n;
    }
    if (got < 0) {
      if (brokeOff) *brokeOff = true;
      break;
    }
  }
  const PpmdModel& x = ref.m;
  EXPECT_EQ(x.current, y.current) << what;
  EXPECT_EQ(x.found, y.found) << what;
  EXPECT_EQ(x.maskGen, y.maskGen) << what;
  EXPECT_EQ(x.runCount, y.runCount) << what;
  EXPECT_EQ(x.orderDrop, y.orderDrop) << what;
  EXPECT_EQ(x.restartCount, y.restartCount) << what;
  EXPECT_EQ(0, std::memcmp(x.symbolMask, y.symbolMask, sizeof(x.symbolMask))) << what;
  EXPECT_EQ(0, std::memcmp(x.seeTable, y.seeTable, sizeof(x.seeTable))) << what;
  EXPECT_EQ(0, std::memcmp(x.binProb, y.binProb, sizeof(x.binProb))) << what;
  EXPECT_EQ(x.arena.textTop, y.arena.textTop) << what;
  EXPECT_EQ(0, std::memcmp(x.arena.base, y.arena.base, x.arena.allocatedBytes())) << what;
  return n;
}

TEST(PpmdFastPath, MatchesTheStepsOnDamagedStreams) {
  Bytes data = textData(40000, 9);
  Bytes bin = binaryData(20000, 9);
  data.insert(data.end(), bin.begin(), bin.end());
  int brokeOff = 0;
  for (int order : {2, 5, 12, 64}) {
    PpmdEncoderOptions o;
    o.order = order;
    o.megabytes = 1;
    o.minMatch = 0;
    o.minRun = 0;
    Bytes packed = ppmdEncode(data, o);
    uint32_t s = uint32_t(order) * 7919;
    for (int trial = 0; trial < 40; trial++) {
      Bytes bad = packed;
      s = s * 1103515245 + 12345;
      size_t pos = 6 + (s >> 8) % (bad.size() - 6);
      for (int k = 0; k <= trial % 3; k++) bad[(pos + size_t(k) * 97) % bad.size()] ^= uint8_t(1 + (s >> 4) % 255);
      bool broke = false;
      compareDecoders(bad, "order " + std::to_string(order) + " trial " + std::to_string(trial), &broke);
      brokeOff += broke;
    }
  }
  // Enough of the damage must reach a broken reference to test those exits.
  EXPECT_GT(brokeOff, 0);
}

TEST(PpmdFastPath, MatchesTheStepsOnRandomBytes) {
  // Random coded bytes drive the model through its rare paths (escapes at
  // every level, rescaling, restarts of a small arena).
  for (uint8_t head : {0xA1, 0xA7, 0xBF}) {
    for (uint32_t seed = 1; seed <= 12; seed++) {
      Bytes coded = {head, 0};
      Bytes r = noiseBytes(200000, seed);
      coded.insert(coded.end(), r.begin(), r.end());
      compareDecoders(coded, "header " + std::to_string(head) + " seed " + std::to_string(seed));
    }
  }
}

}  // namespace
