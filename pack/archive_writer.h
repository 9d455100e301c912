// The archive writer: real archives from files on disk (what `zyr a` and
// `zyr sfx` use): streaming, bounded memory, sizes and CRCs patched in after
// the data.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pack/block_layout.h"
#include "pack/encrypt.h"
#include "pack/entry_encoder.h"
#include "pack/name_encoding.h"
#include "pack/volume_set.h"
#include "pack/writer_options.h"
#include "platform/source_files.h"

struct PooledEntry;

// Whether an entry of `unpSize` bytes needs the 64-bit size fields (0x0100):
// sizes beyond 32 bits, and 0xFFFFFFFF itself, which would read as "size
// absent"; compressed data gets head room for expansion.
bool needsLargeSizes(uint64_t unpSize, bool compressed);

// Progress report: `name` (UTF-8) of the entry being written, the bytes done
// and the total of all files to write.
typedef void (*ProgressFn)(void* context, const std::string& name, uint64_t done, uint64_t total);
// Warnings and errors about single files, UTF-8, one line each.
typedef void (*MessageFn)(void* context, bool isError, const std::string& text);

// True when the stored name `name` (backslash-separated) is excluded by
// `pattern`: a pattern with a separator ('/' or '\') matches the whole name,
// one without matches the last component. '*' matches any run, '?' one
// character. Case is ignored on Windows.
bool matchesExclude(const std::string& pattern, const WideString& name);

class ArchiveWriter {
 public:
  explicit ArchiveWriter(const WriterOptions& options);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  void setProgress(ProgressFn fn, void* context) { progressFn = fn, progressContext = context; }
  void setMessages(MessageFn fn, void* context) { messageFn = fn, messageContext = context; }
  // Entry salts from `fn` instead of the random source (tests compare the
  // bytes of two runs with it).
  typedef void (*SaltFn)(void* context, uint8_t salt[8]);
  void setSaltSource(SaltFn fn, void* context) { saltFn = fn, saltContext = context; }

  // Encrypts the data of every file entry with `password` (narrow, in the
  // ANSI code page, fewer than 128 bytes), each entry under a fresh random
  // salt; with `headers` also every block header after the archive header
  // and the comment. Before anything of the archive is written. The writer
  // keeps a copy, wiped when it is destroyed. False for an empty or too
  // long password.
  bool setPassword(const char* password, bool headers);

  // Starts the output (a temporary file beside `path`).
  bool create(const NativePath& path);
  // Bytes in front of the archive (the module, the translation block); only
  // before anything of the archive was written.
  bool writePrefix(const void* data, size_t size);
  bool writePrefixFile(const NativePath& path);
  // The comment ("CMT" block, right after the archive header); before any
  // entry. `utf16`: `text` is UTF-16LE. Compressed with the entries' method
  // when that makes it smaller, stored otherwise.
  bool setComment(const Bytes& text, bool utf16);
  // Adds what `path` names, recursively, under its last component ("." or a
  // path ending in "/." adds the folder's contents without a prefix).
  // Collected first, written by finish().
  bool addPath(const NativePath& path);
  // Adds one file under the stored name `name` (backslash-separated).
  bool addFileAs(const NativePath& path, const WideString& name);
  // Adds data from memory as a file entry.
  bool addMemoryFile(const WideString& name, const Bytes& data, const TimeStamp& mtime,
                     uint32_t attributes = 0x20);
  // Writes the collected entries and the end block, and renames the output
  // to its final name. After a failure nothing is left behind.
  bool finish();
  // Commits what was written through writePrefix alone, without an archive
  // of its own (joining an existing archive behind a module).
  bool finishRaw();
  // Drops the output.
  void abandon();

