#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "pack/archive_builder.h"
#include "pack/archive_writer.h"
#include "pack/entry_pool.h"
#include "pack/windows_names.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "platform/os.h"
#include "platform/strings.h"
#include "platform/terminal.h"
#include "platform/wildcards.h"
#include "unpack/format_constants.h"

struct ArchiveWriter::Item {
  NativePath source;    // empty for data from memory
  WideString name;      // stored name, backslash-separated
  SourceInfo info;
  bool fromMemory = false;
  Bytes memoryData;
  TimeStamp memoryTime;
};

// Packed bytes go to the output, across volumes when the set has them.
class ArchiveWriter::DataSink : public PackedSink {
 public:
  explicit DataSink(ArchiveWriter& writer) : writer(writer) {}
  bool writePacked(const uint8_t* data, size_t size) override {
    return writer.writeEntryData(data, size);
  }
  ArchiveWriter& writer;
};

namespace {

// Encrypts the packed bytes on their way to the output. The encoder's own
// count (`plain`) decides whether compression paid; the output holds
// encryptedDataSize(plain) bytes once finish() has run.
class EncryptingSink : public PackedSink {
 public:
  explicit EncryptingSink(PackedSink& next) : next(next) {}
  bool begin(const char* password, bool hashVariant, const uint8_t* salt, uint8_t saltOut[8]) {
    plain = 0;
    return cipher.begin(password, hashVariant, salt, saltOut);
  }
  bool writePacked(const uint8_t* data, size_t size) override {
    plain += size;
    if (buffer.size() < size + 16) buffer.resize(size + 16);
    size_t n = cipher.write(data, size, buffer.data());
    return !n || next.writePacked(buffer.data(), n);
  }
  bool finish() {
    uint8_t last[16];
    size_t n = cipher.finish(last);
    return !n || next.writePacked(last, n);
  }
  ~EncryptingSink() { memWipe(buffer.data(), buffer.size()); }
  PackedSink& next;
  DataEncryptor cipher;
  std::vector<uint8_t> buffer;
  uint64_t plain = 0;
};

// Encrypts a whole buffer (the comment) under a fresh salt.
bool encryptBuffer(const char* password, bool hashVariant, const Bytes& in, Bytes* out,
                   uint8_t salt[8]) {
  DataEncryptor cipher;
  if (!cipher.begin(password, hashVariant, nullptr, salt)) return false;
  out->assign(in.size() + 32, 0);
  size_t n = cipher.write(in.data(), in.size(), out->data());
  n += cipher.finish(out->data() + n);
  out->resize(n);
  return true;
}

// Packed bytes collected in memory (the comment).
class BufferSink : public PackedSink {
 public:
  bool writePacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
};

// The unpacked bytes of an item: a file on disk or a buffer.
class ItemReader {
 public:
  bool open(const ArchiveWriter::Item& item, std::string* error) {
    pos = 0;
    memory = item.fromMemory ? &item.memoryData : nullptr;
    return memory || file.open(item.source, error);
  }
  int64_t read(uint8_t* buffer, size_t size) {
    if (!memory) return file.read(buffer, size);
    size_t n = std::min(size, memory->size() - pos);
    std::copy(memory->begin() + pos, memory->begin() + pos + n, buffer);
    pos += n;
    return int64_t(n);
  }

 private:
  SourceFile file;
  const Bytes* memory = nullptr;
  size_t pos = 0;
};

enum : size_t { chunkSize = 1 << 20 };
// Room for files that the first volume of a set must have.
enum : uint64_t { minimumVolumeRoom = 512 };

WChar foldCase(WChar c) {
#ifdef _WIN32
  return upperWideChar(c);
#else
  return c;
#endif
}

TimeStamp localTimeOf(FileTime ft) { return ft ? fromFileTime(ft) : TimeStamp(); }

TimeStamp now() {
  time_t t = time(nullptr);
  return fromFileTime(fileTimeFromUnix(int64_t(t), 0));
}

}  // namespace

bool needsLargeSizes(uint64_t unpSize, bool compressed) {
  return unpSize >= 0xFFFFFFFFull || (compressed && unpSize >= 0xF0000000ull);
}

bool matchesExclude(const std::string& pattern, const WideString& name) {
  WideString p;
  if (!wideOfUtf8(pattern, &p)) return false;
  for (WChar& c : p)
    if (c == u'/') c = u'\\';
  bool whole = p.find(u'\\') != WideString::npos;
  size_t start = 0;
  if (!whole) {
    size_t slash = name.rfind(u'\\');
    start = slash == WideString::npos ? 0 : slash + 1;
  }
  return wildcardMatch(p.data(), p.data() + p.size(), name.data() + start,
                       name.data() + name.size(), foldCase);
}

