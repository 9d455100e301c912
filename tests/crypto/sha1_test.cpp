#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/crypto_util.h"
#include "stream/sha1.h"

namespace {

std::string digestHex(const std::string& msg) {
  uint8_t d[20];
  Sha1::hash(msg.data(), msg.size(), d);
  return toHex(d, 20);
}

// Every test runs once on the portable compression and once on the SHA
// instructions (skipped when the processor lacks them).
class Sha1Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (Sha1::useHardware(GetParam()) != GetParam()) GTEST_SKIP() << "no SHA instructions";
  }
  void TearDown() override { Sha1::useHardware(true); }
};

TEST_P(Sha1Test, Fips180Vectors) {
  EXPECT_EQ(digestHex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(digestHex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(digestHex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(digestHex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Feeding in pieces of every size gives the digest of one feeding: the
// buffering completes, compresses and keeps exactly the right bytes.
TEST_P(Sha1Test, PiecesEqualOneFeeding) {
  std::vector<uint8_t> data = pattern(1000);
  uint8_t whole[20];
  Sha1::hash(data.data(), data.size(), whole);
  for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 200u}) {
    Sha1 s;
    for (size_t at = 0; at < data.size(); at += piece) s.update(data.data() + at, std::min(piece, data.size() - at));
    uint8_t d[20];
    s.digest(d);
    EXPECT_EQ(toHex(d, 20), toHex(whole, 20)) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha1Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Hardware" : "Portable"; });

// The in-place feeding hashes the same bytes as the plain one but leaves
// each block taken straight from the caller holding W[64..79]
// little-endian; the bytes that went through the buffer stay as they were.
TEST(Sha1InPlace, OverwritesOnlyDirectBlocks) {
  std::vector<uint8_t> head = pattern(10, 7);
  std::vector<uint8_t> data(54 + 64 + 64 + 18);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)i;
  // The first direct block starts after the 54 bytes that complete the
  // 10 buffered ones; make it the bytes 0..63, whose schedule tail was
  // computed separately (Python: W[64..79] of SHA-1's expansion).
  for (size_t i = 0; i < 64; i++) data[54 + i] = (uint8_t)i;
  const std::vector<uint8_t> original = data;

  Sha1 plain, inPlace;
  plain.update(head.data(), head.size());
  plain.update(original.data(), original.size());
  inPlace.update(head.data(), head.size());
  inPlace.updateInPlace(data.data(), data.size());
  uint8_t a[20], b[20];
  plain.digest(a);
  inPlace.digest(b);
  EXPECT_EQ(toHex(a, 20), toHex(b, 20));

  EXPECT_EQ(0, memcmp(data.data(), original.data(), 54));
  EXPECT_EQ(toHex(data.data() + 54, 64),
            "ab580bf8e91a49ba8c9f6d7ed04034a4536f7f433e02122e270713339e26bb03"
            "9f91a7a9c6c0eee8a6a18e8977284f10cadc4254bcaa3422f7ea6a77a41878c4");
  EXPECT_NE(0, memcmp(data.data() + 118, original.data() + 118, 64));
  EXPECT_EQ(0, memcmp(data.data() + 182, original.data() + 182, 18));
}

TEST(Sha1InPlace, ShortFeedingsLeaveDataAlone) {
  // 127 bytes with nothing buffered: the first 64 go through the buffer and
  // only 63 remain, so no block is taken straight from the data.
  std::vector<uint8_t> data = pattern(127, 3);
  const std::vector<uint8_t> original = data;
  Sha1 s;
  s.updateInPlace(data.data(), data.size());
  EXPECT_EQ(data, original);
}

}  // namespace
