// The PPMd encoder of unpack version 29: entries whose packed data is one
// PPMd block (or several, with LZ blocks between them), read by the same
// Decompressor as LZ entries.
//
// It drives the decoder's model code (unpack/ppmd_model.h) with a range
// encoder, so that encoder and decoder change the model identically, restarts
// included. What the Decompressor interprets around the model's bytes is
// produced here as well: the escape byte and its codes (1 the escape byte as
// a literal, 2 end of data, 0 an LZ table header follows, 3 a filter record,
// 4 a match, 5 a run).
//
// Use, per entry:
//   enc.beginEntry(solid);
//   enc.write(data, size, out);   // any number of times; appends packed bytes
//   enc.finishEntry(out);         // end of data; the entry's packed data is done
// `solid` continues the previous entry's model (the decoder is then called
// with solid = true); without it a new model starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "unpack/format_constants.h"

struct PpmdEncoderState;

struct PpmdEncodeCounts {
  uint64_t symbols = 0;         // model symbols coded (escape codes included)
  uint64_t escapedLiterals = 0; // the escape byte as data (escape, 1)
  uint64_t matches = 0;         // escape, 4
  uint64_t runs = 0;            // escape, 5
  uint64_t matchedBytes = 0;    // bytes the matches and runs copy
  uint64_t filterRecords = 0;   // escape, 3
  uint64_t tableSwitches = 0;   // escape, 0
  uint64_t newModels = 0;       // block headers with a new model
  uint64_t continuations = 0;   // block headers that continue the model
  uint64_t escapeChanges = 0;   // block headers that set a new escape byte
};

struct PpmdEncoderOptions {
  int order = 10;       // 2..64; orders the header cannot say are rounded down
  int megabytes = 16;   // 1..256
  // Matches (escape, 4) of at least this many bytes (32..260) replace
  // modelled bytes; 0 turns them off. Runs (escape, 5) of the previous byte
  // repeated (4..259), likewise. The defaults are what paid best on source
  // trees: long repeats copied instead of modelled are smaller and decode
  // faster.
  uint32_t minMatch = 128;
  uint32_t minRun = 16;
  // Longest match (at most 287). Above 260 a copy can reach bytes the
  // decoder has not written out yet unless it checks for that; the default
  // stays within what every decoder handles.
  uint32_t maxMatch = 260;
  // Earlier positions tried for each match (most recent first).
  uint32_t matchDepth = 8;
};

class PpmdEncoder {
 public:
  explicit PpmdEncoder(const PpmdEncoderOptions& options = PpmdEncoderOptions());
  ~PpmdEncoder();
  PpmdEncoder(const PpmdEncoder&) = delete;
  PpmdEncoder& operator=(const PpmdEncoder&) = delete;

  // The order the block header will carry for a requested order.
  static int headerOrder(int requested);

  void beginEntry(bool solid);
  void write(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  // Codes everything written so far, then the end of the entry's data.
  void finishEntry(std::vector<uint8_t>& out);

  // Mixing with LZ blocks: codes everything written so far, then "an LZ
  // table header follows" and closes the range coder. The next packed byte
  // must be the first byte of an LZ table header. The decoder's LZ state
  // (distances, lengths) is what the LZ encoder left or reset.
  void finishBlockForTables(std::vector<uint8_t>& out);
  // Opens a PPMd block after an LZ block that ended with "new tables"; the
  // caller has byte-aligned the output. `newModel` false continues the model.
  void beginBlock(bool newModel, std::vector<uint8_t>& out);

  // Bytes the decoder's window receives from elsewhere (an LZ block between
  // PPMd blocks): later matches may refer to them, the model never sees
  // them. Only between blocks: everything written before must be coded
  // (after finishBlockForTables).
  void addHistory(const uint8_t* data, size_t size);

  // A filter record inside the PPMd block: `flags` is the record's flags
  // byte without its length bits (F AND 0xF8), `bytes` its body. Everything
  // written before is coded first, so the record applies at the current
  // position.
  void writeFilterRecord(uint8_t flags, const uint8_t* bytes, size_t length, std::vector<uint8_t>& out);

  int unpackVersion() const { return unpVerPlain; }
  const PpmdEncodeCounts& counts() const;
  // Model restarts because the model's memory ran out.
  uint64_t restartCount() const;
  // The escape byte the decoder uses at this point.
  int escapeChar() const;

 private:
  std::unique_ptr<PpmdEncoderState> state;
};

// The packed size of `data` as one PPMd entry of its own: the writer's -m5
// trial compares it with the LZ coder's size on the same sample.
size_t ppmdTrialSize(const uint8_t* data, size_t size, const PpmdEncoderOptions& options = PpmdEncoderOptions());
