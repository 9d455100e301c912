#include "pack/lz_block_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Low-distance decisions of tokens that read none, or whose low value the
// decoder repeats without reading a symbol.
enum : uint8_t { lowNone = 0xFF, lowImplicit = 0xFE };

const int maxCodeLength = 15;

uint64_t dataCost(const uint32_t* freq, const uint8_t* lengths) {
  uint64_t bits = 0;
  for (uint32_t i = 0; i < tableCount; i++) {
    if (freq[i] == 0) continue;
    if (lengths[i] == 0) return ~uint64_t(0) >> 2;
    bits += uint64_t(freq[i]) * lengths[i];
  }
  return bits;
}

// Length-code symbols of a table header: 0..15 a length (delta to the
// base, mod 16), 16/17 repeat the previous length 3..10 / 11..138 times,
// 18/19 the same for zeros.
enum : uint8_t { repeatShort = 16, repeatLong = 17, zerosShort = 18, zerosLong = 19 };

// The 404 lengths as lengths-code symbols: (symbol, extra value) pairs.
void lengthSymbols(const uint8_t* t, const uint8_t* base, std::vector<std::pair<uint8_t, uint8_t>>& out) {
  out.clear();
  for (uint32_t i = 0; i < tableCount;) {
    uint32_t run = 0;
    if (t[i] == 0) {
      while (i + run < tableCount && t[i + run] == 0 && run < 138) run++;
      if (run >= 3) {
        if (run <= 10) out.push_back({zerosShort, uint8_t(run - 3)});
        else out.push_back({zerosLong, uint8_t(run - 11)});
        i += run;
        continue;
      }
    }
    if (i > 0 && t[i] == t[i - 1]) {
      run = 0;
      while (i + run < tableCount && t[i + run] == t[i - 1] && run < 138) run++;
      if (run >= 3) {
        if (run <= 10) out.push_back({repeatShort, uint8_t(run - 3)});
        else out.push_back({repeatLong, uint8_t(run - 11)});
        i += run;
        continue;
      }
    }
    out.push_back({uint8_t((t[i] - base[i]) & 15), 0});
    i++;
  }
}

// Writes (or, with w = null, measures) a table header; returns its bits.
uint64_t tableHeader(BitWriter* w, const uint8_t* t, const uint8_t* base, bool keep) {
  std::vector<std::pair<uint8_t, uint8_t>> syms;
  lengthSymbols(t, base, syms);
  uint32_t freq[lengthsCount] = {};
  for (auto& s : syms) freq[s.first]++;
  uint8_t lens[lengthsCount];
  buildCodeLengths(freq, lengthsCount, maxCodeLength, lens);
  uint16_t codes[lengthsCount] = {};
  buildCanonicalCodes(lens, lengthsCount, codes);
  // The 20 lengths: 15 is escaped as (15, 0); runs of 3..17 zeros as (15, n - 2).
  std::vector<std::pair<uint32_t, int>> head;
  for (uint32_t i = 0; i < lengthsCount;) {
    if (lens[i] == 0) {
      uint32_t run = 0;
      while (i + run < lengthsCount && lens[i + run] == 0 && run < 17) run++;
      if (run >= 3) {
        head.push_back({15, 4});
        head.push_back({run - 2, 4});
        i += run;
        continue;
      }
    }
    if (lens[i] == 15) {
      head.push_back({15, 4});
      head.push_back({0, 4});
    } else {
      head.push_back({lens[i], 4});
    }
    i++;
  }
  auto extraBits = [](uint8_t s) { return s == repeatShort || s == zerosShort ? 3 : s >= repeatLong ? 7 : 0; };
  uint64_t total = 2;
  for (auto& h : head) total += uint64_t(h.second);
  for (auto& s : syms) total += lens[s.first] + extraBits(s.first);
  if (w != nullptr) {
    w->put(keep ? 1 : 0, 2);  // bit 15 clear: LZ; bit 14: keep the previous lengths as base
    for (auto& h : head) w->put(h.first, h.second);
    for (auto& s : syms) {
      w->put(codes[s.first], lens[s.first]);
      w->put(s.second, extraBits(s.first));
    }
  }
  return total;
}

}  // namespace

