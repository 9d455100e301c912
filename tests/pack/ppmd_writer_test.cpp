// PPMd archives from the writer (-mp) and the -m5 choice between the LZ
// coder and PPMd, read back through the real extraction driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/error_reporter.h"
#include "cli/archive_options.h"
#include "cli/comment_file.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "pack/pack_folder.h"
#include "pack/ppmd_encoder.h"
#include "pack_test_util.h"
#include "support/test_frontend.h"
#include "support/test_data.h"

namespace fs = std::filesystem;

namespace {

// Words in random order with line breaks: text on which PPMd beats the LZ
// coder by far.
Bytes proseText(uint32_t seed, size_t size) {
  return wordText(size, seed,
                  {"setup", "path", "Title", "install", "the", "folder", "Silent", "license",
                   "text", "program", "files", "window", "dialog", "message", "archive",
                   "extract", "version", "module", "default", "value"},
                  10);
}

// Fixed-size records with a counter: regular binary that LZ codes far
// smaller than PPMd.
Bytes counterRecords(uint32_t first, size_t size) {
  Bytes out;
  for (uint32_t i = first; out.size() < size; i++) {
    uint32_t v = i * 7;
    for (int k = 0; k < 4; k++) out.push_back(uint8_t(v >> (8 * k)));
    out.push_back(uint8_t(i % 3));
    out.insert(out.end(), 3, 0);
  }
  out.resize(size);
  return out;
}

// The order field of a new-model PPMd block header (low 5 bits of its first
// byte) for the order the writer was asked for.
int orderField(int order) {
  if (order <= 16) return order - 1;
  return 16 + (order - 16) / 3 - 1;
}

struct Input {
  std::string name;
  Bytes data;
};

class PpmdWriterTest : public PackFolderTest {
 protected:
  PpmdWriterTest() : PackFolderTest("pack_ppmd_") {}

  // Writes `inputs` (as files on disk, in this order) into a.zyr and returns
  // the file entries' blocks in order; `ppmdEntries` gets the writer's count.
  std::vector<WalkedBlock> pack(const WriterOptions& o, const std::vector<Input>& inputs,
                                int* ppmdEntries = nullptr) {
    fs::remove_all("in");
    fs::create_directories("in");
    ArchiveWriter w(o);
    EXPECT_TRUE(w.create(nativeFromUtf8("a.zyr")));
    for (const Input& in : inputs) {
      write(fs::path("in") / in.name, in.data);
      EXPECT_TRUE(w.addFileAs(nativeFromUtf8("in/" + in.name), WideString(in.name.begin(), in.name.end())));
    }
    EXPECT_TRUE(w.finish()) << w.error();
    if (ppmdEntries) *ppmdEntries = w.ppmdEntries();
    std::vector<WalkedBlock> entries;
    for (const WalkedBlock& b : walkArchive(read("a.zyr")))
      if (b.type == 0x74) entries.push_back(b);
    EXPECT_EQ(entries.size(), inputs.size());
    return entries;
  }

