// Name masks: which archive entries the extraction takes.
#pragma once

#include "platform/types.h"

class ExtractSettings;
struct EntryHeader;

// 1-based number of the first mask in `settings.masks` that matches the
// entry's narrow name (already converted to the ANSI code page), 0 when none
// does or when the narrow or wide name has 1024 or more characters. `exact`
// (may be null) is set to whether that mask equals the name ignoring case.
// Rewinds and walks `settings.masks`.
int matchEntry(ExtractSettings& settings, const EntryHeader& entry, bool* exact = nullptr);

// One mask against one name, ignoring case: the folder rule (the mask names
// the name itself or a folder holding it) first, then the reserved-name rule
// (a name part beginning with "__zyr_" never matches), then the name part
// against the mask's name part with "*" and "?" wildcards.
bool matchMask(const char* mask, const char* name);