void buildCodeLengths(const uint32_t* freq, uint32_t n, int maxLen, uint8_t* lengths) {
  std::memset(lengths, 0, n);
  std::vector<uint32_t> f(freq, freq + n);
  for (;;) {
    // Huffman by the two-queue method over symbols sorted by frequency.
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < n; i++)
      if (f[i] != 0) order.push_back(i);
    if (order.empty()) return;
    if (order.size() == 1) {
      lengths[order[0]] = 1;
      return;
    }
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return f[a] < f[b]; });
    size_t m = order.size();
    std::vector<uint64_t> weight(2 * m);
    std::vector<int> parent(2 * m, -1);
    for (size_t i = 0; i < m; i++) weight[i] = f[order[i]];
    size_t leaf = 0, inner = m, innerEnd = m;
    auto pick = [&]() -> size_t {
      if (leaf < m && (inner >= innerEnd || weight[leaf] <= weight[inner])) return leaf++;
      return inner++;
    };
    while (innerEnd < 2 * m - 1) {
      size_t a = pick(), b = pick();
      weight[innerEnd] = weight[a] + weight[b];
      parent[a] = parent[b] = int(innerEnd);
      innerEnd++;
    }
    std::vector<int> depth(2 * m, 0);
    int worst = 0;
    for (size_t i = 2 * m - 2; i-- > 0;) depth[i] = depth[size_t(parent[i])] + 1;
    for (size_t i = 0; i < m; i++) worst = std::max(worst, depth[i]);
    if (worst <= maxLen) {
      for (size_t i = 0; i < m; i++) lengths[order[i]] = uint8_t(depth[i]);
      return;
    }
    // Too deep: flatten the distribution and try again.
    for (uint32_t i = 0; i < n; i++)
      if (f[i] != 0) f[i] = (f[i] >> 1) | 1;
  }
}

void buildCanonicalCodes(const uint8_t* lengths, uint32_t n, uint16_t* codes) {
  uint32_t count[16] = {};
  for (uint32_t i = 0; i < n; i++) count[lengths[i]]++;
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int l = 1; l < 16; l++) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  for (uint32_t i = 0; i < n; i++)
    if (lengths[i] != 0) codes[i] = uint16_t(next[lengths[i]]++);
}

void LzCodeSet::finish() {
  buildCanonicalCodes(lengths, mainCount, codes);
  buildCanonicalCodes(lengths + distOffset, distCount, codes + distOffset);
  buildCanonicalCodes(lengths + lowOffset, lowDistCount, codes + lowOffset);
  buildCanonicalCodes(lengths + repOffset, repLenCount, codes + repOffset);
}

void LzBlockWriter::startFresh() {
  tablesInForce = haveLengths = false;
  prevLowDist = lowDistRepeat = 0;
  current = LzCodeSet();
}

void LzBlockWriter::addRecord(std::vector<uint8_t> bytes) {
  recordBytes.push_back(std::move(bytes));
  tokens.push_back(Token{uint16_t(symFilter), 0, uint32_t(recordBytes.size() - 1)});
}

void LzBlockWriter::findLongMatches() {
  longSlots.clear();
  lowReaders.clear();
  lowNibbles.clear();
  for (const Token& t : tokens) {
    if (t.sym < symLongMatch) continue;
    uint32_t slot = distanceSlot(t.dist - 1);
    if (slot >= firstLowDistSlot) {
      lowReaders.push_back(uint32_t(longSlots.size()));
      lowNibbles.push_back(uint8_t((t.dist - 1) & 15));
    }
    longSlots.push_back(uint8_t(slot));
  }
}

