// The archive writer on real files: layout of what it writes (checked with
// the test's own walker), and round trips through the reader and the
// extraction driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "archive/reader.h"
#include "cli/archive_options.h"
#include "cli/comment_file.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "pack/archive_builder.h"
#include "pack/archive_writer.h"
#include "pack_test_util.h"
#include "support/test_frontend.h"
#include "support/test_data.h"

namespace fs = std::filesystem;

namespace {

// Packs small file trees with ArchiveWriter and checks the result at three levels: raw blocks
// through walkArchive(), parsed headers through ArchiveReader, and unpacked files through
// Extractor. Each test gets a scratch folder that is also the current directory, so the relative
// names used in the tests lie inside it. makeTree() supplies the usual input, and build() runs one
// writer from create() to finish() and leaves its warning count in the fixture. The extraction
// tests step into dest, where the extractor puts its output, and must step back before they
// compare files by relative name.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTestState();
    // The counter separates tests within one process; the clock value in the name separates
    // processes that run side by side with the same seed.
    static std::atomic<int> counter{0};
    original = fs::current_path();
    folder = fs::temp_directory_path() /
             ("pack_writer_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + std::to_string(counter++) + "_" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    fs::current_path(folder);
  }
  void TearDown() override {
    std::error_code ignored;
    // Leave the scratch folder before deleting it: Windows does not remove a directory that is
    // some process's current one. The error_code overloads keep a failed cleanup from throwing out
    // of TearDown().
    fs::current_path(original, ignored);
    removeTree(folder);
  }
  // Read-only files and folders would block the removal.
  static void removeTree(const fs::path& root) {
    std::error_code ignored;
    // The iterator opens a folder when it is incremented, so a folder gets its owner permissions
    // back before the walk descends into it. A root that does not exist yields the end iterator at
    // once, which lets the extraction tests remove "dest" before it has ever been created.
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
  }

