// Extraction of encrypted entries and archives with encrypted headers: the
// right password, a wrong one, a refused one, the zero-padded end block and
// the key cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/error_reporter.h"
#include "app/frontend.h"
#include "app/messages.h"
#include "archive/crypt_bytes.h"
#include "driver/extract_bytes.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "stream/cipher.h"

namespace fs = std::filesystem;

namespace {

// 31 characters with a salt: the two hash variants give different keys, so
// a reader that picked the wrong variant would fail here.
const std::string password = "correct horse battery staple 42";

Bytes sample(size_t size) {
  Bytes b;
  for (size_t i = 0; i < size; i++) b.push_back(uint8_t("sample text, sample data\n"[i % 25] + (i / 997) % 3));
  return b;
}

class CryptDriverTest : public WorkDir {
 protected:
  // Writes `archive` to <sub>.zyr and extracts it into the folder <sub>.
  void extract(const Bytes& archive, const std::string& sub = "dest") {
    archivePath = extractBytes(folder, archive, sub);
  }
  // The message for a header that failed with the wrong password.
  std::string headerFailure() const {
    return "CRC failed in the encrypted file " + archivePath + " (wrong password ?)";
  }
  std::string archivePath;
};

TEST_F(CryptDriverTest, RightPasswordExtractsExactlyUnderBothVariants) {
  const Bytes secret = toBytes("forty bytes of secret text, not 16-based");  // 40: zero fill
  const Bytes big = sample(50000);
  for (int version : {29, 36}) {
    for (bool sealed : {false, true}) {
      SCOPED_TRACE("version " + std::to_string(version) + (sealed ? " sealed" : " open"));
      resetTestState();
      testFrontend.passwords = {password, password};  // headers, then entries
      EncryptedEntry stored = encryptedFile("docs\\secret.txt", secret, password, version, saltBytes(1));
      EncryptedEntry packed = encryptedFile("big.bin", big, password, version, saltBytes(9), true);
      Bytes bytes;
      if (sealed) {
        SealedArchive s(password, version, saltBytes(40));
        s.start().file("plain.txt", toBytes("in the clear")).entry(stored).entry(packed).end();
        bytes = s.a.b;
      } else {
        ArchiveBytes a;
        a.start().file("plain.txt", toBytes("in the clear"));
        a.entry(stored.header, stored.data).entry(packed.header, packed.data).end();
        bytes = a.b;
      }
      std::string sub = "v" + std::to_string(version) + (sealed ? "s" : "o");
      extract(bytes, sub);
      EXPECT_EQ(errorReporter.getCode(), 0) << testFrontend.log();
      EXPECT_EQ(errorLines, 0) << testFrontend.log();
      EXPECT_EQ(readText((sub + "/plain.txt").c_str()), "in the clear");
      EXPECT_EQ(toBytes(readText((sub + "/docs/secret.txt").c_str())), secret);
      EXPECT_TRUE(toBytes(readText((sub + "/big.bin").c_str())) == big);
      EXPECT_EQ(testFrontend.passwordQuestions, sealed ? 2 : 1);
    }
  }
}

TEST_F(CryptDriverTest, WrongEntryPasswordFailsEachEntryAndLeavesNoFile) {
  testFrontend.passwords = {"not the password"};
  EncryptedEntry stored = encryptedFile("stored.txt", sample(300), password, 36, saltBytes(1));
  EncryptedEntry packed = encryptedFile("packed.bin", sample(20000), password, 29, saltBytes(2), true);
  ArchiveBytes a;
  a.start().file("first.txt", toBytes("1"));
  a.entry(stored.header, stored.data).entry(packed.header, packed.data).file("last.txt", toBytes("2")).end();
  extract(a.b);
  EXPECT_TRUE(testFrontend.hasLine("CRC failed in the encrypted file stored.txt (wrong password ?)"))
      << testFrontend.log();
  EXPECT_TRUE(testFrontend.hasLine("CRC failed in the encrypted file packed.bin (wrong password ?)"))
      << testFrontend.log();
  EXPECT_EQ(errorReporter.getCode(), codeCrc);
  EXPECT_FALSE(fileExists("dest/stored.txt"));
  EXPECT_FALSE(fileExists("dest/packed.bin"));
  EXPECT_EQ(readText("dest/first.txt"), "1");
  EXPECT_EQ(readText("dest/last.txt"), "2");
  // The password entered once answers the second entry too.
  EXPECT_EQ(testFrontend.passwordQuestions, 1);
}

TEST_F(CryptDriverTest, RefusedPasswordEndsTheWalkAndIsNeverASuccess) {
  // Without an earlier entry the run's own "nothing extracted" warning
  // applies; with one, the refusal itself must keep the run from success.
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "after an extracted entry" : "first entry");
    resetTestState();
    EncryptedEntry e = encryptedFile("secret.txt", sample(100), password, 36, saltBytes(3));
    ArchiveBytes a;
    a.start();
    if (earlier) a.file("earlier.txt", toBytes("e"));
    a.entry(e.header, e.data).file("later.txt", toBytes("l")).end();
    std::string sub = earlier ? "with" : "without";
    extract(a.b, sub);
    EXPECT_TRUE(testFrontend.hasLine("Wrong password for secret.txt")) << testFrontend.log();
    EXPECT_EQ(errorReporter.getCode(), codeWarning);
    EXPECT_FALSE(fileExists(sub + "/secret.txt"));
    EXPECT_FALSE(fileExists(sub + "/later.txt"));
    EXPECT_EQ(fileExists(sub + "/earlier.txt"), earlier);
  }
}

