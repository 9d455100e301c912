#include "platform/small_array.h"

void* memNeed(size_t size) {
  void* p = memAlloc(size);
  if (p == nullptr) outOfMemory();
  return p;
}

void* memNeedResized(void* block, size_t size) {
  void* p = memRealloc(block, size);
  if (p == nullptr) outOfMemory();
  return p;
}

void* memNeedLarge(size_t size) {
  void* p = memAllocLarge(size);
  if (p == nullptr) outOfMemory();
  return p;
}

void* growBlock(void* block, size_t& capacity, size_t needed, size_t itemSize) {
  size_t next = capacity + capacity / 4 + 32;
  if (next < needed) next = needed;
  // A size that does not fit in size_t could never be allocated either.
  if (next > SIZE_MAX / itemSize) outOfMemory();
  block = memNeedResized(block, next * itemSize);
  capacity = next;
  return block;
}
