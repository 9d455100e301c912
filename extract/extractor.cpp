#include "extract/extractor.h"

#include <cstring>

#include "app/error_reporter.h"
#include "app/frontend.h"
#include "app/messages.h"
#include "archive/reader.h"
#include "extract/masks.h"
#include "extract/metadata.h"
#include "extract/target_files.h"
#include "platform/charset.h"
#include "platform/small_array.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "unpack/decompressor.h"

namespace {

const uint64_t presizeLimit = 100000000;

// The entry records its unpacked size (it is not the absent-size mark).
bool hasUnpackedSize(const EntryHeader& h) {
  return (h.headFlags & entLargeSizes) || h.highUnpSize != absentUnpSizeHigh;
}

// Cuts to the buffer size, so dst must hold nameBufferSize bytes; memmove permits overlapping
// buffers.
void copyText(char* dst, const char* src) {
  size_t n = strnlen(src, nameBufferSize - 1);
  memmove(dst, src, n);
  dst[n] = 0;
}

// A null source gives an empty name, which here means that only the narrow name is used.
void copyWide(WChar* dst, const WChar* src) {
  size_t i = 0;
  for (; src && i < nameBufferSize - 1 && src[i]; i++) dst[i] = src[i];
  dst[i] = 0;
}

}  // namespace

Extractor::Extractor() {
  decompressor = newObject<Decompressor>(this);
  decompressor->setWindow(nullptr);
  registerSecret(password, sizeof password);
}

Extractor::~Extractor() {
  deleteObject(decompressor);
  memWipe(password, sizeof password);
  unregisterSecret(password);
}

void Extractor::run(ExtractSettings& settings) {
  passwordRefused = false;
  commandChar = settings.command[0];
  settings.archives.rewind();
  while (settings.archives.nextInto(archiveName, archiveNameW, nameBufferSize))
    extractArchive(settings);
  if (extractedCount == 0) {
    if (!passwordRefused) reportMessage(msgNothingExtracted);
    raiseError(codeWarning);
  }
  // A walk that ended at a refused password left entries behind: never a
  // success, even when earlier entries were extracted. (A cancel ends the
  // run with the user-break code instead.)
  if (passwordRefused && frontRunState() == running) raiseError(codeWarning);
}

void Extractor::extractArchive(ExtractSettings& settings) {
  ArchiveReader* reader = newObject<ArchiveReader>(&settings);
  forgetCheckedFolders();
  const WChar* nameW = archiveNameW[0] ? archiveNameW : nullptr;
  if (!reader->openReporting(archiveName, nameW)) {
    raiseError(codeOpen);
  } else if (!reader->isArchive(true)) {
    if (hasExtension(archiveName, "zyr")) raiseError(codeWarning);
  } else if (reader->isOpen()) {
    archiveSize = uint64_t(reader->length());
    matchedCount = 0;
    allMatchesExact = true;
    lastTargetValid = false;
    stopAtNextFile = false;
    continuesInNextVolume = false;
    while (processBlock(settings, *reader, reader->readHeader())) {
    }
  }
  deleteObject(reader);
}

bool Extractor::processBlock(ExtractSettings& settings, ArchiveReader& reader, int headerSize) {
  if (headerSize < 1) {
    if (!continuesInNextVolume) return false;
    if (!reader.switchToNextVolume(this, commandChar)) {
      raiseError(codeWarning);
      return false;
    }
    stopAtNextFile = false;
  }
  switch (reader.lastBlockType) {
    case blockFile:
      return processFile(settings, reader);
    case blockDamaged:
      // A damaged file entry produced no target: the service blocks after it
      // are its own and never reach the previous entry's target. A damaged
      // service block is only passed over.
      if (reader.prefix.headType == blockFile) lastTargetValid = false;
      break;
    case blockOldAuth1:
    case blockOldAuth2:
      stopAtNextFile = true;
      break;
    case blockService:
      if (strcmp(reader.serviceHeader.name, "AV") == 0) stopAtNextFile = true;
      if (lastTargetValid)
        applyServiceData(settings, targetName, reader, targetNameW[0] ? targetNameW : nullptr);
      break;
    case blockEnd:
      if (!(reader.endHeader.headFlags & endNextVolume)) return false;
      if (!reader.switchToNextVolume(this, commandChar)) {
        raiseError(codeWarning);
        return false;
      }
      stopAtNextFile = false;
      reader.seek(reader.curBlockPos);
      return true;
    default:
      break;
  }
  reader.seekToNextBlock();
  return true;
}