// Decides the low-distance symbols of the queued long matches from (low,
// repeat), one per long match in `syms`.
void LzBlockWriter::decideLow(uint32_t low, uint32_t repeat, std::vector<uint8_t>& syms, uint32_t& lowOut,
                              uint32_t& repeatOut) const {
  syms.assign(longSlots.size(), lowNone);
  const size_t n = lowReaders.size();
  for (size_t j = 0; j < n; j++) {
    uint32_t nibble = lowNibbles[j];
    uint8_t& sym = syms[lowReaders[j]];
    if (repeat > 0) {
      // The decoder adds the previous low value without reading a symbol;
      // the repeat was only started where it fits all of these.
      repeat--;
      sym = lowImplicit;
      continue;
    }
    if (nibble == low && j + lowDistRepeatCount < n) {
      bool all = true;
      for (size_t k = j + 1; k <= j + lowDistRepeatCount && all; k++) all = lowNibbles[k] == low;
      if (all) {
        sym = lowDistRepeatSym;
        repeat = lowDistRepeatCount;
        continue;
      }
    }
    sym = uint8_t(nibble);
    low = nibble;
  }
  lowOut = low;
  repeatOut = repeat;
}

// The frequencies of everything queued but the low-distance symbols.
void LzBlockWriter::countSymbols(uint32_t* freq) const {
  std::memset(freq, 0, tableCount * sizeof(uint32_t));
  size_t j = 0;
  for (const Token& t : tokens) {
    freq[t.sym]++;
    if (t.sym >= symLongMatch) {
      freq[LzCodeSet::distOffset + longSlots[j++]]++;
    } else if (t.sym >= symOldDistance && t.sym < symShortMatch) {
      freq[LzCodeSet::repOffset + lengthSlots.slot[t.len - 2]]++;
    }
  }
}

void LzBlockWriter::countLow(const std::vector<uint8_t>& syms, uint32_t* freq) const {
  for (uint32_t j : lowReaders)
    if (syms[j] <= lowDistRepeatSym) freq[LzCodeSet::lowOffset + syms[j]]++;
}

void LzBlockWriter::writeTokens(const std::vector<uint8_t>& lowSyms) {
  // At most 15 bits per code and 5 codes or extra fields a token.
  size_t room = tokens.size() * 12 + 8;
  for (const std::vector<uint8_t>& r : recordBytes) room += r.size();
  bits.beginBulk(room);
  size_t j = 0;
  for (const Token& t : tokens) {
    putBulkSym(t.sym);
    if (t.sym < symEndOfBlock) {
      counts.literals++;
    } else if (t.sym == symFilter) {
      counts.filterRecords++;
      for (uint8_t b : recordBytes[t.dist]) bits.putBulk(b, 8);
    } else if (t.sym == symRepeatLast) {
      counts.repeatLast++;
    } else if (t.sym < symShortMatch) {
      counts.oldDistance[t.sym - symOldDistance]++;
      uint32_t k = lengthSlots.slot[t.len - 2];
      putBulkSym(LzCodeSet::repOffset + k);
      bits.putBulk(t.len - 2 - lengthBase[k], lengthBits[k]);
    } else if (t.sym < symLongMatch) {
      counts.shortMatches++;
      uint32_t k = t.sym - symShortMatch;
      bits.putBulk(t.dist - 1 - shortBase[k], shortBits[k]);
    } else {
      counts.longMatches++;
      uint32_t k = t.sym - symLongMatch;
      uint32_t coded = t.len - lengthBonus(t.dist) - 3;
      bits.putBulk(coded - lengthBase[k], lengthBits[k]);
      uint32_t v = t.dist - 1;
      uint32_t slot = longSlots[j];
      putBulkSym(LzCodeSet::distOffset + slot);
      uint32_t b = distanceSlots.bits[slot];
      uint32_t extra = v - distanceSlots.base[slot];
      if (slot < firstLowDistSlot) {
        bits.putBulk(extra, int(b));
      } else {
        if (b > 4) bits.putBulk(extra >> 4, int(b - 4));
        uint8_t low = lowSyms[j];
        if (low <= lowDistRepeatSym) {
          putBulkSym(LzCodeSet::lowOffset + low);
          if (low == lowDistRepeatSym) counts.lowDistRepeats++;
        }
      }
      j++;
    }
  }
  bits.endBulk();
  tokens.clear();
  recordBytes.clear();
}

