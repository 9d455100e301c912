#include "pack/ppmd_encoder.h"

#include <cstring>

#include "unpack/ppmd_model.h"

namespace {

// Matches need this much data ahead of the coding position.
const size_t lookahead = 300;
const uint32_t maxMatchForm = 287;
const uint32_t minMatchForm = 32;
const uint32_t maxRun = 259;
const uint32_t minRunForm = 4;
const uint32_t maxDistance = 0x3FFF00;
// Enough buckets that the window's positions rarely share one by chance:
// each unrelated candidate costs two cache misses.
const int hashBits = 22;
// Earlier positions with the same hash are kept for one window: chain[pos
// & chainMask] holds the previous position's low 32 bits (distances stay
// below the window, so the full position is recovered from the current one).
const uint32_t chainMask = (1u << 22) - 1;
// Bytes looked at to choose the escape byte of a block.
const size_t escapeSample = 1 << 16;

}  // namespace

struct PpmdEncoderState {
  PpmdEncoderOptions options;
  int order = 8;
  int megabytes = 32;
  PpmdModel model;
  bool modelExists = false;

  // Range encoder.
  uint32_t low = 0, range = 0xFFFFFFFF;
  std::vector<uint8_t>* out = nullptr;

  // Entry / block state.
  bool blockOpen = false;
  bool newModelNext = true;
  int escapeChar = ppmdDefaultEscape;

  // Data: buf[0] is stream position bufStart; bytes before `coded` are
  // coded, those from `historyStart` on may be matched against.
  std::vector<uint8_t> buf;
  uint64_t bufStart = 0, coded = 0, total = 0, historyStart = 0;
  // The newest position of each hash, plus 1 (0: none). Whole positions:
  // one left by an earlier entry is always seen as such (before
  // historyStart), so an entry codes as it would in a fresh encoder.
  std::vector<uint64_t> hashHead;
  std::vector<uint32_t> chain;

  PpmdEncodeCounts counts;

  uint8_t at(uint64_t pos) const { return buf[size_t(pos - bufStart)]; }

  void put(uint8_t b) { out->push_back(b); }

