// The PPMd (variant H) model shared by the decoder and the writer's
// encoder: contexts with their symbol lists in a PpmdArena, secondary escape
// estimation, single-symbol probabilities, the update after each symbol,
// rescaling and the restart when the arena is full.
//
// The model does not code: the decoder and the encoder each walk a context
// with their own range coder and call the shared steps below, so that both
// sides change the model identically.
//
// Records in the arena (byte layout fixed: a free-block merge recognises
// free blocks by a 0xFFFF stamp in the first two bytes, which no live
// record can show there):
//   symbol entry, 6 bytes: sym, freqCount, child (32-bit reference)
//   context, 12 bytes:     numSymbols (16), freqSum (16), stateList (32),
//                          lowerOrder (32); with one symbol its entry sits
//                          in place of freqSum and stateList.
#pragma once

#include <cstdint>

#include "unpack/ppmd_arena.h"

#pragma pack(push, 1)
struct PpmdState {
  uint8_t sym;
  uint8_t freqCount;
  uint32_t child;
};
struct PpmdContext {
  uint16_t numSymbols;
  union {
    struct {
      uint16_t freqSum;
      uint32_t stateList;
    } multi;
    PpmdState single;
  } u;
  uint32_t lowerOrder;
};
#pragma pack(pop)
static_assert(sizeof(PpmdState) == 6, "symbol entry layout");
static_assert(sizeof(PpmdContext) == 12, "context layout");

struct PpmdSee {
  uint16_t seeSum;
  uint8_t seeShift;
  uint8_t seeCountdown;

  // The estimated escape weight (at least 1); takes it out of the sum.
  uint32_t mean() {
    uint32_t m = uint32_t(seeSum >> seeShift);
    seeSum = uint16_t(seeSum - m);
    return m + (m == 0);
  }
  void hit() {
    if (seeShift < 7 && --seeCountdown == 0) {
      seeSum = uint16_t(seeSum * 2);
      seeCountdown = uint8_t(3 << seeShift);
      seeShift++;
    }
  }
};

class PpmdModel {
 public:
  enum : uint32_t {
    maxFreq = 124,
    binScale = 1u << 14,
    maxOrder = 64,
  };

  PpmdModel();

  // A fresh model of `order` (2..64) in the arena (already started).
  void startModel(int order);
  // Back to the order-0 model with the same order limit.
  void restartModel();

  // ---- References -------------------------------------------------------------
  PpmdContext* ctx(uint32_t ref) const { return reinterpret_cast<PpmdContext*>(arena.base + ref); }
  PpmdState* state(uint32_t ref) const { return reinterpret_cast<PpmdState*>(arena.base + ref); }
  // A context reference that the model may use: above the text, a whole
  // record inside the arena.
  // One unsigned compare for textTop < ref <= arenaEnd (textTop never
  // passes arenaEnd); it runs several times a symbol.
  bool validContext(uint32_t ref) const { return ref - arena.textTop - 1 < arena.arenaEnd - arena.textTop; }
  // A symbol list of `n` entries at `ref`, wholly inside the arena.
  bool validList(uint32_t ref, uint32_t n) const {
    return validContext(ref) &&
           uint64_t(ref) + (n + 1) / 2 * PpmdArena::unitSize <= uint64_t(arena.arenaEnd) + PpmdArena::unitSize;
  }
  // Asks for the record at `ref` ahead of its use when it is a valid one
  // (a prefetch never faults, but its address must be one that may be formed).
  void prefetchContext(uint32_t ref) const {
    if (validContext(ref)) __builtin_prefetch(arena.base + ref);
  }
  static uint32_t singleRef(uint32_t context) { return context + 2; }
  uint32_t listEntry(uint32_t list, uint32_t i) const { return list + 6 * i; }

  // ---- Steps shared by both coders --------------------------------------------
  // Single-symbol context `current`: the probability cell (scale 0x4000) of
  // its symbol; null when the context's lower context is broken.
  uint16_t* binProbCell();
  // The symbol of the single-symbol context was coded (hit) or not (escape);
  // `cell` from binProbCell.
  void binHit(uint16_t* cell);
  void binEscape(uint16_t* cell);

  // First level (numSymbols > 1): the first entry was coded, the entry at
  // `index` (>= 1) was coded, or an escape was coded.
  void firstHitFront();
  void firstHitAt(uint32_t index);
  void firstEscape();

  // Masked level: the estimator for `current` and its escape weight; null
  // when a needed reference is broken.
  PpmdSee* escapeEstimator(uint32_t& escWeight);
  // Collects the entries of `current` not excluded, in list order, into
  // `refs` (room for 256); returns their number or -1 when the list is
  // broken. `total` is their frequency sum.
  int collectUnmasked(uint32_t* refs, uint32_t& total);
  void maskedHit(PpmdSee* see, uint32_t entry);
  void maskedEscape(PpmdSee* see, uint32_t scale, const uint32_t* refs, int count);

  // After an escape: steps down to the next lower context that has symbols
  // not yet excluded. False when the chain is broken.
  bool stepDown();
  // After a symbol was coded (`found` set): moves to the next context,
  // updating the model where needed.
  void afterSymbol();

  PpmdArena arena;

  // Model state.
  PpmdSee seeTable[25][16];
  PpmdSee seeFallback;
  uint32_t current = 0;   // context of the next symbol
  uint32_t highest = 0;   // highest-order context of the last step
  uint32_t found = 0;     // entry just coded, or 0
  int32_t maskedCount = 0;
  int32_t escInit = 0;
  int32_t orderDrop = 0;
  int32_t orderLimit = 0;
  int32_t runCount = 0, runReset = 0;
  uint8_t symbolMask[256];
  uint8_t seeRowOfCount[256];
  uint8_t binColOfCount[256];
  uint8_t highBitFlag[256];
  uint8_t maskGen = 0;
  uint8_t lastHit = 0;
  uint8_t highBitsOfLast = 0;
  uint16_t binProb[128][64];

