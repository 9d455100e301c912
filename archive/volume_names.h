// Names of the volumes of a set: how the name of the next volume follows
// from the current one, in the part-number scheme ("name.part1.zyr",
// "name.part2.zyr" ...) and in the old scheme ("name.zyr", "name.z00",
// "name.z01" ...). An installer's ".exe" (or ".sfx") first volume is
// followed by ".zyr" names. The reader and the writer share these rules.
#pragma once

#include <cstddef>

// Turns `name` (a 1024-byte narrow buffer, ANSI code page) into the name of
// the next volume, in place.
void nextVolumeName(char* name, bool oldScheme);
// The same for a UTF-8 name in a buffer of `size` bytes: every byte is
// stepped over as one character (UTF-8 never uses ASCII bytes inside a
// character), so no lead-byte table is consulted.
void nextVolumeNameUtf8(char* name, size_t size, bool oldScheme);
// Where the volume number of a part-number name ends (its last digit): the
// "1" of "setup.part1of3.zyr", the "1" of "setup.part01.zyr".
char* volumeNumberPos(char* name);
