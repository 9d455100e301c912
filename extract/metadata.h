// Restoring what the archive records besides a file's data: times,
// attributes (setAttributes in extract/target_files.h), security descriptors
// ("ACL" service data) and alternate data streams ("STM" service data).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

class DiskFile;
class ArchiveReader;
class ExtractSettings;
struct TimeStamp;

// Sets the times of an open file with one system call. Each time may be null;
// one whose year is 0 counts as absent; absent times stay unchanged. True
// when the system call succeeded (or there was nothing to set).
bool setFileTimes(DiskFile& file, const TimeStamp* mtime, const TimeStamp* ctime,
                  const TimeStamp* atime);

// The same for a folder given by name (`nameW` may be null), only on an
// NT-family system. A read-only folder keeps its read-only bit. Failures
// are silent: the folder keeps the times the system gave it.
void setFolderTimes(const char* name, const TimeStamp* mtime, const TimeStamp* ctime,
                    const TimeStamp* atime, const WChar* nameW = nullptr);

// Applies the service block that `reader` has just read to the target
// `name` / `nameW` (nameW null when the target has no wide name): "ACL"
// when settings.restoreSecurity is set, "STM" always, anything else ignored.
void applyServiceData(ExtractSettings& settings, const char* name, ArchiveReader& reader,
                      const WChar* nameW);

// Sets the security descriptor held in the current "ACL" block on the target.
// Failure: message 996 and warning code 1. Nothing on POSIX.
void applySecurity(ArchiveReader& reader, const char* name, const WChar* nameW);

// Writes the current "STM" block as an alternate stream of the target. The
// stored stream name must pass isSafeStreamName (else the block is skipped
// with warning code 1), so that it can only name a stream of its base file. The base file keeps its read-only bit and times.
// Nothing on POSIX.
void applyStream(ArchiveReader& reader, const char* name, const WChar* nameW);

// Enables the security and restore privileges of the process, once.
void enablePrivileges();
// Whether enablePrivileges obtained the security privilege.
bool hasSecurityPrivilege();

// True when `data` holds a self-relative security descriptor whose owner,
// group and access lists (with every entry they count) lie inside its `size`
// bytes. Descriptors from an archive are checked with it before use.
bool isSecurityDescriptorSound(const uint8_t* data, size_t size);

// True when a stored stream name may be appended to its base file's name:
// ":name" or ":name:$DATA" (type case ignored), the name not empty and free
// of '\' and '/'.
bool isSafeStreamName(const WChar* stream);
