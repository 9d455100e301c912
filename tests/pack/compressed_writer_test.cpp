// Compressed archives from the writer: the method bytes of -m1 .. -m5,
// compressed comments as the reader gets them back, and solid archives whose
// skipped entries the driver must still decode to keep the stream in step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/error_reporter.h"
#include "archive/reader.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "pack/archive_writer.h"
#include "pack/pack_folder.h"
#include "pack_test_util.h"
#include "stream/cipher.h"
#include "support/test_frontend.h"
#include "support/test_data.h"

namespace fs = std::filesystem;

namespace {

class CompressedWriterTest : public PackFolderTest {
 protected:
  CompressedWriterTest() : PackFolderTest("pack_lz_") {}

  // Text-like data from a small vocabulary: compressible, with matches at
  // every distance.
  static Bytes wordsText(uint32_t seed, size_t size) {
    return wordText(size, seed,
                    {"setup ", "path ", "Title=", "install\r\n", "the ", "folder ", "Silent",
                     "=1\r\n", "license ", "text "},
                    0);
  }

  // Runs the driver over `archive` (mask "*") inside dest/.
  void extract(const std::string& archive) {
    std::string path = (folder / archive).string();
    fs::current_path("dest");
    {
      ExtractSettings settings;
      settings.masks.add("*");
      settings.archives.add(path.c_str());
      Extractor extractor;
      extractor.run(settings);
    }
    fs::current_path(folder);
  }

  // The "CMT" block of an archive written by the writer (the second block).
  static WalkedBlock commentBlock(const Bytes& archive) {
    std::vector<WalkedBlock> blocks = walkArchive(archive);
    EXPECT_GE(blocks.size(), 2u);
    if (blocks.size() < 2) return WalkedBlock();
    EXPECT_EQ(blocks[1].type, 0x7A);
    EXPECT_EQ(Bytes(blocks[1].header.begin() + 32, blocks[1].header.begin() + 35), bytesOf("CMT"));
    return blocks[1];
  }

};

}  // namespace

TEST_F(CompressedWriterTest, LevelsWriteTheirMethodAndIncompressibleDataIsStored) {
  write("text.txt", wordsText(1, 200000));
  const Bytes noise = noiseBytes(30000, 2);
  write("noise.bin", noise);
  for (int level = 0; level <= 5; level++) {
    SCOPED_TRACE("-m" + std::to_string(level));
    WriterOptions o;
    o.level = level;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.create(nativeFromUtf8("m.zyr")));
    ASSERT_TRUE(w.addPath(nativeFromUtf8("text.txt")));
    ASSERT_TRUE(w.addPath(nativeFromUtf8("noise.bin")));
    ASSERT_TRUE(w.finish()) << w.error();
    std::vector<WalkedBlock> blocks = walkArchive(read("m.zyr"));
    ASSERT_EQ(blocks.size(), 4u);
    // Method byte, unpack version, sizes.
    EXPECT_EQ(blocks[1].header[25], 0x30 + level);
    EXPECT_EQ(blocks[1].header[24], 29);
    EXPECT_EQ(le32(blocks[1].header, 11), 200000u);
    if (level > 0) {
      EXPECT_LT(blocks[1].data.size(), 200000u / 3);
    }
    // Random data does not pay: redone as stored.
    EXPECT_EQ(blocks[2].header[25], 0x30);
    EXPECT_EQ(blocks[2].data, noise);

    ArchiveReader r;
    ASSERT_TRUE(r.openArchive("m.zyr"));
    ASSERT_GT(r.readHeader(), 0);
    EXPECT_EQ(r.fileHeader.method, 0x30 + level);

    fs::remove_all("dest");
    fs::create_directories("dest");
    r.close();
    extract("m.zyr");
    EXPECT_EQ(testFrontend.log().find("! "), std::string::npos) << testFrontend.log();
    EXPECT_EQ(read("dest/text.txt"), read("text.txt"));
    EXPECT_EQ(read("dest/noise.bin"), noise);
    resetTestState();
  }
}

