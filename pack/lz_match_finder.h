// The LZ encoder's window and match finder: a buffer of two windows, hash
// chains over 3-byte prefixes and a table of the latest position of each
// byte pair; or, for the fastest level, one table of the latest position of
// each 4-byte hash and nothing else. Positions are indexes into `buf`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

  LzMatchFinder() = default;
  ~LzMatchFinder();
  LzMatchFinder(const LzMatchFinder&) = delete;
  LzMatchFinder& operator=(const LzMatchFinder&) = delete;

  // False when the tables could not be allocated. `quick`: only the 4-byte
  // table (quickSwap); otherwise only the chains and the pair table.
  bool allocate(bool quick);

  uint8_t* buf = nullptr;
  uint32_t filled = 0;       // valid bytes in buf
  uint32_t pos = 0;          // next byte to parse
  uint32_t inserted = 0;     // positions below this are in the hash chains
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

  // Hashes the positions up to `end` (those whose 3-byte hash reaches past
  // the data wait until more comes).
  void insertUpTo(uint32_t end) {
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
    uint32_t cand = head[hash3(buf + p)];
    while (cand != nil && depth-- > 0) {
      if (cand < floor || cand >= p) break;
      uint32_t d = p - cand;
      if (d > maxDistance) break;
      uint32_t cap = std::min(limit, maxLenFor(d));
      if (longest < cap && buf[cand + longest] == buf[p + longest]) {
        if (visit(matchLength(p, cand, cap), d, longest)) break;
      }
      cand = chain[cand & (windowBytes - 1)];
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

  uint32_t* head = nullptr;   // hashSize, 3-byte hash -> latest position
  uint32_t* chain = nullptr;  // windowBytes, pos & mask -> previous position
  uint32_t* head2 = nullptr;  // 65536, 2-byte pair -> latest position
  uint32_t* quick = nullptr;  // quickSize, 4-byte hash -> latest position
};
