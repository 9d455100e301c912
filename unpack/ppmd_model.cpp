#include "unpack/ppmd_model.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Index of `sym` among the n entries at `list`, or n when it is missing;
// `end` is the end of the arena's memory. The update searches lower
// contexts for the symbol just coded several times a symbol, and a loop
// whose exit depends on the data mispredicts once a search: eight entries
// at a time, most searches take one well-predicted step. Bytes read past
// the list (inside the memory) are masked off, so the result is that of the
// plain search.
inline uint32_t findSymbol(const uint8_t* list, uint32_t n, uint8_t sym, const uint8_t* end) {
  const uint8_t* q = list;
  const uint8_t* stop = list + 6 * size_t(n);
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi8(char(sym));
  // Bits of the first byte of each 6-byte entry in 48 bytes.
  const uint64_t symBytes = 0x41041041041ull;
  while (q < stop && end - q >= 48) {
    const __m128i* v = reinterpret_cast<const __m128i*>(q);
    uint64_t m0 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v), key)));
    uint64_t m1 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 1), key)));
    uint64_t m2 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 2), key)));
    // Only bytes of this list count.
    size_t inList = size_t(stop - q) < 48 ? size_t(stop - q) : 48;
    uint64_t hits = (m0 | m1 << 16 | m2 << 32) & symBytes & ((uint64_t(1) << inList) - 1);
    if (hits != 0) return uint32_t(size_t(q - list) + size_t(__builtin_ctzll(hits))) / 6;
    q += 48;
  }
#else
  (void)end;
#endif
  for (; q < stop; q += 6)
    if (*q == sym) return uint32_t(size_t(q - list) / 6);
  return n;
}

const uint16_t binEscInit[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

PpmdModel::PpmdModel() {
  std::memset(seeTable, 0, sizeof(seeTable));
  std::memset(&seeFallback, 0, sizeof(seeFallback));
  std::memset(symbolMask, 0, sizeof(symbolMask));
  std::memset(seeRowOfCount, 0, sizeof(seeRowOfCount));
  std::memset(binColOfCount, 0, sizeof(binColOfCount));
  std::memset(highBitFlag, 0, sizeof(highBitFlag));
  std::memset(binProb, 0, sizeof(binProb));
}

void PpmdModel::startModel(int order) {
  maskGen = 1;
  orderLimit = order;
  restartModel();
  binColOfCount[0] = 0;
  binColOfCount[1] = 2;
  for (int i = 2; i < 11; i++) binColOfCount[i] = 4;
  for (int i = 11; i < 256; i++) binColOfCount[i] = 6;
  for (int i = 0; i < 3; i++) seeRowOfCount[i] = uint8_t(i);
  for (int i = 3, v = 3, left = 1; i < 256; i++) {
    seeRowOfCount[i] = uint8_t(v);
    if (--left == 0) {
      v++;
      left = v - 2;
    }
  }
  for (int i = 0; i < 256; i++) highBitFlag[i] = i < 0x40 ? 0 : 8;
  seeFallback.seeShift = 7;
}

void PpmdModel::restartModel() {
  std::memset(symbolMask, 0, sizeof(symbolMask));
  arena.resetArena();
  runReset = -(orderLimit < 12 ? orderLimit : 12) - 1;
  runCount = runReset;
  orderDrop = orderLimit;
  lastHit = 0;

  // The order-0 context with every byte value once. The arena is at least
  // 1 MB, which always holds it.
  uint32_t root = arena.allocContext();
  uint32_t list = arena.allocUnits(128);
  PpmdContext* r = ctx(root);
  r->numSymbols = 256;
  r->u.multi.freqSum = 257;
  r->u.multi.stateList = list;
  r->lowerOrder = 0;
  for (uint32_t i = 0; i < 256; i++) {
    PpmdState* s = state(listEntry(list, i));
    s->sym = uint8_t(i);
    s->freqCount = 1;
    s->child = 0;
  }
  current = highest = root;
  found = list;

  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int j = 0; j < 64; j += 8) binProb[i][k + j] = uint16_t(binScale - binEscInit[k] / (i + 2));
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) {
      seeTable[i][k].seeSum = uint16_t((5 * i + 10) << 3);
      seeTable[i][k].seeShift = 3;
      seeTable[i][k].seeCountdown = 4;
    }
}

