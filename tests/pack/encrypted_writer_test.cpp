// Encrypted archives from the writer: the layout of encrypted entries and
// sealed headers (checked with the test's own walker and the cipher), round
// trips through the reader and the extraction driver, wrong passwords, and
// the password options of zyr a / zyr sfx.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/error_reporter.h"
#include "archive/reader.h"
#include "cli/archive_options.h"
#include "cli/comment_file.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "pack/archive_builder.h"
#include "pack/archive_writer.h"
#include "pack/pack_folder.h"
#include "pack_test_util.h"
#include "stream/cipher.h"
#include "support/test_frontend.h"
#include "support/test_data.h"

namespace fs = std::filesystem;

namespace {

const char kPassword[] = "secret";

class EncryptedWriterTest : public PackFolderTest {
 protected:
  EncryptedWriterTest() : PackFolderTest("pack_crypt_") {}

  // Sizes around the cipher's block size, compressible text, random data and
  // an empty file.
  void makeTree() {
    write("tree/a.txt", bytesOf("hello\n"));
    write("tree/b16.txt", bytesOf("0123456789abcdef"));
    write("tree/empty.txt", {});
    write("tree/sub/text.txt", bytesOf(std::string(40000, 'z') + "tail"));
    write("tree/sub/noise.bin", noiseBytes(70001, 7));
  }
  static const std::vector<const char*>& treeFiles() {
    static const std::vector<const char*> files = {"a.txt", "b16.txt", "empty.txt", "sub/text.txt",
                                                   "sub/noise.bin"};
    return files;
  }

  bool build(const WriterOptions& options, const char* password, bool headers,
             const std::vector<std::string>& paths, const Bytes* comment = nullptr) {
    ArchiveWriter w(options);
    if (password && !w.setPassword(password, headers)) return false;
    if (comment) w.setComment(*comment, false);
    if (!w.create(nativeFromUtf8("out.zyr"))) return false;
    for (const std::string& p : paths)
      if (!w.addPath(nativeFromUtf8(p))) return false;
    return w.finish();
  }

  // Extracts out.zyr into dest/ through the driver; passwords come from the
  // prompt answers given.
  void extract(std::vector<std::string> answers) {
    fs::remove_all("dest");
    fs::create_directories("dest");
    std::string archive = (folder / "out.zyr").string();
    testFrontend.passwords = answers;
    fs::current_path("dest");
    {
      ExtractSettings settings;
      settings.masks.add("*");
      settings.archives.add(archive.c_str());
      Extractor extractor;
      extractor.run(settings);
    }
    fs::current_path(folder);
  }

};

// One block of an archive with sealed headers, decrypted by the test.
struct SealedBlock {
  size_t offset = 0;     // of the salt
  size_t stored = 0;     // salt + encrypted header
  Bytes header;        // headSize bytes, decrypted
  Bytes fill;          // the decrypted fill bytes
  Bytes data;
};

std::vector<SealedBlock> walkSealed(const Bytes& a, const char* password, bool hashVariant) {
  std::vector<SealedBlock> blocks;
  size_t pos = 7 + le16(a, 7 + 5);
  while (pos + 8 + 16 <= a.size()) {
    SealedBlock b;
    b.offset = pos;
    ArchiveCipher cipher;
    cipher.setKey(password, a.data() + pos, hashVariant, false);
    Bytes first(a.begin() + pos + 8, a.begin() + pos + 24);
    cipher.decrypt(first.data(), 16);
    size_t headSize = le16(first, 5);
    size_t m = std::max<size_t>(16, (headSize + 15) / 16 * 16);
    if (headSize < 7 || pos + 8 + m > a.size()) {
      ADD_FAILURE() << "sealed header at " << pos << " does not decrypt";
      break;
    }
    Bytes rest(a.begin() + pos + 24, a.begin() + pos + 8 + m);
    cipher.decrypt(rest.data(), int(rest.size()));
    Bytes all = concat({first, rest});
    b.header.assign(all.begin(), all.begin() + headSize);
    b.fill.assign(all.begin() + headSize, all.end());
    b.stored = 8 + m;
    EXPECT_EQ(le16(b.header, 0), refChecksum(b.header, headSize)) << "block at " << pos;
    uint64_t dataSize = (b.header[2] == 0x74 || b.header[2] == 0x7A) ? le32(b.header, 7) : 0;
    b.data.assign(a.begin() + pos + b.stored, a.begin() + pos + b.stored + size_t(dataSize));
    blocks.push_back(b);
    pos += b.stored + size_t(dataSize);
    if (b.header[2] == 0x7B) break;
  }
  EXPECT_EQ(pos, a.size()) << "the blocks do not end at the end of the archive";
  return blocks;
}

// Offset of the salt in an entry header written by the writer: after the
// fixed part, the name and (service blocks) the extra data.
size_t saltOffset(const Bytes& header, size_t extraSize = 0) {
  size_t fixed = (le16(header, 3) & 0x0100) ? 40 : 32;
  return fixed + le16(header, 26) + extraSize;
}

}  // namespace

