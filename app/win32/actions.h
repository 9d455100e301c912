// The actions of the setup script outside the extracted files: programs
// started before and after extraction, files deleted in the destination,
// shortcuts, the remembered destination and the temp folder. Names are
// UTF-16 (see script_grammar.h); relative names are relative to the current
// folder, which is the destination once Install has run. None of them
// reports a failure: the action simply has no effect.
#pragma once

#include <windows.h>

#include "platform/types.h"

// Views of our UTF-16 texts for the wide system calls (both are 16 bits).
inline wchar_t* sysW(WChar* p) { return reinterpret_cast<wchar_t*>(p); }
inline const wchar_t* sysW(const WChar* p) { return reinterpret_cast<const wchar_t*>(p); }

// Starts `command` (a script value in its scriptBufferSize buffer, edited in
// place) with the module's command-line tail appended; waits for it when
// `waitAlways` ("Presetup") or in temp mode ("Setup"), with the start dialog
// hidden meanwhile. With `waitAlways` a program that does not exist (also
// with ".exe" added) is not started.
void runProgram(WChar* command, bool waitAlways);

// Deletes the files and folders matching `mask` in the current folder. A
// mask that could reach outside it (absolute, or with a ".." component) is
// refused and deletes nothing.
void deleteMatching(const WChar* mask);

// The "Shortcut" command: a link to p2 in the shell folder chosen by p1, in
// subfolder p3, described by p4, named p5, with icon p6. A subfolder or name
// that would leave the shell folder is refused.
void createShortcut(const WChar* p1, const WChar* p2, const WChar* p3, const WChar* p4, const WChar* p5,
                    const WChar* p6);
// Writes one shortcut file; description, arguments and icon may be null.
bool createLink(const WChar* target, const WChar* linkPath, const WChar* description, const WChar* arguments,
                const WChar* icon);
// The path of a shell folder by its id into `out` (nameBufferSize units).
bool specialFolder(int id, WChar* out);

// The destination remembered for the script's "Path" (when "SavePath" is on).
void saveDestination(const WChar* folder);
void recallDestination(WChar* path);

// The first "ZyrSFX<n>" name in the system's temp folder that does not exist.
void chooseTempFolder(WChar* out);
// Removes the temp folder that this run created, and nothing else.
void removeTempFolder();

// Small helpers of the actions. deleteTree: the shell's recursive delete,
// silent, without confirmation, not to the recycle bin; `folder` needs room
// for one more unit (the list's second terminator).
bool deleteTree(WChar* folder);
bool fileExistsW(const WChar* name);
bool currentFolderW(WChar* out);  // nameBufferSize units
