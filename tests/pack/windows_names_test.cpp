// Names that Windows cannot create, as the writer judges them.
#include <gtest/gtest.h>

#include "pack/windows_names.h"

namespace {

// Checks the judgement of single names, where null means fine and a problem comes back as text,
// and the keys that make names differing only in case compare equal. The first test looks for a
// fragment of the expected reason, the second compares pairs of keys.
TEST(WindowsNames, ProblemsAndFineNames) {
  struct Case {
    const char16_t* name;
    const char* reason;  // a part of the reason, or null for a fine name
  };
  // A device name counts in either case and before an extension, even with a blank ahead of the
  // dot, but not inside a longer word such as icon.
  const Case cases[] = {
      {u"CON", "device name"},       {u"con", "device name"},      {u"aux.txt", "device name"},
      {u"Nul.tar.gz", "device name"}, {u"con .txt", "device name"}, {u"COM1", "device name"},
      {u"lpt9.log", "device name"},   {u"prn", "device name"},
      {u"a<b", "< > :"},   {u"a>b", "< > :"},     {u"c:d", "< > :"},  {u"say\"hi\"", "< > :"},
      {u"a|b", "< > :"},   {u"why?", "< > :"},    {u"*.txt", "< > :"},
      {u"tab\there", "control"},  {u"\x1b[31m", "control"},
      {u"dot.", "dot"},    {u"blank ", "blank"},
      {u"COM0", nullptr},  {u"COM10", nullptr}, {u"LPT", nullptr},     {u"console", nullptr},
      {u"icon.txt", nullptr}, {u"con_d", nullptr}, {u".hidden", nullptr}, {u"a b.c", nullptr},
      {u"\u00c4rger.txt", nullptr}, {u".", nullptr}, {u"..", nullptr},
  };
  for (const Case& c : cases) {
    const char* why = windowsNameProblem(c.name);
    SCOPED_TRACE(std::string(why ? why : "(fine)"));
    if (!c.reason) {
      EXPECT_EQ(why, nullptr);
      continue;
    }
    // Stops here on null, since the next line builds a string from the pointer.
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos);
  }
}

TEST(WindowsNames, CaseKeysMatchNamesThatDifferOnlyInCase) {
  EXPECT_EQ(windowsCaseKey(u"doc\\Index.html"), windowsCaseKey(u"DOC\\index.HTML"));
  EXPECT_EQ(windowsCaseKey(u"\u00e4pfel"), windowsCaseKey(u"\u00c4PFEL"));
  EXPECT_NE(windowsCaseKey(u"a.txt"), windowsCaseKey(u"b.txt"));
}

}  // namespace
