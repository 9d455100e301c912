/*
 * Moves the data of one entry: readPacked fetches packed bytes, crossing into further volumes and
 * decrypting, and writeUnpacked delivers the decoded bytes to a file or to memory. A decoder or
 * copyStoredData sits between the two. Call reset before the other setters, since it clears what
 * they set. Both directions call pumpMessages, whose timing state is shared by all streams, so a
 * long run still notices a user break.
 */
#include "stream/packed_stream.h"

#include <cstdlib>

#include "app/error_reporter.h"
#include "app/frontend.h"
#include "archive/byte_buffer.h"
#include "archive/reader.h"
#include "platform/crc32.h"
#include "platform/os.h"

namespace {

// A separate flag is needed because 0 is a valid tick count for the start time.
bool pumpStarted = false;
uint32_t pumpStartTime = 0;
const uint32_t pumpGraceMs = 100;
// A multiple of 16, as readPacked needs for encrypted entries.
const size_t storedBlockSize = 65536;

}  // namespace

void PackedStream::reset() {
  memOutput = false;
  memOutputLeft = 0;
  memOutputPtr = nullptr;
  memOutputBuffer = nullptr;
  memOutputLimit = 0;
  packedLeft = 0;
  showProgress = true;
  noOutput = false;
  skipCrc = false;
  archive = nullptr;
  outFile = nullptr;
  crcHeader = nullptr;
  // This alone turns decryption off; the key material in decryptCipher stays until it is replaced
  // or wiped.
  decryptActive = 0;
  commandChar = 0;
  continuesInNextVolume = false;
  volumeMissing = false;
  archiveSize = 0;
  packedRead = 0;
  unpackedWritten = 0;
  unpackedCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
}

void PackedStream::bindFiles(ArchiveReader* archiveReader, DiskFile* output) {
  if (archiveReader) archive = archiveReader;
  if (output) outFile = output;
}

void PackedStream::setDecryption(int unpVer, const char* password, bool hashVariant,
                                 const uint8_t* salt) {
  decryptActive = (password && password[0]) ? uint32_t(unpVer) : 0;
  // Below version 29 the cipher gets no key, and readPacked then leaves the bytes as they are.
  if (decryptActive) decryptCipher.setKey(password, salt, hashVariant, unpVer < 29);
}

void PackedStream::setMemoryOutput(uint8_t* buffer, size_t size) {
  memOutput = true;
  memOutputBuffer = nullptr;
  memOutputPtr = buffer;
  // The room is counted in 32 bits, so size must be below 4 GiB.
  memOutputLeft = uint32_t(size);
}

void PackedStream::setMemoryOutput(ByteBuffer* buffer, size_t limit) {
  memOutput = true;
  memOutputBuffer = buffer;
  memOutputLimit = limit;
  memOutputPtr = nullptr;
  memOutputLeft = 0;
}

int PackedStream::readPacked(uint8_t* buffer, size_t count) {
  size_t delivered = 0;
  uint8_t* dst = buffer;
  int last = 0;
  // The next volume was asked for and is missing: not asked again for this
  // entry (the decoder may read once more after a failure).
  if (volumeMissing) return -1;
  while (count > 0) {
    size_t n = count;
    // Compared in 64 bits before the cast, so a large packedLeft is not cut down where size_t has
    // 32 bits.
    if (packedLeft < n) n = size_t(packedLeft);
    if (!archive || !archive->isOpen()) return -1;
    last = archive->read(dst, n);
    const EntryHeader& header = crcHeader ? *crcHeader : archive->fileHeader;
    if (header.headFlags & entSplitAfter) packedCrc = crc32Update(packedCrc, dst, n);
    if (last < 0) break;
    // A short read (truncated file) ends this call with what came; the next
    // call then reads nothing and reports the end.
    packedRead += uint64_t(last);
    dst += last;
    delivered += size_t(last);
    count -= size_t(last);
    packedLeft -= uint64_t(last);
    // The loop goes round only at a volume boundary. With count 65536 and packedLeft 1000, it
    // reads 1000 bytes, switches the volume and asks for up to 64536 more, using the packedLeft
    // that the switch leaves.
    if (packedLeft != 0 || !continuesInNextVolume) break;
    if (!archive->switchToNextVolume(this, commandChar)) {
      volumeMissing = true;
      return -1;
    }
  }
  if (archive) reportProgress();
  int result = last == -1 ? -1 : int(delivered);
  // Decryption waits until the loop is done, so a 16-byte block split between two volumes is
  // complete by then. The CBC chain runs on from call to call.
  if (result > 0 && decryptActive) {
    // Rounds up to whole blocks, 20 to 32 for example, so the buffer needs room up to the next
    // multiple of 16.
    size_t m = (delivered + 15) & ~size_t(15);
    if (decryptActive >= 29) decryptCipher.decrypt(buffer, int(m));
  }
  pumpMessages();
  return result;
}

void PackedStream::writeUnpacked(const uint8_t* data, size_t size) {
  if (memOutput && memOutputBuffer) {
    // The limit includes what the buffer already held, and that must not exceed it or the
    // subtraction wraps.
    if (size <= memOutputLimit - memOutputBuffer->size) memOutputBuffer->append(data, size);
  } else if (memOutput) {
    // A dropped block uses up no room: with 10 bytes left, a block of 12 is dropped and a
    // following block of 8 is still stored.
    if (size <= memOutputLeft) {
      for (size_t i = 0; i < size; i++) memOutputPtr[i] = data[i];
      memOutputPtr += size;
      memOutputLeft -= uint32_t(size);
    }
  } else if (!noOutput && outFile) {
    outFile->write(data, size);
  }
  // Counts and CRC also cover dropped or unwritten data, so an entry can be checked without
  // storing it.
  unpackedWritten += size;
  if (!skipCrc) unpackedCrc = crc32Update(unpackedCrc, data, size);
  pumpMessages();
}

void PackedStream::reportProgress() {
  if (!showProgress || !archive) return;
  ::showProgress(archiveSize, uint64_t(archive->curBlockPos) + packedRead,
                  archive->fileHeader.unpSize64, unpackedWritten);
}

void PackedStream::pumpMessages() {
  uint32_t now = osTickCount();
  if (!pumpStarted) {
    pumpStarted = true;
    pumpStartTime = now;
  }
  // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x60 is 112 ms.
  if (uint32_t(now - pumpStartTime) <= pumpGraceMs) return;
  if (frontRunState() != running) {
    raiseError(codeUserBreak);
    fatalExit(codeUserBreak);
  }
  pumpOneMessage();
}

void PackedStream::resetPump() { pumpStarted = false; }

void copyStoredData(PackedStream& stream, uint64_t unpackedSize) {
  uint8_t* buffer = static_cast<uint8_t*>(memNeed(storedBlockSize));
  uint64_t left = unpackedSize;
  for (;;) {
    int n = stream.readPacked(buffer, storedBlockSize);
    if (n <= 0) break;
    // Cuts off the padding of encrypted data: with unpackedSize 20 and 32 bytes read, 20 are
    // written.
    uint64_t write = uint64_t(n) < left ? uint64_t(n) : left;
    if (write) stream.writeUnpacked(buffer, size_t(write));
    left -= write;
  }
  memFree(buffer);
}
