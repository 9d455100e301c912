#include <gtest/gtest.h>

#include <cstring>

#include "archive/error_code_probe.h"
#include "app/messages.h"
#include "archive/block_bytes.h"
#include "archive/reader.h"
#include "platform/charset.h"

namespace {

class ReaderTest : public WorkDir {
 protected:
  // Writes the archive and opens it with isArchive (tolerant or not).
  bool openBytes(ArchiveReader& r, const Bytes& bytes, bool tolerate = false) {
    writeBytes("a.zyr", bytes);
    if (!r.open("a.zyr")) return false;
    return r.isArchive(tolerate);
  }
};

TEST_F(ReaderTest, GivenHeaderBytesAndEndBlockAreValid) {
  // The layout's own example: archive header and end block with their checksums.
  const Bytes arc = {0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes end = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
  // The stored bytes CF 90 are the value 0x90CF low byte first; the checksum starts behind them,
  // at offset 2.
  EXPECT_EQ(headerChecksum(arc.data() + 2, arc.size() - 2), 0x90CF);
  EXPECT_EQ(headerChecksum(end.data() + 2, end.size() - 2), 0x3DC4);

  ArchiveBytes a;
  a.signature().raw(arc).raw(end);
  ArchiveReader r;
  ASSERT_TRUE(openBytes(r, a.b));
  EXPECT_EQ(r.archiveStart, 0u);
  EXPECT_EQ(r.archiveHeader.headSize, 13);
  EXPECT_EQ(r.readHeader(), 7);
  EXPECT_EQ(r.lastBlockType, blockEnd);
  EXPECT_EQ(r.computedHeadCrc, 0x3DC4);
  // Signature 7, archive header 13 and end block 7 add up to 27.
  EXPECT_EQ(r.nextBlockPos, 27);
  EXPECT_EQ(testFrontend.lines.size(), 0u);
}

TEST_F(ReaderTest, EntryFieldsSizesAndNormalisations) {
  ArchiveBytes a;
  a.start(arcSolid);
  EntryBytes plain = storedFile("dir/sub/f.txt", toBytes("abc"));
  // With an unknown host the attribute bits have no known meaning, so 0x1234 is expected to come
  // back as the plain file value 0x20.
  plain.hostOs = 6;  // unknown host: attributes normalised
  plain.attr = 0x1234;
  a.entry(plain, toBytes("abc"));
  EntryBytes absent = storedFile("absent", {});
  // All ones without the large-size flag stands for an unknown size. It is widened to
  // 0x7FFFFFFF00000000, whose low half is 0, which is why unpSize reads 0 below.
  absent.unpSize = 0xFFFFFFFF;
  a.entry(absent);
  EntryBytes large = storedFile("large", {});
  large.flags = entLargeSizes;
  large.highPack = 0;
  // The high half counts units of 4 GiB: 2 and a low half of 5 give 0x200000005. highPack stays 0
  // so that the next header follows directly.
  large.highUnp = 2;
  large.unpSize = 5;
  a.entry(large);
  EntryBytes oldDir = storedFile("olddir", {});
  // For this old version the directory is recognised by attribute bit 0x10 alone, as no directory
  // flag is set.
  oldDir.unpVer = 15;
  oldDir.attr = 0x10;
  a.entry(oldDir);
  EntryBytes salted = storedFile("salted", {});
  salted.flags = entSalt;
  salted.salt = {1, 2, 3, 4, 5, 6, 7, 8};
  a.entry(salted);
  a.end();

  ArchiveReader r;
  ASSERT_TRUE(openBytes(r, a.b));
  EXPECT_TRUE(r.isSolid);
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_STREQ(r.fileHeader.name, "dir\\sub\\f.txt");
  EXPECT_EQ(r.fileHeader.fileAttr, 0x20u);
  EXPECT_EQ(r.fileHeader.packSize64, 3u);
  // Once a header is read, the position is the first byte of the entry's data, so a caller can
  // read the data without seeking.
  EXPECT_EQ(r.nextBlockPos - int64_t(r.fileHeader.packSize64), r.tell());
  EXPECT_EQ(r.fileHeader.mtime.year, 2024u);
  EXPECT_EQ(r.fileHeader.mtime.second, 44u);
  EXPECT_EQ(r.fileHeader.ctime.year, 0u);
  r.seekToNextBlock();

  ASSERT_GT(r.readHeader(), 0);
  EXPECT_EQ(r.fileHeader.unpSize64, 0x7FFFFFFF00000000ull);
  EXPECT_EQ(r.fileHeader.unpSize, 0u);
  r.seekToNextBlock();
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_EQ(r.fileHeader.unpSize64, 0x200000005ull);
  r.seekToNextBlock();
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_TRUE(r.isDirectory());
  r.seekToNextBlock();
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_EQ(r.fileHeader.salt[7], 8);
  r.seekToNextBlock();
  EXPECT_EQ(r.readHeader(), 7);
  EXPECT_FALSE(r.headerBroken);
  EXPECT_EQ(reporterCode(), 0);
}

TEST_F(ReaderTest, ExtendedTimes) {
  // Each time has four flag bits, modification time in the top ones, then creation, last access
  // and archive time. Bit 8 marks the time as present, 4 adds one second, and the low two bits
  // count sub-second bytes. These fill a 24-bit value from the top: 0xD brings one byte, 0x7F,
  // giving 0x7F0000 and second 45, while 0xF brings three, giving 0x332211. Modification time
  // takes its DOS value from the fixed header field; the others carry their own four bytes in the
  // groups.
  struct Case {
    uint16_t flags;
    Bytes groups;
    uint32_t mSecond, mSub;
    uint32_t cYear, aYear, arcYear;
  } cases[] = {
      {0x8000, {}, 44, 0, 0, 0, 0},
      {0xF000, {0x11, 0x22, 0x33}, 45, 0x332211, 0, 0, 0},
      {0xD000, {0x7F}, 45, 0x7F0000, 0, 0, 0},
      // creation and last access as DOS times, no sub-second bytes
      {0x0880, {0xD6, 0x63, 0xB1, 0x58, 0x00, 0x00, 0x21, 0x00}, 44, 0, 2024, 1980, 0},
      {0x0008, {0xD6, 0x63, 0xB1, 0x58}, 44, 0, 0, 0, 2024},
  };
  for (const Case& c : cases) {
    resetTestState();
    EntryBytes e = storedFile("t", {});
    e.flags = entExtTime;
    putU16(e.extTimes, c.flags);
    append(e.extTimes, c.groups);
    ArchiveBytes a;
    a.start().entry(e).end();
    ArchiveReader r;
    ASSERT_TRUE(openBytes(r, a.b));
    ASSERT_GT(r.readHeader(), 0) << std::hex << c.flags;
    EXPECT_EQ(r.fileHeader.mtime.second, c.mSecond) << std::hex << c.flags;
    EXPECT_EQ(r.fileHeader.mtime.subSecond, c.mSub) << std::hex << c.flags;
    EXPECT_EQ(r.fileHeader.ctime.year, c.cYear) << std::hex << c.flags;
    EXPECT_EQ(r.fileHeader.atime.year, c.aYear) << std::hex << c.flags;
    EXPECT_EQ(r.fileHeader.arctime.year, c.arcYear) << std::hex << c.flags;
    EXPECT_FALSE(r.headerBroken);
    r.close();
  }
}

TEST_F(ReaderTest, DamagedEntryIsReturnedAndReadingGoesOn) {
  ArchiveBytes a;
  a.start();
  EntryBytes bad = storedFile("bad.txt", toBytes("xy"));
  bad.badCrc = true;
  a.entry(bad, toBytes("xy")).file("good.txt", toBytes("z")).end();
  ArchiveReader r;
  ASSERT_TRUE(openBytes(r, a.b));
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_STREQ(r.fileHeader.name, "bad.txt");
  EXPECT_TRUE(r.headerBroken);
  EXPECT_TRUE(testFrontend.hasLine("The file \"bad.txt\" header is corrupt"));
  EXPECT_EQ(reporterCode(), codeWarning);
  // The sizes were parsed despite the failed checksum, so the next block can still be reached.
  // Damage to one header costs a warning, not the rest of the archive.
  r.seekToNextBlock();
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_STREQ(r.fileHeader.name, "good.txt");
  EXPECT_TRUE(r.headerBroken);  // stays set
}

TEST_F(ReaderTest, ExtraBytesFlagStopsChecksumAtParsedFields) {
  EntryBytes e = storedFile("f", {});
  e.flags = entExtraBytes;
  // These bytes count towards the header size but not the checksum. The reader has to stop the
  // checksum at the last parsed field, yet use the full size to find the end block.
  e.trailing = {9, 9, 9};
  e.crcToParsedEnd = true;
  ArchiveBytes a;
  a.start().entry(e).end();
  ArchiveReader r;
  ASSERT_TRUE(openBytes(r, a.b));
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_FALSE(r.headerBroken);
  r.seekToNextBlock();
  EXPECT_EQ(r.readHeader(), 7);
}

// Headers that cannot be parsed: message 104, code 3. When the header's own
// size fields were read, the next block's place is known and the block is
// passed over as damaged; otherwise readHeader returns 0.
TEST_F(ReaderTest, UnusableHeadersAreDamaged) {
  struct Case {
    const char* what;
    Bytes block;
    bool skipped;      // readHeader goes on (blockDamaged) instead of 0
    const char* name;  // in message 104
  };
  EntryBytes shortFields = storedFile("name", {});
  shortFields.headSizeDelta = -10;  // name runs past headSize
  EntryBytes largeMissing = storedFile("n", {});
  largeMissing.flags = entLargeSizes;
  largeMissing.headSizeDelta = -8;  // high sizes announced, not held
  EntryBytes saltMissing = storedFile("n", {});
  saltMissing.flags = entSalt;  // salt announced, not held
  EntryBytes timesMissing = storedFile("n", {});
  timesMissing.flags = entExtTime;
  putU16(timesMissing.extTimes, 0x0800);  // creation time announced, 4 bytes missing
  EntryBytes wraps = storedFile("n", {});
  wraps.flags = entLargeSizes;
  wraps.highPack = 0x80000000;  // no file position holds the next block
  wraps.packSize = 0;
  EntryBytes intoItself = storedFile("n", {});
  intoItself.flags = entLargeSizes;
  intoItself.highPack = 0xFFFFFFFF;  // 2^64 - 16: the next block inside this header
  intoItself.packSize = 0xFFFFFFF0;
  Case cases[] = {
      {"headSize below 7", blockHeader(0x7C, 0, {}, 5), false, "???"},
      {"name beyond headSize", shortFields.header(), true, "???"},
      {"high sizes beyond headSize", largeMissing.header(), false, "???"},
      {"salt beyond headSize", saltMissing.header(), true, "n"},
      {"times beyond headSize", timesMissing.header(), true, "n"},
      {"addSize beyond headSize", blockHeader(0x7C, blockHasAddSize, {}), false, "???"},
      {"end data CRC beyond headSize", blockHeader(blockEnd, endDataCrcPresent, {}), false, "???"},
      {"packed size of 2^63", wraps.header(), false, "n"},
      {"packed size wrapping into the header", intoItself.header(), false, "n"},
  };
  for (const Case& c : cases) {
    resetTestState();
    ArchiveBytes a;
    a.start().raw(c.block).raw(Bytes(64, 0));
    ArchiveReader r;
    ASSERT_TRUE(openBytes(r, a.b)) << c.what;
    int size = r.readHeader();
    if (c.skipped) {
      EXPECT_GT(size, 0) << c.what;
      EXPECT_EQ(r.lastBlockType, blockDamaged) << c.what;
    } else {
      EXPECT_EQ(size, 0) << c.what;
    }
    EXPECT_TRUE(r.headerBroken) << c.what;
    EXPECT_EQ(reporterCode(), codeCrc) << c.what;
    std::string line = std::string("The file \"") + c.name + "\" header is corrupt";
    EXPECT_TRUE(testFrontend.hasLine(line.c_str())) << c.what << testFrontend.log();
    r.close();
  }
}

TEST_F(ReaderTest, TruncationInsideDataAreaAndAtBoundary) {
  ArchiveBytes cut;
  cut.start();
  EntryBytes e = storedFile("f", toBytes("0123456789"));
  cut.entry(e, toBytes("0123"));  // 6 bytes of data missing
  {
    ArchiveReader r;
    ASSERT_TRUE(openBytes(r, cut.b));
    ASSERT_GT(r.readHeader(), 0);
    // The entry announces 10 bytes and the file holds 4, so the next block position lies beyond
    // the end of the file. That is what tells a cut archive from one that merely lacks its end
    // block.
    r.seekToNextBlock();
    EXPECT_EQ(r.readHeader(), 0);
    EXPECT_TRUE(testFrontend.hasLine("Unexpected end of archive"));
    EXPECT_EQ(reporterCode(), codeWarning);
  }
  resetTestState();
  ArchiveBytes whole;
  whole.start().file("f", toBytes("01"));  // no end block: ends at a block boundary
  {
    ArchiveReader r;
    ASSERT_TRUE(openBytes(r, whole.b));
    ASSERT_GT(r.readHeader(), 0);
    r.seekToNextBlock();
    // The file stops exactly where a header could begin. An end block is optional, so this is a
    // normal end without message or code.
    EXPECT_EQ(r.readHeader(), 0);
    EXPECT_TRUE(testFrontend.lines.empty());
    EXPECT_EQ(reporterCode(), 0);
  }
  resetTestState();
  ArchiveBytes partial;
  // Three of the seven prefix bytes: a header that has begun but cannot be completed counts as
  // damage, not as an end.
  partial.start().raw({0x01, 0x02, 0x74});  // a prefix cut short
  {
    ArchiveReader r;
    ASSERT_TRUE(openBytes(r, partial.b));
    EXPECT_EQ(r.readHeader(), 0);
    EXPECT_EQ(reporterCode(), codeCrc);
  }
}

TEST_F(ReaderTest, SignatureSearch) {
  ArchiveBytes inner;
  inner.start().file("inner.txt", toBytes("x")).end();

  Bytes module(0x18A00, 0x90);
  append(module, inner.b);
  {
    ArchiveReader r;
    ASSERT_TRUE(openBytes(r, module));
    EXPECT_EQ(r.archiveStart, 0x18A00u);
    ASSERT_GT(r.readHeader(), 0);
    EXPECT_STREQ(r.fileHeader.name, "inner.txt");
  }
  // The search window ends 524272 bytes after the 7 bytes first read.
  Bytes lastFound(524272, 0x90);
  append(lastFound, inner.b);
  {
    ArchiveReader r;
    EXPECT_TRUE(openBytes(r, lastFound));
  }
  // A signature at offset 524272 ends at 524279, exactly where the window does. One more byte in
  // front puts its last byte outside, and the file is then quietly taken as not being an archive.
  Bytes far(524273, 0x90);
  append(far, inner.b);
  {
    ArchiveReader r;
    EXPECT_FALSE(openBytes(r, far));
    EXPECT_TRUE(testFrontend.lines.empty());
  }
  // Two archives: the first one wins.
  ArchiveBytes second;
  second.start().file("second.txt", toBytes("y")).end();
  Bytes twice(100, 0);
  append(twice, inner.b);
  append(twice, second.b);
  {
    ArchiveReader r;
    ASSERT_TRUE(openBytes(r, twice));
    EXPECT_EQ(r.archiveStart, 100u);
  }
}

TEST_F(ReaderTest, DamagedArchiveHeader) {
  ArchiveBytes a;
  a.signature();
  Bytes body;
  putU16(body, 0);
  putU32(body, 0);
  // Only the checksum is wrong; the size and the fields are intact, so a tolerant open can still
  // step over this header to the file entry.
  a.raw(blockHeader(blockArchive, 0, body, -1, true)).file("f", toBytes("1")).end();
  writeBytes("a.zyr", a.b);
  {
    ArchiveReader r;
    EXPECT_FALSE(r.openArchive("a.zyr"));
    EXPECT_TRUE(testFrontend.hasLine("The archive header is corrupt"));
    EXPECT_TRUE(testFrontend.hasLine("The archive is either in unknown format or damaged"));
    EXPECT_FALSE(r.isOpen());
  }
  resetTestState();
  ArchiveReader tolerant;
  ASSERT_TRUE(tolerant.open("a.zyr"));
  EXPECT_TRUE(tolerant.isArchive(true));
  EXPECT_GT(tolerant.readHeader(), 0);
}

TEST_F(ReaderTest, NewerEncryptVersionIsRejected) {
  ArchiveBytes a;
  a.signature();
  Bytes body;
  putU16(body, 0);
  putU32(body, 0);
  // The version byte follows the six reserved bytes and is present because of the
  // arcEncryptVersion flag. 37 is one above the highest version used by the encrypted archive
  // tests, 36.
  body.push_back(37);
  a.raw(blockHeader(blockArchive, arcEncryptVersion, body)).end();
  ArchiveReader r;
  EXPECT_FALSE(openBytes(r, a.b));
  EXPECT_EQ(reporterCode(), codeWarning);
}

TEST_F(ReaderTest, FindServiceBlockAndSkipToBlockType) {
  ArchiveBytes a;
  // The first block has a type the reader does not know. Its four added bytes announce 3 bytes of
  // data, so a search passes it only if it honours that size.
  a.start()
      .raw(blockHeader(0x7C, blockHasAddSize, {3, 0, 0, 0}))
      .raw({1, 2, 3})
      .entry(serviceBlock("RR", toBytes("rr")), toBytes("rr"))
      .entry(serviceBlock("TAG", toBytes("t")), toBytes("t"))
      .file("f", toBytes("1"))
      .end();
  ArchiveReader r;
  ASSERT_TRUE(openBytes(r, a.b));
  // Searches run forward from the current position, so each one below has to go back to the first
  // block behind the archive header.
  SavedPosition start(r);
  EXPECT_GT(r.findServiceBlock("TAG"), 0);
  EXPECT_STREQ(r.serviceHeader.name, "TAG");
  start.restore();
  EXPECT_EQ(r.findServiceBlock("tag"), 0);  // exact comparison; stops at the end block
  start.restore();
  EXPECT_GT(r.skipToBlockType(blockFile), 0);
  EXPECT_STREQ(r.fileHeader.name, "f");
  start.restore();
  EXPECT_GT(r.skipToBlockType(blockEnd), 0);
}

TEST_F(ReaderTest, SavedPositionAfterReopenDoesNotSeek) {
  ArchiveBytes a;
  a.start().end();
  writeBytes("a.zyr", a.b);
  DiskFile f;
  ASSERT_TRUE(f.open("a.zyr"));
  f.seek(10);
  SavedPosition saved(f);
  f.close();
  ASSERT_TRUE(f.open("a.zyr"));
  f.seek(3);
  // The position 10 belongs to the first opening of the file. Applying it after a reopen would
  // move an unrelated reader, so the restore does nothing and 3 remains.
  saved.restore();
  EXPECT_EQ(f.tell(), 3);
}

TEST_F(ReaderTest, CreatedFilesAreDeletedByCloseAll) {
  DiskFile kept, created;
  writeBytes("kept", toBytes("k"));
  ASSERT_TRUE(kept.open("kept"));
  ASSERT_TRUE(created.create("new"));
  EXPECT_TRUE(fileExists("new"));
  // Acts on all open DiskFile objects. A file made with create() is treated as unfinished and
  // removed, while one merely opened for reading is closed and kept.
  EXPECT_TRUE(DiskFile::closeAll());
  EXPECT_FALSE(kept.isOpen());
  EXPECT_FALSE(fileExists("new"));
  EXPECT_TRUE(fileExists("kept"));
}

// ---- Unicode names --------------------------------------------------------------

std::u16string decodeCompact(const Bytes& e, const Bytes& field, size_t room = 1024) {
  // Filled with a non-zero unit so that a missing terminator shows up as wrong text instead of
  // passing by luck.
  std::vector<WChar> out(room + 1, 0xFFFF);
  decodeCompactName(e.data(), e.size(), field.data(), field.size(), out.data(), room);
  return std::u16string(out.data());
}

TEST(CompactNames, Examples) {
  // The first byte is a shared high byte, the next holds four 2-bit codes from the top. Code 0
  // takes a byte as it is, and code 1 joins it to the high byte: 04 and 61 give U+0461.
  EXPECT_EQ(decodeCompact({0x04, 0x00, 0x61, 0x62}, {}), u"ab");
  EXPECT_EQ(decodeCompact({0x04, 0x40, 0x61}, {}), u"\u0461");
  // Code 3 copies a run from the narrow name. 0x81 means 1 + 2 = 3 units with a correction byte;
  // 0x41 + 0x20 = 0x61 under high byte 04 gives U+0461. Without the top bit the narrow bytes are
  // copied unchanged, so 07 below copies nine.
  EXPECT_EQ(decodeCompact({0x04, 0xC0, 0x81, 0x20}, {0x41, 0x42, 0x43}), u"\u0461\u0462\u0463");
  Bytes field = toBytes("ABCDEFGHI");
  field.push_back(0);
  append(field, {0x01, 0xC0, 0x07});
  EXPECT_EQ(decodeCompact({0x01, 0xC0, 0x07}, field), u"ABCDEFGHI");
  // A run longer than the room: room - 1 units and the terminator.
  EXPECT_EQ(decodeCompact({0x00, 0xC0, 0x7F}, toBytes("xxxxxxxxxx"), 4), u"xxx");
}

TEST_F(ReaderTest, UnicodeNameFields) {
  // Without a zero byte the field is UTF-8, and decoding stops at the first invalid byte, so "ab"
  // remains before 0x80. With one, the narrow name comes first and the compact form follows; if
  // nothing follows, the entry loses its Unicode flag.
  struct Case {
    Bytes field;
    std::u16string wide;
    bool keepsFlag;
    const char* narrow;
  } cases[] = {
      {{0xF0, 0x9F, 0x98, 0x80, 'a'}, u"\U0001F600a", true, nullptr},
      {{'a', 'b', 0x80, 'c'}, u"ab", true, nullptr},
      {{'a', 'b', 'c', 0x00, 0x04, 0x00, 0x61, 0x62, 0x63}, u"abc", true, "abc"},
      {{'a', 'b', 'c', 0x00}, u"", false, "abc"},
  };
  for (const Case& c : cases) {
    resetTestState();
    EntryBytes e = storedFile("", {});
    e.flags = entUnicode;
    e.name = c.field;
    ArchiveBytes a;
    a.start().entry(e).end();
    ArchiveReader r;
    ASSERT_TRUE(openBytes(r, a.b));
    ASSERT_GT(r.readHeader(), 0);
    EXPECT_EQ(std::u16string(r.fileHeader.nameW), c.wide);
    EXPECT_EQ((r.fileHeader.headFlags & entUnicode) != 0, c.keepsFlag);
    if (c.narrow) {
      EXPECT_STREQ(r.fileHeader.name, c.narrow);
    }
    r.close();
  }
}

TEST_F(ReaderTest, LongNameFieldConsumes4095Bytes) {
  EntryBytes e = storedFile(std::string(5000, 'n'), {});
  e.flags = entSalt;
  // The salt is read 4095 bytes after the name's start.
  e.name.resize(4095);
  // Announces 5000 although 4095 bytes are written. The salt follows directly, so salt[0] is 9
  // only if the reader consumes exactly 4095 bytes, even though it keeps just 1023 characters of
  // the name.
  e.nameSize = 5000;
  e.salt = {9, 8, 7, 6, 5, 4, 3, 2};
  e.headSizeDelta = 0;
  ArchiveBytes a;
  a.start().entry(e).end();
  ArchiveReader r;
  ASSERT_TRUE(openBytes(r, a.b));
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_EQ(strlen(r.fileHeader.name), 1023u);
  EXPECT_EQ(r.fileHeader.salt[0], 9);
}

}  // namespace