TEST_F(EncryptedWriterTest, EntriesExtractWithTheRightPassword) {
  makeTree();
  struct Case {
    bool headers;
    int version;
    int level;
    bool solid;
  } cases[] = {{false, 36, 0, false}, {false, 29, 3, false}, {true, 36, 3, true},
               {true, 29, 0, false},  {false, 36, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.headers ? "-hp" : "-p") + " v" + std::to_string(c.version) + " m" +
                 std::to_string(c.level) + (c.solid ? " solid" : ""));
    WriterOptions o;
    o.level = c.level;
    o.solid = c.solid;
    o.encryptVersion = c.version;
    ASSERT_TRUE(build(o, kPassword, c.headers, {"tree"}));
    extract({kPassword, kPassword});
    EXPECT_EQ(testFrontend.log().find("! "), std::string::npos) << testFrontend.log();
    EXPECT_EQ(errorReporter.getCode(), 0);
    for (const char* f : treeFiles())
      EXPECT_EQ(read(fs::path("dest/tree") / f), read(fs::path("tree") / f)) << f;
    resetTestState();
  }
}

TEST_F(EncryptedWriterTest, EncryptedEntryHeaderLayout) {
  makeTree();
  for (int version : {36, 29}) {
    WriterOptions o;
    o.level = 0;
    o.extTimes = true;
    o.encryptVersion = version;
    ASSERT_TRUE(build(o, kPassword, false, {"tree"}));
    Bytes a = read("out.zyr");
    std::vector<WalkedBlock> blocks = walkArchive(a);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].flags & 0x0080, 0);  // -p leaves the headers in clear
    std::vector<Bytes> salts;
    for (const WalkedBlock& b : blocks) {
      if (b.type != 0x74) continue;
      Bytes name = nameFieldOf(b);
      std::string shown(name.begin(), name.end());
      SCOPED_TRACE(shown + " v" + std::to_string(version));
      if ((b.flags & 0x00E0) == 0x00E0) {
        EXPECT_EQ(b.flags & 0x0404, 0);  // a folder has no data to encrypt
        continue;
      }
      EXPECT_EQ(b.flags & 0x0404, 0x0404);
      EXPECT_EQ(b.header[24], version);  // unpVer
      EXPECT_EQ(b.header[25], 0x30);
      uint32_t unpSize = le32(b.header, 11);
      EXPECT_EQ(b.packSize64 % 16, 0u);
      EXPECT_EQ(b.packSize64, (unpSize + 15u) / 16u * 16u);
      // The salt sits right after the name, the extended times after it.
      size_t at = saltOffset(b.header);
      ASSERT_GE(b.header.size(), at + 8 + 2);
      Bytes salt(b.header.begin() + at, b.header.begin() + at + 8);
      salts.push_back(salt);
      EXPECT_EQ(b.header[at + 8 + 1] & 0x80, 0x80) << "extTimes' modification group follows";
      // The data decrypts under that salt to the file followed by zero fill.
      ArchiveCipher cipher;
      cipher.setKey(kPassword, salt.data(), version >= 36, false);
      Bytes plain = b.data;
      cipher.decrypt(plain.data(), int(plain.size()));
      std::string rel = shown.substr(5);
      for (char& ch : rel)
        if (ch == '\\') ch = '/';
      Bytes original = read(fs::path("tree") / rel);
      ASSERT_EQ(plain.size(), b.packSize64);
      EXPECT_EQ(Bytes(plain.begin(), plain.begin() + unpSize), original);
      EXPECT_EQ(Bytes(plain.begin() + unpSize, plain.end()), Bytes(plain.size() - unpSize, 0));
    }
    ASSERT_EQ(salts.size(), 5u);
    for (size_t i = 0; i < salts.size(); i++)
      for (size_t j = i + 1; j < salts.size(); j++) EXPECT_NE(salts[i], salts[j]) << "fresh salt per entry";
  }
}

