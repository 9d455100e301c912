// Lead-byte rules in a double-byte ANSI code page. These run only when the
// system's ANSI code page is 932 (Japanese); 0x95 0x5C is one character whose
// trail byte is the value of '\'.
#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

class DoubleByte : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ansiCodePage() != 932) GTEST_SKIP() << "ANSI code page " << ansiCodePage();
  }
};

TEST_F(DoubleByte, LeadByteTable) {
  EXPECT_TRUE(leadByteTable.multiByte);
  EXPECT_TRUE(isLeadByte(0x81));
  EXPECT_TRUE(isLeadByte(0x95));
  EXPECT_TRUE(isLeadByte(0xE0));
  EXPECT_FALSE(isLeadByte('a'));
  EXPECT_FALSE(isLeadByte('\\'));
  EXPECT_FALSE(isLeadByte(0xA1));  // half-width katakana are single bytes
  const char* s = "\x95\x5C" "a";
  EXPECT_EQ(nextChar(s), s + 2);
  EXPECT_EQ(nextChar(s + 2), s + 3);
  const char* cut = "\x95";  // a lead byte at the very end
  EXPECT_EQ(nextChar(cut), cut + 1);
}

TEST_F(DoubleByte, SearchesStepOverTrailBytes) {
  const char* s = "\x95\x5C" "x\\y\x83\x5C";
  EXPECT_EQ(findChar(s, '\\'), s + 3);
  EXPECT_EQ(findLastChar(s, '\\'), s + 3);
  EXPECT_EQ(findChar("\x95\x5C", '\\'), nullptr);
  EXPECT_EQ(lastChar(s), s + 5);
}

TEST_F(DoubleByte, PathOperations) {
  const char* p = "dir\\\x95\x5C";
  EXPECT_EQ(namePart(p), p + 4);
  const char* whole = "\x95\x5C\x83\x5C";
  EXPECT_EQ(namePart(whole), whole);  // no separator at all
  const char* notDrive = "\x81:file";
  EXPECT_EQ(namePart(notDrive), notDrive);
  EXPECT_FALSE(isDriveLetterPath("\x81:"));

  char buf[32];
  textCopy(buf, "a\\\x95\x5C", sizeof buf);
  cutToFolder(buf);
  EXPECT_STREQ(buf, "a");
  textCopy(buf, "\x95\x5C", sizeof buf);
  cutToFolder(buf);
  EXPECT_STREQ(buf, "");
  textCopy(buf, "x\\\x95\x5Cy\\z", sizeof buf);
  cutToFolder(buf);
  EXPECT_STREQ(buf, "x\\\x95\x5Cy");

  folderPart("\x95\x5Cname", buf);
  EXPECT_STREQ(buf, "");
  const char* ext = "\x95\x5C.txt";
  EXPECT_EQ(extension(ext), ext + 2);
  EXPECT_TRUE(hasExtension(ext, "TXT"));

  pathRoot("\\\\srv\\\x95\x5C\\x", buf);
  EXPECT_STREQ(buf, "\\\\srv\\\x95\x5C\\");
  pathRoot("\\\\srv\\\x95\x5C", buf);
  EXPECT_STREQ(buf, "\\\\srv\\\x95\x5C");
}

TEST_F(DoubleByte, Conversions) {
  WChar w[8];
  ASSERT_TRUE(toWide("\x95\x5C" "a", w, 8));
  EXPECT_EQ(std::u16string(w), u"\u8868a");
  char n[8];
  ASSERT_TRUE(toNarrow(w, n, sizeof n));
  EXPECT_STREQ(n, "\x95\x5C" "a");
  EXPECT_FALSE(toNarrow(u"\u8868\u8868\u8868\u8868", n, 8));  // 9 bytes with the terminator
  EXPECT_EQ(compareNoCase("\x95\x5C" "A", "\x95\x5C" "a"), 0);
  EXPECT_NE(compareNoCase("\x95\x5C", "\x83\x5C"), 0);
}

}  // namespace
