// A growable list of NUL-terminated narrow texts, each with an optional wide
// twin, read back in the order added. The settings keep their masks and
// archive names in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/small_array.h"
#include "platform/types.h"

class StringList {
 public:
  StringList() = default;
  ~StringList();
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;

  // Appends `narrow` (null counts as "") and, when `wide` is given and not
  // empty, its wide twin. Returns the offset of the new narrow text.
  // Running out of memory ends the program (out-of-memory error).
  size_t add(const char* narrow, const WChar* wide = nullptr);

  // Reads the next entry: `*narrow` points at the text, `*wide` at its twin
  // or null when it has none (`wide` itself may be null). At the end sets
  // `*narrow` to null, leaves the cursors there and returns false.
  bool next(const char** narrow, const WChar** wide = nullptr);

  // The next narrow text (its twin, if any, is passed over), or null.
  const char* nextNarrow();

  // Copies the next entry into `narrowOut` and, when given, its twin (or an
  // empty text) into `wideOut`; both buffers hold `max` elements including
  // the terminator, and longer texts are cut. False when `narrowOut` is null
  // or the list is exhausted.
  bool nextInto(char* narrowOut, WChar* wideOut, size_t max);

  // Back to the first entry.
  void rewind();
  // Rewinds, releases the storage and empties the list.
  void clear();

  uint32_t count = 0;  // number of texts

 private:
  SmallArray<char> chars;            // narrow texts, each followed by NUL
  SmallArray<WChar> wideChars;       // wide twins, each followed by 0
  SmallArray<uint32_t> twinOffsets;  // offsets in chars of texts that have a twin
  size_t readPos = 0;
  size_t wideReadPos = 0;
  size_t twinIndex = 0;
};
