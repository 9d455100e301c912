// The LZ encoder's window and match finder: a buffer of two windows and a
// table of the latest position of each byte pair, with either hash chains
// over 3-byte prefixes (the optimal parser) or rows of the latest positions
// of each 4-byte hash, each position with 8 more bits of its hash as a tag,
// and a table of the latest position of each 3-byte hash for the short
// matches near by (the greedy and lazy parsers); or, for the fastest level,
// one table of the latest position of each 4-byte hash and nothing else.
// Positions are indexes into `buf`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "unpack/format_constants.h"

class LzMatchFinder {
 public:
  static constexpr uint32_t nil = 0xFFFFFFFFu;
  static constexpr uint32_t hashBits = 20;
  static constexpr uint32_t hashSize = 1u << hashBits;
  static constexpr uint32_t maxDistance = windowBytes - 1;
  // Three windows: the newest window behind the parse position, the data
  // not parsed yet and the next append all fit before a slide is needed.
  static constexpr uint32_t bufferCapacity = 3 * windowBytes;
  // The most that one append may bring: makeRoom finds room for it whenever
  // the parse position is less than a window behind the data.
  static constexpr uint32_t maxAppend = windowBytes / 2;
  static constexpr uint32_t quickBits = 16;
  static constexpr uint32_t quickSize = 1u << quickBits;
  static constexpr uint32_t rowSize = 32;
  static constexpr uint32_t nearBits = 16;
  static constexpr uint32_t nearSize = 1u << nearBits;

  static_assert(rowSize == 32, "tagHits compares 32 tags");

  // Which tables a finder keeps (see above).
  enum class Tables { quick, chains3, rows };

  LzMatchFinder() = default;
  ~LzMatchFinder();
  LzMatchFinder(const LzMatchFinder&) = delete;
  LzMatchFinder& operator=(const LzMatchFinder&) = delete;

  // False when the tables could not be allocated. Rows: 2^rowBits of them.
  bool allocate(Tables tables, uint32_t rowBits = 15);

  uint8_t* buf = nullptr;
  uint32_t filled = 0;       // valid bytes in buf
  uint32_t pos = 0;          // next byte to parse
  uint32_t inserted = 0;     // positions below this are in the tables
  uint32_t floor = 0;        // no match may reach before this position
  uint64_t windowCount = 0;  // bytes that entered the window, ever

  // A fresh stream: nothing before the current end can be referred to.
  void startFresh() {
    floor = filled;
    pos = inserted = filled;
  }

  // Makes room for `size` more bytes (at most maxAppend) by moving the data
  // a whole window towards the front of the buffer, so that chain slots
  // (position modulo the window) stay put. It slides only once the parse
  // position is two windows in: what it drops lies beyond the reach of
  // every position still to be parsed, so where a stream happens to start
  // in the buffer never changes what is found. Returns the shift (0: none);
  // positions kept elsewhere must be moved back by it.
  uint32_t makeRoom(uint32_t size);
  // Copies as much of `data` after the data as fits; returns how much that
  // was.
  uint32_t append(const uint8_t* data, size_t size) {
    uint32_t n = uint32_t(std::min<size_t>(bufferCapacity - filled, size));
    std::memcpy(buf + filled, data, n);
    filled += n;
    windowCount += n;
    return n;
  }

  // Hashes the positions up to `end` (those whose hash reaches past the data
  // wait until more comes).
  void insertUpTo(uint32_t end) {
    if (rowPos != nullptr) {
      insertRows(end);
      return;
    }
    uint32_t last = filled >= 3 ? filled - 2 : 0;
    if (end > last) end = last;
    for (uint32_t p = inserted; p < end; p++) {
      uint32_t h = hash3(buf + p);
      chain[p & (windowBytes - 1)] = head[h];
      head[h] = p;
      head2[buf[p] | (buf[p + 1] << 8)] = p;
    }
    if (end > inserted) inserted = end;
  }

