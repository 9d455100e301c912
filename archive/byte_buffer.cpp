#include "archive/byte_buffer.h"

#include <cstring>

#include "platform/small_array.h"

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this == &other) return *this;
  resize(other.size);
  if (other.size) memcpy(data, other.data, other.size);
  return *this;
}

void ByteBuffer::resize(size_t newSize) {
  if (newSize > capacity) data = static_cast<uint8_t*>(growBlock(data, capacity, newSize, 1));
  if (newSize > size) memset(data + size, 0, newSize - size);
  size = newSize;
}

void ByteBuffer::append(const void* bytes, size_t count) {
  size_t old = size;
  resize(size + count);
  if (count) memcpy(data + old, bytes, count);
}

void ByteBuffer::release() {
  memFree(data);
  data = nullptr;
  size = capacity = 0;
}
