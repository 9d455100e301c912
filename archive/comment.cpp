// The archive comment ("CMT" service block) and the unpacking of any service
// block's data into memory or into a file.
#include <cstring>

#include "app/error_reporter.h"
#include "app/messages.h"
#include "archive/reader.h"
#include "platform/charset.h"
#include "platform/small_array.h"
#include "unpack/decompressor.h"

namespace {

enum : int {
  msgServiceHeaderBad = 1135,
  msgServiceMethod = 1136,
  msgServiceCrc = 1137,
};

}  // namespace

bool ArchiveReader::readServiceData(ByteBuffer* dest, DiskFile* outFile) {
  EntryHeader& h = serviceHeader;
  if (computedHeadCrc != h.headCrc) {
    reportMessage(msgServiceHeaderBad);
    raiseError(codeCrc);
    return false;
  }
  if (h.method < methodStore || h.method > methodBest || h.unpVer > 36) {
    reportMessage(msgServiceMethod);
    return false;
  }
  if (h.packSize == 0 && !(h.headFlags & entSplitAfter)) return true;

  stream.reset();
  Decompressor* decoder = newObject<Decompressor>(&stream);
  if (h.method != methodStore) decoder->setWindow(nullptr);
  if (!outFile && dest) {
    // The declared size only bounds the result: the buffer grows with what
    // the data really decodes to.
    dest->resize(0);
    stream.setMemoryOutput(dest, h.unpSize);
  }
  if (h.headFlags & entEncrypted) {
    if (!settings->headerPassword[0]) {
      deleteObject(decoder);
      return false;
    }
    stream.setDecryption(h.unpVer, settings->headerPassword, h.unpVer >= 36,
                         (h.headFlags & entSalt) ? h.salt : nullptr);
  }
  stream.packedLeft = h.packSize;
  stream.showProgress = false;
  stream.bindFiles(this, outFile);
  stream.continuesInNextVolume = (h.headFlags & entSplitAfter) != 0;
  stream.crcHeader = &serviceHeader;
  decoder->destSize = h.unpSize;
  if (h.method == methodStore)
    copyStoredData(stream, h.unpSize);
  else
    decoder->decode(h.unpVer, false);

  if ((stream.unpackedCrc ^ 0xFFFFFFFFu) != h.fileCrc) {
    report(text(msgServiceCrc), h.name);
    raiseError(codeCrc);
    if (dest) dest->release();
    deleteObject(decoder);
    return false;
  }
  deleteObject(decoder);
  return true;
}

bool ArchiveReader::getComment(ByteBuffer& commentText) {
  if (!hasComment) return false;
  SavedPosition saved(*this);
  bool result = false;
  if (archiveHeader.headFlags & arcOldComment) {
    // The old form is not read: only its header is taken in.
    seek(int64_t(archiveStart) + firstEncryptedOffset);
    readHeader();
  } else {
    seek(int64_t(archiveStart) + signatureSize + archiveHeader.headSize);
    if (findServiceBlock("CMT") != 0) {
      size_t length = 0;
      commentText.resize(0);  // an empty block leaves the buffer as it is
      if (readServiceData(&commentText, nullptr)) length = commentText.size;
      commentText.size = length;
      if (length > 0 && (serviceHeader.fileAttr & commentUtf16)) {
        size_t units = length / 2;
        WChar* wide = static_cast<WChar*>(memNeed((units + 1) * sizeof(WChar)));
        size_t n = 0;
        for (; n < units; n++) {
          WChar u = WChar(commentText.data[2 * n] | (commentText.data[2 * n + 1] << 8));
          if (u == 0) break;
          wide[n] = u;
        }
        wide[n] = 0;
        commentText.resize(4 * units + 1);
        if (!toNarrow(wide, reinterpret_cast<char*>(commentText.data), 4 * units + 1))
          commentText.data[0] = 0;
        memFree(wide);
        length = strlen(reinterpret_cast<char*>(commentText.data));
        commentText.size = length;
      } else {
        commentText.size = length;
      }
      result = length > 0;
    }
  }
  saved.restore();
  return result;
}