void Extractor::extractFolder(ArchiveReader& reader) {
  EntryHeader& h = reader.fileHeader;
  const WChar* nameW = targetNameW[0] ? targetNameW : nullptr;
  extractedCount++;
  bool created = createFolder(targetName, nameW, h.fileAttr) == 0;
  bool existing = false;
  if (!created) {
    uint32_t attributes = getAttributes(targetName, nameW);
    existing = attributes != invalidAttributes;
    // "." and names like it resolve to the destination: an entry never
    // changes the destination's own attributes, times or security.
    if (isFolderAttributes(attributes) && isDestinationFolder(targetName, nameW)) return;
    // A folder that is already there has its parents: only something else
    // in its place, or nothing at all, needs the path made and a new try.
    if (!existing || !isFolderAttributes(attributes)) {
      if (existing) {
        bool skipped = false;
        createTarget(nullptr, targetName, targetNameW, h.fileTime, h.unpSize64, &skipped);
        existing = false;
        nameW = targetNameW[0] ? targetNameW : nullptr;
      }
      createPath(targetName, nameW, true);
      created = createFolder(targetName, nameW, h.fileAttr) == 0;
    }
  }
  if (created) {
    lastTargetValid = true;
  } else if (existing) {
    setAttributes(targetName, nameW, h.fileAttr);
    lastTargetValid = true;
  } else {
    report(text(msgCannotCreateFolder), targetName);
    raiseError(codeCreate);
  }
  if (lastTargetValid) setFolderTimes(targetName, &h.mtime, nullptr, nullptr, nameW);
}

