#include "pack/lz_parsers.h"

#include <algorithm>

namespace {

// Levels 2-4 look at up to 32 candidates of a row (fewer past `good`);
// level 5 walks its chains of 3-byte prefixes.
const LzParams levelParams[6] = {
    {0, 0, 0, false},
    {0, 0, 0, false, true},
    {12, 1, 48, false, false, true, 12, 24, 15},
    {24, 1, 128, false, false, true, 24, 48, 15},
    {32, 2, 128, false, false, true, 64, 128, 16},
    {48, 2, 64, true},
};

inline bool isRep(const LzHistory& h, uint32_t dist) {
  return dist == h.oldDist[0] || dist == h.oldDist[1] || dist == h.oldDist[2] || dist == h.oldDist[3];
}

// Smallest codable length of a match at `dist` given the history.
inline uint32_t minLenFor(const LzHistory& h, uint32_t dist) {
  if (isRep(h, dist) || dist <= maxShortDistance) return 2;
  return 3 + lengthBonus(dist);
}

// Approximate cost in bits, for the greedy and lazy parsers.
inline uint32_t roughCost(const LzHistory& h, uint32_t len, uint32_t dist) {
  if (len == h.lastLength && dist == h.lastDist) return 5;
  if (isRep(h, dist) && len <= maxOldDistanceLength) return 7 + (len >= 10 ? 2 : 0);
  if (len == 2) return dist <= 32 ? 10 : 11;
  uint32_t slot = distanceSlot(dist - 1);
  return 9 + distanceSlots.bits[slot] + (len >= 11 ? 2 : 0);
}

inline int scoreOf(const LzHistory& h, uint32_t len, uint32_t dist) {
  return int(len * 6) - int(roughCost(h, len, dist));
}

// The main symbol of (len, dist) against the history, which it updates as
// the decoder will.
inline uint16_t resolve(LzHistory& h, uint32_t len, uint32_t dist) {
  if (h.lastLength != 0 && len == h.lastLength && dist == h.lastDist) return symRepeatLast;
  if (len <= maxOldDistanceLength) {
    for (uint32_t n = 0; n < oldDistanceCount; n++) {
      if (h.oldDist[n] == dist) {
        for (uint32_t i = n; i > 0; i--) h.oldDist[i] = h.oldDist[i - 1];
        h.oldDist[0] = dist;
        h.lastDist = dist;
        h.lastLength = len;
        return uint16_t(symOldDistance + n);
      }
    }
  }
  h.oldDist[3] = h.oldDist[2];
  h.oldDist[2] = h.oldDist[1];
  h.oldDist[1] = h.oldDist[0];
  h.oldDist[0] = dist;
  h.lastDist = dist;
  h.lastLength = len;
  if (len == 2) return uint16_t(symShortMatch + shortSlot(dist));
  return uint16_t(symLongMatch + lengthSlots.slot[len - lengthBonus(dist) - 3]);
}

}  // namespace

const LzParams& lzLevelParams(int level) { return levelParams[level]; }

LzMatchFinder::Tables lzTablesFor(const LzParams& params) {
  if (params.quick) return LzMatchFinder::Tables::quick;
  return params.rows ? LzMatchFinder::Tables::rows : LzMatchFinder::Tables::chains3;
}

// Best match at p for the greedy / lazy parsers; candidates from the old
// distances and the hash chain or row. Requires inserted == p.
LzParser::Match LzParser::bestMatch(uint32_t p, uint32_t end, const LzHistory& h) {
  Match best;
  uint32_t limit = std::min<uint32_t>(maxMatch, end - p);
  if (limit < 2) return best;
  for (uint32_t n = 0; n < oldDistanceCount; n++) {
    uint32_t d = h.oldDist[n];
    if (d == 0 || d > p - finder.floor || d > LzMatchFinder::maxDistance) continue;
    uint32_t len = finder.matchLength(p, p - d, std::min(limit, LzMatchFinder::maxLenFor(d)));
    if (len < 2) continue;
    int sc = scoreOf(h, len, d);
    if (sc > best.score) best = Match{len, d, sc};
  }
  // Length-2 match within the short distances.
  uint32_t c2 = finder.pairCandidate(p);
  if (c2 != LzMatchFinder::nil) {
    int sc = scoreOf(h, 2, p - c2);
    if (sc > best.score) best = Match{2, p - c2, sc};
  }
  if (limit < 3) return best;
  auto visit = [&](uint32_t len, uint32_t d, uint32_t& longest) {
    if (len < minLenFor(h, d)) return false;
    int sc = scoreOf(h, len, d);
    if (sc > best.score) best = Match{len, d, sc};
    if (len > longest) longest = len;
    return len >= params.nice;
  };
  if (params.rows) finder.walkRows(p, limit, best.len, params.chainDepth, params.good, visit);
  else finder.walkChain(p, limit, best.len, params.chainDepth, visit);
  return best;
}