void LzBlockWriter::writeChunk(bool entryEnd) {
  if (tokens.empty() && !entryEnd) return;
  findLongMatches();
  uint32_t base[tableCount];
  countSymbols(base);
  uint32_t freq[tableCount];
  uint32_t keepLowAfter = 0, keepRepeatAfter = 0, freshLowAfter, freshRepeatAfter;

  uint64_t keepCost = ~uint64_t(0);
  if (tablesInForce) {
    decideLow(prevLowDist, lowDistRepeat, keepLow, keepLowAfter, keepRepeatAfter);
    std::memcpy(freq, base, sizeof freq);
    countLow(keepLow, freq);
    if (entryEnd) freq[symEndOfBlock]++;
    keepCost = dataCost(freq, current.lengths);
  }
  decideLow(0, 0, freshLow, freshLowAfter, freshRepeatAfter);
  std::memcpy(freq, base, sizeof freq);
  countLow(freshLow, freq);
  freq[symEndOfBlock]++;  // the end marker must always have a code
  LzCodeSet fresh;
  buildCodeLengths(freq, mainCount, maxCodeLength, fresh.lengths);
  buildCodeLengths(freq + LzCodeSet::distOffset, distCount, maxCodeLength, fresh.lengths + LzCodeSet::distOffset);
  buildCodeLengths(freq + LzCodeSet::lowOffset, lowDistCount, maxCodeLength, fresh.lengths + LzCodeSet::lowOffset);
  buildCodeLengths(freq + LzCodeSet::repOffset, repLenCount, maxCodeLength, fresh.lengths + LzCodeSet::repOffset);
  if (!entryEnd) freq[symEndOfBlock]--;
  static const uint8_t zeros[tableCount] = {};
  uint64_t fromZero = tableHeader(nullptr, fresh.lengths, zeros, false);
  uint64_t delta = haveLengths ? tableHeader(nullptr, fresh.lengths, current.lengths, true) : ~uint64_t(0);
  bool useDelta = delta < fromZero;
  uint64_t newCost = std::min(fromZero, delta) + dataCost(freq, fresh.lengths) + 8;
  if (tablesInForce) newCost += current.lengths[symEndOfBlock] + 1;

  if (tablesInForce && keepCost <= newCost) {
    writeTokens(keepLow);
    prevLowDist = keepLowAfter;
    lowDistRepeat = keepRepeatAfter;
    return;
  }
  if (tablesInForce) {
    putSym(symEndOfBlock);
    bits.put(1, 1);  // a new table set follows
    counts.blockEnds++;
  }
  bits.alignToByte();
  tableHeader(&bits, fresh.lengths, useDelta ? current.lengths : zeros, useDelta);
  if (useDelta) counts.deltaTables++; else counts.newTables++;
  fresh.finish();
  current = fresh;
  tablesInForce = haveLengths = true;
  writeTokens(freshLow);
  prevLowDist = freshLowAfter;
  lowDistRepeat = freshRepeatAfter;
}

void LzBlockWriter::endEntry(bool newTables) {
  putSym(symEndOfBlock);
  // Bit 15 clear: the entry ends; bit 14 set: the next entry reads new tables.
  bits.put(newTables ? 1 : 0, 2);
  if (newTables) {
    counts.entryEndsNew++;
    tablesInForce = false;
  } else {
    counts.entryEndsKeep++;
  }
  bits.alignToByte();
}

void LzBlockWriter::endForPpmd() {
  if (tablesInForce) {
    putSym(symEndOfBlock);
    bits.put(1, 1);  // a new table set follows: here a PPMd block header
    counts.ppmdHandovers++;
    tablesInForce = false;
  }
  // The decoder's next LZ table header resets its low-distance state, and
  // so does the one written when LZ resumes (writeChunk).
  bits.alignToByte();
}