  void normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= rangeTop) {
        if (range >= rangeBottom) break;
        range = (0u - low) & (rangeBottom - 1);
      }
      put(uint8_t(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  void encode(uint32_t lowCount, uint32_t highCount, uint32_t total) {
    range /= total;
    low += range * lowCount;
    range *= highCount - lowCount;
    normalize();
  }
  void encodeBin(uint32_t lowCount, uint32_t highCount) {
    range >>= 14;
    low += range * lowCount;
    range *= highCount - lowCount;
    normalize();
  }
  void flush() {
    for (int i = 0; i < 4; i++) {
      put(uint8_t(low >> 24));
      low <<= 8;
    }
  }

  // One model symbol, exactly as the decoder will decode it.
  void encodeSymbol(uint32_t sym) {
    PpmdModel& m = model;
    counts.symbols++;
    PpmdContext* c = m.ctx(m.current);
    if (c->numSymbols == 1) {
      uint16_t* cell = m.binProbCell();
      uint32_t p = *cell;
      if (c->u.single.sym == sym) {
        encodeBin(0, p);
        m.binHit(cell);
      } else {
        encodeBin(p, PpmdModel::binScale);
        m.binEscape(cell);
      }
    } else {
      const PpmdState* list = m.state(c->u.multi.stateList);
      uint32_t n = c->numSymbols;
      uint32_t sum = c->u.multi.freqSum;
      if (list[0].sym == sym) {
        encode(0, list[0].freqCount, sum);
        m.firstHitFront();
      } else {
        uint32_t high = list[0].freqCount;
        uint32_t i = 1;
        for (; i < n; i++) {
          if (list[i].sym == sym) break;
          high += list[i].freqCount;
        }
        if (i < n) {
          encode(high, high + list[i].freqCount, sum);
          m.firstHitAt(i);
        } else {
          encode(high, sum, sum);
          m.firstEscape();
        }
      }
    }
    while (m.found == 0) {
      m.stepDown();
      uint32_t escWeight;
      PpmdSee* see = m.escapeEstimator(escWeight);
      uint32_t refs[256];
      uint32_t sum;
      int k = m.collectUnmasked(refs, sum);
      uint32_t scale = escWeight + sum;
      uint32_t lowCount = 0;
      int j = 0;
      for (; j < k; j++) {
        const PpmdState* s = m.state(refs[j]);
        if (s->sym == sym) break;
        lowCount += s->freqCount;
      }
      if (j < k) {
        encode(lowCount, lowCount + m.state(refs[j])->freqCount, scale);
        m.maskedHit(see, refs[j]);
      } else {
        encode(sum, scale, scale);
        m.maskedEscape(see, scale, refs, k);
      }
    }
    m.afterSymbol();
  }

  void literal(uint8_t b) {
    encodeSymbol(b);
    if (b == escapeChar) {
      encodeSymbol(ppmdCodeLiteral);
      counts.escapedLiterals++;
    }
  }

  void openBlock(bool newModel) {
    int orderField = order <= 16 ? order - 1 : (order - 16) / 3 + 15;
    uint8_t f = uint8_t(0x80 | orderField);
    if (newModel) f |= 0x20;
    // A new escape byte when the one in force is clearly more frequent than
    // the rarest byte of what comes next (each occurrence costs a symbol).
    uint64_t freq[256] = {};
    uint64_t end = total - coded > escapeSample ? coded + escapeSample : total;
    for (uint64_t p = coded; p < end; p++) freq[at(p)]++;
    int best = escapeChar;
    for (int b = 0; b < 256; b++)
      if (freq[b] < freq[best]) best = b;
    bool changeEscape = best != escapeChar && freq[escapeChar] > freq[best] + 8;
    if (changeEscape) f |= 0x40;
    put(f);
    if (newModel) put(uint8_t(megabytes - 1));
    if (changeEscape) {
      put(uint8_t(best));
      escapeChar = best;
      counts.escapeChanges++;
    }
    low = 0;
    range = 0xFFFFFFFF;
    if (newModel) {
      model.arena.startArena(uint32_t(megabytes));
      model.startModel(order);
      modelExists = true;
      counts.newModels++;
    } else {
      counts.continuations++;
    }
    blockOpen = true;
  }

  // Matches shorter than options.minMatch are never used, so the hash
  // covers that many bytes (up to 128): a chain then holds almost only
  // candidates that reach the minimum, and the search touches few of the
  // far-off positions that make it slow (text repeats its short phrases
  // far too often for a short hash).
  // A polynomial hash of hashSpan bytes, rolled along as positions are
  // inserted one after another (matchAt and insertHash ask for the same
  // position, then the next).
  uint32_t hashSpan = minMatchForm;
  bool rollValid = false;
  uint64_t rollPos = 0, rollHash = 0, rollOut = 0;  // rollOut = base^(span-1)
  static const uint64_t rollBase = 0x100000001B3ull;
  uint32_t hashAt(uint64_t pos) {
    const uint8_t* p = &buf[size_t(pos - bufStart)];
    if (rollValid && pos == rollPos + 1) {
      rollHash = (rollHash - p[-1] * rollOut) * rollBase + p[hashSpan - 1];
    } else if (!rollValid || pos != rollPos) {
      rollHash = 0;
      for (uint32_t i = 0; i < hashSpan; i++) rollHash = rollHash * rollBase + p[i];
    }
    rollPos = pos;
    rollValid = true;
    return uint32_t(((rollHash ^ (rollHash >> 31)) * 0xD6E8FEB86659FD93ull) >> (64 - hashBits));
  }
  uint64_t hashedUpTo = 0;  // positions below it are in the tables
  void insertHash(uint64_t pos) {
    // A position goes in once: inserting it again would link it to itself
    // and cut its chain off.
    if (options.minMatch == 0 || pos < hashedUpTo || pos + hashSpan > total) return;
    hashedUpTo = pos + 1;
    uint64_t& head = hashHead[hashAt(pos)];
    // A chain's first position points at itself; so does one whose previous
    // position cannot be matched (before the history, or out of reach),
    // which its low 32 bits could no longer tell.
    bool first = head == 0 || head - 1 < historyStart || pos - (head - 1) > maxDistance;
    chain[size_t(pos) & chainMask] = first ? uint32_t(pos) : uint32_t(head - 1);
    head = pos + 1;
  }

  uint32_t runLength(uint64_t pos, uint64_t limit) const {
    if (pos == historyStart || pos <= bufStart) return 0;
    uint8_t b = at(pos - 1);
    uint32_t n = 0;
    while (pos + n < limit && n < maxRun && at(pos + n) == b) n++;
    return n;
  }

  static uint32_t commonPrefix(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
      n += 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
  }

  // The longest match at `pos` among the chained candidates (newest first).
  uint32_t matchAt(uint64_t pos, uint64_t limit, uint64_t& distance) {
    if (pos + hashSpan > total) return 0;
    uint32_t maxMatch = options.maxMatch < minMatchForm ? minMatchForm
                        : options.maxMatch > maxMatchForm ? maxMatchForm : options.maxMatch;
    uint64_t avail = limit - pos;
    if (avail < maxMatch) maxMatch = uint32_t(avail);
    uint64_t head = hashHead[hashAt(pos)];
    if (head == 0) return 0;
    uint64_t floor = historyStart > bufStart ? historyStart : bufStart;
    const uint8_t* cur = &buf[size_t(pos - bufStart)];
    uint32_t best = 0;
    // The chain keeps positions as their low 32 bits; its candidates lie
    // within the window behind `pos`, and each one is checked byte by byte
    // anyway.
    uint64_t cand = head - 1;
    for (uint32_t depth = options.matchDepth; depth > 0; depth--) {
      if (cand >= pos || cand < floor) break;
      uint64_t d = pos - cand;
      if (d > maxDistance) break;
      const uint8_t* c = &buf[size_t(cand - bufStart)];
      // A candidate can only win if it agrees one byte beyond the best.
      if (d >= 2 && c[best < maxMatch ? best : 0] == cur[best < maxMatch ? best : 0]) {
        uint32_t n = commonPrefix(c, cur, maxMatch);
        if (n > best) {
          best = n;
          distance = d;
          if (n == maxMatch) break;
        }
      }
      uint32_t prevLow = chain[size_t(cand) & chainMask];
      uint64_t prev = cand - uint32_t(uint32_t(cand) - prevLow);
      if (prev >= cand) break;  // the start of a chain points at itself
      cand = prev;
    }
    return best;
  }

  // Codes the data up to stream position `limit`.
  void codeUpTo(uint64_t limit) {
    while (coded < limit) {
      uint64_t pos = coded;
      if (options.minRun != 0) {
        uint32_t r = runLength(pos, limit);
        if (r >= options.minRun && r >= minRunForm) {
          encodeSymbol(uint32_t(escapeChar));
          encodeSymbol(ppmdCodeRun);
          encodeSymbol(r - minRunForm);
          counts.runs++;
          counts.matchedBytes += r;
          for (uint32_t i = 0; i < r; i++) insertHash(pos + i);
          coded += r;
          continue;
        }
      }
      if (options.minMatch != 0) {
        uint64_t d = 0;
        uint32_t len = matchAt(pos, limit, d);
        if (len >= options.minMatch && len >= minMatchForm) {
          uint32_t dd = uint32_t(d - 2);
          encodeSymbol(uint32_t(escapeChar));
          encodeSymbol(ppmdCodeMatch);
          encodeSymbol((dd >> 16) & 0xFF);
          encodeSymbol((dd >> 8) & 0xFF);
          encodeSymbol(dd & 0xFF);
          encodeSymbol(len - minMatchForm);
          counts.matches++;
          counts.matchedBytes += len;
          for (uint32_t i = 0; i < len; i++) insertHash(pos + i);
          coded += len;
          continue;
        }
      }
      literal(at(pos));
      insertHash(pos);
      coded++;
    }
    compact();
  }

  // Keeps the buffer bounded: what lies more than a window behind the
  // coding position can no longer be matched.
  void compact() {
    const uint64_t keep = uint64_t(maxDistance) + 16;
    if (buf.size() < (size_t(16) << 20) || coded - bufStart <= keep + (size_t(4) << 20)) return;
    uint64_t drop = coded - keep - bufStart;
    buf.erase(buf.begin(), buf.begin() + ptrdiff_t(drop));
    bufStart += drop;
  }

  void ensureOpen() {
    if (!blockOpen) openBlock(newModelNext);
    newModelNext = false;
  }
};

PpmdEncoder::PpmdEncoder(const PpmdEncoderOptions& options) : state(new PpmdEncoderState) {
  state->options = options;
  state->order = headerOrder(options.order);
  int mb = options.megabytes;
  state->megabytes = mb < 1 ? 1 : mb > 256 ? 256 : mb;
  if (options.minMatch != 0) {
    uint32_t span = options.minMatch < minMatchForm ? minMatchForm : options.minMatch > 128 ? 128 : options.minMatch;
    state->hashSpan = span;
    state->rollOut = 1;
    for (uint32_t i = 1; i < span; i++) state->rollOut *= PpmdEncoderState::rollBase;
    state->hashHead.assign(size_t(1) << hashBits, 0);
    state->chain.assign(size_t(chainMask) + 1, 0);
  }
}

PpmdEncoder::~PpmdEncoder() = default;

int PpmdEncoder::headerOrder(int requested) {
  if (requested < 2) return 2;
  if (requested <= 16) return requested;
  if (requested >= 64) return 64;
  // 19, 22, ..., 64 beyond 16.
  if (requested < 19) return 16;
  return 16 + (requested - 16) / 3 * 3;
}

void PpmdEncoder::beginEntry(bool solid) {
  PpmdEncoderState& s = *state;
  if (!solid) {
    // A new entry's decoder starts with the default escape byte and sees
    // nothing of earlier data.
    // Positions go on counting, so the match tables need no clearing:
    // candidates before historyStart are never used.
    s.escapeChar = ppmdDefaultEscape;
    s.buf.clear();
    s.coded = s.total;
    s.bufStart = s.historyStart = s.total;
    s.rollValid = false;
  }
  s.newModelNext = !solid || !s.modelExists;
  s.blockOpen = false;
}

void PpmdEncoder::write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  PpmdEncoderState& s = *state;
  s.out = &out;
  s.buf.insert(s.buf.end(), data, data + size);
  s.total += size;
  if (!s.blockOpen) {
    if (s.total - s.coded < escapeSample) return;  // wait for a sample
    s.ensureOpen();
  }
  if (s.total - s.coded > lookahead) s.codeUpTo(s.total - lookahead);
}

