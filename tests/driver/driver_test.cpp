/*
 * Builds small archives in memory, runs the extractor over them and judges the outcome by the
 * files on disk, the messages logged by testFrontend and the final reporter code. Most tests go
 * through DriverTest::extract, which unpacks into "dest" under the working folder. Passwords and
 * replace answers must be queued in testFrontend before that call, because the questions come up
 * while the archive is being walked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/frontend.h"
#include "app/messages.h"
#include "archive/block_bytes.h"
#include "archive/error_code_probe.h"
#include "driver/extract_bytes.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "platform/folder_scanner.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace {

class DriverTest : public WorkDir {
 protected:
  // Writes the archive beside a fresh "dest" folder and extracts it there.
  void extract(const ArchiveBytes& a, bool testOnly = false) {
    archivePath = extractBytes(folder, a.b, "dest", {"*"}, testOnly);
  }
  // Collects files and folders at any depth as paths relative to root, with forward slashes, so
  // results compare the same whatever the separator or directory order. An empty set therefore
  // means that not even a folder was created. The root has to exist, since the iterator throws
  // otherwise.
  std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(root))
      names.insert(fs::relative(e.path(), root).generic_string());
    return names;
  }
  std::string archivePath;
};

TEST_F(DriverTest, StoredFilesAndFoldersLandWithTimesAndAttributes) {
  EntryBytes folderEntry = storedFile("docs", {});
  folderEntry.flags = entDirMask;
  folderEntry.attr = 0x10;
  EntryBytes readOnly = storedFile("docs/ro.txt", toBytes("read only"));
  // Bit 0 is the read-only attribute that the check on ro.txt reads back below; a.txt must come
  // out without it.
  readOnly.attr = 0x21;
  EntryBytes empty = storedFile("empty", {});
  EntryBytes absent = storedFile("absent.bin", toBytes("all of it"));
  absent.unpSize = 0xFFFFFFFF;  // size not recorded: every packed byte is written
  ArchiveBytes a;
  a.start()
      .entry(folderEntry)
      .file("docs/a.txt", toBytes("hello\n"))
      .entry(readOnly, toBytes("read only"))
      .entry(empty)
      .entry(absent, toBytes("all of it"))
      .end();
  extract(a);
  EXPECT_EQ(reporterCode(), 0) << testFrontend.log();
  EXPECT_EQ(readText("dest/docs/a.txt"), "hello\n");
  EXPECT_EQ(readText("dest/docs/ro.txt"), "read only");
  EXPECT_EQ(readText("dest/empty"), "");
  EXPECT_EQ(readText("dest/absent.bin"), "all of it");
  // The message shows the path with a backslash although the entry was named with a forward slash.
  EXPECT_TRUE(testFrontend.hasLine("Extracting docs\\a.txt"));
  EXPECT_EQ(osGetAttributes("dest\\docs\\ro.txt", nullptr) & 1u, 1u);
  EXPECT_EQ(osGetAttributes("dest\\docs\\a.txt", nullptr) & 1u, 0u);
  FileRecord record;
  ASSERT_TRUE(lookup("dest\\docs\\a.txt", nullptr, &record));
  // No time is set in this test, so these values are the ones the entry builder gives by default.
  EXPECT_EQ(record.mtime.year, 2024u);
  EXPECT_EQ(record.mtime.month, 5u);
  EXPECT_EQ(record.mtime.day, 17u);
  EXPECT_EQ(record.mtime.hour, 12u);
  EXPECT_EQ(record.mtime.minute, 30u);
  EXPECT_EQ(record.mtime.second, 44u);
}

TEST_F(DriverTest, CrcMismatchDeletesTheFile) {
  EntryBytes bad = storedFile("bad.txt", toBytes("payload"));
  // Flipping one bit of the recorded checksum guarantees a mismatch while the data itself stays
  // intact. The failure concerns this entry alone: good.txt still extracts, yet the run keeps
  // codeCrc.
  bad.fileCrc ^= 0x1000;
  ArchiveBytes a;
  a.start().entry(bad, toBytes("payload")).file("good.txt", toBytes("ok")).end();
  extract(a);
  EXPECT_FALSE(fileExists("dest/bad.txt"));
  EXPECT_EQ(readText("dest/good.txt"), "ok");
  EXPECT_TRUE(testFrontend.hasLine("CRC failed in bad.txt"));
  EXPECT_EQ(reporterCode(), codeCrc);
}

TEST_F(DriverTest, EncryptedEntryWithoutPasswordEndsTheWalk) {
  EntryBytes e = storedFile("secret.txt", toBytes("0123456789abcdef"));
  e.flags = entEncrypted;
  ArchiveBytes a;
  a.start().entry(e, toBytes("0123456789abcdef")).file("later.txt", toBytes("l")).end();
  // No password is queued, so the single question goes unanswered. That ends the whole walk, which
  // is why later.txt is missing too although it is not encrypted.
  extract(a);
  EXPECT_TRUE(testFrontend.hasLine("Wrong password for secret.txt"));
  EXPECT_EQ(testFrontend.passwordQuestions, 1);
  EXPECT_FALSE(fileExists("dest/secret.txt"));
  EXPECT_FALSE(fileExists("dest/later.txt"));
}

TEST_F(DriverTest, WrongPasswordFailsTheCrcAndLeavesNoFile) {
  testFrontend.passwords = {"wrong"};
  EntryBytes e = storedFile("secret.txt", toBytes("0123456789abcdef"));
  e.flags = entEncrypted | entSalt;
  e.salt = {1, 2, 3, 4, 5, 6, 7, 8};
  ArchiveBytes a;
  // The data is plain text behind an encrypted flag, so decrypting it garbles it and the CRC check
  // fails. Its 16 bytes make one full cipher block. Unlike an unanswered question, a wrong
  // password is noticed only after the data has been processed.
  a.start().entry(e, toBytes("0123456789abcdef")).end();
  extract(a);
  EXPECT_TRUE(testFrontend.hasLine("CRC failed in the encrypted file secret.txt (wrong password ?)"));
  EXPECT_EQ(reporterCode(), codeCrc);
  EXPECT_FALSE(fileExists("dest/secret.txt"));
}

TEST_F(DriverTest, HostileNamesStayInsideTheDestination) {
  ArchiveBytes a;
  a.start()
      .file("..\\..\\x1", toBytes("1"))
      .file("D:\\x2", toBytes("2"))
      .file("\\\\host\\share\\x3", toBytes("3"))
      .file("..", toBytes("4"))
      .file("a/../../x5", toBytes("5"))
      .end();
  extract(a);
  // Scans the whole working folder rather than only "dest", so that a file landing beside the
  // destination shows up. Calling rfind with position 0 is a starts-with test.
  std::set<std::string> outside = tree(folder);
  for (const std::string& name : outside)
    EXPECT_TRUE(name == "dest.zyr" || name.rfind("dest", 0) == 0) << name;
  // Leading "..", the drive prefix and the climb through "a/../.." are dropped, leaving the bare
  // file name under "dest".
  EXPECT_EQ(readText("dest/x1"), "1");
  EXPECT_EQ(readText("dest/x2"), "2");
  EXPECT_EQ(readText("dest/x5"), "5");
}

TEST_F(DriverTest, MarkersLabelsVersionsAndUnknownMethods) {
  EntryBytes label = storedFile("LABEL", {});
  label.attr = 0x08;
  EntryBytes version = storedFile("v.txt;2", toBytes("v2"));
  version.flags = entVersion;
  EntryBytes unknown = storedFile("unknown.bin", toBytes("zz"));
  unknown.unpVer = 20;
  unknown.method = 0x33;
  ArchiveBytes a;
  a.start()
      .entry(label)
      .entry(version, toBytes("v2"))
      .entry(unknown, toBytes("zz"))
      .file("before.txt", toBytes("b"))
      .entry(serviceBlock("AV", toBytes("sig")), toBytes("sig"))
      .file("after.txt", toBytes("a"))
      .end();
  extract(a);
  // The label, the versioned file and the unknown method are passed over without stopping the
  // walk, as before.txt proves. The file behind the AV block must not appear.
  EXPECT_EQ(tree(folder / "dest"), std::set<std::string>({"before.txt"}));
  EXPECT_TRUE(testFrontend.hasLine("Unknown method in unknown.bin"));
  EXPECT_EQ(reporterCode(), codeWarning);
  EXPECT_FALSE(testFrontend.hasLine("Extracting LABEL"));
}

TEST_F(DriverTest, OldMarkerBlockStopsAtNextFile) {
  ArchiveBytes a;
  a.start().file("one", toBytes("1")).raw(blockHeader(blockOldAuth1, 0, {})).file("two", toBytes("2")).end();
  extract(a);
  EXPECT_EQ(tree(folder / "dest"), std::set<std::string>({"one"}));
  // Stopping at the marker block counts as a normal end, not as a warning.
  EXPECT_EQ(reporterCode(), 0);
}

TEST_F(DriverTest, TestRunWritesNothingAndChecksCrcs) {
  EntryBytes bad = storedFile("bad", toBytes("bytes"));
  // Zero does not match the checksum of "bytes", so the entry fails even though nothing is
  // written.
  bad.fileCrc = 0;
  EntryBytes dir = storedFile("folder", {});
  dir.flags = entDirMask;
  ArchiveBytes a;
  a.start().entry(dir).file("good", toBytes("x")).entry(bad, toBytes("bytes")).end();
  extract(a, true);
  EXPECT_TRUE(tree(folder / "dest").empty());
  EXPECT_TRUE(testFrontend.hasLine("Testing good"));
  EXPECT_TRUE(testFrontend.hasLine("CRC failed in bad"));
  EXPECT_EQ(reporterCode(), codeCrc);
}

TEST_F(DriverTest, ExistingFileIsKeptOnNo) {
  fs::create_directories(folder / "dest");
  writeBytes("dest/f.txt", toBytes("old"));
  // The question arises only because f.txt is already there. Answering "N" must leave the old
  // content untouched.
  testFrontend.replaceAnswers = {"N"};
  ArchiveBytes a;
  a.start().file("f.txt", toBytes("new")).end();
  extract(a);
  EXPECT_EQ(readText("dest/f.txt"), "old");
  EXPECT_EQ(testFrontend.replaceQuestions, 1);
}

TEST_F(DriverTest, NotAnArchiveAndNothingExtracted) {
  writeBytes("plain.zyr", toBytes("not an archive at all"));
  // The settings are filled in by hand because this run takes two archives: one exists but holds
  // no archive, the other does not exist. The code left at the end must be codeOpen.
  ExtractSettings settings;
  settings.masks.add("*");
  settings.archives.add("plain.zyr");
  settings.archives.add("missing.zyr");
  {
    Extractor extractor;
    extractor.run(settings);
  }
  EXPECT_TRUE(testFrontend.hasLine("Cannot open missing.zyr"));
  EXPECT_EQ(reporterCode(), codeOpen);
}

TEST_F(DriverTest, DamagedHeaderIsReported) {
  EntryBytes bad = storedFile("damaged.txt", toBytes("d"));
  bad.badCrc = true;
  ArchiveBytes a;
  a.start().entry(bad, toBytes("d")).raw(blockHeader(0x7C, 0, {}, 3)).file("lost", toBytes("l"));
  extract(a);
  EXPECT_TRUE(testFrontend.hasLine("The file \"damaged.txt\" header is corrupt"));
  EXPECT_TRUE(testFrontend.hasLine("The file \"???\" header is corrupt"));
  EXPECT_EQ(reporterCode(), codeCrc);
  EXPECT_FALSE(fileExists("dest/lost"));
}

}  // namespace
