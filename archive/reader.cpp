#include "archive/reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/error_reporter.h"
#include "app/frontend.h"
#include "app/messages.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "platform/timestamp.h"

namespace {

const size_t searchBufferSize = 0x80000;  // the search reads this less 16
const size_t searchReadSize = searchBufferSize - 16;
const int pumpEveryBlocks = 128;

}  // namespace

// The bytes of one header as taken in, with a parse position. Every getter
// stays inside what was taken in: a field that would lie beyond it marks the
// header as overrun (it is then damaged) and reads as 0.
class ArchiveReader::HeaderBuffer {
 public:
  explicit HeaderBuffer(ArchiveReader& r) : reader(r) {}

  // Takes n more header bytes in; with a cipher, reads whole 16-byte blocks.
  void fill(size_t n) {
    // Without a cipher the buffer shrinks to what really arrived, so a short or failed read shows
    // up as a smaller readSize and later as an overrun.
    if (!cipher) {
      if (n == 0) return;
      size_t old = bytes.size;
      bytes.resize(old + n);
      int got = reader.read(bytes.data + old, n);
      if (got < 0) got = 0;
      readSize += size_t(got);
      bytes.resize(old + size_t(got));
      return;
    }
    // Bytes decrypted earlier but not yet counted are used first. A prefix of 7 reads 16 bytes and
    // leaves 9 spare; a further 26 then need 17 more, rounded up to 32, which makes 48 bytes for a
    // header of 33.
    size_t spare = bytes.size - readSize;
    if (n <= spare) {
      readSize += n;
      return;
    }
    size_t k = n - spare;
    k = (k + 15) & ~size_t(15);
    size_t old = bytes.size;
    bytes.resize(old + k);
    int got = reader.read(bytes.data + old, k);
    if (got <= 0) {
      bytes.resize(old);
      return;
    }
    reader.decryptHeaderBytes(bytes.data + old, k);
    readSize += n;
  }

