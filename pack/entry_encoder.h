// The coder of entry data: store, the LZ coder, PPMd and the -m5 mix of
// both. Per entry: beginEntry, any number of encode calls, endEntry; every
// byte of packed data is handed to the sink as it is produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pack/lz_encoder.h"

struct PpmdEncodeCounts;

class PackedSink {
 public:
  virtual ~PackedSink() {}
  virtual bool writePacked(const uint8_t* data, size_t size) = 0;
};

class EntryEncoder {
 public:
  virtual ~EntryEncoder() {}
  // The method byte (0x30 store, 0x31..0x35) and unpack version it writes.
  virtual uint8_t method() const = 0;
  virtual uint8_t unpVer() const = 0;
  // Whether the encoder can continue its state from the previous entry.
  virtual bool supportsSolid() const = 0;
  // Starts one entry; `solid` continues the previous entry's state.
  virtual bool beginEntry(bool solid, PackedSink* out) = 0;
  virtual bool encode(const uint8_t* data, size_t size) = 0;
  virtual bool endEntry() = 0;
  // Encoders that choose their coder from the data (-m5) take the first
  // groupSampleSize() bytes of a solid group here, before its first entry,
  // and keep the choice for the whole group. 0: no choice to make.
  virtual size_t groupSampleSize() const { return 0; }
  virtual void chooseForGroup(const uint8_t* sample, size_t size) { (void)sample, (void)size; }
  // Threads in all for one stream's coding (the caller's included), where
  // the coder can use them: the -m5 match search. The output stays the same.
  virtual void setThreads(unsigned threads) { (void)threads; }
  // Whether the last entry begun went to the PPMd coder (in part, at -m5).
  virtual bool lastEntryPpmd() const { return false; }
  // What the -m5 encoder's two coders emitted so far (all entries); false
  // for the other encoders.
  virtual bool coderCounts(LzEncodeCounts* lz, PpmdEncodeCounts* ppmd) const {
    (void)lz, (void)ppmd;
    return false;
  }
};

struct WriterOptions;

// Store (method 0x30): packed = unpacked.
std::unique_ptr<EntryEncoder> makeStoreEncoder();
// The LZ coder at -m<level>: 0 store, 1..5 that level, with `filter` for
// the entries' data. `available` is false when the coder could not get its
// memory (it then stores).
std::unique_ptr<EntryEncoder> makeEncoder(int level, bool* available,
                                          const LzFilterChoice& filter = LzFilterChoice());
// The encoder of the writer's options: -mp PPMd (method 0x35), -m5 both
// coders mixed block by block inside entries, each segment of the data
// going to the one that pays for its kind of data (text or binary, found
// by a trial on a sample of each kind), below that the LZ coder or store.
std::unique_ptr<EntryEncoder> makeWriterEncoder(const WriterOptions& options, bool* available);

// The -m5 trials: PPMd is taken only when it codes a sample at least this
// many percent smaller than the LZ coder; samples are at most this long.
constexpr int ppmdMarginPercent = 3;
constexpr size_t ppmdTrialSample = size_t(1) << 20;
