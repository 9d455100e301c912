#include "unpack/ppmd_decoder.h"

uint32_t PpmdDecoder::nextInputByteSlow() {
  if (reader->bytePos > refillFrom && refill != nullptr) refill(refillOwner);
  int32_t pos = reader->bytePos++;
  // Past the valid bytes the input reads as zeros; the owner's position
  // check ends decoding.
  if (pos < 0 || pos >= *dataEnd) return 0;
  return reader->buffer[pos];
}

void PpmdDecoder::stop() {
  model.arena.stopArena();
  model.current = model.highest = model.found = 0;
}

bool PpmdDecoder::startBlock(int32_t& escapeChar) {
  uint32_t f = nextInputByte();
  bool reset = (f & 0x20) != 0;
  uint32_t megabytes = 0;
  if (reset) megabytes = nextInputByte();
  else if (model.arena.heldSize() == 0) return false;
  if (f & 0x40) escapeChar = int32_t(nextInputByte());
  low = 0;
  code = 0;
  range = 0xFFFFFFFF;
  for (int i = 0; i < 4; i++) code = (code << 8) | nextInputByte();
  if (reset) {
    int order = int(f & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      stop();
      return false;
    }
    model.arena.startArena(megabytes + 1);
    model.startModel(order);
  }
  return model.current != 0;
}

namespace {

// Asks for the record at `ref` ahead of its use; the model's next steps
// nearly always wait on memory, not on arithmetic. Only references inside
// the arena are touched (a prefetch never faults, but the address must stay
// a valid one to form).
inline void prefetchRecord(const PpmdModel& m, uint32_t ref) {
  if (m.validContext(ref)) __builtin_prefetch(m.arena.base + ref);
}

// A context record or a text position, whichever `ref` is (0 needs no
// fetch; damaged references past the arena are left alone).
inline void prefetchInArena(const PpmdModel& m, uint32_t ref) {
  if (ref - 1 < m.arena.arenaEnd) __builtin_prefetch(m.arena.base + ref);
}

// The symbol list of context `ref`, which updateModel searches (and the next
// masked level walks); the context record is expected in the cache already.
inline void prefetchList(const PpmdModel& m, uint32_t ref) {
  if (!m.validContext(ref)) return;
  const PpmdContext* c = m.ctx(ref);
  if (c->numSymbols != 1) prefetchRecord(m, c->u.multi.stateList);
}

// Every line of the list of n entries at `ref` (masked levels walk it all,
// and a line-by-line walk would wait for each line in turn).
inline void prefetchWholeList(const PpmdModel& m, uint32_t ref, uint32_t n) {
  if (n > 256 || !m.validList(ref, n)) return;
  const uint8_t* p = m.arena.at(ref);
  for (uint32_t at = 0; at < 6 * n; at += 64) __builtin_prefetch(p + at);
}

}  // namespace

