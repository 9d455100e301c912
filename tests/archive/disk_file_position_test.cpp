// DiskFile keeps the position (and, for files opened for reading, the length
// and a read-ahead) itself: every mix of reads, seeks and writes must still
// see the bytes and positions the file really has.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "archive/block_bytes.h"
#include "archive/disk_file.h"

namespace {

class DiskFilePosition : public WorkDir {
 protected:
  static std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
  }
  // Written and read back with stdio, not with the class under test.
  static void put(const char* name, const std::string& data) {
    FILE* f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    fclose(f);
  }
  static std::string get(const char* name) {
    FILE* f = fopen(name, "rb");
    if (!f) return "<missing>";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
  }
};

// Random small and large reads and every kind of seek, against a model: the
// read-ahead is refilled, skipped, entered from the middle and left behind.
TEST_F(DiskFilePosition, ReadsAndSeeksMatchTheFile) {
  const std::string data = pattern(300000);
  put("r.bin", data);
  DiskFile f;
  ASSERT_TRUE(f.open("r.bin"));
  EXPECT_EQ(f.length(), int64_t(data.size()));
  std::mt19937 random(12345);
  int64_t model = 0;
  std::string got(70000, '\0');
  for (int step = 0; step < 4000; step++) {
    unsigned op = random() % 8;
    if (op <= 2) {
      // 1..40 bytes (headers), up to 20000, or up to 70000 (stored copies).
      size_t count = op == 0 ? 1 + random() % 40 : op == 1 ? random() % 20000 : random() % 70000;
      int n = f.read(&got[0], count);
      int64_t expected = std::min<int64_t>(int64_t(count), int64_t(data.size()) - model);
      if (expected < 0) expected = 0;
      ASSERT_EQ(n, expected) << "step " << step;
      ASSERT_EQ(got.compare(0, size_t(n), data, size_t(std::min<int64_t>(model, data.size())), size_t(n)), 0)
          << "step " << step;
      model += n;
    } else if (op == 3) {
      int64_t to = int64_t(random() % (data.size() + 100));
      f.seek(to);
      model = to;
    } else if (op == 4) {
      int64_t by = int64_t(random() % 200) - 100;
      if (model + by < 0) by = -model;
      f.seek(by, seekCurrent);
      model += by;
    } else if (op == 5) {
      int64_t back = -int64_t(random() % 5000);
      f.seek(back, seekEnd);
      model = int64_t(data.size()) + back;
    } else if (op == 6) {
      SavedPosition saved(f);
      f.seek(int64_t(random() % data.size()));
      f.readByte();
      saved.restore();
    } else {
      ASSERT_EQ(f.length(), int64_t(data.size()));
    }
    ASSERT_EQ(f.tell(), model) << "step " << step;
  }
  f.seek(int64_t(data.size()));
  EXPECT_EQ(f.read(&got[0], 10), 0);
  EXPECT_EQ(f.readByte(), 0);
}

// A file for update: writes move the position and the length, reserve gives
// the length and goes back to the start, reads after writes see them.
TEST_F(DiskFilePosition, WritesSeeksAndReserveOnAnUpdatedFile) {
  DiskFile f;
  ASSERT_TRUE(f.create("w.bin"));
  EXPECT_EQ(f.tell(), 0);
  f.reserve(5000);
  EXPECT_EQ(f.tell(), 0);
  EXPECT_EQ(f.length(), 5000);
  f.write("abcdef", 6);
  EXPECT_EQ(f.tell(), 6);
  f.seek(-2, seekCurrent);
  f.write("XY", 2);
  f.seek(0, seekEnd);
  EXPECT_EQ(f.tell(), 5000);
  f.write("end", 3);
  EXPECT_EQ(f.length(), 5003);
  EXPECT_EQ(f.tell(), 5003);
  f.seek(2);
  char two[2];
  ASSERT_EQ(f.read(two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "cd");
  f.write("Q", 1);  // right after what was read
  f.reserve(0);
  f.write("new", 3);
  f.close();
  EXPECT_EQ(get("w.bin"), "new");

  put("u.bin", pattern(100000));
  ASSERT_TRUE(f.open("u.bin", nullptr, true));
  ASSERT_EQ(f.read(two, 2), 2);
  f.write("ZZ", 2);
  EXPECT_EQ(f.tell(), 4);
  f.seek(99998);
  f.write("tail", 4);
  EXPECT_EQ(f.length(), 100002);
  f.close();
  std::string expected = pattern(100000);
  expected.replace(2, 2, "ZZ");
  expected.replace(99998, 2, "tail");
  EXPECT_EQ(get("u.bin"), expected);
}

// A read-only handle that is reopened starts again at 0 with a fresh length.
TEST_F(DiskFilePosition, ReopenForgetsTheCachedState) {
  put("a.bin", pattern(1000));
  put("b.bin", pattern(20));
  DiskFile f;
  ASSERT_TRUE(f.open("a.bin"));
  char buffer[16];
  ASSERT_EQ(f.read(buffer, 16), 16);
  EXPECT_EQ(f.length(), 1000);
  ASSERT_TRUE(f.open("b.bin"));
  EXPECT_EQ(f.tell(), 0);
  EXPECT_EQ(f.length(), 20);
  ASSERT_EQ(f.read(buffer, 16), 16);
  EXPECT_EQ(std::string(buffer, 16), pattern(20).substr(0, 16));
  EXPECT_EQ(f.read(buffer, 16), 4);
}

}  // namespace