void PpmdModel::restartFull() {
  restartModel();
  maskGen = 0;
  restartCount++;
}

void PpmdModel::clearMask() {
  maskGen = 1;
  std::memset(symbolMask, 0, sizeof(symbolMask));
}

// ---- Steps that run less often (the hot ones are inline in the header) ---------------

void PpmdModel::firstEscape() {
  PpmdContext* c = ctx(current);
  highBitsOfLast = highBitFlag[state(found)->sym];
  PpmdState* list = state(c->u.multi.stateList);
  for (uint32_t i = 0; i < c->numSymbols; i++) symbolMask[list[i].sym] = maskGen;
  maskedCount = c->numSymbols;
  lastHit = 0;
  found = 0;
}

int PpmdModel::collectUnmasked(uint32_t* refs, uint32_t& total) {
  PpmdContext* c = ctx(current);
  uint32_t n = c->numSymbols;
  uint32_t list = c->u.multi.stateList;
  if (n < 2 || n > 256 || !validList(list, n)) return -1;
  int32_t d = int32_t(n) - maskedCount;
  int count = 0;
  total = 0;
  // The first d entries not yet excluded, in list order.
  for (uint32_t i = 0; i < n && count < d; i++) {
    uint32_t ref = listEntry(list, i);
    const PpmdState* s = state(ref);
    if (symbolMask[s->sym] == maskGen) continue;
    refs[count++] = ref;
    total += s->freqCount;
  }
  return count == d ? count : -1;
}

// ---- Rescaling -------------------------------------------------------------------------

void PpmdModel::rescale() {
  PpmdContext* c = ctx(current);
  uint32_t n = c->numSymbols;
  uint32_t listRef = c->u.multi.stateList;
  PpmdState* list = state(listRef);
  PpmdState* f = state(found);

  for (PpmdState* p = f; p != list; p--) {
    PpmdState t = p[0];
    p[0] = p[-1];
    p[-1] = t;
  }
  list[0].freqCount = uint8_t(list[0].freqCount + 4);
  c->u.multi.freqSum = uint16_t(c->u.multi.freqSum + 4);

  int32_t esc = int32_t(c->u.multi.freqSum) - list[0].freqCount;
  uint32_t a = orderDrop != 0;
  list[0].freqCount = uint8_t((list[0].freqCount + a) >> 1);
  uint32_t sum = list[0].freqCount;
  for (uint32_t i = 1; i < n; i++) {
    esc -= list[i].freqCount;
    list[i].freqCount = uint8_t((list[i].freqCount + a) >> 1);
    sum += list[i].freqCount;
    if (list[i].freqCount > list[i - 1].freqCount) {
      PpmdState t = list[i];
      uint32_t j = i;
      do {
        list[j] = list[j - 1];
        j--;
      } while (j > 0 && t.freqCount > list[j - 1].freqCount);
      list[j] = t;
    }
  }
  c->u.multi.freqSum = uint16_t(sum);

  if (list[n - 1].freqCount == 0) {
    uint32_t z = 0;
    while (z < n && list[n - 1 - z].freqCount == 0) z++;
    esc += int32_t(z);
    c->numSymbols = uint16_t(n - z);
    if (c->numSymbols == 1) {
      PpmdState t = list[0];
      do {
        t.freqCount = uint8_t(t.freqCount - (t.freqCount >> 1));
        esc >>= 1;
      } while (esc > 1);
      arena.freeBlock(listRef, (n + 1) / 2);
      c->u.single = t;
      found = singleRef(current);
      return;
    }
  }
  c->u.multi.freqSum = uint16_t(c->u.multi.freqSum + esc - (esc >> 1));
  uint32_t n1 = c->numSymbols;
  if ((n + 1) / 2 != (n1 + 1) / 2) c->u.multi.stateList = arena.shrinkBlock(listRef, (n + 1) / 2, (n1 + 1) / 2);
  found = c->u.multi.stateList;
}

// ---- Building successors ---------------------------------------------------------------

