// PackedStream: the per-entry data path. The read side hands packed bytes of
// the current entry to the decoder or the stored copy (following the entry
// into the next volume, decrypting in place, keeping a packed CRC for split
// entries); the write side sends decoded bytes to the target file or to
// memory, keeping the unpacked CRC and counts. Both sides pump messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/cipher.h"

class ArchiveReader;
class ByteBuffer;
class DiskFile;
struct EntryHeader;

class PackedStream {
 public:
  PackedStream() = default;
  virtual ~PackedStream() = default;
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;

  // Every field back to its initial value.
  void reset();
  // Sets the archive and / or the output file; null leaves one unchanged.
  void bindFiles(ArchiveReader* archiveReader, DiskFile* output);
  // decryptActive = unpVer when `password` is not empty, else 0; the key is
  // derived from password and salt (8 bytes, or null) for unpVer >= 29.
  // Passing unpVer 0 turns decryption off.
  void setDecryption(int unpVer, const char* password, bool hashVariant, const uint8_t* salt);
  // Decoded data goes to `buffer` (room for `size` bytes) instead of outFile.
  void setMemoryOutput(uint8_t* buffer, size_t size);
  // Decoded data is appended to `buffer`, which grows as the data arrives
  // and never beyond `limit` bytes (a block that would pass it is dropped
  // whole): memory is taken only for what the data really produces.
  void setMemoryOutput(ByteBuffer* buffer, size_t limit);

  // Up to `count` packed bytes of the current entry into `buffer`: the count
  // delivered, 0 at the end of the entry's data, -1 on failure (archive
  // closed, next volume missing). Ask for multiples of 16 when encrypted.
  int readPacked(uint8_t* buffer, size_t count);
  // Consumes `size` decoded bytes: memory (a block that does not fit is
  // dropped whole), or the output file unless noOutput; counts and CRC.
  void writeUnpacked(const uint8_t* data, size_t size);

  // Process-wide message pump: after the first 100 ms of the run, every call
  // ends the program with code 255 when the run state is not `running`, and
  // otherwise dispatches at most one waiting message.
  static void pumpMessages();
  // Forgets the pump's start time (tests).
  static void resetPump();

  bool memOutput = false;
  uint32_t memOutputLeft = 0;
  uint8_t* memOutputPtr = nullptr;
  ByteBuffer* memOutputBuffer = nullptr;
  size_t memOutputLimit = 0;
  uint64_t packedLeft = 0;
  bool showProgress = true;
  bool noOutput = false;
  bool skipCrc = false;
  ArchiveReader* archive = nullptr;
  DiskFile* outFile = nullptr;
  const EntryHeader* crcHeader = nullptr;  // null: the archive's fileHeader
  ArchiveCipher decryptCipher;
  uint32_t decryptActive = 0;
  char commandChar = 0;
  bool continuesInNextVolume = false;
  bool volumeMissing = false;
  uint64_t archiveSize = 0;
  uint64_t packedRead = 0;
  uint64_t unpackedWritten = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  uint32_t packedCrc = 0xFFFFFFFFu;

 protected:
  void reportProgress();
};

// The stored-data copy: reads the packed data in blocks of 65536 bytes and
// writes min(read, remaining) of each, reading on until the data ends.
void copyStoredData(PackedStream& stream, uint64_t unpackedSize);
