/*
 * Manages a block of raw bytes whose copying and appending both go through resize(), which grows
 * the storage when needed but never shrinks it.
 */
#include "archive/byte_buffer.h"

#include <cstdlib>
#include <cstring>

#include "app/error_reporter.h"

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this == &other) return *this;
  resize(other.size);
  if (other.size) memcpy(data, other.data, other.size);
  return *this;
}

void ByteBuffer::resize(size_t newSize) {
  if (newSize > capacity) {
    // From empty, resize(10) reserves 32 bytes; a later resize(33) reserves 32 + 8 + 32 = 72,
    // which spares many small reallocations.
    size_t grown = capacity + capacity / 4 + 32;
    size_t want = newSize > grown ? newSize : grown;
    uint8_t* p = static_cast<uint8_t*>(realloc(data, want));
    if (!p) outOfMemory();
    data = p;
    capacity = want;
  }
  if (newSize > size) memset(data + size, 0, newSize - size);
  size = newSize;
}

void ByteBuffer::append(const void* bytes, size_t count) {
  size_t old = size;
  resize(size + count);
  if (count) memcpy(data + old, bytes, count);
}

void ByteBuffer::release() {
  free(data);
  data = nullptr;
  size = capacity = 0;
}