TEST_F(CompressedWriterTest, CompressedCommentsReadBack) {
  write("f.txt", bytesOf("x"));
  const Bytes script = wordsText(3, 6000);
  // UTF-16LE: the same words with a non-ASCII letter that the ANSI code page
  // holds (U+00E9), and the expected ANSI text.
  Bytes wide, ansi;
  for (size_t i = 0; i < 3000; i++) {
    uint8_t c = (i % 97 == 5) ? 0xE9 : script[i];
    wide.push_back(c);
    wide.push_back(0);
    ansi.push_back(c);
  }
  struct Case {
    const char* what;
    int level;
    bool utf16;
    const Bytes* text;
    const Bytes* expected;
  } cases[] = {
      {"8-bit -m3", 3, false, &script, &script},
      {"8-bit -m1", 1, false, &script, &script},
      {"8-bit -m5", 5, false, &script, &script},
      {"UTF-16LE -m3", 3, true, &wide, &ansi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriterOptions o;
    o.level = c.level;
    {
      ArchiveWriter w(o);
      ASSERT_TRUE(w.setComment(*c.text, c.utf16));
      ASSERT_TRUE(w.create(nativeFromUtf8("c.zyr")));
      ASSERT_TRUE(w.addPath(nativeFromUtf8("f.txt")));
      ASSERT_TRUE(w.finish()) << w.error();
    }
    WalkedBlock cmt = commentBlock(read("c.zyr"));
    EXPECT_EQ(cmt.header[25], 0x30 + c.level);
    EXPECT_EQ(le32(cmt.header, 11), c.text->size());
    EXPECT_LT(cmt.data.size(), c.text->size() / 2);
    EXPECT_EQ(le32(cmt.header, 16), refCrc32(c.text->data(), c.text->size()));
    EXPECT_EQ(le32(cmt.header, 28), c.utf16 ? 1u : 0u);

    ArchiveReader r;
    ASSERT_TRUE(r.openArchive("c.zyr"));
    ByteBuffer text;
    ASSERT_TRUE(r.getComment(text)) << testFrontend.log();
    EXPECT_EQ(Bytes(text.data, text.data + text.size), *c.expected);
    // The entry after the comment still extracts (the encoder started afresh).
    r.close();
    fs::remove_all("dest");
    fs::create_directories("dest");
    extract("c.zyr");
    EXPECT_EQ(read("dest/f.txt"), bytesOf("x")) << testFrontend.log();
    EXPECT_EQ(errorReporter.getCode(), 0);
    resetTestState();
  }

  // A comment that compression does not shrink, and -m0, stay stored.
  for (int level : {3, 0}) {
    WriterOptions o;
    o.level = level;
    Bytes small = bytesOf(level ? "Silent=1" : std::string(script.begin(), script.end()));
    ArchiveWriter w(o);
    ASSERT_TRUE(w.setComment(small, false));
    ASSERT_TRUE(w.create(nativeFromUtf8("s.zyr")));
    ASSERT_TRUE(w.addPath(nativeFromUtf8("f.txt")));
    ASSERT_TRUE(w.finish()) << w.error();
    WalkedBlock cmt = commentBlock(read("s.zyr"));
    EXPECT_EQ(cmt.header[25], 0x30);
    EXPECT_EQ(cmt.data, small);
  }
}

TEST_F(CompressedWriterTest, CompressedCommentUnderSealedHeaders) {
  write("f.txt", bytesOf("x"));
  const Bytes script = wordsText(4, 5000);
  for (int version : {36, 29}) {
    SCOPED_TRACE(version);
    WriterOptions o;
    o.level = 3;
    o.encryptVersion = version;
    {
      ArchiveWriter w(o);
      ASSERT_TRUE(w.setPassword("secret", true));
      ASSERT_TRUE(w.setComment(script, false));
      ASSERT_TRUE(w.create(nativeFromUtf8("e.zyr")));
      ASSERT_TRUE(w.addPath(nativeFromUtf8("f.txt")));
      ASSERT_TRUE(w.finish()) << w.error();
    }
    ExtractSettings settings;
    strcpy(settings.headerPassword, "secret");
    ArchiveReader r(&settings);
    ASSERT_TRUE(r.openArchive("e.zyr"));
    // The comment's header as the reader decrypted it: compressed, then
    // encrypted (a multiple of the cipher's block, far below the text size).
    r.seek(int64_t(r.archiveStart) + 7 + r.archiveHeader.headSize);
    ASSERT_GT(r.findServiceBlock("CMT"), 0);
    const EntryHeader& h = r.serviceHeader;
    EXPECT_EQ(h.method, 0x33);
    EXPECT_EQ(h.unpVer, version);
    EXPECT_TRUE(h.headFlags & 0x0004);
    EXPECT_EQ(h.unpSize64, script.size());
    EXPECT_EQ(h.packSize64 % 16, 0u);
    EXPECT_LT(h.packSize64, script.size() / 2);
    ByteBuffer text;
    ASSERT_TRUE(r.getComment(text)) << testFrontend.log();
    EXPECT_EQ(Bytes(text.data, text.data + text.size), script);
  }
}

// Solid -m3 archives whose entries each continue the previous one's data:
// an entry that is not written must still be decoded, or everything after it
// comes out wrong.
TEST_F(CompressedWriterTest, SolidEntriesSkippedAreDecodedWithoutOutput) {
  // Each file repeats most of the one before it, so that matches reach back
  // into the previous entries.
  std::vector<Bytes> contents;
  Bytes base = wordsText(5, 120000);
  std::mt19937 rng(6);
  for (int i = 0; i < 5; i++) {
    Bytes v = base;
    for (int k = 0; k < 200; k++) v[rng() % v.size()] = uint8_t('A' + i);
    contents.push_back(v);
    base = v;
  }
  struct Case {
    const char* what;
    std::vector<std::u16string> names;
    int existing;  // index of a target that exists already (answer "N"), or -1
  } cases[] = {
      {"existing target, answer N", {u"f0.txt", u"f1.txt", u"f2.txt", u"f3.txt", u"f4.txt"}, 1},
      {"existing first target", {u"f0.txt", u"f1.txt", u"f2.txt", u"f3.txt", u"f4.txt"}, 0},
      {"reserved first name", {u"__zyr_meta.dat", u"f1.txt", u"f2.txt", u"f3.txt", u"f4.txt"}, -1},
      {"reserved name inside", {u"f0.txt", u"sub\\__ZYR_x", u"f2.txt", u"f3.txt", u"f4.txt"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriterOptions o;
    o.level = 3;
    o.solid = true;
    {
      ArchiveWriter w(o);
      ASSERT_TRUE(w.create(nativeFromUtf8("solid.zyr")));
      TimeStamp t;
      t.year = 2024, t.month = 5, t.day = 17, t.hour = 12;
      for (size_t i = 0; i < c.names.size(); i++)
        ASSERT_TRUE(w.addMemoryFile(c.names[i], contents[i], t));
      ASSERT_TRUE(w.finish()) << w.error();
    }
    // The layout the case relies on: every entry after the first continues
    // the stream, and compressed well below its size.
    std::vector<WalkedBlock> blocks = walkArchive(read("solid.zyr"));
    ASSERT_EQ(blocks.size(), c.names.size() + 2);
    for (size_t i = 1; i <= c.names.size(); i++) {
      EXPECT_EQ(blocks[i].header[25], 0x33);
      EXPECT_EQ((blocks[i].flags & 0x0010) != 0, i > 1);
    }
    EXPECT_LT(blocks[3].data.size(), contents[2].size() / 20);

    fs::remove_all("dest");
    fs::create_directories("dest");
    const Bytes old = bytesOf("the file that was there before");
    if (c.existing >= 0) write(fs::path("dest") / fs::path(c.names[size_t(c.existing)]), old);
    testFrontend.replaceAnswers = {"N"};
    extract("solid.zyr");
    EXPECT_EQ(testFrontend.log().find("! "), std::string::npos) << testFrontend.log();
    EXPECT_EQ(errorReporter.getCode(), 0) << testFrontend.log();
    EXPECT_EQ(testFrontend.replaceQuestions, c.existing >= 0 ? 1 : 0);
    for (size_t i = 0; i < c.names.size(); i++) {
      std::u16string name = c.names[i];
      for (char16_t& ch : name)
        if (ch == u'\\') ch = u'/';
      fs::path target = fs::path("dest") / fs::path(name);
      SCOPED_TRACE(target.string());
      if (int(i) == c.existing)
        EXPECT_EQ(read(target), old);
      else if (name.find(u"__zyr_") != std::u16string::npos || name.find(u"__ZYR_") != std::u16string::npos)
        EXPECT_FALSE(fs::exists(target));
      else
        EXPECT_EQ(read(target), contents[i]);
    }
    resetTestState();
  }
}