  static void write(const fs::path& p, const Bytes& data) {
    // A bare name such as "f.txt" has an empty parent path, and there is no folder to create for
    // it.
    if (!p.parent_path().empty()) fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  static Bytes read(const fs::path& p) {
    // A file that cannot be opened comes back as empty Bytes, the same as a file of length zero.
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // A small tree: files, an empty file, a read-only file, an empty folder,
  // a name outside the OEM code page, data of 300 KB.
  void makeTree() {
    write("tree/a.txt", bytesOf("hello\n"));
    write("tree/empty.txt", {});
    write("tree/ro.txt", bytesOf("read only"));
    // Dropping the three write bits is what later shows up as attribute 0x21 in the entry, and as
    // a missing owner_write bit after extraction.
    fs::permissions("tree/ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    write("tree/sub/b.bin", noiseBytes(300000, 1));
    fs::create_directories("tree/sub/deep");
    write(fs::path(u"tree/\u0436.txt"), bytesOf("zhe"));
    // A modification time with an odd second and a sub-second part.
    setModificationTime("tree/a.txt", 1700000001, 1234567);
    // This has to come after everything is created in tree/sub, since adding b.bin or deep would
    // set the folder's time to now. 5000000 units of 100 ns are half a second.
    setModificationTime("tree/sub", 1600000000, 5000000);
  }

  // Unix seconds plus 100 ns units.
  static void setModificationTime(const char* name, int64_t seconds, uint32_t sub) {
#ifdef _WIN32
    // FILETIME counts 100 ns units from 1601, and the large constant is the distance to 1970. For
    // a.txt: 1700000001 * 10000000 + 116444736000000000 + 1234567 = 133444736011234567.
    uint64_t ft = uint64_t(seconds) * 10000000ull + 116444736000000000ull + sub;
    FILETIME t = {DWORD(ft), DWORD(ft >> 32)};
    // FILE_FLAG_BACKUP_SEMANTICS is needed because CreateFile refuses to open a directory without
    // it, and tree/sub is one.
    HANDLE h = CreateFileA(name, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
#else
    // The first element is the access time, which UTIME_OMIT leaves alone. The sub-second part
    // goes from 100 ns units to nanoseconds: 1234567 becomes 123456700.
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(sub) * 100}};
    ASSERT_EQ(utimensat(AT_FDCWD, name, times, 0), 0);
#endif
  }

  bool build(const WriterOptions& options, const std::vector<std::string>& paths,
             const std::string& out = "out.zyr") {
    // The first step that fails ends the build, and the writer is destroyed on return. The
    // warnings field is updated only once finish() has run, so after an early failure it still
    // holds the count of the build before.
    ArchiveWriter w(options);
    if (!w.create(nativeFromUtf8(out))) return false;
    for (const std::string& p : paths)
      if (!w.addPath(nativeFromUtf8(p))) return false;
    bool ok = w.finish();
    warnings = w.warnings();
    return ok;
  }

  static WriterOptions stored() {
    WriterOptions o;
    // At level 0 entries are stored unchanged, which lets the tests compare a block's data with
    // the file on disk byte for byte.
    o.level = 0;
    return o;
  }

  std::vector<std::string> names(const std::vector<WalkedBlock>& blocks) {
    std::vector<std::string> out;
    // Takes the raw name bytes in archive order and skips blocks that are not entries, such as the
    // archive header and the end block.
    for (const WalkedBlock& b : blocks)
      if (b.type == 0x74) {
        Bytes f = nameFieldOf(b);
        out.push_back(std::string(f.begin(), f.end()));
      }
    return out;
  }

  fs::path original, folder;
  int warnings = 0;
};

}  // namespace

TEST_F(WriterTest, TreeLayoutFlagsAndData) {
  makeTree();
  ASSERT_TRUE(build(stored(), {"tree"}));
  EXPECT_EQ(warnings, 0);
  Bytes a = read("out.zyr");
  std::vector<WalkedBlock> blocks = walkArchive(a);
  ASSERT_GE(blocks.size(), 3u);
  // The whole 13-byte header is pinned, zeros included, so a change to any field of a plain
  // archive header fails here.
  EXPECT_EQ(hexOf(blocks[0].header), "CF 90 73 00 00 0D 00 00 00 00 00 00 00");
  EXPECT_EQ(blocks.back().type, 0x7B);
  // Siblings come in name order, and a folder's own entry follows everything inside it: deep, then
  // sub, with tree at the very end. A folder time restored from such an entry is not disturbed by
  // unpacking the folder's files.
  EXPECT_EQ(names(blocks),
            (std::vector<std::string>{"tree\\a.txt", "tree\\empty.txt", "tree\\ro.txt",
                                      "tree\\sub\\b.bin", "tree\\sub\\deep", "tree\\sub",
                                      "tree\\\xD0\xB6.txt", "tree"}));
  for (const WalkedBlock& b : blocks) {
    if (b.type != 0x74) continue;
    Bytes f = nameFieldOf(b);
    std::string name(f.begin(), f.end());
    bool dir = name == "tree" || name == "tree\\sub" || name == "tree\\sub\\deep";
    SCOPED_TRACE(name);
    EXPECT_EQ(b.header[15], 2);  // host: attributes in the Windows form
    EXPECT_EQ(b.header[25], 0x30);
    EXPECT_TRUE(b.flags & 0x1000);
    // All three bits of 0x00E0 together mark a folder. Compare against the full mask, because a
    // file may carry some of these bits.
    EXPECT_EQ((b.flags & 0x00E0) == 0x00E0, dir);
    // The flag belongs to the one name outside ASCII. Its letter is D0 B6 in UTF-8, so searching
    // for D0 picks it out.
    EXPECT_EQ((b.flags & 0x0200) != 0, name.back() == 't' && name.find('\xD0') != std::string::npos);
    uint32_t attr = le32(b.header, 28);
    // Windows attribute bits: 0x10 is a directory, 0x20 archive, and 0x21 is archive plus
    // read-only (0x01).
    EXPECT_EQ(attr, dir ? 0x10u : name == "tree\\ro.txt" ? 0x21u : 0x20u);
    EXPECT_EQ(b.header[24], dir ? 20 : 29);
    // The packed size at offset 7 and the unpacked size at offset 11 agree because nothing is
    // compressed; a folder has zero for both.
    EXPECT_EQ(le32(b.header, 7), b.data.size());
    EXPECT_EQ(le32(b.header, 11), b.data.size());
    EXPECT_EQ(le32(b.header, 16), dir ? 0u : refCrc32(b.data.data(), b.data.size()));
  }
  // Block 0 is the archive header, so entries start at 1 and b.bin, the fourth name, is block 4.
  EXPECT_EQ(blocks[4].data, read("tree/sub/b.bin"));
}

TEST_F(WriterTest, ExtendedTimesHoldTheSubSecondPart) {
  makeTree();
  ASSERT_TRUE(build(stored(), {"tree/a.txt"}));
  std::vector<WalkedBlock> blocks = walkArchive(read("out.zyr"));
  ASSERT_EQ(blocks.size(), 3u);
  const WalkedBlock& e = blocks[1];
  // The time fields follow the 32 fixed bytes and the name. A file named directly is stored under
  // its last part, here the 5 bytes "a.txt", so they start at 37.
  size_t ext = 32 + le16(e.header, 26);
  uint16_t flags = le16(e.header, ext);
  // Modification time: present, odd second, 1234567 = 0x12D687 in three bytes.
  EXPECT_EQ(flags >> 12, 0x8u | 0x4u | 3u);
  // The three bytes are stored low byte first and come straight after the two flag bytes.
  EXPECT_EQ(hexOf(Bytes(e.header.begin() + ext + 2, e.header.begin() + ext + 5)), "87 D6 12");
  // Access time present too (a DOS time follows its group).
  EXPECT_TRUE((flags >> 4) & 0x8);

  WriterOptions o = stored();
  o.extTimes = false;
  ASSERT_TRUE(build(o, {"tree/a.txt"}, "plain.zyr"));
  blocks = walkArchive(read("plain.zyr"));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_FALSE(blocks[1].flags & 0x1000);
  // Without extended times the header ends with the name: 32 fixed bytes plus the 5 of "a.txt".
  EXPECT_EQ(blocks[1].headSize, 32 + 5);
}

TEST_F(WriterTest, PathsExcludesAndOwnOutput) {
  makeTree();
  WriterOptions o = stored();
  // One pattern of each kind: a wildcard that drops sub\b.bin, a path that drops the empty folder,
  // and a name in the wrong case. The last one matches on Windows only, hence the two expected
  // lists below. Packing "tree/." also leaves the "tree" prefix off the names.
  o.excludes = {"*.bin", "sub/deep", "EMPTY.TXT"};
  // The archive is written inside the tree it archives: it never takes itself in.
  ASSERT_TRUE(build(o, {"tree/."}, "tree/self.zyr"));
  // A second run replaces it, again without taking in the old one.
  ASSERT_TRUE(build(o, {"tree/."}, "tree/self.zyr"));
  std::vector<std::string> n = names(walkArchive(read("tree/self.zyr")));
#ifdef _WIN32
  std::vector<std::string> expected = {"a.txt", "ro.txt", "sub", "\xD0\xB6.txt"};
#else
  std::vector<std::string> expected = {"a.txt", "empty.txt", "ro.txt", "sub", "\xD0\xB6.txt"};
#endif
  EXPECT_EQ(n, expected);

  // The table fixes these rules: '/' in a pattern equals '\' in a name, a pattern without a folder
  // is tried on the last part of the name, '*' runs across separators, and a bare folder name does
  // not match what lies below it.
  struct Case {
    const char* pattern;
    std::u16string name;
    bool match;
  } cases[] = {
      {"*.txt", u"a\\b.txt", true},  {"a/*.txt", u"a\\b.txt", true}, {"b.txt", u"a\\b.txt", true},
      {"a", u"a\\b.txt", false},     {"?.txt", u"ab.txt", false},    {"a\\b*", u"a\\b\\c", true},
      {"*", u"x", true},             {"x*y", u"xaay", true},         {"x*y", u"xaaz", false},
      // A star in the pattern is always a wildcard, even where the name has one.
      {"*a", u"*ba", true},
  };
  for (const Case& c : cases) EXPECT_EQ(matchesExclude(c.pattern, c.name), c.match) << c.pattern;
}

TEST_F(WriterTest, CommentBlockFollowsTheArchiveHeader) {
  write("f.txt", bytesOf("x"));
  write("script.txt", bytesOf("Title=\xC3\xA9t\xC3\xA9\r\n"));  // UTF-8, non-ASCII
  Bytes text;
  bool utf16 = false;
  std::string error;
  ASSERT_TRUE(loadCommentFile("script.txt", "auto", &text, &utf16, &error)) << error;
  EXPECT_TRUE(utf16);
  // Eleven characters give 22 bytes of UTF-16, low byte first and without a byte order mark. The
  // two-byte C3 A9 becomes the single unit E9 00.
  EXPECT_EQ(hexOf(text), "54 00 69 00 74 00 6C 00 65 00 3D 00 E9 00 74 00 E9 00 0D 00 0A 00");
  ArchiveWriter w(stored());
  ASSERT_TRUE(w.setComment(text, utf16));
  ASSERT_TRUE(w.create(nativeFromUtf8("c.zyr")));
  ASSERT_TRUE(w.addPath(nativeFromUtf8("f.txt")));
  ASSERT_TRUE(w.finish());
  std::vector<WalkedBlock> blocks = walkArchive(read("c.zyr"));
  // Archive header, comment, f.txt and the end block. The comment set before create() lands ahead
  // of the first entry.
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[1].type, 0x7A);
  EXPECT_EQ(Bytes(blocks[1].header.begin() + 32, blocks[1].header.end()), bytesOf("CMT"));
  EXPECT_EQ(le32(blocks[1].header, 28), 1u);
  EXPECT_EQ(blocks[1].data, text);