// The entry of `sym` in context `c`, or 0 when `c` or its list is broken or
// the symbol is missing (no entry lies at offset 0).
uint32_t PpmdModel::entryOf(uint32_t c, uint8_t sym) const {
  if (__builtin_expect(!validContext(c), 0)) return 0;
  const PpmdContext* pc = ctx(c);
  // The walk usually goes on one order lower (two steps a walk on
  // average): fetch that record while this list is searched.
  prefetchContext(pc->lowerOrder);
  uint32_t n = pc->numSymbols;
  if (n == 1) return singleRef(c);
  uint32_t list = pc->u.multi.stateList;
  if (__builtin_expect(!validList(list, n), 0)) return 0;
  uint32_t i = findSymbol(arena.at(list), n, sym, arena.at(arena.allocatedBytes()));
  return i < n ? listEntry(list, i) : 0;
}

uint32_t PpmdModel::buildSuccessors(bool skip, uint32_t p1) {
  const PpmdState* fe = state(found);
  const uint32_t upBranch = fe->child;
  const uint8_t foundSym = fe->sym;
  // The new contexts take their symbol from the text at upBranch, read only
  // after the walk: ask for it now so that the two misses overlap.
  if (upBranch < arena.arenaEnd) __builtin_prefetch(arena.base + upBranch);
  uint32_t stack[maxOrder];
  int sp = 0;
  uint32_t c = current;
  if (!skip) {
    stack[sp++] = found;
    if (ctx(c)->lowerOrder == 0) goto built;
  }
  {
    // The caller may have found the entry of the first lower context already.
    c = ctx(c)->lowerOrder;
    uint32_t p = p1 != 0 ? p1 : entryOf(c, foundSym);
    for (;;) {
      if (p == 0) return 0;
      uint32_t child = state(p)->child;
      if (child != upBranch) {
        c = child;
        break;
      }
      if (sp >= int(maxOrder)) return 0;
      stack[sp++] = p;
      uint32_t lower = ctx(c)->lowerOrder;
      if (lower == 0) break;
      c = lower;
      p = entryOf(c, foundSym);
    }
  }
built:
  if (sp == 0) return c;
  // The context the walk ended at may be a text position; it is read as a
  // record all the same, so keep it inside the memory.
  if (c == 0 || c > arena.arenaEnd) return 0;
  if (upBranch == 0 || upBranch >= arena.arenaEnd) return 0;
  PpmdState up;
  up.sym = arena.base[upBranch];
  up.child = upBranch + 1;
  const PpmdContext* pc = ctx(c);
  uint32_t n = pc->numSymbols;
  if (n != 1) {
    if (c <= arena.textTop) return 0;
    uint32_t list = pc->u.multi.stateList;
    if (!validList(list, n)) return 0;
    uint32_t i = findSymbol(arena.at(list), n, up.sym, arena.at(arena.allocatedBytes()));
    if (i == n) return 0;
    const PpmdState* s = state(listEntry(list, i));
    uint32_t cf = s->freqCount - 1u;
    uint32_t s0 = pc->u.multi.freqSum - n - cf;
    uint32_t freq;
    if (2 * cf <= s0) freq = 5 * cf > s0;
    else freq = s0 == 0 ? 0 : (2 * cf + 3 * s0 - 1) / (2 * s0);
    up.freqCount = uint8_t(1 + freq);
  } else {
    up.freqCount = pc->u.single.freqCount;
  }
  do {
    uint32_t made = arena.allocContext();
    if (made == 0) return 0;
    PpmdContext* m = ctx(made);
    m->numSymbols = 1;
    m->u.single = up;
    m->lowerOrder = c;
    state(stack[--sp])->child = made;
    c = made;
  } while (sp > 0);
  return c;
}

// ---- Update after a symbol -----------------------------------------------------------

