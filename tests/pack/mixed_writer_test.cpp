// -m5: LZ and PPMd blocks mixed inside entries by the writer's encoder,
// read back through the real Decompressor and the extraction driver.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "app/error_reporter.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "pack/archive_writer.h"
#include "pack/entry_encoder.h"
#include "pack/pack_folder.h"
#include "pack/ppmd_encoder.h"
#include "support/test_frontend.h"
#include "support/test_data.h"
#include "unpack/decompressor.h"

namespace fs = std::filesystem;

namespace {

Bytes prose(uint32_t seed, size_t size) {
  return wordText(size, seed,
                  {"setup", "path", "Title", "install", "the", "folder", "Silent", "text",
                   "window", "dialog", "message", "archive", "module", "value"},
                  10);
}

// Records with counters and a little noise: binary that LZ codes much
// smaller than PPMd.
Bytes records(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  Bytes out;
  for (uint32_t i = seed; out.size() < size; i++) {
    uint32_t v = i * 7;
    for (int k = 0; k < 4; k++) out.push_back(uint8_t(v >> (8 * k)));
    out.push_back(uint8_t(rng() % 3));
    out.insert(out.end(), 3, 0);
  }
  out.resize(size);
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class Sink : public PackedSink {
 public:
  bool writePacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
};

class Io : public DecoderIo {
 public:
  Bytes input, output;
  size_t pos = 0;
  int readPacked(uint8_t* buffer, size_t count) override {
    size_t n = std::min(count, input.size() - pos);
    std::memcpy(buffer, input.data() + pos, n);
    pos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* data, size_t size) override { output.insert(output.end(), data, data + size); }
};

// Packed bytes of each entry, coded in pieces of 64 KB as the writer does.
std::vector<Bytes> encodeEntries(EntryEncoder& enc, const std::vector<Bytes>& entries, bool solid) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < entries.size(); i++) {
    Sink sink;
    EXPECT_TRUE(enc.beginEntry(solid && i > 0, &sink));
    for (size_t at = 0; at < entries[i].size(); at += 65536)
      EXPECT_TRUE(enc.encode(entries[i].data() + at, std::min<size_t>(65536, entries[i].size() - at)));
    EXPECT_TRUE(enc.endEntry());
    out.push_back(sink.bytes);
  }
  return out;
}

size_t totalSize(const std::vector<Bytes>& v) {
  size_t n = 0;
  for (const Bytes& b : v) n += b.size();
  return n;
}

std::unique_ptr<EntryEncoder> writerEncoder(bool ppmd, int level) {
  WriterOptions o;
  o.level = level;
  o.ppmd = ppmd;
  bool available = false;
  std::unique_ptr<EntryEncoder> e = makeWriterEncoder(o, &available);
  EXPECT_TRUE(available);
  return e;
}

std::unique_ptr<EntryEncoder> lzEncoder() {
  bool available = false;
  return makeEncoder(5, &available);
}

// LZ-coded bytes that let PPMd code `stretch` bytes after them: PPMd may
// code (LZ bytes + 16 KB a file) / 77 of a stream.
constexpr size_t stretch = size_t(32) << 10;  // the shortest switch
constexpr size_t lzForStretch = size_t(10) << 18;  // 2.5 MB >= 77 x 32 KB

// A tar of binary data and short text as one entry, then a solid entry that
// starts in the other coder than the first ended in. Each stretch of text
// follows enough LZ-coded bytes to be let to PPMd.
TEST(MixedEncoder, SwitchesBothWaysInsideAnEntryAndPaysForIt) {
  std::vector<Bytes> entries = {
      join({records(1u << 24, lzForStretch), prose(1, stretch), records(2u << 24, lzForStretch), prose(3, stretch)}),
      join({records(3u << 24, lzForStretch), prose(5, stretch)}),
  };
  std::unique_ptr<EntryEncoder> mixed = writerEncoder(false, 5);
  std::vector<Bytes> packed = encodeEntries(*mixed, entries, true);
  LzEncodeCounts lz;
  PpmdEncodeCounts ppmd;
  ASSERT_TRUE(mixed->coderCounts(&lz, &ppmd));
  // Entry 1 goes L P L P by its parts, entry 2 L P: LZ -> PPMd three
  // times, PPMd -> LZ once inside entry 1 (entry 2 opens with LZ tables of
  // its own); the PPMd model of entry 1 goes on in both later stretches.
  EXPECT_EQ(lz.ppmdHandovers, 3u);
  EXPECT_EQ(ppmd.tableSwitches, 1u);
  EXPECT_EQ(ppmd.newModels, 1u);
  EXPECT_EQ(ppmd.continuations, 2u);
  EXPECT_EQ(packed[0][0] & 0x80, 0);  // the stream opens with LZ

  Io io;
  Decompressor dec(nullptr);
  dec.io = &io;
  dec.setWindow(nullptr);
  for (size_t i = 0; i < entries.size(); i++) {
    io.input = packed[i];
    io.pos = 0;
    io.output.clear();
    dec.destSize = entries[i].size();
    dec.decode(29, i > 0);
    EXPECT_TRUE(io.output == entries[i]) << i;
  }

  // Smaller than either coder alone.
  size_t lzOnly = totalSize(encodeEntries(*lzEncoder(), entries, true));
  size_t ppmdOnly = totalSize(encodeEntries(*writerEncoder(true, 5), entries, true));
  EXPECT_LT(totalSize(packed), std::min(lzOnly, ppmdOnly)) << lzOnly << " " << ppmdOnly;
}

