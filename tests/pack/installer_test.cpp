// Installers: module checks, the translation block, and the archive behind
// them as the module's own reader and message table find them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/messages.h"
#include "archive/reader.h"
#include "pack/archive_builder.h"
#include "pack/archive_writer.h"
#include "pack/installer.h"
#include "pack_test_util.h"
#include "support/test_frontend.h"

namespace fs = std::filesystem;

namespace {

// The 0x90 filler spells no signature, so what checkModule finds comes from bytes a test adds on
// purpose. The size must be at least 2, because the MZ mark is written without a check.
Bytes fakeModule(size_t size) {
  Bytes m(size, 0x90);
  m[0] = 'M';
  m[1] = 'Z';
  return m;
}

// Builds a message key: the CRC-32 of one letter plus the message text, as eight lowercase hex
// digits. %08x pads with zeros, so the nine-byte buffer holds exactly the digits and the
// terminator.
std::string keyOf(const std::string& kindAndText) {
  char key[9];
  snprintf(key, sizeof key, "%08x",
           refCrc32(reinterpret_cast<const uint8_t*>(kindAndText.data()), kindAndText.size()));
  return key;
}

}  // namespace

TEST(Installer, ModuleChecks) {
  std::string error;
  EXPECT_TRUE(checkModule(fakeModule(4096), true, &error));
  EXPECT_FALSE(checkModule(bytesOf(std::string(100, 'x')), false, &error));
  EXPECT_NE(error.find("MZ"), std::string::npos);
  ArchiveBuilder joined;
  // A module with an archive start already behind it is refused. The reported offset is the length
  // of the bytes in front, here 4096.
  joined.raw(fakeModule(4096)).start().end();
  EXPECT_FALSE(checkModule(joined.bytes(), false, &error));
  EXPECT_NE(error.find("offset 4096"), std::string::npos) << error;
  // Six signature bytes stop the translation search; they matter only with translations.
  Bytes six = concat({fakeModule(100), {'Z', 'y', 'r', '!', 0x1A, 0x07}, fakeModule(10)});
  // The same bytes pass or fail by the second argument alone, which says whether translations will
  // follow the module.
  EXPECT_TRUE(checkModule(six, false, &error));
  EXPECT_FALSE(checkModule(six, true, &error));
}

TEST(Installer, TranslationBlockChecks) {
  Bytes block;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(prepareTranslations(bytesOf("***messages**\nx"), &block, &warnings, &error));
  EXPECT_EQ(block, bytesOf(std::string("***messages**\nx") + '\0'));  // terminated
  EXPECT_TRUE(warnings.empty());

  // One star short: the block must open with three stars, and two close the word.
  EXPECT_FALSE(prepareTranslations(bytesOf("**messages**\n"), &block, &warnings, &error));
  EXPECT_NE(error.find("marker"), std::string::npos);
  EXPECT_FALSE(prepareTranslations(bytesOf("\xEF\xBB\xBF***messages**\n"), &block, &warnings, &error));
  EXPECT_NE(error.find("byte order mark"), std::string::npos);
  // The same six signature bytes that ModuleChecks puts in a module are refused inside the block
  // as well.
  EXPECT_FALSE(prepareTranslations(bytesOf("***messages**\nZyr!\x1A\x07"), &block, &warnings, &error));

  // The first line takes 14 bytes and the letter a is byte 14, so the zero lands at offset 15. A
  // zero inside the text only warns: the block comes back unchanged, with no terminator added
  // after the b.
  Bytes withZero = bytesOf("***messages**\na");
  withZero.push_back(0);
  withZero.push_back('b');
  ASSERT_TRUE(prepareTranslations(withZero, &block, &warnings, &error));
  EXPECT_EQ(block, withZero);
  // The vector is shared by all the calls above, so a count of one also shows that the refused
  // blocks left no warnings behind.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("offset 15"), std::string::npos);
}

