// The extraction driver: walks each archive of the settings block by block
// and decides for every file entry whether it is written, decoded only to
// keep a solid stream in step, or skipped; creates targets, runs the stored
// copy or the decoder, checks CRCs, restores times and attributes, and hands
// the service blocks after an entry to the metadata code.
#pragma once

#include <cstdint>

#include "extract/settings.h"
#include "platform/types.h"
#include "stream/packed_stream.h"

class ArchiveReader;
class Decompressor;

class Extractor : public PackedStream {
 public:
  // Creates the run's one decoder (with its own 4 MB window).
  Extractor();
  // Destroys the decoder and wipes the password.
  ~Extractor() override;

  // Processes every archive of settings.archives. Results: the files, the
  // log lines and the error reporter's code.
  void run(ExtractSettings& settings);
  // One archive, named by archiveName / archiveNameW.
  void extractArchive(ExtractSettings& settings);
  // Handles the block the reader has just read (`headerSize` below 1: no
  // further block). True asks for the next block.
  bool processBlock(ExtractSettings& settings, ArchiveReader& reader, int headerSize);
  // The data path of stored entries.
  void copyStored(uint64_t unpackedSize) { copyStoredData(*this, unpackedSize); }

  Decompressor* decompressor = nullptr;
  int extractedCount = 0;
  // Files written (or tested) whose CRC matched, and their bytes.
  int goodFiles = 0;
  uint64_t goodBytes = 0;
  int matchedCount = 0;
  bool allMatchesExact = true;
  char archiveName[nameBufferSize] = {};
  WChar archiveNameW[nameBufferSize] = {};
  char password[passwordBufferSize] = {};
  bool lastTargetValid = false;
  bool stopAtNextFile = false;
  char targetName[nameBufferSize] = {};
  WChar targetNameW[nameBufferSize] = {};
  bool passwordRefused = false;

 private:
  bool processFile(ExtractSettings& settings, ArchiveReader& reader);
  void extractFolder(ArchiveReader& reader);
};
