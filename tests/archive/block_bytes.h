// Archives laid out byte by byte for the reader and driver tests, and a
// fresh working folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/disk_file.h"
#include "archive/format.h"
#include "platform/bytes.h"
#include "platform/crc32.h"
#include "platform/os.h"
#include "support/test_frontend.h"
#include "support/work_folder.h"

inline Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Stores the low byte first and drops bits above 15, so 0x4000 becomes 00 40 and a size above
// 65535 wraps.
inline void putU16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Low half first: the time 0x58B163D6 is laid out as D6 63 B1 58.
inline void putU32(Bytes& b, uint32_t v) {
  putU16(b, v & 0xFFFF);
  putU16(b, v >> 16);
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A block header: prefix (checksum over offset 2 .. end) + body.
inline Bytes blockHeader(uint8_t type, uint16_t flags, const Bytes& body, int headSize = -1,
                         bool badCrc = false, int crcEnd = -1) {
  Bytes h;
  // Holds the place of the checksum, which can be computed and patched in only once the rest is
  // laid out.
  putU16(h, 0);
  h.push_back(type);
  putU16(h, flags);
  // The 7 counts the prefix: checksum 2, type 1, flags 2, size 2. A negative headSize means the
  // real size; any other value is announced as given, even if it is false.
  putU16(h, headSize >= 0 ? uint32_t(headSize) : uint32_t(7 + body.size()));
  append(h, body);
  // crcEnd is an offset from the start of the header and must be at least 2, or the length passed
  // below wraps around.
  size_t end = crcEnd >= 0 ? size_t(crcEnd) : h.size();
  uint16_t crc = headerChecksum(h.data() + 2, end - 2);
  if (badCrc) crc ^= 0x5A5A;
  h[0] = uint8_t(crc);
  h[1] = uint8_t(crc >> 8);
  return h;
}

const uint32_t testDosTime = 0x58B163D6;  // 2024-05-17 12:30:44

// Describes one entry header, field by field. The flags are not derived from the optional byte
// strings, nor the strings from the flags: a valid header needs both set, and setting just one
// builds a damaged header.
struct EntryBytes {
  uint8_t type = blockFile;
  uint16_t flags = 0;
  uint32_t packSize = 0, unpSize = 0;
  uint8_t hostOs = 2;
  uint32_t fileCrc = 0;
  uint32_t fileTime = testDosTime;
  uint8_t unpVer = 29;
  uint8_t method = methodStore;
  Bytes name;
  int nameSize = -1;  // default: name.size()
  uint32_t attr = 0x20;
  uint32_t highPack = 0, highUnp = 0;
  Bytes extra;     // service extra data
  Bytes salt;      // 8 bytes with entSalt
  Bytes extTimes;  // u16 flags + groups with entExtTime
  Bytes trailing;  // bytes after the parsed fields
  int headSizeDelta = 0;
  bool badCrc = false;
  bool crcToParsedEnd = false;  // entExtraBytes: checksum stops before `trailing`

  Bytes header() const {
    Bytes body;
    putU32(body, packSize);
    putU32(body, unpSize);
    body.push_back(hostOs);
    putU32(body, fileCrc);
    putU32(body, fileTime);
    body.push_back(unpVer);
    body.push_back(method);
    putU16(body, nameSize >= 0 ? uint32_t(nameSize) : uint32_t(name.size()));
    putU32(body, attr);
    // The high halves depend on the flag, while extra, salt and times further down are written
    // whenever they hold bytes.
    if (flags & entLargeSizes) {
      putU32(body, highPack);
      putU32(body, highUnp);
    }
    append(body, name);
    append(body, extra);
    append(body, salt);
    append(body, extTimes);
    // Measured before `trailing` is added: with three trailing bytes the checksum can end three
    // bytes before the header does.
    size_t parsedEnd = 7 + body.size();
    append(body, trailing);
    return blockHeader(type, flags, body, int(7 + body.size()) + headSizeDelta, badCrc,
                       crcToParsedEnd ? int(parsedEnd) : -1);
  }
};

inline uint32_t crcOf(const Bytes& data) { return crc32(data.data(), data.size()); }

// A stored file entry with its data.
inline EntryBytes storedFile(const std::string& name, const Bytes& data) {
  EntryBytes e;
  e.name = toBytes(name);
  e.packSize = e.unpSize = uint32_t(data.size());
  e.fileCrc = crcOf(data);
  return e;
}

inline EntryBytes serviceBlock(const std::string& tag, const Bytes& data) {
  EntryBytes e = storedFile(tag, data);
  e.type = blockService;
  // The comment tests set this to 1 for UTF-16 text, so 0 leaves a service block with 8-bit text.
  e.attr = 0;
  return e;
}

struct ArchiveBytes {
  Bytes b;
  ArchiveBytes& raw(const Bytes& more) {
    append(b, more);
    return *this;
  }
  ArchiveBytes& signature() {
    uint8_t s[signatureSize];
    writeSignature(s);
    b.insert(b.end(), s, s + signatureSize);
    return *this;
  }
  ArchiveBytes& start(uint16_t flags = 0) {
    signature();
    Bytes body;
    putU16(body, 0);
    putU32(body, 0);
    append(b, blockHeader(blockArchive, flags, body));
    return *this;
  }
  // `data` is not compared with the announced packSize, so passing fewer bytes builds a truncated
  // archive.
  ArchiveBytes& entry(const EntryBytes& e, const Bytes& data = {}) {
    append(b, e.header());
    append(b, data);
    return *this;
  }
  ArchiveBytes& file(const std::string& name, const Bytes& data) {
    return entry(storedFile(name, data), data);
  }
  ArchiveBytes& end() {
    append(b, blockHeader(blockEnd, 0x4000, {}));
    return *this;
  }
};

// A fresh folder per test, made the current folder while the test runs.
class WorkDir : public FreshFolderTest {
 protected:
  WorkDir() : FreshFolderTest("core_test_") {}

  // A failed ASSERT_TRUE leaves only this function; the calling test runs on without the file.
  static void writeBytes(const char* name, const Bytes& data) {
    DiskFile f;
    ASSERT_TRUE(f.create(name)) << name;
    if (!data.empty()) f.write(data.data(), data.size());
    f.close();
  }
  static std::string readText(const char* name) {
    DiskFile f;
    if (!f.open(name)) return "<missing>";
    std::string out;
    char buffer[4096];
    int n;
    while ((n = f.read(buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    return out;
  }
  static bool fileExists(const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(name, ec);
  }
};
