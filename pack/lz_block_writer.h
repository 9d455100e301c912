// The LZ block writer: codes queued tokens with canonical prefix codes,
// keeping the table set in force or writing a new one (from zero or as a
// delta) when this chunk's statistics pay for it, and mirrors what the
// decoder keeps between blocks (tables, low-distance state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/lz_counts.h"
#include "pack/lz_tokens.h"

// Code lengths of at most maxLen bits for n symbols from their frequencies
// (0: the symbol does not occur; a single symbol gets length 1).
void buildCodeLengths(const uint32_t* freq, uint32_t n, int maxLen, uint8_t* lengths);
// Canonical codes for the lengths, as the decoder assigns them.
void buildCanonicalCodes(const uint8_t* lengths, uint32_t n, uint16_t* codes);

// The four alphabets' lengths and codes, in table header order.
struct LzCodeSet {
  enum : uint32_t {
    distOffset = mainCount,
    lowOffset = mainCount + distCount,
    repOffset = mainCount + distCount + lowDistCount,
  };
  uint8_t lengths[tableCount] = {};
  uint16_t codes[tableCount] = {};
  void finish();
};

class LzBlockWriter {
 public:
  // Tokens per block decision.
  static constexpr size_t chunkTokens = 0x8000;

  explicit LzBlockWriter(LzEncodeCounts& counts) : counts(counts) {}
  LzBlockWriter(const LzBlockWriter&) = delete;
  LzBlockWriter& operator=(const LzBlockWriter&) = delete;

  // Where the next whole bytes go.
  void setOutput(std::vector<uint8_t>* out) { bits.setOutput(out); }

  // A fresh stream: the decoder starts without tables and low-distance state.
  void startFresh();

  void add(const Token& t) { tokens.push_back(t); }
  // A filter record's bytes, as the token (symFilter) that carries them.
  void addRecord(std::vector<uint8_t> bytes);
  size_t queued() const { return tokens.size(); }

  // Writes the queued tokens with the cheaper of the tables in force and a
  // new table set from their statistics. `entryEnd`: the entry's end
  // marker follows (its symbol then needs a code even with nothing queued).
  void writeChunk(bool entryEnd);
  // The entry's end marker; `newTables`: the next solid entry reads a new
  // table set. Byte-aligns.
  void endEntry(bool newTables);
  // Ends the LZ block with "new tables follow" (a PPMd block header comes
  // instead) unless the decoder reads a header anyway. Byte-aligns.
  void endForPpmd();

  // Prices for the parsers: the code set in force, when there is one.
  bool haveTables() const { return haveLengths; }
  const LzCodeSet& codes() const { return current; }

 private:
  void findLongMatches();
  void decideLow(uint32_t low, uint32_t repeat, std::vector<uint8_t>& syms, uint32_t& lowOut, uint32_t& repeatOut) const;
  void countSymbols(uint32_t* freq) const;
  void countLow(const std::vector<uint8_t>& syms, uint32_t* freq) const;
  void putSym(uint32_t sym) { bits.put(current.codes[sym], current.lengths[sym]); }
  void putBulkSym(uint32_t sym) { bits.putBulk(current.codes[sym], current.lengths[sym]); }
  void writeTokens(const std::vector<uint8_t>& lowSyms);

  LzEncodeCounts& counts;
  BitWriter bits{nullptr};
  std::vector<Token> tokens;
  std::vector<std::vector<uint8_t>> recordBytes;  // of the record tokens queued
  // Of the queued chunk: the distance slot of each long match, in order,
  // and the indexes (into those) of the ones that read low bits with their
  // low bits.
  std::vector<uint8_t> longSlots;
  std::vector<uint32_t> lowReaders;
  std::vector<uint8_t> lowNibbles;
  // Low-distance decisions per long match, going on from the state in
  // force and from a fresh one (see decideLow).
  std::vector<uint8_t> keepLow, freshLow;

  // Mirrored from the decoder.
  uint32_t prevLowDist = 0, lowDistRepeat = 0;
  bool tablesInForce = false;  // the decoder goes on with `current` without a header
  bool haveLengths = false;    // `current` holds lengths (the delta base)
  LzCodeSet current;
};
