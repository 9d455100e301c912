// Path and name operations. Narrow names are ANSI texts (two-byte characters
// stepped over as a whole); a separator is '\' or '/' unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

inline bool isSeparator(unsigned c) { return c == '\\' || c == '/'; }

// The major system version on an NT-family system, else 0. Queried once.
// The POSIX backend reports an NT-family system (major version 10).
uint32_t isNtFamily();

// True when the wide system call is to be used for this name pair.
inline bool useWide(const WChar* nameW) { return isNtFamily() != 0 && nameW && nameW[0]; }

// Position after the last separator; without one, after "X:" (a lead byte in
// front of ':' is no drive letter); otherwise the start.
const char* namePart(const char* path);
inline char* namePart(char* path) { return (char*)namePart((const char*)path); }
const WChar* namePartW(const WChar* path);
inline WChar* namePartW(WChar* path) { return (WChar*)namePartW((const WChar*)path); }

// Position of the last character (multi-byte aware); the start when empty.
const char* lastChar(const char* path);
inline char* lastChar(char* path) { return (char*)lastChar((const char*)path); }

// Position of the last '.' of the name part, or null.
const char* extension(const char* path);
inline char* extension(char* path) { return (char*)extension((const char*)path); }
const WChar* extensionW(const WChar* path);
// The extension exists and the text after its dot equals ext, case ignored.
bool hasExtension(const char* path, const char* ext);

// nameW given and not empty: it has '*' or '?'; otherwise name (if given) has.
bool hasWildcards(const char* name, const WChar* nameW);

// The path up to and including its last separator (empty when none), into
// out of `size` bytes / units (cut to fit). out may be path.
void folderPart(const char* path, char* out, size_t size = nameBufferSize);
void folderPartW(const WChar* path, WChar* out, size_t size = nameBufferSize);

// Cuts the name part off in place, and the separator before it unless that
// separator is the root: "X:\name" -> "X:\", "\name" -> "\", "a\b" -> "a",
// "name" -> "".
void cutToFolder(char* path);
void cutToFolderW(WChar* path);

// '/' -> '\'. In place when out is null or path; otherwise path is copied into
// out first when its length is below size (else out becomes empty and is
// returned unchanged). Returns the converted text.
char* toBackslashes(char* path, char* out = nullptr, size_t size = 0);
WChar* toBackslashesW(WChar* path, WChar* out = nullptr, size_t size = 0);

// First character (upper-cased in the OEM code page) A..Z, second ':'.
bool isDriveLetterPath(const char* path);
bool isDriveLetterPathW(const WChar* path);

// "X:\" for a drive-letter path; for "\\server\share\..." the text up to and
// including the backslash after the share (the whole text when there is none,
// empty when no backslash follows the server); empty otherwise.
void pathRoot(const char* path, char* out, size_t size = nameBufferSize);
void pathRootW(const WChar* path, WChar* out, size_t size = nameBufferSize);

// The system's full path name (`size` bytes / units, 1024 by default); path
// itself when the system call fails (nothing is copied when out is path).
// Returns whether the system call succeeded.
bool fullPath(const char* path, char* out, size_t size = nameBufferSize);
bool fullPathW(const WChar* path, WChar* out, size_t size = nameBufferSize);

// FileRecord, FolderScanner and lookup.
#include "platform/folder_scanner.h"
