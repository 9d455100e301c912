// The archive writer.
//
// Two levels:
//  - ArchiveBuilder lays out any sequence of blocks in memory with any field
//    values (tests build every kind of archive with it, broken ones too);
//  - ArchiveWriter writes real archives from files on disk (what `zyr a` and
//    `zyr sfx` use): streaming, bounded memory, sizes and CRCs patched in
//    after the data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pack/block_layout.h"
#include "pack/encrypt.h"
#include "pack/lz_encoder.h"
#include "pack/name_encoding.h"
#include "platform/source_files.h"
#include "pack/volume_set.h"

// ---- Entry data encoding ------------------------------------------------------------
//
// The packed data of an entry is produced by an EntryEncoder: store, the LZ
// coder, and later PPMd, filters and encryption layers. Per entry:
// beginEntry, any number of encode calls, endEntry; every byte of packed
// data is handed to `out` as it is produced.

struct PpmdEncodeCounts;
struct PooledEntry;

class PackedSink {
 public:
  virtual ~PackedSink() {}
  virtual bool writePacked(const uint8_t* data, size_t size) = 0;
};

class EntryEncoder {
 public:
  virtual ~EntryEncoder() {}
  // The method byte (0x30 store, 0x31..0x35) and unpack version it writes.
  virtual uint8_t method() const = 0;
  virtual uint8_t unpVer() const = 0;
  // Whether the encoder can continue its state from the previous entry.
  virtual bool supportsSolid() const = 0;
  // Starts one entry; `solid` continues the previous entry's state.
  virtual bool beginEntry(bool solid, PackedSink* out) = 0;
  virtual bool encode(const uint8_t* data, size_t size) = 0;
  virtual bool endEntry() = 0;
  // Encoders that choose their coder from the data (-m5) take the first
  // groupSampleSize() bytes of a solid group here, before its first entry,
  // and keep the choice for the whole group. 0: no choice to make.
  virtual size_t groupSampleSize() const { return 0; }
  virtual void chooseForGroup(const uint8_t* sample, size_t size) { (void)sample, (void)size; }
  // Whether the last entry begun went to the PPMd coder (in part, at -m5).
  virtual bool lastEntryPpmd() const { return false; }
  // What the -m5 encoder's two coders emitted so far (all entries); false
  // for the other encoders.
  virtual bool coderCounts(LzEncodeCounts* lz, PpmdEncodeCounts* ppmd) const {
    (void)lz, (void)ppmd;
    return false;
  }
};

struct WriterOptions;

// Store (method 0x30): packed = unpacked.
std::unique_ptr<EntryEncoder> makeStoreEncoder();
// The LZ coder at -m<level>: 0 store, 1..5 that level, with `filter` for
// the entries' data. `available` is false when this build has no compressor
// (it then stores).
std::unique_ptr<EntryEncoder> makeEncoder(int level, bool* available,
                                          const LzFilterChoice& filter = LzFilterChoice());
// The encoder of the writer's options: -mp PPMd (method 0x35), -m5 both
// coders mixed block by block inside entries, each segment of the data
// going to the one that pays for its kind of data (text or binary, found
// by a trial on a sample of each kind), below that the LZ coder or store.
std::unique_ptr<EntryEncoder> makeWriterEncoder(const WriterOptions& options, bool* available);

// The -m5 trials: PPMd is taken only when it codes a sample at least this
// many percent smaller than the LZ coder; samples are at most this long.
constexpr int ppmdMarginPercent = 3;
constexpr size_t ppmdTrialSample = size_t(1) << 20;

// Whether an entry of `unpSize` bytes needs the 64-bit size fields (0x0100):
// sizes beyond 32 bits, and 0xFFFFFFFF itself, which would read as "size
// absent"; compressed data gets head room for expansion.
bool needsLargeSizes(uint64_t unpSize, bool compressed);

// ---- Low level: any block, any field ------------------------------------------------

// Convenience specs with consistent values (stored method, CRC and sizes
// from `data`, host 2 (Windows), unpVer 29, attributes 0x20, a fixed time).
// Adjust any field afterwards.
constexpr uint32_t builderDosTime = 0x58B163D6;  // 2024-05-17 12:30:44 local
EntrySpec fileEntry(const std::string& narrowName, const Bytes& data);
EntrySpec directoryEntry(const std::string& narrowName);
// A service block (type 0x7A) with tag `tag`, stored `data` and `extraData`.
EntrySpec serviceEntry(const std::string& tag, const Bytes& data, const Bytes& extraData = {});
// "CMT": 8-bit text, or UTF-16LE (`utf16` sets bit 0 of fileAttr).
EntrySpec commentEntry(const Bytes& text, bool utf16);
// "ACL" with the given security descriptor bytes.
EntrySpec securityEntry(const Bytes& descriptor);
// "STM": `streamName` (e.g. u":s") goes into extraData as UTF-16LE units.
EntrySpec streamEntry(const WideString& streamName, const Bytes& data);
// Sets the name field for `wide` per `mode` and flag 0x0200 as needed.
bool setEntryName(EntrySpec& spec, const WideString& wide, UnicodeMode mode);

