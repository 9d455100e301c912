// Fuzzes the PPMd decoder alone: arbitrary coded bytes after a block header
// that asks for a small model, decoded until the model reports damage or the
// input runs out, then the same bytes again as a block that continues the
// model. Nothing may touch memory outside the arena and the input buffer,
// and decoding must end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "unpack/bit_reader.h"
#include "unpack/ppmd_decoder.h"

namespace {

struct Feed {
  BitReader reader;
  int32_t dataEnd = 0;
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;

  static bool refill(void* self) {
    Feed& f = *static_cast<Feed*>(self);
    int32_t remaining = f.dataEnd - f.reader.bytePos;
    if (remaining < 0) return false;
    if (f.reader.bytePos > 0x4000) {
      std::memmove(f.reader.buffer, f.reader.buffer + f.reader.bytePos, size_t(remaining));
      f.reader.bytePos = 0;
      f.dataEnd = remaining;
    }
    size_t want = size_t((BitReader::bufferSize - f.dataEnd) & ~15);
    size_t n = f.size - f.pos < want ? f.size - f.pos : want;
    std::memcpy(f.reader.buffer + f.dataEnd, f.data + f.pos, n);
    f.pos += n;
    f.dataEnd += int32_t(n);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Feed feed;
  static PpmdDecoder* dec = nullptr;
  if (dec == nullptr) {
    dec = new PpmdDecoder;
    dec->setInput(&feed.reader, &feed.dataEnd, &Feed::refill, &feed);
  }
  if (size < 2) return 0;
  // The first byte picks the order and the escape flag; the model is 1 MB.
  uint8_t head[3] = {uint8_t(0xA0 | (data[0] & 0x5F)), 0, data[1]};
  for (int pass = 0; pass < 2; pass++) {
    feed.data = data + 2;
    feed.size = size - 2;
    feed.pos = 0;
    feed.reader.resetPosition();
    size_t headLen = (head[0] & 0x40) ? 3 : 2;
    uint8_t first = pass == 0 ? head[0] : uint8_t(head[0] & ~0x20);
    feed.reader.buffer[0] = first;
    size_t at = 1;
    if (pass == 0) feed.reader.buffer[at++] = head[1];
    if (headLen == 3) feed.reader.buffer[at++] = head[2];
    feed.dataEnd = int32_t(at);
    Feed::refill(&feed);
    int32_t escape = 2;
    if (!dec->startBlock(escape)) continue;
    for (int n = 0; n < 4000000; n++) {
      if (feed.reader.bytePos > feed.dataEnd - 30 && !Feed::refill(&feed)) break;
      if (dec->decodeChar() < 0) break;
    }
  }
  return 0;
}
