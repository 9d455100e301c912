// The LZ parsers: greedy or lazy matching scored by rough costs, and at the
// highest level an optimal parse priced from the block writer's code set.
// They turn the window into tokens for the block writer, with the filter
// records placed before the token in which their block begins.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "pack/filter_emitter.h"
#include "pack/lz_block_writer.h"
#include "pack/lz_match_finder.h"
#include "pack/parallel_for.h"

struct LzParams {
  int chainDepth;  // candidates (of a hash chain or row) looked at per position
  int lazy;        // 0 greedy, 1 or 2 positions of look-ahead
  uint32_t nice;   // stop searching at this length
  bool optimal;
  bool quick = false;  // one candidate per 4-byte hash, skipping ahead in data that does not match
  // The greedy and lazy levels: rows of 4-byte hashes (2^rowBits of them),
  // a quarter of the depth left once a match reaches `good`, and no
  // look-ahead after a match of `lazyCut` bytes or more.
  bool rows = false;
  uint32_t good = 0, lazyCut = 0, rowBits = 15;
};

// The match finder's tables for `params`.
LzMatchFinder::Tables lzTablesFor(const LzParams& params);

// The parameters of level 1..5.
const LzParams& lzLevelParams(int level);

// The decoder's distance history.
struct LzHistory {
  uint32_t oldDist[oldDistanceCount] = {};
  uint32_t lastDist = 0, lastLength = 0;
};

// A filter record waiting for the parser to reach its block.
struct PendingRecord {
  uint32_t pos;  // buffer position of the block's first byte
  FilterRecordFields fields;
};

class LzParser {
 public:
  LzParser(const LzParams& params, LzMatchFinder& finder, LzBlockWriter& writer)
      : params(params), finder(finder), writer(writer) {}

  // The distance history at the parse position (a fresh stream resets it).
  LzHistory hist;
  // In order of position, all at or after the parse position.
  std::deque<PendingRecord> records;

  // Parses the window from finder.pos up to `stop`; matches may reach up
  // to `end`. Full chunks go to the writer on the way.
  void parse(uint32_t stop, uint32_t end);

  // The optimal parse with `threads` in all (the caller's included): the
  // others search the matches of each span's positions before it is priced,
  // which finds exactly what the parse would find itself. Below 2: none.
  void setThreads(unsigned threads);

 private:
  struct Match {
    uint32_t len = 0, dist = 0;
    int score = 0;
  };
  struct Node {
    uint32_t price;
    uint32_t len;  // 1 = literal
    uint32_t dist;
    LzHistory hist;
  };

  Match bestMatch(uint32_t p, uint32_t end, const LzHistory& h);
  void collectMatches(uint32_t p, uint32_t end, std::vector<std::pair<uint32_t, uint32_t>>& out);
  // collectMatches of the positions of [from, to) into `ahead`, except
  // those the parse will most likely not ask for (inside a long match);
  // returns how many new positions were searched.
  uint32_t searchAhead(uint32_t from, uint32_t to, uint32_t end);
  // collectMatches of position aheadFrom + i from what searchAhead noted.
  void searchNoted(uint32_t i, uint32_t end, std::vector<std::pair<uint32_t, uint32_t>>& out) const;
  // The matches at aheadFrom + i, searched now if searchAhead left it out.
  void takeAhead(uint32_t i, uint32_t end, std::vector<std::pair<uint32_t, uint32_t>>& out);
  void placeRecords(uint32_t len);
  void emitLiteral(uint8_t c);
  void emitMatch(uint32_t len, uint32_t dist);
  void parseQuick(uint32_t stop, uint32_t end);
  void parseLazy(uint32_t stop, uint32_t end);
  void parseOptimal(uint32_t stop, uint32_t end);
  void updatePrices();
  uint32_t symPrice(uint32_t sym) const;
  uint32_t matchPrice(const LzHistory& h, uint32_t len, uint32_t dist) const;
  void relax(uint32_t i, uint32_t len, uint32_t dist, const Node& cur);

  const LzParams params;
  LzMatchFinder& finder;
  LzBlockWriter& writer;
  std::vector<Node> nodes;  // optimal parser scratch
  uint32_t litPrice[256];
  // The search ahead: the helpers, and per position of the span its matches
  // and what insertNoting noted.
  std::unique_ptr<ParallelFor> helpers;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> ahead;
  std::vector<uint32_t> aheadHeads, aheadPairs, aheadLinks;
  std::vector<uint8_t> aheadDone;  // 1: ahead[i] holds the position's matches
  // A stretch [plainFrom, plainUntil) searched by the parse itself, and how
  // many positions it searched; whether the last stretch ahead paid.
  uint32_t plainFrom = 0, plainUntil = 0, plainSearches = 0;
  bool aheadPays = true;
  uint32_t aheadFrom = 0, aheadCount = 0;
};