class ArchiveBuilder {
 public:
  // Any bytes (a module in front, fill, a cut-off header ...).
  ArchiveBuilder& raw(const Bytes& bytes);
  ArchiveBuilder& raw(const void* data, size_t size);
  // The 7 signature bytes.
  ArchiveBuilder& signature();
  ArchiveBuilder& archiveHeader(const ArchiveHeaderSpec& spec = ArchiveHeaderSpec());
  // An entry or service header followed by `data` as its data area (which
  // may differ from spec.packSize on purpose: truncated or overlong data).
  ArchiveBuilder& entry(const EntrySpec& spec, const Bytes& data);
  // The header alone, no data area (directories; declared sizes that a test
  // does not want to write).
  ArchiveBuilder& entry(const EntrySpec& spec);
  // A stored file entry (fileEntry) with its data.
  ArchiveBuilder& file(const std::string& narrowName, const Bytes& data);
  ArchiveBuilder& oldComment(const OldCommentSpec& spec);
  ArchiveBuilder& end(const EndSpec& spec = EndSpec());
  ArchiveBuilder& generic(const GenericSpec& spec, const Bytes& data = {});
  // Signature + archive header with `flags`: the usual start.
  ArchiveBuilder& start(uint16_t archiveFlags = 0);
  // Every header appended after this call (entries, service, end, generic
  // and old-comment blocks) is stored sealed: a salt drawn once, then the
  // header encrypted under `password` (ANSI code page) and filled to a
  // multiple of 16. Data areas stay as given. False in ok() when no key
  // could be set up.
  ArchiveBuilder& sealHeaders(const char* password, bool hashVariant);

  const Bytes& bytes() const { return out; }
  size_t size() const { return out.size(); }
  // Offset of the last block header written (to patch it in a test).
  size_t lastBlockOffset() const { return lastBlock; }
  // False when a header did not fit its 16-bit size (that block was skipped).
  bool ok() const { return good; }
  bool writeTo(const std::string& pathUtf8, std::string* error = nullptr) const;

 private:
  void appendHeader(const Bytes& header);

  Bytes out;
  size_t lastBlock = 0;
  bool good = true;
  std::shared_ptr<HeaderSealer> sealer;
};

// ---- High level: archives from files -------------------------------------------------

// PPMd model order and arena (the decoder allocates the same size).
constexpr int ppmdMinOrder = 2, ppmdMaxOrder = 64;
constexpr int ppmdMinMegabytes = 1, ppmdMaxMegabytes = 256;

struct WriterOptions {
  int level = 3;  // -m0 .. -m5
  // -mp: every entry PPMd-coded (level is then ignored). The order and
  // arena also serve the -m5 trial.
  bool ppmd = false;
  // What paid on source trees: at 16 MB the model mostly stays in the
  // processor's caches, which decodes a third faster than 32 MB for 0.5%
  // more output; order 10 wins that back.
  int ppmdOrder = 10;
  int ppmdMegabytes = 16;
  // --filter: the LZ coder's filter before compression (automatic: the x86
  // call filter for executables from -m3 up).
  LzFilterChoice filter;
  // -s: one stream for all files, which are then ordered by extension and
  // name so that similar files sit together.
  bool solid = false;
  UnicodeMode unicode = UnicodeMode::autoSelect;
  bool extTimes = true;
  std::vector<std::string> excludes;  // wildcard patterns, see matchesExclude
  // Names that Windows cannot create (windowsNameProblem, a backslash inside
  // a POSIX name, names that differ only in case) are warnings; with
  // `strictNames` they are errors and nothing is written, with `strictCase`
  // only the names that differ in case are.
  bool strictNames = false;
  bool strictCase = false;
  // With a password (ArchiveWriter::setPassword): 36 or 29, the unpVer of
  // encrypted entries and the archive's encryptVersion; it selects the hash
  // variant of the key derivation (36: the non-modifying one).
  int encryptVersion = 36;
  // -v: volumes of at most this many bytes each (0: one file), named by
  // the part-number scheme or, with `oldVolumeNames`, the old one.
  uint64_t volumeSize = 0;
  bool oldVolumeNames = false;
  // Worker threads that code non-solid entries side by side at -m1..-m4
  // (0: one per core, 1: all on the calling thread). The output is the
  // same for any count.
  unsigned threads = 0;
};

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
  // Whether the encoder of the chosen level compresses in this build.
  bool compressionAvailable() const { return compressorAvailable; }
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
  bool compressorAvailable = false;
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
