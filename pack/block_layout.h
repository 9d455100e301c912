// Block headers as the writer lays them out, byte by byte.
//
// Each *Spec holds the field values of one block exactly as they go to disk;
// the flags decide which optional fields are written, the same way a reader
// decides which ones to read. Nothing is corrected or derived behind the
// caller's back except, by default, headSize (the bytes emitted) and headCrc
// (the checksum over the bytes the format covers). Both can be overridden to
// build damaged archives on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "archive/format.h"
#include "platform/timestamp.h"
#include "pack/byte_sink.h"
#include "unpack/format_constants.h"

// Low 16 bits of the CRC-32 of header[2 .. end-1]: the header checksum over
// the covered bytes.
uint16_t checksumOver(const Bytes& header, size_t end);

// Archive header (type 0x73). Written: prefix, reserved1, reserved2, then
// encryptVersion when arcEncryptVersion is set, then `trailing`.
// With arcOldComment the checksum covers offsets 2..12 only, and the old-form
// comment block is expected inside this header's headSize: pass it as
// `trailing` (see serializeOldComment).
struct ArchiveHeaderSpec {
  uint16_t headFlags = 0;
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t encryptVersion = 0;
  Bytes trailing;
  std::optional<uint16_t> headSize, headCrc;
};

// File entry (0x74) or service block (0x7A). Written in this order: prefix,
// packSize (low 32 bits), unpSize (low 32), hostOs, fileCrc, fileTime, unpVer,
// method, nameSize, fileAttr, highPackSize + highUnpSize (entLargeSizes), the
// name field, extraData, salt (entSalt), extTimes (entExtTime), trailing.
// With entExtraBytes the checksum stops before `trailing`.
struct EntrySpec {
  uint8_t headType = blockFile;
  uint16_t headFlags = 0;
  uint64_t packSize = 0;  // the high half is written only with entLargeSizes
  uint64_t unpSize = 0;
  uint8_t hostOs = hostWin32;
  uint32_t fileCrc = 0;
  uint32_t fileTime = 0;
  uint8_t unpVer = unpVerPlain;
  uint8_t method = methodStore;
  uint32_t fileAttr = 0;
  Bytes name;       // the name field as stored (narrow, UTF-8, or narrow + 0 + compact)
  Bytes extraData;  // service blocks: between name and salt
  std::array<uint8_t, saltSize> salt{};
  Bytes extTimes;   // extFlags + groups, see encodeExtTimes
  Bytes trailing;   // bytes after the parsed fields, counted in headSize
  std::optional<uint16_t> headSize, headCrc, nameSize;
};

// Old-form comment block (type 0x75): prefix, the six uninterpreted bytes,
// then `text` inside the header. The checksum covers offsets 2..12.
struct OldCommentSpec {
  uint16_t headFlags = 0;
  std::array<uint8_t, 6> fields{};
  Bytes text;
  std::optional<uint16_t> headSize, headCrc;
};

// End of archive (type 0x7B): prefix, endDataCrc (endDataCrcPresent),
// volumeNumber (endVolumeNumberPresent), trailing.
struct EndSpec {
  uint16_t headFlags = 0;
  uint32_t endDataCrc = 0;
  uint16_t volumeNumber = 0;
  Bytes trailing;
  std::optional<uint16_t> headSize, headCrc;
};

// Any other block type (markers 0x76 / 0x79 included): prefix, addSize when
// blockHasAddSize is set (default: the data area's length), trailing. The
// data area is passed separately to the builder.
struct GenericSpec {
  uint8_t headType = 0;
  uint16_t headFlags = 0;
  std::optional<uint32_t> addSize;
  Bytes trailing;
  std::optional<uint16_t> headSize, headCrc;
};

// Serialisers: append the header to `out`. False (out unchanged) when the
// header would be longer than 65535 bytes. `dataSize` is the generic block's
// data area length (its default addSize).
bool serializeArchiveHeader(const ArchiveHeaderSpec& spec, Bytes& out);
bool serializeEntry(const EntrySpec& spec, Bytes& out);
bool serializeOldComment(const OldCommentSpec& spec, Bytes& out);
bool serializeEnd(const EndSpec& spec, Bytes& out);
bool serializeGeneric(const GenericSpec& spec, size_t dataSize, Bytes& out);

// Extended-time record: extFlags and the groups for modification, creation,
// last access and archival time. A time with year 0 is left out (its group is
// 0). The modification time's base is the entry's fileTime; its group holds
// only the odd-second bit and the sub-second bytes. The other times carry
// their DOS time. Sub-seconds are written with as few bytes as hold them
// exactly (100 ns precision).
Bytes encodeExtTimes(const TimeStamp& mtime, const TimeStamp& ctime, const TimeStamp& atime,
                     const TimeStamp& arctime);

// DOS time of a local calendar time, clamped into the DOS range 1980..2107.
uint32_t dosTimeOf(const TimeStamp& t);
