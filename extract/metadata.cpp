#include "extract/metadata.h"

#include "app/error_reporter.h"
#include "app/messages.h"
#include "archive/byte_buffer.h"
#include "archive/disk_file.h"
#include "archive/reader.h"
#include "extract/settings.h"
#include "extract/target_files.h"
#include "platform/charset.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/security.h"
#include "platform/strings.h"
#include "platform/timestamp.h"

// Message id for a security descriptor that could not be set (no text in
// the string table).
enum : int { msgCannotSetSecurity = 996 };

// Process-wide: requested once, never reset.
static bool privilegesRequested = false;
static bool securityPrivilege = false;

// ---- Times ------------------------------------------------------------------------

bool setFileTimes(DiskFile& file, const TimeStamp* mtime, const TimeStamp* ctime,
                  const TimeStamp* atime) {
  return osSetFileTimes(file.handle, mtime, ctime, atime);
}

void setFolderTimes(const char* name, const TimeStamp* mtime, const TimeStamp* ctime,
                    const TimeStamp* atime, const WChar* nameW) {
  if (isNtFamily() == 0) return;
  // A read-only folder cannot be opened for writing its times.
  uint32_t attributes = getAttributes(name, nameW);
  bool readOnly = attributes != invalidAttributes && (attributes & attrReadOnly) != 0;
  if (readOnly) setAttributes(name, nameW, 0);
  osSetFileTimesByName(name, nameW, mtime, ctime, atime);
  if (readOnly) setAttributes(name, nameW, attributes);
}

// ---- Service data ----------------------------------------------------------------

void applyServiceData(ExtractSettings& settings, const char* name, ArchiveReader& reader,
                      const WChar* nameW) {
  const char* tag = reader.serviceHeader.name;
  if (compareExact(tag, "ACL") == 0) {
    if (settings.restoreSecurity) applySecurity(reader, name, nameW);
  } else if (compareExact(tag, "STM") == 0) {
    applyStream(reader, name, nameW);
  }
}

static uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A SID at `offset` lies wholly inside the buffer.
static bool sidFits(const uint8_t* data, size_t size, uint32_t offset) {
  if (offset > size || size - offset < 8) return false;
  if (data[offset] != 1) return false;
  size_t length = 8 + 4 * size_t(data[offset + 1]);
  return data[offset + 1] <= 15 && length <= size - offset;
}

// An ACL at `offset` and every ACE it counts lie wholly inside the buffer.
static bool aclFits(const uint8_t* data, size_t size, uint32_t offset) {
  if (offset > size || size - offset < 8) return false;
  size_t aclSize = readLe16(data + offset + 2);
  if (aclSize < 8 || aclSize > size - offset) return false;
  size_t aceCount = readLe16(data + offset + 4);
  size_t pos = 8;
  for (size_t i = 0; i < aceCount; i++) {
    if (aclSize - pos < 4) return false;
    size_t aceSize = readLe16(data + offset + pos + 2);
    if (aceSize < 4 || aceSize > aclSize - pos) return false;
    pos += aceSize;
  }
  return true;
}

bool isSecurityDescriptorSound(const uint8_t* data, size_t size) {
  enum : uint16_t { daclPresent = 0x0004, saclPresent = 0x0010, selfRelative = 0x8000 };
  if (data == nullptr || size < 20 || data[0] != 1) return false;
  uint16_t control = readLe16(data + 2);
  if ((control & selfRelative) == 0) return false;
  uint32_t owner = readLe32(data + 4), group = readLe32(data + 8);
  uint32_t sacl = readLe32(data + 12), dacl = readLe32(data + 16);
  if (owner != 0 && !sidFits(data, size, owner)) return false;
  if (group != 0 && !sidFits(data, size, group)) return false;
  if ((control & saclPresent) != 0 && sacl != 0 && !aclFits(data, size, sacl)) return false;
  if ((control & daclPresent) != 0 && dacl != 0 && !aclFits(data, size, dacl)) return false;
  return true;
}