namespace {

// The matches at p from its pair candidate `c2` and the chain walk
// walk(limit, visit): (len, dist) pairs with increasing lengths.
template <class Walk>
void collectFrom(const uint8_t* buf, const LzParams& params, uint32_t p, uint32_t end, uint32_t c2,
                 std::vector<std::pair<uint32_t, uint32_t>>& out, Walk walk) {
  out.clear();
  uint32_t limit = std::min<uint32_t>(maxMatch, end - p);
  if (limit < 2) return;
  if (c2 != LzMatchFinder::nil && buf[c2] == buf[p] && buf[c2 + 1] == buf[p + 1]) out.push_back({2, p - c2});
  if (limit < 3) return;
  walk(limit, [&](uint32_t len, uint32_t d, uint32_t& longest) {
    if (len <= longest || len < 3 + lengthBonus(d)) return false;
    out.push_back({len, d});
    longest = len;
    return len >= params.nice;
  });
}

}  // namespace

// All useful match candidates at p (longest per distance class) for the
// optimal parser: appends (len, dist) pairs with increasing lengths.
void LzParser::collectMatches(uint32_t p, uint32_t end, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  uint32_t c2 = end - p >= 2 ? finder.pairCandidate(p) : LzMatchFinder::nil;
  collectFrom(finder.buf, params, p, end, c2, out, [&](uint32_t limit, auto visit) {
    finder.walkChain(p, limit, 2, params.chainDepth, visit);
  });
}

void LzParser::setThreads(unsigned threads) {
  helpers.reset(threads >= 2 && params.optimal ? new ParallelFor(threads) : nullptr);
}

// Inside a match of more than this many bytes the optimal parse takes the
// same distance one byte shorter at the next position instead of searching.
constexpr uint32_t inheritAbove = 24;

// Hashes the stretch's positions first, noting what a search at each would
// have seen, then searches them side by side. A chain slot that a later
// position of the stretch took over is read from the notes. What the last
// stretch holds from `from` on is kept (those positions are hashed
// already). Positions that the parse goes through on a long match found
// before them are left out: in long repeats nearly every position is one,
// and the parse asks for few of them (takeAhead searches those then).
uint32_t LzParser::searchAhead(uint32_t from, uint32_t to, uint32_t end) {
  LzMatchFinder& f = finder;
  uint32_t keep = 0;
  if (aheadCount != 0 && from >= aheadFrom && from < aheadFrom + aheadCount) {
    keep = aheadFrom + aheadCount - from;
    for (uint32_t k = 0, old = from - aheadFrom; k < keep; k++) {
      ahead[k].swap(ahead[old + k]);
      aheadHeads[k] = aheadHeads[old + k];
      aheadPairs[k] = aheadPairs[old + k];
      aheadLinks[k] = aheadLinks[old + k];
      aheadDone[k] = aheadDone[old + k];
    }
  }
  const uint32_t n = to - from;
  if (ahead.size() < n) ahead.resize(n);
  aheadHeads.resize(n);
  aheadPairs.resize(n);
  aheadLinks.resize(n);
  aheadDone.resize(n);
  f.insertUpTo(from + keep);
  f.insertNoting(from + keep, to, aheadHeads.data() + keep, aheadPairs.data() + keep,
                 aheadLinks.data() + keep);
  aheadFrom = from;
  aheadCount = n;
  const uint32_t piece = 32;
  const uint32_t todo = n - keep;
  helpers->run((todo + piece - 1) / piece, [&](size_t k) {
    uint32_t skipTo = 0;  // positions before it are inside a long match
    for (uint32_t j = uint32_t(k) * piece; j < todo && j < uint32_t(k + 1) * piece; j++) {
      const uint32_t i = keep + j;
      if (j < skipTo) {
        aheadDone[i] = 0;
        continue;
      }
      searchNoted(i, end, ahead[i]);
      aheadDone[i] = 1;
      // The parse goes on with the longest match one byte shorter at each
      // position while it stays above inheritAbove.
      const uint32_t longest = ahead[i].empty() ? 0 : ahead[i].back().first;
      if (longest > inheritAbove) skipTo = j + longest - inheritAbove + 1;
    }
  });
  uint32_t searched = 0;
  for (uint32_t i = keep; i < n; i++) searched += aheadDone[i];
  return searched;
}

