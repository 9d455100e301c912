#include "pack/block_layout.h"

#include "platform/crc32.h"

uint16_t checksumOver(const Bytes& header, size_t end) {
  if (end > header.size()) end = header.size();
  if (end <= 2) return uint16_t(crc32(nullptr, 0));
  return uint16_t(crc32(header.data() + 2, end - 2));
}

// Writes the 7-byte prefix with headCrc and headSize left 0; finishBlock
// fills them once the whole header is laid out.
static void putPrefix(Bytes& h, uint8_t type, uint16_t flags) {
  put16(h, 0);
  put8(h, type);
  put16(h, flags);
  put16(h, 0);
}

// Sets headSize (the bytes emitted, or the override) and headCrc (checksum
// over [2, crcEnd), or the override), then appends to `out`.
static bool finishBlock(Bytes& h, size_t crcEnd, const std::optional<uint16_t>& headSize,
                        const std::optional<uint16_t>& headCrc, Bytes& out) {
  if (h.size() > 0xFFFF) return false;
  set16(h, 5, headSize ? *headSize : uint16_t(h.size()));
  set16(h, 0, headCrc ? *headCrc : checksumOver(h, crcEnd));
  putBytes(out, h);
  return true;
}

bool serializeArchiveHeader(const ArchiveHeaderSpec& s, Bytes& out) {
  Bytes h;
  putPrefix(h, blockArchive, s.headFlags);
  put16(h, s.reserved1);
  put32(h, s.reserved2);
  if (s.headFlags & arcEncryptVersion) put8(h, s.encryptVersion);
  putBytes(h, s.trailing);
  // With the old comment form a reader takes in only the first 13 bytes.
  size_t crcEnd = (s.headFlags & arcOldComment) ? size_t(archiveHeaderSize) : h.size();
  return finishBlock(h, crcEnd, s.headSize, s.headCrc, out);
}

bool serializeEntry(const EntrySpec& s, Bytes& out) {
  Bytes h;
  putPrefix(h, s.headType, s.headFlags);
  put32(h, uint32_t(s.packSize));
  put32(h, uint32_t(s.unpSize));
  put8(h, s.hostOs);
  put32(h, s.fileCrc);
  put32(h, s.fileTime);
  put8(h, s.unpVer);
  put8(h, s.method);
  put16(h, s.nameSize ? *s.nameSize : uint16_t(s.name.size()));
  put32(h, s.fileAttr);
  if (s.headFlags & entLargeSizes) {
    put32(h, uint32_t(s.packSize >> 32));
    put32(h, uint32_t(s.unpSize >> 32));
  }
  putBytes(h, s.name);
  putBytes(h, s.extraData);
  if (s.headFlags & entSalt) putBytes(h, s.salt.data(), s.salt.size());
  if (s.headFlags & entExtTime) putBytes(h, s.extTimes);
  size_t parsedEnd = h.size();
  putBytes(h, s.trailing);
  size_t crcEnd = (s.headFlags & entExtraBytes) ? parsedEnd : h.size();
  return finishBlock(h, crcEnd, s.headSize, s.headCrc, out);
}

bool serializeOldComment(const OldCommentSpec& s, Bytes& out) {
  Bytes h;
  putPrefix(h, blockOldComment, s.headFlags);
  putBytes(h, s.fields.data(), s.fields.size());
  putBytes(h, s.text);
  return finishBlock(h, 13, s.headSize, s.headCrc, out);
}

bool serializeEnd(const EndSpec& s, Bytes& out) {
  Bytes h;
  putPrefix(h, blockEnd, s.headFlags);
  if (s.headFlags & endDataCrcPresent) put32(h, s.endDataCrc);
  if (s.headFlags & endVolumeNumberPresent) put16(h, s.volumeNumber);
  putBytes(h, s.trailing);
  return finishBlock(h, h.size(), s.headSize, s.headCrc, out);
}

bool serializeGeneric(const GenericSpec& s, size_t dataSize, Bytes& out) {
  Bytes h;
  putPrefix(h, s.headType, s.headFlags);
  if (s.headFlags & blockHasAddSize) put32(h, s.addSize ? *s.addSize : uint32_t(dataSize));
  putBytes(h, s.trailing);
  return finishBlock(h, h.size(), s.headSize, s.headCrc, out);
}

uint32_t dosTimeOf(const TimeStamp& t) {
  TimeStamp c = t;
  if (c.year < 1980) {
    c = TimeStamp();
    c.year = 1980;
    c.month = 1;
    c.day = 1;
  } else if (c.year > 2107) {
    c = TimeStamp();
    c.year = 2107;
    c.month = 12;
    c.day = 31;
    c.hour = 23;
    c.minute = 59;
    c.second = 58;
  }
  return makeDosTime(c);
}

// The group of one time: presence, the odd second that the DOS time cannot
// hold, and the number of most significant sub-second bytes needed.
static uint16_t timeGroup(const TimeStamp& t, int* byteCount) {
  uint32_t sub = t.subSecond & 0xFFFFFF;
  int n = (sub & 0xFF) ? 3 : (sub & 0xFF00) ? 2 : sub ? 1 : 0;
  *byteCount = n;
  bool odd = (t.year >= 1980 && t.year <= 2107) && (t.second & 1);
  return uint16_t(extTimePresent | (odd ? extTimeOddSecond : 0) | n);
}

Bytes encodeExtTimes(const TimeStamp& mtime, const TimeStamp& ctime, const TimeStamp& atime,
                     const TimeStamp& arctime) {
  const TimeStamp* times[4] = {&mtime, &ctime, &atime, &arctime};
  uint16_t flags = 0;
  Bytes body;
  for (int k = 0; k < 4; k++) {
    const TimeStamp& t = *times[k];
    if (!t.isSet()) continue;
    int n = 0;
    uint16_t g = timeGroup(t, &n);
    // A clamped time keeps no sub-second part: it is not that time anyway.
    if (t.year < 1980 || t.year > 2107) g = extTimePresent, n = 0;
    flags |= uint16_t(g << ((3 - k) * 4));
    if (k > 0) put32(body, dosTimeOf(t));
    uint32_t sub = t.subSecond & 0xFFFFFF;
    for (int i = 0; i < n; i++) put8(body, uint8_t(sub >> (8 * (3 - n + i))));
  }
  Bytes out;
  put16(out, flags);
  putBytes(out, body);
  return out;
}
