/*
 * Checks how entry names are turned into names that stay below the target folder, and how
 * forbidden characters are detected and replaced. One table of inputs and expected safe parts
 * drives both the narrow and the wide function, so the two must agree on each row. The other tests
 * cover in-place use, the length limit, and how isValidName and repairName fit together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extract/target_files.h"

// Each byte becomes one unit without any decoding. The cast to unsigned char keeps bytes above
// 0x7F from sign-extending: 0xE4 gives 0x00E4, not 0xFFE4.
static std::u16string widen(const char* s) {
  std::u16string out;
  for (; *s; s++) out += char16_t((unsigned char)*s);
  return out;
}

struct SafeCase {
  const char* name;
  const char* safe;
};

static const SafeCase safeCases[] = {
    {"D:\\dir\\f", "dir\\f"},
    {"\\\\server\\share\\dir\\f", "dir\\f"},
    {"..\\..\\f", "f"},
    {"a\\..\\..\\b", "b"},
    {"./x", "x"},
    {"..", ""},
    {"../../Windows/x.dll", "Windows/x.dll"},
    {"..\\..\\Windows\\x.dll", "Windows\\x.dll"},
    {"D:x", "x"},
    {"\\\\host\\share\\x", "x"},
    {"\\\\host", "host"},        // no share: only the separators go
    {"\\\\?\\C:\\x", "x"},        // a UNC-like prefix, then the drive
    {"C:\\..\\..\\y", "y"},
    {"C:..\\y", "y"},
    {"\\abs\\path", "abs\\path"},
    {"/abs/path", "abs/path"},
    {".hidden", ".hidden"},
    {".\\.hidden", ".hidden"},
    {"dir\\file", "dir\\file"},
    {"a\\b\\..\\c", "c"},
    {"x\\..", "x\\.."},           // no separator after the dots: stays inside x's parent
    {"...\\f", "f"},
    {"", ""},
};

TEST(SafeNames, NarrowTable) {
  for (const SafeCase& c : safeCases) {
    char out[nameBufferSize];
    size_t start = makeSafeName(c.name, out);
    EXPECT_STREQ(out, c.safe) << c.name;
    // The returned position is where the safe part begins in the input.
    EXPECT_STREQ(c.name + start, c.safe) << c.name;
  }
}

TEST(SafeNames, WideTableAndInPlace) {
  for (const SafeCase& c : safeCases) {
    std::u16string name = widen(c.name);
    WChar buffer[nameBufferSize];
    // The extra unit carries the terminating zero, since makeSafeNameW gets no length.
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(WChar));
    makeSafeNameW(buffer, buffer);
    EXPECT_EQ(std::u16string(buffer), widen(c.safe)) << c.name;
  }
  WChar wide[] = u"..\\\u00fcber\\\u20ac.txt";
  makeSafeNameW(wide, wide);
  EXPECT_EQ(std::u16string(wide), u"\u00fcber\\\u20ac.txt");

  char narrow[nameBufferSize] = "..\\..\\in\\place";
  // Two leading steps of three characters each are dropped, hence 6.
  EXPECT_EQ(makeSafeName(narrow, narrow), 6u);
  EXPECT_STREQ(narrow, "in\\place");
  // With a null output only the start position is computed.
  EXPECT_EQ(makeSafeName("x", nullptr), 0u);
}

TEST(SafeNames, LongNamesAreCut) {
  std::string name = "..\\" + std::string(2000, 'n');
  char out[nameBufferSize];
  makeSafeName(name.c_str(), out);
  EXPECT_EQ(strlen(out), 1023u);
}

TEST(SafeNames, Validity) {
  // A colon passes at index 0 or 1 but not at index 2. Bytes from 0x80 up are accepted, although a
  // signed char holds them as negative values, below the control characters.
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"file.txt", true},  {"dir\\file", true}, {"C:file", true},  {"", false},
      {"a?b", false},      {"a*b", false},      {"a<b", false},    {"a>b", false},
      {"a|b", false},      {"a\"b", false},     {"a\tb", false},   {"a\x1f", false},
      {"ab:c", false},     {"a:b", true},       {":ab", true},     {"\xe4\xf6.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidName(c.name), c.valid) << c.name;
}

TEST(SafeNames, Repair) {
  struct Case {
    const char* name;
    bool strict;
    const char* repaired;
  } cases[] = {
      {"a?b*c<d>e|f\"g\th", true, "a_b_c_d_e_f_g_h"},
      {"a?b*c<d>e|f\"g\th", false, "a_b_c<d>e|f\"g\th"},
      {"C:dir:x", true, "C:dir_x"},
      {"C:dir:x", false, "C:dir_x"},
      {"plain\\name.txt", true, "plain\\name.txt"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    strcpy(buffer, c.name);
    repairName(buffer, c.strict);
    EXPECT_STREQ(buffer, c.repaired) << c.name << (c.strict ? " strict" : "");
    // The lenient mode leaves < > | and quotes in place, which isValidName rejects, so only strict
    // results are held to it.
    if (c.strict) {
      EXPECT_TRUE(isValidName(buffer));
    }
  }
}
