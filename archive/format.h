// The on-disk records of a Zyr archive: block prefix, archive header, file
// entry / service block, end block, and the flag bits that have an effect.
// All integers are little-endian on disk; these structs are the decoded,
// in-memory form (never read or written as raw memory).
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/byte_buffer.h"
#include "platform/timestamp.h"
#include "platform/types.h"

// Sizes and offsets of the layout.
enum : uint32_t {
  signatureSize = 7,
  prefixSize = 7,              // headCrc, headType, headFlags, headSize
  archiveHeaderSize = 13,      // 14 with arcEncryptVersion
  entryFixedSize = 32,         // fixed part before the name; 40 with entLargeSizes
  entryFixedSizeLarge = 40,
  saltSize = 8,
  maxNameField = 4095,         // name bytes consumed at most
  firstEncryptedOffset = 20,   // archive start + 7 + 13: first block that may be encrypted
  maxEncryptVersion = 36,
};

// Block types (headType).
enum BlockType : uint8_t {
  blockArchive = 0x73,
  blockFile = 0x74,
  blockOldComment = 0x75,   // 6 bytes after the prefix, not interpreted
  blockOldAuth1 = 0x76,     // markers: extraction stops at the next file entry
  blockOldAuth2 = 0x79,
  blockService = 0x7A,
  blockEnd = 0x7B,
};

// Archive header flags (headFlags of blockArchive).
enum : uint16_t {
  arcVolume = 0x0001,           // recorded, not interpreted
  arcOldComment = 0x0002,       // comment block of type 0x75 at archive start + 20
  arcLocked = 0x0004,           // recorded, not interpreted
  arcSolid = 0x0008,
  arcNewNumbering = 0x0010,     // volumes named by the part-number scheme
  arcRecovery = 0x0040,         // recorded, not interpreted
  arcEncryptedHeaders = 0x0080,
  arcFirstVolume = 0x0100,      // recorded, not interpreted
  arcEncryptVersion = 0x0200,   // encryptVersion byte present
};

// Entry flags (headFlags of blockFile and blockService).
enum : uint16_t {
  entSplitBefore = 0x0001,      // data continues from the previous volume
  entSplitAfter = 0x0002,       // data continues in the next volume
  entEncrypted = 0x0004,
  entExtraBytes = 0x0008,       // bytes after the parsed fields; checksum stops before them
  entSolid = 0x0010,
  entDirMask = 0x00E0,          // all three bits set: a directory
  entLargeSizes = 0x0100,       // highPackSize / highUnpSize present
  entUnicode = 0x0200,          // name field carries a Unicode name
  entSalt = 0x0400,
  entVersion = 0x0800,          // name ends in ";<number>"
  entExtTime = 0x1000,
};

// Generic blocks (any other type): a u32 addSize follows the prefix.
enum : uint16_t { blockHasAddSize = 0x8000 };

// End block flags (headFlags of blockEnd).
enum : uint16_t {
  endNextVolume = 0x0001,
  endDataCrcPresent = 0x0002,
  endZeroPadded = 0x0004,       // encrypted headers: accepted on a failed checksum after 7 zero bytes
  endVolumeNumberPresent = 0x0008,
};

// Extended-time group bits (4 bits per time, modification time in the top nibble).
enum : uint16_t {
  extTimePresent = 0x8,
  extTimeOddSecond = 0x4,
  extTimeByteCount = 0x3,
};

// Host systems whose fileAttr holds DOS / Windows attributes are 0..2.
enum : uint8_t { hostMsDos = 0, hostOs2 = 1, hostWin32 = 2, hostUnix = 3 };

// Methods.
enum : uint8_t { methodStore = 0x30, methodFastest = 0x31, methodBest = 0x35 };

// unpSize 0xFFFFFFFF without entLargeSizes: size absent, kept as this high part.
enum : uint32_t { absentUnpSizeHigh = 0x7FFFFFFF };

// Service CMT: bit 0 of fileAttr marks UTF-16LE text.
enum : uint32_t { commentUtf16 = 0x1 };

struct BlockPrefix {
  uint16_t headCrc = 0;
  uint8_t headType = 0;
  uint16_t headFlags = 0;
  uint16_t headSize = 0;
};

struct ArchiveHeader : BlockPrefix {
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t encryptVersion = 0;  // only with arcEncryptVersion
};

// File entry (blockFile) and service block (blockService).
struct EntryHeader : BlockPrefix {
  uint32_t packSize = 0;
  uint32_t unpSize = 0;
  uint8_t hostOs = 0;
  uint32_t fileCrc = 0;
  uint32_t fileTime = 0;  // DOS date and time, local
  uint8_t unpVer = 0;
  uint8_t method = 0;
  uint16_t nameSize = 0;
  uint32_t fileAttr = 0;
  uint32_t highPackSize = 0;  // only with entLargeSizes on disk
  uint32_t highUnpSize = 0;

  char name[nameBufferSize] = {};    // narrow, OEM code page, at most 1023 bytes
  WChar nameW[nameBufferSize] = {};  // wide, empty when absent
  ByteBuffer extraData;              // service blocks: e.g. the STM stream name
  uint8_t salt[saltSize] = {};       // only with entSalt

  uint64_t packSize64 = 0;
  uint64_t unpSize64 = 0;
  TimeStamp mtime, ctime, atime, arctime;  // year 0 = not recorded
  // The name field held a name longer than the buffers (1023 bytes narrow
  // or 1023 units wide): `name` / `nameW` are cut and the entry is never
  // extracted under them.
  bool nameTooLong = false;

  bool isDirectory() const { return (headFlags & entDirMask) == entDirMask; }
};

struct EndHeader : BlockPrefix {
  uint32_t endDataCrc = 0;    // only with endDataCrcPresent
  uint16_t volumeNumber = 0;  // only with endVolumeNumberPresent
};

// The signature is never held in one piece in our code or data (so that the
// module's own file is never mistaken for the archive): these compare and
// write it one byte at a time from masked constants.
// True when the first `count` (at most 7) bytes of `p` equal the signature's.
bool matchesSignature(const uint8_t* p, size_t count = signatureSize);
// Writes the 7 signature bytes to `out` (the archive writer).
void writeSignature(uint8_t* out);
// The byte at `index` (0..6) of the signature.
uint8_t signatureByte(size_t index);

// Header checksums: headerChecksum (platform/crc32.h) over the header bytes
// from offset 2 (after headCrc) to the end of what the format covers.
