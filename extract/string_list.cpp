/*
 * Packs texts end to end in one narrow array and their wide twins in another, with an offset list
 * recording which texts have a twin. Adding appends to these arrays; reading moves three cursors
 * in step, so twins must be stored in the same order as their texts.
 */
#include "extract/string_list.h"

#include "app/error_reporter.h"
#include "platform/strings.h"

template <typename T>
void StringList::Array<T>::append(const T* items, size_t n) {
  size_t needed = used + n;
  if (needed > capacity) {
    // From empty, 5 elements get room for 32; a full 32 needing one more grows to 32 + 8 + 32 =
    // 72.
    size_t grown = capacity + capacity / 4 + 32;
    size_t newCapacity = grown > needed ? grown : needed;
    T* bigger = static_cast<T*>(memRealloc(data, newCapacity * sizeof(T)));
    if (bigger == nullptr) outOfMemory();
    data = bigger;
    capacity = newCapacity;
  }
  memCopy(data + used, items, n * sizeof(T));
  used = needed;
}

template <typename T>
void StringList::Array<T>::release() {
  memFree(data);
  data = nullptr;
  used = capacity = 0;
}

StringList::~StringList() { clear(); }

size_t StringList::add(const char* narrow, const WChar* wide) {
  if (narrow == nullptr) narrow = "";
  size_t offset = chars.used;
  if (wide != nullptr && wide[0] != 0) {
    // Taken before the narrow text is appended, so it equals readPos when next() reaches that
    // text.
    uint32_t offset32 = static_cast<uint32_t>(offset);
    twinOffsets.append(&offset32, 1);
    wideChars.append(wide, wideLength(wide) + 1);
  }
  chars.append(narrow, textLength(narrow) + 1);
  count++;
  return offset;
}

bool StringList::next(const char** narrow, const WChar** wide) {
  if (readPos >= chars.used) {
    if (narrow != nullptr) *narrow = nullptr;
    if (wide != nullptr) *wide = nullptr;
    return false;
  }
  // Points into the list's own storage, so a later add() that grows the array, or clear(),
  // invalidates it.
  const char* text = chars.data + readPos;
  const WChar* twin = nullptr;
  if (twinIndex < twinOffsets.used && twinOffsets.data[twinIndex] == readPos) {
    twin = wideChars.data + wideReadPos;
    wideReadPos += wideLength(twin) + 1;
    twinIndex++;
  }
  readPos += textLength(text) + 1;
  if (narrow != nullptr) *narrow = text;
  if (wide != nullptr) *wide = twin;
  return true;
}

const char* StringList::nextNarrow() {
  const char* narrow = nullptr;
  next(&narrow, nullptr);
  return narrow;
}

bool StringList::nextInto(char* narrowOut, WChar* wideOut, size_t max) {
  if (narrowOut == nullptr) return false;
  const char* narrow = nullptr;
  const WChar* wide = nullptr;
  if (!next(&narrow, &wide)) return false;
  // The entry is already consumed here, though nothing is written.
  if (max == 0) return true;
  size_t n = 0;
  // With max 4, "abcdef" becomes "abc" plus the terminator.
  for (; n + 1 < max && narrow[n] != 0; n++) narrowOut[n] = narrow[n];
  narrowOut[n] = 0;
  if (wideOut != nullptr) {
    n = 0;
    if (wide != nullptr)
      for (; n + 1 < max && wide[n] != 0; n++) wideOut[n] = wide[n];
    wideOut[n] = 0;
  }
  return true;
}

void StringList::rewind() { readPos = wideReadPos = twinIndex = 0; }

void StringList::clear() {
  rewind();
  chars.release();
  wideChars.release();
  twinOffsets.release();
  count = 0;
}
