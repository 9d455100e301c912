// Decoder of PPMd blocks inside an LZ-format entry: the block header, the
// range decoder and one decoded byte per call. It knows nothing of escapes,
// matches or filters; the Decompressor interprets those.
//
// Input: the Decompressor's input buffer. The decoder reads whole bytes at
// reader->bytePos (the header starts at a byte boundary) and moves it on;
// when bytePos passes refillFrom it asks its owner to refill the buffer first.
// It never reads at or past *dataEnd: an exhausted input yields zero bytes
// while bytePos still advances, so the owner's next position check (bytePos
// beyond the valid data) ends decoding.
//
// Use (by the Decompressor):
//   ppmd.setInput(&reader, &dataEnd, refillTrampoline, this);   // once
//   readCodeTables, block kind bit set:  return ppmd.startBlock(escapeChar);
//   each PPMd item:                      int c = ppmd.decodeChar();
//   destruction frees the arena.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/format_constants.h"
#include "unpack/ppmd_model.h"

class PpmdDecoder {
 public:
  typedef bool (*RefillFn)(void* owner);

  PpmdDecoder() = default;  // no arena memory, no current context
  PpmdDecoder(const PpmdDecoder&) = delete;
  PpmdDecoder& operator=(const PpmdDecoder&) = delete;

  // Where coded bytes come from; `refill` may be null (then the buffer is
  // all there is).
  void setInput(BitReader* reader, const int32_t* dataEnd, RefillFn refill, void* owner) {
    this->reader = reader;
    this->dataEnd = dataEnd;
    this->refill = refill;
    this->refillOwner = owner;
  }

  // Reads a block header at reader->bytePos. May set `escapeChar`. False:
  // the block cannot be decoded (a continuation without a model, or order 1,
  // which also frees the arena).
  bool startBlock(int32_t& escapeChar);

  // The next byte (0..255), or -1 when the data is damaged.
  int decodeChar();

  // Frees the arena; blocks that continue a model are refused afterwards.
  void stop();

  // Model restarts because memory ran out (tests look at it).
  uint64_t restartCount() const { return model.restartCount; }
  PpmdModel& modelForTests() { return model; }

 private:
  // Where the owner's own check would refill a full buffer. A refill that
  // finds more input fills the buffer to within 15 bytes of its end (reads
  // come in whole 16-byte units), so below this position a byte at or past
  // *dataEnd means the input has ended, never that a refill is due.
  enum : int32_t { refillFrom = BitReader::bufferSize - BitReader::refillMargin };
  static_assert(BitReader::refillMargin >= 16, "a full buffer's end lies past refillFrom");

  // The next input byte; the common case (well inside the buffer) inline.
  uint32_t nextInputByte() {
    int32_t pos = reader->bytePos;
    if (pos >= 0 && pos <= refillFrom && pos < *dataEnd) {
      reader->bytePos = pos + 1;
      return reader->buffer[pos];
    }
    return nextInputByteSlow();
  }
  uint32_t nextInputByteSlow();
  void normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= rangeTop) {
        if (range >= rangeBottom) return;
        range = (0u - low) & (rangeBottom - 1);
      }
      if (range == 0) return;  // only an empty interval of a broken model
      code = (code << 8) | nextInputByte();
      range <<= 8;
      low <<= 8;
    }
  }
  bool readCount(uint32_t total, uint32_t& count) {
    if (total == 0) return false;
    range /= total;
    if (range == 0) return false;
    count = (code - low) / range;
    return count < total;
  }
  void consume(uint32_t lowCount, uint32_t highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  int collectUnmasked(uint32_t* refs, uint32_t& total);
  // Returns the found symbol after moving the model on.
  int finishSymbol();

  PpmdModel model;
  uint32_t low = 0, code = 0, range = 0;

  BitReader* reader = nullptr;
  const int32_t* dataEnd = nullptr;
  RefillFn refill = nullptr;
  void* refillOwner = nullptr;
};