void PpmdEncoder::finishEntry(std::vector<uint8_t>& out) {
  PpmdEncoderState& s = *state;
  s.out = &out;
  s.ensureOpen();
  s.codeUpTo(s.total);
  s.encodeSymbol(uint32_t(s.escapeChar));
  s.encodeSymbol(ppmdCodeEnd);
  s.flush();
  s.blockOpen = false;
}

void PpmdEncoder::finishBlockForTables(std::vector<uint8_t>& out) {
  PpmdEncoderState& s = *state;
  s.out = &out;
  s.ensureOpen();
  s.codeUpTo(s.total);
  s.encodeSymbol(uint32_t(s.escapeChar));
  s.encodeSymbol(ppmdCodeTables);
  s.flush();
  s.blockOpen = false;
  s.counts.tableSwitches++;
}

void PpmdEncoder::beginBlock(bool newModel, std::vector<uint8_t>& out) {
  PpmdEncoderState& s = *state;
  s.out = &out;
  s.openBlock(newModel || !s.modelExists);
  s.newModelNext = false;
}

void PpmdEncoder::addHistory(const uint8_t* data, size_t size) {
  PpmdEncoderState& s = *state;
  if (size == 0) return;
  s.buf.insert(s.buf.end(), data, data + size);
  s.total += size;
  // Hash what precedes the new bytes too: their last positions could not be
  // hashed before the bytes after them were known.
  uint64_t from = s.coded >= s.hashSpan ? s.coded - s.hashSpan : 0;
  if (from < s.bufStart) from = s.bufStart;
  for (uint64_t p = from; p < s.total; p++) s.insertHash(p);
  s.coded = s.total;
  s.compact();
}