void LzParser::searchNoted(uint32_t i, uint32_t end, std::vector<std::pair<uint32_t, uint32_t>>& out) const {
  const LzMatchFinder& f = finder;
  const uint32_t p = aheadFrom + i;
  auto link = [this](uint32_t cand) {
    uint32_t later = cand + windowBytes - aheadFrom;
    return later < aheadCount ? aheadLinks[later] : finder.chainLink(cand);
  };
  // pairCandidate's checks on the noted pair position.
  uint32_t c2 = aheadPairs[i];
  if (c2 == LzMatchFinder::nil || c2 >= p || c2 < f.floor || p - c2 > maxShortDistance) c2 = LzMatchFinder::nil;
  collectFrom(f.buf, params, p, end, c2, out, [&](uint32_t limit, auto visit) {
    f.walkFrom(aheadHeads[i], p, limit, 2, params.chainDepth, link, visit);
  });
}

void LzParser::takeAhead(uint32_t i, uint32_t end, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  if (aheadDone[i]) out.swap(ahead[i]);
  else searchNoted(i, end, out);
}

// Queues the filter records whose block begins inside the next token
// [pos, pos + len): each goes before that token, with the block start
// counted from the decoder's write position there.
void LzParser::placeRecords(uint32_t len) {
  const uint32_t pos = finder.pos;
  while (!records.empty() && records.front().pos < pos + len) {
    PendingRecord& r = records.front();
    r.fields.blockStart = r.pos - pos;
    writer.addRecord(encodeFilterRecord(r.fields));
    records.pop_front();
  }
}

inline void LzParser::emitLiteral(uint8_t c) {
  if (!records.empty()) placeRecords(1);
  writer.add(Token{c, c, 0});
}

inline void LzParser::emitMatch(uint32_t len, uint32_t dist) {
  if (!records.empty()) placeRecords(len);
  uint16_t sym = resolve(hist, len, dist);
  writer.add(Token{sym, uint16_t(len), dist});
}

void LzParser::parse(uint32_t stop, uint32_t end) {
  aheadCount = 0;  // searched up to another end, and the window may have moved since
  plainUntil = 0;
  if (params.quick) parseQuick(stop, end);
  else if (params.optimal) parseOptimal(stop, end);
  else parseLazy(stop, end);
}

// The fastest level: greedy, one candidate per position (the latest with the
// same 4-byte hash, or the last distance), matches grown backwards over the
// literals before them, and ever larger steps through data that does not
// match. f.pos is the first byte not yet emitted.
void LzParser::parseQuick(uint32_t stop, uint32_t end) {
  LzMatchFinder& f = finder;
  const uint8_t* buf = f.buf;
  // Steps grow by one every 2^skipShift misses, up to maxStep.
  const uint32_t skipShift = 5, maxStep = 32;
  uint32_t p = f.pos;
  uint32_t misses = 0;
  while (p < stop && end - p >= 8) {
    uint32_t dist = 0;
    const uint32_t cur = f.word(p);
    const uint32_t rep = hist.oldDist[0];
    if (rep != 0 && rep <= p - f.floor && f.word(p - rep) == cur) dist = rep;
    const uint32_t cand = f.quickSwap(p);
    if (dist == 0 && cand != LzMatchFinder::nil && cand >= f.floor && cand < p && p - cand <= LzMatchFinder::maxDistance &&
        f.word(cand) == cur)
      dist = p - cand;
    uint32_t len = 0;
    if (dist != 0) {
      uint32_t maxLen = LzMatchFinder::maxLenFor(dist);
      len = f.matchLength(p, p - dist, std::min(maxLen, end - p));
      if (len < minLenFor(hist, dist)) len = 0;
      while (len != 0 && len < maxLen && p > f.pos && p - dist > f.floor && buf[p - 1] == buf[p - 1 - dist]) {
        p--;
        len++;
      }
    }
    if (len == 0) {
      misses++;
      p += std::min(1 + (misses >> skipShift), maxStep);
      continue;
    }
    misses = 0;
    while (f.pos < p) {
      emitLiteral(buf[f.pos]);
      f.pos++;
    }
    emitMatch(len, dist);
    f.pos = p + len;
    // Two positions inside the match keep the table fresh.
    f.quickSwap(p + 1);
    if (f.pos - 2 > p + 1 && end - (f.pos - 2) >= 4) f.quickSwap(f.pos - 2);
    p = f.pos;
    if (writer.queued() >= LzBlockWriter::chunkTokens) writer.writeChunk(false);
  }
  // The rest up to `stop` as literals: the last bytes of the data, or what
  // a step went past.
  p = std::max(f.pos, stop);
  while (f.pos < p) {
    emitLiteral(buf[f.pos]);
    f.pos++;
    if (writer.queued() >= LzBlockWriter::chunkTokens) writer.writeChunk(false);
  }
}