ArchiveWriter::ArchiveWriter(const WriterOptions& opts) : options(opts) {
  bool available = true;
  encoder = makeWriterEncoder(options, &available);
  if (!available) fallback = StoredInstead::outOfMemory;
}

ArchiveWriter::~ArchiveWriter() {
  abandon();
  memWipe(password, sizeof password);
  sealer.wipe();
}

bool ArchiveWriter::setPassword(const char* text, bool headers) {
  if (headerWritten) return fail("internal: the password must come before the archive");
  size_t n = text ? strlen(text) : 0;
  if (n == 0) return fail("the password is empty");
  if (n >= sizeof password) return fail("the password is longer than 127 characters");
  memcpy(password, text, n + 1);
  encryptEntries = true;
  encryptHeaders = headers;
  return true;
}

size_t ArchiveWriter::storedHeaderSize(size_t headerSize) const {
  return encryptHeaders ? encryptedHeaderSize(headerSize) : headerSize;
}

// A header as stored: in clear, or sealed under the archive's header salt.
Bytes ArchiveWriter::sealHeader(const Bytes& header) {
  if (!encryptHeaders) return header;
  Bytes sealed(encryptedHeaderSize(header.size()));
  sealer.seal(header.data(), header.size(), sealed.data());
  return sealed;
}

// Every header after the archive header goes out through here.
bool ArchiveWriter::writeHeader(const Bytes& header) {
  Bytes stored = sealHeader(header);
  return out.write(stored.data(), stored.size()) ||
         fail("cannot write the output: " + out.lastError());
}

bool ArchiveWriter::fail(const std::string& text) {
  if (!failed) failure = text;
  failed = true;
  return false;
}

void ArchiveWriter::warn(const std::string& text) {
  warningCount++;
  if (messageFn) messageFn(messageContext, false, text);
}

void ArchiveWriter::nameProblem(const std::string& text, bool strict) {
  if (!strict) {
    warn(text);
    return;
  }
  nameErrorCount++;
  if (messageFn) messageFn(messageContext, true, text);
}

void ArchiveWriter::checkName(const std::string& pathText, const WideString& component) {
  if (component.find(u'\\') != WideString::npos)
    nameProblem(pathText + ": the name holds a backslash, which Windows takes as a folder separator",
                options.strictNames);
  else if (const char* why = windowsNameProblem(component))
    nameProblem(pathText + ": the name " + why, options.strictNames);
}

// Windows ignores case in names: of two entries that differ only in case the
// second would replace the first, or stop a silent installer at its question.
void ArchiveWriter::checkCaseClashes() {
  std::map<WideString, const Item*> seen;
  auto shown = [](const Item* item) {
    return item->source.empty() ? utf8Of(item->name) : utf8FromNative(item->source);
  };
  for (const auto& item : items) {
    auto found = seen.emplace(windowsCaseKey(item->name), item.get());
    if (!found.second && found.first->second->name != item->name)
      nameProblem(shown(item.get()) + " and " + shown(found.first->second) +
                      ": the names differ only in case, which Windows takes for one name",
                  options.strictNames || options.strictCase);
  }
}

bool ArchiveWriter::stopIfInterrupted() {
  if (!interruptRequested()) return false;
  stoppedByInterrupt = true;
  fail("interrupted");
  return true;
}

void ArchiveWriter::report() {
  if (progressFn) progressFn(progressContext, std::string(), doneBytes, totalBytes);
}

bool ArchiveWriter::create(const NativePath& path) {
  std::string why;
  SourceInfo existing;
  if (statSource(path, &existing, &why) && existing.isFolder)
    return fail(utf8FromNative(path) + ": is a folder");
  if (!out.create(path, &why)) return fail(utf8FromNative(path) + ": cannot create: " + why);
  out.setVolumeNaming(options.volumeSize > 0, options.oldVolumeNames);
  // The file being replaced is not taken in either.
  if (existing.isFile) replacedVolume = existing.volume, replacedFileId = existing.fileId;
  return true;
}

bool ArchiveWriter::writePrefix(const void* data, size_t size) {
  if (failed) return false;
  if (headerWritten) return fail("internal: prefix after the archive header");
  if (!out.write(data, size)) return fail("cannot write the output: " + out.lastError());
  startOffset = out.tell();
  return true;
}

bool ArchiveWriter::writePrefixFile(const NativePath& path) {
  if (failed) return false;
  std::string why;
  SourceFile f;
  if (!f.open(path, &why)) return fail(utf8FromNative(path) + ": cannot open: " + why);
  std::vector<uint8_t> buffer(chunkSize);
  for (;;) {
    int64_t n = f.read(buffer.data(), buffer.size());
    if (n < 0) return fail(utf8FromNative(path) + ": read error");
    if (n == 0) break;
    if (!writePrefix(buffer.data(), size_t(n))) return false;
  }
  return true;
}

