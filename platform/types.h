// Basic types shared by every layer.
#pragma once

#include <cstddef>
#include <cstdint>

// One UTF-16 code unit. Wide names are UTF-16 on every system; the win32
// backend passes them to the wide API as they are.
typedef char16_t WChar;

// Sizes of the fixed buffers.
enum : int {
  nameBufferSize = 1024,      // narrow names and paths, and wide names (units)
  passwordBufferSize = 128,
  scriptLineSize = 4096,
};
