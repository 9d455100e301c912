/*
 * Checks how times, attributes, named streams and security descriptors reach the disk, and the two
 * checks that names and descriptors must pass first. For the service block tests,
 * archiveWithService builds an archive in memory, readToService saves it as fixture.zyr and reads
 * on to the service block, and applyServiceData then works from that reader. The base file has to
 * exist on disk by then. Streams and descriptors take effect only under _WIN32; elsewhere the
 * tests expect code 0 and an unchanged base file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/error_reporter.h"
#include "archive/disk_file.h"
#include "archive/reader.h"
#include "extract/metadata.h"
#include "extract/settings.h"
#include "extract/target_files.h"
#include "pack/block_layout.h"
#include "platform/crc32.h"
#include "platform/folder_scanner.h"
#include "platform/timestamp.h"
#include "work_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

static TimeStamp makeTime(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                          uint32_t minute, uint32_t second, uint32_t subSecond) {
  TimeStamp t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.subSecond = subSecond;
  return t;
}

static void expectSameTime(const TimeStamp& got, const TimeStamp& want) {
  EXPECT_EQ(got.year, want.year);
  EXPECT_EQ(got.month, want.month);
  EXPECT_EQ(got.day, want.day);
  EXPECT_EQ(got.hour, want.hour);
  EXPECT_EQ(got.minute, want.minute);
  EXPECT_EQ(got.second, want.second);
  EXPECT_EQ(got.subSecond, want.subSecond);
}

class Metadata : public WorkFolder {};

TEST_F(Metadata, FileModificationTimeAndAttributes) {
  TimeStamp mtime = makeTime(2021, 6, 15, 13, 45, 31, 1234567);
  TimeStamp unset;  // year 0: left as it is
  DiskFile file;
  ASSERT_TRUE(file.create("f.txt"));
  file.write("abc", 3);
  // Set after the write, since on POSIX a later write would stamp the file with the current time.
  // The attributes follow by name, and the lookup shows that they left the time alone.
  EXPECT_TRUE(setFileTimes(file, &mtime, &unset, nullptr));
  file.close();
  ASSERT_TRUE(setAttributes("f.txt", nullptr, attrReadOnly | attrArchive));

  FileRecord found;
  ASSERT_TRUE(lookup("f.txt", nullptr, &found));
  expectSameTime(found.mtime, mtime);
  EXPECT_NE(found.attributes & attrReadOnly, 0u);
  EXPECT_EQ(found.size, 3u);
}

TEST_F(Metadata, FolderTimesKeepTheReadOnlyBit) {
  TimeStamp mtime = makeTime(2019, 7, 2, 8, 30, 10, 5000000);
  ASSERT_EQ(createFolder("plain", nullptr, 0), 0);
  ASSERT_EQ(createFolder("locked", nullptr, 0), 0);
  ASSERT_TRUE(setAttributes("locked", nullptr, attrDirectory | attrReadOnly));
  // Wine keeps no read-only bit on folders; compare with what the system kept.
  uint32_t lockedAttributes = getAttributes("locked", nullptr);
  for (const char* name : {"plain", "locked"}) {
    SCOPED_TRACE(name);
    setFolderTimes(name, &mtime, nullptr, nullptr);
    FileRecord found;
    ASSERT_TRUE(lookup(name, nullptr, &found));
    EXPECT_TRUE(found.isFolder);
    expectSameTime(found.mtime, mtime);
  }
  // Setting the times must not change the attributes in either direction: locked keeps what it had
  // and plain gains nothing.
  EXPECT_EQ(getAttributes("locked", nullptr), lockedAttributes);
  EXPECT_EQ(getAttributes("plain", nullptr) & attrReadOnly, 0u);

  // A wide-only folder name.
  const WChar* wide = u"\u0416\u4e2d";
  // Windows allows no ? in a file name, so there the folder can only be made and found if the wide
  // name is used in place of the narrow one.
  ASSERT_EQ(createFolder("??", wide, 0), 0);
  setFolderTimes("??", &mtime, nullptr, nullptr, wide);
  FileRecord found;
  ASSERT_TRUE(lookup(nullptr, wide, &found));
  expectSameTime(found.mtime, mtime);
}

// A name passes if it is a colon and a nonempty part without slashes or backslashes, optionally
// followed by one more colon and exactly $DATA in either case.
TEST(StreamNames, OnlyStreamsOfTheBaseFile) {
  struct Case {
    const char16_t* name;
    bool safe;
  } cases[] = {
      {u":s", true},
      {u":Zone.Identifier", true},
      {u":s:$DATA", true},
      {u":s:$data", true},
      {u"", false},
      {u"s", false},
      {u":", false},
      {u"::$DATA", false},           // the base file's own data
      {u":..\\..\\evil.dll", false},
      {u":a\\b", false},
      {u":a/b", false},
      {u"\\..\\x", false},
      {u":s:$INDEX_ALLOCATION", false},
      {u":s:$DATAX", false},
      {u":s:", false},
      {u":a:b:c", false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
    EXPECT_EQ(isSafeStreamName(cases[i].name), cases[i].safe) << "case " << i;
}

// Self-relative descriptor: Everyone may do everything (benign under Wine,
// which maps access lists onto Unix mode bits).
static std::vector<uint8_t> everyoneDescriptor() {
  std::vector<uint8_t> sid = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // S-1-1-0
  std::vector<uint8_t> ace = {0, 0, uint8_t(8 + sid.size()), 0, 0xFF, 0x01, 0x1F, 0x00};
  ace.insert(ace.end(), sid.begin(), sid.end());
  std::vector<uint8_t> acl = {2, 0, uint8_t(8 + ace.size()), 0, 1, 0, 0, 0};
  acl.insert(acl.end(), ace.begin(), ace.end());
  // The header is 4 bytes and four 4-byte offsets, 20 in all. The 12-byte SID follows twice, as
  // owner at 20 and group at 32, so the ACL starts at 44. Its 8-byte head and one ACE of 8 + 12
  // bytes make 28, and the whole is 72 bytes long. The 0 in the loop below means there is no SACL.
  // The soundness test patches bytes by these positions, so a change of layout must be carried
  // over there.
  uint32_t ownerAt = 20, groupAt = 32, daclAt = 44;
  std::vector<uint8_t> sd = {1, 0, 0x04, 0x80};  // revision 1, DACL present | self-relative
  for (uint32_t v : {ownerAt, groupAt, 0u, daclAt})
    for (int i = 0; i < 4; i++) sd.push_back(uint8_t(v >> (8 * i)));
  sd.insert(sd.end(), sid.begin(), sid.end());
  sd.insert(sd.end(), sid.begin(), sid.end());
  sd.insert(sd.end(), acl.begin(), acl.end());
  return sd;
}

TEST(SecurityDescriptors, OnlyDescriptorsThatFitTheirBytes) {
  std::vector<uint8_t> sd = everyoneDescriptor();
  EXPECT_TRUE(isSecurityDescriptorSound(sd.data(), sd.size()));
  EXPECT_FALSE(isSecurityDescriptorSound(sd.data(), sd.size() - 1));  // ACE cut
  // One byte short of the 20-byte header.
  EXPECT_FALSE(isSecurityDescriptorSound(sd.data(), 19));
  EXPECT_FALSE(isSecurityDescriptorSound(nullptr, 0));

  std::vector<uint8_t> bad = sd;
  bad[3] = 0x00;  // not self-relative: the offsets would be pointers
  EXPECT_FALSE(isSecurityDescriptorSound(bad.data(), bad.size()));
  bad = sd;
  // This is the lowest byte of the owner offset: 240 lies past the 72 bytes.
  bad[4] = 0xF0;  // owner beyond the end
  EXPECT_FALSE(isSecurityDescriptorSound(bad.data(), bad.size()));
  bad = sd;
  // A SID takes 8 bytes plus 4 for each sub-authority: 8 + 4 * 15 = 68, which from offset 20 would
  // end at 88.
  bad[21] = 15;  // owner SID claims 15 sub-authorities
  EXPECT_FALSE(isSecurityDescriptorSound(bad.data(), bad.size()));
  bad = sd;
  bad[44 + 4] = 2;  // the ACL counts an ACE that is not there
  EXPECT_FALSE(isSecurityDescriptorSound(bad.data(), bad.size()));
  bad = sd;
  // Byte 54 holds the ACE's length; only 28 - 8 = 20 bytes remain for it in the ACL.
  bad[44 + 8 + 2] = 200;  // ACE longer than its ACL
  EXPECT_FALSE(isSecurityDescriptorSound(bad.data(), bad.size()));
  bad = sd;
  bad[2] = 0x00;  // DACL not present: its offset is not looked at
  // A count of 9 would fail if the ACL were read.
  bad[44 + 4] = 9;
  EXPECT_TRUE(isSecurityDescriptorSound(bad.data(), bad.size()));
}

// An archive holding the file entry `baseName` followed by one service block.
static Bytes archiveWithService(const char* baseName, const char* tag, const Bytes& extra,
                                const Bytes& data, bool damageCrc = false) {
  Bytes arc(signatureSize);
  writeSignature(arc.data());
  ArchiveHeaderSpec header;
  serializeArchiveHeader(header, arc);
  // The file entry holds no data, hence the CRC over nothing. It does not create the base file:
  // each test makes that on disk itself and names it again to applyServiceData.
  EntrySpec file;
  file.name.assign(baseName, baseName + strlen(baseName));
  file.fileAttr = 0x20;
  file.fileCrc = crc32(nullptr, 0);
  serializeEntry(file, arc);
  EntrySpec service;
  service.headType = blockService;
  service.name.assign(tag, tag + strlen(tag));
  service.extraData = extra;
  service.packSize = service.unpSize = data.size();
  // Flipping the lowest bit gives a CRC that cannot match the data.
  service.fileCrc = crc32(data.data(), data.size()) ^ (damageCrc ? 1u : 0u);
  serializeEntry(service, arc);
  putBytes(arc, data);
  EndSpec end;
  serializeEnd(end, arc);
  return arc;
}

// Writes 2 bytes for each UTF-16 unit and no terminator, so u":s" gives 4 bytes and a reader has
// only the size to tell where the name ends.
static Bytes units(const char16_t* text) {
  Bytes out;
  for (; *text; text++) put16(out, uint16_t(*text));
  return out;
}

// Opens the archive and reads up to its service block.
static bool readToService(ArchiveReader& reader, const Bytes& arc) {
  DiskFile out;
  if (!out.create("fixture.zyr")) return false;
  out.write(arc.data(), arc.size());
  out.close();
  if (!reader.openArchive("fixture.zyr")) return false;
  // Returns with the service block's header read but its data not yet skipped, which is where
  // applyServiceData has to find the reader.
  while (reader.readHeader() > 0) {
    if (reader.lastBlockType == blockService) return true;
    reader.seekToNextBlock();
  }
  return false;
}

class ServiceData : public WorkFolder {
 protected:
  void SetUp() override {
    // GoogleTest calls only the most derived SetUp, so the base one has to be called here.
    WorkFolder::SetUp();
    settings.restoreSecurity = true;
  }
  ExtractSettings settings;
};

TEST_F(ServiceData, StreamOfAOneCharacterName) {
  TimeStamp mtime = makeTime(2020, 3, 4, 5, 6, 8, 0);
  {
    DiskFile base;
    ASSERT_TRUE(base.create("a"));
    base.write("base", 4);
    setFileTimes(base, &mtime, nullptr, nullptr);
    base.close();
  }
  // The stream has to be added to a read-only file, and afterwards both this bit and the
  // modification time must be as before.
  ASSERT_TRUE(setAttributes("a", nullptr, attrReadOnly));
  Bytes data = {'s', 't', 'r', 'e', 'a', 'm'};
  ArchiveReader reader(&settings);
  ASSERT_TRUE(readToService(reader, archiveWithService("a", "STM", units(u":s"), data)));
  applyServiceData(settings, "a", reader, nullptr);

  EXPECT_EQ(errorReporter.getCode(), 0) << testFrontend.log();
#ifdef _WIN32
  EXPECT_EQ(readFile(".\\a:s"), "stream");
#else
  EXPECT_FALSE(exists("a:s", nullptr));  // no streams on POSIX
#endif
  EXPECT_EQ(readFile("a"), "base");
  FileRecord found;
  ASSERT_TRUE(lookup("a", nullptr, &found));
  EXPECT_NE(found.attributes & attrReadOnly, 0u);
  expectSameTime(found.mtime, mtime);
}

TEST_F(ServiceData, UnsafeStreamNamesAreSkippedWithAWarning) {
  createFolder("sub", nullptr, 0);
  writeFile("sub\\base.txt", "base");
  Bytes data = {'x'};
  for (const char16_t* stream : {u":..\\..\\evil.txt", u"\\..\\evil.txt", u":a/evil.txt",
                                 u"::$DATA", u":s:$INDEX_ALLOCATION", u"evil.txt"}) {
    resetTestState();
    ArchiveReader reader(&settings);
    ASSERT_TRUE(readToService(reader, archiveWithService("sub\\base.txt", "STM", units(stream), data)));
    applyServiceData(settings, "sub\\base.txt", reader, nullptr);
#ifdef _WIN32
    EXPECT_EQ(errorReporter.getCode(), codeWarning);
#else
    EXPECT_EQ(errorReporter.getCode(), 0);
#endif
  }
  // ::$DATA names the base file's own contents, so writing that stream would have replaced the
  // text.
  EXPECT_EQ(readFile("sub\\base.txt"), "base");
  FolderScanner scan;
  scan.setMask("*");
  FileRecord entry;
  std::vector<std::string> names;
  while (scan.nextEntry(&entry)) names.push_back(entry.name);
  EXPECT_EQ(names.size(), 2u) << "only fixture.zyr and sub";
}

TEST_F(ServiceData, OverlongStreamNameIsAnError) {
  writeFile("b", "base");
  // A colon and 1030 units, 1031 in all. Unlike an unsafe name, which gives a warning, this gives
  // the error code.
  std::u16string stream = u":" + std::u16string(1030, u's');
  ArchiveReader reader(&settings);
  ASSERT_TRUE(readToService(reader, archiveWithService("b", "STM", units(stream.c_str()), {'x'})));
  applyServiceData(settings, "b", reader, nullptr);
#ifdef _WIN32
  EXPECT_EQ(errorReporter.getCode(), codeCrc);
#else
  EXPECT_EQ(errorReporter.getCode(), 0);
#endif
}

TEST_F(ServiceData, DamagedStreamDataLeavesNoStream) {
  writeFile("cc", "base");
  ArchiveReader reader(&settings);
  // The CRC can be judged only after all data has been read, so nothing written until then may
  // remain.
  ASSERT_TRUE(readToService(reader, archiveWithService("cc", "STM", units(u":s"), {'x', 'y'}, true)));
  applyServiceData(settings, "cc", reader, nullptr);
  EXPECT_FALSE(exists(".\\cc:s", nullptr));
  EXPECT_EQ(readFile("cc"), "base");
}

TEST_F(ServiceData, SecurityDescriptors) {
  writeFile("secured", "data");
  std::vector<uint8_t> sd = everyoneDescriptor();
#ifdef _WIN32
  // The file's own descriptor, as the system gives it, must apply cleanly too.
  std::vector<uint8_t> own(4096);
  DWORD needed = 0;
  ASSERT_TRUE(GetFileSecurityW(L"secured", OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                               DACL_SECURITY_INFORMATION,
                               own.data(), DWORD(own.size()), &needed));
  // The buffer is cut to the real length, so the block carries the descriptor without the unused
  // rest.
  own.resize(GetSecurityDescriptorLength(own.data()));
  for (const std::vector<uint8_t>* descriptor : {&own, &sd}) {
    resetTestState();
    ArchiveReader reader(&settings);
    ASSERT_TRUE(readToService(reader, archiveWithService("secured", "ACL", {}, *descriptor)));
    applyServiceData(settings, "secured", reader, nullptr);
    EXPECT_EQ(errorReporter.getCode(), 0);
    EXPECT_EQ(readFile("secured"), "data");  // still accessible
  }
#endif
  // Damaged descriptors give the warning and change nothing; with the
  // setting off they are not looked at.
  Bytes cut(sd.begin(), sd.end() - 4);
  // cut has 68 of the 72 bytes, while its ACL still claims 28 from offset 44. Both rounds use the
  // same data, so only the setting can explain the different codes on Windows.
  for (bool restore : {true, false}) {
    resetTestState();
    settings.restoreSecurity = restore;
    ArchiveReader reader(&settings);
    ASSERT_TRUE(readToService(reader, archiveWithService("secured", "ACL", {}, cut)));
    applyServiceData(settings, "secured", reader, nullptr);
#ifdef _WIN32
    EXPECT_EQ(errorReporter.getCode(), restore ? codeWarning : codeSuccess);
#else
    EXPECT_EQ(errorReporter.getCode(), 0);
#endif
    EXPECT_EQ(readFile("secured"), "data");
  }
}

TEST_F(ServiceData, OtherTagsAreIgnored) {
  writeFile("d", "base");
  ArchiveReader reader(&settings);
  // Tags are compared with case: the same data under STM would have made a stream on Windows.
  ASSERT_TRUE(readToService(reader, archiveWithService("d", "stm", units(u":s"), {'x'})));
  applyServiceData(settings, "d", reader, nullptr);
  EXPECT_EQ(errorReporter.getCode(), 0);
  EXPECT_FALSE(exists(".\\d:s", nullptr));
}