bool ArchiveWriter::setComment(const Bytes& text, bool utf16) {
  if (headerWritten) return fail("internal: the comment must come before the entries");
  comment = text;
  commentUtf16 = utf16;
  hasComment = true;
  return true;
}

bool ArchiveWriter::ensureArchiveHeader() {
  if (headerWritten) return !failed;
  if (failed) return false;
  if (!out.isOpen()) return fail("internal: no output");
  headerWritten = true;
  startOffset = out.tell();
  const bool hashVariant = options.encryptVersion >= unpVerHashVariant;
  if (encryptEntries && options.encryptVersion != unpVerPlain && options.encryptVersion != unpVerHashVariant)
    return fail("internal: encryption version " + std::to_string(options.encryptVersion));
  if (encryptHeaders && !sealer.begin(password, hashVariant))
    return fail("cannot encrypt: no random data from the operating system");
  if (!writeVolumeStart(true)) return false;
  if (hasComment) {
    EntrySpec cmt = commentEntry(comment, commentUtf16);
    cmt.fileTime = dosTimeOf(now());
    Bytes packed;
    if (compressComment(&packed)) {
      cmt.method = encoder->method();
      cmt.unpVer = encoder->unpVer();
      cmt.packSize = packed.size();
    } else {
      packed = comment;
    }
    // The comment reader decrypts with the header password only, so the
    // comment is encrypted exactly when the headers are.
    if (!encryptHeaders) return writeBlock(cmt, packed);
    Bytes sealedData;
    if (!encryptBuffer(password, hashVariant, packed, &sealedData, cmt.salt.data()))
      return fail("cannot encrypt: no random data from the operating system");
    cmt.headFlags |= entEncrypted | entSalt;
    cmt.unpVer = uint8_t(options.encryptVersion);
    cmt.packSize = sealedData.size();
    if (!writeBlock(cmt, sealedData)) return false;
  }
  volumeFreshPos = out.tell();
  return true;
}

// The signature and the archive header that every volume starts with.
bool ArchiveWriter::writeVolumeStart(bool firstVolume) {
  Bytes head(signatureSize);
  writeSignature(head.data());
  ArchiveHeaderSpec spec;
  if (options.solid) spec.headFlags |= arcSolid;
  if (options.volumeSize) {
    spec.headFlags |= arcVolume;
    if (!options.oldVolumeNames) spec.headFlags |= arcNewNumbering;
    if (firstVolume) spec.headFlags |= arcFirstVolume;
  }
  if (encryptHeaders) {
    spec.headFlags |= arcEncryptedHeaders | arcEncryptVersion;
    spec.encryptVersion = uint8_t(options.encryptVersion);
  }
  serializeArchiveHeader(spec, head);
  if (!out.write(head.data(), head.size())) return fail("cannot write the output: " + out.lastError());
  volumeFreshPos = out.tell();
  return true;
}

// End blocks carry the volume number in a set; the stored size is the same
// for every end block of a set, so the room kept for it is exact.
static EndSpec endBlockSpec(bool volumes, bool goesOn, size_t volumeNumber, bool encrypted) {
  EndSpec end;
  if (volumes) {
    end.headFlags |= endVolumeNumberPresent;
    end.volumeNumber = uint16_t(volumeNumber);
    if (goesOn) end.headFlags |= endNextVolume;
  }
  // The flag that marks the end block of an archive with encrypted headers.
  if (encrypted) end.headFlags |= endZeroPadded;
  return end;
}

int64_t ArchiveWriter::roomLeft() {
  if (!options.volumeSize) return INT64_MAX;
  Bytes end;
  serializeEnd(endBlockSpec(true, true, 0, encryptHeaders), end);
  return int64_t(options.volumeSize) - int64_t(out.tell()) - int64_t(storedHeaderSize(end.size()));
}

bool ArchiveWriter::startNextVolume() {
  Bytes end;
  serializeEnd(endBlockSpec(true, true, out.index(), encryptHeaders), end);
  if (out.count() >= 0xFFFF) return fail("more than 65535 volumes: give a larger volume size");
  std::string why;
  if (!writeHeader(end)) return false;
  if (!out.truncateHere() || !out.startNext(&why))
    return fail("cannot write the next volume: " + (why.empty() ? out.lastError() : why));
  return writeVolumeStart(false);
}

bool ArchiveWriter::ensureRoom(uint64_t size) {
  if (!options.volumeSize || out.tell() <= volumeFreshPos) return true;
  if (roomLeft() >= int64_t(size)) return true;
  return startNextVolume();
}

