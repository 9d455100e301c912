/*
 * Steps archive volume names to their successors and compares them with tables of expected
 * results, for the old scheme that counts in the extension and for numbers inside the name. The
 * two helpers copy a literal into a writable buffer, have it rewritten in place and return a
 * string. The last test works without them because it controls how full the buffer is.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/volume_names.h"
#include "platform/types.h"

namespace {

std::string next(const char* name, bool oldScheme) {
  // The result can outgrow the input, so the buffer has to be larger than the name: "data" comes
  // back as "data.z00".
  char buffer[nameBufferSize];
  strcpy(buffer, name);
  nextVolumeName(buffer, oldScheme);
  return buffer;
}

std::string nextUtf8(const char* name, bool oldScheme) {
  char buffer[64];
  strcpy(buffer, name);
  nextVolumeNameUtf8(buffer, sizeof buffer, oldScheme);
  return buffer;
}

struct Case {
  const char* name;
  const char* next;
};

TEST(VolumeNames, OldScheme) {
  const Case cases[] = {
      {"setup.exe", "setup.z00"},
      {"SETUP.EXE", "SETUP.z00"},
      {"setup.sfx", "setup.z00"},
      {"data.zyr", "data.z00"},
      {"data.z00", "data.z01"},
      {"data.z09", "data.z10"},
      {"data.z98", "data.z99"},
      // The extension's first character is incremented as a character code.
      {"data.z99", "data.{00"},
      {"data.a99", "data.b00"},
      {"data.999", "data.A00"},
      {"data", "data.z00"},
      {"data.", "data.z00"},
      {"data.tar", "data.t00"},
      {"data.a", "data.a00"},
      {"dir.v1\\data.zyr", "dir.v1\\data.z00"},
      {"C:data.zyr", "C:data.z00"},
  };
  for (const Case& c : cases) EXPECT_EQ(next(c.name, true), c.next) << c.name;
}

TEST(VolumeNames, PartNumberScheme) {
  const Case cases[] = {
      {"setup.part1.exe", "setup.part2.zyr"},
      {"setup.part1.zyr", "setup.part2.zyr"},
      {"setup.part09.zyr", "setup.part10.zyr"},
      {"setup.part9.zyr", "setup.part10.zyr"},
      {"setup.part99.zyr", "setup.part100.zyr"},
      {"setup.part199.zyr", "setup.part200.zyr"},
      {"setup.part1of3.zyr", "setup.part2of3.zyr"},
      {"setup.part9of12.zyr", "setup.part10of12.zyr"},
      // Digits in the plain name before the number do not count.
      {"backup2024.part3.zyr", "backup2024.part4.zyr"},
      {"v2.0.part1.zyr", "v2.0.part2.zyr"},
      {"9.zyr", "10.zyr"},
      // No digit at all: the first character of the whole name.
      {"setup.zyr", "tetup.zyr"},
      {"dir\\setup.exe", "eir\\setup.zyr"},
  };
  for (const Case& c : cases) EXPECT_EQ(next(c.name, false), c.next) << c.name;
}

TEST(VolumeNames, NumberPosition) {
  char a[] = "setup.part01.zyr";
  // The position is that of the number's last digit, where counting up starts: the 0 is at 10, the
  // 1 at 11.
  EXPECT_EQ(volumeNumberPos(a) - a, 11);
  char b[] = "setup.part1of3.zyr";
  // The volume's own number at 10 is chosen, not the total at 13.
  EXPECT_EQ(volumeNumberPos(b) - b, 10);
  char c[] = "nodigits";
  EXPECT_EQ(volumeNumberPos(c), c);
}

TEST(VolumeNames, Utf8NamesAreSteppedByBytes) {
  EXPECT_EQ(nextUtf8("d\xC3\xA9j\xC3\xA0.part1.exe", false), "d\xC3\xA9j\xC3\xA0.part2.zyr");
  EXPECT_EQ(nextUtf8("\xE3\x81\x82.zyr", true), "\xE3\x81\x82.z00");
  EXPECT_EQ(nextUtf8("a/b\xE3\x81\x82\\c.part9.zyr", false), "a/b\xE3\x81\x82\\c.part10.zyr");
}

TEST(VolumeNames, AFullBufferDropsItsLastCharacter) {
  char buffer[nameBufferSize];
  // The 12 accounts for the 7 bytes of "x.part9" and the 5 of "a.zyr".
  std::string name(nameBufferSize - 1 - 12, 'n');
  name = "x.part9" + name + "a.zyr";  // 1023 bytes: the number is the 9
  ASSERT_EQ(name.size(), size_t(nameBufferSize - 1));
  strcpy(buffer, name.c_str());
  nextVolumeName(buffer, false);
  // Turning 9 into 10 would take 1024 characters plus the terminator, one more than fits, so the
  // length stays 1023 and the tail loses a character.
  EXPECT_EQ(strlen(buffer), size_t(nameBufferSize - 1));
  EXPECT_EQ(std::string(buffer, 8), "x.part10");
}

}  // namespace
