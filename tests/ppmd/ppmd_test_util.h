// Decodes PPMd entries in memory the way the LZ decoder interprets them
// (literals, escape codes, matches, runs), with the same input buffering, so
// that the PPMd pieces can be tested on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "support/test_data.h"
#include "unpack/bit_reader.h"
#include "unpack/ppmd_decoder.h"

enum PpmdStop {
  stopEnd = 2,        // escape, 2
  stopTables = 0,     // escape, 0
  stopFilter = 3,     // escape, 3 (not interpreted here)
  stopError = -1,     // decodeChar gave -1 or the input ran out
  stopRefused = -2,   // the block header was refused
  stopLimit = -3,     // more output than allowed
};

class PpmdTestDecoder {
 public:
  PpmdTestDecoder();
  // One entry's packed bytes; `solid` keeps the model, the escape byte and
  // the history. `piece` limits each read of packed data.
  Bytes decodeEntry(const Bytes& packed, bool solid, size_t maxOut = size_t(1) << 30,
                      size_t piece = 0x8000);
  // Stepping through an entry: begin reads the block header (false when it
  // is refused or missing); next returns the next model symbol, or -1 when
  // decoding stops (a damaged model or the input ran out).
  bool begin(const Bytes& packed, bool solid, size_t piece = 0x8000);
  int next();

  PpmdStop stop = stopError;
  int32_t escapeChar = 2;
  PpmdDecoder ppmd;
  BitReader reader;
  int32_t dataEnd = 0;

 private:
  static bool refillTrampoline(void* self);
  bool refill();
  const Bytes* input = nullptr;
  size_t inputPos = 0;
  size_t piece = 0x8000;
  Bytes history;
};

// Encoder helpers.
struct PpmdEncoderOptions;
Bytes ppmdEncode(const Bytes& data, const PpmdEncoderOptions& options);

