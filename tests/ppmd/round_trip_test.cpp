// Round trips through the PPMd encoder and the PPMd decoder.
#include <gtest/gtest.h>

#include "pack/ppmd_encoder.h"
#include "ppmd/ppmd_test_util.h"

namespace {

Bytes allByteValues() {
  Bytes d;
  // Odd rounds count down, so neighbouring rounds share byte values but not their order.
  for (int r = 0; r < 64; r++)
    for (int b = 0; b < 256; b++) d.push_back(uint8_t(r % 2 ? 255 - b : b));
  return d;
}

Bytes longRuns() {
  Bytes d;
  // Run lengths go from 100 to 38983 bytes; the value wraps, so round 7 writes 259 - 256 = 3.
  for (int r = 0; r < 40; r++) d.insert(d.end(), size_t(100 + r * 997), uint8_t(r * 37));
  return d;
}

struct Case {
  const char* name;
  Bytes data;
};

// In the escape bytes case, every byte equals the escape value a fresh test decoder starts with.
std::vector<Case> cases() {
  return {
      {"empty", {}},
      {"one byte", {0x41}},
      {"escape bytes", Bytes(3000, 2)},
      {"text", textData(300000)},
      {"binary", binaryData(300000)},
      {"random", noiseBytes(100000)},
      {"long runs", longRuns()},
      {"all byte values", allByteValues()},
  };
}

TEST(PpmdRoundTrip, DataKindsAtSeveralOrders) {
  for (const Case& c : cases()) {
    for (int order : {2, 4, 8, 16, 64}) {
      PpmdEncoderOptions o;
      o.order = order;
      o.megabytes = 8;
      Bytes packed = ppmdEncode(c.data, o);
      PpmdTestDecoder dec;
      Bytes out = dec.decodeEntry(packed, false);
      // A failed decode of the empty case also gives no bytes, so only the stop reason tells it
      // from a good one.
      EXPECT_EQ(dec.stop, stopEnd) << c.name << " order " << order;
      EXPECT_TRUE(out == c.data) << c.name << " order " << order << ": " << out.size() << " of "
                                 << c.data.size();
    }
  }
}

}  // namespace