TEST_F(CryptDriverTest, WrongOrMissingHeaderPasswordNamesTheArchive) {
  // A wrong password, and a refused question (no key: fails the same way).
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "wrong password" : "refused");
    resetTestState();
    if (answered) testFrontend.passwords = {"wrong horse battery staple 42"};
    SealedArchive s(password, 36, saltBytes(50));
    s.start().file("a.txt", toBytes("a")).end();
    std::string sub = answered ? "wrong" : "refused";
    extract(s.a.b, sub);
    EXPECT_TRUE(testFrontend.hasLine(headerFailure())) << testFrontend.log();
    EXPECT_EQ(errorReporter.getCode(), codeCrc);
    EXPECT_FALSE(fileExists(sub + "/a.txt"));
  }
}

TEST_F(CryptDriverTest, CancelAtTheHeaderPromptEndsWithUserBreak) {
  SealedArchive s(password, 29, saltBytes(60));
  s.start().file("a.txt", toBytes("a")).end();
  EXPECT_EXIT(
      {
        frontSetRunState(cancelRequested);  // the prompt's Cancel
        extract(s.a.b);
      },
      ::testing::ExitedWithCode(codeUserBreak), "");
}

TEST_F(CryptDriverTest, ZeroPaddedEncryptedEndBlockIsAccepted) {
  // An end block with flag 0x0004 whose checksum fails: accepted when the 7
  // bytes before the reading position are zero, otherwise a wrong password.
  for (bool zeros : {true, false}) {
    SCOPED_TRACE(zeros ? "zero bytes" : "no zero bytes");
    resetTestState();
    testFrontend.passwords = {password};
    SealedArchive s(password, 36, saltBytes(70));
    s.start().file("a.txt", toBytes("a"));
    // 23 header bytes take two cipher blocks; the zeros end the second.
    Bytes end = s.seal(blockHeader(blockEnd, 0x4000 | endZeroPadded, Bytes(16, 0xEE), -1, true));
    if (zeros)
      for (size_t i = end.size() - 7; i < end.size(); i++) end[i] = 0;
    s.a.raw(end).file("after.end", toBytes("never read"));
    std::string sub = zeros ? "zeros" : "plain";
    extract(s.a.b, sub);
    EXPECT_EQ(readText((sub + "/a.txt").c_str()), "a");
    EXPECT_FALSE(fileExists(sub + "/after.end"));
    if (zeros) {
      EXPECT_EQ(errorReporter.getCode(), 0) << testFrontend.log();
      EXPECT_EQ(errorLines, 0) << testFrontend.log();
    } else {
      EXPECT_TRUE(testFrontend.hasLine(headerFailure())) << testFrontend.log();
      EXPECT_EQ(errorReporter.getCode(), codeCrc);
    }
  }
}

TEST_F(CryptDriverTest, KeyCacheDerivesEachPasswordAndSaltOnce) {
  EncryptedEntry one = encryptedFile("one", sample(64), password, 36, saltBytes(1));
  EncryptedEntry two = encryptedFile("two", sample(65), password, 36, saltBytes(1));
  EncryptedEntry three = encryptedFile("three", sample(66), password, 36, saltBytes(2));
  SealedArchive s(password, 36, saltBytes(80));
  s.start().entry(one).entry(two).entry(three).end();
  testFrontend.passwords = {password, password};
  wipeKeyCache();  // building the fixture filled the cache
  uint32_t before = keyDerivationCount();
  extract(s.a.b);
  EXPECT_EQ(errorReporter.getCode(), 0) << testFrontend.log();
  EXPECT_EQ(toBytes(readText("dest/two")), sample(65));
  EXPECT_EQ(toBytes(readText("dest/three")), sample(66));
  // The headers' salt (every header read, some twice), salt 1 for two
  // entries, salt 2: three derivations.
  EXPECT_EQ(keyDerivationCount() - before, 3u);
}

}  // namespace
