// ArchiveReader: an open archive. Finds the signature (the archive may be
// appended to other data), reads block headers one at a time into its
// records, checks their checksums, decrypts encrypted headers, and keeps the
// positions of the current and the next block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/byte_buffer.h"
#include "archive/disk_file.h"
#include "archive/format.h"
#include "extract/settings.h"
#include "stream/packed_stream.h"

// lastBlockType of a file entry or service block whose header was found
// damaged beyond use (fields beyond its size): reported, never interpreted;
// the walk goes on at the next block.
constexpr int blockDamaged = 0x100;

class ArchiveReader : public DiskFile {
 public:
  // Binds `settings` (or default settings of its own when null).
  explicit ArchiveReader(ExtractSettings* settings = nullptr);
  ~ArchiveReader() override;

  // openReporting, then isArchive without tolerance; on failure message 120
  // and the file is closed.
  bool openArchive(const char* archiveName, const WChar* archiveNameW = nullptr);
  // Signature at the current position, or searched for in the next 524272
  // bytes; archive header, archive flags, comment scan. With
  // `tolerateBadArchiveHeader` a wrong archive header checksum only reports
  // message 124.
  bool isArchive(bool tolerateBadArchiveHeader = false);
  // Reads the block at the current position into its record: the number of
  // header bytes taken in (>= 7), or 0 when there is no further block or it
  // cannot be read. The file position is then just after the stored header;
  // an entry's data starts at nextBlockPos - packSize64.
  int readHeader();
  // Seeks to nextBlockPos; a position beyond the end of the file (a size
  // field that announces more than the file holds) stops at the end, where
  // the next readHeader reports the unexpected end, instead of asking the
  // system for an offset it may refuse.
  void seekToNextBlock();
  // Reads blocks from here until a service block named `tag` (exact);
  // its readHeader result, or 0 at an end block or when no block can be read.
  int findServiceBlock(const char* tag);
  // Reads blocks until one of `type`; 0 when none can be read, and at an end
  // block unless `type` is blockEnd. Pumps messages every 128 blocks.
  int skipToBlockType(int type);

  bool isDirectory() const { return fileHeader.isDirectory(); }
  // hostOs 0..2 with the volume-label attribute.
  bool isVolumeLabel() const;
  // hostOs 3 or above: fileAttr becomes 0x10 (directory) or 0x20.
  void normaliseAttributes();

  // The archive comment in the ANSI code page; true when not empty. The file
  // position is the same before and after.
  bool getComment(ByteBuffer& commentText);
  // Unpacks the data of the service block just read (serviceHeader) into
  // `dest` (resized to unpSize) or, when `outFile` is given, into that file.
  // True on success or when there is nothing to unpack.
  bool readServiceData(ByteBuffer* dest, DiskFile* outFile);

  // Closes this volume and opens the next one (asking for it when it is
  // missing), then reads on: to the block that continues a split entry, or
  // the next volume's first block. `dataStream` is the stream whose entry
  // continues (its packed CRC is checked and its counters start afresh), or
  // null at an end block. False when the volume is missing (message 119;
  // the previous volume is open again at its old position).
  bool switchToNextVolume(PackedStream* dataStream, char command);
  // isArchive tolerating a damaged archive header; a file that is no
  // archive is message 120 and the end of the program with code 2.
  void checkVolume();

  ExtractSettings* settings;
  ExtractSettings ownSettings;
  ArchiveCipher headerCipher;
  uint8_t headerSalt[saltSize] = {};
  PackedStream stream;
  uint8_t signature[signatureSize] = {};
  uint32_t archiveStart = 0;
  ArchiveHeader archiveHeader;
  EntryHeader fileHeader;
  EntryHeader serviceHeader;
  EndHeader endHeader;
  BlockPrefix prefix;
  int lastBlockType = 0;
  int64_t curBlockPos = 0;
  int64_t nextBlockPos = 0;
  uint16_t computedHeadCrc = 0;
  bool headerBroken = false;
  bool isSolid = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  // Archive flags recorded, not interpreted.
  bool isVolume = false, isLocked = false, hasRecovery = false, isFirstVolume = false;

 private:
  class HeaderBuffer;
  void parseEntry(HeaderBuffer& buffer, EntryHeader& header, bool isService);
  void decodeUnicodeName(EntryHeader& header, const uint8_t* field, size_t fieldSize);
  void damaged();  // message 104 with "???", code 3, headerBroken
  // Sets up header decryption for the salt just read; false when no key can
  // be derived (then the header fails its checksum like a wrong password).
  bool prepareHeaderCipher();
  void decryptHeaderBytes(uint8_t* data, size_t size);
  bool headerCipherReady = false;
};

// Compact Unicode name decoding: `encoded` (m bytes) refers to the name
// field `field` (fieldSize bytes; bytes beyond read as 0). Writes at most
// `room` units including the terminator into `out`; false when the name did
// not fit (it is then cut).
bool decodeCompactName(const uint8_t* encoded, size_t m, const uint8_t* field, size_t fieldSize,
                       WChar* out, size_t room);