TEST_F(EncryptedWriterTest, SealedHeaderLayout) {
  write("d/f.txt", bytesOf("data"));
  fs::create_directories("e");
  WriterOptions o;
  o.level = 0;
  o.extTimes = false;
  o.encryptVersion = 29;
  Bytes comment = bytesOf("Title=Sealed");
  ASSERT_TRUE(build(o, kPassword, true, {"e", "d"}, &comment));
  Bytes a = read("out.zyr");
  // Archive header in clear: flags 0x0080 | 0x0200, headSize 14, encryptVersion.
  EXPECT_EQ(le16(a, 7 + 3) & 0x0280, 0x0280);
  EXPECT_EQ(le16(a, 7 + 5), 14);
  EXPECT_EQ(a[7 + 13], 29);
  EXPECT_EQ(le16(a, 7), refChecksum(Bytes(a.begin() + 7, a.begin() + 21), 14));
  std::vector<SealedBlock> blocks = walkSealed(a, kPassword, false);
  ASSERT_EQ(blocks.size(), 5u);  // CMT, folder e, d\f.txt, folder d, end
  EXPECT_EQ(blocks[0].offset, 21u);
  for (const SealedBlock& b : blocks) EXPECT_EQ(b.fill, Bytes(b.fill.size(), 0));
  // The comment: sealed header and its own encrypted data with a salt.
  const SealedBlock& cmt = blocks[0];
  EXPECT_EQ(cmt.header[2], 0x7A);
  EXPECT_EQ(le16(cmt.header, 3) & 0x0404, 0x0404);
  EXPECT_EQ(cmt.data.size(), 16u);
  EXPECT_NE(Bytes(cmt.data.begin(), cmt.data.begin() + 12), comment);
  // Folder "e": 32 + 1 name byte = 33 bytes -> 8 + 48; the end block's 7 -> 8 + 16.
  EXPECT_EQ(blocks[1].header.size(), 33u);
  EXPECT_EQ(blocks[1].stored, 8u + 48u);
  const SealedBlock& end = blocks.back();
  EXPECT_EQ(end.header[2], 0x7B);
  EXPECT_EQ(end.header.size(), 7u);
  EXPECT_EQ(end.stored, 8u + 16u);
  EXPECT_EQ(le16(end.header, 3) & 0x0004, 0x0004);
  // The file's data is encrypted as with -p, under its own salt.
  const SealedBlock& file = blocks[2];
  EXPECT_EQ(le16(file.header, 3) & 0x0404, 0x0404);
  EXPECT_EQ(file.data.size(), 16u);
}

TEST_F(EncryptedWriterTest, BuilderSealsHeadersTheReaderFinds) {
  // A 13-byte generic block sealed in 8 + 16 bytes, then a file: the reader
  // only finds the file when the sealed sizes are right.
  GenericSpec thirteen;
  thirteen.headType = 0x77;
  thirteen.trailing = bytesOf("123456");
  ArchiveHeaderSpec h;
  h.headFlags = 0x0080 | 0x0200;
  h.encryptVersion = 36;
  ArchiveBuilder b;
  b.signature().archiveHeader(h).sealHeaders(kPassword, true).generic(thirteen);
  size_t genericAt = b.lastBlockOffset();
  b.file("f.txt", bytesOf("built")).end();
  ASSERT_TRUE(b.ok());
  // The end block follows the generic block (8 + 16), the 37-byte header of
  // f.txt (8 + 48) and its 5 data bytes.
  ASSERT_EQ(b.lastBlockOffset() - genericAt, (8u + 16u) + (8u + 48u) + 5u);
  ASSERT_TRUE(b.writeTo("out.zyr"));
  extract({kPassword});
  EXPECT_EQ(read("dest/f.txt"), bytesOf("built")) << testFrontend.log();
  EXPECT_EQ(errorReporter.getCode(), 0);
}

TEST_F(EncryptedWriterTest, EncryptedCommentReadsWithTheHeaderPassword) {
  write("f.txt", bytesOf("x"));
  Bytes comment = bytesOf("Title=Encrypted comment\r\nSilent=1\r\n");
  for (int version : {36, 29}) {
    WriterOptions o;
    o.encryptVersion = version;
    ASSERT_TRUE(build(o, kPassword, true, {"f.txt"}, &comment));
    ExtractSettings settings;
    strcpy(settings.headerPassword, kPassword);
    ArchiveReader r(&settings);
    ASSERT_TRUE(r.openArchive("out.zyr"));
    ByteBuffer text;
    ASSERT_TRUE(r.getComment(text)) << testFrontend.log();
    EXPECT_EQ(Bytes(text.data, text.data + text.size), comment);
  }
  // With -p alone the comment stays readable without any password.
  WriterOptions o;
  ASSERT_TRUE(build(o, kPassword, false, {"f.txt"}, &comment));
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive("out.zyr"));
  ByteBuffer text;
  ASSERT_TRUE(r.getComment(text));
  EXPECT_EQ(Bytes(text.data, text.data + text.size), comment);
  EXPECT_EQ(testFrontend.passwordQuestions, 0);
}