bool ArchiveWriter::writeEntryData(const uint8_t* data, size_t size) {
  while (size > 0) {
    EntryPart& part = parts.back();
    int64_t room = roomLeft();
    // A part holds at least one byte, even when its header alone overfills
    // a (tiny) volume.
    if (room <= 0 && part.packed == 0) room = 1;
    if (room <= 0) {
      if (!startNextVolume()) return false;
      EntrySpec next = partSpec;
      next.headFlags = uint16_t((next.headFlags | entSplitBefore) & ~entSplitAfter);
      Bytes header;
      if (!serializeEntry(next, header)) return fail("internal: header too long");
      parts.push_back({out.index(), out.tell(), 0, 0xFFFFFFFFu});
      if (!writeHeader(header)) return false;
      continue;
    }
    size_t n = uint64_t(room) < size ? size_t(room) : size;
    if (!out.write(data, n)) return false;
    part.crc = crc32Update(part.crc, data, n);
    part.packed += n;
    data += n;
    size -= n;
  }
  return true;
}

// The final headers of every part of the entry just written: sizes of each
// part, the flags that link them, the packed CRC of every part but the
// last, whose CRC is the whole file's.
bool ArchiveWriter::patchParts(const EntrySpec& spec, uint64_t unpSize, uint32_t crc) {
  Bytes placeholder;
  serializeEntry(partSpec, placeholder);
  for (size_t i = 0; i < parts.size(); i++) {
    EntrySpec s = spec;
    s.unpSize = unpSize;
    s.packSize = parts[i].packed;
    s.fileCrc = ~crc;
    if (i > 0) s.headFlags |= entSplitBefore;
    if (i + 1 < parts.size()) {
      s.headFlags |= entSplitAfter;
      s.fileCrc = ~parts[i].crc;
    }
    Bytes header;
    if (!serializeEntry(s, header) || header.size() != placeholder.size())
      return fail("internal: the header changed its size");
    std::string why;
    if (!out.patch(parts[i].volume, parts[i].headerPos, sealHeader(header), &why))
      return fail("cannot update the output: " + why);
  }
  return true;
}

// The comment is decoded on its own, with a fresh window, so it is coded as
// a non-solid entry of its own. The entries' encoder is reused: the first
// entry after it starts afresh anyway. True when compression paid.
bool ArchiveWriter::compressComment(Bytes* packed) {
  if (comment.empty() || encoder->method() == methodStore) return false;
  BufferSink sink;
  if (!encoder->beginEntry(false, &sink) || !encoder->encode(comment.data(), comment.size()) ||
      !encoder->endEntry())
    return false;
  if (sink.bytes.empty() || sink.bytes.size() >= comment.size()) return false;
  packed->swap(sink.bytes);
  return true;
}

bool ArchiveWriter::writeBlock(EntrySpec spec, const Bytes& data) {
  Bytes h;
  if (!serializeEntry(spec, h)) return fail("internal: header too long");
  // Blocks written whole (the comment, folders) are never split.
  if (headerWritten && !ensureRoom(storedHeaderSize(h.size()) + data.size())) return false;
  if (!writeHeader(h)) return false;
  if (!out.write(data.data(), data.size())) return fail("cannot write the output: " + out.lastError());
  return true;
}

bool ArchiveWriter::addPath(const NativePath& path) {
  if (failed) return false;
  NativePath last = lastComponent(path);
#ifdef _WIN32
  const NativePath dot = L".", dotdot = L"..";
#else
  const NativePath dot = ".", dotdot = "..";
#endif
  WideString name;
  if (!(last.empty() || last == dot || last == dotdot)) {
    if (!wideOfComponent(last, &name)) {
      warn(utf8FromNative(path) + ": the name is not valid UTF-8, skipped");
      return true;
    }
  }
  return collect(path, name, name, 0);
}

bool ArchiveWriter::addFileAs(const NativePath& path, const WideString& name) {
  if (failed) return false;
  std::unique_ptr<Item> item(new Item);
  std::string why;
  if (!statSource(path, &item->info, &why) || !item->info.isFile) {
    warn(utf8FromNative(path) + ": " + (why.empty() ? "not a regular file" : why) + ", skipped");
    return true;
  }
  item->source = path;
  item->name = name;
  totalBytes += item->info.size;
  items.push_back(std::move(item));
  return true;
}

bool ArchiveWriter::addMemoryFile(const WideString& name, const Bytes& data, const TimeStamp& mtime,
                                  uint32_t attributes) {
  if (failed) return false;
  std::unique_ptr<Item> item(new Item);
  item->fromMemory = true;
  item->memoryData = data;
  item->memoryTime = mtime;
  item->name = name;
  item->info.isFile = true;
  item->info.size = data.size();
  item->info.attributes = attributes;
  totalBytes += data.size();
  items.push_back(std::move(item));
  return true;
}

