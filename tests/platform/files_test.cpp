// The file-system seam and scanning, on a scratch folder of the test's own.
#include <gtest/gtest.h>

#include <set>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <string>

#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/wildcards.h"

namespace {

// Exercises the os* calls, lookup(), FolderScanner and the wildcard matcher against the real file
// system. The fixture makes a scratch folder below the temp folder and keeps its name in root,
// from which path() builds full names. Names use backslashes on every platform, so a test that
// calls the host directly with such a name, for stat() or symlink(), first turns them into
// slashes. Many calls take a narrow and a wide name, where null stands for the one not given. The
// plain TEST cases at the end need no scratch folder.
class Files : public ::testing::Test {
 protected:
  std::string root;  // with a trailing backslash

  void SetUp() override {
    char temp[nameBufferSize];
    ASSERT_TRUE(osGetTempFolder(temp, sizeof temp));
    char name[nameBufferSize];
    // No separator stands between the folder and the name because osGetTempFolder() returns a path
    // that already ends with one. The counter keeps names apart when two tests start within the
    // same tick.
    formatText(name, sizeof name, "%splat_test_%u_%u", temp, (unsigned)osTickCount(),
               (unsigned)counter++);
    toBackslashes(name);
    // osCreateFolder() returns 0 for success and an error number otherwise, unlike the calls here
    // that return true for success.
    ASSERT_EQ(osCreateFolder(name, nullptr, 0), 0) << name;
    root = std::string(name) + "\\";
  }

  // removeTree() adds its own backslash before the mask, so the trailing one is cut off.
  void TearDown() override { removeTree(root.substr(0, root.size() - 1)); }

  static void removeTree(const std::string& folder) {
    FolderScanner scanner;
    scanner.setMask((folder + "\\*").c_str());
    FileRecord r;
    while (scanner.nextEntry(&r)) {
      // A record has an empty wide name when the narrow one says it all. Otherwise the wide name
      // must go along, since the narrow one can hold '?' in place of characters.
      const WChar* w = r.nameW[0] ? r.nameW : nullptr;
      // Clear the attributes first: Windows does not delete a read-only file, and some tests leave
      // one behind.
      osSetAttributes(r.name, w, 0);
      if (r.isFolder)
        removeTree(r.name);
      else
        osDeleteFile(r.name, w);
    }
    // A folder can be removed only when empty, so this comes after its contents are gone.
    osRemoveFolder(folder.c_str(), nullptr);
  }

  std::string path(const char* name) { return root + name; }

  void writeFile(const std::string& name, const std::string& data, const WChar* nameW = nullptr) {
    OsHandle h = osCreateFile(name.c_str(), nameW);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(h, invalidOsHandle) << name;
    ASSERT_EQ(osWrite(h, data.data(), data.size()), (int64_t)data.size());
    ASSERT_TRUE(osClose(h));
  }

