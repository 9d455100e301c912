// The switch from one volume of a set to the next, in the middle of an
// entry's data or at an end block that says the archive goes on.
#include "app/error_reporter.h"
#include "app/frontend.h"
#include "app/messages.h"
#include "archive/reader.h"
#include "archive/volume_names.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// The next name of a wide name through its UTF-8 form; empty when there is
// no wide name or it does not convert.
void nextWideName(const WChar* current, WChar* out, bool oldScheme) {
  out[0] = 0;
  char utf8[nameBufferSize * 3 + 8];
  if (!current[0] || !wideToUtf8(current, utf8, sizeof utf8 - 8)) return;
  nextVolumeNameUtf8(utf8, sizeof utf8, oldScheme);
  if (*utf8ToWide(utf8, out, nameBufferSize)) out[0] = 0;
}

}  // namespace

void ArchiveReader::checkVolume() {
  if (isArchive(true)) return;
  reportMessage(msgBadArchive);
  fatalExit(codeFatal);
}

bool ArchiveReader::switchToNextVolume(PackedStream* stream, char) {
  const int h = lastBlockType;
  EntryHeader& rec = h == blockService ? serviceHeader : fileHeader;
  const bool split = (h == blockFile || h == blockService) && (rec.headFlags & entSplitAfter);

  if (stream && split && rec.unpVer >= 20 && rec.fileCrc != 0xFFFFFFFFu &&
      rec.fileCrc != (stream->packedCrc ^ 0xFFFFFFFFu))
    report(text(msgPackedCrc), rec.name);

  const int64_t pos = tell();
  // The names of the volume being left, to come back to it.
  char previous[nameBufferSize];
  WChar previousW[nameBufferSize];
  textCopy(previous, name, sizeof previous);
  wideCopy(previousW, nameW, nameBufferSize);
  close();

  const bool oldScheme = !(archiveHeader.headFlags & arcNewNumbering);
  char next[nameBufferSize];
  textCopy(next, previous, sizeof next);
  nextVolumeName(next, oldScheme);
  // A wide name (one the ANSI code page may not hold) goes on by the same
  // rules, as long as the name is not edited at the prompt.
  WChar nextW[nameBufferSize];
  nextWideName(previousW, nextW, oldScheme);
  bool found = false;
  for (bool first = true;; first = false) {
    if (open(next, nextW[0] ? nextW : nullptr, false, false)) {
      found = true;
      break;
    }
    if (first) {
      // A set named by the part numbers may still carry old-scheme names.
      char other[nameBufferSize];
      WChar otherW[nameBufferSize];
      textCopy(other, previous, sizeof other);
      nextVolumeName(other, true);
      nextWideName(previousW, otherW, true);
      if (open(other, otherW[0] ? otherW : nullptr, false, false)) {
        textCopy(next, other, sizeof next);
        found = true;
        break;
      }
    }
    if (!askNextVolume(next)) break;
    nextW[0] = 0;
  }
  if (!found) {
    reportMessage(msgVolumeAbsent);
    if (open(previous, previousW[0] ? previousW : nullptr, false, false)) seek(pos);
    return false;
  }

  checkVolume();
  logInfo(text(msgExtractingFrom), namePart(name));

  int size = split ? skipToBlockType(h) : readHeader();
  if (size > 0 && lastBlockType == blockFile) {
    normaliseAttributes();
    seek(nextBlockPos - int64_t(fileHeader.packSize64));
  }
  if (stream) {
    if (h == blockEnd) {
      stream->continuesInNextVolume = false;
    } else if (size > 0) {
      const EntryHeader& now = h == blockService ? serviceHeader : fileHeader;
      stream->continuesInNextVolume = (now.headFlags & entSplitAfter) != 0;
      stream->packedLeft = now.packSize64;
    } else {
      // No block continues the entry here: its data ends (and fails its
      // check) rather than going on with a header left from before.
      stream->continuesInNextVolume = false;
      stream->packedLeft = 0;
    }
    stream->archiveSize = uint64_t(length());
    stream->packedRead = 0;
    stream->packedCrc = 0xFFFFFFFFu;
  }
  return true;
}
