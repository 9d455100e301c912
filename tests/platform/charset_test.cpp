/*
 * Checks the text conversions between UTF-8, UTF-16 and the ANSI and OEM code pages, and the case
 * changes, comparisons and searches next to them. The tests for the built-in 1252 and 437 tables
 * do not depend on the system, while those that go through the system's code pages share a fixture
 * that skips them where other pages are in use. Several buffers are filled with marker values
 * first, so that a write past the given room or a missing terminator shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/strings.h"

namespace {

// Here size is the room in the output, counted in units with the terminator included, and must not
// exceed 64. The filler keeps a missing terminator from passing as a zero already there. The
// returned pointer marks where decoding stopped, which gives the number of bytes consumed.
std::u16string decode(const char* utf8, size_t size, size_t* consumed = nullptr) {
  WChar out[64];
  for (WChar& w : out) w = 0xAAAA;
  const char* stop = utf8ToWide(utf8, out, size);
  if (consumed) *consumed = (size_t)(stop - utf8);
  return std::u16string(out);
}

TEST(Utf8ToWide, Decodes) {
  // Decoding stops at the first bad sequence and keeps what came before it. The stop pointer is at
  // the start of that sequence, not inside it: for a, E2, 82, z only 1 byte counts as consumed. F4
  // 90 80 80 would be 0x110000, just past the last code point.
  struct Case {
    const char* in;
    std::u16string out;
    size_t consumed;
  } cases[] = {
      {"abc", u"abc", 3},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", 5},
      {"\xE2\x82\xAC", u"\u20AC", 3},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", 4},   // a pair
      {"a\x80z", u"a", 1},                          // lone continuation byte
      {"a\xC3", u"a", 1},                           // missing continuation
      {"a\xE2\x82z", u"a", 1},
      {"a\xF8\x88\x80\x80\x80", u"a", 1},           // five-byte form
      {"\xF4\x90\x80\x80x", u"", 0},                // above 0x10FFFF
      {"\xC0\xAF", u"/", 2},                        // overlong forms pass
      {"\xED\xA0\x80", u"\xD800", 3},               // encoded surrogates pass
  };
  for (const Case& c : cases) {
    size_t consumed;
    EXPECT_EQ(decode(c.in, 64, &consumed), c.out) << c.in;
    EXPECT_EQ(consumed, c.consumed) << c.in;
  }
}

TEST(Utf8ToWide, RespectsRoom) {
  WChar out[4] = {0x1111, 0x1111, 0x1111, 0x1111};
  utf8ToWide("abc", out, 1);
  EXPECT_EQ(out[0], 0);  // only the terminator
  EXPECT_EQ(out[1], 0x1111);
  EXPECT_EQ(decode("abcdef", 4), u"abc");
  // A pair needs two units: with room for one it is not started.
  size_t consumed;
  // The letter, the two units of the pair and the terminator need a room of 4, so with 3 the
  // output ends after the letter.
  EXPECT_EQ(decode("a\xF0\x9F\x98\x80", 3, &consumed), u"a");
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(decode("a\xF0\x9F\x98\x80", 4), u"a\xD83D\xDE00");
  WChar untouched = 0x1234;
  // With no room at all not even the terminator may be written.
  utf8ToWide("abc", &untouched, 0);
  EXPECT_EQ(untouched, 0x1234);
}

TEST(WideToUtf8, EncodesAndChecksRoom) {
  char out[16];
  // The four characters take 1, 2, 3 and 4 bytes, so each encoded length is covered once.
  ASSERT_TRUE(wideToUtf8(u"a\u00E9\u20AC\xD83D\xDE00", out, sizeof out));
  EXPECT_STREQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  ASSERT_TRUE(wideToUtf8(u"\xD800x", out, sizeof out));  // unpaired surrogate
  // The lone surrogate is replaced by U+FFFD, which is EF BF BD in UTF-8, and the text after it is
  // still converted.
  EXPECT_STREQ(out, "\xEF\xBF\xBDx");
  // The euro sign takes 3 bytes and the terminator one more. On failure the output is an empty
  // string, not a partial one.
  EXPECT_FALSE(wideToUtf8(u"\u20AC", out, 3));
  EXPECT_STREQ(out, "");
}

TEST(Units, BytesAndUnits) {
  const WChar units[] = {0x1234, 0x00FF, 0, 0x5555};
  uint8_t bytes[8];
  memset(bytes, 0xEE, sizeof bytes);
  // Units are written low byte first, up to and including the zero unit. The fourth unit is not
  // reached, so the last two bytes keep their EE filler.
  unitsToBytes(units, bytes, 4);
  const uint8_t expected[8] = {0x34, 0x12, 0xFF, 0x00, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(bytes, expected, 8), 0);
  WChar back[4] = {9, 9, 9, 9};
  bytesToUnits(bytes, back, 4);
  EXPECT_EQ(back[0], 0x1234);
  EXPECT_EQ(back[1], 0x00FF);
  EXPECT_EQ(back[2], 0);
  EXPECT_EQ(back[3], 9);  // stopped after the zero unit
  // A count of one converts a single unit and adds no terminator, so back[1] does not become zero.
  bytesToUnits(bytes, back, 1);
  EXPECT_EQ(back[1], 0x00FF);
}

TEST(CodePages, Cp1252Table) {
  WChar w[2];
  char one[2] = {0, 0};
  char back[4];
  // The loop starts at 1 because a zero byte would end the string. Each other byte must map to a
  // character that leads back to the same byte, with no substitute used.
  for (int b = 1; b < 256; b++) {
    one[0] = (char)b;
    ASSERT_TRUE(cp1252ToWide(one, w, 2));
    bool all;
    ASSERT_TRUE(wideToCp1252(w, back, sizeof back, &all));
    EXPECT_TRUE(all) << b;
    EXPECT_EQ((uint8_t)back[0], b);
  }
  WChar euro[4];
  ASSERT_TRUE(cp1252ToWide("\x80\x9F\xE9", euro, 4));
  EXPECT_EQ(euro[0], 0x20AC);
  EXPECT_EQ(euro[1], 0x0178);
  EXPECT_EQ(euro[2], 0x00E9);
  bool all = true;
  ASSERT_TRUE(wideToCp1252(u"a\u0416b", back, sizeof back, &all));
  EXPECT_FALSE(all);
  EXPECT_STREQ(back, "a?b");
  // Four letters and the terminator need 5 bytes, and back has 4.
  EXPECT_FALSE(wideToCp1252(u"abcd", back, sizeof back, &all));  // does not fit
  EXPECT_STREQ(back, "");
}

TEST(CodePages, Cp437Table) {
  WChar w[8];
  ASSERT_TRUE(cp437ToWide("\x82\x9B\xB3\xE1\xFF", w, 8));
  EXPECT_EQ(std::u16string(w), u"\u00E9\u00A2\u2502\u00DF\u00A0");
  char back[8];
  bool all;
  ASSERT_TRUE(wideToCp437(w, back, sizeof back, &all));
  EXPECT_TRUE(all);
  EXPECT_STREQ(back, "\x82\x9B\xB3\xE1\xFF");
  // Both a best fit and the default character clear the flag, so it tells exact conversions from
  // approximate ones.
  ASSERT_TRUE(wideToCp437(u"\u00C0\u20AC", back, sizeof back, &all));
  EXPECT_FALSE(all);
  EXPECT_STREQ(back, "A?");  // best fit, then the default character
}

// The system conversions, where the system has the usual Western code pages
// (POSIX always; Windows and Wine by default).
class WesternCodePages : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running.
  void SetUp() override {
    if (ansiCodePage() != 1252 || oemCodePage() != 437)
      GTEST_SKIP() << "code pages " << ansiCodePage() << "/" << oemCodePage();
  }
};

TEST_F(WesternCodePages, OemAnsiRoundTrip) {
  char text[] = "Caf\x82 \x9A\x81\x84";  // Café Üüä in 437
  // Source and target may be the same buffer, as each character is one byte in both code pages.
  oemToAnsi(text, text);                  // in place
  EXPECT_STREQ(text, "Caf\xE9 \xDC\xFC\xE4");
  EXPECT_STREQ(oemToAnsiShared("\x82t\x82"), "\xE9t\xE9");
  char oem[16];
  ansiToOem(text, oem);
  EXPECT_STREQ(oem, "Caf\x82 \x9A\x81\x84");
  // Every character that both code pages have survives both directions.
  for (int b = 1; b < 256; b++) {
    char one[2] = {(char)b, 0}, ansi[2], again[2];
    oemToAnsi(one, ansi);
    WChar u1[2], u2[2];
    cp437ToWide(one, u1, 2);
    cp1252ToWide(ansi, u2, 2);
    // Both bytes are compared by the character they stand for. The box line B3 of 437 has no place
    // in 1252, so it is passed over, while 82 and E9 are both é and must convert back to 82.
    if (u1[0] != u2[0]) continue;  // not in 1252: approximated
    ansiToOem(ansi, again);
    EXPECT_EQ((uint8_t)again[0], b);
  }
}

TEST_F(WesternCodePages, WideConversions) {
  WChar w[8];
  ASSERT_TRUE(toWide("\x80\xE9z", w, 8));
  EXPECT_EQ(std::u16string(w), u"\u20ACéz");
  char n[8];
  ASSERT_TRUE(toNarrow(w, n, sizeof n));
  EXPECT_STREQ(n, "\x80\xE9z");
  ASSERT_TRUE(toNarrow(u"\u0416", n, sizeof n));
  EXPECT_STREQ(n, "?");
  // Eight characters and the terminator need 9 places, one more than either buffer has.
  EXPECT_FALSE(toWide("abcdefgh", w, 8));  // the terminator does not fit
  EXPECT_FALSE(toNarrow(u"abcdefgh", n, 8));
  ASSERT_TRUE(oemToWide("\x82", w, 8));
  EXPECT_EQ(w[0], 0xE9);
  ASSERT_TRUE(wideToOem(u"\u00E9\u2502", n, sizeof n));
  EXPECT_STREQ(n, "\x82\xB3");
}

TEST_F(WesternCodePages, UpperCasing) {
  EXPECT_EQ(upperOem('a'), 'A');
  EXPECT_EQ(upperOem('\x82'), '\x90');  // é -> É
  EXPECT_EQ(upperOem('1'), '1');
  // A fixed offset between the cases would not do: E9 goes to C9, but FF goes to 9F, and DF has no
  // single upper-case letter in this page and stays.
  char text[] = "abc\xE9\xFF\xDF";
  upperAnsi(text);
  EXPECT_STREQ(text, "ABC\xC9\x9F\xDF");
  EXPECT_EQ(upperAnsiChar('z'), 'Z');
  WChar w[] = u"a\u00E9\u0436z";
  upperWide(w);
  EXPECT_EQ(std::u16string(w), u"A\u00C9\u0416Z");
  EXPECT_EQ(upperWideChar(u'q'), u'Q');
}

TEST(Compare, NoCaseAndExact) {
  EXPECT_EQ(compareNoCase("abc", "ABC"), 0);
  // The sign is checked as exactly -1 or 1, and a string that is the start of another one sorts
  // before it.
  EXPECT_EQ(compareNoCase("abc", "abd"), -1);
  EXPECT_EQ(compareNoCase("abd", "ABC"), 1);
  EXPECT_EQ(compareNoCase("ab", "abc"), -1);
  EXPECT_EQ(compareNoCase("", ""), 0);
  EXPECT_EQ(compareNoCaseN("abcX", "ABCy", 3), 0);
  EXPECT_NE(compareNoCaseN("abcX", "ABCy", 4), 0);
  EXPECT_EQ(compareNoCaseN("ab", "AB", 10), 0);  // n beyond both ends
  EXPECT_EQ(compareNoCaseW(u"Stra\u00DFe\u00E9", u"STRA\u00DFE\u00C9"), 0);
  EXPECT_NE(compareNoCaseW(u"abc", u"abd"), 0);
  // Only the first 6 units, the prefix __zyr_ with its closing underscore, are compared, so the
  // different ends do not matter.
  EXPECT_EQ(compareNoCaseNW(u"__zyr_x", u"__ZYR_Q", 6), 0);
  EXPECT_EQ(compareExact("abc", "abc"), 0);
  EXPECT_NE(compareExact("abc", "ABC"), 0);
  EXPECT_EQ(compareExactN("abcX", "abcY", 3), 0);
  EXPECT_NE(compareExactW(u"a", u"A"), 0);
}

TEST_F(WesternCodePages, NoCaseFollowsTheLocaleForAccentedLetters) {
  EXPECT_EQ(compareNoCase("\xE9t\xE9", "\xC9T\xC9"), 0);   // été / ÉTÉ
  EXPECT_NE(compareNoCase("\xE9t\xE9", "ete"), 0);         // marks matter
}

TEST(Compare, PlainAscii) {
  EXPECT_TRUE(isPlainAscii("Hello World ~"));
  EXPECT_TRUE(isPlainAscii(""));
  EXPECT_FALSE(isPlainAscii("tab\there"));
  EXPECT_FALSE(isPlainAscii("caf\xE9"));
  // The wide form accepts 0x7F and refuses 0x80. Control characters such as a tab or a line feed
  // do not count as plain in either form.
  EXPECT_TRUE(isPlainAsciiW(u"abc\x7F"));
  EXPECT_FALSE(isPlainAsciiW(u"a\u0080"));
  EXPECT_FALSE(isPlainAsciiW(u"a\n"));
}

TEST(SingleByte, SteppingAndSearch) {
  // In some double-byte code pages 81 is a lead byte and would take the backslash after it as its
  // second half, which changes the positions below.
  if (leadByteTable.multiByte) GTEST_SKIP() << "double-byte code page";
  const char* s = "a\x81\\b\\c";
  EXPECT_EQ(nextChar(s + 1), s + 2);
  EXPECT_EQ(findChar(s, '\\'), s + 2);
  EXPECT_EQ(findLastChar(s, '\\'), s + 4);
  EXPECT_EQ(findChar(s, 'z'), nullptr);
  // Searching for zero finds the terminator at index 6 and does not return null.
  EXPECT_EQ(findChar(s, 0), s + 6);
  EXPECT_EQ(wideOrEmpty(nullptr)[0], 0);
  const WChar* w = u"x";
  EXPECT_EQ(wideOrEmpty(w), w);
}

}  // namespace
