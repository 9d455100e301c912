// Fuzzes the LZ decoder alone: arbitrary packed bytes, decoded as a first
// entry and then as a solid continuation, must end without touching memory
// outside the decoder's buffers and without writing past the entry size
// (except for filtered blocks, which are written whole).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "unpack/decompressor.h"

namespace {

class FuzzIo : public DecoderIo {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  size_t piece = 1;
  uint64_t written = 0;
  int readPacked(uint8_t* buffer, size_t count) override {
    size_t n = size - pos;
    if (n > count) n = count;
    if (n > piece) n = piece;
    for (size_t i = 0; i < n; i++) buffer[i] = data[pos + i];
    pos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* out, size_t n) override {
    written += n;
    if (n > 0 && (out[0] | out[n - 1]) == 0x100) std::abort();  // touch both ends
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzIo io;
  static Decompressor* dec = nullptr;
  static DecodeCounts counts;
  if (dec == nullptr) {
    dec = new Decompressor(nullptr);
    dec->io = &io;
    dec->counts = &counts;
    dec->setWindow(nullptr);
  }
  if (size < 2) return 0;
  // First byte: read piece size and entry size class.
  uint8_t control = data[0];
  io.data = data + 1;
  io.size = size - 1;
  io.piece = (control & 7) == 0 ? 1 : size_t(1) << (control & 7) * 2;
  uint64_t dest = uint64_t(1) << ((control >> 3) & 31);
  for (int pass = 0; pass < 2; pass++) {
    io.pos = 0;
    io.written = 0;
    counts.filterRuns = 0;
    dec->destSize = dest;
    dec->decode(29, pass == 1);
    if (io.written > dest && counts.filterRuns == 0) std::abort();
  }
  return 0;
}