  static int counter;
};

int Files::counter = 0;

TEST_F(Files, CreateWriteSeekRead) {
  std::string name = path("data.bin");
  OsHandle h = osCreateFile(name.c_str(), nullptr);
  ASSERT_NE(h, invalidOsHandle);
  EXPECT_FALSE(osIsDevice(h));
  ASSERT_EQ(osWrite(h, "hello world", 11), 11);
  EXPECT_EQ(osTell(h), 11);
  // The last argument of osSeek() is the origin: 0 counts from the start, 2 from the end. Cutting
  // at 5 leaves "hello", and two bytes back from its end reads "lo".
  ASSERT_TRUE(osSeek(h, 5, 0));
  ASSERT_TRUE(osSetEndOfFile(h));
  ASSERT_TRUE(osSeek(h, -2, 2));
  // Zero-filled, so that the two bytes read form a terminated string for the comparison below.
  char buf[16] = {};
  EXPECT_EQ(osRead(h, buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "lo");
  EXPECT_EQ(osRead(h, buf, sizeof buf), 0);  // the end
  ASSERT_TRUE(osSeek(h, 1000, 0));            // past the end grows on write
  ASSERT_EQ(osWrite(h, "!", 1), 1);
  EXPECT_TRUE(osClose(h));

  h = osOpenFile(name.c_str(), nullptr, false, false);
  ASSERT_NE(h, invalidOsHandle);
  ASSERT_TRUE(osSeek(h, 0, 2));
  // One byte written at offset 1000 makes the file 1001 bytes long, although only 5 bytes came
  // before the gap.
  EXPECT_EQ(osTell(h), 1001);
  EXPECT_EQ(osWrite(h, "x", 1), -1);  // opened for reading only
  EXPECT_TRUE(osClose(h));
  h = osOpenFile(name.c_str(), nullptr, true, true);
  ASSERT_NE(h, invalidOsHandle);
  // Opening an existing file for writing works without creating it anew; the first flag of
  // osOpenFile() asks for write access.
  EXPECT_EQ(osWrite(h, "J", 1), 1);
  EXPECT_TRUE(osClose(h));

  EXPECT_TRUE(osDeleteFile(name.c_str(), nullptr));
  EXPECT_EQ(osGetAttributes(name.c_str(), nullptr), invalidAttributes);
}

TEST_F(Files, ErrorNumbers) {
  EXPECT_EQ(osOpenFile(path("missing").c_str(), nullptr, false, false), invalidOsHandle);
  // A missing file in an existing folder and a missing folder give different numbers. Read the
  // number straight after the failing call, before another call can change it.
  EXPECT_EQ(osLastError(), osErrorFileNotFound);
  EXPECT_EQ(osOpenFile(path("nodir\\missing").c_str(), nullptr, false, false), invalidOsHandle);
  EXPECT_EQ(osLastError(), osErrorPathNotFound);
  EXPECT_EQ(osCreateFile(path("nodir\\new").c_str(), nullptr), invalidOsHandle);
  EXPECT_EQ(osLastError(), osErrorPathNotFound);
  // One call makes one level: "a" does not exist yet, so "a\b" fails. The error number is the
  // return value here, not something to fetch from osLastError().
  EXPECT_EQ(osCreateFolder(path("a\\b").c_str(), nullptr, 0), osErrorPathNotFound);
  EXPECT_EQ(osCreateFolder(path("a").c_str(), nullptr, 0), 0);
  EXPECT_EQ(osCreateFolder(path("a").c_str(), nullptr, 0), osErrorAlreadyExists);
  // A folder is not a file.
  EXPECT_EQ(osOpenFile(path("a").c_str(), nullptr, false, false), invalidOsHandle);
  EXPECT_EQ(osLastError(), osErrorAccessDenied);
  EXPECT_FALSE(osDeleteFile(path("missing").c_str(), nullptr));
  EXPECT_EQ(osLastError(), osErrorFileNotFound);
  osSetLastError(1234);
  EXPECT_EQ(osLastError(), 1234);
}

TEST_F(Files, Attributes) {
  std::string name = path("ro.txt");
  writeFile(name, "x");
  uint32_t a = osGetAttributes(name.c_str(), nullptr);
  ASSERT_NE(a, invalidAttributes);
  // Just these two bits are tested, as a new file may carry others, such as the archive bit.
  EXPECT_EQ(a & (attrDirectory | attrReadOnly), 0u);
  ASSERT_TRUE(osSetAttributes(name.c_str(), nullptr, attrReadOnly));
  EXPECT_NE(osGetAttributes(name.c_str(), nullptr) & attrReadOnly, 0u);
  // Writing 0 takes the read-only bit away again.
  ASSERT_TRUE(osSetAttributes(name.c_str(), nullptr, 0));
  EXPECT_EQ(osGetAttributes(name.c_str(), nullptr) & attrReadOnly, 0u);
  ASSERT_EQ(osCreateFolder(path("d").c_str(), nullptr, 0), 0);
  EXPECT_NE(osGetAttributes(path("d").c_str(), nullptr) & attrDirectory, 0u);
  // Attributes given at creation (Wine keeps no read-only bit on folders).
  ASSERT_EQ(osCreateFolder(path("rd").c_str(), nullptr, attrDirectory | attrArchive), 0);
  EXPECT_NE(osGetAttributes(path("rd").c_str(), nullptr) & attrDirectory, 0u);
}

TEST_F(Files, ReadOnlyFolderStillTakesFiles) {
  // Read-only is not enforced on folders: files must still be extractable into one.
  std::string folder = path("rof");
  ASSERT_EQ(osCreateFolder(folder.c_str(), nullptr, 0), 0);
  // The call reports success even where the read-only bit is not applied to the folder.
  ASSERT_TRUE(osSetAttributes(folder.c_str(), nullptr, attrDirectory | attrReadOnly));
#ifndef _WIN32
  // Root writes anyway, so look at the bits themselves.
  std::string host = folder;
  // stat() gets the name without help from the os layer, so it needs forward slashes.
  for (char& c : host)
    if (c == '\\') c = '/';
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0) << host;
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  // The bit is not reported back either, so on these systems a folder never looks read-only to the
  // caller.
  EXPECT_EQ(osGetAttributes(folder.c_str(), nullptr) & attrReadOnly, 0u);
#endif
  writeFile(path("rof\\inside.txt"), "x");
  // Files still become read-only, inside such a folder too.
  ASSERT_TRUE(osSetAttributes(path("rof\\inside.txt").c_str(), nullptr, attrReadOnly));
  EXPECT_NE(osGetAttributes(path("rof\\inside.txt").c_str(), nullptr) & attrReadOnly, 0u);
}

TEST_F(Files, WideNames) {
  // A name outside the ANSI code page exists only through its wide form.
  WChar buf[nameBufferSize];
  ASSERT_TRUE(toWide(root.c_str(), buf, nameBufferSize));
  std::u16string wide = std::u16string(buf) + u"\u0416\u4E2D.txt";
  // The two question marks stand in for the Cyrillic and the Chinese character, as a lossy
  // conversion would leave them. The file is created under the wide name.
  std::string narrow = root + "??.txt";
  writeFile(narrow, "wide!", (const WChar*)wide.c_str());
  FileRecord r;
  ASSERT_TRUE(lookup(narrow.c_str(), (const WChar*)wide.c_str(), &r));
  EXPECT_EQ(std::u16string(r.nameW), wide);
  EXPECT_EQ(r.size, 5u);
  // The wide name is enough on its own; the narrow one may be null.
  EXPECT_NE(osGetAttributes(nullptr, (const WChar*)wide.c_str()), invalidAttributes);
  // Renames keep the wide name.
  std::u16string moved = std::u16string(buf) + u"\u00E9\u0416.bin";
  // The new name mixes a character found in Western code pages with one that is not, and the
  // target is given in wide form alone.
  ASSERT_TRUE(osMoveFile(narrow.c_str(), (const WChar*)wide.c_str(), nullptr,
                         (const WChar*)moved.c_str()));
  EXPECT_EQ(osGetAttributes(nullptr, (const WChar*)wide.c_str()), invalidAttributes);
  EXPECT_TRUE(osDeleteFile(nullptr, (const WChar*)moved.c_str()));
}

TEST_F(Files, MoveDoesNotReplace) {
  writeFile(path("one"), "1");
  writeFile(path("two"), "2");
  // The target exists, so the move must fail. A plain POSIX rename() would replace it without a
  // word.
  EXPECT_FALSE(osMoveFile(path("one").c_str(), nullptr, path("two").c_str(), nullptr));
  // This move also shows that the refused one left its source in place.
  ASSERT_TRUE(osMoveFile(path("one").c_str(), nullptr, path("three").c_str(), nullptr));
  EXPECT_EQ(osGetAttributes(path("one").c_str(), nullptr), invalidAttributes);
  EXPECT_NE(osGetAttributes(path("three").c_str(), nullptr), invalidAttributes);
}

TEST_F(Files, LookupFillsTheRecord) {
  std::string name = path("file.txt");
  writeFile(name, "12345");
  OsHandle h = osOpenFile(name.c_str(), nullptr, true, false);
  ASSERT_NE(h, invalidOsHandle);
  // Fields run from year to second, then the sub-second part in 100 ns units: 5000000 is half a
  // second.
  TimeStamp mtime{2020, 6, 15, 10, 20, 30, 5000000, 0, 0};
  ASSERT_TRUE(osSetFileTimes(h, &mtime, nullptr, nullptr));
  ASSERT_TRUE(osClose(h));

  FileRecord r;
  // Set beforehand to show that a successful lookup() clears the flag.
  r.error = true;
  ASSERT_TRUE(lookup(name.c_str(), nullptr, &r));
  EXPECT_FALSE(r.error);
  EXPECT_EQ(std::string(r.name), name);
  EXPECT_EQ(r.nameW[0], 0);  // plain ASCII: no wide name
  EXPECT_EQ(r.size, 5u);
  EXPECT_FALSE(r.isFolder);
  EXPECT_EQ(r.mtime.year, 2020u);
  EXPECT_EQ(r.mtime.month, 6u);
  EXPECT_EQ(r.mtime.day, 15u);
  EXPECT_EQ(r.mtime.hour, 10u);
  EXPECT_EQ(r.mtime.minute, 20u);
  EXPECT_EQ(r.mtime.second, 30u);
  EXPECT_EQ(r.mtime.subSecond, 5000000u);
  // The DOS and raw forms must describe the same moment as the split-up fields.
  EXPECT_EQ(r.dosTime, makeDosTime(r.mtime));
  EXPECT_EQ(r.rawTimes[rawWriteTime], toFileTime(mtime));

  // Times given back raw, as a lookup reported them.
  h = osOpenFile(name.c_str(), nullptr, true, true);
  ASSERT_NE(h, invalidOsHandle);
  TimeStamp other{2011, 1, 2, 3, 4, 6, 0, 0, 0};
  // A different time goes in first, so the raw value has to be really written for the final
  // comparison to hold.
  ASSERT_TRUE(osSetFileTimes(h, &other, nullptr, nullptr));
  ASSERT_TRUE(osSetRawFileTimes(h, nullptr, nullptr, &r.rawTimes[rawWriteTime]));
  ASSERT_TRUE(osClose(h));
  FileRecord again;
  ASSERT_TRUE(lookup(name.c_str(), nullptr, &again));
  EXPECT_EQ(again.rawTimes[rawWriteTime], r.rawTimes[rawWriteTime]);

  ASSERT_EQ(osCreateFolder(path("sub").c_str(), nullptr, 0), 0);
  // The record is reused from the file above, so lookup() has to overwrite the old fields,
  // isFolder among them.
  ASSERT_TRUE(lookup(path("sub").c_str(), nullptr, &r));
  EXPECT_TRUE(r.isFolder);
  EXPECT_NE(r.attributes & attrDirectory, 0u);
  TimeStamp folderTime{2019, 3, 4, 5, 6, 8, 0, 0, 0};
  // Folder times are set by name because osOpenFile() refuses folders.
  ASSERT_TRUE(osSetFileTimesByName(path("sub").c_str(), nullptr, &folderTime, nullptr, nullptr));
  ASSERT_TRUE(lookup(path("sub").c_str(), nullptr, &r));
  EXPECT_EQ(r.mtime.year, 2019u);
  EXPECT_EQ(r.mtime.second, 8u);
}

TEST_F(Files, LookupMisses) {
  FileRecord r;
  writeFile(path("x.txt"), "");
  // Wildcards are never looked up.
  EXPECT_FALSE(lookup(path("x.tx?").c_str(), nullptr, &r));
  // Both masks would match the existing x.txt in a scan. Here they count as misses, and like any
  // other miss, even below a missing folder, they return false without raising the error flag.
  EXPECT_FALSE(lookup(path("*").c_str(), nullptr, &r));
  EXPECT_FALSE(r.error);
  EXPECT_FALSE(lookup(path("missing").c_str(), nullptr, &r));
  EXPECT_FALSE(r.error);
  EXPECT_FALSE(lookup(path("nodir\\missing").c_str(), nullptr, &r));
  EXPECT_FALSE(r.error);
}

TEST_F(Files, ScanSkipsDotsAndGivesFullNames) {
  writeFile(path("a.txt"), "a");
  writeFile(path("B.TXT"), "bb");
  writeFile(path("c.dat"), "ccc");
  ASSERT_EQ(osCreateFolder(path("dir").c_str(), nullptr, 0), 0);
  writeFile(path("dir\\inner.txt"), "i");

  auto scan = [&](const std::string& mask) {
    std::set<std::string> found;
    FolderScanner scanner;
    scanner.setMask(mask.c_str());
    FileRecord r;
    while (scanner.nextEntry(&r)) {
      // rfind(root, 0) can match at position 0 only, so this tests that the full name begins with
      // root.
      EXPECT_EQ(std::string(r.name).rfind(root, 0), 0u) << r.name;
      // Folders get a trailing "/" to tell them from files. The set also makes the comparison
      // independent of the order in which the system lists the entries.
      found.insert(std::string(r.name).substr(root.size()) + (r.isFolder ? "/" : ""));
    }
    EXPECT_FALSE(r.error);
    return found;
  };
  // inner.txt is missing from the list because a scan covers one folder and does not descend.
  EXPECT_EQ(scan(root + "*"), (std::set<std::string>{"a.txt", "B.TXT", "c.dat", "dir/"}));
  // "*.*" matches names without a dot too, such as "dir".
  EXPECT_EQ(scan(root + "*.*"), (std::set<std::string>{"a.txt", "B.TXT", "c.dat", "dir/"}));
  EXPECT_EQ(scan(root + "*.txt"), (std::set<std::string>{"a.txt", "B.TXT"}));
  EXPECT_EQ(scan(root + "?.dat"), (std::set<std::string>{"c.dat"}));
  EXPECT_EQ(scan(root + "dir\\*"), (std::set<std::string>{"dir\\inner.txt"}));
  EXPECT_EQ(scan(root + "*.none"), (std::set<std::string>{}));
  // A folder that does not exist gives an empty scan, not an error.
  EXPECT_EQ(scan(root + "nodir\\*"), (std::set<std::string>{}));

  // Sizes and a second mask on the same scanner.
  FolderScanner scanner;
  scanner.setMask((root + "c.*").c_str());
  FileRecord r;
  ASSERT_TRUE(scanner.nextEntry(&r));
  EXPECT_EQ(r.size, 3u);
  EXPECT_FALSE(scanner.nextEntry(&r));
  EXPECT_FALSE(scanner.nextEntry(&r));  // stays at the end
  // A new mask starts the scanner afresh, even after it has reached its end.
  scanner.setMask((root + "a.*").c_str());
  ASSERT_TRUE(scanner.nextEntry(&r));
  EXPECT_EQ(std::string(r.name), root + "a.txt");

  // With no mask set there is nothing to find, and the first call already returns false.
  FolderScanner empty;
  EXPECT_FALSE(empty.nextEntry(&r));
}

#ifndef _WIN32
// Links are reported with their target's data and the reparse-point bit.
TEST_F(Files, SymbolicLinksAreMarked) {
  ASSERT_EQ(osCreateFolder(path("real").c_str(), nullptr, 0), 0);
  std::string host = root + "link";
  for (char& c : host)
    if (c == '\\') c = '/';
  // The target of the link is relative to the folder holding the link, so "real" is enough.
  ASSERT_EQ(symlink("real", host.c_str()), 0);
  FileRecord r;
  ASSERT_TRUE(lookup(path("link").c_str(), nullptr, &r));
  EXPECT_TRUE(r.isFolder);
  EXPECT_NE(r.attributes & attrReparsePoint, 0u);
  ASSERT_TRUE(lookup(path("real").c_str(), nullptr, &r));
  EXPECT_EQ(r.attributes & attrReparsePoint, 0u);
  // Take the link away before TearDown(): removeTree() descends into whatever is reported as a
  // folder, and this link is.
  unlink(host.c_str());
}
#endif

// Where names lead, against the current folder, and what they are.
TEST_F(Files, PlacesAndKindsOfNames) {
  char saved[nameBufferSize];
  ASSERT_TRUE(osGetCurrentFolder(saved, sizeof saved));
  ASSERT_EQ(osCreateFolder(path("dest").c_str(), nullptr, 0), 0);
  ASSERT_EQ(osCreateFolder(path("dest\\sub").c_str(), nullptr, 0), 0);
  writeFile(path("victim.txt"), "v");
  // From here on the names are relative, so dest is the inside and victim.txt, one level up, is
  // outside.
  ASSERT_TRUE(osSetCurrentFolder(path("dest").c_str(), nullptr));
  EXPECT_EQ(osPlaceOf(".", nullptr), osPlaceCurrentFolder);
  EXPECT_EQ(osPlaceOf("sub\\..", nullptr), osPlaceCurrentFolder);
  EXPECT_EQ(osPlaceOf("sub", nullptr), osPlaceInside);
  EXPECT_EQ(osPlaceOf("..", nullptr), osPlaceOutside);
  EXPECT_EQ(osPlaceOf("..\\victim.txt", nullptr), osPlaceOutside);
  // A name that leads nowhere counts as outside, so a caller that accepts only inside names also
  // turns down missing ones.
  EXPECT_EQ(osPlaceOf("missing", nullptr), osPlaceOutside);
  EXPECT_EQ(osNameKind("sub", nullptr), osNamePlain);
  // The kind of a name says nothing of its place: a plain file outside the folder is still plain.
  EXPECT_EQ(osNameKind("..\\victim.txt", nullptr), osNamePlain);
  EXPECT_EQ(osNameKind("missing", nullptr), osNameMissing);
  EXPECT_EQ(osNameKind("missing\\below", nullptr), osNameMissing);
  // osRemoveLink() refuses a plain file, and the check further down finds the victim still there.
  EXPECT_FALSE(osRemoveLink("..\\victim.txt", nullptr));
#ifndef _WIN32
  ASSERT_EQ(symlink("../victim.txt", "file-link"), 0);
  ASSERT_EQ(symlink("..", "up-link"), 0);
  ASSERT_EQ(symlink("sub", "sub-link"), 0);
  EXPECT_EQ(osNameKind("file-link", nullptr), osNameLink);
  // The place is judged by where the link leads, not by where it lies: up-link and sub-link are
  // both in dest, yet they get different answers.
  EXPECT_EQ(osPlaceOf("up-link", nullptr), osPlaceOutside);
  EXPECT_EQ(osPlaceOf("sub-link", nullptr), osPlaceInside);
  // A link takes no attributes: the read-only bit never reaches its target.
  EXPECT_TRUE(osSetAttributes("file-link", nullptr, attrReadOnly));
  EXPECT_EQ(osGetAttributes("..\\victim.txt", nullptr) & attrReadOnly, 0u);
  EXPECT_TRUE(osRemoveLink("file-link", nullptr));
  EXPECT_EQ(osNameKind("file-link", nullptr), osNameMissing);
  // Removing the link has left its target untouched.
  EXPECT_EQ(osNameKind("..\\victim.txt", nullptr), osNamePlain);
  unlink("up-link");
  unlink("sub-link");
#endif
  // Go back before TearDown(), since Windows cannot remove the current folder.
  ASSERT_TRUE(osSetCurrentFolder(saved, nullptr));
}

TEST(Wildcards, Match) {
  struct Case {
    // The DOS rules are the surprising ones: "*.*" needs no dot in the name, and a final dot in
    // the pattern, as in "name.", matches a name without an extension. '?' takes exactly one
    // character, so "a?c" does not match "ac".
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"*", u"anything", true},   {u"*", u"", true},          {u"*.*", u"noext", true},
      {u"*.txt", u"a.TXT", true},  {u"*.txt", u"a.txt.bak", false}, {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},      {u"*b*", u"abc", true},     {u"*b", u"abc", false},
      {u"abc", u"ABC", true},      {u"a*c*e", u"abcde", true}, {u"name.", u"name", true},
  };
  // The address difference gives the index of the failing case, counted from 0.
  for (const Case& c : cases)
    EXPECT_EQ(matchWildcards((const WChar*)c.pattern, (const WChar*)c.name), c.match)
        << "case " << (&c - cases);
}