  // The overrun mark stays set, so a parser may read several fields in a row and test it once at
  // the end. A refused read does not move readPos.
  bool have(size_t n) {
    if (readPos + n > readSize) {
      overrun = true;
      return false;
    }
    return true;
  }
  uint8_t getU8() { return have(1) ? bytes.data[readPos++] : 0; }
  uint16_t getU16() {
    if (!have(2)) return 0;
    uint16_t v = uint16_t(bytes.data[readPos] | (bytes.data[readPos + 1] << 8));
    readPos += 2;
    return v;
  }
  uint32_t getU32() {
    if (!have(4)) return 0;
    const uint8_t* p = bytes.data + readPos;
    readPos += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  // Copies n bytes (or, past the end, nothing and marks the overrun).
  bool getBytes(void* out, size_t n) {
    if (!have(n)) return false;
    memcpy(out, bytes.data + readPos, n);
    readPos += n;
    return true;
  }
  // Does no range check: call have() for the bytes first, and do not keep the pointer across a
  // fill, which resizes the buffer.
  const uint8_t* at(size_t pos) const { return bytes.data + pos; }

  // Checksum over offsets 2 .. end-1 of what was taken in.
  uint16_t checksum(size_t end) const {
    return end > 2 ? headerChecksum(bytes.data + 2, end - 2) : headerChecksum(nullptr, 0);
  }

  ArchiveReader& reader;
  ByteBuffer bytes;  // may hold cipher fill bytes beyond readSize
  size_t readSize = 0;
  size_t readPos = 0;
  bool cipher = false;
  bool overrun = false;
  bool sizesRead = false;  // an entry's size fields lie inside the header
  bool nameRead = false;   // and so does its name field
};

// Keeps a pointer to the caller's settings, which must therefore outlive the reader; without any,
// the reader's own are used.
ArchiveReader::ArchiveReader(ExtractSettings* s) : settings(s ? s : &ownSettings) {
  archiveHeader.headType = blockArchive;
  archiveHeader.headSize = archiveHeaderSize;
}

ArchiveReader::~ArchiveReader() {
  fileHeader.extraData.release();
  serviceHeader.extraData.release();
}

bool ArchiveReader::openArchive(const char* n, const WChar* w) {
  if (!openReporting(n, w)) return false;
  if (!isArchive(false)) {
    // A damaged header or a wrong header password has had its own message:
    // one failure, one message.
    if (!headerBroken) reportMessage(msgBadArchive);
    close();
    return false;
  }
  return true;
}

bool ArchiveReader::isArchive(bool tolerateBadArchiveHeader) {
  encryptedHeaders = false;
  archiveStart = 0;
  if (read(signature, signatureSize) != int(signatureSize)) return false;
  if (!matchesSignature(signature)) {
    uint8_t* buffer = static_cast<uint8_t*>(memNeed(searchBufferSize));
    uint32_t p0 = uint32_t(tell());
    int n = read(buffer, searchReadSize);
    bool found = false;
    for (int i = 0; i + int(signatureSize) <= n; i++) {
      if (buffer[i] == signatureByte(0) && matchesSignature(buffer + i)) {
        archiveStart = p0 + uint32_t(i);
        seek(archiveStart);
        read(signature, signatureSize);
        found = true;
        break;
      }
    }
    memFree(buffer);
    if (!found) return false;
  }

  int size = readHeader();
  if (size == 0) return false;
  seekToNextBlock();
  // Another block where the archive header belongs is a damaged header too.
  if (lastBlockType != blockArchive || computedHeadCrc != archiveHeader.headCrc) {
    reportMessage(msgArchiveHeaderCorrupt);
    if (!tolerateBadArchiveHeader) return false;
  }
  uint16_t f = archiveHeader.headFlags;
  isSolid = (f & arcSolid) != 0;
  hasComment = (f & arcOldComment) != 0;
  encryptedHeaders = (f & arcEncryptedHeaders) != 0;
  isVolume = (f & arcVolume) != 0;
  isLocked = (f & arcLocked) != 0;
  hasRecovery = (f & arcRecovery) != 0;
  isFirstVolume = (f & arcFirstVolume) != 0;
  if (archiveHeader.encryptVersion > maxEncryptVersion) {
    raiseError(codeWarning);
    return false;
  }

  // Comment scan: a "CMT" block among the service blocks right after the
  // archive header.
  SavedPosition saved(*this);
  int64_t savedCur = curBlockPos, savedNext = nextBlockPos;
  while (isOpen() && readHeader() != 0 && lastBlockType == blockService) {
    if (strcmp(serviceHeader.name, "CMT") == 0) hasComment = true;
    seekToNextBlock();
  }
  curBlockPos = savedCur;
  nextBlockPos = savedNext;
  saved.restore();
  return isOpen();
}

// Only records and reports the damage; readHeader returns 0 after it, which ends the walk over the
// blocks.
void ArchiveReader::damaged() {
  report(text(msgHeaderCorrupt), "???");
  headerBroken = true;
  raiseError(codeCrc);
}

bool ArchiveReader::prepareHeaderCipher() {
  // An empty password derives no key: the header then fails its checksum
  // like a wrong password.
  headerCipherReady = settings->headerPassword[0] != 0;
  // The salt is read anew before each encrypted header, so the key has to be set again for each
  // one.
  if (headerCipherReady)
    headerCipher.setKey(settings->headerPassword, headerSalt,
                        archiveHeader.encryptVersion >= 36, false);
  return headerCipherReady;
}

void ArchiveReader::decryptHeaderBytes(uint8_t* data, size_t size) {
  if (headerCipherReady) headerCipher.decrypt(data, int(size));
}

static void dosTimeInto(TimeStamp& t, uint32_t dos) { t = splitDosTime(dos); }

// Length of the extended-time record whose flags start at `p`, with `avail`
// bytes there; 0 when not even the flags fit.
static size_t extTimesLength(const uint8_t* p, size_t avail) {
  if (avail < 2) return 0;
  unsigned extFlags = p[0] | unsigned(p[1]) << 8;
  size_t length = 2;
  for (int k = 0; k < 4; k++) {
    unsigned g = (extFlags >> ((3 - k) * 4)) & 0xF;
    if (!(g & extTimePresent)) continue;
    if (k > 0) length += 4;
    length += g & extTimeByteCount;
  }
  return length;
}

// The longest extended-time record: the flags, three DOS times and four
// times three sub-second bytes.
static const size_t maxExtTimesLength = 2 + 3 * 4 + 4 * 3;

void ArchiveReader::parseEntry(HeaderBuffer& b, EntryHeader& h, bool isService) {
  h.packSize = b.getU32();
  // With the packed size known, so is where the next block begins, whatever
  // the rest of the header holds.
  b.sizesRead = !b.overrun;
  h.unpSize = b.getU32();
  h.hostOs = b.getU8();
  h.fileCrc = b.getU32();
  h.fileTime = b.getU32();
  h.unpVer = b.getU8();
  h.method = b.getU8();
  h.nameSize = b.getU16();
  h.fileAttr = b.getU32();
  h.highPackSize = h.highUnpSize = 0;
  if (h.headFlags & entLargeSizes) {
    h.highPackSize = b.getU32();
    if (b.overrun) b.sizesRead = false;
    h.highUnpSize = b.getU32();
  } else if (h.unpSize == 0xFFFFFFFFu) {
    h.unpSize = 0;
    h.highUnpSize = absentUnpSizeHigh;
  }
  h.packSize64 = uint64_t(h.highPackSize) << 32 | h.packSize;
  h.unpSize64 = uint64_t(h.highUnpSize) << 32 | h.unpSize;

  size_t fieldSize = h.nameSize < maxNameField ? h.nameSize : size_t(maxNameField);
  size_t fieldPos = b.readPos;
  h.name[0] = 0;
  h.nameW[0] = 0;
  h.nameTooLong = false;
  if (b.have(fieldSize)) {
    const uint8_t* field = b.at(fieldPos);
    size_t length = 0;
    while (length < fieldSize && field[length]) length++;
    // Never cut silently: a cut name could end in another extension.
    size_t n = length < nameBufferSize - 1 ? length : nameBufferSize - 1;
    memcpy(h.name, field, n);
    h.name[n] = 0;
    h.nameTooLong = length > n;
    b.readPos += fieldSize;
  }
  if (b.overrun) return;
  b.nameRead = true;

  h.extraData.release();
  const size_t saltLength = (h.headFlags & entSalt) ? size_t(saltSize) : 0;
  size_t extTimesPos = 0;
  if (isService) {
    // The extra data lies between the name and the salt, the extended times
    // follow the salt. Their record's length is given by its own flags, so
    // it is found at the end of the header (or, with further bytes after the
    // parsed fields, where the checksum says the parsed fields end); the
    // extra data is what lies before it. Never taken from beyond the header.
    const size_t nameEnd = b.readPos;
    size_t extra;
    if (h.headFlags & entExtTime) {
      bool found = false;
      size_t first = nameEnd + saltLength;
      if (b.readSize > maxExtTimesLength && b.readSize - maxExtTimesLength > first)
        first = b.readSize - maxExtTimesLength;
      for (size_t s = first; s + 2 <= b.readSize && !found; s++) {
        size_t length = extTimesLength(b.at(s), b.readSize - s);
        if (length == 0 || length > b.readSize - s) continue;
        if ((h.headFlags & entExtraBytes) ? b.checksum(s + length) == h.headCrc
                                         : s + length == b.readSize) {
          extTimesPos = s;
          found = true;
        }
      }
      if (!found) {
        // No record fits: the header is damaged.
        b.overrun = true;
        return;
      }
      extra = extTimesPos - saltLength - nameEnd;
    } else {
      long formula = long(h.headSize) - long(entryFixedSize) - long(h.nameSize) - long(saltLength);
      long room = long(b.readSize) - long(nameEnd) - long(saltLength);
      if (formula > room) formula = room;
      extra = formula > 0 ? size_t(formula) : 0;
    }
    if (extra > 0) {
      h.extraData.resize(extra);
      b.getBytes(h.extraData.data, extra);
    }
  } else {
    if (h.headFlags & entUnicode) decodeUnicodeName(h, b.at(fieldPos), fieldSize);
    // Normalisations of the format.
    if (h.unpVer < 20 && (h.fileAttr & 0x10)) h.headFlags |= entDirMask;
    if (h.hostOs > 5) h.fileAttr = h.isDirectory() ? 0x10 : 0x20;
    for (char* p = h.name; *p; p = nextChar(p))
      if (*p == '/') *p = '\\';
    for (WChar* p = h.nameW; *p; p++)
      if (*p == '/') *p = '\\';
  }

  memset(h.salt, 0, sizeof h.salt);
  if (h.headFlags & entSalt) b.getBytes(h.salt, saltSize);

  dosTimeInto(h.mtime, h.fileTime);
  h.ctime = h.atime = h.arctime = TimeStamp();
  if (h.headFlags & entExtTime) {
    uint16_t extFlags = b.getU16();
    TimeStamp* times[4] = {&h.mtime, &h.ctime, &h.atime, &h.arctime};
    for (int k = 0; k < 4; k++) {
      unsigned g = (extFlags >> ((3 - k) * 4)) & 0xF;
      if (!(g & extTimePresent)) continue;
      TimeStamp& t = *times[k];
      if (k > 0) dosTimeInto(t, b.getU32());
      if (g & extTimeOddSecond) t.second += 1;
      unsigned n = g & extTimeByteCount;
      uint32_t sub = 0;
      for (unsigned i = 0; i < n; i++) sub |= uint32_t(b.getU8()) << (8 * (3 - n + i));
      t.subSecond = sub;
    }
  }
}

int ArchiveReader::readHeader() {
  curBlockPos = tell();
  HeaderBuffer b(*this);

  bool decrypting = encryptedHeaders && curBlockPos >= int64_t(archiveStart) + firstEncryptedOffset;
  if (decrypting) {
    if (read(headerSalt, saltSize) != int(saltSize)) return 0;
    if (!settings->headerPassword[0]) {
      if (!askPassword(2, name, settings->headerPassword, passwordBufferSize) &&
          frontRunState() != running) {
        close();
        fatalExit(codeUserBreak);
      }
    }
    prepareHeaderCipher();
    b.cipher = true;
  }

  b.fill(prefixSize);
  if (b.readSize == 0) {
    int64_t len = length();
    if (curBlockPos > len || nextBlockPos > len) {
      reportMessage(msgUnexpectedEnd);
      raiseError(codeWarning);
    }
    return 0;
  }
  if (b.readSize < prefixSize) {
    damaged();  // a prefix cut short by the end of the file
    return 0;
  }
  prefix.headCrc = b.getU16();
  prefix.headType = b.getU8();
  prefix.headFlags = b.getU16();
  prefix.headSize = b.getU16();
  if (prefix.headSize < prefixSize) {
    damaged();
    return 0;
  }

  const uint8_t type = prefix.headType;
  bool sizeUnusable = false;
  if (type == blockOldComment || (type == blockArchive && (prefix.headFlags & arcOldComment)))
    b.fill(6);
  else
    b.fill(prefix.headSize - prefixSize);

  nextBlockPos = curBlockPos + prefix.headSize;

  switch (type) {
    case blockArchive: {
      static_cast<BlockPrefix&>(archiveHeader) = prefix;
      archiveHeader.reserved1 = b.getU16();
      archiveHeader.reserved2 = b.getU32();
      archiveHeader.encryptVersion = 0;
      if (prefix.headFlags & arcEncryptVersion) archiveHeader.encryptVersion = b.getU8();
      break;
    }
    case blockFile:
    case blockService: {
      const bool isService = type == blockService;
      EntryHeader& h = isService ? serviceHeader : fileHeader;
      static_cast<BlockPrefix&>(h) = prefix;
      parseEntry(b, h, isService);
      if (b.overrun && !b.sizesRead) break;
      // A data area that no file position can hold would put the next block
      // before this one (or inside its own header).
      if (h.packSize64 > uint64_t(INT64_MAX - nextBlockPos)) {
        sizeUnusable = true;
        break;
      }
      nextBlockPos += int64_t(h.packSize64);
      if (b.overrun) break;
      uint16_t sum = b.checksum((h.headFlags & entExtraBytes) ? b.readPos : b.readSize);
      computedHeadCrc = sum;
      if (sum != h.headCrc) {
        if (isService) {
          size_t n = strlen(h.name);
          strncat(h.name, "- ???", nameBufferSize - 1 - n);
        }
        headerBroken = true;
        raiseError(codeWarning);
        report(text(msgHeaderCorrupt), oemToAnsiShared(h.name));
      }
      break;
    }
    case blockEnd: {
      static_cast<BlockPrefix&>(endHeader) = prefix;
      endHeader.endDataCrc = 0;
      endHeader.volumeNumber = 0;
      if (prefix.headFlags & endDataCrcPresent) endHeader.endDataCrc = b.getU32();
      if (prefix.headFlags & endVolumeNumberPresent) endHeader.volumeNumber = b.getU16();
      break;
    }
    default:
      if (prefix.headFlags & blockHasAddSize) {
        uint32_t addSize = b.getU32();
        nextBlockPos += addSize;
      }
      break;
  }
  // Fields that the flags announce but the header cannot hold: damaged,
  // never parsed from the bytes beyond it. An entry whose sizes were read
  // still says where the next block begins, and the walk goes on there.
  const bool entry = type == blockFile || type == blockService;
  if (b.overrun && !(entry && b.sizesRead)) {
    damaged();
    return 0;
  }

  computedHeadCrc = b.checksum(b.readSize);
  lastBlockType = type;

  if (decrypting) {
    nextBlockPos += int64_t(saltSize) + int64_t(b.bytes.size - b.readSize);
    if (computedHeadCrc != prefix.headCrc) {
      bool accepted = false;
      if (type == blockEnd && (prefix.headFlags & endZeroPadded) && tell() >= 7) {
        SavedPosition saved(*this);
        seek(-7, seekCurrent);
        accepted = true;
        for (int i = 0; i < 7; i++)
          if (readByte() != 0) accepted = false;
        saved.restore();
      }
      if (!accepted) {
        report(text(msgEncryptedCrc), name);
        close();
        headerBroken = true;
        raiseError(codeCrc);
        return 0;
      }
    }
  }

  const EntryHeader& h = type == blockService ? serviceHeader : fileHeader;
  if (sizeUnusable) {
    headerBroken = true;
    raiseError(codeCrc);
    report(text(msgHeaderCorrupt), b.nameRead && h.name[0] ? oemToAnsiShared(h.name) : "???");
    return 0;
  }
  if (nextBlockPos <= curBlockPos) {
    damaged();
    return 0;
  }
  if (b.overrun) {
    headerBroken = true;
    raiseError(codeCrc);
    report(text(msgHeaderCorrupt), b.nameRead && h.name[0] ? oemToAnsiShared(h.name) : "???");
    // Nothing of it is used: the block is only passed over.
    lastBlockType = blockDamaged;
  }
  return int(b.readSize);
}

void ArchiveReader::seekToNextBlock() {
  int64_t len = length();
  // Stops at the end of the file but leaves nextBlockPos as it is, for the check in readHeader.
  seek(nextBlockPos < len ? nextBlockPos : len);
}

int ArchiveReader::findServiceBlock(const char* tag) {
  for (;;) {
    int size = readHeader();
    if (size == 0 || lastBlockType == blockEnd) return 0;
    // Returns before moving on, so the file stands at the data of the block found and
    // serviceHeader describes it.
    if (lastBlockType == blockService && strcmp(serviceHeader.name, tag) == 0) return size;
    seekToNextBlock();
  }
}

int ArchiveReader::skipToBlockType(int type) {
  for (int count = 1;; count++) {
    int size = readHeader();
    if (size == 0) return 0;
    if (count % pumpEveryBlocks == 0) PackedStream::pumpMessages();
    // Tested before the end block, so that a search for blockEnd itself succeeds.
    if (lastBlockType == type) return size;
    if (lastBlockType == blockEnd) return 0;
    seekToNextBlock();
  }
}

bool ArchiveReader::isVolumeLabel() const {
  // 0x08 is the DOS volume label attribute, which has this meaning only for hosts 0 to 2.
  return fileHeader.hostOs <= hostWin32 && (fileHeader.fileAttr & 0x08);
}

void ArchiveReader::normaliseAttributes() {
  // parseEntry has done this for hosts above 5; here 3 to 5 follow. The original attributes are
  // lost, so code that needs them must run earlier.
  if (fileHeader.hostOs >= hostUnix) fileHeader.fileAttr = isDirectory() ? 0x10 : 0x20;
}
