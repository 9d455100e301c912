/*
 * Checks the CRC-32 functions against known check values and against a slow bit-by-bit computation
 * that shares no code with them. The same pseudo-random buffer is summed whole, from shifted
 * starts and in two pieces, so a fast path that mishandles a short tail or an odd start shows up
 * as a mismatch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/crc32.h"

namespace {

// Works low bit first with the reflected polynomial. The state starts as all ones and is
// complemented at the end, so n == 0 gives ~0xFFFFFFFF = 0.
uint32_t referenceCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownVectors) {
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32("", 0), 0u);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
  EXPECT_EQ(crc32("a", 1), 0xE8B7BE43u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  // The update step itself has no complement.
  EXPECT_EQ(crc32Update(0xFFFFFFFF, "123456789", 9), ~0xCBF43926u);
  EXPECT_EQ(crc32Update(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32, ArchiveHeaderChecksum) {
  // An archive header: type 0x73, flags 0, size 13, then six reserved bytes.
  const uint8_t header[11] = {0x73, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(crc32(header, sizeof header), 0x974290CFu);
  // The header checksum is the low half of the CRC above: 0x974290CF & 0xFFFF = 0x90CF.
  EXPECT_EQ(headerChecksum(header, sizeof header), 0x90CF);
}

// Every length around the block sizes of the fast paths, at every alignment,
// and in pieces, against the bit-by-bit definition.
TEST(Crc32, MatchesDefinitionForAllLengthsAndSplits) {
  std::vector<uint8_t> data(4096 + 64);
  uint32_t seed = 12345;
  for (auto& b : data) {
    seed = seed * 1103515245 + 12345;
    b = (uint8_t)(seed >> 16);
  }
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t len = 0; len <= 600; len++) {
      ASSERT_EQ(crc32(data.data() + offset, len), referenceCrc(data.data() + offset, len))
          << "offset " << offset << " length " << len;
    }
  }
  for (size_t len : {1023u, 1024u, 1025u, 4095u, 4096u}) {
    EXPECT_EQ(crc32(data.data() + 3, len), referenceCrc(data.data() + 3, len)) << len;
  }
  const size_t total = 4096;
  uint32_t whole = referenceCrc(data.data(), total);
  for (size_t split : {0u, 1u, 15u, 16u, 63u, 64u, 127u, 128u, 129u, 1000u, 4095u}) {
    // The raw state passes from one call to the next and is complemented once, after the last
    // piece. Split 0 makes the first call an empty update.
    uint32_t v = crc32Update(0xFFFFFFFF, data.data(), split);
    v = crc32Update(v, data.data() + split, total - split);
    EXPECT_EQ(v ^ 0xFFFFFFFF, whole) << "split " << split;
  }
}

}  // namespace