void LzParser::parseLazy(uint32_t stop, uint32_t end) {
  LzMatchFinder& f = finder;
  while (f.pos < stop) {
    f.insertUpTo(f.pos);
    Match m = bestMatch(f.pos, end, hist);
    if (m.len == 0) {
      emitLiteral(f.buf[f.pos]);
      f.pos++;
      f.insertUpTo(f.pos);
    } else {
      for (int step = 1; step <= params.lazy && f.pos + 1 < stop && m.len < params.lazyCut; step++) {
        f.insertUpTo(f.pos + 1);
        Match next = bestMatch(f.pos + 1, end, hist);
        if (next.score > m.score + 2) {
          emitLiteral(f.buf[f.pos]);
          f.pos++;
          m = next;
        } else {
          break;
        }
      }
      emitMatch(m.len, m.dist);
      f.pos += m.len;
      f.insertUpTo(f.pos);
    }
    if (writer.queued() >= LzBlockWriter::chunkTokens) writer.writeChunk(false);
  }
}

void LzParser::updatePrices() {
  // Literal and match prices from the code set in force (or flat ones),
  // in 1/16 bit.
  for (int c = 0; c < 256; c++) {
    uint32_t l = writer.haveTables() ? writer.codes().lengths[c] : 8;
    litPrice[c] = (l == 0 ? 14 : l) * 16;
  }
}

uint32_t LzParser::symPrice(uint32_t sym) const {
  uint32_t l = writer.haveTables() ? writer.codes().lengths[sym] : 0;
  if (l == 0) l = sym >= symLongMatch ? 7 : (sym >= symOldDistance ? 6 : 9);
  return l * 16;
}

uint32_t LzParser::matchPrice(const LzHistory& h, uint32_t len, uint32_t dist) const {
  const bool have = writer.haveTables();
  const uint8_t* lengths = writer.codes().lengths;
  if (h.lastLength != 0 && len == h.lastLength && dist == h.lastDist) return symPrice(symRepeatLast);
  if (len <= maxOldDistanceLength) {
    for (uint32_t n = 0; n < oldDistanceCount; n++)
      if (h.oldDist[n] == dist) {
        uint32_t k = lengthSlots.slot[len - 2];
        uint32_t lenL = have ? lengths[LzCodeSet::repOffset + k] : 0;
        return symPrice(symOldDistance + n) + (lenL == 0 ? 5 : lenL) * 16 + lengthBits[k] * 16;
      }
  }
  if (len == 2) {
    uint32_t k = shortSlot(dist);
    return symPrice(symShortMatch + k) + shortBits[k] * 16;
  }
  uint32_t k = lengthSlots.slot[len - lengthBonus(dist) - 3];
  uint32_t slot = distanceSlot(dist - 1);
  uint32_t dl = have ? lengths[LzCodeSet::distOffset + slot] : 0;
  uint32_t price =
      symPrice(symLongMatch + k) + lengthBits[k] * 16 + (dl == 0 ? 6 : dl) * 16 + distanceSlots.bits[slot] * 16;
  if (slot >= firstLowDistSlot) price = price - 4 * 16 + 3 * 16 + 8;  // low bits through their own code
  return price;
}

inline void LzParser::relax(uint32_t i, uint32_t len, uint32_t dist, const Node& cur) {
  uint32_t price = cur.price + matchPrice(cur.hist, len, dist);
  Node& target = nodes[i + len];
  if (price < target.price) {
    target.price = price;
    target.len = len;
    target.dist = dist;
    target.hist = cur.hist;
    resolve(target.hist, len, dist);
  }
}