bool ArchiveWriter::collect(const NativePath& path, const WideString& name,
                            const WideString& component, int depth) {
  if (stopIfInterrupted()) return false;
  std::string pathText = utf8FromNative(path);
  if (!name.empty())
    for (const std::string& pattern : options.excludes)
      if (matchesExclude(pattern, name)) return true;
  SourceInfo info;
  std::string why;
  if (!statSource(path, &info, &why)) {
    warn(pathText + ": " + why + ", skipped");
    return true;
  }
  // Never take in the archive being written.
  if (info.fileId && ((info.volume == out.volume && info.fileId == out.fileId) ||
                      (info.volume == replacedVolume && info.fileId == replacedFileId)))
    return true;
  if (info.isFolder) {
    // Links to folders are followed like the folders they name, except one
    // that leads back into its own ancestors (it would never end).
    for (const auto& id : ancestors)
      if (id.first == info.volume && id.second == info.fileId) {
        warn(pathText + ": leads back into a folder that contains it, skipped");
        return true;
      }
    if (depth > 200) {
      warn(pathText + ": folders nested too deeply, skipped");
      return true;
    }
    std::vector<NativePath> children;
    if (!listFolder(path, &children, &why)) {
      warn(pathText + ": cannot read the folder: " + why);
      children.clear();
    }
    for (const NativePath& child : children) {
      WideString childName;
      if (!wideOfComponent(child, &childName)) {
        warn(utf8FromNative(joinNative(path, child)) + ": the name is not valid UTF-8, skipped");
        continue;
      }
      WideString full = name.empty() ? childName : name + u"\\" + childName;
      ancestors.push_back({info.volume, info.fileId});
      bool ok = collect(joinNative(path, child), full, childName, depth + 1);
      ancestors.pop_back();
      if (!ok) return false;
    }
    // The folder's own entry comes after its contents: extraction creates
    // the folder for the first file anyway, and setting the folder's time and
    // attributes last keeps them (writing files would change the time, and a
    // read-only folder would refuse its files).
    if (!name.empty()) {
      checkName(pathText, component);
      std::unique_ptr<Item> item(new Item);
      item->source = path;
      item->name = name;
      item->info = info;
      items.push_back(std::move(item));
    }
    return true;
  }
  if (!info.isFile) {
    warn(pathText + ": not a regular file, skipped");
    return true;
  }
  if (name.empty()) {
    warn(pathText + ": no name to store it under, skipped");
    return true;
  }
  checkName(pathText, component);
  std::unique_ptr<Item> item(new Item);
  item->source = path;
  item->name = name;
  item->info = info;
  totalBytes += info.size;
  items.push_back(std::move(item));
  return true;
}

bool ArchiveWriter::writeItem(Item& item, PooledEntry* ready) {
  std::string shown = utf8Of(item.name);
  EntrySpec spec;
  spec.headType = blockFile;
  spec.hostOs = hostWin32;
  bool unicode = false;
  std::string why;
  if (!encodeEntryName(item.name, options.unicode, &spec.name, &unicode, &why)) {
    warn(shown + ": " + why + ", skipped");
    return true;
  }
  if (unicode) spec.headFlags |= entUnicode;
  TimeStamp mtime = item.fromMemory ? item.memoryTime : localTimeOf(item.info.mtime);
  if (!mtime.isSet()) mtime = now();
  spec.fileTime = dosTimeOf(mtime);
  if (options.extTimes) {
    spec.headFlags |= entExtTime;
    TimeStamp none;
    spec.extTimes = encodeExtTimes(mtime, localTimeOf(item.info.ctime),
                                   localTimeOf(item.info.atime), none);
  }
  spec.fileAttr = item.info.attributes;
  if (item.info.isFolder) {
    spec.headFlags |= entDirMask;
    spec.unpVer = 20;
    spec.method = methodStore;
    spec.fileAttr |= attrDirectory;
    return writeBlock(spec, Bytes());
  }
  bool useSolid = options.solid && encoder->supportsSolid() && item.info.size > 0;
  return writeDataEntry(item, spec, useSolid, ready);
}