  // The reader gets it back in the ANSI code page.
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive("c.zyr"));
  ByteBuffer comment;
  ASSERT_TRUE(r.getComment(comment));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data), comment.size), "Title=\xE9t\xE9\r\n");

  // Other forms of the file.
  struct Case {
    // Under "auto", plain ASCII stays 8-bit, while a byte order mark is dropped and leads to
    // UTF-16 even for a lone 'a'. E9 followed by 'b' is no valid UTF-8 sequence. A named encoding
    // overrides detection: "ansi" keeps C3 A9 as two bytes, "utf16" widens 'a' to 61 00.
    Bytes file;
    const char* encoding;
    bool utf16;
    Bytes stored;
  } cases[] = {
      {{'a', 'b'}, "auto", false, {'a', 'b'}},
      {{0xE9, 'b'}, "auto", false, {0xE9, 'b'}},  // not UTF-8: 8-bit as it is
      {{0xFF, 0xFE, 'a', 0}, "auto", true, {'a', 0}},
      {{0xEF, 0xBB, 0xBF, 'a'}, "auto", true, {'a', 0}},
      {{0xC3, 0xA9}, "ansi", false, {0xC3, 0xA9}},
      {{'a'}, "utf16", true, {'a', 0}},
  };
  for (const Case& c : cases) {
    write("c.txt", c.file);
    ASSERT_TRUE(loadCommentFile("c.txt", c.encoding, &text, &utf16, &error)) << error;
    EXPECT_EQ(utf16, c.utf16) << hexOf(c.file);
    EXPECT_EQ(hexOf(text), hexOf(c.stored));
  }
}

