// The coded bytes of the model itself, pinned: the encoder and the decoder
// share the model code, so a change to it still round-trips while every
// archive written before it would decode as garbage. Any change to the
// model's arithmetic, its update order or the arena's allocation decisions
// changes these sizes and checksums; speed work on the model must keep them.
#include <gtest/gtest.h>

#include "pack/ppmd_encoder.h"
#include "platform/crc32.h"
#include "ppmd/ppmd_test_util.h"

namespace {

TEST(PpmdPinnedStream, ModelOutputIsUnchanged) {
  struct {
    const char* name;
    Bytes data;
    int order;
    int megabytes;
    size_t size;
    uint32_t crc;
  } table[] = {
      {"text, order 2", textData(400000, 5), 2, 1, 67978, 0xCF725824},
      {"text, order 8, restarts", textData(1500000, 6), 8, 1, 231663, 0x23BF5651},
      {"binary, order 64, restarts", binaryData(600000, 7), 64, 1, 202051, 0xDB44FDAE},
      {"random, order 4", noiseBytes(100000, 8), 4, 1, 102287, 0x87BBDB58},
  };
  for (auto& t : table) {
    PpmdEncoderOptions o;
    o.order = t.order;
    o.megabytes = t.megabytes;
    o.minMatch = 0;  // the model alone: no matches or runs
    o.minRun = 0;
    Bytes packed = ppmdEncode(t.data, o);
    PpmdTestDecoder dec;
    EXPECT_TRUE(dec.decodeEntry(packed, false) == t.data) << t.name;
    EXPECT_EQ(packed.size(), t.size) << t.name;
    EXPECT_EQ(crc32(packed.data(), packed.size()), t.crc) << t.name;
  }
}

}  // namespace
