// --filter in the writer (every filter read back exactly through the real
// extraction driver, the automatic x86 filter against none, the option's
// errors) and the order of files in solid archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/error_reporter.h"
#include "cli/filter_option.h"
#include "cli/archive_options.h"
#include "cli/comment_file.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "pack/archive_writer.h"
#include "pack/pack_folder.h"
#include "pack_test_util.h"
#include "support/test_frontend.h"

namespace fs = std::filesystem;

namespace {

// ELF-like code: an ELF signature, then instruction-like filler with near
// calls and jumps to a few fixed targets. Their relative operands all
// differ, their absolute targets repeat: what the x86 filter is for.
void putLe(Bytes& b, size_t at, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; k++) b[at + k] = uint8_t(v >> (8 * k));
}

// An x86-64 ELF header whose one executable loadable segment spans
// [codeStart, codeEnd), its program header right after it (64 + 56 bytes).
Bytes elfHeader(uint64_t codeStart, uint64_t codeEnd) {
  Bytes h = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
  h.resize(120, 0);
  putLe(h, 18, 62, 2);   // x86-64
  putLe(h, 32, 64, 8);   // program headers at 64
  putLe(h, 54, 56, 2);   // of 56 bytes
  putLe(h, 56, 1, 2);    // one
  putLe(h, 64, 1, 4);    // loadable
  putLe(h, 68, 5, 4);    // read and execute
  putLe(h, 72, codeStart, 8);
  putLe(h, 96, codeEnd - codeStart, 8);
  return h;
}

Bytes elfLike(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  Bytes out = elfHeader(120, size);
  static const uint8_t filler[][4] = {{0x48, 0x89, 0xE5, 0x90}, {0x48, 0x83, 0xEC, 0x10},
                                      {0x31, 0xC0, 0x5D, 0xC3}, {0x8B, 0x45, 0xFC, 0x90}};
  const uint32_t targets[] = {0x1000, 0x2340, 0x8000, 0x10010, 0x20400, 0x31000};
  while (out.size() + 5 < size) {
    uint32_t r = rng() % 8;
    if (r < 3) {
      uint32_t pos = uint32_t(out.size());
      uint32_t rel = targets[rng() % 6] - (pos + 5);
      out.push_back(r == 0 ? 0xE9 : 0xE8);
      for (int k = 0; k < 4; k++) out.push_back(uint8_t(rel >> (8 * k)));
    } else {
      const uint8_t* f = filler[rng() % 4];
      out.insert(out.end(), f, f + 4);
    }
  }
  out.resize(size, 0x90);
  return out;
}

// Four interleaved slowly changing 8-bit channels (like 32-bit samples or
// RGBA pixels): small deltas per channel, little to match as it is.
Bytes channels4(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  Bytes out(size);
  uint8_t v[4] = {10, 80, 150, 220};
  for (size_t i = 0; i < size; i++) {
    uint8_t& c = v[i % 4];
    c = uint8_t(c + int(rng() % 5) - 2);
    out[i] = c;
  }
  return out;
}

struct Input {
  std::string name;
  Bytes data;
};

class FilterWriterTest : public PackFolderTest {
 protected:
  FilterWriterTest() : PackFolderTest("pack_filter_") {}

  // Writes `inputs` into `archive` (stored under their names, '/' as '\\')
  // and returns its file entries' blocks.
  std::vector<WalkedBlock> pack(const WriterOptions& o, const std::vector<Input>& inputs,
                                const std::string& archive = "a.zyr") {
    fs::remove_all("in");
    ArchiveWriter w(o);
    EXPECT_TRUE(w.create(nativeFromUtf8(archive)));
    for (const Input& in : inputs) {
      write(fs::path("in") / in.name, in.data);
      WideString stored(in.name.begin(), in.name.end());
      for (WChar& c : stored)
        if (c == u'/') c = u'\\';
      EXPECT_TRUE(w.addFileAs(nativeFromUtf8("in/" + in.name), stored));
    }
    EXPECT_TRUE(w.finish()) << w.error();
    std::vector<WalkedBlock> entries;
    for (const WalkedBlock& b : walkArchive(read(archive)))
      if (b.type == 0x74) entries.push_back(b);
    EXPECT_EQ(entries.size(), inputs.size());
    return entries;
  }

