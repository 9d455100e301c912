// Worker threads in the writer: an archive written with several threads is
// byte for byte the one written on the calling thread alone, at every level
// and with every option that changes the coded data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/pack_folder.h"
#include "cli/filter_option.h"
#include "platform/paths.h"
#include "support/test_data.h"

namespace fs = std::filesystem;

namespace {

Bytes words(uint32_t seed, size_t size) {
  return wordText(size, seed,
                  {"alpha ", "beta ", "gamma\n", "delta ", "installer ", "window ",
                   "{ return x; }\n", "setup "},
                  0);
}

// Code-like bytes behind an ELF signature, so that the automatic filter
// takes them from -m3 up.
Bytes codeLike(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  Bytes out = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
  out.resize(64, 0);
  while (out.size() + 5 < size) {
    if (rng() % 3 == 0) {
      uint32_t rel = 0x4000u - uint32_t(out.size());
      out.push_back(0xE8);
      for (int k = 0; k < 4; k++) out.push_back(uint8_t(rel >> (8 * k)));
    } else {
      static const uint8_t f[] = {0x48, 0x89, 0xE5, 0x90};
      out.insert(out.end(), f, f + 4);
    }
  }
  out.resize(size, 0x90);
  return out;
}

// Not random: the same salts in both runs of a comparison.
void countingSalt(void* context, uint8_t salt[8]) {
  uint64_t& n = *static_cast<uint64_t*>(context);
  n++;
  for (int i = 0; i < 8; i++) salt[i] = uint8_t(n >> (8 * i)) ^ uint8_t(0x5A + i);
}

// The comment block carries the time it was written: its checksum and time
// field are set to zero for the comparison.
void maskCommentTime(Bytes& archive) {
  for (const WalkedBlock& b : walkArchive(archive))
    if (b.type == 0x7A) {
      for (size_t at : {0, 1, 20, 21, 22, 23}) archive[b.offset + at] = 0;
      return;
    }
  ADD_FAILURE() << "no comment block";
}

struct Case {
  const char* name;
  int level;
  bool solid, ppmd;
  const char* filter;    // nullptr: automatic
  const char* password;  // nullptr: none
  int encryptVersion;
  uint64_t volumeSize;
  bool comment;
};

class ThreadedWriterTest : public PackFolderTest {
 protected:
  ThreadedWriterTest() : PackFolderTest("pack_threads_") {}
  void SetUp() override {
    PackFolderTest::SetUp();
    // Small and large files of each kind, an empty one, one that does not
    // compress (stored on the second try), one larger than the writer's
    // read chunk, a folder, and a name given twice.
    write("in/a.txt", words(1, 5000));
    write("in/b.txt", words(2, 70000));
    write("in/big.txt", words(3, (1 << 20) + 300000));
    write("in/noise.bin", noiseBytes(90000, 4));
    write("in/tiny.bin", noiseBytes(7, 5));
    write("in/empty.txt", {});
    write("in/lib/x.so", codeLike(6, 400000));
    write("in/lib/y.so", codeLike(7, 30000));
    write("in/mixed.dat", [] {
      Bytes m = words(8, 300000), n = codeLike(9, 300000);
      m.insert(m.end(), n.begin(), n.end());
      return m;
    }());
    for (int i = 0; i < 12; i++) write("in/many/" + std::to_string(i) + ".c", words(20 + i, 800 + 900 * i));
  }

  // The archive of `folder` with options `o`, packed on one thread into
  // archives[0] and on `many` into archives[1].
  void packOnOneAndMany(const char* folder, WriterOptions o, unsigned many, Bytes archives[2]) {
    o.extTimes = false;
    for (unsigned threads : {1u, many}) {
      o.threads = threads;
      ArchiveWriter w(o);
      const std::string name = threads == 1 ? "one.zyr" : "many.zyr";
      ASSERT_TRUE(w.create(nativeFromUtf8(name)));
      ASSERT_TRUE(w.addPath(nativeFromUtf8(folder)));
      ASSERT_TRUE(w.finish()) << w.error();
      archives[threads == 1 ? 0 : 1] = read(name);
    }
  }

