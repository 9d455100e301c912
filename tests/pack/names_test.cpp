// Entry names: the narrow OEM name, the compact encoder checked by decoding
// its output with the format's rules, and the choice of form.
#include <gtest/gtest.h>

#include <random>

#include "archive/reader.h"
#include "pack/name_encoding.h"
#include "pack_test_util.h"

namespace {

// The compact decoding written out from the format's description, kept
// apart from the reader's own code.
WideString decodeCompact(const Bytes& field, size_t z) {
  const size_t room = 1024;
  auto F = [&](size_t i) -> unsigned { return i < field.size() ? field[i] : 0; };
  size_t base = z + 1, m = field.size() - base;
  auto E = [&](size_t i) -> unsigned { return F(base + i); };
  std::vector<WChar> w(room);
  unsigned high = E(0), flagBits = 0, bitsLeft = 0;
  size_t i = 1, j = 0;
  while (i < m && j < room) {
    if (bitsLeft == 0) flagBits = E(i++), bitsLeft = 8;
    switch (flagBits >> 6) {
      case 0: w[j++] = WChar(E(i++)); break;
      case 1: w[j++] = WChar(E(i++) + 256 * high); break;
      case 2: w[j++] = WChar(E(i) + 256 * E(i + 1)); i += 2; break;
      default: {
        unsigned L = E(i++);
        if (L & 0x80) {
          unsigned c = E(i++);
          for (unsigned k = (L & 0x7F) + 2; k > 0 && j < room; k--, j++)
            w[j] = WChar(((F(j) + c) & 0xFF) + 256 * high);
        } else {
          for (unsigned k = L + 2; k > 0 && j < room; k--, j++) w[j] = WChar(F(j));
        }
      }
    }
    flagBits = (flagBits << 2) & 0xFF;
    bitsLeft -= 2;
  }
  if (j < room) w[j] = 0; else w[room - 1] = 0;
  return WideString(w.data());
}

Bytes fieldOf(const WideString& name, UnicodeMode mode, bool* unicode) {
  Bytes field;
  std::string error;
  EXPECT_TRUE(encodeEntryName(name, mode, &field, unicode, &error)) << error;
  return field;
}

// Decodes a field with flag 0x0200 the way the format chooses: no zero byte
// means UTF-8, else narrow + 0 + compact.
WideString decodeField(const Bytes& field) {
  size_t z = 0;
  while (z < field.size() && field[z]) z++;
  if (z == field.size()) {
    WideString w;
    EXPECT_TRUE(wideOfUtf8(std::string(field.begin(), field.end()), &w));
    return w;
  }
  return decodeCompact(field, z);
}

}  // namespace

TEST(Names, CompactEncodingOfSimpleCases) {
  struct Case {
    const char* what;
    std::string narrow;
    WideString wide;
    Bytes expected;
  } cases[] = {
      // A plain run over the whole narrow name: high 0, flags 0xC0, L = 3 - 2.
      {"run", "abc", u"abc", {0x00, 0xC0, 0x01}},
      // Two units with the record's high byte (operation 1 twice).
      {"high byte", "__", u"\u0430\u0431", {0x04, 0x50, 0x30, 0x31}},
      // Three such units at a constant distance from the narrow bytes: a
      // corrected run, L = 0x80 | 1, c = 0x30 - 0x5F.
      {"corrected run", "___", u"\u0430\u0430\u0430", {0x04, 0xC0, 0x81, 0xD1}},
      // The high byte is the most frequent one; a unit with another high byte
      // needs both bytes (operation 2).
      {"full unit", "a__", u"a\u20AC\u0436", {0x04, 0x24, 0x61, 0xAC, 0x20, 0x36}},
  };
  for (const Case& c : cases) {
    Bytes e = compactEncode(c.narrow, c.wide);
    EXPECT_EQ(hexOf(e), hexOf(c.expected)) << c.what;
    Bytes field = concat({bytesOf(c.narrow), {0}, e});
    EXPECT_EQ(decodeCompact(field, c.narrow.size()), c.wide) << c.what;
  }
}