  // Model restarts because the arena or the text area ran out (not those of
  // a new block header); tests and the encoder's statistics read it.
  uint64_t restartCount = 0;

 private:
  void rescale();
  void updateModel();
  uint32_t buildSuccessors(bool skip, uint32_t p);
  uint32_t entryOf(uint32_t c, uint8_t sym) const;
  void clearMask();
  void restartFull();
};

// ---- Hot steps, inline: they run for nearly every symbol ------------------------------

const uint8_t ppmdEscWeightOfProb[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

inline uint16_t* PpmdModel::binProbCell() {
  PpmdContext* c = ctx(current);
  uint32_t lower = c->lowerOrder;
  if (!validContext(lower)) return nullptr;
  highBitsOfLast = highBitFlag[state(found)->sym];
  const PpmdState& e = c->u.single;
  uint32_t col = lastHit + binColOfCount[(ctx(lower)->numSymbols - 1) & 255] + highBitsOfLast +
                 2 * highBitFlag[e.sym] + ((runCount >> 26) & 0x20);
  // Frequencies of single entries stay within 1..128.
  return &binProb[(e.freqCount - 1) & 127][col];
}

inline void PpmdModel::binHit(uint16_t* cell) {
  uint32_t p = *cell;
  found = singleRef(current);
  PpmdState* e = state(found);
  e->freqCount = uint8_t(e->freqCount + (e->freqCount < 128));
  *cell = uint16_t(p + 128 - ((p + 32) >> 7));
  lastHit = 1;
  runCount++;
}

inline void PpmdModel::binEscape(uint16_t* cell) {
  uint32_t p = *cell;
  p = uint16_t(p - ((p + 32) >> 7));
  *cell = uint16_t(p);
  escInit = ppmdEscWeightOfProb[(p >> 10) & 15];
  maskedCount = 1;
  symbolMask[ctx(current)->u.single.sym] = maskGen;
  lastHit = 0;
  found = 0;
}

inline void PpmdModel::firstHitFront() {
  PpmdContext* c = ctx(current);
  uint32_t list = c->u.multi.stateList;
  PpmdState* e = state(list);
  lastHit = uint8_t(2 * uint32_t(e->freqCount) > c->u.multi.freqSum);
  runCount += lastHit;
  found = list;
  e->freqCount = uint8_t(e->freqCount + 4);
  c->u.multi.freqSum = uint16_t(c->u.multi.freqSum + 4);
  if (e->freqCount > maxFreq) rescale();
}

inline void PpmdModel::firstHitAt(uint32_t index) {
  PpmdContext* c = ctx(current);
  uint32_t list = c->u.multi.stateList;
  lastHit = 0;
  uint32_t ref = listEntry(list, index);
  PpmdState* e = state(ref);
  found = ref;
  e->freqCount = uint8_t(e->freqCount + 4);
  c->u.multi.freqSum = uint16_t(c->u.multi.freqSum + 4);
  PpmdState* before = e - 1;
  if (e->freqCount > before->freqCount) {
    PpmdState t = *e;
    *e = *before;
    *before = t;
    found = ref - 6;
    if (before->freqCount > maxFreq) rescale();
  }
}

inline PpmdSee* PpmdModel::escapeEstimator(uint32_t& escWeight) {
  escWeight = 0;  // not used on failure; set so that no caller reads it unset
  PpmdContext* c = ctx(current);
  int32_t n = c->numSymbols;
  int32_t d = n - maskedCount;
  if (d <= 0 || d > 256) return nullptr;
  if (n == 256) {
    escWeight = 1;
    return &seeFallback;
  }
  uint32_t lower = c->lowerOrder;
  if (!validContext(lower)) return nullptr;
  int32_t lowerN = ctx(lower)->numSymbols;
  uint32_t j = uint32_t(d < lowerN - n) + 2 * uint32_t(c->u.multi.freqSum < 11 * n) +
               4 * uint32_t(maskedCount > d) + highBitsOfLast;
  PpmdSee* see = &seeTable[seeRowOfCount[d - 1]][j];
  escWeight = see->mean();
  return see;
}

inline void PpmdModel::maskedHit(PpmdSee* see, uint32_t entry) {
  see->hit();
  PpmdContext* c = ctx(current);
  found = entry;
  PpmdState* e = state(entry);
  e->freqCount = uint8_t(e->freqCount + 4);
  c->u.multi.freqSum = uint16_t(c->u.multi.freqSum + 4);
  if (e->freqCount > maxFreq) rescale();
  maskGen++;
  runCount = runReset;
}

inline void PpmdModel::maskedEscape(PpmdSee* see, uint32_t scale, const uint32_t* refs, int count) {
  for (int i = 0; i < count; i++) symbolMask[state(refs[i])->sym] = maskGen;
  see->seeSum = uint16_t(see->seeSum + scale);
  maskedCount = ctx(current)->numSymbols;
}

inline bool PpmdModel::stepDown() {
  // Orders are at most 64, so a longer chain is a broken one.
  for (int steps = 0; steps <= int(maxOrder) + 1; steps++) {
    orderDrop++;
    current = ctx(current)->lowerOrder;
    if (!validContext(current)) return false;
    if (ctx(current)->numSymbols != maskedCount) return true;
  }
  return false;
}

inline void PpmdModel::afterSymbol() {
  uint32_t child = state(found)->child;
  if (orderDrop == 0 && child > arena.textTop) {
    current = highest = child;
    return;
  }
  updateModel();
  if (maskGen == 0) clearMask();
}
