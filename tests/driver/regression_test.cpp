// Regression tests for faults found by reading the reader and the driver
// against the format and the extraction rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/messages.h"
#include "archive/block_bytes.h"
#include "archive/byte_buffer.h"
#include "archive/reader.h"
#include "driver/extract_bytes.h"
#include "extract/extractor.h"
#include "extract/settings.h"

namespace fs = std::filesystem;

namespace {

class RegressionTest : public WorkDir {
 protected:
  // Writes the archive beside a fresh "dest" folder and extracts it there
  // with the given masks.
  void extract(const ArchiveBytes& a, std::initializer_list<const char*> masks) {
    extractBytes(folder, a.b, "dest", masks);
  }
};

// extract/extractor.cpp, directory branch of processFile: a matched folder
// entry counts as a matched file, so the early stop (every mask has found
// its entry) fires before the folder's contents are reached.
TEST_F(RegressionTest, FolderMaskExtractsTheFolderContents) {
  EntryBytes dir;
  dir.name = toBytes("d");
  dir.flags = entDirMask;
  dir.attr = 0x10;
  ArchiveBytes a;
  a.start().entry(dir).file("d\\f.txt", toBytes("inside")).end();
  extract(a, {"d"});
  EXPECT_TRUE(fs::is_directory(folder / "dest" / "d"));
  EXPECT_EQ(readText((folder / "dest" / "d" / "f.txt").string().c_str()), "inside");
}

// archive/comment.cpp, getComment: a "CMT" block with no packed data leaves
// the caller's buffer as it was and its old size counts as the comment.
TEST_F(RegressionTest, EmptyCommentBlockGivesNoComment) {
  ArchiveBytes a;
  a.start().entry(serviceBlock("CMT", {})).file("f.txt", toBytes("x")).end();
  writeBytes("c.zyr", a.b);
  ArchiveReader reader;
  ASSERT_TRUE(reader.openArchive("c.zyr", nullptr));
  ByteBuffer text;
  text.resize(5);
  memcpy(text.data, "stale", 5);
  EXPECT_FALSE(reader.getComment(text));
  EXPECT_EQ(text.size, 0u);
  text.release();
}

// archive/reader.cpp, isArchive: when the block after the signature is not
// an archive header, the check returns false at once and says nothing; the
// archive-header check is meant to report message 124 and, when tolerated,
// go on.
TEST_F(RegressionTest, WrongBlockInPlaceOfTheArchiveHeaderIsReported) {
  ArchiveBytes a;
  a.signature().file("f.txt", toBytes("x")).end();
  writeBytes("w.zyr", a.b);
  ArchiveReader reader;
  ASSERT_TRUE(reader.openReporting("w.zyr", nullptr));
  EXPECT_TRUE(reader.isArchive(true));
  EXPECT_TRUE(testFrontend.hasLine("The archive header is corrupt")) << testFrontend.log();
}

}  // namespace