  // The bytes of every file the writer produced, in order.
  std::vector<Bytes> pack(const Case& c, unsigned threads, const std::string& archive) {
    WriterOptions o;
    o.level = c.level;
    o.solid = c.solid;
    o.ppmd = c.ppmd;
    o.threads = threads;
    o.encryptVersion = c.encryptVersion;
    o.volumeSize = c.volumeSize;
    // Reading a file may set its access time, which the next run would store.
    o.extTimes = false;
    if (c.filter) EXPECT_TRUE(parseLzFilter(c.filter, o.filter));
    ArchiveWriter w(o);
    uint64_t salts = 0;
    w.setSaltSource(countingSalt, &salts);
    if (c.password) EXPECT_TRUE(w.setPassword(c.password, false));
    if (c.comment) EXPECT_TRUE(w.setComment(words(99, 3000), false));
    EXPECT_TRUE(w.create(nativeFromUtf8(archive)));
    EXPECT_TRUE(w.addPath(nativeFromUtf8("in")));
    EXPECT_TRUE(w.addFileAs(nativeFromUtf8("in/a.txt"), u"in\\b.txt"));  // given twice
    EXPECT_TRUE(w.finish()) << w.error();
    EXPECT_EQ(w.warnings(), 1);  // the name given twice
    std::vector<Bytes> files;
    for (const NativePath& n : w.outputNames()) files.push_back(read(utf8FromNative(n)));
    if (c.comment && !files.empty()) maskCommentTime(files[0]);
    return files;
  }
};

TEST_F(ThreadedWriterTest, ManyThreadsWriteTheBytesOfOne) {
  const Case cases[] = {
      {"m0", 0, false, false, nullptr, nullptr, 36, 0, false},
      {"m1", 1, false, false, nullptr, nullptr, 36, 0, false},
      {"m2", 2, false, false, nullptr, nullptr, 36, 0, false},
      {"m3", 3, false, false, nullptr, nullptr, 36, 0, true},
      {"m4", 4, false, false, nullptr, nullptr, 36, 0, false},
      {"m5", 5, false, false, nullptr, nullptr, 36, 0, true},
      {"mp", 3, false, true, nullptr, nullptr, 36, 0, false},
      {"m3 solid", 3, true, false, nullptr, nullptr, 36, 0, false},
      {"m5 solid", 5, true, false, nullptr, nullptr, 36, 0, false},
      {"mp solid", 3, true, true, nullptr, nullptr, 36, 0, false},
      {"m3 delta filter", 3, false, false, "delta:4", nullptr, 36, 0, false},
      {"m2 x86 filter", 2, false, false, "x86", nullptr, 36, 0, false},
      {"m3 no filter", 3, false, false, "none", nullptr, 36, 0, false},
      {"m3 password", 3, false, false, nullptr, "secret", 36, 0, true},
      {"m5 password v29", 5, false, false, nullptr, "secret", 29, 0, false},
      {"m1 volumes", 1, false, false, nullptr, nullptr, 36, 40000, false},
      {"m3 volumes password", 3, false, false, nullptr, "pw", 36, 30000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> one = pack(c, 1, "one.zyr");
    for (unsigned threads : {4u}) {
      SCOPED_TRACE(threads);
      std::vector<Bytes> many = pack(c, threads, "many.zyr");
      ASSERT_EQ(one.size(), many.size());
      for (size_t i = 0; i < one.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(one[i].size(), many[i].size());
        size_t at = 0;
        while (at < one[i].size() && one[i][at] == many[i][at]) at++;
        EXPECT_EQ(at, one[i].size()) << "first difference";
      }
      if (c.volumeSize) EXPECT_GT(many.size(), 2u);
    }
  }
}

// Files larger than the LZ window, several of them: a coder that coded
// other entries before holds the next one elsewhere in its buffer, and
// slides it at other points than a fresh coder, which must not change a
// byte (the files of the test above all fit in one window); and a solid
// stream that slides its window while the threads search ahead.
TEST_F(ThreadedWriterTest, LargeEntriesCodeAsInAFreshCoder) {
  for (int i = 0; i < 4; i++) {
    // Text, data that does not compress (where the fastest level steps
    // ahead), code, text.
    Bytes data = words(40 + uint32_t(i), 1200000);
    Bytes noise = noiseBytes(1000000, 60 + uint32_t(i)), code = codeLike(50 + uint32_t(i), 500000);
    data.insert(data.end(), noise.begin(), noise.end());
    data.insert(data.end(), code.begin(), code.end());
    Bytes again = words(70 + uint32_t(i), 600000);
    data.insert(data.end(), again.begin(), again.end());
    write("big/" + std::to_string(i) + ".dat", data);
  }
  struct Level {
    const char* name;
    int level;
    bool ppmd, solid;
  };
  // Solid -m5: one stream, its match search on the threads.
  for (const Level& l : {Level{"m1", 1, false, false}, Level{"m3", 3, false, false},
                         Level{"m5", 5, false, false}, Level{"mp", 3, true, false},
                         Level{"m5 solid", 5, false, true}}) {
    SCOPED_TRACE(l.name);
    WriterOptions o;
    o.level = l.level;
    o.ppmd = l.ppmd;
    o.solid = l.solid;
    Bytes archives[2];
    ASSERT_NO_FATAL_FAILURE(packOnOneAndMany("big", o, 4, archives));
    ASSERT_EQ(archives[0].size(), archives[1].size());
    EXPECT_TRUE(archives[0] == archives[1]);
  }
}

// Long repeats in a solid -m5 stream: the search ahead leaves out the
// positions inside long matches (the parse searches those it asks for
// itself), and stretches where the parse asks for few are searched by the
// parse alone, ahead again once the data changes. Every path must find the
// matches of the one-thread parse.
TEST_F(ThreadedWriterTest, LongRepeatsCodeAsOnOneThread) {
  Bytes period = noiseBytes(1000, 3), data;
  for (int i = 0; i < 700; i++) data.insert(data.end(), period.begin(), period.end());
  Bytes text = words(5, 400000), run(300000, 'z'), code = codeLike(6, 200000);
  data.insert(data.end(), text.begin(), text.end());
  data.insert(data.end(), run.begin(), run.end());
  data.insert(data.end(), code.begin(), code.end());
  for (int i = 0; i < 300; i++) data.insert(data.end(), period.begin() + 7, period.end());
  write("rep/a.dat", data);
  write("rep/b.txt", words(7, 100000));
  WriterOptions o;
  o.level = 5;
  o.solid = true;
  Bytes archives[2];
  ASSERT_NO_FATAL_FAILURE(packOnOneAndMany("rep", o, 3, archives));
  ASSERT_EQ(archives[0].size(), archives[1].size());
  EXPECT_TRUE(archives[0] == archives[1]);
}

}  // namespace
