/*
 * Runs the file-creating code against a real folder. Each test starts in a fresh current folder,
 * calls createTarget or one of the smaller functions, and then looks at what is on disk. Where a
 * name is already taken, createTarget draws the user's replies from testFrontend.replaceAnswers,
 * so they must be queued before the call. It may rewrite the caller's name buffers, and it reports
 * a refusal through its return value and the optional skipped flag.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/error_reporter.h"
#include "archive/disk_file.h"
#include "extract/target_files.h"
#include "platform/folder_scanner.h"
#include "platform/os.h"
#include "work_folder.h"

class TargetFiles : public WorkFolder {};

TEST_F(TargetFiles, CreatesMissingParentFolders) {
  DiskFile file;
  char name[nameBufferSize] = "a\\b\\c.txt";
  // Starts as true to show that createTarget clears the flag on success and does not merely leave
  // it alone.
  bool skipped = true;
  ASSERT_TRUE(createTarget(&file, name, nullptr, 0, 5, &skipped));
  EXPECT_FALSE(skipped);
  file.write("hello", 5);
  file.close();
  EXPECT_TRUE(isFolderAttributes(getAttributes("a\\b", nullptr)));
  EXPECT_EQ(readFile("a\\b\\c.txt"), "hello");
  EXPECT_EQ(testFrontend.replaceQuestions, 0);
}

TEST_F(TargetFiles, WideNamesAreCreatedUnderTheWideName) {
  DiskFile file;
  char name[nameBufferSize] = "d?\\?.txt";  // the ANSI code page cannot hold them
  WChar nameW[nameBufferSize] = u"d\u0416\\\u4e2d.txt";
  // Windows refuses '?' in file names, so success there depends on the wide name being used for
  // both the parent folder and the file.
  ASSERT_TRUE(createTarget(&file, name, nameW, 0, 0, nullptr));
  file.close();
  FileRecord found;
  ASSERT_TRUE(lookup(nullptr, u"d\u0416\\\u4e2d.txt", &found));
  EXPECT_EQ(std::u16string(found.nameW), u"d\u0416\\\u4e2d.txt");
}

TEST_F(TargetFiles, ReplaceAnswers) {
  // A reply of R: with a bare name keeps the old folder, so new.txt becomes dir\new.txt, while a
  // reply with a separator replaces the whole path, as other\x.txt shows. The new name is checked
  // again, so a rename onto taken.txt leads to a second question.
  struct Case {
    // Unused slots are null, and the queuing loop skips them.
    const char* answers[3];
    bool created;
    bool skipped;
    const char* finalName;  // the name buffer afterwards
    int questions;
    const char* oldContent;  // of the existing file afterwards
  } cases[] = {
      {{"Y"}, true, false, "dir\\old.txt", 1, "new"},
      {{"N"}, false, true, "dir\\old.txt", 1, "old"},
      {{"R:new.txt"}, true, false, "dir\\new.txt", 1, "old"},
      {{"R:other\\x.txt"}, true, false, "other\\x.txt", 1, "old"},
      {{"R:taken.txt", "N"}, false, true, "dir\\taken.txt", 2, "old"},  // asked again
      {{"?", "Y"}, true, false, "dir\\old.txt", 2, "new"},  // unknown answers: asked again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers[0]);
    // Question counts are expected per case, so the counter and the queued replies have to start
    // afresh each time.
    resetTestState();
    createFolder("dir", nullptr, 0);
    writeFile("dir\\old.txt", "old");
    writeFile("dir\\taken.txt", "taken");
    for (const char* a : c.answers)
      if (a) testFrontend.replaceAnswers.push_back(a);

    DiskFile file;
    char name[nameBufferSize] = "dir\\old.txt";
    WChar nameW[nameBufferSize] = u"dir\\old.txt";
    bool skipped = false;
    EXPECT_EQ(createTarget(&file, name, nameW, 0x12345678, 3, &skipped), c.created);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_STREQ(name, c.finalName);
    EXPECT_EQ(testFrontend.replaceQuestions, c.questions);
    // finalName is a plain pointer; wrapping the other side in std::string compares the text and
    // not the addresses.
    if (c.finalName != std::string("dir\\old.txt")) {
      // The wide buffer has to be emptied, or it would still name old.txt.
      EXPECT_EQ(nameW[0], 0);  // a rename is narrow
    }
    if (c.created) {
      file.write("new", 3);
      file.close();
      EXPECT_EQ(readFile(name), "new");
    }
    EXPECT_EQ(readFile("dir\\old.txt"), c.oldContent);
    EXPECT_EQ(readFile("dir\\taken.txt"), "taken");
    // Declining a file is the user's choice and leaves no error code behind.
    EXPECT_EQ(errorReporter.getCode(), 0);
  }
}

TEST_F(TargetFiles, ReadOnlyExistingFileIsReplacedOnYes) {
  writeFile("ro.txt", "old");
  ASSERT_TRUE(setAttributes("ro.txt", nullptr, attrReadOnly));
  testFrontend.replaceAnswers = {"Y"};
  DiskFile file;
  char name[nameBufferSize] = "ro.txt";
  // A Y also has to get past the read-only attribute, which on Windows would otherwise make
  // opening the file for writing fail.
  ASSERT_TRUE(createTarget(&file, name, nullptr, 0, 3, nullptr));
  file.write("new", 3);
  file.close();
  EXPECT_EQ(readFile("ro.txt"), "new");
}

TEST_F(TargetFiles, ReadOnlyExistingFileIsKeptOnNo) {
  writeFile("ro.txt", "old");
  ASSERT_TRUE(setAttributes("ro.txt", nullptr, attrReadOnly));
  testFrontend.replaceAnswers = {"N"};
  DiskFile file;
  char name[nameBufferSize] = "ro.txt";
  bool skipped = false;
  EXPECT_FALSE(createTarget(&file, name, nullptr, 0, 3, &skipped));
  EXPECT_TRUE(skipped);
  EXPECT_EQ(readFile("ro.txt"), "old");
  // A refusal must keep the attribute as well as the content; clearing it before asking would show
  // up here.
  EXPECT_NE(getAttributes("ro.txt", nullptr) & attrReadOnly, 0u);
}

TEST_F(TargetFiles, CancelEndsTheProgramWithUserBreak) {
  writeFile("x.txt", "old");
  char name[nameBufferSize] = "x.txt";
  // EXPECT_EXIT runs the block in a child process, so the reply is queued inside it, and the
  // parent goes on to check that the file is untouched.
  EXPECT_EXIT(
      {
        testFrontend.replaceAnswers = {"C"};
        DiskFile file;
        createTarget(&file, name, nullptr, 0, 0, nullptr);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(readFile("x.txt"), "old");
}

// A null file asks createTarget only to free the name. N leaves the blocker and returns false; Y
// deletes it even when it is read-only, after which createFolder can take the name.
TEST_F(TargetFiles, WithoutAFileOnlyRemovesTheBlockingFile) {
  writeFile("blocker", "data");
  char name[nameBufferSize] = "blocker";
  testFrontend.replaceAnswers = {"N"};
  EXPECT_FALSE(createTarget(nullptr, name, nullptr, 0, 0, nullptr));
  EXPECT_TRUE(exists("blocker", nullptr));

  testFrontend.replaceAnswers = {"Y"};
  ASSERT_TRUE(setAttributes("blocker", nullptr, attrReadOnly));
  EXPECT_TRUE(createTarget(nullptr, name, nullptr, 0, 0, nullptr));
  EXPECT_FALSE(exists("blocker", nullptr));
  EXPECT_EQ(createFolder("blocker", nullptr, 0), 0);
}

TEST_F(TargetFiles, CreateFolderResults) {
  EXPECT_EQ(createFolder("f", nullptr, 0), 0);
  EXPECT_TRUE(isFolderAttributes(getAttributes("f", nullptr)));
  EXPECT_EQ(createFolder("f", nullptr, 0), 1);          // exists
  EXPECT_EQ(createFolder("no\\such\\f", nullptr, 0), 2);  // missing parent
  writeFile("file", "");
  // Result 1 says that the name is taken, not that a folder is there. A caller that needs a folder
  // has to test the attributes too.
  EXPECT_EQ(createFolder("file", nullptr, 0), 1);
  EXPECT_FALSE(isFolderAttributes(getAttributes("file", nullptr)));
  // A failed lookup must not pass for a folder, whichever bits the error value has set.
  EXPECT_FALSE(isFolderAttributes(invalidAttributes));
}

TEST_F(TargetFiles, CreatePath) {
  // With true the last component is a file name and only its parents are created; with false, as
  // below, it becomes a folder as well.
  createPath("p\\q\\leaf.txt", nullptr, true);
  EXPECT_TRUE(isFolderAttributes(getAttributes("p\\q", nullptr)));
  EXPECT_FALSE(exists("p\\q\\leaf.txt", nullptr));

  createPath("x\\y\\z", nullptr, false);
  EXPECT_TRUE(isFolderAttributes(getAttributes("x\\y\\z", nullptr)));

  createPath("m\\n\\", nullptr, false);  // a trailing separator: nothing more to create
  EXPECT_TRUE(isFolderAttributes(getAttributes("m\\n", nullptr)));

  // Where both names are given, the wide one decides.
  createPath("w?\\v?", u"w\u0416\\v\u4e2d", false);
  EXPECT_TRUE(isFolderAttributes(getAttributes(nullptr, u"w\u0416\\v\u4e2d")));

  writeFile("plain", "");
  createPath("plain\\sub\\f", nullptr, true);  // blocked by a file: ignored
  EXPECT_FALSE(exists("plain\\sub", nullptr));
}

TEST_F(TargetFiles, AttributeOperations) {
  writeFile("f.txt", "x");
  EXPECT_TRUE(exists("f.txt", nullptr));
  EXPECT_FALSE(exists("none.txt", nullptr));
  EXPECT_EQ(getAttributes("none.txt", nullptr), uint32_t(invalidAttributes));
  ASSERT_TRUE(setAttributes("f.txt", nullptr, attrReadOnly));
  EXPECT_NE(getAttributes("f.txt", nullptr) & attrReadOnly, 0u);
  // Clearing comes before the delete because Windows refuses to delete a read-only file.
  ASSERT_TRUE(clearAttributes("f.txt", nullptr));
  EXPECT_EQ(getAttributes("f.txt", nullptr) & attrReadOnly, 0u);
  EXPECT_TRUE(deleteFile("f.txt", nullptr));
  EXPECT_FALSE(exists("f.txt", nullptr));
  EXPECT_FALSE(deleteFile("f.txt", nullptr));
}

#ifdef _WIN32
TEST_F(TargetFiles, HiddenAndSystemAttributesAreKept) {
  writeFile("h.txt", "x");
  ASSERT_TRUE(setAttributes("h.txt", nullptr, attrHidden | attrSystem));
  EXPECT_EQ(getAttributes("h.txt", nullptr) & (attrHidden | attrSystem), uint32_t(attrHidden | attrSystem));
}

// An entry named after the short name of an unrelated file must not
// overwrite that file without a question.
TEST_F(TargetFiles, ShortNameOfAnUnrelatedFile) {
  writeFile("Program file.txt", "unrelated");
  char shortName[nameBufferSize];
  // Windows volumes can have short names switched off; without one the clash cannot be set up.
  if (!osGetShortName("Program file.txt", nullptr, shortName, sizeof shortName))
    GTEST_SKIP() << "no short names here";
  EXPECT_TRUE(resolveShortNameClash(shortName, nullptr));
  EXPECT_EQ(readFile("Program file.txt"), "unrelated");

  testFrontend.replaceAnswers = {"N"};  // only used where the short name stays
  char name[nameBufferSize];
  strcpy(name, shortName);
  DiskFile file;
  // Both outcomes are allowed: either the name was free and the entry got a file of its own, or N
  // kept the existing one. What counts is the unrelated file's content afterwards.
  if (createTarget(&file, name, nullptr, 0, 0, nullptr)) {
    file.write("entry", 5);
    file.close();
  }
  EXPECT_EQ(readFile("Program file.txt"), "unrelated");
  EXPECT_FALSE(exists("rtmp0", nullptr));
}

TEST_F(TargetFiles, DeviceNameOpensTheDevice) {
  // Windows takes NUL for a device and not for an ordinary file in the current folder.
  char name[nameBufferSize] = "NUL";
  testFrontend.replaceAnswers = {"Y"};
  DiskFile file;
  ASSERT_TRUE(createTarget(&file, name, nullptr, 0, 0, nullptr));
  EXPECT_TRUE(file.isDevice());  // the driver refuses to write into it
}
#else
TEST_F(TargetFiles, NoShortNamesNoClash) {
  writeFile("Program file.txt", "unrelated");
  // Nothing exists under the first name, and the second is the file's real name, so neither is an
  // alias of another file.
  EXPECT_FALSE(resolveShortNameClash("PROGRA~1.TXT", nullptr));
  EXPECT_FALSE(resolveShortNameClash("Program file.txt", nullptr));
}
#endif

TEST_F(TargetFiles, ReadOnlyFolderStillTakesItsFiles) {
  // An archive's read-only folder comes before the files that belong in it.
  ASSERT_EQ(createFolder("locked", nullptr, attrDirectory | attrReadOnly), 0);
  // The attributes are given at creation and set once more, so neither call may take away the
  // right to create sub and f.txt inside.
  ASSERT_TRUE(setAttributes("locked", nullptr, attrDirectory | attrReadOnly));
  DiskFile file;
  char name[nameBufferSize] = "locked\\sub\\f.txt";
  ASSERT_TRUE(createTarget(&file, name, nullptr, 0, 2, nullptr));
  file.write("ok", 2);
  file.close();
  EXPECT_EQ(readFile("locked\\sub\\f.txt"), "ok");
#ifndef _WIN32
  // Running as root writes anyway; the folder must keep its write bits all the same.
  struct stat st;
  ASSERT_EQ(stat("locked", &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
#endif
}