TEST(System, EnvironmentAndFolders) {
  ASSERT_TRUE(osSetEnvironment("PLAT_TEST_VAR", "value 1"));
  char out[64];
  ASSERT_TRUE(osGetEnvironment("PLAT_TEST_VAR", out, sizeof out));
  EXPECT_STREQ(out, "value 1");
  // "value 1" needs 8 bytes with its terminator. A buffer that is too small gives false, the same
  // answer as a variable that is not set.
  EXPECT_FALSE(osGetEnvironment("PLAT_TEST_VAR", out, 4));  // does not fit
  // An unknown variable stays as written, percent signs included, and so does a single '%' with no
  // partner.
  ASSERT_TRUE(osExpandEnvironment("<%PLAT_TEST_VAR%|%PLAT_NO_SUCH%|50%>", out, sizeof out));
  EXPECT_STREQ(out, "<value 1|%PLAT_NO_SUCH%|50%>");
  // A null value deletes the variable.
  ASSERT_TRUE(osSetEnvironment("PLAT_TEST_VAR", nullptr));
  EXPECT_FALSE(osGetEnvironment("PLAT_TEST_VAR", out, sizeof out));

  char cwd[nameBufferSize], temp[nameBufferSize];
  ASSERT_TRUE(osGetCurrentFolder(cwd, sizeof cwd));
  ASSERT_TRUE(osGetTempFolder(temp, sizeof temp));
  ASSERT_TRUE(osSetCurrentFolder(temp, nullptr));
  char now[nameBufferSize];
  ASSERT_TRUE(osGetCurrentFolder(now, sizeof now));
  std::string t = temp;
  // The temp folder ends with a backslash and the current folder does not, so one is added before
  // comparing.
  EXPECT_EQ(std::string(now) + "\\", t);
  ASSERT_TRUE(osSetCurrentFolder(cwd, nullptr));
  WChar cwdW[nameBufferSize];
  ASSERT_TRUE(osGetCurrentFolderW(cwdW, nameBufferSize));

  char module[nameBufferSize];
  WChar moduleW[nameBufferSize];
  ASSERT_TRUE(osGetModulePath(module, sizeof module, moduleW, nameBufferSize));
  // Ties the test to the name of its program: renaming the binary so that it no longer contains
  // this text fails the check.
  EXPECT_NE(std::string(namePart(module)).find("test_platform"), std::string::npos);
  EXPECT_NE(osGetAttributes(module, nullptr), invalidAttributes);

  // Wine's tick count can lag the sleep by more than 10 ms on a loaded
  // machine: the margin keeps this a test of the sleep, not of the clock.
  uint32_t before = osTickCount();
  // The unsigned difference below stays right if the counter wraps: from 0xFFFFFFF0 to 0x22 is
  // still 50.
  osSleep(50);
  EXPECT_GE(osTickCount() - before, 10u);
}

TEST(System, NullDeviceIsADevice) {
#ifdef _WIN32
  const char* device = "NUL";
#else
  // Written with backslashes like other names given to the os layer, which must turn it into the
  // host's form.
  const char* device = "\\dev\\null";
#endif
  OsHandle h = osOpenFile(device, nullptr, true, true);
  ASSERT_NE(h, invalidOsHandle);
  EXPECT_TRUE(osIsDevice(h));
  osClose(h);
}

}  // namespace
