// Heap memory the engine cannot go on without, and a growable array of plain
// items on top of it. Every function here either succeeds or ends the
// program through outOfMemory(), so callers never test for null. A caller
// that must survive a failed allocation (a fallback exists, or the size
// comes from damaged input) uses memAlloc from platform/strings.h and tests
// the result itself.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/strings.h"

// Out of memory: reports it and ends the program (message 107, exit code
// 8). Defined by the error reporter, which owns messages and exit codes.
[[noreturn]] void outOfMemory();

// memAlloc / memRealloc / memAllocLarge that never return null.
void* memNeed(size_t size);
void* memNeedResized(void* block, size_t size);
void* memNeedLarge(size_t size);  // free with memFreeLarge

// Grows `block` (items of `itemSize` bytes, `capacity` of them) to hold at
// least `needed` items: to the larger of `needed` and capacity + capacity / 4
// + 32. Contents are kept, new items are not initialised.
void* growBlock(void* block, size_t& capacity, size_t needed, size_t itemSize);

// One object of class T on the heap; end it with deleteObject.
template <class T, class... Args>
T* newObject(Args&&... args) {
  static_assert(alignof(T) <= alignof(std::max_align_t), "heap blocks keep the C alignment");
  return new (memNeed(sizeof(T))) T(std::forward<Args>(args)...);
}
template <class T>
void deleteObject(T* object) {
  if (object == nullptr) return;
  object->~T();
  memFree(object);
}

// A growable array of trivially copyable items, owned by its holder.
template <class T>
class SmallArray {
  static_assert(std::is_trivially_copyable<T>::value, "items move as bytes");

 public:
  SmallArray() = default;
  ~SmallArray() { memFree(items); }
  SmallArray(const SmallArray&) = delete;
  SmallArray& operator=(const SmallArray&) = delete;

  T* data() { return items; }
  const T* data() const { return items; }
  size_t size() const { return count; }
  T& operator[](size_t i) {
    assert(i < count);
    return items[i];
  }
  const T& operator[](size_t i) const {
    assert(i < count);
    return items[i];
  }

  void reserve(size_t n) {
    if (n > capacity) items = static_cast<T*>(growBlock(items, capacity, n, sizeof(T)));
  }
  // Sets the size; items added are zero bytes.
  void resize(size_t n) {
    reserve(n);
    if (n > count) memFill(items + count, 0, (n - count) * sizeof(T));
    count = n;
  }
  void push(const T& item) {
    reserve(count + 1);
    items[count++] = item;
  }
  void append(const T* from, size_t n) {
    reserve(count + n);
    if (n > 0) memCopy(items + count, from, n * sizeof(T));
    count += n;
  }
  // Empties the array and keeps the storage.
  void clear() { count = 0; }
  // Empties the array and frees the storage.
  void release() {
    memFree(items);
    items = nullptr;
    count = capacity = 0;
  }

 private:
  T* items = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};
