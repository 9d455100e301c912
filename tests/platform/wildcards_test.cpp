// The one wildcard matcher that the search, the extraction masks and the
// writer's exclusions share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/wildcards.h"

namespace {

char same(char c) { return c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool match(const char* pattern, const char* name, char (*fold)(char) = same) {
  return wildcardMatch(pattern, pattern + strlen(pattern), name, name + strlen(name), fold);
}

TEST(WildcardMatch, Rules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      // Literal units, exact length.
      {"", "", true},             {"", "a", false},           {"abc", "abc", true},
      {"abc", "abcd", false},     {"abcd", "abc", false},     {"abc", "ABC", false},
      // '?' takes exactly one unit, a separator too.
      {"a?c", "abc", true},       {"a?c", "ac", false},       {"a?c", "a\\c", true},
      {"???", "ab", false},
      // '*' takes any run, the empty one and separators included.
      {"*", "", true},            {"**", "x", true},          {"a*", "a", true},
      {"a*c", "a\\b\\c", true},   {"*.txt", "d\\e.txt", true}, {"*.txt", "a.txt.bak", false},
      // Back-tracking to the last star.
      {"*a*b", "xaxb", true},     {"*ab", "aab", true},       {"a*b*c", "abbbc", true},
      {"a*b*c", "abbb", false},   {"*x*y*z", "xyxyxz", true}, {"x*y", "xaaz", false},
      // A '*' or '?' in the name is matched like any unit.
      {"*a", "*ba", true},        {"\\*", "\\*", true},       {"?", "*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  // The fold decides about case, for literal units only.
  EXPECT_TRUE(match("a?C*.TxT", "AbcD.txt", upper));
  EXPECT_FALSE(match("a?C*.TxT", "AbcD.txt"));
}

TEST(WildcardMatch, TailAndWideUnits) {
  const char16_t pattern[] = u"na*e.", name[] = u"NAME";
  const char16_t* end = pattern + 5;
  const char16_t* tail = wildcardTail(pattern, end, name, name + 4, upperWideChar);
  // The whole name is matched before the final ".", which the search rules
  // then accept.
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail, end - 1);
  EXPECT_EQ(wildcardTail(pattern, end, u"NOPE", u"NOPE" + 4, upperWideChar), nullptr);
  EXPECT_TRUE(matchWildcards(reinterpret_cast<const WChar*>(pattern),
                             reinterpret_cast<const WChar*>(name)));
}

}  // namespace
