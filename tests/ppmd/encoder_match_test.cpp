// The PPMd encoder's match search: the longest of several earlier
// candidates, never one from an entry the decoder does not have, never one
// beyond the distance a match can say.
#include <gtest/gtest.h>

#include "pack/ppmd_encoder.h"
#include "ppmd/ppmd_test_util.h"

namespace {

Bytes packEntry(PpmdEncoder& enc, const Bytes& data, bool solid) {
  Bytes packed;
  enc.beginEntry(solid);
  enc.write(data.data(), data.size(), packed);
  enc.finishEntry(packed);
  return packed;
}

TEST(PpmdEncoderMatches, LongestCandidateWins) {
  // The newest earlier copy of a block agrees with it for its first 200
  // bytes only; an older copy agrees throughout. The last block must be
  // coded as 23 matches of 260 bytes, starting with the older copy, not
  // with a 200-byte match into the newer one (which leaves 60 more bytes
  // to the model).
  Bytes block = noiseBytes(6000, 11);
  Bytes spoiled = block;
  spoiled[200] ^= 0x55;
  Bytes head = block;
  Bytes gap = noiseBytes(10000, 12);
  head.insert(head.end(), gap.begin(), gap.end());
  head.insert(head.end(), spoiled.begin(), spoiled.end());
  Bytes data = head;
  data.insert(data.end(), block.begin(), block.end());
  for (uint32_t depth : {1u, 8u}) {
    PpmdEncoderOptions o;
    o.megabytes = 2;
    o.minRun = 0;
    o.matchDepth = depth;
    PpmdEncoder before(o), whole(o);
    packEntry(before, head, false);
    Bytes packed = packEntry(whole, data, false);
    uint64_t lastBlock = whole.counts().matchedBytes - before.counts().matchedBytes;
    if (depth == 1) EXPECT_EQ(lastBlock, 200u + 22 * 260);
    else EXPECT_EQ(lastBlock, 23u * 260);
    PpmdTestDecoder dec;
    EXPECT_TRUE(dec.decodeEntry(packed, false) == data) << depth;
  }
}

TEST(PpmdEncoderMatches, NewEntryNeverRefersToTheOneBefore) {
  Bytes a = noiseBytes(50000, 21);
  PpmdEncoderOptions o;
  o.megabytes = 2;
  PpmdEncoder enc(o);
  packEntry(enc, a, false);
  Bytes second = packEntry(enc, a, false);  // the same bytes, not solid
  EXPECT_EQ(enc.counts().matchedBytes, 0u);
  PpmdTestDecoder fresh;
  EXPECT_TRUE(fresh.decodeEntry(second, false) == a);
  // Solid, the same bytes are one long chain of matches.
  Bytes third = packEntry(enc, a, true);
  EXPECT_GE(enc.counts().matchedBytes, 49000u);
  EXPECT_LT(third.size(), a.size() / 20);
}

TEST(PpmdEncoderMatches, DistanceStaysWithinTheWindow) {
  // A copy 4 MB + 1 KB back is beyond what a match can say; one 3.9 MB back
  // is not.
  Bytes block = noiseBytes(3000, 31);
  for (size_t gapSize : {size_t(0x3FFF00) - 3000 - 200, size_t(4u << 20) + 1024}) {
    Bytes data = block;
    // A counter: no 128 bytes of it repeat, and the model codes it quickly.
    Bytes gap(gapSize);
    for (size_t i = 0; i < gapSize; i++) gap[i] = uint8_t((i / 4) >> (8 * (i % 4)));
    data.insert(data.end(), gap.begin(), gap.end());
    data.insert(data.end(), block.begin(), block.end());
    PpmdEncoderOptions o;
    o.order = 2;
    o.megabytes = 16;
    o.minRun = 0;
    PpmdEncoder enc(o);
    Bytes packed = packEntry(enc, data, false);
    if (gapSize < 0x3FFF00) EXPECT_GE(enc.counts().matchedBytes, 2800u) << gapSize;
    else EXPECT_EQ(enc.counts().matchedBytes, 0u) << gapSize;
    PpmdTestDecoder dec;
    EXPECT_TRUE(dec.decodeEntry(packed, false) == data) << gapSize;
  }
}

}  // namespace