// Forward dynamic programming over spans of up to 2048 positions: each node
// keeps the cheapest way to reach it and the distance history on that way,
// so that old-distance matches are priced along the path. A match of at
// least `nice` bytes is taken at once.
void LzParser::parseOptimal(uint32_t stop, uint32_t end) {
  LzMatchFinder& f = finder;
  std::vector<std::pair<uint32_t, uint32_t>> found;
  const uint32_t span = 2048;
  nodes.resize(span + maxMatch + 2);
  std::vector<uint32_t> path;
  while (f.pos < stop) {
    updatePrices();
    const uint32_t pos = f.pos;
    uint32_t spanEnd = std::min(stop, pos + span);
    uint32_t reach = std::min(end, spanEnd + maxMatch);
    uint32_t count = reach - pos;
    for (uint32_t i = 0; i <= count; i++) nodes[i].price = 0xFFFFFFFFu;
    nodes[0].price = 0;
    nodes[0].hist = hist;
    uint32_t endIdx = spanEnd - pos;
    uint32_t inheritLen = 0, inheritDist = 0;  // long match found one position back
    // Searched a stretch of many spans at a time: fewer rounds for the
    // threads to wait for each other.
    // In long repeats the parse asks for few positions and the search ahead
    // costs more than it saves: such a stretch is searched by the parse
    // itself, and the next stretch ahead again once the parse searched at
    // least one position in 16 (the matches are the same either way).
    if (helpers && pos >= plainUntil && (pos < aheadFrom || spanEnd > aheadFrom + aheadCount)) {
      if (plainUntil != 0) aheadPays = plainSearches * 16 >= plainUntil - plainFrom;
      plainUntil = 0;
      const uint32_t to = std::min(stop, pos + 8 * span);
      if (aheadPays) {
        aheadPays = searchAhead(pos, to, end) * 16 >= to - pos;
      } else {
        plainFrom = pos;
        plainUntil = to;
        plainSearches = 0;
      }
    }
    for (uint32_t i = 0; i < endIdx; i++) {
      Node& cur = nodes[i];
      uint32_t p = pos + i;
      f.insertUpTo(p);
      uint32_t lp = cur.price + litPrice[f.buf[p]];
      if (lp < nodes[i + 1].price) {
        nodes[i + 1].price = lp;
        nodes[i + 1].len = 1;
        nodes[i + 1].dist = 0;
        nodes[i + 1].hist = cur.hist;
      }
      uint32_t limit = std::min<uint32_t>(maxMatch, end - p);
      if (limit < 2) continue;
      uint32_t bestLen = 0, bestDist = 0;
      for (uint32_t n = 0; n < oldDistanceCount; n++) {
        uint32_t d = cur.hist.oldDist[n];
        if (d == 0 || d > p - f.floor || d > LzMatchFinder::maxDistance) continue;
        uint32_t len = f.matchLength(p, p - d, std::min(limit, LzMatchFinder::maxLenFor(d)));
        if (len < 2) continue;
        if (len > bestLen) bestLen = len, bestDist = d;
        for (uint32_t l = 2; l <= len; l++) relax(i, l, d, cur);
      }
      if (inheritLen > inheritAbove) {
        // Inside a long match the chain walk finds little new: go on with
        // the same distance, one byte shorter.
        found.clear();
        uint32_t l = std::min(inheritLen - 1, std::min(limit, LzMatchFinder::maxLenFor(inheritDist)));
        if (l >= 3 + lengthBonus(inheritDist)) found.push_back({l, inheritDist});
      } else if (helpers && p >= aheadFrom && p - aheadFrom < aheadCount) {
        takeAhead(p - aheadFrom, end, found);
      } else {
        collectMatches(p, end, found);
        plainSearches++;
      }
      inheritLen = found.empty() ? 0 : found.back().first;
      inheritDist = found.empty() ? 0 : found.back().second;
      uint32_t prevLen = 2;
      for (auto& m : found) {
        uint32_t from = m.first == 2 ? 2 : std::max(minLenFor(cur.hist, m.second), prevLen);
        for (uint32_t l = from; l <= m.first; l++) relax(i, l, m.second, cur);
        prevLen = m.first + 1;
        if (m.first > bestLen) bestLen = m.first, bestDist = m.second;
      }
      if (bestLen >= params.nice) {
        // Commit to the long match: the positions inside it are not weighed.
        uint32_t target = i + bestLen;
        relax(i, bestLen, bestDist, cur);
        for (uint32_t j = i + 1; j < target; j++) nodes[j].price = 0xFFFFFFFFu;
        inheritLen = 0;
        if (target >= endIdx) {
          endIdx = target;
          break;
        }
        i = target - 1;
      }
    }
    path.clear();
    for (uint32_t j = endIdx; j > 0;) {
      path.push_back(j);
      j -= nodes[j].len;
    }
    for (size_t k = path.size(); k-- > 0;) {
      const Node& nd = nodes[path[k]];
      if (nd.len == 1) {
        emitLiteral(f.buf[f.pos]);
        f.pos++;
      } else {
        emitMatch(nd.len, nd.dist);
        f.pos += nd.len;
      }
      if (writer.queued() >= LzBlockWriter::chunkTokens) {
        f.insertUpTo(f.pos);
        writer.writeChunk(false);
      }
    }
    f.insertUpTo(f.pos);
  }
}