// The coding steps of the shared model, fused for decoding: the encoder
// walks the same steps through PpmdModel's step functions, so every round
// trip checks this path against them.
int PpmdDecoder::decodeChar() {
  PpmdModel& m = model;
  if (m.arena.base == nullptr || !m.validContext(m.current) || range == 0) return -1;
  PpmdContext* c = m.ctx(m.current);
  if (c->numSymbols == 1) {
    // The likely next context is the child of the one entry; when that is
    // still a text position, updateModel reads the symbol there instead.
    prefetchInArena(m, c->u.single.child);
    uint16_t* cell = m.binProbCell();
    if (cell == nullptr) return -1;
    // A hit that leads to updateModel has it search the lower context.
    if (c->u.single.freqCount < PpmdModel::maxFreq / 4 &&
        (m.orderDrop != 0 || c->u.single.child <= m.arena.textTop))
      prefetchList(m, c->lowerOrder);
    uint32_t p = *cell;
    range >>= 14;
    if (range == 0) return -1;
    if ((code - low) / range < p) {
      range *= p;
      m.binHit(cell);
      return finishSymbol();
    }
    low += range * p;
    range *= PpmdModel::binScale - p;
    m.binEscape(cell);
  } else {
    uint32_t n = c->numSymbols;
    uint32_t listRef = c->u.multi.stateList;
    if (n > 256 || !m.validList(listRef, n)) return -1;
    // An escape goes on in the lower context.
    prefetchRecord(m, c->lowerOrder);
    const PpmdState* list = m.state(listRef);
    // The first entry is the likeliest.
    prefetchRecord(m, list[0].child);
    uint32_t total = c->u.multi.freqSum;
    uint32_t count;
    if (!readCount(total, count)) return -1;
    uint32_t high = list[0].freqCount;
    if (count < high) {
      range *= high;
      m.firstHitFront();
      return finishSymbol();
    }
    if (m.found == 0) return -1;
    for (uint32_t i = 1; i < n; i++) {
      uint32_t f = list[i].freqCount;
      high += f;
      if (high > count) {
        prefetchRecord(m, list[i].child);
        consume(high - f, high);
        m.firstHitAt(i);
        return finishSymbol();
      }
    }
    consume(high, total);
    m.firstEscape();
  }

  // Masked levels until a symbol is found.
  uint32_t refs[256];
  for (;;) {
    normalize();
    if (!m.stepDown()) return -1;
    c = m.ctx(m.current);
    // The list is needed right after the estimator, which waits on the
    // lower context: fetch both at once. The whole list is walked.
    prefetchWholeList(m, c->u.multi.stateList, c->numSymbols);
    uint32_t escWeight;
    PpmdSee* see = m.escapeEstimator(escWeight);
    if (see == nullptr) return -1;
    // Either the next masked level or updateModel after a hit needs it.
    prefetchList(m, c->lowerOrder);
    uint32_t total;
    int k = collectUnmasked(refs, total);
    if (k < 0) return -1;
    uint32_t scale = escWeight + total;
    uint32_t count;
    if (!readCount(scale, count)) return -1;
    if (count < total) {
      uint32_t high = 0;
      int j = 0;
      for (;; j++) {
        high += m.state(refs[j])->freqCount;
        if (high > count) break;
      }
      const PpmdState* s = m.state(refs[j]);
      prefetchRecord(m, s->child);
      consume(high - s->freqCount, high);
      m.maskedHit(see, refs[j]);
      return finishSymbol();
    }
    consume(total, scale);
    m.maskedEscape(see, scale, refs, k);
  }
}

// The entries of `current` not excluded, as PpmdModel::collectUnmasked
// gives them, without branching on the marks.
int PpmdDecoder::collectUnmasked(uint32_t* refs, uint32_t& total) {
  PpmdModel& m = model;
  const PpmdContext* c = m.ctx(m.current);
  uint32_t n = c->numSymbols;
  uint32_t listRef = c->u.multi.stateList;
  if (n < 2 || n > 256 || !m.validList(listRef, n)) return -1;
  int32_t d = int32_t(n) - m.maskedCount;
  const PpmdState* list = m.state(listRef);
  const uint8_t* mask = m.symbolMask;
  const uint8_t gen = m.maskGen;
  uint32_t count = 0, sum = 0, ref = listRef;
  // Every entry's reference is written; only the free ones advance the
  // count (refs has room for all n). The whole list is walked with one exit
  // test: in an intact model exactly d entries are free, and the free ones
  // (the rarer symbols) reach to the end of the list anyway.
  for (uint32_t i = 0; i < n; i++, ref += 6) {
    uint32_t keep = mask[list[i].sym] != gen;
    refs[count] = ref;
    sum += list[i].freqCount * keep;
    count += keep;
  }
  if (__builtin_expect(int32_t(count) == d, 1)) {
    total = sum;
    return d;
  }
  // A damaged model: more free entries than expected take the first d of
  // them, as the model's own collection does; fewer are an error.
  if (int32_t(count) < d) return -1;
  count = 0;
  sum = 0;
  for (uint32_t i = 0; i < n && int32_t(count) < d; i++) {
    uint32_t keep = mask[list[i].sym] != gen;
    refs[count] = listRef + 6 * i;
    sum += list[i].freqCount & (0u - keep);
    count += keep;
  }
  total = sum;
  return int32_t(count) == d ? d : -1;
}

int PpmdDecoder::finishSymbol() {
  PpmdModel& m = model;
  int s = m.state(m.found)->sym;
  m.afterSymbol();
  normalize();
  return s;
}
