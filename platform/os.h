// The operating-system seam: files by handle, attributes, folders, times,
// errors and process services. Every call taking a name pair uses the wide
// name when the system is of the NT family and the wide name is not null and
// not empty, otherwise the narrow name.
//
// POSIX backend: names become UTF-8 (from the wide name when there is one,
// otherwise from the narrow name through code page 1252) with '\' mapped to
// '/'; errors are reported with the Windows numbers below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/timestamp.h"
#include "platform/types.h"

typedef intptr_t OsHandle;
constexpr OsHandle invalidOsHandle = -1;

// System error numbers (Windows values on every backend).
enum : int {
  osErrorNone = 0,
  osErrorFileNotFound = 2,
  osErrorPathNotFound = 3,
  osErrorTooManyFiles = 4,
  osErrorAccessDenied = 5,
  osErrorInvalidHandle = 6,
  osErrorNotEnoughMemory = 8,
  osErrorNoMoreFiles = 18,
  osErrorWriteProtect = 19,
  osErrorSharingViolation = 32,
  osErrorDiskFull = 112,
  osErrorInvalidName = 123,
  osErrorDirNotEmpty = 145,
  osErrorAlreadyExists = 183,
  osErrorFilenameTooLong = 206,
  osErrorNotSupported = 50,
  osErrorInvalidParameter = 87,
  osErrorFileExists = 80,
};

// File attributes.
enum : uint32_t {
  attrReadOnly = 0x01,
  attrHidden = 0x02,
  attrSystem = 0x04,
  attrVolumeLabel = 0x08,
  attrDirectory = 0x10,
  attrArchive = 0x20,
  attrNormal = 0x80,
  attrReparsePoint = 0x400,  // POSIX: a symbolic link (its target's data is reported)
  invalidAttributes = 0xFFFFFFFF,
};

// ---- Files by handle ----------------------------------------------------------

// Opens an existing file for reading (and writing when forUpdate); sharing
// read, plus write when shareWrite; sequential-scan hint.
OsHandle osOpenFile(const char* name, const WChar* nameW, bool forUpdate, bool shareWrite);
// Creates or truncates: read + write access, read sharing.
OsHandle osCreateFile(const char* name, const WChar* nameW);
// Bytes read, 0 at the end, -1 on error.
int64_t osRead(OsHandle h, void* buffer, size_t count);
// Bytes written, -1 on error.
int64_t osWrite(OsHandle h, const void* data, size_t count);
// origin: 0 begin, 1 current, 2 end.
bool osSeek(OsHandle h, int64_t offset, int origin);
// Current position, -1 on error.
int64_t osTell(OsHandle h);
bool osClose(OsHandle h);
// Sets the end of the file at the current position.
bool osSetEndOfFile(OsHandle h);
// Gives the file the length `size`; the position stays where it was.
bool osSetFileLength(OsHandle h, uint64_t size);
// A character device or a pipe.
bool osIsDevice(OsHandle h);
// Null or year-0 times are left unchanged.
bool osSetFileTimes(OsHandle h, const TimeStamp* mtime, const TimeStamp* ctime,
                    const TimeStamp* atime);
// System file times as a lookup reported them; null = leave unchanged.
bool osSetRawFileTimes(OsHandle h, const FileTime* ctime, const FileTime* atime,
                       const FileTime* mtime);

// ---- By name ----------------------------------------------------------------

bool osDeleteFile(const char* name, const WChar* nameW);
// invalidAttributes when the query fails. POSIX: 0x10 for folders, else 0x20,
// plus 0x01 when no write bit is set.
uint32_t osGetAttributes(const char* name, const WChar* nameW);
// POSIX: read-only clears the write bits, otherwise the owner write bit is set
// (and the write bits the umask allows); a symbolic link is left as it is.
bool osSetAttributes(const char* name, const WChar* nameW, uint32_t attr);
// Creates one folder; with attrOrZero != 0 its attributes are set afterwards.
// Returns the system error code, 0 on success.
int osCreateFolder(const char* name, const WChar* nameW, uint32_t attrOrZero);
// Removes an empty folder.
bool osRemoveFolder(const char* name, const WChar* nameW);
// Renames / moves a file or folder (fails when the new name exists).
bool osMoveFile(const char* oldName, const WChar* oldNameW, const char* newName,
                const WChar* newNameW);
// Folder (or file) times by name; Windows opens with backup semantics.
bool osSetFileTimesByName(const char* name, const WChar* nameW, const TimeStamp* mtime,
                          const TimeStamp* ctime, const TimeStamp* atime);
// The 8.3 short name of an existing file into out; false (out empty) when
// there is none. Always false on POSIX.
bool osGetShortName(const char* name, const WChar* nameW, char* out, size_t size);

// ---- Links ---------------------------------------------------------------------
//
// An archive must never reach through a link that is already in the
// destination: these tell links apart and say where a name really leads.

// What `name` itself is, a link never followed.
enum : int { osNameMissing = 0, osNamePlain = 1, osNameLink = 2 };
// POSIX: a symbolic link. Windows: a reparse point (junction, symbolic link);
// also a file whose resolved path lies in another folder, which is how Wine
// shows a Unix link to a file (without the reparse attribute). A dangling
// link under Wine cannot be seen at all and counts as missing.
int osNameKind(const char* name, const WChar* nameW);
// Removes the link `name` itself, never what it leads to. False when it is
// no link or the backend cannot remove it without touching its target
// (Windows: folder links, and the links Wine shows as plain files, whose
// deletion would remove the target).
bool osRemoveLink(const char* name, const WChar* nameW);
// Where the existing `name` leads once every link on its way is resolved,
// against the current folder (resolved the same way). A name that cannot be
// resolved counts as outside.
enum : int { osPlaceInside = 0, osPlaceCurrentFolder = 1, osPlaceOutside = 2 };
int osPlaceOf(const char* name, const WChar* nameW);

// ---- Errors, time, process ---------------------------------------------------

int osLastError();
void osSetLastError(int code);
// Milliseconds since some fixed point; wraps.
uint32_t osTickCount();
void osSleep(uint32_t milliseconds);
[[noreturn]] void osExitProcess(int code);

// Current folder (without a trailing separator, except for a root). False
// (out empty) on failure or when it does not fit. Wide form: the POSIX backend
// gives the UTF-8 path decoded; narrow form: through code page 1252 (Windows:
// the ANSI call). Inside the engine the POSIX path uses '\' separators:
// "/home/x" is returned as "\home\x".
bool osGetCurrentFolder(char* out, size_t size);
bool osGetCurrentFolderW(WChar* out, size_t size);
bool osSetCurrentFolder(const char* name, const WChar* nameW);

// The path of the running program; out / outW may be null.
bool osGetModulePath(char* out, size_t size, WChar* outW, size_t sizeW);

// The system's temporary folder, with a trailing separator.
bool osGetTempFolder(char* out, size_t size);

// Environment variables. osGetEnvironment: false (out empty) when absent or
// too long. osSetEnvironment with a null value removes the variable.
bool osGetEnvironment(const char* name, char* out, size_t size);
bool osSetEnvironment(const char* name, const char* value);
// Replaces %NAME% references by the variables' values (unknown references
// stay as they are). False (out cut) when the result does not fit.
bool osExpandEnvironment(const char* in, char* out, size_t size);