  // Extracts `archive` with the driver into dest/ and compares every input.
  void extractAndCompare(const std::vector<Input>& inputs, const std::string& archive = "a.zyr") {
    std::string path = (folder / archive).string();
    fs::remove_all("dest");
    fs::create_directories("dest");
    fs::current_path("dest");
    {
      ExtractSettings settings;
      settings.masks.add("*");
      settings.archives.add(path.c_str());
      Extractor extractor;
      extractor.run(settings);
    }
    fs::current_path(folder);
    EXPECT_EQ(testFrontend.log().find("! "), std::string::npos) << testFrontend.log();
    EXPECT_EQ(errorReporter.getCode(), 0) << testFrontend.log();
    for (const Input& in : inputs) {
      SCOPED_TRACE(in.name);
      ASSERT_TRUE(fs::exists(fs::path("dest") / in.name));
      EXPECT_TRUE(read(fs::path("dest") / in.name) == in.data);
    }
    resetTestState();
  }

  static WriterOptions withFilter(const char* text, int level = 3, bool solid = false) {
    WriterOptions o;
    o.level = level;
    o.solid = solid;
    EXPECT_TRUE(parseLzFilter(text, o.filter)) << text;
    return o;
  }

  // The stored names of an archive's entries (files and folders), in order.
  static std::vector<std::string> entryNames(const std::string& archive) {
    std::vector<std::string> names;
    for (const WalkedBlock& b : walkArchive(read(archive)))
      if (b.type == 0x74) {
        Bytes n = nameFieldOf(b);
        names.push_back(std::string(n.begin(), n.end()));
      }
    return names;
  }

};

}  // namespace

TEST_F(FilterWriterTest, EveryFilterExtractsExactly) {
  // Each filter on data it suits and on data it does not (the filter then
  // runs over bytes with nothing to gain), plain and solid; an entry's
  // packed bytes must differ from the unfiltered coding, or the filter was
  // never applied.
  const std::vector<Input> inputs = {
      {"code.bin", elfLike(1, 300000)},
      {"samples.raw", channels4(2, 200000)},
      {"small.txt", bytesOf("tiny")},
      {"empty", {}},
  };
  const std::vector<WalkedBlock> plain = pack(withFilter("none"), inputs, "none.zyr");
  const char* const filters[] = {"delta:4", "delta:1", "delta:32", "rgb:100", "audio:2",
                                 "audio:4", "ia64",    "byteescape", "x86",   "x86e9"};
  for (const char* f : filters) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE(std::string(f) + (solid ? " solid" : ""));
      std::vector<WalkedBlock> e = pack(withFilter(f, 3, solid), inputs);
      if (!solid) EXPECT_FALSE(e[0].data == plain[0].data && e[1].data == plain[1].data);
      extractAndCompare(inputs);
    }
  }
  // The filters that suit the data shrink it.
  EXPECT_LT(pack(withFilter("delta:4"), inputs)[1].data.size(), plain[1].data.size());
  EXPECT_LT(pack(withFilter("x86"), inputs)[0].data.size(), plain[0].data.size());
}

TEST_F(FilterWriterTest, AutomaticFilterTakesExecutablesFromLevelThree) {
  const Bytes code = elfLike(7, 400000);
  Bytes notElf = code;
  notElf[0] = 'X';  // the same bytes without the signature: not an executable
  const std::vector<Input> inputs = {{"prog", code}, {"data", notElf}};
  for (int level : {2, 3, 5}) {
    SCOPED_TRACE(level);
    std::vector<WalkedBlock> autoE = pack(withFilter("auto", level), inputs, "auto.zyr");
    std::vector<WalkedBlock> noneE = pack(withFilter("none", level), inputs, "none.zyr");
    if (level >= 3) {
      EXPECT_LT(autoE[0].data.size() * 100, noneE[0].data.size() * 95)
          << autoE[0].data.size() << " vs " << noneE[0].data.size();
    } else {
      EXPECT_TRUE(autoE[0].data == noneE[0].data);
    }
    // Recognised by content, not by name.
    EXPECT_TRUE(autoE[1].data == noneE[1].data);
    extractAndCompare(inputs, "auto.zyr");
    extractAndCompare(inputs, "none.zyr");
  }
  // The default is auto.
  EXPECT_TRUE(pack(WriterOptions(), inputs, "default.zyr")[0].data ==
              pack(withFilter("auto"), inputs, "auto.zyr")[0].data);
}