// Text right at the stream's start, with nothing coded before it: too
// costly to decode for PPMd, whatever the trial says; LZ codes it all.
TEST(MixedEncoder, TextWithoutLzBytesBeforeItStaysLz) {
  std::vector<Bytes> entries = {join({prose(1, 600000), records(2, lzForStretch)})};
  std::unique_ptr<EntryEncoder> mixed = writerEncoder(false, 5);
  encodeEntries(*mixed, entries, true);
  LzEncodeCounts lz;
  PpmdEncodeCounts ppmd;
  ASSERT_TRUE(mixed->coderCounts(&lz, &ppmd));
  EXPECT_EQ(lz.ppmdHandovers, 0u);
  EXPECT_EQ(ppmd.newModels, 0u);
}

// Data of one kind: the mix makes at most a tiny loss against LZ alone,
// which it takes for all of it (PPMd's budget there is below one switch,
// even where PPMd would be smaller).
TEST(MixedEncoder, OneKindOfDataCostsNoMoreThanOneCoder) {
  struct Case {
    const char* what;
    std::vector<Bytes> entries;
  } cases[] = {
      {"text", {prose(7, 900000), prose(8, 500000), prose(9, 3000)}},
      {"binary", {records(10, 900000), records(11, 600000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t lz = totalSize(encodeEntries(*lzEncoder(), c.entries, true));
    size_t ppmd = totalSize(encodeEntries(*writerEncoder(true, 5), c.entries, true));
    size_t mixed = totalSize(encodeEntries(*writerEncoder(false, 5), c.entries, true));
    EXPECT_LE(mixed, lz + lz / 200 + 64) << lz << " " << ppmd;
  }
}

class MixedWriterTest : public PackFolderTest {
 protected:
  MixedWriterTest() : PackFolderTest("pack_mixed_") {}
};

// Through `zyr a -m5`'s writer and the extraction driver: files of both
// kinds and a tar-like file of both, solid and not. PPMd gets f.log when
// solid (after the .bin files, by extension order), and g.txt, small
// enough to be let alone, when not.
TEST_F(MixedWriterTest, MixedFoldersExtractExactly) {
  struct File {
    std::string name;
    Bytes data;
  };
  const std::vector<File> files = {
      {"a.txt", prose(20, 200000)},
      {"b.bin", records(21, lzForStretch)},
      {"c.tar", join({records(22, 280000), prose(23, 400000), records(24, 10000), prose(25, 270000)})},
      {"d.txt", prose(26, 900)},
      {"e.bin", records(27, 700)},
      {"f.log", prose(28, stretch)},
      {"g.txt", prose(29, 150)},
  };
  for (bool solid : {true, false}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    fs::remove_all("in");
    fs::create_directories("in");
    WriterOptions o;
    o.level = 5;
    o.solid = solid;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.create(nativeFromUtf8("a.zyr")));
    for (const File& f : files) {
      write(fs::path("in") / f.name, f.data);
      ASSERT_TRUE(w.addFileAs(nativeFromUtf8("in/" + f.name), WideString(f.name.begin(), f.name.end())));
    }
    ASSERT_TRUE(w.finish()) << w.error();
    EXPECT_GT(w.ppmdEntries(), 0);
    EXPECT_LT(w.ppmdEntries(), int(files.size()));

    fs::remove_all("dest");
    fs::create_directories("dest");
    fs::current_path("dest");
    {
      ExtractSettings settings;
      settings.masks.add("*");
      std::string path = (folder / "a.zyr").string();
      settings.archives.add(path.c_str());
      Extractor extractor;
      extractor.run(settings);
    }
    fs::current_path(folder);
    EXPECT_EQ(errorReporter.getCode(), 0) << testFrontend.log();
    for (const File& f : files) EXPECT_TRUE(read(fs::path("dest") / f.name) == f.data) << f.name;
    resetTestState();
  }
}

}  // namespace
