#include "archive/reader.h"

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
};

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
    reportMessage(msgBadArchive);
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
    uint8_t* buffer = static_cast<uint8_t*>(malloc(searchBufferSize));
    if (!buffer) outOfMemory();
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
    free(buffer);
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

void ArchiveReader::damaged() {
  report(text(msgHeaderCorrupt), "???");
  headerBroken = true;
  raiseError(codeCrc);
}

bool ArchiveReader::prepareHeaderCipher() {
  // An empty password derives no key: the header then fails its checksum
  // like a wrong password.
  headerCipherReady = settings->headerPassword[0] != 0;
  if (headerCipherReady)
    headerCipher.setKey(settings->headerPassword, headerSalt,
                        archiveHeader.encryptVersion >= 36, false);
  return headerCipherReady;
}

void ArchiveReader::decryptHeaderBytes(uint8_t* data, size_t size) {
  if (headerCipherReady) headerCipher.decrypt(data, int(size));
}

static void dosTimeInto(TimeStamp& t, uint32_t dos) { t = splitDosTime(dos); }

void ArchiveReader::parseEntry(HeaderBuffer& b, EntryHeader& h, bool isService) {
  h.packSize = b.getU32();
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
  if (b.have(fieldSize)) {
    const uint8_t* field = b.at(fieldPos);
    size_t n = 0;
    while (n < fieldSize && n < nameBufferSize - 1 && field[n]) n++;
    memcpy(h.name, field, n);
    h.name[n] = 0;
    b.readPos += fieldSize;
  }
  if (b.overrun) return;

  h.extraData.release();
  if (isService) {
    // The extra data lies between the name and the salt; never taken from
    // beyond the header.
    long extra = long(h.headSize) - long(entryFixedSize) - long(h.nameSize);
    if (h.headFlags & entSalt) extra -= long(saltSize);
    long room = long(b.readSize) - long(b.readPos) - ((h.headFlags & entSalt) ? long(saltSize) : 0);
    if (extra > room) extra = room;
    if (extra > 0) {
      h.extraData.resize(size_t(extra));
      b.getBytes(h.extraData.data, size_t(extra));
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
      if (b.overrun) break;
      nextBlockPos += int64_t(h.packSize64);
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
  // never parsed from the bytes beyond it.
  if (b.overrun) {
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

  if (nextBlockPos <= curBlockPos) {
    damaged();
    return 0;
  }
  return int(b.readSize);
}

void ArchiveReader::seekToNextBlock() {
  int64_t len = length();
  seek(nextBlockPos < len ? nextBlockPos : len);
}

int ArchiveReader::findServiceBlock(const char* tag) {
  for (;;) {
    int size = readHeader();
    if (size == 0 || lastBlockType == blockEnd) return 0;
    if (lastBlockType == blockService && strcmp(serviceHeader.name, tag) == 0) return size;
    seekToNextBlock();
  }
}

int ArchiveReader::skipToBlockType(int type) {
  for (int count = 1;; count++) {
    int size = readHeader();
    if (size == 0) return 0;
    if (count % pumpEveryBlocks == 0) PackedStream::pumpMessages();
    if (lastBlockType == type) return size;
    if (lastBlockType == blockEnd) return 0;
    seekToNextBlock();
  }
}

bool ArchiveReader::isVolumeLabel() const {
  return fileHeader.hostOs <= hostWin32 && (fileHeader.fileAttr & 0x08);
}

void ArchiveReader::normaliseAttributes() {
  if (fileHeader.hostOs >= hostUnix) fileHeader.fileAttr = isDirectory() ? 0x10 : 0x20;
}
