// The value of the command line's --filter= option.
#pragma once

#include "pack/lz_encoder.h"

// "delta:N" (N interleaved channels, 1..32), "rgb:WIDTH" (WIDTH pixels of 3
// bytes per row), "audio:CHANNELS" (1..32), "ia64", "byteescape", "x86"
// (calls), "x86e9" (calls and jumps), "auto" or "none". False for anything
// else.
bool parseLzFilter(const char* text, LzFilterChoice& out);
