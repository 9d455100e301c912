// Encoder -> decoder round trips on real and synthetic data, per level.
#include <gtest/gtest.h>

#include "lz/lz_test_util.h"
#include "support/test_frontend.h"

namespace {

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> samples() {
  std::vector<Sample> s;
  s.push_back({"empty", Bytes()});
  s.push_back({"one byte", Bytes{0x5A}});
  s.push_back({"two bytes", Bytes{0, 0}});
  s.push_back({"text", sampleText(300000, 7)});
  s.push_back({"random", noiseBytes(200000, 3)});
  s.push_back({"zeros", Bytes(1000000, 0)});
  Bytes pattern;
  // Six letters repeat, and every 5000 bytes they all shift by 0, 1 or 2. At i = 4999 the byte is
  // 'a' + 0, and at i = 5000 it is 'c' + 1 = 'd', so long matches break off at each step.
  for (int i = 0; i < 300000; i++) pattern.push_back(uint8_t("abcabd"[i % 6] + (i / 5000) % 3));
  s.push_back({"pattern", pattern});
  Bytes source = readFileBytes("/usr/include/stdio.h");
  Bytes more = readFileBytes("/usr/include/stdlib.h");
  source.insert(source.end(), more.begin(), more.end());
  // An empty read adds no sample, so the test also runs where these system files are absent.
  if (!source.empty()) s.push_back({"source code", source});
  Bytes exe = readFileBytes("/usr/bin/ls", 400000);
  if (!exe.empty()) s.push_back({"executable", exe});
  return s;
}

TEST(LzRoundTrip, EveryLevelEverySample) {
  resetTestState();
  for (const Sample& sample : samples()) {
    for (int level = 1; level <= 5; level++) {
      SCOPED_TRACE(std::string(sample.name) + " level " + std::to_string(level));
      // Encoder and decoder are new for each pair, so no history from an earlier sample can help
      // or spoil this one.
      LzEncoder enc(level);
      ASSERT_TRUE(enc.valid());
      Bytes packed = encodeEntry(enc, sample.data, false);
      Decompressor dec(nullptr);
      MemoryIo io;
      dec.io = &io;
      dec.setWindow(nullptr);
      Bytes out = decodeEntry(dec, io, packed, sample.data.size(), false);
      ASSERT_EQ(out.size(), sample.data.size());
      // Comparing inside EXPECT_TRUE keeps a failure from printing up to a million bytes.
      EXPECT_TRUE(out == sample.data);
    }
  }
}

}  // namespace
