// Any sequence of blocks laid out in memory with any field values: the
// tests build every kind of archive with it, broken ones too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pack/block_layout.h"
#include "pack/encrypt.h"
#include "pack/name_encoding.h"

// Specs with consistent values (stored method, CRC and sizes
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