TEST_F(FilterWriterTest, AutomaticFilterTakesOnlyCodeThatItShrinks) {
  // Data the x86 filter ruins: one call-like record repeated, which the
  // filter turns into a different absolute target at every position.
  Bytes table;
  while (table.size() < 150000) table.insert(table.end(), {0xE8, 0x00, 0x01, 0x00, 0x00, 0x90});
  const Bytes code = elfLike(3, 200000);
  Bytes codeThenData = code;  // the segment covers the code alone
  codeThenData.insert(codeThenData.end(), table.begin(), table.end());
  Bytes dataAsCode = elfHeader(120, 120 + table.size());  // "code" that is data
  dataAsCode.insert(dataAsCode.end(), table.begin(), table.end());
  Bytes otherMachine = code;
  otherMachine[18] = 183;  // AArch64: no x86 code in it
  // Solid archives sort by name: the entry whose coding without the filter
  // is taken comes first, and the others go on from the coder chosen.
  const std::vector<Input> inputs = {
      {"code_then_data", codeThenData}, {"a_data_as_code", dataAsCode}, {"arm", otherMachine}};
  for (int level : {3, 5}) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE(std::to_string(level) + (solid ? " solid" : ""));
      std::vector<WalkedBlock> autoE = pack(withFilter("auto", level, solid), inputs, "auto.zyr");
      extractAndCompare(inputs, "auto.zyr");
      if (solid) continue;
      std::vector<WalkedBlock> noneE = pack(withFilter("none", level), inputs, "none.zyr");
      std::vector<WalkedBlock> allE = pack(withFilter("x86", level), inputs, "x86.zyr");
      // The code is filtered, the table after it is not.
      EXPECT_LT(autoE[0].data.size() * 100, noneE[0].data.size() * 97);
      EXPECT_LT(autoE[0].data.size(), allE[0].data.size());
      // A code range that the filter does not shrink is left as it is.
      EXPECT_LE(autoE[1].data.size(), noneE[1].data.size());
      EXPECT_TRUE(autoE[2].data == noneE[2].data);
    }
  }
}

