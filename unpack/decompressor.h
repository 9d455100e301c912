// The decoder of unpack versions 29 and 36: LZ blocks with canonical prefix
// codes (and, through their own decoders, PPMd blocks and filter runs) into a
// 4 MB sliding window that is passed on to a PackedStream.
//
// One Decompressor serves a whole extraction run: in a solid archive the
// window, the tables, old distances and filters carry from entry to entry.
// Use:
//   Decompressor d(&stream);
//   d.setWindow(nullptr);          // allocates the window (once)
//   per entry: d.destSize = unpacked size; d.decode(unpVer, solid);
// Damaged input never crashes or hangs: decoding stops, what the window holds
// is flushed, and the caller sees the damage through the unpacked CRC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/small_array.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_vm.h"
#include "unpack/format_constants.h"
#include "unpack/ppmd_decoder.h"
#include "unpack/prefix_code.h"

class PackedStream;
struct FilterEntry;
struct FilterRecord;

// Counts of decoded symbol kinds except literals (kept out of the hot path);
// tests attach one to see which parts of the format a stream uses.
struct DecodeCounts {
  uint64_t blockEnds = 0;       // 256 that goes on with a new table set
  uint64_t entryEnds = 0;       // 256 that ends the entry's data
  uint64_t filterRecords = 0;   // 257
  uint64_t repeatLast = 0;      // 258
  uint64_t oldDistance[4] = {}; // 259..262
  uint64_t shortMatches = 0;    // 263..270
  uint64_t longMatches = 0;     // 271..298
  uint64_t lowDistRepeats = 0;  // low-distance symbol 16
  uint64_t tableHeaders = 0;    // LZ table headers read
  uint64_t keptTableHeaders = 0;// ... of those, with bit 14 set
  uint64_t crossWindowEnd = 0;  // matches copied through the masked path
  uint64_t filterRuns = 0;      // filter programs run at flush time
  uint64_t chainedRuns = 0;     // ... of those, run on a previous run's output
};

// Another source and sink than the packed stream, with the same contracts
// (readPacked: count, 0 at the end, -1 on failure); tests and the fuzzer run
// the decoder over memory through it.
class DecoderIo {
 public:
  virtual ~DecoderIo() = default;
  virtual int readPacked(uint8_t* buffer, size_t count) = 0;
  virtual void writeUnpacked(const uint8_t* data, size_t size) = 0;
};

class Decompressor {
 public:
  enum : uint32_t {
    windowSize = windowBytes,
    windowMask = windowSize - 1,
  };
  enum BlockKind : int { blockLz = 0, blockPpmd = 1 };

  // Allocates the input buffer; no window yet. `stream` is not owned.
  explicit Decompressor(PackedStream* stream);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Uses `buffer` (windowSize bytes, not owned) as the window, or allocates
  // one when it is null (out of memory is fatal). Then resets fully.
  void setWindow(uint8_t* buffer);

  // Decodes one entry. Versions 29 and 36 run the decoder; any other version
  // returns at once. `solid`: the entry continues the previous entry's
  // stream. Set destSize first; output beyond it is not written (filtered
  // blocks are written whole).
  void decode(int unpVer, bool solid);

  uint64_t destSize = 0;    // unpacked size of the current entry
  uint64_t writtenSize = 0; // bytes passed on for the current entry

  DecodeCounts* counts = nullptr;  // optional, for tests
  DecoderIo* io = nullptr;         // optional: replaces the packed stream

 private:
  void resetState(bool solid);
  bool refillInput();
  bool readCodeTables();
  bool readBlockEnd();
  bool decodeLz();        // runs LZ items until a stop; false = stop decoding
  bool decodePpmItem();   // one PPMd item; false = stop decoding
  bool readFilterFromLz();
  bool readFilterFromPpm();
  bool addFilter(uint32_t flags, const uint8_t* bytes, uint32_t length);
  void clearFilters();
  void flushWindow();
  void runFilter(FilterEntry& entry);
  void writeWhole(const uint8_t* data, uint32_t size);
  void writeArea(uint32_t from, uint32_t to);
  void writeLimited(const uint8_t* data, uint32_t size);
  void copyMatch(uint32_t length, uint32_t distance);
  void pushDistance(uint32_t distance);

  PackedStream* stream;
  BitReader reader;

  // LZ state.
  PrefixCodeTable mainCode, distCode, lowDistCode, repLenCode, lengthsCode;
  uint8_t prevLengths[tableCount] = {};
  bool tablesRead = false;
  uint32_t oldDist[4] = {};
  uint32_t lastDist = 0;
  uint32_t lastLength = 0;
  int32_t prevLowDist = 0;
  int32_t lowDistRepeat = 0;
  BlockKind blockKind = blockLz;

  // Window.
  uint8_t* window = nullptr;
  bool windowOwned = false;
  uint32_t windowPos = 0;
  uint32_t flushedPos = 0;

  // Input.
  int32_t dataEnd = 0;
  int32_t safeEnd = 0;

  // PPMd: the model, arena and range decoder, reading from this input
  // buffer; the escape byte that introduces the codes of the PPMd stream.
  static bool refillForPpmd(void* self);
  PpmdDecoder ppmd;
  int32_t escapeChar = ppmdDefaultEscape;

  // Filters: definitions by number and scheduled runs (entries may be null).
  SmallArray<FilterEntry*> filterDefs;
  SmallArray<FilterEntry*> pendingFilters;
  SmallArray<uint32_t> lastFilterLengths;
  uint32_t lastFilterNum = 0;
  FilterVm vm;
  FilterRecord* record = nullptr;  // parsed record, allocated on first use
  uint8_t* recordBytes = nullptr;  // the bytes of the record being read
};