bool Extractor::processFile(ExtractSettings& settings, ArchiveReader& reader) {
  EntryHeader& h = reader.fileHeader;
  lastTargetValid = false;
  if (stopAtNextFile) return false;
  if (settings.masks.count <= uint32_t(matchedCount) && allMatchesExact) return false;

  oemToAnsi(h.name, h.name);
  char localName[nameBufferSize];
  WChar localNameW[nameBufferSize];
  copyText(localName, h.name);
  localNameW[0] = 0;

  bool exactMatch = false;
  bool matched = matchEntry(settings, h, &exactMatch) != 0;
  if (matched && !exactMatch) allMatchesExact = false;
  if (h.nameTooLong) {
    // A cut name could be another name (another extension): such an entry
    // is never extracted.
    report(text(msgNameTooLong), localName);
    raiseError(codeWarning);
  }

  if (h.headFlags & entUnicode) {
    makeSafeNameW(h.nameW, localNameW);
    // The wide name is the one created, so it must pass the same test as a
    // narrow one; when it does not, the narrow name takes its place.
    if (!isValidNameW(localNameW)) localNameW[0] = 0;
    char converted[nameBufferSize];
    if (localNameW[0] && toNarrow(localNameW, converted, sizeof converted) &&
        isValidName(converted))
      copyText(localName, converted);
  }
  makeSafeName(localName, localName);

  if (reader.isVolumeLabel()) {
    reader.seekToNextBlock();
    return true;
  }
  if ((h.headFlags & entVersion) && !exactMatch) matched = false;
  reader.normaliseAttributes();

  continuesInNextVolume = (h.headFlags & entSplitAfter) != 0;
  volumeMissing = false;
  reader.seek(reader.nextBlockPos - int64_t(h.packSize64));

  const bool testing = settings.testOnly;
  bool skipSolid = false;
  bool doExtract = false;
  bool crcError = false;
  DiskFile target;

  if (!matched && !reader.isSolid) goto afterData;
  if (!matched) skipSolid = true;

  if (!showFileProgress(localName, skipSolid, testing)) return false;

  if ((h.headFlags & entEncrypted) && !password[0]) {
    if (!askPassword(1, localName, password, sizeof password)) {
      password[0] = 0;
      report(text(msgWrongPassword), localName);
      passwordRefused = true;
      return false;
    }
  }

  copyText(targetName, localName);
  if (h.headFlags & entUnicode)
    copyWide(targetNameW, localNameW);
  else
    targetNameW[0] = 0;

  doExtract = !skipSolid && !(h.headFlags & entSplitBefore);
  if (!(h.unpVer == unpVerPlain || h.unpVer == unpVerHashVariant || h.method == methodStore)) {
    report(text(msgUnknownMethod), localName);
    doExtract = false;
    raiseError(codeWarning);
  }
  if (doExtract && !testing &&
      leadsOutsideDestination(targetName, targetNameW[0] ? targetNameW : nullptr,
                              h.isDirectory())) {
    // A link already in the destination must not carry the entry elsewhere.
    report(text(msgLeadsOutside), localName);
    raiseError(codeWarning);
    doExtract = false;
  }

  if (h.isDirectory()) {
    if (doExtract) {
      if (testing)
        extractedCount++;
      else
        extractFolder(reader);
    }
    // Folders do not count as matches: a mask naming a folder must still
    // reach the files inside it before the early stop.
    reader.seekToNextBlock();
    return true;
  }

  if (doExtract && !testing && isDestinationFolder(targetName, targetNameW)) {
    // Not even the replace question: it would clear the destination's
    // attributes.
    report(text(msgCannotCreate), targetName);
    raiseError(codeCreate);
    doExtract = false;
  }
  if (doExtract && !testing) {
    bool skipped = false;
    if (!createTarget(&target, targetName, targetNameW, h.fileTime, h.unpSize64, &skipped)) {
      doExtract = false;
      if (!skipped) {
        report(text(msgCannotCreate), targetName);
        raiseError(codeCreate);
        if (!isValidName(targetName)) {
          reportMessage(msgRepairedName, targetName);
          repairName(targetName, true);
          targetNameW[0] = 0;
          if (leadsOutsideDestination(targetName, nullptr, false)) {
            report(text(msgLeadsOutside), targetName);
            raiseError(codeWarning);
          } else {
            createPath(targetName, nullptr, true);
            if (createTarget(&target, targetName, nullptr, h.fileTime, h.unpSize64, &skipped))
              doExtract = true;
            else
              report(text(msgCannotCreate), targetName);
          }
        }
      }
    }
  }
  if (!doExtract && reader.isSolid) {
    skipSolid = true;
    doExtract = true;
  }
  if (!doExtract) goto afterData;

  if (!skipSolid) {
    if (!testing && target.isDevice()) {
      reportMessage(msgTargetIsDevice, targetName);
      writeError(targetName);
    }
    extractedCount++;
  }

  packedRead = unpackedWritten = 0;
  unpackedCrc = packedCrc = 0xFFFFFFFFu;
  setDecryption((h.headFlags & entEncrypted) ? h.unpVer : 0, password, h.unpVer >= unpVerHashVariant,
                (h.headFlags & entSalt) ? h.salt : nullptr);
  packedLeft = h.packSize64;
  bindFiles(&reader, nullptr);
  outFile = &target;
  crcHeader = nullptr;
  memOutput = false;
  noOutput = skipCrc = skipSolid;
  if (testing) noOutput = true;

  if (!skipSolid && !testing && !reader.headerBroken && h.packSize64 > h.unpSize64 / 2048 &&
      (h.unpSize64 < presizeLimit || uint64_t(reader.length()) > h.packSize64))
    target.reserve(h.unpSize64);

  if (!(h.headFlags & entSplitBefore)) {
    if (h.method == methodStore) {
      copyStored(h.unpSize64);
    } else {
      decompressor->destSize = h.unpSize64;
      decompressor->decode(h.unpVer, (h.headFlags & entSolid) != 0);
    }
  }
  if (reader.isOpen()) reader.seekToNextBlock();

  if (!skipSolid && (unpackedCrc ^ 0xFFFFFFFFu) != h.fileCrc) {
    crcError = true;
    report(text((h.headFlags & entEncrypted) ? msgEncryptedCrc : msgCrcFailed), localName);
    raiseError(codeCrc);
  }
  {
    const bool dataShort = !skipSolid && !crcError && !volumeMissing &&
                           !(h.headFlags & entSplitBefore) && hasUnpackedSize(h) &&
                           unpackedWritten < h.unpSize64;
    if (dataShort) {
      // Data that ends before its recorded size is damage even when its CRC
      // matches; the file ends at the bytes written, never padded to the size
      // reserved for it.
      report(text(msgDataShort), localName);
      raiseError(codeCrc);
      if (!testing) target.truncateHere();
    }
    if (!skipSolid && !crcError && !dataShort) goodFiles++, goodBytes += unpackedWritten;
  }
  if (!skipSolid && !testing && !crcError) {
    setFileTimes(target, &h.mtime, nullptr, nullptr);
    target.close();
    setAttributes(targetName, targetNameW[0] ? targetNameW : nullptr, h.fileAttr);
    lastTargetValid = true;
  }

afterData:
  // A target still open here (CRC failure) is deleted with its object.
  if (matched) matchedCount++;
  if (volumeMissing || !reader.isOpen()) return false;
  if (!doExtract) reader.seekToNextBlock();
  return true;
}
