/*
 * Checks how paths are taken apart, rewritten and made absolute, mostly through tables of a path
 * and its expected result. Where a function has a wide twin, the twin often runs on the same row:
 * the path is widened, processed and narrowed again, so both must agree. Apart from the full-path
 * test, which needs the current folder, the path cases are plain text and need no such files to
 * exist.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// Returns a std::string so that EXPECT_EQ compares the text and not two pointers.
std::string afterNamePart(const char* path) { return namePart(path); }

// The name starts after the last separator, or after a drive colon when no separator follows. A
// colon further on is part of the name: "a:b\\c:d" gives "c:d".
TEST(Paths, NamePart) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"D:file", "file"}, {"dir\\", ""},          {"", ""},     {"a\\b\\c.txt", "c.txt"},
      {"a/b", "b"},       {"D:\\x\\y", "y"},      {"name", "name"}, {"\\\\srv\\share", "share"},
      {"x:", ""},         {"a:b\\c:d", "c:d"},
  };
  for (const Case& c : cases) EXPECT_EQ(afterNamePart(c.path), c.name) << c.path;
  EXPECT_EQ(std::u16string(namePartW(u"D:file")), u"file");
  EXPECT_EQ(std::u16string(namePartW(u"a/b\\c")), u"c");
  EXPECT_EQ(std::u16string(namePartW(u"dir\\")), u"");
}

// The separator before the name goes too, except where it is the root: "D:\\a\\x" becomes "D:\\a",
// but "D:\\x" keeps "D:\\". Without a separator, only a drive prefix is left.
TEST(Paths, CutToFolder) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"D:\\x", "D:\\"}, {"D:\\a\\x", "D:\\a"}, {"\\name", "\\"}, {"a\\b", "a"},
      {"name", ""},      {"a/b/c", "a/b"},      {"D:x", "D:"},    {"dir\\", "dir"},
  };
  for (const Case& c : cases) {
    char buf[64];
    textCopy(buf, c.path, sizeof buf);
    cutToFolder(buf);
    EXPECT_STREQ(buf, c.folder) << c.path;
    WChar w[64];
    toWide(c.path, w, 64);
    cutToFolderW(w);
    char back[64];
    toNarrow(w, back, sizeof back);
    EXPECT_STREQ(back, c.folder) << c.path;
  }
}

// A drive root gets its backslash even if the path has none, as with "C:rel". A share root gets
// one only if the path has it, and a server without a share has no root.
TEST(Paths, PathRoot) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"\\\\srv\\share\\dir\\f", "\\\\srv\\share\\"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv", ""},
      {"dir\\f", ""},
      {"c:\\x\\y", "c:\\"},
      {"C:rel", "C:\\"},
      {"\\abs", ""},
      {"1:\\x", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    pathRoot(c.path, out);
    EXPECT_STREQ(out, c.root) << c.path;
    WChar w[64], ow[64];
    toWide(c.path, w, 64);
    pathRootW(w, ow);
    char back[64];
    toNarrow(ow, back, sizeof back);
    EXPECT_STREQ(back, c.root) << c.path;
  }
  // Six bytes hold two backslashes, "ser" and the terminator.
  char small[6];
  pathRoot("\\\\server\\share\\x", small, sizeof small);
  EXPECT_STREQ(small, "\\\\ser");  // cut to the buffer, terminated
}

TEST(Paths, ExtensionsAndWildcards) {
  EXPECT_EQ(extension("a.b\\c"), nullptr);
  const char* p = "dir.x\\file.tar.GZ";
  // The last dot counts, at index 14; the one in "dir.x" lies before the separator and is ignored.
  EXPECT_EQ(extension(p), p + 14);
  EXPECT_TRUE(hasExtension(p, "gz"));
  EXPECT_FALSE(hasExtension(p, "tar"));
  // No dot means no extension, which differs from the empty extension of "trailing.".
  EXPECT_FALSE(hasExtension("noext", ""));
  EXPECT_TRUE(hasExtension("trailing.", ""));
  EXPECT_EQ(extensionW(u"a.b\\c"), nullptr);
  EXPECT_TRUE(hasWildcards("a*", nullptr));
  EXPECT_TRUE(hasWildcards("a?", u""));
  EXPECT_FALSE(hasWildcards("a*", u"plain"));  // the wide name decides
  EXPECT_TRUE(hasWildcards("plain", u"x?"));
  EXPECT_FALSE(hasWildcards(nullptr, nullptr));
  EXPECT_FALSE(hasWildcards("a.b", nullptr));
}

TEST(Paths, FolderPartLastCharAndSlashes) {
  char out[32];
  folderPart("a\\b\\c", out);
  EXPECT_STREQ(out, "a\\b\\");
  folderPart("c", out);
  EXPECT_STREQ(out, "");
  // Unlike cutToFolder, which leaves "D:" here, folderPart stops at separators only, and it keeps
  // the separator it finds.
  folderPart("D:c", out);
  EXPECT_STREQ(out, "");
  WChar w[32];
  folderPartW(u"x/y", w);
  EXPECT_EQ(std::u16string(w), u"x/");

  const char* s = "abc";
  EXPECT_EQ(lastChar(s), s + 2);
  const char* empty = "";
  EXPECT_EQ(lastChar(empty), empty);

  char path[] = "a/b/c";
  EXPECT_STREQ(toBackslashes(path), "a\\b\\c");
  char src[] = "x/y";
  char dst[8] = "zz";
  EXPECT_STREQ(toBackslashes(src, dst, sizeof dst), "x\\y");
  EXPECT_STREQ(src, "x/y");
  // "x\\y" needs four bytes. In three, the result is an empty string, whereas pathRoot cuts its
  // text to fit.
  char tiny[3] = "zz";
  EXPECT_STREQ(toBackslashes(src, tiny, sizeof tiny), "");
  WChar ws[] = u"p/q";
  EXPECT_EQ(std::u16string(toBackslashesW(ws)), u"p\\q");
}

TEST(Paths, DriveLetters) {
  EXPECT_TRUE(isDriveLetterPath("c:\\"));
  EXPECT_TRUE(isDriveLetterPath("Z:"));
  EXPECT_FALSE(isDriveLetterPath("1:"));
  EXPECT_FALSE(isDriveLetterPath("c"));
  EXPECT_FALSE(isDriveLetterPath(""));
  EXPECT_FALSE(isDriveLetterPath("\\\\"));
  EXPECT_TRUE(isDriveLetterPathW(u"d:x"));
  EXPECT_TRUE(isSeparator('/') && isSeparator('\\') && !isSeparator(':'));
}

TEST(Paths, FullPath) {
  char cwd[nameBufferSize];
  ASSERT_TRUE(osGetCurrentFolder(cwd, sizeof cwd));
  std::string base = cwd;
  // The current folder may be a root, which already ends in a backslash.
  if (base.back() != '\\') base += '\\';
  char out[nameBufferSize];
  // The "." is dropped and "x\\.." cancels out, leaving sub\file.txt.
  ASSERT_TRUE(fullPath("sub\\.\\x\\..\\file.txt", out));
  EXPECT_EQ(std::string(out), base + "sub\\file.txt");
  // In place.
  char same[nameBufferSize] = "plain";
  // The output may be the input buffer itself.
  ASSERT_TRUE(fullPath(same, same));
  EXPECT_EQ(std::string(same), base + "plain");
  WChar outW[nameBufferSize];
  ASSERT_TRUE(fullPathW(u"a\\b", outW));
  char narrow[nameBufferSize];
  toNarrow(outW, narrow, sizeof narrow);
  EXPECT_EQ(std::string(narrow), base + "a\\b");
  // Too small: the path itself.
  char small[4];
  // "abc" and its terminator just fill the buffer, so the unchanged path is still delivered along
  // with the failure.
  EXPECT_FALSE(fullPath("abc", small, sizeof small));
  EXPECT_STREQ(small, "abc");
}

TEST(Paths, NtFamily) {
  EXPECT_GT(isNtFamily(), 0u);  // every supported system
  EXPECT_EQ(isNtFamily(), isNtFamily());
  EXPECT_TRUE(useWide(u"x"));
  EXPECT_FALSE(useWide(u""));
  EXPECT_FALSE(useWide(nullptr));
}

}  // namespace
