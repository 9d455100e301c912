/*
 * Tests the choice of entries from the bottom up: the string list, one mask against one name, then
 * an entry against the masks of a settings object. The list keeps a single read position that
 * next, nextInto and nextNarrow all move and that rewind and clear put back, so the order of calls
 * within a test matters. matchEntry returns the mask's number counted from 1, or 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "archive/format.h"
#include "extract/masks.h"
#include "extract/settings.h"
#include "extract/string_list.h"
#include "support/test_frontend.h"

TEST(StringList, ReadsBackInOrderWithTwinsWhereGiven) {
  StringList list;
  // add returns the offset of the narrow text, terminators included: first takes 6 bytes, second 7
  // more, so third starts at 13. Wide twins do not count.
  EXPECT_EQ(list.add("first"), 0u);
  EXPECT_EQ(list.add("second", u"zweite"), 6u);
  EXPECT_EQ(list.add("third", u""), 13u);  // an empty twin is no twin
  EXPECT_EQ(list.count, 3u);

  const char* narrow;
  const WChar* wide;
  for (int pass = 0; pass < 2; pass++) {
    ASSERT_TRUE(list.next(&narrow, &wide));
    EXPECT_STREQ(narrow, "first");
    EXPECT_EQ(wide, nullptr);
    ASSERT_TRUE(list.next(&narrow, &wide));
    EXPECT_STREQ(narrow, "second");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"zweite");
    ASSERT_TRUE(list.next(&narrow, &wide));
    EXPECT_STREQ(narrow, "third");
    EXPECT_EQ(wide, nullptr);
    EXPECT_FALSE(list.next(&narrow, &wide));
    EXPECT_EQ(narrow, nullptr);
    EXPECT_FALSE(list.next(&narrow, &wide));  // stays at the end
    list.rewind();
  }
}

TEST(StringList, NextIntoCutsToTheBufferAndGivesEmptyTwins) {
  StringList list;
  list.add("abcdef", u"uvwxyz");
  list.add("g");
  char narrow[4];
  WChar wide[4];
  ASSERT_TRUE(list.nextInto(narrow, wide, 4));
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(std::u16string(wide), u"uvw");
  ASSERT_TRUE(list.nextInto(narrow, wide, 4));
  EXPECT_STREQ(narrow, "g");
  // The twin of the first entry must not linger in the buffer: an entry without one yields an
  // empty string.
  EXPECT_EQ(wide[0], 0);
  EXPECT_FALSE(list.nextInto(narrow, wide, 4));
  list.rewind();
  // A null buffer fails without using up an entry; the next read still gives abcdef.
  EXPECT_FALSE(list.nextInto(nullptr, wide, 4));
  EXPECT_STREQ(list.nextNarrow(), "abcdef");  // nextNarrow steps over the twin
  EXPECT_STREQ(list.nextNarrow(), "g");
  EXPECT_EQ(list.nextNarrow(), nullptr);
}

TEST(StringList, GrowsAcrossManyEntriesAndClears) {
  StringList list;
  char text[32];
  WChar twin[32];
  for (int i = 0; i < 2000; i++) {
    snprintf(text, sizeof text, "name%d", i);
    for (int k = 0;; k++) {
      twin[k] = WChar(text[k]);
      if (!text[k]) break;
    }
    list.add(text, i % 3 == 0 ? twin : nullptr);
  }
  for (int i = 0; i < 2000; i++) {
    const char* narrow;
    const WChar* wide;
    ASSERT_TRUE(list.next(&narrow, &wide));
    snprintf(text, sizeof text, "name%d", i);
    ASSERT_STREQ(narrow, text);
    ASSERT_EQ(wide != nullptr, i % 3 == 0) << i;
    if (wide) {
      EXPECT_EQ(wide[4], WChar(text[4]));
    }
  }
  // clear resets the read position too, which stood at the end here; otherwise the new entry would
  // not be found.
  list.clear();
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.nextNarrow(), nullptr);
  list.add("again");
  EXPECT_STREQ(list.nextNarrow(), "again");
}

TEST(Masks, OneMaskAgainstNames) {
  // The rules apply in order. A mask equal to the name, or to a leading folder of it, matches
  // first, ignoring case; dirt fails for dir because no separator follows. Only then is a name
  // part starting with __zyr_ refused, and wildcards come last.
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "file.txt", true},
      {"*", "dir\\sub\\file.txt", true},
      {"*", "", true},
      {"*", "dir\\", true},  // an empty name part
      {"*", "__zyr_tmp.dat", false},
      {"*", "__ZYR_tmp.dat", false},
      {"*", "dir\\__Zyr_x", false},
      {"*", "dir/__zyr_", false},
      {"*", "a__zyr_x", true},
      {"*", "__zyr_dir\\file", true},  // only the name part is reserved
      {"*", "__zyr", true},
      {"*", "*", true},                 // folder rule
      {"*", "*\\__zyr_x", true},       // folder rule comes first
      {"dir", "DIR\\file", true},
      {"dir", "dir", true},
      {"dir", "dirt", false},
      {"*.txt", "a\\b.TXT", true},
      {"*.txt", "b.doc", false},
      {"?.txt", "b.txt", true},
      {"?.txt", "bb.txt", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchMask(c.mask, c.name), c.matches) << c.mask << " / " << c.name;
}

TEST(Masks, MatchEntryNumbersMasksAndTellsExactMatches) {
  resetTestState();
  ExtractSettings settings;
  settings.masks.add("*");
  EntryHeader entry;
  // Starts as true so that the check below proves the call wrote false.
  bool exact = true;
  strcpy(entry.name, "dir\\file.txt");
  EXPECT_EQ(matchEntry(settings, entry, &exact), 1);
  EXPECT_FALSE(exact);
  EXPECT_EQ(matchEntry(settings, entry), 1);  // again: the list is rewound

  strcpy(entry.name, "dir\\__zyr_meta");
  EXPECT_EQ(matchEntry(settings, entry, &exact), 0);

  ExtractSettings two;
  two.masks.add("other");
  two.masks.add("DIR\\FILE.TXT");
  strcpy(entry.name, "dir\\file.txt");
  EXPECT_EQ(matchEntry(two, entry, &exact), 2);
  EXPECT_TRUE(exact);
}

TEST(Masks, OverlongNamesNeverMatch) {
  ExtractSettings settings;
  settings.masks.add("*");
  EntryHeader entry;
  memset(entry.name, 'a', sizeof entry.name);  // 1024 characters, no terminator
  EXPECT_EQ(matchEntry(settings, entry), 0);
  entry.name[1023] = 0;  // 1023 characters
  EXPECT_EQ(matchEntry(settings, entry), 1);
  // The narrow name would still match now; an unterminated wide name alone is enough to refuse the
  // entry.
  for (WChar& c : entry.nameW) c = u'w';
  EXPECT_EQ(matchEntry(settings, entry), 0);
}
