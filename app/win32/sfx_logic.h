// Pure pieces of the module's run flow, free of window calls so that they can
// be tested on their own: the command-line switch, the progress percentage,
// and the scale entries of dialogs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Finds the silent switch in a command line (program name included, as the
// system hands it over). `switchTail` (room for `tailSize` bytes) receives the
// tail from the first blank or slash after the program name, or "" when that
// tail holds only blanks or no program name end was found. Returns true when
// the tail holds "/s" or "-s" (either case) outside double quotes, followed by
// a blank or the end; "-" counts only at the start or after a blank.
bool parseSilentSwitch(const char* commandLine, char* switchTail, size_t tailSize);

// The same tail of a wide command line, in place (null when the quoted
// program name never ends).
const WChar* commandTailW(const WChar* commandLine);

// 0..100: `done` of `total`, both shifted right by 8 first when `done` is
// above one million; 0 for an empty total, 100 when done passes total.
unsigned percent(uint64_t done, uint64_t total);

// A dialog's scale entry: "W*H" gives W and H percent (digits only, none
// counts as 0); a value without "*" leaves both at 100.
void parseScale(const char* value, int* widthPct, int* heightPct);