  // Files that were skipped or names warned about, and the error of a failure.
  int warnings() const { return warningCount; }
  // Whether the run stopped at Ctrl-C (interruptRequested).
  bool interrupted() const { return stoppedByInterrupt; }
  const std::string& error() const { return failure; }
  // Archive start in the output file (the size of the prefix).
  uint64_t archiveStart() const { return startOffset; }
  // Why data was stored although the level compresses: the coder could not
  // get its memory (for all entries, or on a worker thread for the ones it
  // took), or it produced nothing for real data (that entry and every later
  // one were then stored).
  enum class StoredInstead { no, outOfMemory, noOutput };
  StoredInstead storedInstead() const {
    if (fallback == StoredInstead::no && workerOutOfMemory) return StoredInstead::outOfMemory;
    return fallback;
  }
  // Entries whose data went to the PPMd coder (-mp, or chosen at -m5).
  int ppmdEntries() const { return ppmdEntryCount; }
  // The files written by finish(): one, or the volumes of a set.
  const std::vector<NativePath>& outputNames() const { return out.names(); }

  struct Item;

 private:
  bool ensureArchiveHeader();
  bool writeVolumeStart(bool firstVolume);
  // Volumes: the end block of the current volume, which goes on in the
  // next one, and the start of that one.
  bool startNextVolume();
  // Starts a new volume unless `size` bytes (and the end block) still fit
  // in the current one, which already holds blocks.
  bool ensureRoom(uint64_t size);
  int64_t roomLeft();
  // The entry data path: splits the data of the entry being written across
  // volumes, each part with a header of its own.
  class DataSink;
  bool writeEntryData(const uint8_t* data, size_t size);
  bool patchParts(const EntrySpec& spec, uint64_t unpSize, uint32_t crc);
  Bytes sealHeader(const Bytes& header);
  void orderForSolid();
  void chooseSolidEncoder();
  bool compressComment(Bytes* packed);
  bool collect(const NativePath& path, const WideString& name, const WideString& component,
               int depth);
  void checkName(const std::string& pathText, const WideString& component);
  void checkCaseClashes();
  void nameProblem(const std::string& text, bool strict);
  bool stopIfInterrupted();
  bool writeItem(Item& item, PooledEntry* ready);
  // Which items the worker threads code (their job numbers, or -1).
  std::vector<long> poolJobs(const std::vector<bool>& duplicate) const;
  bool writeDataEntry(Item& item, EntrySpec& spec, bool useSolid, PooledEntry* ready);
  bool writeBlock(EntrySpec spec, const Bytes& data);
  bool writeHeader(const Bytes& header);
  size_t storedHeaderSize(size_t headerSize) const;
  bool fail(const std::string& text);
  void warn(const std::string& text);
  void report();

  WriterOptions options;
  VolumeSet out;
  // One part of the entry being written per volume it spans.
  struct EntryPart {
    size_t volume;
    uint64_t headerPos;
    uint64_t packed;
    uint32_t crc;
  };
  std::vector<EntryPart> parts;
  EntrySpec partSpec;       // the header that continuation parts repeat
  bool inEntryData = false;
  uint64_t volumeFreshPos = 0;  // the end of the current volume's start blocks
  std::unique_ptr<EntryEncoder> encoder;
  StoredInstead fallback = StoredInstead::no;
  std::atomic<bool> workerOutOfMemory{false};
  bool headerWritten = false;
  bool anyEntryWritten = false;
  bool solidStarted = false;
  bool failed = false;
  Bytes comment;
  bool commentUtf16 = false;
  bool hasComment = false;
  char password[passwordBufferSize] = {};
  bool encryptEntries = false, encryptHeaders = false;
  HeaderSealer sealer;
  std::vector<std::unique_ptr<Item>> items;
  std::vector<std::pair<uint64_t, uint64_t>> ancestors;  // folders being collected
  uint64_t replacedVolume = 0, replacedFileId = 0;       // the archive being replaced
  uint64_t startOffset = 0;
  uint64_t totalBytes = 0, doneBytes = 0;
  int warningCount = 0;
  int nameErrorCount = 0;
  bool stoppedByInterrupt = false;
  int ppmdEntryCount = 0;
  std::string failure;
  ProgressFn progressFn = nullptr;
  void* progressContext = nullptr;
  MessageFn messageFn = nullptr;
  void* messageContext = nullptr;
  SaltFn saltFn = nullptr;
  void* saltContext = nullptr;
};