TEST_F(WriterTest, LargeSizeFieldsWhenNeeded) {
  EXPECT_FALSE(needsLargeSizes(0xFFFFFFFEull, false));
  EXPECT_TRUE(needsLargeSizes(0xFFFFFFFFull, false));  // would read as "size absent"
  EXPECT_TRUE(needsLargeSizes(0x100000000ull, false));
  // With the second argument true the limit is 0xF0000000, which is 256 MiB below the 4 GiB mark.
  EXPECT_FALSE(needsLargeSizes(0xEFFFFFFFull, true));
  EXPECT_TRUE(needsLargeSizes(0xF0000000ull, true));

  // A 6 GiB entry header (data area left out) reads back with its 64-bit sizes.
  EntrySpec big = fileEntry("big.bin", {});
  // The flag announces the high halves of the sizes. The sizes end in 5 and 7 so that swapped
  // fields would show, and their low halves have the top bit set, so a sign extension would show
  // too.
  big.headFlags |= 0x0100;
  big.packSize = 0x180000000ull + 5;
  big.unpSize = 0x180000000ull + 7;
  ArchiveBuilder b;
  b.start().entry(big);
  ASSERT_TRUE(b.writeTo("big.zyr"));
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive("big.zyr"));
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_EQ(r.lastBlockType, 0x74);
  EXPECT_EQ(r.fileHeader.packSize64, 0x180000005ull);
  EXPECT_EQ(r.fileHeader.unpSize64, 0x180000007ull);
  EXPECT_EQ(r.computedHeadCrc, r.fileHeader.headCrc);
}

