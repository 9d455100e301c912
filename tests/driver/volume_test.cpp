#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/frontend.h"
#include "app/messages.h"
#include "archive/block_bytes.h"
#include "archive/error_code_probe.h"
#include "archive/reader.h"
#include "extract/extractor.h"
#include "extract/settings.h"

namespace fs = std::filesystem;

namespace {

const std::string firstPart = "HELLO ", secondPart = "WORLD";

// Two volumes laid out by hand: a.txt, then b.txt split across the end of
// the first volume, then c.txt in the second.
struct VolumeBytes {
  ArchiveBytes first, second;
  VolumeBytes(uint16_t archiveFlags, uint32_t firstPartCrc) {
    const Bytes whole = toBytes(firstPart + secondPart);
    EntryBytes head = storedFile("b.txt", toBytes(firstPart));
    head.flags = entSplitAfter;
    head.unpSize = uint32_t(whole.size());
    head.fileCrc = firstPartCrc;
    EntryBytes tail = storedFile("b.txt", toBytes(secondPart));
    tail.flags = entSplitBefore;
    tail.unpSize = uint32_t(whole.size());
    tail.fileCrc = crcOf(whole);
    first.start(archiveFlags).file("a.txt", toBytes("in the first")).entry(head, toBytes(firstPart));
    first.raw(endBlock(true, 0));
    second.start(archiveFlags).entry(tail, toBytes(secondPart)).file("c.txt", toBytes("third"));
    second.raw(endBlock(false, 1));
  }
  static Bytes endBlock(bool goesOn, uint16_t number) {
    Bytes body;
    putU16(body, number);
    return blockHeader(blockEnd, uint16_t(endVolumeNumberPresent | (goesOn ? endNextVolume : 0)),
                       body);
  }
};

class VolumeTest : public WorkDir {
 protected:
  void extract(const char* firstName) {
    fs::create_directories(folder / "dest");
    fs::current_path(folder / "dest");
    ExtractSettings settings;
    settings.masks.add("*");
    settings.archives.add(full(firstName).c_str());
    {
      Extractor extractor;
      extractor.run(settings);
    }
    fs::current_path(folder);
  }
  std::string full(const char* name) { return (folder / name).string(); }
};

TEST_F(VolumeTest, SplitEntryFollowsIntoTheNextVolume) {
  VolumeBytes v(arcNewNumbering, crcOf(toBytes(firstPart)));
  writeBytes("set.part1.zyr", v.first.b);
  writeBytes("set.part2.zyr", v.second.b);
  extract("set.part1.zyr");
  EXPECT_EQ(reporterCode(), 0) << testFrontend.log();
  EXPECT_EQ(readText("dest/b.txt"), firstPart + secondPart);
  EXPECT_EQ(readText("dest/c.txt"), "third");
  EXPECT_TRUE(testFrontend.hasLine("Extracting from set.part2.zyr")) << testFrontend.log();
  EXPECT_EQ(testFrontend.volumeQuestions, 0);
}

TEST_F(VolumeTest, PartNamesFallBackToTheOldSchemeWithoutAsking) {
  VolumeBytes v(arcNewNumbering, 0xFFFFFFFFu);  // no packed CRC recorded
  writeBytes("set.part1.zyr", v.first.b);
  writeBytes("set.part1.z00", v.second.b);
  extract("set.part1.zyr");
  EXPECT_EQ(reporterCode(), 0) << testFrontend.log();
  EXPECT_EQ(readText("dest/c.txt"), "third");
  EXPECT_TRUE(testFrontend.hasLine("Extracting from set.part1.z00"));
  EXPECT_EQ(testFrontend.volumeQuestions, 0);
  EXPECT_EQ(errorLines, 0) << testFrontend.log();
}

TEST_F(VolumeTest, MissingVolumeAnsweredWithAnotherName) {
  VolumeBytes v(0, crcOf(toBytes(firstPart)));
  writeBytes("data.zyr", v.first.b);
  writeBytes("moved.bin", v.second.b);
  testFrontend.nextVolumes = {full("not-there.zyr"), full("moved.bin")};
  extract("data.zyr");
  EXPECT_EQ(reporterCode(), 0) << testFrontend.log();
  EXPECT_EQ(testFrontend.volumeQuestions, 2);
  EXPECT_EQ(readText("dest/b.txt"), firstPart + secondPart);
  EXPECT_EQ(readText("dest/c.txt"), "third");
}

// Damage that is reported while the switch goes on: a wrong packed CRC of
// the first part, a damaged archive header of the next volume.
TEST_F(VolumeTest, ReportedDamageLetsTheSwitchGoOn) {
  struct Case {
    bool badPackedCrc;
    const char* line;
  } cases[] = {{true, "Packed data CRC failed in b.txt"}, {false, "The archive header is corrupt"}};
  for (const Case& c : cases) {
    resetTestState();
    fs::remove_all(folder / "dest");
    VolumeBytes v(0, crcOf(toBytes(firstPart)) ^ (c.badPackedCrc ? 1 : 0));
    if (!c.badPackedCrc) v.second.b[signatureSize] ^= 0x5A;  // the archive header's checksum
    writeBytes("data.zyr", v.first.b);
    writeBytes("data.z00", v.second.b);
    extract("data.zyr");
    EXPECT_TRUE(testFrontend.hasLine(c.line)) << testFrontend.log();
    EXPECT_EQ(readText("dest/b.txt"), firstPart + secondPart) << c.line;
    EXPECT_EQ(readText("dest/c.txt"), "third") << c.line;
  }
}

TEST_F(VolumeTest, CancelInsideASplitEntryFailsThatEntryOnce) {
  VolumeBytes v(0, crcOf(toBytes(firstPart)));
  writeBytes("data.zyr", v.first.b);
  extract("data.zyr");
  EXPECT_EQ(reporterCode(), 3) << testFrontend.log();
  EXPECT_EQ(testFrontend.volumeQuestions, 1);
  const std::string log = testFrontend.log();
  size_t absent = log.find("! The required volume is absent");
  ASSERT_NE(absent, std::string::npos) << log;
  EXPECT_EQ(log.find("The required volume is absent", absent + 3), std::string::npos) << log;
  EXPECT_NE(log.find("! CRC failed in b.txt", absent), std::string::npos) << log;
  EXPECT_EQ(readText("dest/a.txt"), "in the first");
  EXPECT_FALSE(fileExists("dest/b.txt"));
}

TEST_F(VolumeTest, CancelAtAnEndBlockReopensThePreviousVolume) {
  ArchiveBytes only;
  only.start().file("a.txt", toBytes("alone")).raw(VolumeBytes::endBlock(true, 0));
  writeBytes("data.zyr", only.b);
  ArchiveReader reader;
  ASSERT_TRUE(reader.open("data.zyr"));
  ASSERT_TRUE(reader.isArchive());
  while (reader.readHeader() > 0 && reader.lastBlockType != blockEnd) reader.seekToNextBlock();
  ASSERT_EQ(reader.lastBlockType, blockEnd);
  const int64_t at = reader.tell();
  EXPECT_FALSE(reader.switchToNextVolume(nullptr, 'X'));
  EXPECT_TRUE(reader.isOpen());
  EXPECT_EQ(reader.tell(), at);
  EXPECT_STREQ(reader.name, "data.zyr");
  EXPECT_EQ(testFrontend.volumeQuestions, 1);
  EXPECT_TRUE(testFrontend.hasLine("The required volume is absent"));

  // The whole run: warning code 1, what came before is extracted.
  resetTestState();
  extract("data.zyr");
  EXPECT_EQ(reporterCode(), 1) << testFrontend.log();
  EXPECT_EQ(readText("dest/a.txt"), "alone");
}

TEST_F(VolumeTest, NextVolumeThatIsNoArchiveEndsTheProgram) {
  VolumeBytes v(0, crcOf(toBytes(firstPart)));
  writeBytes("data.zyr", v.first.b);
  writeBytes("data.z00", toBytes("plain text, no archive"));
  EXPECT_EXIT(extract("data.zyr"), ::testing::ExitedWithCode(2), "");
}

}  // namespace
