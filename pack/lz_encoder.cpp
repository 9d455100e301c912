// LZ encoder: match finder over a 4 MB window, parser (greedy, lazy, or
// price-driven optimal at the highest level), and the block coder with
// canonical prefix codes that change when the statistics do.
#include "pack/lz_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "pack/code_sections.h"
#include "unpack/lz_tables.h"

namespace {

// ---------------------------------------------------------------------------
// Format constants (the tables themselves are in unpack/lz_tables.h).

const uint32_t windowSize = 0x400000;
const uint32_t maxDistance = windowSize - 1;
const uint32_t maxMatch = 260;
const uint32_t mainCount = 299, distCount = 60, lowCount = 17, repLenCount = 28;
const uint32_t tableCount = mainCount + distCount + lowCount + repLenCount;

// Length - 2 (0..256) -> the length slot with the largest base <= it.
struct LengthSlots {
  uint8_t slot[257];
};

LengthSlots makeLengthSlots() {
  LengthSlots t{};
  int k = 0;
  for (uint32_t v = 0; v < 257; v++) {
    while (k < 27 && lengthBase[k + 1] <= v) k++;
    t.slot[v] = uint8_t(k);
  }
  return t;
}
const LengthSlots lengthSlots = makeLengthSlots();

// Slot of a coded distance value v = distance - 1.
inline uint32_t distanceSlot(uint32_t v) {
  if (v < 4) return v;
  // Slots come in pairs per bit count below 16 bits.
  if (v < 0x20000) {
    int top = 31 - __builtin_clz(v);  // v in [2^top, 2^(top+1))
    return uint32_t(2 * top + ((v >> (top - 1)) & 1));
  }
  uint32_t lo = 34, hi = 59;
  while (lo < hi) {
    uint32_t mid = (lo + hi + 1) / 2;
    if (distanceSlots.base[mid] <= v) lo = mid; else hi = mid - 1;
  }
  return lo;
}

inline uint32_t lengthAdjust(uint32_t dist) { return (dist >= 0x2000) + (dist >= 0x40000); }

// ---------------------------------------------------------------------------
// Bits, most significant first.

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out(out) {}
  void put(uint32_t value, int n) {  // n <= 32
    if (n == 0) return;
    acc = (acc << n) | (value & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1)));
    count += n;
    total += uint64_t(n);
    while (count >= 8) {
      count -= 8;
      out->push_back(uint8_t(acc >> count));
    }
  }
  void alignToByte() {
    if (count & 7) put(0, 8 - (count & 7));
  }
  int pending() const { return count; }
  std::vector<uint8_t>* out;
  uint64_t total = 0;

 private:
  uint64_t acc = 0;
  int count = 0;
};

// ---------------------------------------------------------------------------
// Length-limited code lengths from frequencies.