void PpmdEncoder::writeFilterRecord(uint8_t flags, const uint8_t* bytes, size_t length,
                                    std::vector<uint8_t>& out) {
  PpmdEncoderState& s = *state;
  s.out = &out;
  s.ensureOpen();
  s.codeUpTo(s.total);
  uint32_t f = flags & 0xF8;
  if (length <= 6) f |= uint32_t(length - 1);
  else if (length <= 262) f |= 6;
  else f |= 7;
  s.encodeSymbol(uint32_t(s.escapeChar));
  s.encodeSymbol(ppmdCodeFilter);
  s.encodeSymbol(f);
  if (length > 262) {
    s.encodeSymbol(uint32_t(length >> 8) & 0xFF);
    s.encodeSymbol(uint32_t(length) & 0xFF);
  } else if (length > 6) {
    s.encodeSymbol(uint32_t(length - 7));
  }
  for (size_t i = 0; i < length; i++) s.encodeSymbol(bytes[i]);
  s.counts.filterRecords++;
}

const PpmdEncodeCounts& PpmdEncoder::counts() const { return state->counts; }
uint64_t PpmdEncoder::restartCount() const { return state->model.restartCount; }
int PpmdEncoder::escapeChar() const { return state->escapeChar; }

size_t ppmdTrialSize(const uint8_t* data, size_t size, const PpmdEncoderOptions& options) {
  PpmdEncoder enc(options);
  std::vector<uint8_t> out;
  enc.beginEntry(false);
  enc.write(data, size, out);
  enc.finishEntry(out);
  return out.size();
}