TEST_F(EncryptedWriterTest, WrongPasswordLeavesNoFileWithWrongContent) {
  makeTree();
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "-hp" : "-p");
    WriterOptions o;
    o.level = 3;
    ASSERT_TRUE(build(o, kPassword, headers, {"tree"}));
    extract({"wrong", "wrong"});
    EXPECT_EQ(errorReporter.getCode(), 3) << testFrontend.log();
    bool crcLine = false;
    for (const TestFrontend::Line& l : testFrontend.lines)
      if (l.isError && l.text.rfind("CRC failed in the encrypted file ", 0) == 0) {
        crcLine = true;
        if (headers) {
          EXPECT_NE(l.text.find("out.zyr"), std::string::npos) << l.text;
        }
      }
    EXPECT_TRUE(crcLine) << testFrontend.log();
    // Only the empty file can come out (its CRC holds whatever the key).
    for (auto it = fs::recursive_directory_iterator("dest"); it != fs::recursive_directory_iterator(); ++it)
      if (!it->is_directory()) {
        EXPECT_EQ(it->path().relative_path(), fs::path("dest/tree/empty.txt")) << " was left behind";
      }
    resetTestState();
  }
}

TEST_F(EncryptedWriterTest, PasswordOptions) {
  struct Case {
    std::vector<std::string> args;
    int result;             // of the -p option's parse
    bool headers, ask;
    const char* password;   // expected, when given
  } cases[] = {
      {{"-p", "pw", "out.zyr", "dir"}, 1, false, false, "pw"},
      {{"-p", "out.zyr", "dir"}, 1, false, true, ""},
      {{"out.zyr", "dir", "-hp"}, 1, true, true, ""},
      {{"-psecret", "out.zyr", "dir"}, 1, false, false, "secret"},
      {{"-hp=with space", "out.zyr", "dir"}, 1, true, false, "with space"},
      {{"--comment", "c.txt", "-p", "out.zyr", "dir"}, 1, false, true, ""},
      {{"-p", "caf\xC3\xA9\xE2\x82\xAC", "out.zyr", "dir"}, 1, false, false, "caf\xE9\x80"},
      {{"-p", "\xD0\xB6", "out.zyr", "dir"}, -1, false, false, nullptr},  // not in 1252
      {{"-p", std::string(128, 'x'), "out.zyr", "dir"}, -1, false, false, nullptr},
  };
  static const char* const commentOption[] = {"--comment", nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const std::string& s : c.args) {
      storage.emplace_back(s.begin(), s.end());
      storage.back().push_back(0);
    }
    for (auto& s : storage) argv.push_back(s.data());
    AddCommandOptions o;
    o.positionals = countPositionals(int(argv.size()), argv.data(), commentOption);
    int result = 0;
    for (int i = 0; i < int(argv.size()); i++) {
      std::string arg = argv[i];
      if (arg == "--comment") {
        i++;
        continue;
      }
      if (arg[0] != '-') continue;
      result = parseArchiveOption(int(argv.size()), argv.data(), &i, &o, "a");
      if (result != 1) break;
    }
    EXPECT_EQ(result, c.result);
    if (c.result != 1) continue;
    EXPECT_TRUE(o.encrypt);
    EXPECT_EQ(o.encryptHeaders, c.headers);
    EXPECT_EQ(o.askPassword, c.ask);
    EXPECT_STREQ(o.password, c.password);
    // A password from the command line does not stay in the argument list.
    if (!c.ask) {
      for (char* a : argv) EXPECT_EQ(std::string(a).find(c.password), std::string::npos);
    }
  }
  // -p twice, and a bad --encrypt-version, are refused.
  {
    std::vector<std::string> args = {"-p", "a", "-hp", "b", "out.zyr", "dir"};
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(&s[0]);
    AddCommandOptions o;
    o.positionals = countPositionals(int(argv.size()), argv.data(), nullptr);
    int i = 0;
    EXPECT_EQ(parseArchiveOption(int(argv.size()), argv.data(), &i, &o, "a"), 1);
    i = 2;
    EXPECT_EQ(parseArchiveOption(int(argv.size()), argv.data(), &i, &o, "a"), -1);
    std::string bad = "--encrypt-version=30";
    char* one[] = {&bad[0]};
    i = 0;
    EXPECT_EQ(parseArchiveOption(1, one, &i, &o, "a"), -1);
  }
#ifndef _WIN32
  // Asking without a terminal is an error, not an empty password.
  AddCommandOptions o;
  o.encrypt = o.askPassword = true;
  if (!isatty(0)) {
    EXPECT_FALSE(obtainPassword(&o, "a"));
  }
#endif
}
