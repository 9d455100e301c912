// The builder of blocks with any field values.
#include "pack/archive_builder.h"

#include <cstdio>

#include "platform/crc32.h"
#include "platform/source_files.h"
#include "platform/os.h"

// Packed and unpacked size are equal because the data is stored as is. The other entry makers
// start from this one and override fields.
EntrySpec fileEntry(const std::string& narrowName, const Bytes& data) {
  EntrySpec s;
  s.headType = blockFile;
  s.packSize = s.unpSize = data.size();
  // 0xFFFFFFFF already counts as large, although it would still fit in 32 bits.
  if (data.size() > 0xFFFFFFFEull) s.headFlags |= entLargeSizes;
  s.fileCrc = crc32(data.data(), data.size());
  s.fileTime = builderDosTime;
  s.fileAttr = attrArchive;
  s.name.assign(narrowName.begin(), narrowName.end());
  return s;
}

// Built from a file entry without data, so both sizes are 0 and the checksum is that of no bytes.
EntrySpec directoryEntry(const std::string& narrowName) {
  EntrySpec s = fileEntry(narrowName, Bytes());
  s.headFlags |= entDirMask;
  s.unpVer = 20;
  s.fileAttr = attrDirectory;
  return s;
}

// The tag takes the place of the file name. fileAttr is cleared, which lets commentEntry use it
// for its UTF-16 bit.
EntrySpec serviceEntry(const std::string& tag, const Bytes& data, const Bytes& extraData) {
  EntrySpec s = fileEntry(tag, data);
  s.headType = blockService;
  s.fileAttr = 0;
  s.extraData = extraData;
  return s;
}

EntrySpec commentEntry(const Bytes& text, bool utf16) {
  EntrySpec s = serviceEntry("CMT", text);
  s.fileAttr = utf16 ? uint32_t(commentUtf16) : 0u;
  return s;
}

EntrySpec securityEntry(const Bytes& descriptor) { return serviceEntry("ACL", descriptor); }

EntrySpec streamEntry(const WideString& streamName, const Bytes& data) {
  Bytes extra;
  for (WChar u : streamName) put16(extra, uint16_t(u));
  return serviceEntry("STM", data, extra);
}

// On failure `spec` is left unchanged.
bool setEntryName(EntrySpec& spec, const WideString& wide, UnicodeMode mode) {
  Bytes field;
  bool unicode = false;
  std::string error;
  if (!encodeEntryName(wide, mode, &field, &unicode, &error)) return false;
  spec.name = field;
  // The flag is cleared before it is set again, so replacing a Unicode name with a narrow one
  // leaves no stale flag.
  spec.headFlags = uint16_t((spec.headFlags & ~entUnicode) | (unicode ? entUnicode : 0));
  return true;
}

ArchiveBuilder& ArchiveBuilder::raw(const Bytes& bytes) {
  putBytes(out, bytes);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::raw(const void* data, size_t size) {
  putBytes(out, data, size);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::signature() {
  uint8_t sig[signatureSize];
  writeSignature(sig);
  return raw(sig, sizeof sig);
}

ArchiveBuilder& ArchiveBuilder::archiveHeader(const ArchiveHeaderSpec& spec) {
  lastBlock = out.size();
  // The serializer stands to the left of && so that it runs even after an earlier failure; `good`
  // never goes back to true. The header goes directly into `out`, so it stays unsealed even after
  // sealHeaders.
  good = serializeArchiveHeader(spec, out) && good;
  return *this;
}

void ArchiveBuilder::appendHeader(const Bytes& header) {
  if (!sealer) {
    putBytes(out, header);
    return;
  }
  // A sealed header takes more room than the plain one, so `out` grows by the sealed size first.
  // The target pointer is taken only after the resize, which may move the buffer.
  size_t at = out.size();
  out.resize(at + encryptedHeaderSize(header.size()));
  sealer->seal(header.data(), header.size(), out.data() + at);
}

ArchiveBuilder& ArchiveBuilder::sealHeaders(const char* password, bool hashVariant) {
  sealer = std::make_shared<HeaderSealer>();
  if (!sealer->begin(password, hashVariant)) good = false;
  return *this;
}

// When the header cannot be serialized, its data is dropped too, so no data area appears without a
// header.
ArchiveBuilder& ArchiveBuilder::entry(const EntrySpec& spec, const Bytes& data) {
  lastBlock = out.size();
  Bytes h;
  if (!serializeEntry(spec, h)) {
    good = false;
    return *this;
  }
  appendHeader(h);
  return raw(data);
}

ArchiveBuilder& ArchiveBuilder::entry(const EntrySpec& spec) { return entry(spec, Bytes()); }

ArchiveBuilder& ArchiveBuilder::file(const std::string& narrowName, const Bytes& data) {
  return entry(fileEntry(narrowName, data), data);
}

ArchiveBuilder& ArchiveBuilder::oldComment(const OldCommentSpec& spec) {
  lastBlock = out.size();
  Bytes h;
  if (serializeOldComment(spec, h))
    appendHeader(h);
  else
    good = false;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::end(const EndSpec& spec) {
  lastBlock = out.size();
  Bytes h;
  if (serializeEnd(spec, h))
    appendHeader(h);
  else
    good = false;
  return *this;
}

// Passes the real data size to the serializer, whereas entry leaves the declared size to the spec.
ArchiveBuilder& ArchiveBuilder::generic(const GenericSpec& spec, const Bytes& data) {
  lastBlock = out.size();
  Bytes h;
  if (!serializeGeneric(spec, data.size(), h)) {
    good = false;
    return *this;
  }
  appendHeader(h);
  return raw(data);
}

ArchiveBuilder& ArchiveBuilder::start(uint16_t archiveFlags) {
  ArchiveHeaderSpec h;
  h.headFlags = archiveFlags;
  return signature().archiveHeader(h);
}

// Does not consult ok(), so callers that need a complete archive check it first.
bool ArchiveBuilder::writeTo(const std::string& pathUtf8, std::string* error) const {
  std::string why;
  OutputFile file;
  if (!file.create(nativeFromUtf8(pathUtf8), &why) || !file.write(out.data(), out.size()) ||
      !file.commit(&why)) {
    // `why` stays empty when the write step fails, since write takes no message argument; the text
    // then comes from the file object.
    if (error) *error = pathUtf8 + ": " + (why.empty() ? file.lastError() : why);
    return false;
  }
  return true;
}