void buildLengths(const uint32_t* freq, uint32_t n, int maxLen, uint8_t* lengths) {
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

// Canonical codes, as the decoder's tables assign them.
void buildCodes(const uint8_t* lengths, uint32_t n, uint16_t* codes) {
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

struct CodeSet {
  uint8_t lengths[tableCount] = {};
  uint16_t codes[tableCount] = {};
  void finish() {
    buildCodes(lengths, mainCount, codes);
    buildCodes(lengths + mainCount, distCount, codes + mainCount);
    buildCodes(lengths + mainCount + distCount, lowCount, codes + mainCount + distCount);
    buildCodes(lengths + mainCount + distCount + lowCount, repLenCount,
               codes + mainCount + distCount + lowCount);
  }
};

// Offsets of the four alphabets inside the 404 combined symbols.
const uint32_t distOffset = mainCount, lowOffset = mainCount + distCount,
               repOffset = mainCount + distCount + lowCount;

// ---------------------------------------------------------------------------
// Tokens of one chunk, already resolved to main symbols (the choice between
// 258, old distances, short and long matches depends only on the distance
// history, not on the tables). The low-distance symbols are decided when the
// chunk is written, with the whole chunk in view.

struct Token {
  uint16_t sym;   // main symbol
  uint16_t len;   // match length (literal: the byte)
  uint32_t dist;  // match distance
};

enum : uint8_t { lowNone = 0xFF, lowImplicit = 0xFE };

struct History {
  uint32_t oldDist[4] = {};
  uint32_t lastDist = 0, lastLength = 0;
};

struct Params {
  int chainDepth;
  int lazy;        // 0 greedy, 1 or 2 positions of look-ahead
  uint32_t nice;   // stop searching at this length
  bool optimal;
};

const Params levelParams[6] = {
    {0, 0, 0, false},      {4, 0, 24, false},   {16, 1, 48, false},
    {48, 1, 128, false},   {128, 2, 200, false}, {48, 2, 64, true},
};

const uint32_t hashBits = 20;
const uint32_t hashSize = 1u << hashBits;
const uint32_t nil = 0xFFFFFFFFu;
const uint32_t bufferCapacity = 2 * windowSize;
const uint32_t lookAhead = 4096;    // bytes kept ahead of the parser while data streams in
const size_t chunkTokens = 0x8000;  // tokens per block decision

}  // namespace

// A filter record waiting for the parser to reach its block.
struct PendingRecord {
  uint32_t pos;  // buffer position of the block's first byte
  FilterRecordFields fields;
};

struct LzEncoderState {
  Params params;
  int level = 3;
  LzEncodeCounts counts;
  bool tablesPerEntry = false;

  // Filters: the choice, the filter of the current entry, the block being
  // collected, and a mirror of the decoder's filter numbering (definitions
  // carry over across solid entries like everything else).
  LzFilterChoice filterChoice;
  FilterParams entryFilter;       // kind none: the entry is not filtered
  bool entryFilterDecided = false;
  uint64_t entryOffset = 0;       // input bytes of the entry before `block`
  std::vector<uint8_t> block;
  uint32_t blockSize = 0;
  int filterNumber[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // by kind
  uint32_t filterCount = 0;
  uint32_t lastFilterNum = 0;
  std::vector<uint32_t> lastFilterLengths;
  std::deque<PendingRecord> records;
  // Automatic x86 filtering: only the code ranges of the entry are filtered,
  // and a block only when a trial says the filter pays for it.
  bool codeOnly = false;
  std::vector<CodeRange> codeRanges;
  LzEncoder* trial = nullptr;  // allocated on first need, level trialLevel
  std::vector<std::vector<uint8_t>> recordBytes;  // of the record tokens queued

  // Window and match finder. Positions are indexes into buf.
  uint8_t* buf = nullptr;
  uint32_t* head = nullptr;   // hashSize, 3-byte hash -> latest position
  uint32_t* chain = nullptr;  // windowSize, pos & mask -> previous position
  uint32_t* head2 = nullptr;  // 65536, 2-byte pair -> latest position
  uint32_t filled = 0;        // valid bytes in buf
  uint32_t pos = 0;           // next byte to parse
  uint32_t inserted = 0;      // positions below this are in the hash chains
  uint32_t floor = 0;         // no match may reach before this position
  bool entryOpen = false;
  uint64_t windowCount = 0;   // bytes that entered the window, ever

  // Coder state, mirrored from the decoder.
  History hist;
  uint32_t prevLowDist = 0, lowDistRepeat = 0;
  bool tablesInForce = false;   // decoder goes on with `current` without a header
  bool haveTables = false;      // `current` holds lengths (the delta base)
  CodeSet current;

  std::vector<Token> tokens;
  std::vector<uint8_t> lowSyms;

  // Optimal parser scratch.
  struct Node {
    uint32_t price;
    uint32_t len;   // 1 = literal
    uint32_t dist;
    History hist;
  };
  std::vector<Node> nodes;
  uint32_t litPrice[256];
  uint32_t matchPriceBase = 0;

  BitWriter bitWriter{nullptr};
  BitWriter* bits = &bitWriter;

  bool allocate() {
    buf = static_cast<uint8_t*>(std::malloc(bufferCapacity + 16));
    head = static_cast<uint32_t*>(std::malloc(hashSize * sizeof(uint32_t)));
    chain = static_cast<uint32_t*>(std::malloc(windowSize * sizeof(uint32_t)));
    head2 = static_cast<uint32_t*>(std::malloc(65536 * sizeof(uint32_t)));
    if (!buf || !head || !chain || !head2) return false;
    std::memset(buf, 0, bufferCapacity + 16);
    std::fill(head, head + hashSize, nil);
    std::fill(head2, head2 + 65536, nil);
    std::fill(chain, chain + windowSize, nil);
    return true;
  }
  ~LzEncoderState() {
    delete trial;
    std::free(buf);
    std::free(head);
    std::free(chain);
    std::free(head2);
  }

  // --- match finder -------------------------------------------------------

  static uint32_t hash3(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return (v * 2654435761u) >> (32 - hashBits);
  }

  void insertUpTo(uint32_t end) {
    // Positions whose 3-byte hash reaches past the data wait until more comes.
    uint32_t last = filled >= 3 ? filled - 2 : 0;
    if (end > last) end = last;
    for (uint32_t p = inserted; p < end; p++) {
      uint32_t h = hash3(buf + p);
      chain[p & (windowSize - 1)] = head[h];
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

  // At most 259: a 260-byte match can end exactly on a decoder's unflushed
  // data when that decoder flushes only once fewer than 260 bytes are left,
  // and it would then lose a whole window.
  static uint32_t maxLenFor(uint32_t dist) { return dist >= 0x2000 ? 259 : 258; }

  bool isRep(const History& h, uint32_t dist) const {
    return dist == h.oldDist[0] || dist == h.oldDist[1] || dist == h.oldDist[2] || dist == h.oldDist[3];
  }

  // Smallest codable length of a match at `dist` given the history.
  uint32_t minLenFor(const History& h, uint32_t dist) const {
    if (isRep(h, dist) || dist <= 256) return 2;
    return 3 + lengthAdjust(dist);
  }

  // Approximate cost in bits, for the greedy and lazy parsers.
  uint32_t roughCost(const History& h, uint32_t len, uint32_t dist) const {
    if (len == h.lastLength && dist == h.lastDist) return 5;
    if (isRep(h, dist) && len <= 257) return 7 + (len >= 10 ? 2 : 0);
    if (len == 2) return dist <= 32 ? 10 : 11;
    uint32_t slot = distanceSlot(dist - 1);
    return 9 + distanceSlots.bits[slot] + (len >= 11 ? 2 : 0);
  }

  struct Match {
    uint32_t len = 0, dist = 0;
    int score = 0;
  };

  int scoreOf(const History& h, uint32_t len, uint32_t dist) const {
    return int(len * 6) - int(roughCost(h, len, dist));
  }

  // Best match at p for the greedy / lazy parsers; candidates from the old
  // distances and the hash chain. Requires inserted == p.
  Match bestMatch(uint32_t p, uint32_t end, const History& h) {
    Match best;
    uint32_t limit = std::min(maxMatch, end - p);
    if (limit < 2) return best;
    for (int n = 0; n < 4; n++) {
      uint32_t d = h.oldDist[n];
      if (d == 0 || d > p - floor || d > maxDistance) continue;
      uint32_t len = matchLength(p, p - d, std::min(limit, maxLenFor(d)));
      if (len < 2) continue;
      int sc = scoreOf(h, len, d);
      if (sc > best.score) best = Match{len, d, sc};
    }
    // Length-2 match within the short distances.
    uint32_t c2 = head2[buf[p] | (buf[p + 1] << 8)];
    if (c2 != nil && c2 < p && c2 >= floor && p - c2 <= 256) {
      int sc = scoreOf(h, 2, p - c2);
      if (sc > best.score) best = Match{2, p - c2, sc};
    }
    if (limit < 3) return best;
    uint32_t cand = head[hash3(buf + p)];
    int depth = params.chainDepth;
    uint32_t longest = best.len;
    while (cand != nil && depth-- > 0) {
      if (cand < floor || cand >= p) break;
      uint32_t d = p - cand;
      if (d > maxDistance) break;
      uint32_t cap = std::min(limit, maxLenFor(d));
      if (longest < cap && buf[cand + longest] == buf[p + longest]) {
        uint32_t len = matchLength(p, cand, cap);
        if (len >= minLenFor(h, d)) {
          int sc = scoreOf(h, len, d);
          if (sc > best.score) best = Match{len, d, sc};
          if (len > longest) longest = len;
          if (len >= params.nice) break;
        }
      }
      cand = chain[cand & (windowSize - 1)];
    }
    return best;
  }

  // All useful match candidates at p (longest per distance class) for the
  // optimal parser: appends (len, dist) pairs with increasing lengths.
  void collectMatches(uint32_t p, uint32_t end, std::vector<std::pair<uint32_t, uint32_t>>& out) {
    out.clear();
    uint32_t limit = std::min(maxMatch, end - p);
    if (limit < 2) return;
    uint32_t c2 = head2[buf[p] | (buf[p + 1] << 8)];
    if (c2 != nil && c2 < p && c2 >= floor && p - c2 <= 256 && buf[c2] == buf[p] && buf[c2 + 1] == buf[p + 1])
      out.push_back({2, p - c2});
    if (limit < 3) return;
    uint32_t cand = head[hash3(buf + p)];
    int depth = params.chainDepth;
    uint32_t longest = 2;
    while (cand != nil && depth-- > 0) {
      if (cand < floor || cand >= p) break;
      uint32_t d = p - cand;
      if (d > maxDistance) break;
      uint32_t cap = std::min(limit, maxLenFor(d));
      if (longest < cap && buf[cand + longest] == buf[p + longest]) {
        uint32_t len = matchLength(p, cand, cap);
        if (len > longest && len >= 3 + lengthAdjust(d)) {
          out.push_back({len, d});
          longest = len;
          if (len >= params.nice) break;
        }
      }
      cand = chain[cand & (windowSize - 1)];
    }
  }

  // --- tokens ---------------------------------------------------------------

  // Resolves (len, dist) against the history, updates it and queues the token.
  static uint16_t resolve(History& h, uint32_t len, uint32_t dist) {
    if (h.lastLength != 0 && len == h.lastLength && dist == h.lastDist) return 258;
    if (len <= 257) {
      for (uint32_t n = 0; n < 4; n++) {
        if (h.oldDist[n] == dist) {
          for (uint32_t i = n; i > 0; i--) h.oldDist[i] = h.oldDist[i - 1];
          h.oldDist[0] = dist;
          h.lastDist = dist;
          h.lastLength = len;
          return uint16_t(259 + n);
        }
      }
    }
    h.oldDist[3] = h.oldDist[2];
    h.oldDist[2] = h.oldDist[1];
    h.oldDist[1] = h.oldDist[0];
    h.oldDist[0] = dist;
    h.lastDist = dist;
    h.lastLength = len;
    if (len == 2) {
      uint32_t k = 0;
      while (k < 7 && shortBase[k + 1] + 1u <= dist) k++;
      return uint16_t(263 + k);
    }
    uint32_t k = lengthSlots.slot[len - lengthAdjust(dist) - 3 + 0];
    return uint16_t(271 + k);
  }

  // Queues the filter records whose block begins inside the next token
  // [pos, pos + len): each goes before that token, with the block start
  // counted from the decoder's write position there.
  void placeRecords(uint32_t len) {
    while (!records.empty() && records.front().pos < pos + len) {
      PendingRecord& r = records.front();
      r.fields.blockStart = r.pos - pos;
      recordBytes.push_back(encodeFilterRecord(r.fields));
      tokens.push_back(Token{257, 0, uint32_t(recordBytes.size() - 1)});
      records.pop_front();
    }
  }

  void emitLiteral(uint8_t c) {
    if (!records.empty()) placeRecords(1);
    tokens.push_back(Token{c, c, 0});
  }
  void emitMatch(uint32_t len, uint32_t dist) {
    if (!records.empty()) placeRecords(len);
    uint16_t sym = resolve(hist, len, dist);
    tokens.push_back(Token{sym, uint16_t(len), dist});
  }

  // --- parsers --------------------------------------------------------------

  // Parses [pos, stop); matches may reach up to `end`.
  void parse(uint32_t stop, uint32_t end, std::vector<uint8_t>& out) {
    if (params.optimal) {
      parseOptimal(stop, end, out);
      return;
    }
    while (pos < stop) {
      insertUpTo(pos);
      Match m = bestMatch(pos, end, hist);
      if (m.len == 0) {
        emitLiteral(buf[pos]);
        pos++;
        insertUpTo(pos);
      } else {
        for (int step = 1; step <= params.lazy && pos + 1 < stop; step++) {
          insertUpTo(pos + 1);
          Match next = bestMatch(pos + 1, end, hist);
          if (next.score > m.score + 2) {
            emitLiteral(buf[pos]);
            pos++;
            m = next;
          } else {
            break;
          }
        }
        emitMatch(m.len, m.dist);
        uint32_t endPos = pos + m.len;
        if (params.chainDepth <= 4 && m.len > 32) {
          // Fastest level: skip most positions inside long matches.
          insertUpTo(pos + 8);
          inserted = std::max(inserted, endPos - 8);
        }
        pos = endPos;
        insertUpTo(pos);
      }
      if (tokens.size() >= chunkTokens) writeChunk(out, false);
    }
  }

  void updatePrices() {
    // Literal and match prices from the code set in force (or flat ones),
    // in 1/16 bit.
    for (int c = 0; c < 256; c++) {
      uint32_t l = haveTables ? current.lengths[c] : 8;
      litPrice[c] = (l == 0 ? 14 : l) * 16;
    }
  }

  uint32_t symPrice(uint32_t sym) const {
    uint32_t l = haveTables ? current.lengths[sym] : 0;
    if (l == 0) l = sym >= 271 ? 7 : (sym >= 259 ? 6 : 9);
    return l * 16;
  }

  uint32_t matchPrice(const History& h, uint32_t len, uint32_t dist) const {
    if (h.lastLength != 0 && len == h.lastLength && dist == h.lastDist) return symPrice(258);
    if (len <= 257) {
      for (uint32_t n = 0; n < 4; n++)
        if (h.oldDist[n] == dist) {
          uint32_t k = lengthSlots.slot[len - 2];
          uint32_t lenL = haveTables ? current.lengths[repOffset + k] : 0;
          return symPrice(259 + n) + (lenL == 0 ? 5 : lenL) * 16 + lengthBits[k] * 16;
        }
    }
    if (len == 2) {
      uint32_t k = 0;
      while (k < 7 && shortBase[k + 1] + 1u <= dist) k++;
      return symPrice(263 + k) + shortBits[k] * 16;
    }
    uint32_t k = lengthSlots.slot[len - lengthAdjust(dist) - 3];
    uint32_t slot = distanceSlot(dist - 1);
    uint32_t dl = haveTables ? current.lengths[distOffset + slot] : 0;
    uint32_t price = symPrice(271 + k) + lengthBits[k] * 16 + (dl == 0 ? 6 : dl) * 16 + distanceSlots.bits[slot] * 16;
    if (slot >= 10) price = price - 4 * 16 + 3 * 16 + 8;  // low bits through their own code
    return price;
  }

  // Forward dynamic programming over spans of up to 2048 positions: each node
  // keeps the cheapest way to reach it and the distance history on that way,
  // so that old-distance matches are priced along the path. A match of at
  // least `nice` bytes is taken at once.
  void parseOptimal(uint32_t stop, uint32_t end, std::vector<uint8_t>& out) {
    std::vector<std::pair<uint32_t, uint32_t>> found;
    const uint32_t span = 2048;
    nodes.resize(span + maxMatch + 2);
    std::vector<uint32_t> path;
    while (pos < stop) {
      updatePrices();
      uint32_t spanEnd = std::min(stop, pos + span);
      uint32_t reach = std::min(end, spanEnd + maxMatch);
      uint32_t count = reach - pos;
      for (uint32_t i = 0; i <= count; i++) nodes[i].price = 0xFFFFFFFFu;
      nodes[0].price = 0;
      nodes[0].hist = hist;
      uint32_t endIdx = spanEnd - pos;
      uint32_t inheritLen = 0, inheritDist = 0;  // long match found one position back
      for (uint32_t i = 0; i < endIdx; i++) {
        Node& cur = nodes[i];
        uint32_t p = pos + i;
        insertUpTo(p);
        uint32_t lp = cur.price + litPrice[buf[p]];
        if (lp < nodes[i + 1].price) {
          nodes[i + 1].price = lp;
          nodes[i + 1].len = 1;
          nodes[i + 1].dist = 0;
          nodes[i + 1].hist = cur.hist;
        }
        uint32_t limit = std::min(maxMatch, end - p);
        if (limit < 2) continue;
        uint32_t bestLen = 0, bestDist = 0;
        for (int n = 0; n < 4; n++) {
          uint32_t d = cur.hist.oldDist[n];
          if (d == 0 || d > p - floor || d > maxDistance) continue;
          uint32_t len = matchLength(p, p - d, std::min(limit, maxLenFor(d)));
          if (len < 2) continue;
          if (len > bestLen) bestLen = len, bestDist = d;
          for (uint32_t l = 2; l <= len; l++) relax(i, l, d, cur);
        }
        if (inheritLen > 24) {
          // Inside a long match the chain walk finds little new: go on with
          // the same distance, one byte shorter.
          found.clear();
          uint32_t l = std::min(inheritLen - 1, std::min(limit, maxLenFor(inheritDist)));
          if (l >= 3 + lengthAdjust(inheritDist)) found.push_back({l, inheritDist});
        } else {
          collectMatches(p, end, found);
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
          emitLiteral(buf[pos]);
          pos++;
        } else {
          emitMatch(nd.len, nd.dist);
          pos += nd.len;
        }
        if (tokens.size() >= chunkTokens) {
          insertUpTo(pos);
          writeChunk(out, false);
        }
      }
      insertUpTo(pos);
    }
  }

  void relax(uint32_t i, uint32_t len, uint32_t dist, const Node& cur) {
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

  // --- block coder ------------------------------------------------------------

  // Decides the low-distance symbols of the queued tokens from (low, repeat).
  void decideLow(uint32_t low, uint32_t repeat, uint32_t& lowOut, uint32_t& repeatOut) {
    lowSyms.assign(tokens.size(), lowNone);
    // Indexes of the long matches whose slot reads low bits.
    std::vector<uint32_t> longs;
    for (uint32_t i = 0; i < tokens.size(); i++) {
      const Token& t = tokens[i];
      if (t.sym >= 271 && distanceSlot(t.dist - 1) >= 10) longs.push_back(i);
    }
    for (size_t j = 0; j < longs.size(); j++) {
      const Token& t = tokens[longs[j]];
      uint32_t nibble = (t.dist - 1) & 15;
      if (repeat > 0) {
        // The decoder adds the previous low value without reading a symbol;
        // the repeat was only started where it fits all of these.
        repeat--;
        lowSyms[longs[j]] = lowImplicit;
        continue;
      }
      if (nibble == low && j + 15 < longs.size()) {
        bool all = true;
        for (size_t k = j + 1; k <= j + 15 && all; k++)
          all = ((tokens[longs[k]].dist - 1) & 15) == low;
        if (all) {
          lowSyms[longs[j]] = 16;
          repeat = 15;
          continue;
        }
      }
      lowSyms[longs[j]] = uint8_t(nibble);
      low = nibble;
    }
    lowOut = low;
    repeatOut = repeat;
  }

  void countSymbols(uint32_t* freq) const {
    std::memset(freq, 0, tableCount * sizeof(uint32_t));
    for (size_t i = 0; i < tokens.size(); i++) {
      const Token& t = tokens[i];
      freq[t.sym]++;
      if (t.sym >= 271) {
        freq[distOffset + distanceSlot(t.dist - 1)]++;
        if (lowSyms[i] <= 16) freq[lowOffset + lowSyms[i]]++;
      } else if (t.sym >= 259 && t.sym <= 262) {
        freq[repOffset + lengthSlots.slot[t.len - 2]]++;
      }
    }
  }

  static uint64_t dataCost(const uint32_t* freq, const uint8_t* lengths) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < tableCount; i++) {
      if (freq[i] == 0) continue;
      if (lengths[i] == 0) return ~uint64_t(0) >> 2;
      bits += uint64_t(freq[i]) * lengths[i];
    }
    return bits;
  }

  // The 404 lengths as lengths-code symbols: (symbol, extra value) pairs.
  static void lengthSymbols(const uint8_t* t, const uint8_t* base, std::vector<std::pair<uint8_t, uint8_t>>& out) {
    out.clear();
    for (uint32_t i = 0; i < tableCount;) {
      uint32_t run = 0;
      if (t[i] == 0) {
        while (i + run < tableCount && t[i + run] == 0 && run < 138) run++;
        if (run >= 3) {
          if (run <= 10) out.push_back({18, uint8_t(run - 3)});
          else out.push_back({19, uint8_t(run - 11)});
          i += run;
          continue;
        }
      }
      if (i > 0 && t[i] == t[i - 1]) {
        run = 0;
        while (i + run < tableCount && t[i + run] == t[i - 1] && run < 138) run++;
        if (run >= 3) {
          if (run <= 10) out.push_back({16, uint8_t(run - 3)});
          else out.push_back({17, uint8_t(run - 11)});
          i += run;
          continue;
        }
      }
      out.push_back({uint8_t((t[i] - base[i]) & 15), 0});
      i++;
    }
  }

  // Writes (or, with w = null, measures) a table header; returns its bits.
  static uint64_t tableHeader(BitWriter* w, const uint8_t* t, const uint8_t* base, bool keep) {
    std::vector<std::pair<uint8_t, uint8_t>> syms;
    lengthSymbols(t, base, syms);
    uint32_t freq[20] = {};
    for (auto& s : syms) freq[s.first]++;
    uint8_t lens[20];
    buildLengths(freq, 20, 15, lens);
    uint16_t codes[20] = {};
    buildCodes(lens, 20, codes);
    // The 20 lengths: 15 is escaped as (15, 0); runs of 3..17 zeros as (15, n - 2).
    std::vector<std::pair<uint32_t, int>> head;
    for (uint32_t i = 0; i < 20;) {
      if (lens[i] == 0) {
        uint32_t run = 0;
        while (i + run < 20 && lens[i + run] == 0 && run < 17) run++;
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
    uint64_t total = 2;
    for (auto& h : head) total += uint64_t(h.second);
    for (auto& s : syms) total += lens[s.first] + (s.first == 16 || s.first == 18 ? 3 : s.first >= 17 ? 7 : 0);
    if (w != nullptr) {
      w->put(keep ? 1 : 0, 2);  // bit 15 clear: LZ; bit 14: keep the previous lengths as base
      for (auto& h : head) w->put(h.first, h.second);
      for (auto& s : syms) {
        w->put(codes[s.first], lens[s.first]);
        if (s.first == 16 || s.first == 18) w->put(s.second, 3);
        else if (s.first == 17 || s.first == 19) w->put(s.second, 7);
      }
    }
    return total;
  }

  void putSym(uint32_t sym) { bits->put(current.codes[sym], current.lengths[sym]); }

  void writeTokens() {
    for (size_t i = 0; i < tokens.size(); i++) {
      const Token& t = tokens[i];
      putSym(t.sym);
      if (t.sym < 256) {
        counts.literals++;
      } else if (t.sym == 257) {
        counts.filterRecords++;
        for (uint8_t b : recordBytes[t.dist]) bits->put(b, 8);
      } else if (t.sym == 258) {
        counts.repeatLast++;
      } else if (t.sym <= 262) {
        counts.oldDistance[t.sym - 259]++;
        uint32_t k = lengthSlots.slot[t.len - 2];
        putSym(repOffset + k);
        bits->put(t.len - 2 - lengthBase[k], lengthBits[k]);
      } else if (t.sym <= 270) {
        counts.shortMatches++;
        uint32_t k = t.sym - 263;
        bits->put(t.dist - 1 - shortBase[k], shortBits[k]);
      } else {
        counts.longMatches++;
        uint32_t k = t.sym - 271;
        uint32_t coded = t.len - lengthAdjust(t.dist) - 3;
        bits->put(coded - lengthBase[k], lengthBits[k]);
        uint32_t v = t.dist - 1;
        uint32_t slot = distanceSlot(v);
        putSym(distOffset + slot);
        uint32_t b = distanceSlots.bits[slot];
        uint32_t extra = v - distanceSlots.base[slot];
        if (slot <= 9) {
          bits->put(extra, int(b));
        } else {
          if (b > 4) bits->put(extra >> 4, int(b - 4));
          uint8_t low = lowSyms[i];
          if (low <= 16) {
            putSym(lowOffset + low);
            if (low == 16) counts.lowDistRepeats++;
          }
        }
      }
    }
    tokens.clear();
    recordBytes.clear();
  }

  // Writes the queued tokens with the cheaper of: the tables in force, or a
  // new table set from this chunk's statistics (coded against the set in
  // force or from zero, whichever is shorter).
  void writeChunk(std::vector<uint8_t>& out, bool entryEnd) {
    if (tokens.empty() && !entryEnd) return;
    uint32_t freq[tableCount];
    uint32_t lowAfter, repeatAfter;

    uint64_t keepCost = ~uint64_t(0);
    if (tablesInForce) {
      decideLow(prevLowDist, lowDistRepeat, lowAfter, repeatAfter);
      countSymbols(freq);
      if (entryEnd) freq[256]++;
      keepCost = dataCost(freq, current.lengths);
    }
    decideLow(0, 0, lowAfter, repeatAfter);
    countSymbols(freq);
    freq[256]++;  // the end marker must always have a code
    CodeSet fresh;
    buildLengths(freq, mainCount, 15, fresh.lengths);
    buildLengths(freq + distOffset, distCount, 15, fresh.lengths + distOffset);
    buildLengths(freq + lowOffset, lowCount, 15, fresh.lengths + lowOffset);
    buildLengths(freq + repOffset, repLenCount, 15, fresh.lengths + repOffset);
    if (!entryEnd) freq[256]--;
    static const uint8_t zeros[tableCount] = {};
    uint64_t fromZero = tableHeader(nullptr, fresh.lengths, zeros, false);
    uint64_t delta = haveTables ? tableHeader(nullptr, fresh.lengths, current.lengths, true) : ~uint64_t(0);
    bool useDelta = delta < fromZero;
    uint64_t newCost = std::min(fromZero, delta) + dataCost(freq, fresh.lengths) + 8;
    if (tablesInForce) newCost += current.lengths[256] + 1;

    if (tablesInForce && keepCost <= newCost) {
      decideLow(prevLowDist, lowDistRepeat, lowAfter, repeatAfter);
    } else {
      if (tablesInForce) {
        putSym(256);
        bits->put(1, 1);  // a new table set follows
        counts.blockEnds++;
      }
      bits->alignToByte();
      tableHeader(bits, fresh.lengths, useDelta ? current.lengths : zeros, useDelta);
      if (useDelta) counts.deltaTables++; else counts.newTables++;
      fresh.finish();
      current = fresh;
      tablesInForce = haveTables = true;
      decideLow(0, 0, lowAfter, repeatAfter);
    }
    writeTokens();
    prevLowDist = lowAfter;
    lowDistRepeat = repeatAfter;
    (void)out;
  }
};

LzEncoder::LzEncoder(int level) : state(new (std::nothrow) LzEncoderState) {
  if (state == nullptr) return;
  if (level < 1) level = 1;
  if (level > 5) level = 5;
  state->params = levelParams[level];
  state->level = level;
  if (!state->allocate()) {
    delete state;
    state = nullptr;
  }
}

LzEncoder::~LzEncoder() { delete state; }

void LzEncoder::setTablesPerEntry(bool on) { state->tablesPerEntry = on; }

void LzEncoder::beginEntry(bool solid) {
  LzEncoderState& s = *state;
  if (!solid) {
    // A fresh stream: the decoder forgets its window, distances and tables.
    s.floor = s.filled;
    s.pos = s.inserted = s.filled;
    s.hist = History();
    s.tablesInForce = s.haveTables = false;
    s.prevLowDist = s.lowDistRepeat = 0;
    s.current = CodeSet();
    // The decoder forgets its filters too.
    for (int& n : s.filterNumber) n = -1;
    s.filterCount = 0;
    s.lastFilterNum = 0;
    s.lastFilterLengths.clear();
  }
  s.records.clear();  // none are left by a finished entry
  s.entryFilter = FilterParams();
  s.entryFilterDecided = false;
  s.codeOnly = false;
  s.codeRanges.clear();
  s.entryOffset = 0;
  s.block.clear();
  s.entryOpen = true;
}

namespace {
// Moves the newest window of data to the front of the buffer. The shift is a
// whole window, so that chain slots (position modulo the window) stay put.
void slideIfFull(LzEncoderState& s) {
  if (s.filled < bufferCapacity || s.pos < windowSize) return;
  const uint32_t shift = windowSize;
  std::memmove(s.buf, s.buf + shift, s.filled - shift);
  s.filled -= shift;
  s.pos -= shift;
  s.inserted = s.inserted > shift ? s.inserted - shift : 0;
  s.floor = s.floor > shift ? s.floor - shift : 0;
  for (PendingRecord& r : s.records) r.pos -= shift;  // all lie ahead of pos
  auto rebase = [](uint32_t v) { return v == nil || v < shift ? nil : v - shift; };
  for (uint32_t i = 0; i < hashSize; i++) s.head[i] = rebase(s.head[i]);
  for (uint32_t i = 0; i < 65536; i++) s.head2[i] = rebase(s.head2[i]);
  for (uint32_t i = 0; i < windowSize; i++) s.chain[i] = rebase(s.chain[i]);
}
}  // namespace

namespace {

// Appends bytes to the window and parses all but the last stretch, which
// waits for more data.
// Copies as much of `data` into the window as fits after sliding it when
// full; returns how much that was.
uint32_t appendToWindow(LzEncoderState& s, const uint8_t* data, size_t size) {
  slideIfFull(s);
  uint32_t n = uint32_t(std::min<size_t>(bufferCapacity - s.filled, size));
  std::memcpy(s.buf + s.filled, data, n);
  s.filled += n;
  s.windowCount += n;
  return n;
}

void feed(LzEncoderState& s, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  while (size > 0) {
    uint32_t n = appendToWindow(s, data, size);
    data += n;
    size -= n;
    if (s.filled - s.pos > lookAhead) s.parse(s.filled - lookAhead, s.filled, out);
  }
}

// Block size per filter: the largest the decoder accepts, in whole rows or
// sample frames (the escape filter may double its block).
uint32_t filterBlockSize(const FilterParams& p) {
  uint32_t n = maxFilterBlock(p.kind);
  switch (p.kind) {
    case StandardFilter::Delta:
    case StandardFilter::Audio:
      return n - n % p.channels;
    case StandardFilter::RgbImage:
      return n - n % p.stride;
    case StandardFilter::ByteEscape:
      return n / 2 - 16;
    default:
      return n;
  }
}

bool filterUsable(const FilterParams& p) {
  switch (p.kind) {
    case StandardFilter::none:
      return false;
    case StandardFilter::Delta:
    case StandardFilter::Audio:
      return p.channels >= 1 && p.channels <= 32;
    case StandardFilter::RgbImage:
      return p.stride >= 6 && p.stride % 3 == 0 && p.stride < maxFilterBlock(p.kind);
    default:
      return true;
  }
}

// Picks the entry's filter from its first bytes.
void decideFilter(LzEncoderState& s, const uint8_t* data, size_t size) {
  s.entryFilterDecided = true;
  s.entryFilter = FilterParams();
  if (s.filterChoice.mode == LzFilterChoice::fixed) {
    s.entryFilter = s.filterChoice.params;
  } else if (s.filterChoice.mode == LzFilterChoice::automatic && s.level >= 3) {
    // Calls alone for PE code, calls and jumps for ELF: the better of the
    // two on Wine's DLLs and on /usr/bin (by 0.1-0.2%).
    CodeSections code;
    if (findCodeSections(data, size, ~uint64_t(0), code)) {
      s.entryFilter.kind = code.elf ? StandardFilter::X86CallJump : StandardFilter::X86Call;
      s.codeOnly = true;
      s.codeRanges = std::move(code.ranges);
    }
  }
  if (!filterUsable(s.entryFilter)) s.entryFilter = FilterParams();
  s.blockSize = s.entryFilter.kind == StandardFilter::none ? 0 : filterBlockSize(s.entryFilter);
}

// Level of the trial coder: fast, and close enough to the others in what
// the filter does to the size.
const int trialLevel = 2;
// Bytes a record and its first definition cost at most, for the trial; the
// filter must also win by half a percent, as the trial coder is not the
// entry's (without the margin, one Wine DLL in 150 came out 0.1% larger).
const size_t recordCost = 80;

// Packed size of `data` as a fresh entry in the trial coder; 0 when it
// cannot be had (the trial then takes the filter).
size_t trialSize(LzEncoderState& s, const uint8_t* data, size_t size) {
  if (s.trial == nullptr) {
    s.trial = new (std::nothrow) LzEncoder(trialLevel);
    if (s.trial == nullptr) return 0;
    LzFilterChoice off;
    off.mode = LzFilterChoice::off;
    if (s.trial->valid()) s.trial->setFilter(off);
  }
  if (!s.trial->valid()) return 0;
  std::vector<uint8_t> packed;
  s.trial->beginEntry(false);
  s.trial->write(data, size, packed);
  s.trial->finishEntry(packed);
  return packed.size();
}

// Transforms one block and queues its filter record, or passes it on as it
// is when the filter cannot represent it (or, for the automatic x86 filter,
// does not make it smaller).
void filterBlock(LzEncoderState& s, const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
  std::vector<uint8_t> t;
  const FilterParams& p = s.entryFilter;
  bool use = size >= 16 && encodeStandardFilter(p, data, size, uint32_t(s.entryOffset), t);
  if (use && s.codeOnly) {
    size_t with = trialSize(s, t.data(), t.size());
    size_t without = with == 0 ? 0 : trialSize(s, data, size);
    use = with == 0 || without == 0 || with + recordCost + without / 200 < without;
  }
  if (!use) {
    feed(s, data, size, out);
    s.entryOffset += size;
    return;
  }
  const uint32_t kind = uint32_t(p.kind);
  PendingRecord r;
  FilterRecordFields& f = r.fields;
  bool isNew = s.filterNumber[kind] < 0;
  if (isNew) {
    s.filterNumber[kind] = int(s.filterCount++);
    s.lastFilterLengths.push_back(0);
    f.code = standardFilterBytecode(p.kind);
    s.counts.filterDefinitions++;
  }
  const uint32_t num = uint32_t(s.filterNumber[kind]);
  f.hasNumber = isNew || num != s.lastFilterNum;
  f.numberField = num + 1;
  s.lastFilterNum = num;
  const uint32_t length = uint32_t(t.size());
  f.hasLength = isNew || s.lastFilterLengths[num] != length;
  f.blockLength = length;
  s.lastFilterLengths[num] = length;
  f.registerMask = filterRegisters(p, f.registers);
  // The block's first byte lands at `filled`, unless the window slides
  // first: feed slides before it copies, so slide here already.
  slideIfFull(s);
  r.pos = s.filled;
  s.records.push_back(std::move(r));
  s.counts.filteredBytes += size;
  feed(s, t.data(), t.size(), out);
  s.entryOffset += size;
}

}  // namespace

void LzEncoder::write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  LzEncoderState& s = *state;
  s.bitWriter.out = &out;
  if (!s.entryFilterDecided && size > 0) decideFilter(s, data, size);
  if (s.entryFilter.kind == StandardFilter::none) {
    feed(s, data, size, out);
    return;
  }
  while (size > 0) {
    size_t n = std::min<size_t>(s.blockSize - s.block.size(), size);
    if (s.codeOnly) {
      // A block ends where its code range does; bytes between ranges pass.
      uint64_t at = s.entryOffset + s.block.size();
      while (!s.codeRanges.empty() && s.codeRanges.front().offset + s.codeRanges.front().size <= at)
        s.codeRanges.erase(s.codeRanges.begin());
      if (s.codeRanges.empty() || s.codeRanges.front().offset > at) {
        uint64_t gap = s.codeRanges.empty() ? size : s.codeRanges.front().offset - at;
        n = size_t(std::min<uint64_t>(gap, size));
        feed(s, data, n, out);
        s.entryOffset += n;
        data += n;
        size -= n;
        continue;
      }
      uint64_t end = s.codeRanges.front().offset + s.codeRanges.front().size;
      n = size_t(std::min<uint64_t>(n, end - at));
      s.block.insert(s.block.end(), data, data + n);
      if (s.block.size() == s.blockSize || at + n == end) {
        filterBlock(s, s.block.data(), uint32_t(s.block.size()), out);
        s.block.clear();
      }
      data += n;
      size -= n;
      continue;
    }
    if (s.block.empty() && n == s.blockSize) {
      filterBlock(s, data, uint32_t(n), out);  // a whole block straight from the input
    } else {
      s.block.insert(s.block.end(), data, data + n);
      if (s.block.size() == s.blockSize) {
        filterBlock(s, s.block.data(), uint32_t(s.block.size()), out);
        s.block.clear();
      }
    }
    data += n;
    size -= n;
  }
}

namespace {

// Codes everything written so far, a filter block being collected included;
// `last`: the entry ends after it.
void codeWritten(LzEncoderState& s, std::vector<uint8_t>& out, bool last) {
  s.bitWriter.out = &out;
  if (!s.block.empty()) {
    filterBlock(s, s.block.data(), uint32_t(s.block.size()), out);
    s.block.clear();
  }
  s.parse(s.filled, s.filled, out);
  s.writeChunk(out, last);
}

}  // namespace

void LzEncoder::finishEntry(std::vector<uint8_t>& out) {
  LzEncoderState& s = *state;
  codeWritten(s, out, true);
  s.putSym(256);
  // Bit 15 clear: the entry ends; bit 14 set: the next entry reads new tables.
  s.bits->put(s.tablesPerEntry ? 1 : 0, 2);
  if (s.tablesPerEntry) {
    s.counts.entryEndsNew++;
    s.tablesInForce = false;
  } else {
    s.counts.entryEndsKeep++;
  }
  s.bits->alignToByte();
  s.entryOpen = false;
}

void LzEncoder::finishBlockForPpmd(std::vector<uint8_t>& out) {
  LzEncoderState& s = *state;
  codeWritten(s, out, false);
  if (s.tablesInForce) {
    s.putSym(256);
    s.bits->put(1, 1);  // a new table set follows: here a PPMd block header
    s.counts.ppmdHandovers++;
    s.tablesInForce = false;
  }
  // The decoder's next LZ table header resets its low-distance state, and
  // so does the one written when LZ resumes (writeChunk).
  s.bits->alignToByte();
}

void LzEncoder::addHistory(const uint8_t* data, size_t size) {
  LzEncoderState& s = *state;
  s.counts.windowImports += size;
  s.entryOffset += size;  // the filters' file offsets count these bytes too
  while (size > 0) {
    uint32_t n = appendToWindow(s, data, size);
    s.pos = s.filled;  // not coded here
    data += n;
    size -= n;
  }
  // Hashed when LZ resumes; what lies a window back can never be reached.
  if (s.filled - s.inserted > windowSize) s.inserted = s.filled - windowSize;
}

uint64_t LzEncoder::windowTotal() const { return state->windowCount; }

const uint8_t* LzEncoder::windowTail(size_t size) const {
  return state->buf + state->filled - std::min<size_t>(size, state->filled);
}

void LzEncoder::chooseFilter(const uint8_t* head, size_t size) {
  if (!state->entryFilterDecided && size > 0) decideFilter(*state, head, size);
}

void LzEncoder::setFilter(const LzFilterChoice& choice) { state->filterChoice = choice; }

namespace {
bool parseCount(const char* text, uint32_t low, uint32_t high, uint32_t& out) {
  if (*text < '0' || *text > '9') return false;
  uint64_t v = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    v = v * 10 + uint32_t(*text - '0');
    if (v > high) return false;
  }
  if (*text != 0 || v < low) return false;
  out = uint32_t(v);
  return true;
}
}  // namespace

bool parseLzFilter(const char* text, LzFilterChoice& out) {
  LzFilterChoice c;
  c.mode = LzFilterChoice::fixed;
  FilterParams& p = c.params;
  if (!std::strcmp(text, "auto")) {
    c.mode = LzFilterChoice::automatic;
  } else if (!std::strcmp(text, "none")) {
    c.mode = LzFilterChoice::off;
  } else if (!std::strcmp(text, "ia64")) {
    p.kind = StandardFilter::Ia64Branch;
  } else if (!std::strcmp(text, "byteescape")) {
    p.kind = StandardFilter::ByteEscape;
  } else if (!std::strcmp(text, "x86")) {
    p.kind = StandardFilter::X86Call;
  } else if (!std::strcmp(text, "x86e9")) {
    p.kind = StandardFilter::X86CallJump;
  } else if (!std::strncmp(text, "delta:", 6)) {
    p.kind = StandardFilter::Delta;
    if (!parseCount(text + 6, 1, 32, p.channels)) return false;
  } else if (!std::strncmp(text, "audio:", 6)) {
    p.kind = StandardFilter::Audio;
    if (!parseCount(text + 6, 1, 32, p.channels)) return false;
  } else if (!std::strncmp(text, "rgb:", 4)) {
    p.kind = StandardFilter::RgbImage;
    uint32_t width = 0;
    if (!parseCount(text + 4, 2, 0x8000, width)) return false;
    p.stride = 3 * width;
  } else {
    return false;
  }
  out = c;
  return true;
}

const LzEncodeCounts& LzEncoder::counts() const { return state->counts; }