TEST(Installer, ModuleTranslationsAndArchive) {
  resetTestState();
  static std::atomic<int> counter{0};
  // The counter separates runs inside one process, the clock value those of different processes.
  fs::path dir = fs::temp_directory_path() /
                 ("pack_installer_" + std::to_string(counter++) + "_" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  std::string out = (dir / "setup.exe").string();

  const Bytes module = fakeModule(20000);
  // The key covers the letter s plus the English text, while translate below is given the text
  // alone.
  std::string translations = "***messages**\r\n" + keyOf("sExtracting %s") + "=\"Auspacken %s\"";
  Bytes block;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(prepareTranslations(bytesOf(translations), &block, &warnings, &error));
  {
    // The inner scope ends the writer's life before the file is read back.
    WriterOptions o;
    o.level = 0;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.setComment(bytesOf("Title=Demo\r\nSilent=1\r\n"), false));
    ASSERT_TRUE(w.create(nativeFromUtf8(out)));
    // Prefix parts go out after create and before the first entry, in file order: module, then
    // translations.
    ASSERT_TRUE(w.writePrefix(module.data(), module.size()));
    ASSERT_TRUE(w.writePrefix(block.data(), block.size()));
    ASSERT_TRUE(w.addMemoryFile(u"readme.txt", bytesOf("read me"), TimeStamp()));
    ASSERT_TRUE(w.finish()) << w.error();
    // The block is 38 bytes of text plus its terminator, so the archive starts at 20000 + 39 =
    // 20039.
    EXPECT_EQ(w.archiveStart(), module.size() + block.size());
  }
  std::ifstream f(out, std::ios::binary);
  Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 20000), module);
  // The walk is told where to start; the reader further down gets only the path and must find the
  // same offset itself.
  std::vector<WalkedBlock> blocks = walkArchive(all, module.size() + block.size());
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[1].type, 0x7A);
  EXPECT_EQ(blocks[2].type, 0x74);

  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(out.c_str()));
  EXPECT_EQ(r.archiveStart, module.size() + block.size());
  ByteBuffer comment;
  ASSERT_TRUE(r.getComment(comment));
  // Comparing by pointer and size catches a missing or extra byte, which a zero-terminated compare
  // could miss.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data), comment.size),
            "Title=Demo\r\nSilent=1\r\n");
  r.close();

  MessageTable table;
  table.loadOverrides(out.c_str(), nullptr);
  ASSERT_TRUE(table.hasOverrides());
  char text[256];
  table.translate("Extracting %s", text, sizeof text, nullptr, 0);
  // The %s is still there: translate swaps the format string and does not fill it in.
  EXPECT_STREQ(text, "Auspacken %s");

  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// The script of a compressed installer is compressed too; the module's
// reader unpacks it with a window of its own, behind the module.
TEST(Installer, CompressedScriptIsFound) {
  resetTestState();
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("pack_installer_lz_" + std::to_string(counter++) + "_" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  std::string out = (dir / "setup.exe").string();
  std::string script = "Title=Demo\r\nText\r\n{\r\n";
  // Sixty nearly equal lines give the packer enough repetition to get the script below half its
  // size, as checked further down.
  for (int i = 0; i < 60; i++) script += "Line " + std::to_string(i) + " of the setup text.\r\n";
  script += "}\r\nSilent=1\r\nOverwrite=1\r\n";

  const Bytes module = fakeModule(30000);
  {
    WriterOptions o;
    o.level = 3;
    o.solid = true;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.setComment(bytesOf(script), false));
    ASSERT_TRUE(w.create(nativeFromUtf8(out)));
    ASSERT_TRUE(w.writePrefix(module.data(), module.size()));
    ASSERT_TRUE(w.addMemoryFile(u"readme.txt", bytesOf(script + script), TimeStamp()));
    ASSERT_TRUE(w.finish()) << w.error();
  }
  std::ifstream f(out, std::ios::binary);
  Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  f.close();
  // No translations here, so the archive follows the module directly, at 30000.
  std::vector<WalkedBlock> blocks = walkArchive(all, module.size());
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[1].header[25], 0x33);
  // Shows that the script really was stored packed; otherwise getComment below would succeed
  // without unpacking anything.
  EXPECT_LT(blocks[1].data.size(), script.size() / 2);

  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(out.c_str()));
  EXPECT_EQ(r.archiveStart, module.size());
  ByteBuffer comment;
  ASSERT_TRUE(r.getComment(comment)) << testFrontend.log();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data), comment.size), script);
  // The reader stays where it was: the entries follow as usual.
  ASSERT_GT(r.skipToBlockType(blockFile), 0);
  EXPECT_STREQ(r.fileHeader.name, "readme.txt");
  r.close();

  // The error_code overload does not throw on a file system error, so a failed cleanup cannot fail
  // the test.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