TEST_F(WriterTest, ReaderReadsBackEveryField) {
  makeTree();
  WriterOptions o = stored();
  o.unicode = UnicodeMode::compact;
  ASSERT_TRUE(build(o, {"tree"}));
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive("out.zyr"));
  std::vector<std::u16string> wideNames;
  while (r.readHeader() > 0) {
    // The end block is a valid header as well, so the loop has to leave before the checks meant
    // for entries.
    if (r.lastBlockType == blockEnd) break;
    ASSERT_EQ(r.lastBlockType, blockFile);
    ASSERT_EQ(r.computedHeadCrc, r.fileHeader.headCrc);
    const EntryHeader& h = r.fileHeader;
    wideNames.push_back(std::u16string(h.nameW));
    if (std::u16string(h.nameW) == u"tree\\a.txt") {
      EXPECT_EQ(h.mtime.subSecond, 1234567u);
      // A DOS time counts in steps of two seconds, so an odd second can only come from the
      // extended time field.
      EXPECT_EQ(h.mtime.second % 2, 1u);
      EXPECT_EQ(h.unpSize64, 6u);
      EXPECT_EQ(h.fileCrc, refCrc32(bytesOf("hello\n").data(), 6));
      EXPECT_TRUE(h.atime.isSet());
    }
    r.seekToNextBlock();
  }
  EXPECT_EQ(wideNames, (std::vector<std::u16string>{u"tree\\a.txt", u"tree\\empty.txt",
                                                    u"tree\\ro.txt", u"tree\\sub\\b.bin",
                                                    u"tree\\sub\\deep", u"tree\\sub",
                                                    u"tree\\\u0436.txt", u"tree"}));
}

