// Putting an installer together: the module, the optional translation
// block, then the archive.
#pragma once

#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "platform/source_files.h"

// The marker that a translation block starts with.
extern const char translationMarker[];  // 13 bytes, no terminator counted
enum : size_t { translationMarkerSize = 13 };

// How far into the installer the module finds things: the archive's
// signature must end within the first 524272 bytes, and the translation
// block must start within the 64 overlapping 8192-byte blocks it scans.
enum : uint64_t { maxArchiveStart = 524272 - 7, maxTranslationStart = 64 * (8192 - 16) };

// Checks a module file's bytes: a Windows program ("MZ") that holds neither
// the archive signature (the first one in the file wins) nor, when
// translations follow, its first six bytes (the block search stops there).
bool checkModule(const Bytes& module, bool withTranslations, std::string* error);

// Checks a translation file: it must begin with the marker and hold no
// signature bytes; `warnings` gets notes (a zero byte or more than 65536
// bytes: the module reads no further). `block` receives the bytes to write:
// the file as given, plus a terminating zero byte when it has none, so that
// the module stops reading at the block's end rather than in the archive.
bool prepareTranslations(const Bytes& file, Bytes* block, std::vector<std::string>* warnings,
                         std::string* error);

// The folder under PREFIX/share that holds the installed module.
extern const char installFolder[];

// The module that `zyr sfx` uses without --module: sfx.exe beside the zyr
// program, in ../share/brindle-sfx/ (an installed zyr), in the build's
// Windows tree (../windows/sfx.exe), or (POSIX) in the default install
// prefix's /usr/local/share/brindle-sfx/. Empty when none exists; `tried`
// lists where it looked.
NativePath findDefaultModule(std::vector<std::string>* tried);