bool ArchiveWriter::writeDataEntry(Item& item, EntrySpec& spec, bool useSolid, PooledEntry* ready) {
  std::string shown = utf8Of(item.name);
  const uint64_t expected = item.info.size;
  EntryEncoder* enc = encoder.get();
  std::unique_ptr<EntryEncoder> store;
  if (expected == 0) {
    store = makeStoreEncoder();
    enc = store.get();
  }
  bool compressing = enc->method() != methodStore;
  // Encryption adds up to 15 fill bytes: the same head room as compression.
  if (needsLargeSizes(expected, compressing || encryptEntries)) spec.headFlags |= entLargeSizes;
  if (useSolid && solidStarted) spec.headFlags |= entSolid;
  if (encryptEntries) spec.headFlags |= entEncrypted | entSalt;
  const bool hashVariant = options.encryptVersion >= unpVerHashVariant;
  // A worker's result stands for what the shared encoder would produce,
  // as long as that is still the compressor.
  if (ready && (expected == 0 || encoder->method() == methodStore)) ready = nullptr;

  for (int attempt = 0; attempt < 2; attempt++) {
    spec.method = enc->method();
    // Both versions decode the same data; with a password the version also
    // selects the key derivation's hash variant.
    spec.unpVer = encryptEntries ? uint8_t(options.encryptVersion) : enc->unpVer();
    spec.packSize = spec.unpSize = expected;
    spec.fileCrc = 0;

    DataSink fileSink(*this);
    EncryptingSink cryptSink(fileSink);
    PackedSink* sink = &fileSink;
    if (encryptEntries) {
      // A fresh salt per entry, so that no two entries share key and iv. The
      // second attempt (stored after compression did not pay) overwrites the
      // first one's bytes and keeps its salt: one derivation per entry.
      if (attempt == 0 && saltFn) saltFn(saltContext, spec.salt.data());
      if (!cryptSink.begin(password, hashVariant,
                           attempt || saltFn ? spec.salt.data() : nullptr, spec.salt.data()))
        return fail("cannot encrypt: no random data from the operating system");
      sink = &cryptSink;
    }

    Bytes header;
    if (!serializeEntry(spec, header)) return fail(shown + ": header too long");
    // The header and some of the data in this volume, or a new one.
    if (attempt == 0 && !ensureRoom(storedHeaderSize(header.size()) + (expected ? 1 : 0)))
      return false;
    const uint64_t headerPos = out.tell();
    partSpec = spec;
    parts.assign(1, EntryPart{out.index(), headerPos, 0, 0xFFFFFFFFu});
    if (!writeHeader(header)) return false;

    const bool pooled = ready && attempt == 0;
    ItemReader reader;
    std::string why;
    if (pooled ? ready->openFailed : !reader.open(item, &why)) {
      if (pooled) why = ready->openError;
      // Nothing of the entry may stay: go back to where its header began.
      if (!out.seek(headerPos)) return fail("cannot seek in the output: " + out.lastError());
      warn(shown + ": cannot open: " + why + ", skipped");
      return true;
    }
    std::vector<uint8_t> buffer;
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t total = 0;
    const uint64_t doneBefore = doneBytes;
    if (pooled) {
      if (ready->readFailed) return fail(shown + ": read error");
      if (ready->encoderFailed) return fail(shown + ": the encoder failed");
      crc = ready->crc;
      total = ready->total;
      const std::vector<uint8_t>& p = ready->packed;
      for (size_t at = 0; at < p.size(); at += chunkSize) {
        if (stopIfInterrupted()) return false;
        size_t n = std::min<size_t>(chunkSize, p.size() - at);
        if (!sink->writePacked(p.data() + at, n))
          return fail("cannot write the output: " + out.lastError());
        doneBytes = doneBefore + total * (at + n) / p.size();
        report();
      }
      doneBytes = doneBefore + total;
    } else if (!enc->beginEntry(useSolid && solidStarted, sink)) {
      return fail(shown + ": the encoder failed");
    } else {
      buffer.resize(chunkSize);
    }
    for (; !pooled;) {
      if (stopIfInterrupted()) return false;
      int64_t n = reader.read(buffer.data(), buffer.size());
      if (n < 0) return fail(shown + ": read error");
      if (n == 0) break;
      crc = crc32Update(crc, buffer.data(), size_t(n));
      total += uint64_t(n);
      if (!enc->encode(buffer.data(), size_t(n)))
        return fail(out.lastError().empty() ? shown + ": the encoder failed"
                                            : "cannot write the output: " + out.lastError());
      doneBytes = doneBefore + total;
      report();
    }
    if ((!pooled && !enc->endEntry()) || (encryptEntries && !cryptSink.finish()))
      return fail("cannot write the output: " + out.lastError());
    uint64_t packed = 0, largestPart = 0;
    for (const EntryPart& part : parts) {
      packed += part.packed;
      largestPart = std::max(largestPart, part.packed);
    }
    const uint64_t plainPacked = encryptEntries ? cryptSink.plain : packed;

    // Compression that did not pay (or produced nothing for real data) is
    // redone as stored, unless a solid stream depends on the coder's state.
    bool broken = compressing && total > 0 && plainPacked == 0;
    // (Not once the data has gone on into further volumes.)
    if (compressing && (broken || plainPacked >= total) && !useSolid && attempt == 0 &&
        parts.size() == 1) {
      if (broken) {
        if (fallback == StoredInstead::no) fallback = StoredInstead::noOutput;
        encoder = makeStoreEncoder();
      }
      store = makeStoreEncoder();
      enc = store.get();
      compressing = false;
      if (!out.seek(headerPos)) return fail("cannot seek in the output: " + out.lastError());
      doneBytes = doneBefore;
      continue;
    }
    if (broken) return fail(shown + ": the compressor produced no data");

    if (total != expected) warn(shown + ": changed while being read (" + std::to_string(total) +
                                " bytes archived)");
    if (!(spec.headFlags & entLargeSizes) &&
        (total >= 0xFFFFFFFFull || largestPart > 0xFFFFFFFFull))
      return fail(shown + ": grew beyond 4 GiB while being read");
    if (!patchParts(spec, total, crc)) return false;
    if (enc->method() != methodStore && useSolid) solidStarted = true;
    if (enc == encoder.get() && (pooled ? ready->ppmd : enc->lastEntryPpmd())) ppmdEntryCount++;
    return true;
  }
  return true;
}

