/*
 * Checks AES-128 key expansion, single blocks and CBC chains against published vectors, and the
 * table path against the processor's AES instructions. Encryption takes the round keys as
 * expanded, while decryption takes them after aesPrepareDecryption, so a test that goes both ways
 * expands again or keeps two schedules. The CBC calls work in place, count 16-byte blocks and move
 * the chain buffer on, which lets one stream span several calls. The path chosen with
 * aesUseHardware outlasts a call, so tests that change it end by setting it back to true.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/crypto_util.h"
#include "pack/encrypt.h"
#include "stream/aes.h"

namespace {

// NIST SP 800-38A, F.2.1 / F.2.2 (CBC-AES128).
const char* const cbcKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const cbcIv = "000102030405060708090a0b0c0d0e0f";
const char* const cbcPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const cbcCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

// Expands the 16-byte key, then converts the schedule in place. The order matters, and afterwards
// rk no longer suits the encrypting calls.
void decryptionKeys(const std::vector<uint8_t>& key, uint8_t rk[aesRoundKeyBytes]) {
  aesExpandKey(key.data(), rk);
  aesPrepareDecryption(rk);
}

// Each test runs on the tables and on the AES instructions (skipped when
// the processor lacks them).
class AesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The result tells which path is now in use; if it is not the requested one, the test is
    // skipped instead of running on the wrong path.
    if (aesUseHardware(GetParam()) != GetParam()) GTEST_SKIP() << "no AES instructions";
  }
  // googletest runs this even after a skip in SetUp, so the choice never leaks into later tests.
  void TearDown() override { aesUseHardware(true); }
};

TEST(AesKeySchedule, Fips197AppendixA1) {
  uint8_t rk[aesRoundKeyBytes];
  aesExpandKey(fromHex(cbcKey).data(), rk);
  // Round key 0 is the cipher key itself, so round key 1 starts at byte 16 and round key 10 at 16
  // * 10 = 160.
  EXPECT_EQ(toHex(rk + 16, 16), "a0fafe1788542cb123a339392a6c7605");
  EXPECT_EQ(toHex(rk + 160, 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
}

TEST_P(AesTest, Fips197AppendixC1) {
  std::vector<uint8_t> key = fromHex("000102030405060708090a0b0c0d0e0f");
  std::vector<uint8_t> block = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  uint8_t rk[aesRoundKeyBytes];
  decryptionKeys(key, rk);
  aesDecryptBlock(rk, block.data(), block.data());
  EXPECT_EQ(toHex(block), "00112233445566778899aabbccddeeff");

  aesExpandKey(key.data(), rk);
  aesEncryptBlock(rk, block.data(), block.data());
  EXPECT_EQ(toHex(block), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST_P(AesTest, Sp80038aCbcBothDirections) {
  uint8_t rk[aesRoundKeyBytes];
  std::vector<uint8_t> chain = fromHex(cbcIv), data = fromHex(cbcCipher);
  decryptionKeys(fromHex(cbcKey), rk);
  aesDecryptCbc(rk, chain.data(), data.data(), 4);
  EXPECT_EQ(toHex(data), cbcPlain);
  EXPECT_EQ(toHex(chain), "3ff1caa1681fac09120eca307586e1a7");  // the last ciphertext block

  // The first call moved chain on to the last ciphertext block, and rk holds decryption keys, so
  // both are set up again.
  chain = fromHex(cbcIv);
  aesExpandKey(fromHex(cbcKey).data(), rk);
  aesEncryptCbc(rk, chain.data(), data.data(), 4);
  EXPECT_EQ(toHex(data), cbcCipher);
}

// A chain split over several calls, in pieces that cross the eight-block
// groups of the instruction path, equals one call.
TEST_P(AesTest, ChainCarriesAcrossCalls) {
  uint8_t rk[aesRoundKeyBytes];
  decryptionKeys(fromHex(cbcKey), rk);
  std::vector<uint8_t> one = pattern(16 * 40), pieces = one;
  std::vector<uint8_t> chainOne = fromHex(cbcIv), chainPieces = chainOne;
  aesDecryptCbc(rk, chainOne.data(), one.data(), 40);
  size_t at = 0;
  // These add up to 40 blocks; 9, for example, is one full group of eight and a single block left
  // over.
  for (size_t blocks : {1, 9, 3, 8, 16, 3}) {
    aesDecryptCbc(rk, chainPieces.data(), pieces.data() + 16 * at, blocks);
    at += blocks;
  }
  EXPECT_EQ(at, 40u);
  EXPECT_EQ(one, pieces);
  EXPECT_EQ(chainOne, chainPieces);
}

INSTANTIATE_TEST_SUITE_P(Paths, AesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Hardware" : "Portable"; });

// The two paths agree on a long stream in both directions.
TEST(AesPaths, TablesAndInstructionsAgree) {
  if (!aesHardwareAvailable()) GTEST_SKIP() << "no AES instructions";
  // 1001 blocks are 125 groups of eight plus one, so the leftover handling runs too.
  std::vector<uint8_t> key = pattern(16, 11), iv = pattern(16, 12), plain = pattern(16 * 1001, 13);
  uint8_t enc[aesRoundKeyBytes], dec[aesRoundKeyBytes];
  aesExpandKey(key.data(), enc);
  memcpy(dec, enc, sizeof dec);
  aesPrepareDecryption(dec);

  std::vector<uint8_t> out[2], back[2];
  for (int hw = 0; hw < 2; hw++) {
    aesUseHardware(hw != 0);
    std::vector<uint8_t> chain = iv;
    out[hw] = plain;
    aesEncryptCbc(enc, chain.data(), out[hw].data(), 1001);
    chain = iv;
    back[hw] = out[hw];
    aesDecryptCbc(dec, chain.data(), back[hw].data(), 1001);
  }
  aesUseHardware(true);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(back[0], plain);
  EXPECT_EQ(back[1], plain);
}

}  // namespace
