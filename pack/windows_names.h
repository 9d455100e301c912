// Names that an archive may hold but Windows cannot create: the writer warns
// about them (or refuses them) so that an installer never stops at a name it
// cannot write, or at two names that Windows takes for one.
#pragma once

#include "pack/name_encoding.h"

// Why Windows cannot take `component` (one name, no separators) as a file or
// folder name, or null when it can: a device name (CON, PRN, AUX, NUL,
// COM1..COM9, LPT1..LPT9, with any extension), a character that Windows
// refuses (< > : " | ? * or a control character), a trailing dot or blank.
const char* windowsNameProblem(const WideString& component);

// `name` as Windows compares names: case ignored. Two stored names with the
// same key extract to one file.
WideString windowsCaseKey(const WideString& name);
