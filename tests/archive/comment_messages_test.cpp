/*
 * Checks how archive comments are found and decoded, how built-in messages are replaced by
 * translations, how exit codes are ranked, and how packed data is counted and read. The comment
 * and packed-read tests build an archive in memory, write it to the test's folder and open it with
 * ArchiveReader. The message table, the error reporter and the recording front end are shared by
 * all tests in the process, so state is reset between cases and translations are cleared after
 * each message test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/frontend.h"
#include "app/messages.h"
#include "archive/block_bytes.h"
#include "archive/error_code_probe.h"
#include "archive/reader.h"
#include "platform/crc32.h"
#include "stream/packed_stream.h"

namespace {

class CommentTest : public WorkDir {
 protected:
  // The comment of an archive made of `blocks` after the archive header.
  bool comment(const ArchiveBytes& a, std::string* text) {
    writeBytes("c.zyr", a.b);
    ArchiveReader r;
    if (!r.openArchive("c.zyr")) return false;
    // Looking for the comment moves through the blocks, yet a caller must be able to go on reading
    // headers from where it was.
    int64_t before = r.tell();
    ByteBuffer buffer;
    bool ok = r.getComment(buffer);
    EXPECT_EQ(r.tell(), before);
    text->assign(reinterpret_cast<const char*>(buffer.data), buffer.size);
    return ok;
  }
};

TEST_F(CommentTest, EightBitAndUtf16Comments) {
  struct Case {
    Bytes data;
    bool utf16;
    bool found;
    std::string text;
  } cases[] = {
      {toBytes("Title=Demo\r\n"), false, true, "Title=Demo\r\n"},
      {{'H', 0, 'i', 0, 0xE9, 0}, true, true, "Hi\xE9"},
      {{'a', 0, 'b', 0, 'c', 0, 'd'}, true, true, "abc"},  // odd size: 3 units
      {{'a', 0, 0, 0, 'c', 0}, true, true, "a"},             // zero unit ends the text
      {{}, false, false, ""},
  };
  for (const Case& c : cases) {
    resetTestState();
    EntryBytes cmt = serviceBlock("CMT", c.data);
    cmt.attr = c.utf16 ? 1 : 0;
    ArchiveBytes a;
    a.start().entry(cmt, c.data).file("f", toBytes("1")).end();
    std::string text;
    EXPECT_EQ(comment(a, &text), c.found);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(CommentTest, CommentsThatAreNotFound) {
  // Damaged CMT header: reported under "CMT- ???", not taken as the comment.
  EntryBytes damaged = serviceBlock("CMT", toBytes("x"));
  damaged.badCrc = true;
  ArchiveBytes a;
  a.start().entry(damaged, toBytes("x")).end();
  std::string text;
  EXPECT_FALSE(comment(a, &text));
  EXPECT_TRUE(testFrontend.hasLine("The file \"CMT- ???\" header is corrupt"));

  // A CMT block after a file entry does not count.
  resetTestState();
  ArchiveBytes late;
  late.start().file("f", toBytes("1")).entry(serviceBlock("CMT", toBytes("x")), toBytes("x")).end();
  EXPECT_FALSE(comment(late, &text));

  // A CRC mismatch of the comment data: code 3, no comment.
  resetTestState();
  EntryBytes wrong = serviceBlock("CMT", toBytes("abc"));
  // Changes the announced data checksum before header() computes the header's own one, so the
  // header stays valid and just the data check fails.
  wrong.fileCrc ^= 1;
  ArchiveBytes bad;
  bad.start().entry(wrong, toBytes("abc")).end();
  EXPECT_FALSE(comment(bad, &text));
  EXPECT_EQ(reporterCode(), codeCrc);

  // The old form yields no comment.
  resetTestState();
  ArchiveBytes old;
  old.start(arcOldComment).raw(blockHeader(blockOldComment, 0, {0, 0, 0, 0, 0, 0})).end();
  EXPECT_FALSE(comment(old, &text));
}

// ---- Message table ------------------------------------------------------------------------

std::string keyOf(const std::string& hashed) {
  // Eight hex digits and the terminator.
  char key[9];
  snprintf(key, sizeof key, "%08x", unsigned(crc32(hashed.data(), hashed.size())));
  return key;
}

class MessageTableTest : public WorkDir {
 protected:
  // The table is global: translations left in it would change the texts that later tests expect.
  void TearDown() override {
    messageTable.clear();
    WorkDir::TearDown();
  }
  void setBlock(std::string raw) {
    std::vector<char> b(raw.begin(), raw.end());
    // Adds a zero byte behind the text. Decoding works in place and may shorten the block, so the
    // returned length is passed on, not the raw size.
    b.resize(raw.size() + 1);
    size_t n = MessageTable::decodeBlock(b.data(), raw.size());
    messageTable.setOverrides(b.data(), n);
  }
};

TEST_F(MessageTableTest, BuiltinTextsAndNoOverrides) {
  EXPECT_STREQ(text(101), "Extracting %s");
  EXPECT_STREQ(text(104), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(text(516), "");
  EXPECT_STREQ(text(122), "");
}

TEST_F(MessageTableTest, DecodingAndTranslation) {
  // A key is the CRC of a prefix and the original text: "s" for messages, "$STARTDLG" for that
  // dialog's labels. The block also covers a comment line, escaped quotes, text after the closing
  // quote and a last line without a line feed.
  std::string block = "***messages**\n; comment line\r\n" + keyOf("sExtracting %s") +
                      "=\"Entpacke \\\"%s\\\"\"\n" + keyOf("$STARTDLGInstall") +
                      "=\"Installieren\" trailing\n" + keyOf("$LTRLTR") + "=\"RTL\"";
  setBlock(block);
  EXPECT_STREQ(text(101), "Entpacke \"%s\"");
  char out[64];
  messageTable.translate("Install", out, sizeof out, "STARTDLG", 1);
  EXPECT_STREQ(out, "Installieren");
  messageTable.translate("Cancel", out, sizeof out, "STARTDLG", 1);
  EXPECT_STREQ(out, "Cancel");
  messageTable.detectDirection();
  EXPECT_TRUE(messageTable.rightToLeft);

  char raw[] = "a\\nb\\tc\\\\d\\x\r\ne";
  size_t n = MessageTable::decodeBlock(raw, strlen(raw));
  // The 15 raw characters shrink to 12. Escapes become real characters, the unknown \x keeps its
  // backslash, and the real CR and LF each become 0x0C, which keeps them apart from decoded ones.
  // The literal is split because "e" would otherwise be read as part of the hex escape.
  EXPECT_EQ(std::string(raw, n), "a\nb\tc\\d\\x\x0C\x0C" "e");
}

TEST_F(MessageTableTest, TranslatedFormatsMustMatchTheOriginal) {
  EXPECT_TRUE(formatMatches("Cannot open %s", "Kann %s nicht offnen"));
  EXPECT_TRUE(formatMatches("File close error", "100%% kaputt"));
  EXPECT_FALSE(formatMatches("Cannot open %s", "%s %s"));
  EXPECT_FALSE(formatMatches("Cannot open %s", "%n %s"));
  EXPECT_FALSE(formatMatches("File close error", "%s"));
  // A translation whose conversions differ from the original would make the formatter misread its
  // arguments, so message 109 keeps the built-in text while the matching 113 is replaced.
  setBlock(keyOf("sCannot open %s") + "=\"%x %s %n\"\n" + keyOf("sCRC failed in %s") +
           "=\"Fehler in %s\"");
  EXPECT_STREQ(text(109), "Cannot open %s");
  EXPECT_STREQ(text(113), "Fehler in %s");
}

TEST_F(MessageTableTest, OverrideBlockInModuleFile) {
  std::string entry = keyOf("sSkipping %s") + "=\"Uberspringe %s\"\n";
  // The marker straddles the first 8192-byte block.
  std::string module(8192 - 6, 'M');
  module += "***messages**\n" + entry;
  module.push_back('\0');
  writeBytes("module.exe", toBytes(module));
  messageTable.loadOverrides("module.exe", nullptr);
  ASSERT_TRUE(messageTable.hasOverrides());
  EXPECT_STREQ(text(102), "Uberspringe %s");

  // After the archive the block is never found.
  messageTable.clear();
  ArchiveBytes a;
  a.raw(toBytes("MZ")).start().end().raw(toBytes("***messages**\n" + entry));
  writeBytes("late.exe", a.b);
  messageTable.loadOverrides("late.exe", nullptr);
  EXPECT_FALSE(messageTable.hasOverrides());
  EXPECT_STREQ(text(102), "Skipping %s");

  messageTable.loadOverrides("missing.exe", nullptr);
  EXPECT_FALSE(messageTable.hasOverrides());
}

TEST(ErrorReporterTest, PriorityRule) {
  // The cases fix the ranking: 3 replaces 9 but does not yield to 1 or 2, 1 does not replace 2 or
  // 3, and 255 counts only when no code is set and then stays. Otherwise the later code wins, as 8
  // does after 5.
  struct Case {
    int first, second, result;
  } cases[] = {{3, 1, 3}, {1, 2, 2}, {9, 3, 3}, {0, 255, 255}, {1, 255, 1}, {2, 1, 2}, {255, 2, 255}, {3, 2, 3}, {5, 8, 8}};
  for (const Case& c : cases) {
    resetTestState();
    reporterRaise(c.first);
    reporterRaise(c.second);
    EXPECT_EQ(reporterCode(), c.result) << c.first << " then " << c.second;
  }
}

TEST(ErrorReporterTest, ReportsAfterCancelAreDropped) {
  resetTestState();
  report(text(113), "x");
  EXPECT_EQ(errorLines, 1);
  report(text(835), "x");  // no text: no line
  EXPECT_EQ(errorLines, 1);
  frontSetRunState(cancelRequested);
  report(text(113), "y");
  EXPECT_EQ(testFrontend.lines.size(), 1u);
  frontSetRunState(running);
}

TEST(ErrorReporterDeathTest, FatalExitEndsWithItsCode) {
  EXPECT_EXIT(reporterFatalExit(5), ::testing::ExitedWithCode(5), "");
}

// ---- Packed stream -------------------------------------------------------------------------

TEST(PackedStreamTest, MemoryOutputKeepsOnlyBlocksThatFit) {
  resetTestState();
  PackedStream s;
  uint8_t memory[100];
  memset(memory, 0xEE, sizeof memory);
  s.setMemoryOutput(memory, sizeof memory);
  uint8_t data[110];
  for (int i = 0; i < 110; i++) data[i] = uint8_t(i);
  s.writeUnpacked(data, 60);
  // Only 40 of the 100 bytes are free, so this block of 50 is left out whole instead of being cut.
  // The count and the CRC still cover all 110 bytes.
  s.writeUnpacked(data + 60, 50);
  EXPECT_EQ(memory[59], 59);
  EXPECT_EQ(memory[60], 0xEE);
  EXPECT_EQ(s.unpackedWritten, 110u);
  // The stream keeps its CRC without the final inversion, hence the XOR before comparing.
  EXPECT_EQ(s.unpackedCrc ^ 0xFFFFFFFFu, crc32(data, 110));
}

TEST(PackedStreamTest, NoOutputAndSkipCrcStillCount) {
  resetTestState();
  PackedStream s;
  s.noOutput = s.skipCrc = true;
  uint8_t data[10] = {};
  s.writeUnpacked(data, 10);
  EXPECT_EQ(s.unpackedWritten, 10u);
  EXPECT_EQ(s.unpackedCrc, 0xFFFFFFFFu);
}

class PackedReadTest : public WorkDir {};

TEST_F(PackedReadTest, ReadsStopAtTheEntryAndAtTheFileEnd) {
  ArchiveBytes a;
  a.start().file("f", toBytes("0123456789")).end();
  writeBytes("p.zyr", a.b);
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive("p.zyr"));
  ASSERT_GT(r.readHeader(), 0);
  PackedStream s;
  s.bindFiles(&r, nullptr);
  s.packedLeft = 0;
  uint8_t buffer[64];
  EXPECT_EQ(s.readPacked(buffer, 16), 0);
  s.packedLeft = 4;
  EXPECT_EQ(s.readPacked(buffer, 16), 4);
  EXPECT_EQ(memcmp(buffer, "0123", 4), 0);
  // More announced than the file holds: the bytes that are there, then 0.
  s.packedLeft = 1000;
  // Four data bytes are gone, so the remaining 6 and the 7-byte end block are returned: packedLeft
  // is the only thing that separates an entry from the next block.
  EXPECT_EQ(s.readPacked(buffer, 64), 6 + 7);
  EXPECT_EQ(s.readPacked(buffer, 64), 0);
  r.close();
  // A failed read gives -1, distinct from the 0 at the end of the data.
  EXPECT_EQ(s.readPacked(buffer, 64), -1);
}

}  // namespace
