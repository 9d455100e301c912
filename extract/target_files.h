// Target files: turning archive names into names that stay below the current
// folder, and creating the output files and folders.
//
// Every operation takes a name pair: a narrow name (ANSI code page, at most
// 1023 characters) and an optional wide name (at most 1023 units; null or
// empty when there is none). The wide system call is used when isNtFamily()
// is non-zero and the wide name is not empty, otherwise the narrow one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

class DiskFile;

// Reduces an archive name to a relative name: drops everything up to the last
// "..\" (or "../"), drive letters, UNC server and share, and leading runs of
// separators and dots; a bare ".." becomes empty. Returns the offset in
// `name` where the safe part starts; when `out` is given (1024 elements, may
// be `name` itself) the safe part is copied into it, cut to 1023 characters.
size_t makeSafeName(const char* name, char* out);
size_t makeSafeNameW(const WChar* name, WChar* out);

// True when the narrow name can be created unchanged: not empty, no
// character below 32, none of ?*<>|" and no ':' after the drive position.
bool isValidName(const char* name);

// The same test for a wide name: a wide name that fails it is not used.
bool isValidNameW(const WChar* name);

// Replaces, in place, every character that cannot be in a file name by '_':
// ?*<>|" and controls when `strict`, only ?* otherwise; ':' after the drive
// position in both modes.
void repairName(char* name, bool strict);

// Makes room for and creates the output file `name` / `nameW` (both buffers
// of 1024 elements; `nameW` may be null). An existing file is decided by the
// replace prompt: "Y" overwrites, "N" keeps it (`*skipped` set, false
// returned), "R" renames (the narrow name is rewritten and `nameW` cleared),
// "C" ends the program with the user-break code. No answer at all counts as
// "N". `file` null: only removes an existing file of that name (a folder
// entry blocked by a file). `dosTime` and `unpackedSize` describe the archived
// file for the prompt. An existing link is replaced, never written through
// (false when the link cannot be removed safely). Missing parent folders are
// created. Reports nothing;
// true when the file was created (or, without `file`, removed).
bool createTarget(DiskFile* file, char* name, WChar* nameW, uint32_t dosTime,
                  uint64_t unpackedSize, bool* skipped);

// True when a folder on the way to `name` (and with `includeLast` the name
// itself) is a link that leads outside the current folder, the destination:
// nothing may be created or changed through it. A link that cannot be
// resolved counts as leading outside.
// Folders found plain are remembered for the names after; a removal, or a
// new destination or archive, must call forgetCheckedFolders().
bool leadsOutsideDestination(const char* name, const WChar* nameW, bool includeLast);
void forgetCheckedFolders();

// True when `name` is an existing folder that resolves to the current folder
// itself (".", "a\..", a link to it): an entry never changes it.
bool isDestinationFolder(const char* name, const WChar* nameW);

// When `name` exists only as the 8.3 short name of an unrelated file, renames
// that file so that it gets another short name and `name` becomes free.
// True when it did so. Does nothing where there are no short names.
bool resolveShortNameClash(const char* name, const WChar* nameW);

// Creates one folder and sets its attributes. 0 on success, 2 when a parent
// is missing (system errors 2 and 3), 1 on any other failure (for example
// when the name exists).
int createFolder(const char* name, const WChar* nameW, uint32_t attributes);

// Creates every missing folder on the path (at each '\'); without
// `parentsOnly` also the whole name unless it ends with a separator.
// Failures of single folders are ignored.
void createPath(const char* name, const WChar* nameW, bool parentsOnly);

// File attributes by name pair; each returns whether its system call worked.
bool exists(const char* name, const WChar* nameW);
uint32_t getAttributes(const char* name, const WChar* nameW);  // 0xFFFFFFFF on failure
bool isFolderAttributes(uint32_t value);  // valid and bit 0x10 set
bool setAttributes(const char* name, const WChar* nameW, uint32_t value);
bool clearAttributes(const char* name, const WChar* nameW);
bool deleteFile(const char* name, const WChar* nameW);
