// Hostile and damaged archives: what they may not do to the destination and
// to the entries around them. Every archive is laid out byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/messages.h"
#include "archive/block_bytes.h"
#include "archive/crypt_bytes.h"
#include "archive/error_code_probe.h"
#include "archive/reader.h"
#include "driver/extract_bytes.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "extract/target_files.h"
#include "platform/folder_scanner.h"
#include "platform/timestamp.h"

namespace fs = std::filesystem;

namespace {

class HostileArchiveTest : public WorkDir {
 protected:
  void extract(const ArchiveBytes& a) { extractBytes(folder, a.b); }
  // The archive's comment as the module reads it ("<none>" without one),
  // and the memory taken for it.
  std::string commentOf(const ArchiveBytes& a, size_t* capacity = nullptr) {
    writeBytes("c.zyr", a.b);
    ArchiveReader r;
    if (!r.openArchive("c.zyr")) return "<no archive>";
    ByteBuffer text;
    if (!r.getComment(text)) return "<none>";
    if (capacity) *capacity = text.capacity;
    return std::string(reinterpret_cast<char*>(text.data), text.size);
  }
  std::string dest(const std::string& name) {
    return readText((folder / "dest" / name).string().c_str());
  }
  bool inDest(const std::string& name) { return fileExists((folder / "dest" / name).string()); }
};

// Two bytes of flags and the groups of an extended-time record.
Bytes extTimes(uint16_t flags, const Bytes& groups) {
  Bytes b;
  putU16(b, flags);
  append(b, groups);
  return b;
}

Bytes utf16(const std::string& ascii) {
  Bytes b;
  for (char c : ascii) putU16(b, uint8_t(c));
  return b;
}

// A name field of the compact form: `narrow`, a zero byte, then `wide`
// (ASCII only) coded unit by unit as low bytes under a zero high byte.
Bytes compactName(const std::string& narrow, const std::string& wide) {
  Bytes b = toBytes(narrow);
  b.push_back(0);
  b.push_back(0);  // high byte
  for (size_t i = 0; i < wide.size(); i++) {
    if (i % 4 == 0) b.push_back(0);  // four literal units follow
    b.push_back(uint8_t(wide[i]));
  }
  return b;
}

TEST_F(HostileArchiveTest, DamagedEntryHeaderIsPassedOverAndTheNextEntryExtracted) {
  // The entry claims 100 name bytes and holds 5: its fields overrun the
  // header, but its packed size says where the next block begins.
  EntryBytes broken = storedFile("x.txt", toBytes("lost data"));
  broken.nameSize = 100;
  ArchiveBytes a;
  a.start()
      .entry(broken, toBytes("lost data"))
      .entry(serviceBlock("ACL", toBytes("not for the previous file")),
             toBytes("not for the previous file"))
      .file("next.txt", toBytes("still here"))
      .end();
  extract(a);
  EXPECT_EQ(dest("next.txt"), "still here") << testFrontend.log();
  EXPECT_FALSE(inDest("x.txt"));
  EXPECT_TRUE(testFrontend.hasLine("The file \"???\" header is corrupt")) << testFrontend.log();
  EXPECT_EQ(reporterCode(), codeCrc);
}

TEST_F(HostileArchiveTest, DamagedServiceBlockLeavesTheNextOneToItsFile) {
  EntryBytes broken = serviceBlock("XX", toBytes("junk"));
  broken.nameSize = 40;  // the tag runs past the header
  EntryBytes stream = serviceBlock("STM", toBytes("stream"));
  stream.extra = {':', 0, 's', 0};
  ArchiveBytes a;
  a.start()
      .file("a.txt", toBytes("file"))
      .entry(broken, toBytes("junk"))
      .entry(stream, toBytes("stream"))
      .file("b.txt", toBytes("b"))
      .end();
  extract(a);
  EXPECT_EQ(dest("a.txt"), "file");
  EXPECT_EQ(dest("b.txt"), "b");
  EXPECT_EQ(reporterCode(), codeCrc) << testFrontend.log();
#ifdef _WIN32
  // Streams are written on Windows only; Wine makes a file of the full name.
  EXPECT_EQ(dest("a.txt:s"), "stream") << testFrontend.log();
#endif
}

TEST_F(HostileArchiveTest, ServiceBlocksWithExtendedTimesKeepTheirExtraData) {
  struct Case {
    const char* what;
    Bytes times;
    Bytes trailing;  // further bytes after the parsed fields (flag 0x0008)
  };
  Case cases[] = {
      {"modification time only", extTimes(0x8000, {}), {}},
      {"sub-seconds and a creation time", extTimes(0xF800, {1, 2, 3, 0xD6, 0x63, 0xB1, 0x58}), {}},
      {"further bytes after the times", extTimes(0xD000, {9}), {7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetTestState();
    EntryBytes stream = serviceBlock("STM", toBytes("stream data"));
    stream.extra = utf16(":s");
    stream.flags = entExtTime;
    stream.extTimes = c.times;
    if (!c.trailing.empty()) {
      stream.flags |= entExtraBytes;
      stream.trailing = c.trailing;
      stream.crcToParsedEnd = true;
    }
    ArchiveBytes a;
    a.start()
        .file("a.txt", toBytes("first"))
        .entry(stream, toBytes("stream data"))
        .file("b.txt", toBytes("second"))
        .end();
    writeBytes("s.zyr", a.b);
    ArchiveReader r;
    ASSERT_TRUE(r.openArchive("s.zyr"));
    ASSERT_GT(r.readHeader(), 0);
    r.seekToNextBlock();
    ASSERT_GT(r.readHeader(), 0);
    ASSERT_EQ(r.lastBlockType, blockService);
    const ByteBuffer& extra = r.serviceHeader.extraData;
    EXPECT_EQ(Bytes(extra.data, extra.data + extra.size), utf16(":s"));
    EXPECT_FALSE(r.headerBroken) << testFrontend.log();
    r.seekToNextBlock();
    ASSERT_GT(r.readHeader(), 0);
    EXPECT_EQ(std::string(r.fileHeader.name), "b.txt");
    r.close();
  }
  // A comment whose block carries times is still the comment.
  resetTestState();
  EntryBytes cmt = serviceBlock("CMT", toBytes("Title=timed"));
  cmt.flags = entExtTime;
  cmt.extTimes = extTimes(0xC000, {});
  ArchiveBytes a;
  a.start().entry(cmt, toBytes("Title=timed")).file("f.txt", toBytes("f")).end();
  EXPECT_EQ(commentOf(a), "Title=timed") << testFrontend.log();
  extract(a);
  EXPECT_EQ(dest("f.txt"), "f");
  EXPECT_EQ(reporterCode(), 0) << testFrontend.log();
}

TEST_F(HostileArchiveTest, NamesLongerThanTheBuffersAreNeverCut) {
  // Cut to 1023 bytes this name would end in ".exe".
  std::string name;
  for (int i = 0; i < 509; i++) name += "d\\";
  name += "x.exe.txt";
  ASSERT_EQ(name.size(), 1027u);
  EntryBytes narrow = storedFile(name, toBytes("payload"));
  EntryBytes utf8 = narrow;  // the same bytes as a UTF-8 name
  utf8.flags = entUnicode;
  for (const EntryBytes* e : {&narrow, &utf8}) {
    resetTestState();
    fs::remove_all(folder / "dest");
    ArchiveBytes a;
    a.start().entry(*e, toBytes("payload")).file("after.txt", toBytes("after")).end();
    extract(a);
    EXPECT_FALSE(inDest("d")) << testFrontend.log();
    EXPECT_EQ(dest("after.txt"), "after");
    bool reported = false;
    for (const auto& line : testFrontend.lines)
      reported |= line.isError && line.text.find("its name is too long") != std::string::npos;
    EXPECT_TRUE(reported) << testFrontend.log();
    EXPECT_EQ(reporterCode(), codeWarning);
  }
}

TEST_F(HostileArchiveTest, StoredDataShorterThanDeclaredEndsAtTheBytesWritten) {
  Bytes data(1000, 'a');
  EntryBytes big = storedFile("big.bin", data);
  big.unpSize = 2000000;  // the CRC matches the 1,000 bytes given
  ArchiveBytes a;
  a.start().entry(big, data).file("next.txt", toBytes("n")).end();
  extract(a);
  EXPECT_EQ(fs::file_size(folder / "dest" / "big.bin"), 1000u) << testFrontend.log();
  EXPECT_TRUE(testFrontend.hasLine("The data of big.bin ends before its recorded size"))
      << testFrontend.log();
  EXPECT_EQ(dest("next.txt"), "n");
  EXPECT_EQ(reporterCode(), codeCrc);
}

TEST_F(HostileArchiveTest, ServiceDataTakesOnlyTheMemoryItsDataProduces) {
  EntryBytes cmt = serviceBlock("CMT", toBytes("A"));
  cmt.unpSize = 0xFFFFFFF0;  // declared; one stored byte given
  ArchiveBytes a;
  a.start().entry(cmt, toBytes("A")).file("f", toBytes("1")).end();
  size_t capacity = 0;
  EXPECT_EQ(commentOf(a, &capacity), "A");
  EXPECT_LT(capacity, size_t(1) << 20);
}

TEST_F(HostileArchiveTest, TheNameActuallyUsedIsChecked) {
  // The wide name is the one created: a reserved wide name behind a harmless
  // narrow one is not extracted, and a wide name with a colon gives way to
  // the narrow name.
  EntryBytes reserved = storedFile("ok.txt", toBytes("secret"));
  reserved.name = compactName("ok.txt", "__zyr_secret");
  reserved.flags = entUnicode;
  EntryBytes colon = storedFile("ab.txt", toBytes("colon"));
  colon.name = compactName("ab.txt", "ab:c.txt");
  colon.flags = entUnicode;
  ArchiveBytes a;
  a.start().entry(reserved, toBytes("secret")).entry(colon, toBytes("colon")).end();
  extract(a);
  EXPECT_FALSE(inDest("__zyr_secret"));
  EXPECT_FALSE(inDest("ok.txt"));
  EXPECT_FALSE(inDest("ab:c.txt"));
  EXPECT_EQ(dest("ab.txt"), "colon") << testFrontend.log();
}

TEST_F(HostileArchiveTest, EntriesNeverChangeTheDestinationFolderItself) {
  fs::create_directories(folder / "dest" / "sub");
  TimeStamp before = splitDosTime(0x2A43B000);  // 2001-02-03 22:00:00
  ASSERT_TRUE(osSetFileTimesByName("dest", nullptr, &before, nullptr, nullptr));
  ArchiveBytes a;
  a.start();
  for (const char* name : {".", "sub\\..", "./."}) {
    EntryBytes e = storedFile(name, {});
    e.flags = entDirMask;
    e.attr = 0x17;  // read-only, hidden, system
    a.entry(e);
    // Security for the entry just made: never for the destination.
    a.entry(serviceBlock("ACL", toBytes("not a descriptor")), toBytes("not a descriptor"));
  }
  a.end();
  extract(a);
  FileRecord record;
  ASSERT_TRUE(lookup("dest", nullptr, &record));
  EXPECT_EQ(record.mtime.year, before.year) << testFrontend.log();
  EXPECT_EQ(record.mtime.day, before.day);
  EXPECT_EQ(record.mtime.minute, before.minute);
  EXPECT_EQ(record.attributes & 0x07u, 0u);
  EXPECT_EQ(reporterCode(), 0) << testFrontend.log();
}

TEST_F(HostileArchiveTest, WrongHeaderPasswordIsOneFailureWithOneMessage) {
  SealedArchive sealed("right", 36, saltBytes(3));
  sealed.start().file("f.txt", toBytes("x")).end();
  writeBytes("e.zyr", sealed.a.b);
  ExtractSettings settings;
  textCopy(settings.headerPassword, "wrong", sizeof settings.headerPassword);
  ArchiveReader r(&settings);
  EXPECT_FALSE(r.openArchive("e.zyr"));
  EXPECT_TRUE(testFrontend.hasLine("CRC failed in the encrypted file e.zyr (wrong password ?)"))
      << testFrontend.log();
  EXPECT_FALSE(testFrontend.hasLine("The archive is either in unknown format or damaged"))
      << testFrontend.log();
  EXPECT_EQ(reporterCode(), codeCrc);
}

#ifndef _WIN32
// Links already in the destination (made here with the POSIX call; the
// Windows build meets them in the end-to-end tests under Wine).
TEST_F(HostileArchiveTest, ReplacingALinkReplacesTheLinkNeverItsTarget) {
  writeBytes("victim.txt", toBytes("untouched"));
  fs::create_directories(folder / "dest");
  ASSERT_EQ(symlink("../victim.txt", (folder / "dest" / "link.txt").c_str()), 0);
  ASSERT_EQ(symlink("../nowhere.txt", (folder / "dest" / "dangling.txt").c_str()), 0);
  fs::permissions(folder / "victim.txt", fs::perms::owner_read | fs::perms::group_read);
  // What the module's replace prompt does before "Y": never through the link.
  EXPECT_TRUE(clearAttributes("dest/link.txt", nullptr));
  testFrontend.replaceAnswers = {"Y", "Y"};
  ArchiveBytes a;
  a.start().file("link.txt", toBytes("new")).file("dangling.txt", toBytes("new too")).end();
  extract(a);
  EXPECT_EQ(readText("victim.txt"), "untouched");
  EXPECT_FALSE(fileExists((folder / "nowhere.txt").string()));
  EXPECT_FALSE(fs::is_symlink(folder / "dest" / "link.txt"));
  EXPECT_EQ(dest("link.txt"), "new");
  EXPECT_EQ(dest("dangling.txt"), "new too");
  EXPECT_EQ(fs::status(folder / "victim.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_EQ(reporterCode(), 0) << testFrontend.log();
}

TEST_F(HostileArchiveTest, FolderLinksLeadingOutsideAreRefused) {
  fs::create_directories(folder / "outside");
  fs::create_directories(folder / "dest" / "real");
  ASSERT_EQ(symlink("../outside", (folder / "dest" / "out").c_str()), 0);
  ASSERT_EQ(symlink("real", (folder / "dest" / "in").c_str()), 0);
  EntryBytes outFolder = storedFile("out", {});
  outFolder.flags = entDirMask;
  outFolder.attr = 0x10;
  ArchiveBytes a;
  a.start()
      .entry(outFolder)
      .file("out\\x.txt", toBytes("escaped"))
      .file("out\\new\\y.txt", toBytes("escaped"))
      .file("in\\z.txt", toBytes("inside"))
      .end();
  extract(a);
  EXPECT_TRUE(fs::is_empty(folder / "outside")) << testFrontend.log();
  EXPECT_EQ(dest("real/z.txt"), "inside");
  EXPECT_TRUE(testFrontend.hasLine(
      "Not extracted, its path leads outside the destination folder: out\\x.txt"))
      << testFrontend.log();
  EXPECT_EQ(reporterCode(), codeWarning);
}

// The folders of one entry are remembered for the next ones: a link that
// leads outside below them is still found, also after entries in the same
// folders and after a link among them was replaced by a file.
TEST_F(HostileArchiveTest, LinksBelowFoldersAlreadyUsedAreStillRefused) {
  fs::create_directories(folder / "outside");
  fs::create_directories(folder / "dest" / "a" / "b");
  ASSERT_EQ(symlink("../../../outside", (folder / "dest" / "a" / "b" / "out").c_str()), 0);
  ASSERT_EQ(symlink("../../../outside", (folder / "dest" / "a" / "b" / "gone").c_str()), 0);
  testFrontend.replaceAnswers = {"Y"};
  ArchiveBytes a;
  a.start()
      .file("a\\b\\first.txt", toBytes("1"))
      .file("a\\b\\out\\x.txt", toBytes("escaped"))
      .file("a\\b\\second.txt", toBytes("2"))
      .file("a\\b\\out\\deeper\\y.txt", toBytes("escaped"))
      .file("a\\b\\gone", toBytes("a file now"))
      .file("a\\b\\gone\\z.txt", toBytes("escaped"))
      .end();
  extract(a);
  EXPECT_TRUE(fs::is_empty(folder / "outside")) << testFrontend.log();
  EXPECT_EQ(dest("a/b/first.txt"), "1");
  EXPECT_EQ(dest("a/b/second.txt"), "2");
  EXPECT_EQ(dest("a/b/gone"), "a file now");
  EXPECT_TRUE(fs::is_symlink(folder / "dest" / "a" / "b" / "out"));
  for (const char* name : {"a\\b\\out\\x.txt", "a\\b\\out\\deeper\\y.txt"})
    EXPECT_TRUE(testFrontend.hasLine(std::string("Not extracted, its path leads outside the destination folder: ") +
                                     name))
        << testFrontend.log();
}
#endif

}  // namespace