TEST(Names, CompactEncodingRoundTripsRandomNames) {
  std::mt19937 rng(7);
  const WChar alphabet[] = {u'a', u'b', u'Z', u'.', u'_', u'\\', 0xE9, 0xFC, 0x430, 0x431, 0x44F,
                            0x3042, 0x3093, 0x65E5, 0x20AC, 0xD83D, 0xDE00, 0x100, 0xFF};
  for (int n = 0; n < 2000; n++) {
    WideString w;
    size_t len = 1 + rng() % 300;
    for (size_t i = 0; i < len; i++) w += alphabet[rng() % (sizeof alphabet / sizeof alphabet[0])];
    std::string narrow;
    oemNameOf(w, &narrow);
    Bytes field = concat({bytesOf(narrow), {0}, compactEncode(narrow, w)});
    ASSERT_EQ(decodeCompact(field, narrow.size()), w) << "case " << n;
    // The reader's decoder agrees.
    std::vector<WChar> out(1024);
    decodeCompactName(field.data() + narrow.size() + 1, field.size() - narrow.size() - 1, field.data(),
                      field.size(), out.data(), out.size());
    ASSERT_EQ(WideString(out.data()), w) << "case " << n;
  }
}

TEST(Names, NarrowNameIsOemWithSubstitutes) {
  std::string narrow;
  EXPECT_TRUE(oemNameOf(u"caf\u00E9\\x.txt", &narrow));
  EXPECT_EQ(hexOf(bytesOf(narrow)), hexOf(bytesOf("caf\x82\\x.txt")));  // code page 437
  EXPECT_FALSE(oemNameOf(u"\u0436\U0001F600.txt", &narrow));
  EXPECT_EQ(narrow, "__.txt");  // one substitute per character, the pair included
}

TEST(Names, AutoModeChoosesTheForm) {
  bool unicode = false;
  // The OEM code page holds it: a narrow name only.
  EXPECT_EQ(fieldOf(u"dir\\caf\u00E9.txt", UnicodeMode::autoSelect, &unicode),
            bytesOf("dir\\caf\x82.txt"));
  EXPECT_FALSE(unicode);
  // Cyrillic: UTF-8 is shorter than narrow + 0 + compact.
  Bytes f = fieldOf(u"\u043F\u0440\u0438\u0432\u0435\u0442.txt", UnicodeMode::autoSelect, &unicode);
  EXPECT_TRUE(unicode);
  EXPECT_EQ(std::string(f.begin(), f.end()), "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt");
  // Hiragana (one high byte, three UTF-8 bytes each): compact is shorter.
  WideString kana = u"\u3072\u3089\u304C\u306A\u3072\u3089\u304C\u306A";
  f = fieldOf(kana, UnicodeMode::autoSelect, &unicode);
  EXPECT_TRUE(unicode);
  ASSERT_GT(f.size(), 9u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 9), bytesOf(std::string(8, '_') + std::string(1, '\0')));
  EXPECT_LT(f.size(), utf8Of(kana).size());
  EXPECT_EQ(decodeField(f), kana);
}

TEST(Names, ForcedModesAndLimits) {
  const WideString names[] = {u"plain.txt", u"a\\\u00E9\u0436\\\U0001F600 x"};
  for (const WideString& n : names) {
    bool unicode = false;
    Bytes utf8 = fieldOf(n, UnicodeMode::utf8, &unicode);
    EXPECT_TRUE(unicode);
    EXPECT_EQ(std::find(utf8.begin(), utf8.end(), 0), utf8.end());
    EXPECT_EQ(decodeField(utf8), n);
    Bytes compact = fieldOf(n, UnicodeMode::compact, &unicode);
    EXPECT_TRUE(unicode);
    EXPECT_EQ(decodeField(compact), n);
    Bytes narrow = fieldOf(n, UnicodeMode::none, &unicode);
    EXPECT_FALSE(unicode);
    std::string expected;
    oemNameOf(n, &expected);
    EXPECT_EQ(narrow, bytesOf(expected));
  }
  Bytes field;
  bool unicode;
  std::string error;
  EXPECT_TRUE(encodeEntryName(WideString(1022, u'\u0436'), UnicodeMode::utf8, &field, &unicode, &error));
  EXPECT_FALSE(encodeEntryName(WideString(1023, u'\u0436'), UnicodeMode::utf8, &field, &unicode, &error));
  EXPECT_FALSE(encodeEntryName(WideString(1024, u'a'), UnicodeMode::none, &field, &unicode, &error));
  EXPECT_FALSE(encodeEntryName(u"", UnicodeMode::autoSelect, &field, &unicode, &error));
  EXPECT_FALSE(encodeEntryName(WideString(u"a\0b", 3), UnicodeMode::autoSelect, &field, &unicode, &error));
}