namespace {
// Case folded for ordering only: ASCII lower case, other letters by the
// system's case rules.
WideString foldedForOrder(const WChar* begin, const WChar* end) {
  WideString out(begin, end);
  for (WChar& c : out) {
    if (c >= 0x80) c = upperWideChar(c);
    if (c >= u'A' && c <= u'Z') c = WChar(c - u'A' + u'a');
  }
  return out;
}
}  // namespace

// In one stream, files of a kind next to each other compress better (the
// window still holds the last one like it): files by extension, then name,
// then path; folder entries keep coming after all files, in their order
// (contents before the folders that hold them). The sort is stable, so of
// two entries with the same name the one given first is still the one kept.
void ArchiveWriter::orderForSolid() {
  if (!options.solid) return;
  struct Key {
    bool folder;
    WideString extension, name;
    const WideString* path;
    std::unique_ptr<Item> item;
  };
  std::vector<Key> keys;
  keys.reserve(items.size());
  for (auto& item : items) {
    Key k;
    k.folder = item->info.isFolder;
    const WideString& n = item->name;
    size_t slash = n.rfind(u'\\');
    size_t start = slash == WideString::npos ? 0 : slash + 1;
    size_t dot = n.rfind(u'.');
    // A leading dot (".profile") starts a name, not an extension.
    bool hasExtension = dot != WideString::npos && dot > start;
    if (!k.folder) {
      k.name = foldedForOrder(n.data() + start, n.data() + n.size());
      if (hasExtension) k.extension = foldedForOrder(n.data() + dot + 1, n.data() + n.size());
    }
    k.path = &item->name;
    k.item = std::move(item);
    keys.push_back(std::move(k));
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.folder != b.folder) return b.folder;
    if (a.folder) return false;
    if (a.extension != b.extension) return a.extension < b.extension;
    if (a.name != b.name) return a.name < b.name;
    return *a.path < *b.path;
  });
  for (size_t i = 0; i < keys.size(); i++) items[i] = std::move(keys[i].item);
}

// A solid archive is one group: an encoder that chooses its coder from the
// data sees the group's first bytes, across files, before anything is coded
// (the first file alone may be a few bytes of something else).
void ArchiveWriter::chooseSolidEncoder() {
  const size_t want = encoder->groupSampleSize();
  if (!options.solid || !want) return;
  Bytes sample;
  std::set<WideString> seen;
  for (auto& item : items) {
    if (sample.size() >= want) break;
    if (item->info.isFolder || !item->info.size || !seen.insert(item->name).second) continue;
    ItemReader reader;
    std::string why;
    // Unreadable files are reported when their entry is written.
    if (!reader.open(*item, &why)) continue;
    size_t have = sample.size();
    sample.resize(want);
    while (have < want) {
      int64_t n = reader.read(sample.data() + have, want - have);
      if (n <= 0) break;
      have += size_t(n);
    }
    sample.resize(have);
  }
  if (!sample.empty()) encoder->chooseForGroup(sample.data(), sample.size());
}