TEST_F(WriterTest, ExtractionReproducesTheTree) {
  makeTree();
  for (UnicodeMode mode : {UnicodeMode::autoSelect, UnicodeMode::utf8, UnicodeMode::compact}) {
    WriterOptions o = stored();
    o.unicode = mode;
    ASSERT_TRUE(build(o, {"tree"}));
    removeTree("dest");
    fs::create_directories("dest");
    // The path must be absolute, because the current directory changes before the archive is
    // opened.
    std::string archive = (folder / "out.zyr").string();
    fs::current_path("dest");
    {
      ExtractSettings settings;
      settings.masks.add("*");
      settings.archives.add(archive.c_str());
      Extractor extractor;
      extractor.run(settings);
    }
    fs::current_path(folder);
    EXPECT_EQ(testFrontend.log().find("! "), std::string::npos) << testFrontend.log();
    for (const char* f : {"a.txt", "empty.txt", "ro.txt", "sub/b.bin"}) {
      EXPECT_EQ(read(fs::path("dest/tree") / f), read(fs::path("tree") / f)) << f;
    }
    EXPECT_EQ(read(fs::path(u"dest/tree/\u0436.txt")), bytesOf("zhe"));
    EXPECT_TRUE(fs::is_directory("dest/tree/sub/deep"));
    EXPECT_EQ(fs::last_write_time("dest/tree/a.txt"), fs::last_write_time("tree/a.txt"));
    // This holds although b.bin and deep were created inside the folder during extraction: the
    // folder's time has to be set after its contents.
    EXPECT_EQ(fs::last_write_time("dest/tree/sub"), fs::last_write_time("tree/sub"));
    EXPECT_EQ(fs::status("dest/tree/ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    // Each mode starts from the same state that SetUp() provides.
    resetTestState();
  }
}

TEST_F(WriterTest, FailureLeavesNothingBehind) {
  write("old.zyr", bytesOf("previous"));
  write("f.txt", bytesOf("x"));
  {
    ArchiveWriter w(stored());
    ASSERT_TRUE(w.create(nativeFromUtf8("old.zyr")));
    // The missing prefix file makes the writer fail for good: finish() returns false as well, and
    // the error text names the file.
    EXPECT_FALSE(w.writePrefixFile(nativeFromUtf8("missing-module.exe")));
    EXPECT_FALSE(w.finish());
    EXPECT_NE(w.error().find("missing-module.exe"), std::string::npos) << w.error();
  }
  // create() on an existing archive must leave the old contents in place until finish() succeeds.
  EXPECT_EQ(read("old.zyr"), bytesOf("previous"));
  size_t files = 0;
  for (auto& e : fs::directory_iterator(folder)) (void)e, files++;
  // The two files are old.zyr and f.txt, counted after the writer has been destroyed.
  EXPECT_EQ(files, 2u);  // no temporary file left
  // A missing input is a warning; the rest is written.
  ASSERT_TRUE(build(stored(), {"nothing-here", "f.txt"}));
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(names(walkArchive(read("out.zyr"))), std::vector<std::string>{"f.txt"});
}

TEST_F(WriterTest, CompressedAndSolidArchivesExtract) {
  makeTree();
  // Long runs of one letter are sure to compress, unlike the tiny files and the noise in
  // makeTree(). The two files lie in different folders, so other entries come between them in the
  // archive.
  write("tree/text.txt", bytesOf(std::string(50000, 'a') + "tail"));
  write("tree/sub/more.txt", bytesOf(std::string(30000, 'b') + "tail"));
  for (bool solid : {false, true}) {
    WriterOptions o;
    o.level = 3;
    o.solid = solid;
    ASSERT_TRUE(build(o, {"tree"}));
    std::vector<WalkedBlock> blocks = walkArchive(read("out.zyr"));
    EXPECT_EQ((blocks[0].flags & 0x0008) != 0, solid);
    int compressed = 0;
    for (const WalkedBlock& b : blocks) {
      if (b.type != 0x74 || (b.flags & 0x00E0) == 0x00E0) continue;
      uint8_t method = b.header[25];
      // The writer may store an entry even at level 3, so the solid flag is checked on entries
      // with another method, and the count below requires at least the two text files.
      if (method != 0x30) {
        // Solid: every compressed entry after the first continues the stream.
        EXPECT_EQ((b.flags & 0x0010) != 0, solid && compressed > 0);
        compressed++;
      }
    }
    EXPECT_GE(compressed, 2);
    removeTree("dest");
    fs::create_directories("dest");
    std::string archive = (folder / "out.zyr").string();
    fs::current_path("dest");
    {
      ExtractSettings settings;
      settings.masks.add("*");
      settings.archives.add(archive.c_str());
      Extractor extractor;
      extractor.run(settings);
    }
    fs::current_path(folder);
    EXPECT_EQ(testFrontend.log().find("! "), std::string::npos) << testFrontend.log();
    // For the solid archive this also proves that decoding carries on correctly from one entry to
    // the next, across folders and stored entries.
    for (const char* f : {"a.txt", "ro.txt", "sub/b.bin", "text.txt", "sub/more.txt"})
      EXPECT_EQ(read(fs::path("dest/tree") / f), read(fs::path("tree") / f)) << f << " solid " << solid;
    resetTestState();
  }
}