void PpmdModel::updateModel() {
  // `found` stays put until the end (only lower contexts' lists change
  // before its child is written), so its address is taken once.
  PpmdState* foundEntry = state(found);
  PpmdState fs = *foundEntry;
  uint32_t p = 0;
  const PpmdContext* cur = ctx(current);
  const uint32_t lower = cur->lowerOrder;

  if (fs.freqCount < maxFreq / 4 && lower != 0) {
    if (__builtin_expect(!validContext(lower), 0)) {
      restartFull();
      return;
    }
    PpmdContext* pc = ctx(lower);
    // Building successors walks on from here: fetch the next lower record
    // while this list is searched.
    prefetchContext(pc->lowerOrder);
    uint32_t n = pc->numSymbols;
    if (n == 1) {
      p = singleRef(lower);
      PpmdState* s = state(p);
      s->freqCount = uint8_t(s->freqCount + (s->freqCount < 32));
    } else {
      uint32_t list = pc->u.multi.stateList;
      if (__builtin_expect(!validList(list, n), 0)) {
        restartFull();
        return;
      }
      PpmdState* first = state(list);
      uint32_t i = findSymbol(arena.at(list), n, fs.sym, arena.at(arena.allocatedBytes()));
      PpmdState* s = first + i;
      if (__builtin_expect(i == n, 0)) {
        restartFull();
        return;
      }
      if (s != first && s[0].freqCount >= s[-1].freqCount) {
        PpmdState t = s[0];
        s[0] = s[-1];
        s[-1] = t;
        s--;
      }
      p = listEntry(list, uint32_t(s - first));
      if (s->freqCount < maxFreq - 9) {
        s->freqCount = uint8_t(s->freqCount + 2);
        pc->u.multi.freqSum = uint16_t(pc->u.multi.freqSum + 2);
      }
    }
  }

  if (orderDrop == 0) {
    uint32_t next = buildSuccessors(true, p);
    foundEntry->child = next;
    current = highest = next;
    if (next == 0) restartFull();
    return;
  }

  arena.base[arena.textTop++] = fs.sym;
  uint32_t successor = arena.textTop;
  if (arena.textTop >= arena.textLimit) {
    restartFull();
    return;
  }

  if (fs.child != 0) {
    if (fs.child <= arena.textTop) {
      fs.child = buildSuccessors(false, p);
      if (fs.child == 0) {
        restartFull();
        return;
      }
    }
    if (--orderDrop == 0) {
      successor = fs.child;
      if (highest != current) arena.textTop--;
    }
  } else {
    foundEntry->child = successor;
    fs.child = current;
  }

  // The freqSum bytes of a single-symbol context hold its entry; they are
  // read as a number all the same.
  const uint32_t ns = cur->numSymbols;
  const uint32_t s0 = uint32_t(cur->u.multi.freqSum) - ns - (fs.freqCount - 1u);
  const uint32_t fsFreq = fs.freqCount;
  int steps = 0;
  for (uint32_t cref = highest; cref != current;) {
    if (__builtin_expect(!validContext(cref) || ++steps > int(maxOrder) + 1, 0)) {
      restartFull();
      return;
    }
    PpmdContext* pc = ctx(cref);
    uint32_t n1 = pc->numSymbols;
    uint32_t list, sum;
    if (n1 != 1) {
      list = pc->u.multi.stateList;
      if ((n1 & 1) == 0) {
        list = arena.growBlock(list, n1 >> 1);
        if (__builtin_expect(list == 0, 0)) {
          restartFull();
          return;
        }
        pc->u.multi.stateList = list;
      }
      sum = pc->u.multi.freqSum;
      sum = uint16_t(sum + uint32_t(2 * n1 < ns) + 2 * uint32_t((4 * n1 <= ns) & (sum <= 8 * n1)));
    } else {
      list = arena.allocUnits(1);
      if (__builtin_expect(list == 0, 0)) {
        restartFull();
        return;
      }
      PpmdState moved = pc->u.single;
      if (moved.freqCount < maxFreq / 4 - 1) moved.freqCount = uint8_t(moved.freqCount * 2);
      else moved.freqCount = maxFreq - 4;
      *state(list) = moved;
      pc->u.multi.stateList = list;
      sum = uint16_t(moved.freqCount + escInit + (ns > 3));
    }
    uint32_t cf = 2 * fsFreq * (sum + 6);
    uint32_t sf = s0 + sum;
    uint32_t freq;
    if (cf < 6 * sf) {
      freq = 1 + uint32_t(cf > sf) + uint32_t(cf >= 4 * sf);
      sum += 3;
    } else {
      freq = 4 + uint32_t(cf >= 9 * sf) + uint32_t(cf >= 12 * sf) + uint32_t(cf >= 15 * sf);
      sum += freq;
    }
    pc->u.multi.freqSum = uint16_t(sum);
    PpmdState* added = state(listEntry(list, n1));
    added->sym = fs.sym;
    added->freqCount = uint8_t(freq);
    added->child = successor;
    pc->numSymbols = uint16_t(n1 + 1);
    cref = pc->lowerOrder;
  }
  highest = current = fs.child;
}
