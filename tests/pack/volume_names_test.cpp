// The names the writer gives the volumes of a set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/volume_set.h"

namespace {

// Compares the names computed for a volume set with exact expected lists, in the part-number
// scheme and the old one. This helper converts the given name from UTF-8 and the results back, so
// the tests can work with plain strings.
std::vector<std::string> names(const char* given, size_t count, bool oldScheme) {
  std::vector<std::string> out;
  for (const NativePath& n : volumeNames(nativeFromUtf8(given), count, oldScheme))
    out.push_back(utf8FromNative(n));
  return out;
}

TEST(WriterVolumeNames, PartNumbersAsWideAsTheCount) {
  EXPECT_EQ(names("set.zyr", 3, false),
            (std::vector<std::string>{"set.part1.zyr", "set.part2.zyr", "set.part3.zyr"}));
  // The count sets the width: ten volumes need two digits, so index 8 is part09 and index 9 is
  // part10.
  std::vector<std::string> ten = names("set.zyr", 10, false);
  EXPECT_EQ(ten.front(), "set.part01.zyr");
  EXPECT_EQ(ten[8], "set.part09.zyr");
  EXPECT_EQ(ten.back(), "set.part10.zyr");
  EXPECT_EQ(names("set.zyr", 100, false).back(), "set.part100.zyr");
  // A number given already is replaced; no extension gets ".zyr".
  EXPECT_EQ(names("dir/set.Part7.zyr", 2, false),
            (std::vector<std::string>{"dir/set.part1.zyr", "dir/set.part2.zyr"}));
  EXPECT_EQ(names("data", 1, false), (std::vector<std::string>{"data.part1.zyr"}));
  // Digits ending the base name are no part number and stay.
  EXPECT_EQ(names("backup2024.tar", 2, false),
            (std::vector<std::string>{"backup2024.part1.tar", "backup2024.part2.tar"}));
}

TEST(WriterVolumeNames, InstallersStartWithTheirExe) {
  EXPECT_EQ(names("setup.exe", 3, false),
            (std::vector<std::string>{"setup.part1.exe", "setup.part2.zyr", "setup.part3.zyr"}));
  EXPECT_EQ(names("setup.exe", 3, true),
            (std::vector<std::string>{"setup.exe", "setup.z00", "setup.z01"}));
}

TEST(WriterVolumeNames, OldScheme) {
  // Index 0 keeps the given name, so index 100 is z99; at 101 the digits restart at 00 and the
  // letter moves to the next character code, '{'.
  std::vector<std::string> n = names("data.zyr", 103, true);
  EXPECT_EQ(n[0], "data.zyr");
  EXPECT_EQ(n[1], "data.z00");
  EXPECT_EQ(n[100], "data.z99");
  EXPECT_EQ(n[101], "data.{00");
  EXPECT_EQ(names("data", 2, true), (std::vector<std::string>{"data", "data.z00"}));
}

}  // namespace