bool ArchiveWriter::finish() {
  if (failed) {
    abandon();
    return false;
  }
  checkCaseClashes();
  if (nameErrorCount) {
    fail(std::to_string(nameErrorCount) + (nameErrorCount == 1 ? " name" : " names") +
         " that Windows cannot take as given");
    abandon();
    return false;
  }
  orderForSolid();
  chooseSolidEncoder();
  if (!ensureArchiveHeader()) {
    abandon();
    return false;
  }
  // What the first volume holds before any file (the module, the comment)
  // must leave room for files.
  if (options.volumeSize && roomLeft() < int64_t(minimumVolumeRoom)) {
    fail("the volume size " + std::to_string(options.volumeSize) +
         " is too small: the first volume holds " + std::to_string(out.tell()) +
         " bytes before any file (the module, the comment); give at least " +
         std::to_string(out.tell() + minimumVolumeRoom + 64));
    abandon();
    return false;
  }
  // Duplicate names would overwrite one another on extraction.
  std::vector<bool> duplicate(items.size(), false);
  {
    std::set<WideString> seen;
    for (size_t i = 0; i < items.size(); i++) duplicate[i] = !seen.insert(items[i]->name).second;
  }
  std::vector<long> jobOf = poolJobs(duplicate);
  std::vector<size_t> jobItems;
  for (size_t i = 0; i < items.size(); i++)
    if (jobOf[i] >= 0) jobItems.push_back(i);
  std::unique_ptr<EntryPool> pool;
  // One stream (solid, or entries too large for the pool): the threads
  // help its coder instead.
  if (jobItems.empty()) encoder->setThreads(EntryPool::threadCount(options.threads));
  if (!jobItems.empty()) {
    const unsigned threads = EntryPool::threadCount(options.threads);
    const WriterOptions opts = options;
    pool.reset(new EntryPool(
        threads, jobItems.size(), 2 * size_t(threads),
        [this, opts] {
          bool available = true;
          std::unique_ptr<EntryEncoder> made = makeWriterEncoder(opts, &available);
          if (!available) workerOutOfMemory = true;
          return made;
        },
        [this, jobItems](size_t job, EntryEncoder& enc, PooledEntry& result) {
          const Item& item = *items[jobItems[job]];
          ItemReader reader;
          if (!reader.open(item, &result.openError)) {
            result.openFailed = true;
            return;
          }
          BufferSink sink;
          sink.bytes.reserve(size_t(item.info.size / 2));
          if (!enc.beginEntry(false, &sink)) {
            result.encoderFailed = true;
            return;
          }
          std::vector<uint8_t> buffer(chunkSize);
          for (;;) {
            int64_t n = reader.read(buffer.data(), buffer.size());
            if (n < 0) {
              result.readFailed = true;
              return;
            }
            if (n == 0) break;
            result.crc = crc32Update(result.crc, buffer.data(), size_t(n));
            result.total += uint64_t(n);
            if (!enc.encode(buffer.data(), size_t(n))) {
              result.encoderFailed = true;
              return;
            }
          }
          if (!enc.endEntry()) result.encoderFailed = true;
          result.ppmd = enc.lastEntryPpmd();
          result.packed.swap(sink.bytes);
        }));
  }
  for (size_t i = 0; i < items.size(); i++) {
    Item& item = *items[i];
    if (duplicate[i]) {
      warn(utf8Of(item.name) + ": the same name was given twice, skipped");
      continue;
    }
    if (progressFn) progressFn(progressContext, utf8Of(item.name), doneBytes, totalBytes);
    std::unique_ptr<PooledEntry> ready;
    if (jobOf[i] >= 0) ready = pool->take(size_t(jobOf[i]));
    if (!writeItem(item, ready.get())) break;
  }
  pool.reset();
  if (!failed) {
    Bytes endBlock;
    serializeEnd(endBlockSpec(options.volumeSize > 0, false, out.index(), encryptHeaders), endBlock);
    if (writeHeader(endBlock) && !out.truncateHere())
      fail("cannot write the output: " + out.lastError());
  }
  memWipe(password, sizeof password);
  sealer.wipe();
  std::string why;
  if (!failed && !out.commit(&why)) fail("cannot finish the output: " + why);
  if (failed) {
    abandon();
    return false;
  }
  return true;
}

// Entries are coded side by side when nothing carries over from one to the
// next: no solid stream, and a coder worth a thread. Every coder codes a
// non-solid entry as a fresh one would, whatever it coded before, so any
// worker's result is the writer's. Large files stay on the writer's
// thread, which streams them in bounded memory.
std::vector<long> ArchiveWriter::poolJobs(const std::vector<bool>& duplicate) const {
  std::vector<long> jobOf(items.size(), -1);
  if (EntryPool::threadCount(options.threads) < 2 || encoder->method() == methodStore ||
      (options.solid && encoder->supportsSolid()))
    return jobOf;
  long next = 0;
  for (size_t i = 0; i < items.size(); i++) {
    const Item& item = *items[i];
    if (duplicate[i] || item.info.isFolder || item.info.size == 0 ||
        item.info.size > EntryPool::entryLimit)
      continue;
    jobOf[i] = next++;
  }
  return jobOf;
}

bool ArchiveWriter::finishRaw() {
  std::string why;
  if (!failed && headerWritten) fail("internal: an archive was started");
  if (!failed && !out.commit(&why)) fail("cannot finish the output: " + why);
  if (failed) abandon();
  return !failed;
}

void ArchiveWriter::abandon() { out.discard(); }
