// The module's pure pieces: the silent switch, the progress percentage and
// the scale entries.
#include <gtest/gtest.h>

#include <string>

#include "app/win32/sfx_logic.h"

// One command line with its expected result and tail. The tail is what follows the program name,
// leading blank included, and is filled in even when no switch is found.
struct SwitchCase {
  const char* commandLine;
  bool silent;
  const char* tail;
};

// The program name ends at its closing quote, or at the first blank when it is unquoted. The
// switch letter must be followed by a blank or the end of the line, and a dash, unlike a slash,
// must not be glued to a word.
TEST(SilentSwitch, CommandLines) {
  const SwitchCase cases[] = {
      {"\"C:\\setup.exe\" /s", true, " /s"},
      {"\"C:\\setup.exe\" /S", true, " /S"},
      {"\"C:\\setup.exe\" -s", true, " -s"},
      {"\"C:\\setup.exe\" -s more args", true, " -s more args"},
      {"\"C:\\setup.exe\"/s", true, "/s"},
      {"setup.exe /s", true, " /s"},
      {"setup.exe", false, ""},
      {"\"C:\\setup.exe\"", false, ""},
      {"\"C:\\setup.exe\"    ", false, ""},  // only blanks: no tail
      {"\"C:\\setup.exe\" word-s", false, " word-s"},  // dash glued to a word
      {"\"C:\\setup.exe\" /sx", false, " /sx"},        // another letter follows
      {"\"C:\\setup.exe\" /x", false, " /x"},
      {"\"C:\\setup.exe\" \"/s\"", false, " \"/s\""},  // inside quotes
      {"\"C:\\setup.exe\" \"a b\" /s", true, " \"a b\" /s"},
      {"\"C:\\setup.exe\" abc/s", true, " abc/s"},  // a slash counts anywhere
      {"\"C:\\setup.exe /s", false, ""},            // the name never ends
      {"\"C:\\my dir\\setup.exe\" /s", true, " /s"},
  };
  for (const SwitchCase& c : cases) {
    char tail[1024];
    EXPECT_EQ(parseSilentSwitch(c.commandLine, tail, sizeof tail), c.silent) << c.commandLine;
    EXPECT_STREQ(tail, c.tail) << c.commandLine;
  }
}

TEST(SilentSwitch, TailIsBounded) {
  std::string line = "\"a.exe\" " + std::string(3000, 'x') + " /s";
  char tail[16];
  // 16 bytes hold 15 characters and the terminator: the blank after the name and 14 of the 3000 x.
  parseSilentSwitch(line.c_str(), tail, sizeof tail);
  EXPECT_EQ(std::string(tail), " " + std::string(14, 'x'));
}

TEST(SilentSwitch, WideTail) {
  EXPECT_EQ(std::u16string(commandTailW(u"\"C:\\my dir\\setup.exe\" /s \u0436")), u" /s \u0436");
  EXPECT_EQ(std::u16string(commandTailW(u"setup.exe/s")), u"/s");
  EXPECT_EQ(std::u16string(commandTailW(u"setup.exe")), u"");
  EXPECT_EQ(commandTailW(u"\"C:\\setup.exe /s"), nullptr);
}

TEST(Percent, Values) {
  EXPECT_EQ(percent(0, 0), 0u);
  EXPECT_EQ(percent(5, 0), 0u);
  EXPECT_EQ(percent(5, 3), 100u);
  // Values this small cannot be shifted first, since both would become 0.
  EXPECT_EQ(percent(1, 3), 33u);
  // Both are shifted by 8 bits first: 7812 * 100 / 15625 truncates to 49.
  EXPECT_EQ(percent(2000000, 4000000), 49u);
  // 2000256 >> 8 is 7813, and 781300 / 15625 gives 50.
  EXPECT_EQ(percent(2000256, 4000000), 50u);
  EXPECT_EQ(percent(1000000, 1000000), 100u);
  // no overflow for the largest 32-bit values
  EXPECT_EQ(percent(0xFFFFFFFFu, 0xFFFFFFFFu), 100u);
  EXPECT_EQ(percent(0x7FFFFFFFu, 0xFFFFFFFFu), 49u);
}

TEST(Scale, Entries) {
  int w, h;
  parseScale("120*80", &w, &h);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 80);
  parseScale("150", &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
  parseScale("", &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
  // The asterisk makes this a pair, and a side without digits counts as 0. Without an asterisk
  // both values are 100, even for a number such as 150.
  parseScale("*x", &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}