  // Extracts a.zyr with the driver into dest/ and compares every input.
  void extractAndCompare(const std::vector<Input>& inputs) {
    std::string path = (folder / "a.zyr").string();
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

  // Whether an entry's packed data starts with a PPMd block header (bit 7 of
  // its first byte; an LZ table header has it clear).
  static bool startsPpmd(const WalkedBlock& b) { return !b.data.empty() && (b.data[0] & 0x80); }

};

}  // namespace

TEST_F(PpmdWriterTest, PpmdArchivesExtractExactly) {
  const std::vector<Input> inputs = {
      {"text.txt", proseText(1, 300000)},
      {"records.bin", counterRecords(0, 200000)},
      {"empty.txt", {}},
      {"noise.bin", noiseBytes(5000, 2)},
      {"all_bytes.bin", [] {
         Bytes v;
         for (int r = 0; r < 40; r++)
           for (int c = 0; c < 256; c++) v.push_back(uint8_t(c));
         return v;
       }()},
  };
  struct Case {
    int order, megabytes;
    bool solid;
  } cases[] = {{2, 1, false}, {8, 32, false}, {16, 8, true}, {25, 4, false}, {64, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + ", " + std::to_string(c.megabytes) + " MB" +
                 (c.solid ? ", solid" : ""));
    WriterOptions o;
    o.ppmd = true;
    o.ppmdOrder = c.order;
    o.ppmdMegabytes = c.megabytes;
    o.solid = c.solid;
    int ppmdEntries = 0;
    std::vector<WalkedBlock> e = pack(o, inputs, &ppmdEntries);
    ASSERT_EQ(e.size(), inputs.size());
    // Solid archives order their files (by extension and name): entry i is
    // the input of its name.
    size_t textEntry = 0;
    for (size_t i = 0; i < e.size(); i++) {
      Bytes field = nameFieldOf(e[i]);
      const std::string name(field.begin(), field.end());
      size_t j = 0;
      while (j < inputs.size() && inputs[j].name != name) j++;
      ASSERT_LT(j, inputs.size()) << name;
      if (j == 0) textEntry = i;
      SCOPED_TRACE(name);
      EXPECT_EQ(e[i].header[24], 29);
      bool stored = inputs[j].data.empty() || (!c.solid && name == "noise.bin");
      EXPECT_EQ(e[i].header[25], stored ? 0x30 : 0x35);
      if (stored) continue;
      ASSERT_TRUE(startsPpmd(e[i]));
      // The first entry starts the model the options ask for; a solid
      // entry after it continues that model (no new-model bit).
      bool continues = c.solid && i > 0;
      EXPECT_EQ((e[i].flags & 0x0010) != 0, continues);
      EXPECT_EQ((e[i].data[0] & 0x20) != 0, !continues);
      if (!continues) {
        EXPECT_EQ(e[i].data[0] & 0x1F, orderField(c.order));
        EXPECT_EQ(e[i].data[1], c.megabytes - 1);
      }
    }
    EXPECT_EQ(ppmdEntries, c.solid ? 4 : 3);
    EXPECT_LT(e[textEntry].data.size(), inputs[0].data.size() / 4);
    extractAndCompare(inputs);
  }
}

// -m5 takes PPMd per file where the trial says it pays and its decoding
// time fits the budget (a file on its own: about 200 bytes), the LZ coder
// elsewhere; files beyond the sample are coded again from their start by
// the chosen coder.
TEST_F(PpmdWriterTest, LevelFiveChoosesPerFile) {
  const std::vector<Input> inputs = {
      {"tiny.txt", proseText(3, 200)},
      {"big.txt", proseText(4, (1 << 20) + 300000)},
      {"records.bin", counterRecords(0, 100000)},
      {"big_records.bin", counterRecords(5, (1 << 20) + 200000)},
      {"noise.bin", noiseBytes(3000, 6)},
  };
  const bool expectPpmd[] = {true, false, false, false, false};
  WriterOptions o;
  o.level = 5;
  int ppmdEntries = 0;
  std::vector<WalkedBlock> e = pack(o, inputs, &ppmdEntries);
  ASSERT_EQ(e.size(), inputs.size());
  for (size_t i = 0; i < e.size(); i++) {
    SCOPED_TRACE(inputs[i].name);
    bool stored = inputs[i].name == "noise.bin";
    EXPECT_EQ(e[i].header[25], stored ? 0x30 : 0x35);
    if (!stored) {
      EXPECT_EQ(startsPpmd(e[i]), expectPpmd[i]);
    }
  }
  EXPECT_EQ(ppmdEntries, 1);
  // What each choice is worth: the tiny text clearly smaller than with LZ;
  // the big text left to LZ by its decoding cost alone, as PPMd would be
  // smaller; the records smaller than with PPMd.
  auto lzSize = [](const Bytes& data) {
    LzEncoder lz(5);
    Bytes packed;
    lz.beginEntry(false);
    lz.write(data.data(), data.size(), packed);
    lz.finishEntry(packed);
    return packed.size();
  };
  EXPECT_LT(e[0].data.size() * 100, lzSize(inputs[0].data) * 97);
  EXPECT_LT(ppmdTrialSize(inputs[1].data.data(), inputs[1].data.size()) * 100, e[1].data.size() * 97);
  EXPECT_LT(e[3].data.size(), ppmdTrialSize(inputs[3].data.data(), inputs[3].data.size()));
  extractAndCompare(inputs);
}

// With -s the whole archive is one group: one choice per kind of data from
// the group's first bytes, across files, and one decoding budget: PPMd may
// code (LZ bytes + 16 KB a file) / 77 bytes of the group, so a text file
// gets PPMd only after enough LZ-coded bytes.
TEST_F(PpmdWriterTest, LevelFiveChoosesOncePerSolidGroup) {
  const size_t lzForText = size_t(10) << 18, text = size_t(32) << 10;  // 2.5 MB >= 77 x 32 KB
  struct Case {
    const char* what;
    std::vector<Input> inputs;
    std::vector<bool> ppmd;
  } cases[] = {
      // PPMd would be far smaller, but 350 KB in two files may spend 4.9 KB.
      {"text alone", {{"a.txt", proseText(7, 200000)}, {"b.txt", proseText(8, 150000)}}, {false, false}},
      {"records", {{"a.bin", counterRecords(0, 200000)}, {"b.bin", counterRecords(9, 90000)}}, {false, false}},
      // The records let one text file to PPMd, not the second.
      {"text after records",
       {{"a.bin", counterRecords(0, lzForText)}, {"b.txt", proseText(10, text)}, {"c.txt", proseText(11, text)}},
       {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriterOptions o;
    o.level = 5;
    o.solid = true;
    int ppmdEntries = 0;
    std::vector<WalkedBlock> e = pack(o, c.inputs, &ppmdEntries);
    ASSERT_EQ(e.size(), c.inputs.size());
    int expected = 0;
    for (size_t i = 0; i < e.size(); i++) {
      EXPECT_EQ(e[i].header[25], 0x35);
      EXPECT_EQ((e[i].flags & 0x0010) != 0, i > 0);
      // (a solid LZ entry may go on without a header: any first byte)
      if (i == 0 || c.ppmd[i]) EXPECT_EQ(startsPpmd(e[i]), bool(c.ppmd[i])) << i;
      // The group's first PPMd block starts the model.
      if (c.ppmd[i]) EXPECT_EQ((e[i].data[0] & 0x20) != 0, expected == 0) << i;
      expected += c.ppmd[i];
    }
    EXPECT_EQ(ppmdEntries, expected);
    extractAndCompare(c.inputs);
  }
}

TEST_F(PpmdWriterTest, PpmdOptionParsing) {
  struct Case {
    std::vector<std::string> args;  // parsed in order
    int result;                     // of the last one
    bool ppmd;
    int order, megabytes, level;
    const char* error;  // part of the message on stderr
  } cases[] = {
      {{"-mp"}, 1, true, 10, 16, 5, nullptr},
      {{"-mp2"}, 1, true, 2, 16, 5, nullptr},
      {{"-mp64:256"}, 1, true, 64, 256, 5, nullptr},
      {{"-mp12:1"}, 1, true, 12, 1, 5, nullptr},
      {{"-mp6", "-m3"}, 1, false, 6, 16, 3, nullptr},  // the last method option counts
      {{"-m1", "-mp6"}, 1, true, 6, 16, 5, nullptr},
      {{"-mp1"}, -1, false, 0, 0, 0, "-mp1: the PPMd order must be 2 to 64"},
      {{"-mp65"}, -1, false, 0, 0, 0, "the PPMd order must be 2 to 64"},
      {{"-mp123456789012"}, -1, false, 0, 0, 0, "the PPMd order must be 2 to 64"},
      {{"-mp8:0"}, -1, false, 0, 0, 0, "-mp8:0: the PPMd memory must be 1 to 256 MB"},
      {{"-mp8:257"}, -1, false, 0, 0, 0, "the PPMd memory must be 1 to 256 MB"},
      {{"-mpx"}, -1, false, 0, 0, 0, "-mpx: give -mp, -mpORDER or -mpORDER:MB"},
      {{"-mp8:"}, -1, false, 0, 0, 0, "give -mp, -mpORDER or -mpORDER:MB"},
      {{"-mp:16"}, -1, false, 0, 0, 0, "give -mp, -mpORDER or -mpORDER:MB"},
      {{"-mp8:16x"}, -1, false, 0, 0, 0, "give -mp, -mpORDER or -mpORDER:MB"},
      {{"-mp-8"}, -1, false, 0, 0, 0, "give -mp, -mpORDER or -mpORDER:MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    AddCommandOptions o;
    int result = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < int(argv.size()); i++) result = parseArchiveOption(int(argv.size()), argv.data(), &i, &o, "a");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    if (c.error) {
      EXPECT_EQ(err.rfind("zyr: ", 0), 0u) << err;
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
      continue;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(o.writer.ppmd, c.ppmd);
    EXPECT_EQ(o.writer.ppmdOrder, c.order);
    EXPECT_EQ(o.writer.ppmdMegabytes, c.megabytes);
    EXPECT_EQ(o.writer.level, c.level);
  }
  EXPECT_NE(std::string(archiveOptionsHelp()).find("-mp[ORDER[:MB]]"), std::string::npos);
}