TEST_F(FilterWriterTest, FilterOptionParsing) {
  struct Case {
    std::vector<std::string> args;
    int result;
    LzFilterChoice::Mode mode;
  } cases[] = {
      {{"--filter=delta:4"}, 1, LzFilterChoice::fixed},
      {{"--filter", "rgb:640"}, 1, LzFilterChoice::fixed},
      {{"--filter=audio:2"}, 1, LzFilterChoice::fixed},
      {{"--filter=ia64"}, 1, LzFilterChoice::fixed},
      {{"--filter=byteescape"}, 1, LzFilterChoice::fixed},
      {{"--filter=x86"}, 1, LzFilterChoice::fixed},
      {{"--filter=x86e9"}, 1, LzFilterChoice::fixed},
      {{"--filter=none"}, 1, LzFilterChoice::off},
      {{"--filter=none", "--filter=auto"}, 1, LzFilterChoice::automatic},
      {{"--filter=delta:0"}, -1, LzFilterChoice::automatic},
      {{"--filter=delta:33"}, -1, LzFilterChoice::automatic},
      {{"--filter=delta"}, -1, LzFilterChoice::automatic},
      {{"--filter=rgb:"}, -1, LzFilterChoice::automatic},
      {{"--filter=X86"}, -1, LzFilterChoice::automatic},
      {{"--filter="}, -1, LzFilterChoice::automatic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    AddCommandOptions o;
    int result = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < int(argv.size()); i++)
      result = parseArchiveOption(int(argv.size()), argv.data(), &i, &o, "a");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    if (c.result < 0) {
      std::string value = c.args.back().substr(strlen("--filter="));
      // The reason, then the command's usage line and where to read more.
      EXPECT_EQ(err, "zyr: --filter takes delta:N, rgb:WIDTH, audio:CHANNELS, ia64, "
                     "byteescape, x86, x86e9, auto or none, not '" + value + "'\n"
                     "usage: zyr a [options] [--] ARCHIVE PATH...\n"
                     "try 'zyr a --help'\n");
      continue;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(o.writer.filter.mode, c.mode);
  }
  // A separate value is not taken for the archive or a path.
  std::string args[] = {"--filter", "x86", "out.zyr", "dir"};
  char* argv[] = {&args[0][0], &args[1][0], &args[2][0], &args[3][0]};
  EXPECT_EQ(countPositionals(4, argv, nullptr), 2);
  {
    testing::internal::CaptureStderr();
    AddCommandOptions o;
    int i = 0;
    EXPECT_EQ(parseArchiveOption(1, argv, &i, &o, "sfx"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zyr: --filter needs a value\nusage: zyr sfx [options] [--] OUT.exe PATH...\n"
              "try 'zyr sfx --help'\n");
  }
  EXPECT_NE(std::string(archiveOptionsHelp()).find("--filter=F"), std::string::npos);
}

TEST_F(FilterWriterTest, SolidArchivesOrderFilesByExtensionAndName) {
  // Given in an order that matches none of the keys.
  const std::vector<std::string> given = {"z\\b.TXT", "readme", "a.c", "y\\A.txt", ".profile",
                                          "x\\b.h", "w\\a.txt", "B.C", "v.tar.gz"};
  std::vector<Input> inputs;
  for (size_t i = 0; i < given.size(); i++) {
    std::string onDisk = given[i];
    for (char& c : onDisk)
      if (c == '\\') c = '/';
    inputs.push_back({onDisk, bytesOf("data " + std::to_string(i))});
  }
  pack(withFilter("auto", 3, false), inputs);
  std::vector<std::string> plain = entryNames("a.zyr");
  EXPECT_EQ(plain, given);

  pack(withFilter("auto", 3, true), inputs);
  // Extension (folded), then name (folded), then the path itself; names
  // without an extension (a leading dot starts a name) first.
  const std::vector<std::string> sorted = {".profile", "readme", "a.c", "B.C", "v.tar.gz",
                                           "x\\b.h",  "w\\a.txt", "y\\A.txt", "z\\b.TXT"};
  EXPECT_EQ(entryNames("a.zyr"), sorted);
  extractAndCompare(inputs);

  // Folder entries stay after every file, contents before their folders.
  fs::remove_all("t");
  write("t/sub/deep/k.txt", bytesOf("k"));
  write("t/sub/j.c", bytesOf("j"));
  write("t/i.txt", bytesOf("i"));
  write("t/h.c", bytesOf("h"));
  WriterOptions o = withFilter("auto", 3, true);
  ArchiveWriter w(o);
  ASSERT_TRUE(w.create(nativeFromUtf8("t.zyr")));
  ASSERT_TRUE(w.addPath(nativeFromUtf8("t")));
  ASSERT_TRUE(w.finish()) << w.error();
  std::vector<std::string> names = entryNames("t.zyr");
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"t\\h.c", "t\\sub\\j.c", "t\\i.txt", "t\\sub\\deep\\k.txt"}));
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("t\\sub\\deep"), at("t\\sub"));
  EXPECT_LT(at("t\\sub"), at("t"));
  EXPECT_EQ(at("t"), 6);
}

TEST_F(FilterWriterTest, SolidOrderKeepsTheFirstOfTwoSameNames) {
  // Two sources under one stored name: the one given first is kept, as in
  // a non-solid archive, whatever the sort does.
  write("one/x.txt", bytesOf("first"));
  write("two/x.txt", bytesOf("second"));
  WriterOptions o = withFilter("auto", 3, true);
  ArchiveWriter w(o);
  ASSERT_TRUE(w.create(nativeFromUtf8("a.zyr")));
  ASSERT_TRUE(w.addFileAs(nativeFromUtf8("one/x.txt"), u"x.txt"));
  ASSERT_TRUE(w.addFileAs(nativeFromUtf8("two/x.txt"), u"x.txt"));
  ASSERT_TRUE(w.finish()) << w.error();
  EXPECT_EQ(w.warnings(), 1);
  extractAndCompare({{"x.txt", bytesOf("first")}});
}
