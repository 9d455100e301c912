/*
 * Checks the random source, then encrypts data and headers as the archive writer does and decrypts
 * them with the reader's ArchiveCipher. A DataEncryptor is keyed by begin, returns whole 16-byte
 * blocks from write while holding back the remainder, and gives up that remainder, zero-filled, in
 * finish. The reader needs the same password, salt and hash variant as the writer, or nothing
 * matches.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/crypto_util.h"
#include "pack/encrypt.h"
#include "platform/random.h"
#include "stream/cipher.h"

namespace {

TEST(RandomSource, FillsAndDiffers) {
  uint8_t a[32] = {}, b[32] = {}, zero[32] = {};
  ASSERT_TRUE(randomBytes(a, sizeof a));
  ASSERT_TRUE(randomBytes(b, sizeof b));
  EXPECT_NE(0, memcmp(a, b, sizeof a));
  EXPECT_NE(0, memcmp(a, zero, sizeof a));
}

// What the writer produces, in pieces of awkward sizes, reads back through
// the reader's cipher; the fill bytes are zeros.
TEST(DataEncryptorTest, ReadsBackThroughArchiveCipher) {
  for (bool hashVariant : {true, false}) {
    std::vector<uint8_t> plain = pattern(1000, 5), stored;
    DataEncryptor enc;
    uint8_t salt[8];
    // With no salt passed in, begin supplies one through its last argument; setKey below needs
    // exactly these 8 bytes.
    ASSERT_TRUE(enc.begin("p\xe4sswort", hashVariant, nullptr, salt));
    size_t at = 0;
    for (size_t piece : {1u, 15u, 16u, 17u, 100u, 5u, 300u}) {
      // Up to 15 bytes held from earlier calls can join this piece, so the output may exceed it by
      // that much. The first piece of 1 byte yields nothing, and the next 15 complete a block of
      // 16.
      std::vector<uint8_t> out(piece + 15);
      out.resize(enc.write(plain.data() + at, piece, out.data()));
      EXPECT_EQ(out.size() % 16, 0u);
      stored.insert(stored.end(), out.begin(), out.end());
      at += piece;
    }
    std::vector<uint8_t> out(plain.size() - at + 15);
    out.resize(enc.write(plain.data() + at, plain.size() - at, out.data()));
    stored.insert(stored.end(), out.begin(), out.end());
    uint8_t last[16];
    // The pieces in the loop add up to 454 bytes and the last write takes 546. Of the 1000 bytes,
    // 992 are out as whole blocks by now, so finish pads the last 8 to 16 and the total is 1008.
    size_t n = enc.finish(last);
    stored.insert(stored.end(), last, last + n);
    ASSERT_EQ(stored.size(), encryptedDataSize(plain.size()));

    ArchiveCipher dec;
    dec.setKey("p\xe4sswort", salt, hashVariant, false);
    EXPECT_EQ(dec.decrypt(stored.data(), (int)stored.size()), (int)stored.size());
    std::vector<uint8_t> expect = plain;
    expect.resize(stored.size(), 0);
    EXPECT_EQ(stored, expect);
  }
}

TEST(DataEncryptorTest, InPlaceAndGivenSalt) {
  const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  std::vector<uint8_t> plain = pattern(64, 6), data = plain;
  DataEncryptor enc;
  ASSERT_TRUE(enc.begin("secret", true, salt, nullptr));
  // Source and destination are the same buffer, and 64 bytes are exactly four blocks.
  EXPECT_EQ(enc.write(data.data(), data.size(), data.data()), 64u);
  uint8_t last[16];
  EXPECT_EQ(enc.finish(last), 0u);  // nothing held back
  ArchiveCipher dec;
  dec.setKey("secret", salt, true, false);
  dec.decrypt(data.data(), 64);
  EXPECT_EQ(data, plain);
}

TEST(DataEncryptorTest, RefusesEmptyPassword) {
  DataEncryptor enc;
  uint8_t salt[8];
  EXPECT_FALSE(enc.begin("", true, nullptr, salt));
}

TEST(HeaderSealerTest, SizesAndReadBack) {
  // A sealed header is 8 bytes of salt plus the header rounded up to a multiple of 16. An exact 16
  // gains no extra block, while 33 grows to 48.
  EXPECT_EQ(encryptedHeaderSize(7), 8u + 16u);
  EXPECT_EQ(encryptedHeaderSize(13), 8u + 16u);
  EXPECT_EQ(encryptedHeaderSize(16), 8u + 16u);
  EXPECT_EQ(encryptedHeaderSize(33), 8u + 48u);

  HeaderSealer sealer;
  ASSERT_TRUE(sealer.begin("secret", false));
  std::vector<uint8_t> h1 = pattern(13, 1), h2 = pattern(33, 2);
  std::vector<uint8_t> s1(encryptedHeaderSize(13)), s2(encryptedHeaderSize(33));
  EXPECT_EQ(sealer.seal(h1.data(), h1.size(), s1.data()), s1.size());
  EXPECT_EQ(sealer.seal(h2.data(), h2.size(), s2.data()), s2.size());
  EXPECT_EQ(0, memcmp(s1.data(), s2.data(), 8));  // one salt per archive

  // Each header is its own chain: the reader keys afresh from the salt in
  // front of it, as it does for every block.
  for (auto* p : {&s1, &s2}) {
    std::vector<uint8_t>& s = *p;
    const std::vector<uint8_t>& h = (p == &s1) ? h1 : h2;
    ArchiveCipher dec;
    dec.setKey("secret", s.data(), false, false);
    dec.decrypt(s.data() + 8, (int)s.size() - 8);
    EXPECT_EQ(0, memcmp(s.data() + 8, h.data(), h.size()));
    // The fill is 3 bytes for the 13-byte header and 15 for the 33-byte one.
    for (size_t i = 8 + h.size(); i < s.size(); i++) EXPECT_EQ(s[i], 0);
  }
}

}  // namespace
