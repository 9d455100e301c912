/*
 * Packs narrow texts end to end in one array and wide twins in another, marking a text that has a
 * twin by its offset. Reading goes through next(), so nextNarrow() and nextInto() advance the same
 * cursors.
 */
#include "extract/string_list.h"

#include "platform/strings.h"

StringList::~StringList() { clear(); }

size_t StringList::add(const char* narrow, const WChar* wide) {
  if (narrow == nullptr) narrow = "";
  size_t offset = chars.size();
  if (wide != nullptr && wide[0] != 0) {
    twinOffsets.push(static_cast<uint32_t>(offset));
    wideChars.append(wide, wideLength(wide) + 1);
  }
  chars.append(narrow, textLength(narrow) + 1);
  count++;
  return offset;
}

bool StringList::next(const char** narrow, const WChar** wide) {
  if (readPos >= chars.size()) {
    if (narrow != nullptr) *narrow = nullptr;
    if (wide != nullptr) *wide = nullptr;
    return false;
  }
  const char* text = chars.data() + readPos;
  const WChar* twin = nullptr;
  // Offsets were pushed in ascending order, so only the first unread one can match: after "ab" and
  // then "c" with a twin, twinOffsets holds 3, which readPos reaches on the second read.
  if (twinIndex < twinOffsets.size() && twinOffsets[twinIndex] == readPos) {
    twin = wideChars.data() + wideReadPos;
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
  // The entry is already consumed, but not even a terminator fits.
  if (max == 0) return true;
  size_t n = 0;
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

// All three go back together; with readPos alone at 0, twins already passed would not be found
// again.
void StringList::rewind() { readPos = wideReadPos = twinIndex = 0; }

void StringList::clear() {
  rewind();
  chars.release();
  wideChars.release();
  twinOffsets.release();
  count = 0;
}