  uint32_t matchLength(uint32_t a, uint32_t b, uint32_t limit) const {
    uint32_t n = 0;
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, buf + a + n, 8);
      std::memcpy(&y, buf + b + n, 8);
      if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
      n += 8;
    }
    while (n < limit && buf[a + n] == buf[b + n]) n++;
    return n;
  }

  // At most 259 (one short of maxMatch): a 260-byte match can end exactly on
  // a decoder's unflushed data when that decoder flushes only once fewer
  // than 260 bytes are left, and it would then lose a whole window. Below
  // the first bonus distance the length code reaches 258.
  static uint32_t maxLenFor(uint32_t dist) { return dist >= lengthBonus1Distance ? maxMatch - 1 : maxMatch - 2; }

  // The latest earlier position with the byte pair at p, within the 256
  // bytes a length-2 match reaches; nil when there is none.
  uint32_t pairCandidate(uint32_t p) const {
    uint32_t c = head2[buf[p] | (buf[p + 1] << 8)];
    return c != nil && c < p && c >= floor && p - c <= maxShortDistance ? c : nil;
  }

  // Walks the hash chain at p (inserted == p) over at most `depth`
  // candidates. A candidate that can beat `longest` (capped at `limit` and
  // what its distance allows) is measured and handed to
  // visit(len, dist, longest), which may raise `longest` and returns true
  // to stop the walk.
  template <class Visit>
  void walkChain(uint32_t p, uint32_t limit, uint32_t longest, int depth, Visit visit) const {
    walkFrom(
        head[hash3(buf + p)], p, limit, longest, depth, [this](uint32_t cand) { return chainLink(cand); }, visit);
  }

  // walkChain for the rows: first the latest position with the same 3-byte
  // hash when it is near enough for a 3-byte match to be coded, then (when
  // `limit` allows 4 bytes) the positions of the row with the tag of p,
  // newest first. Once `longest` reaches `good`, a quarter of the remaining
  // depth is walked.
  template <class Visit>
  void walkRows(uint32_t p, uint32_t limit, uint32_t longest, int depth, uint32_t good, Visit visit) const {
    const uint32_t w = word(p);
    uint32_t cand = near[hashNear(w)];
    if (cand != nil && cand >= floor && cand < p && p - cand < lengthBonus1Distance) {
      uint32_t cap = std::min(limit, maxLenFor(p - cand));
      if (longest < cap && buf[cand + longest] == buf[p + longest]) {
        if (visit(matchLength(p, cand, cap), p - cand, longest)) return;
      }
    }
    if (limit < 4) return;
    const uint32_t h = hashRow(w);
    const uint32_t row = h >> 8;
    const uint32_t* slots = rowPos + size_t(row) * rowSize;
    const uint32_t first = rowHead[row];
    uint32_t hits = tagHits(rowTag + size_t(row) * rowSize, uint8_t(h));
    hits = (hits >> first) | (hits << ((rowSize - first) & (rowSize - 1)));  // bit k: k-th newest
    bool cut = false;
    while (hits != 0 && depth-- > 0) {
      cand = slots[(first + uint32_t(__builtin_ctz(hits))) & (rowSize - 1)];
      hits &= hits - 1;
      if (cand >= p || cand < floor) continue;  // empty, or before a fresh stream
      uint32_t d = p - cand;
      if (d > maxDistance) break;
      uint32_t cap = std::min(limit, maxLenFor(d));
      if (longest < cap && buf[cand + longest] == buf[p + longest]) {
        if (visit(matchLength(p, cand, cap), d, longest)) break;
        if (!cut && longest >= good) {
          cut = true;
          depth /= 4;
        }
      }
    }
  }

  // For a match search ahead of the parse position (inserted == from):
  // hashes the positions [from, end) as insertUpTo(end) does and notes, for
  // each, what a search at that position alone would have seen: in
  // heads[i] the chain's first candidate, in pairs[i] the latest position
  // of its byte pair (pairCandidate's checks still to apply), in links[i]
  // the chain slot it took over (the link of the position a window back).
  void insertNoting(uint32_t from, uint32_t end, uint32_t* heads, uint32_t* pairs, uint32_t* links) {
    uint32_t last = filled >= 3 ? filled - 2 : 0;
    for (uint32_t p = from; p < end; p++) {
      uint32_t i = p - from;
      pairs[i] = head2[buf[p] | (buf[p + 1] << 8)];
      if (p >= last) {
        heads[i] = nil;
        links[i] = chain[p & (windowBytes - 1)];
        continue;
      }
      uint32_t h = hash3(buf + p);
      uint32_t& slot = chain[p & (windowBytes - 1)];
      heads[i] = head[h];
      links[i] = slot;
      slot = head[h];
      head[h] = p;
      head2[buf[p] | (buf[p + 1] << 8)] = p;
    }
    if (end > last) end = last;
    if (end > inserted) inserted = end;
  }
  // The chain's next candidate after `cand`, as it stands.
  uint32_t chainLink(uint32_t cand) const { return chain[cand & (windowBytes - 1)]; }
  // walkChain from the first candidate `cand`, with the links from
  // link(cand): a search at p with the positions after it already hashed.
  template <class Link, class Visit>
  void walkFrom(uint32_t cand, uint32_t p, uint32_t limit, uint32_t longest, int depth, Link link,
                Visit visit) const {
    while (cand != nil && depth-- > 0) {
      if (cand < floor || cand >= p) break;
      uint32_t d = p - cand;
      if (d > maxDistance) break;
      uint32_t cap = std::min(limit, maxLenFor(d));
      if (longest < cap && buf[cand + longest] == buf[p + longest]) {
        if (visit(matchLength(p, cand, cap), d, longest)) break;
      }
      cand = link(cand);
    }
  }

  // The 4 bytes at p as one number (needs 4 bytes of data at p).
  uint32_t word(uint32_t p) const {
    uint32_t v;
    std::memcpy(&v, buf + p, 4);
    return v;
  }

  // The latest earlier position whose 4 bytes hashed like those at p (or
  // nil), which p then replaces; whether it is usable is the caller's
  // check (floor, distance, equal bytes). Needs 4 bytes of data at p.
  uint32_t quickSwap(uint32_t p) {
    uint32_t h = (word(p) * 2654435761u) >> (32 - quickBits);
    uint32_t c = quick[h];
    quick[h] = p;
    return c;
  }

 private:
  static uint32_t hash3(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return (v * 2654435761u) >> (32 - hashBits);
  }
  // The row (high bits) and the tag (low 8 bits) of 4 bytes.
  uint32_t hashRow(uint32_t w) const { return (w * 2654435761u) >> rowShift; }
  static uint32_t hashNear(uint32_t w) { return ((w & 0xFFFFFF) * 2654435761u) >> (32 - nearBits); }

  // Bit i set where tags[i] == tag, for the rowSize tags of a row.
  static uint32_t tagHits(const uint8_t* tags, uint8_t tag) {
#ifdef __SSE2__
    const __m128i t = _mm_set1_epi8(char(tag));
    const __m128i* v = reinterpret_cast<const __m128i*>(tags);
    uint32_t lo = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v), t)));
    uint32_t hi = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 1), t)));
    return lo | hi << 16;
