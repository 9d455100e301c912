// What -m5 lets PPMd cost at extraction: the estimated extraction time of a
// stream (an entry, or a solid group) with its PPMd parts may be at most
// 1.5x the time the same bytes would take if all were LZ-coded.
//
// Time is counted in units of one LZ-decoded byte written out:
//   an LZ byte       1
//   a PPMd byte      ppmdByteCost
//   each file        fileCost (creating, writing and closing it)
// Measured with zyr x from a warm page cache (best of 5, against -m0 of the
// same for the writing alone) on a 122 MB tar of manual pages and package
// documentation, and on the same 15,864 files as a solid archive: LZ 1.8 ns
// a byte including the write; PPMd 51 ns a byte for all of the tar in one
// model, but 63 ns a byte for the PPMd stretches of the -m5 mix (young
// models, 94 ns a byte over the first 2.6 MB), so 35 LZ bytes, taken as 40;
// about 55 us a file beyond its bytes, taken low (16 KB, about 30 us) so
// that where files are created faster the limit still holds. Put together:
// PPMd may code at most (LZ bytes + 16 KB a file) / 77 bytes of a stream.
#pragma once

#include <cstddef>
#include <cstdint>

class DecodeBudget {
 public:
  static constexpr uint64_t ppmdByteCost = 40;
  static constexpr uint64_t fileCost = 16384;
  // The limit, as a fraction: mixed time <= limitNum / limitDen x LZ time.
  static constexpr uint64_t limitNum = 3, limitDen = 2;

  // A new stream: nothing counted yet.
  void reset() { lzBytes = ppmdBytes = files = 0; }
  void addFile() { files++; }
  void addLz(size_t n) { lzBytes += n; }
  void addPpmd(size_t n) { ppmdBytes += n; }

  // Whether `n` more bytes may go to PPMd and keep the estimate within the
  // limit: mixed + ppmdByteCost n <= 1.5 (allLz + n).
  bool allowsPpmd(size_t n) const {
    uint64_t mixed = lzBytes + ppmdByteCost * (ppmdBytes + n) + fileCost * files;
    uint64_t allLz = lzBytes + ppmdBytes + n + fileCost * files;
    return mixed * limitDen <= allLz * limitNum;
  }

 private:
  uint64_t lzBytes = 0, ppmdBytes = 0, files = 0;
};
