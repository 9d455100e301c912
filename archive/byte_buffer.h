// A growable byte buffer owned by its holder: header extra data, comment
// text, service data read into memory.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { release(); }
  ByteBuffer(const ByteBuffer& other) { *this = other; }
  ByteBuffer& operator=(const ByteBuffer& other);

  // Sets the size to `newSize`, growing the storage to the larger of the
  // needed size and capacity + capacity / 4 + 32; new bytes are zero.
  // Running out of memory ends the program (out-of-memory error).
  void resize(size_t newSize);
  // Appends `count` bytes.
  void append(const void* bytes, size_t count);
  // Frees the storage; size and capacity become 0.
  void release();

  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};