#else
    uint32_t m = 0;
    for (uint32_t i = 0; i < rowSize; i++) m |= uint32_t(tags[i] == tag) << i;
    return m;
#endif
  }

  // insertUpTo for the rows: each position goes in front of its row, over
  // the oldest.
  void insertRows(uint32_t end) {
    uint32_t last = filled >= 4 ? filled - 3 : 0;
    if (end > last) end = last;
    for (uint32_t p = inserted; p < end; p++) {
      const uint32_t w = word(p);
      const uint32_t h = hashRow(w);
      const uint32_t row = h >> 8;
      const uint32_t slot = (rowHead[row] - 1u) & (rowSize - 1);
      rowHead[row] = uint8_t(slot);
      rowPos[size_t(row) * rowSize + slot] = p;
      rowTag[size_t(row) * rowSize + slot] = uint8_t(h);
      near[hashNear(w)] = p;
      head2[w & 0xFFFF] = p;
    }
    if (end > inserted) inserted = end;
  }

  uint32_t* head = nullptr;   // hashSize, 3-byte hash -> latest position
  uint32_t* chain = nullptr;  // windowBytes, pos & mask -> previous position
  uint32_t* head2 = nullptr;  // 65536, 2-byte pair -> latest position
  uint32_t* quick = nullptr;  // quickSize, 4-byte hash -> latest position
  uint32_t* near = nullptr;   // nearSize, 3-byte hash -> latest position
  uint32_t* rowPos = nullptr;  // rowSize per row, positions
  uint8_t* rowTag = nullptr;   // rowSize per row, the tags of those positions
  uint8_t* rowHead = nullptr;  // per row, the slot of the newest position
  uint32_t rowSlots = 0;       // rowSize times the rows
  uint32_t rowShift = 0;       // of the hash, leaving the row and the tag
};