void applySecurity(ArchiveReader& reader, const char* name, const WChar* nameW) {
#ifdef _WIN32
  if (isNtFamily() == 0) return;
  ByteBuffer descriptor;
  if (!reader.readServiceData(&descriptor, nullptr)) return;
  enablePrivileges();
  // The descriptor comes from the archive: the system reads it by the offsets
  // inside it, so they are checked against the bytes actually there first.
  bool done = isSecurityDescriptorSound(descriptor.data, descriptor.size) &&
              osSetFileSecurity(name, nameW, descriptor.data, descriptor.size, securityPrivilege);
  if (!done) {
    reportMessage(msgCannotSetSecurity, name);
    raiseError(codeWarning);
  }
#else
  // Security descriptors are an NTFS matter; POSIX targets keep their modes.
  (void)reader;
  (void)name;
  (void)nameW;
#endif
}

bool isSafeStreamName(const WChar* stream) {
  if (stream == nullptr || stream[0] != ':') return false;
  // ":name" or ":name:$DATA"; the name is not empty (":" and "::$DATA" name
  // the base file's own data) and no separator can lead out of the base file.
  size_t i = 1;
  for (; stream[i] != 0 && stream[i] != ':'; i++)
    if (stream[i] == '\\' || stream[i] == '/') return false;
  if (i == 1) return false;
  if (stream[i] == 0) return true;
  static const char type[] = ":$DATA";
  for (size_t k = 0; k < sizeof type - 1; k++) {
    WChar c = stream[i + k];
    if (c >= 'a' && c <= 'z') c = WChar(c - 'a' + 'A');
    if (c != WChar(type[k])) return false;
  }
  return stream[i + sizeof type - 1] == 0;
}

void applyStream(ArchiveReader& reader, const char* name, const WChar* nameW) {
#ifdef _WIN32
  if (isNtFamily() == 0) return;
  WChar fullW[nameBufferSize + 2];
  WChar baseW[nameBufferSize];
  if (nameW != nullptr && nameW[0] != 0) {
    wideCopy(baseW, nameW, nameBufferSize);
  } else if (!toWide(name, baseW, nameBufferSize)) {
    return;
  }
  fullW[0] = 0;
  // "a:s" would be read as drive a:, so a one-character name gets ".\".
  if (wideLength(baseW) == 1) wideCopy(fullW, u".\\", 3);
  wideAppend(fullW, baseW, nameBufferSize + 2);

  const ByteBuffer& extra = reader.serviceHeader.extraData;
  size_t units = extra.size / 2;
  size_t baseLength = wideLength(fullW);
  if (baseLength + units >= nameBufferSize + 2) {
    raiseError(codeCrc);
    return;
  }
  WChar* stream = fullW + baseLength;
  bytesToUnits(extra.data, stream, units);
  stream[units] = 0;
  if (!isSafeStreamName(stream)) {
    raiseError(codeWarning);
    return;
  }
  char full[nameBufferSize + 2];
  if (!toNarrow(fullW, full, sizeof full)) full[0] = 0;

  FileRecord base;
  bool found = lookup(name, nameW, &base);
  bool readOnly = found && (base.attributes & attrReadOnly) != 0;
  if (readOnly) setAttributes(name, nameW, base.attributes & ~uint32_t(attrReadOnly));
  {
    DiskFile streamFile;
    if (streamFile.createReporting(full, fullW)) {
      // Destroyed while still open after a failed read: the half stream goes.
      if (reader.readServiceData(nullptr, &streamFile)) streamFile.close();
    }
  }
  if (found) {
    DiskFile baseFile;
    if (baseFile.open(name, nameW, true, true)) {
      osSetRawFileTimes(baseFile.handle, &base.rawTimes[rawCreationTime],
                        &base.rawTimes[rawAccessTime], &base.rawTimes[rawWriteTime]);
      baseFile.close();
    }
  }
  if (readOnly) setAttributes(name, nameW, base.attributes);
#else
  // Alternate streams are an NTFS matter; POSIX targets get none.
  (void)reader;
  (void)name;
  (void)nameW;
#endif
}

// ---- Privileges ------------------------------------------------------------------

void enablePrivileges() {
  if (privilegesRequested) return;
  privilegesRequested = true;
  securityPrivilege = osEnableSecurityPrivileges();
}

bool hasSecurityPrivilege() { return securityPrivilege; }
