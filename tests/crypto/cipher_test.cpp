/*
 * Checks how a password, an optional salt and the hash variant become an AES key and iv, and how
 * ArchiveCipher decrypts with them. The derivation is compared with vectors computed elsewhere,
 * then the cipher keyed from the same inputs must decrypt a known text. Keys are cached across
 * cipher objects, so the cache tests watch keyDerivationCount to tell a fresh derivation from a
 * reused key, and wipe the cache around each test. The remaining tests cover inputs that set no
 * key, partial blocks and streams decrypted in several calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/crypto_util.h"
#include "stream/cipher.h"

namespace {

// Its eight bytes are passed by pointer alone; a null pointer in the same place means no salt.
const uint8_t salt1[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// One row of known answers. The hex strings must be lower case, because key and iv are compared as
// text with the output of toHex.
struct KeyCase {
  std::string password;  // code page 1252
  bool salted;           // with salt1
  // The table lists each password under both values. The two rows share key and iv for the
  // passwords of 8, 9 and 10 characters and differ for those of 30, 40 and 127.
  bool hashVariant;
  const char* key;
  const char* iv;
  const char* cipherText;  // bytes 0..47 encrypted under key and iv
};

// Computed outside our code by tests/crypto/make_key_vectors.py: Python's
// hashlib for the SHA-1 (the old variant's overwriting of the round data
// modelled on top of it) and `openssl enc -aes-128-cbc` for the ciphertext.
const KeyCase keyCases[] = {
    {"password", false, true,
     "9bde0a0b8000e732fe25f1ba7e77012c", "353b447f82c586792fc594e64c4e67f9",
     "47aedab57d910bab5c2b381e3f8fa5831c0a51b4907aa584e0df46f5b95656eceac482b7cb782f0b86d69065eb3a2449"},
    {"password", false, false,
     "9bde0a0b8000e732fe25f1ba7e77012c", "353b447f82c586792fc594e64c4e67f9",
     "47aedab57d910bab5c2b381e3f8fa5831c0a51b4907aa584e0df46f5b95656eceac482b7cb782f0b86d69065eb3a2449"},
    {"abcdefghij", true, true,
     "16badae94ff2742474299d744d084a64", "b60c1d19d7d42ee66b3ce7bc7e422eeb",
     "1a9d18c31aa4644630789af862b07fe6259691427800e93f55b2891754a0b3204b5d8a2d47596c2abd96b8b308b8bdc6"},
    {"abcdefghij", true, false,
     "16badae94ff2742474299d744d084a64", "b60c1d19d7d42ee66b3ce7bc7e422eeb",
     "1a9d18c31aa4644630789af862b07fe6259691427800e93f55b2891754a0b3204b5d8a2d47596c2abd96b8b308b8bdc6"},
    {std::string(30, 'A'), true, true,
     "fe7c60f1f95611e9ffc18bd67c704848", "5227964f2cb4811fe016644d4e1078f4",
     "5474ee4a97901f7a95c7fc3c777a768ab2eb55cd2c521950a060ed4ec082e699ea3fa0aad7df9b50e63cd7f224d65fa8"},
    {std::string(30, 'A'), true, false,
     "f313710cc409c45450af084dcb005100", "52185c3d661f28d8ad92ce80e6f4b792",
     "bbda0429ef581dd412e8e05b7cb236d3e344d281ee201ad6b37fc8feca0b1e22c7392b0973ba4b700b00247e7ce896bf"},
    {std::string(40, 'B'), false, true,
     "a88ca4a34687a2b7168c55eb54815762", "e8ab409c6b6c942b705dc80f63291004",
     "61cd53598293f4e841f563fd48a5d431cb95eb6c329ff85f9fef1e5f50078c684d5b802b934bcefb38deb7da6b586cc3"},
    {std::string(40, 'B'), false, false,
     "27230cc12f65ca004d850979cf3cff74", "e8165aa9b004a4378740f05c602ddeff",
     "43de742d7bb66857c1fa5107799257d797060fd8a1117ed6f2e532fe5640dbc10b317be8b318ee1ce609cf4af8e3b9d0"},
    {"p\xe4ssw\xf6rd\x80", true, true,
     "996bdc61138762c4e6a95fd6069bf2d8", "20149cf5f38b2710e4f83a224db97fa5",
     "65bd55bc7dc9fd609d15df6d3a5bea83e90474e692cd4b997af3ebea004ad3fe7fa8c242e96fd02e3d20dec75e8cc457"},
    {"p\xe4ssw\xf6rd\x80", true, false,
     "996bdc61138762c4e6a95fd6069bf2d8", "20149cf5f38b2710e4f83a224db97fa5",
     "65bd55bc7dc9fd609d15df6d3a5bea83e90474e692cd4b997af3ebea004ad3fe7fa8c242e96fd02e3d20dec75e8cc457"},
    {std::string(127, 'x'), true, true,
     "5a439ab1606d14320472926f3350e971", "863a4bd65bcc84b37b057ecb0748c9b8",
     "1f4e1a3ba1ab66f771f25f36ad9afe5f38dc2e38b5086f0e9afd92cd1cb25fa2bafa8b291007a598c431d9269eb7cf68"},
    {std::string(127, 'x'), true, false,
     "ba658356390b8f75549b45e7a6efe913", "8604ac4a5d6e0e80392a911555995d83",
     "2a67aad6aaf004ab441d1c665c4adf3f4ccd59f590a2a2b6c2a7c5a14042b95dfaa10cb9872455e375e7269e929efc14"},
};

class KeyDerivation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDerivation, MatchesIndependentComputation) {
  const KeyCase& c = GetParam();
  uint8_t key[16], iv[16];
  deriveKey(c.password.c_str(), c.salted ? salt1 : nullptr, c.hashVariant, key, iv);
  EXPECT_EQ(toHex(key, 16), c.key);
  EXPECT_EQ(toHex(iv, 16), c.iv);

  // The cipher keyed the same way decrypts what openssl encrypted.
  ArchiveCipher cipher;
  // The last argument is the skip flag; true would leave the cipher without a key.
  cipher.setKey(c.password.c_str(), c.salted ? salt1 : nullptr, c.hashVariant, false);
  std::vector<uint8_t> data = fromHex(c.cipherText);
  EXPECT_EQ(cipher.decrypt(data.data(), (int)data.size()), 48);
  // Each plaintext byte equals its index. A wrong iv would spoil only bytes 0..15, while a wrong
  // key would spoil all three blocks.
  for (int i = 0; i < 48; i++) EXPECT_EQ(data[i], i);
}

INSTANTIATE_TEST_SUITE_P(Vectors, KeyDerivation, ::testing::ValuesIn(keyCases));

// Joins key and iv into one string of 64 hex digits, so equality needs both to match and a
// difference in either one counts.
std::string keyOf(const std::string& password, const uint8_t* salt, bool hashVariant) {
  uint8_t key[16], iv[16];
  deriveKey(password.c_str(), salt, hashVariant, key, iv);
  return toHex(key, 16) + toHex(iv, 16);
}

// The old variant differs only when one feeding of the round data holds a
// whole block beyond the one that completes the buffered bytes: 60 + 8 salt
// bytes do whenever 60 or more bytes are buffered, 20 + 8 never can.
TEST(KeyVariants, ThirtyCharactersDifferTenAgree) {
  // Thirty characters with the salt feed 60 + 8 = 68 bytes. With 60 bytes buffered, 4 complete
  // that block and 64 remain, a whole block taken straight from the round data. Ten characters
  // feed only 28.
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123", ten = "abcdefghij";
  EXPECT_NE(keyOf(thirty, salt1, true), keyOf(thirty, salt1, false));
  EXPECT_EQ(keyOf(ten, salt1, true), keyOf(ten, salt1, false));
  // Without a salt 30 characters (60 bytes) are still too short.
  EXPECT_EQ(keyOf(thirty, nullptr, true), keyOf(thirty, nullptr, false));
}

// Only the first 127 characters of a password count.
TEST(KeyVariants, PasswordCutAt127Characters) {
  // The second password has 129 characters, and its last two must not change the result.
  EXPECT_EQ(keyOf(std::string(127, 'x'), salt1, false), keyOf(std::string(127, 'x') + "yz", salt1, false));
}

// The cache outlives the ciphers and would carry keys from one test into the next, so it is wiped
// on both sides of each test.
class KeyCache : public ::testing::Test {
 protected:
  void SetUp() override { wipeKeyCache(); }
  void TearDown() override { wipeKeyCache(); }
  // Keys a fresh cipher and tells whether that took a derivation.
  bool derives(const char* password, const uint8_t* salt, bool hashVariant) {
    // The counter is compared with its earlier value, not with zero, since other tests in the same
    // process raise it too.
    uint32_t before = keyDerivationCount();
    ArchiveCipher c;
    c.setKey(password, salt, hashVariant, false);
    return keyDerivationCount() != before;
  }
};

// The cache holds four entries, and password, salt and variant together decide a match. Order
// matters here: a miss stores a new entry and pushes out another, so the four expected hits are
// checked before the evicted key is derived again.
TEST_F(KeyCache, ReusesAndDistinguishes) {
  // Differs from salt1 in the last byte only, so a comparison that stopped short of it would
  // report a false hit.
  const uint8_t salt2[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  EXPECT_TRUE(derives("secret", salt1, true));
  EXPECT_FALSE(derives("secret", salt1, true));
  EXPECT_TRUE(derives("secret", salt2, true));     // another salt
  EXPECT_TRUE(derives("secret", nullptr, true));   // no salt
  EXPECT_TRUE(derives("secret", salt1, false));    // the other variant
  EXPECT_TRUE(derives("secret2", salt1, true));    // fifth entry: evicts the first
  EXPECT_FALSE(derives("secret", salt2, true));
  EXPECT_FALSE(derives("secret", nullptr, true));
  EXPECT_FALSE(derives("secret", salt1, false));
  EXPECT_FALSE(derives("secret2", salt1, true));
  EXPECT_TRUE(derives("secret", salt1, true));     // was evicted
}

// The fixture starts with an empty cache, so first derives its key and second gets the cached one.
// Both must agree with a direct deriveKey call.
TEST_F(KeyCache, CachedKeyEqualsDerivedKey) {
  ArchiveCipher first, second;
  first.setKey("secret", salt1, false, false);
  second.setKey("secret", salt1, false, false);
  uint8_t key[16], iv[16];
  deriveKey("secret", salt1, false, key, iv);
  EXPECT_EQ(0, memcmp(first.key, key, 16));
  EXPECT_EQ(0, memcmp(second.key, key, 16));
  EXPECT_EQ(0, memcmp(second.iv, iv, 16));
  // The chain starts as a copy of the iv, and decrypting then moves it on.
  EXPECT_EQ(0, memcmp(second.chain, iv, 16));
}

TEST_F(KeyCache, WipeForgetsEverything) {
  EXPECT_TRUE(derives("secret", salt1, true));
  wipeKeyCache();
  EXPECT_TRUE(derives("secret", salt1, true));
}

TEST(ArchiveCipherTest, EmptyPasswordOrSkipKeysNothing) {
  uint32_t before = keyDerivationCount();
  ArchiveCipher c;
  c.setKey("", salt1, true, false);
  c.setKey(nullptr, salt1, true, false);
  c.setKey("secret", salt1, true, true);  // unpack version below 29
  // An unchanged count alone would not prove that no key was set, since a cached key leaves it
  // unchanged too. The key and chain bytes are therefore checked as well.
  EXPECT_EQ(keyDerivationCount(), before);
  const uint8_t zero[16] = {};
  EXPECT_EQ(0, memcmp(c.key, zero, 16));
  EXPECT_EQ(0, memcmp(c.chain, zero, 16));
}

TEST(ArchiveCipherTest, DecryptTakesWholeBlocksOnly) {
  ArchiveCipher c;
  c.setKey("secret", salt1, true, false);
  std::vector<uint8_t> data = pattern(48), original = data;
  // 40 bytes hold two whole blocks, so 32 are decrypted and reported; the other 8 stay as they
  // were.
  EXPECT_EQ(c.decrypt(data.data(), 40), 32);
  EXPECT_NE(0, memcmp(data.data(), original.data(), 32));
  EXPECT_EQ(0, memcmp(data.data() + 32, original.data() + 32, 16));
  EXPECT_EQ(c.decrypt(nullptr, 32), 0);
  EXPECT_EQ(c.decrypt(data.data(), 0), 0);
  // The length is signed, and a negative one must count as nothing to do, not turn into a huge
  // size.
  EXPECT_EQ(c.decrypt(data.data(), -16), 0);
  EXPECT_EQ(c.decrypt(data.data(), 15), 0);
}

// A stream decrypted in several calls is one CBC chain from the iv.
TEST(ArchiveCipherTest, ChainAcrossCallsEqualsOneCall) {
  std::vector<uint8_t> one = pattern(16 * 21), pieces = one;
  ArchiveCipher a, b;
  a.setKey("secret", salt1, true, false);
  b.setKey("secret", salt1, true, false);
  EXPECT_EQ(a.decrypt(one.data(), (int)one.size()), 16 * 21);
  int at = 0;
  // These are 1, 10, 3 and 7 blocks, together the 21 of the single call. Each must be a multiple
  // of 16, or decrypt would leave its tail untouched.
  for (int n : {16, 160, 48, 112}) {
    EXPECT_EQ(b.decrypt(pieces.data() + at, n), n);
    at += n;
  }
  EXPECT_EQ(one, pieces);
}

}  // namespace
