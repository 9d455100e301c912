// The LZ encoder of unpack version 29: the stream that Decompressor decodes.
// It chooses the filters, hands the window to the parsers (pack/lz_parsers.h)
// and their tokens to the block writer (pack/lz_block_writer.h), and switches
// to and from PPMd blocks.
//
// Streaming: memory stays bounded (about 64 MB at the highest level) however
// large the entries are. Use, per entry:
//   enc.beginEntry(solid);
//   enc.write(data, size, out);  // any number of times; appends packed bytes
//   enc.finishEntry(out);        // appends the rest; the entry's data is done
// The bytes appended between beginEntry and the end of finishEntry are the
// entry's packed data. With `solid` the entry continues the previous entry's
// stream: the window, distances and code tables carry over (the decoder must
// then be called with solid = true); without it everything starts afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pack/filter_emitter.h"
#include "pack/lz_counts.h"
#include "unpack/format_constants.h"

struct LzEncoderState;

// Filters applied to an entry's data before the LZ stage; the decoder undoes
// them with the standard filters. `automatic` uses the x86 call filter for
// executables (PE or ELF content) from level 3 up; `fixed` applies `params`
// to every entry.
struct LzFilterChoice {
  enum Mode { automatic, off, fixed };
  Mode mode = automatic;
  FilterParams params;

  // No filter at all: the coder of a comparison without one.
  static LzFilterChoice none() {
    LzFilterChoice c;
    c.mode = off;
    return c;
  }
};

class LzEncoder {
 public:
  // level 1 (fastest) .. 5 (smallest); out-of-range values are clamped.
  explicit LzEncoder(int level);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // False when the encoder's memory could not be allocated.
  bool valid() const { return state != nullptr; }
  // Exchanges the whole state (window, tables, filters, settings) with
  // `other`, for a caller that coded an entry twice and keeps either.
  void swap(LzEncoder& other) { std::swap(state, other.state); }

  void beginEntry(bool solid);
  void write(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  void finishEntry(std::vector<uint8_t>& out);

  // Every solid entry starts with a table set of its own (the end marker
  // tells the decoder so) instead of going on with the set in force.
  void setTablesPerEntry(bool on);

  // Filters for the entries that begin after this call.
  void setFilter(const LzFilterChoice& choice);
  // Automatic x86 filtering, from the next block on: each block of a code
  // range is also coded unfiltered by a fast trial coder, and stays
  // filtered only when that is clearly smaller. Off by default: in a solid
  // stream the trial gains nothing (it sees the block without the window
  // before it) and costs a third of the time; callers that code a fresh
  // entry with and without the filter decide on the whole entry instead.
  void setFilterTrial(bool on);

  // Threads for the match search of the highest level (LzParser::setThreads);
  // the output stays the same.
  void setThreads(unsigned threads);

  // Mixing with PPMd blocks inside an entry (the decoder's window, distances
  // and table lengths are shared by both kinds of block):
  //  - finishBlockForPpmd codes everything written so far (a filter block
  //    being collected is closed first, so no filter range spans the
  //    switch), ends the LZ block with "new tables follow" and byte-aligns:
  //    the next packed byte is a PPMd block header. When the decoder reads a
  //    header anyway (nothing coded since the entry began afresh or since a
  //    PPMd block), nothing is appended.
  //  - addHistory: `size` bytes that the decoder's window got from a PPMd
  //    block; later matches may refer to them. Only after finishBlockForPpmd.
  //  - Writing again resumes LZ with a table header of its own (against the
  //    lengths the decoder kept, or from zero). The distance history carries
  //    over: the decoder's PPMd blocks leave it alone.
  // A PPMd block may also end the entry: the decoder then reads a header at
  // the next solid entry, and this encoder writes one.
  void finishBlockForPpmd(std::vector<uint8_t>& out);
  void addHistory(const uint8_t* data, size_t size);
  // Bytes that entered the window so far (coded here, filtered as the
  // decoder's window holds them, or added by addHistory), and the latest
  // `size` of them (size at most 4 MB, valid until the next call).
  uint64_t windowTotal() const;
  const uint8_t* windowTail(size_t size) const;
  // Decides the entry's filter from these bytes (the entry's first ones)
  // when it is not decided yet; otherwise the first write decides.
  void chooseFilter(const uint8_t* head, size_t size);

  // The unpack version to store in the entry header.
  int unpackVersion() const { return unpVerPlain; }

  // Symbol kinds emitted so far (all entries).
  const LzEncodeCounts& counts() const;

 private:
  LzEncoderState* state;
};
