/*
 * Sets up the arena and serves requests that find both their own free list and the gap between
 * unitsLow and unitsHigh exhausted. Those end in allocFallback, which merges neighbouring free
 * blocks when its countdown is zero, then splits a larger free block, then takes bytes from the
 * top of the text area, and otherwise returns 0. List links live inside the free blocks, so
 * pushing a block overwrites its first four bytes.
 */
#include "unpack/ppmd_arena.h"

#include <cstdlib>
#include <cstring>

#include "platform/small_array.h"

namespace {

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Header of a free block while blocks are merged: the stamp, the unit count
// and the links of the scratch ring.
enum : uint32_t { stampAt = 0, unitsAt = 2, nextAt = 4, prevAt = 8 };
const uint16_t freeStamp = 0xFFFF;

}  // namespace

bool PpmdArena::startArena(uint32_t megabytes) {
  uint32_t size = megabytes << 20;
  if (size == sizeBytes && base != nullptr) return true;
  stopArena();
  uint32_t units = size / unitSize;
  size_t bytes = size_t(units) * unitSize + unitSize;
  // The model touches its memory at random: huge pages spare TLB misses.
  base = static_cast<uint8_t*>(memNeedLarge(bytes));
  // The spare unit after the last one must never read as a free block (a
  // merge may look at the first bytes after the top block).
  std::memset(base + size_t(units) * unitSize, 0, unitSize);
  arenaEnd = units * unitSize;
  sizeBytes = size;
  return true;
}

void PpmdArena::stopArena() {
  if (base != nullptr) memFreeLarge(base);
  base = nullptr;
  sizeBytes = 0;
  arenaEnd = 0;
  textTop = textLimit = unitsLow = unitsHigh = 0;
  std::memset(freeHeads, 0, sizeof(freeHeads));
  nonEmptyClasses = 0;
}

void PpmdArena::resetArena() {
  std::memset(freeHeads, 0, sizeof(freeHeads));
  nonEmptyClasses = 0;
  textTop = 0;
  // With 1 MB held, s2 is 917448 bytes for units and s1 the remaining 131128 for text.
  uint32_t s2 = unitSize * ((sizeBytes / 8 / unitSize) * 7);
  uint32_t s1 = sizeBytes - s2;
  unitsLow = textLimit = s1;
  unitsHigh = unitsLow + s2;

  // 1..4 by 1, 6..12 by 2, 15..24 by 3, 28..128 by 4.
  uint32_t c = 0, n = 1;
  for (; c < 4; c++, n += 1) sizeOfClass[c] = uint8_t(n);
  for (n++; c < 8; c++, n += 2) sizeOfClass[c] = uint8_t(n);
  for (n++; c < 12; c++, n += 3) sizeOfClass[c] = uint8_t(n);
  for (n++; c < classCount; c++, n += 4) sizeOfClass[c] = uint8_t(n);
  // A count between two class sizes rounds up: 5 units map to class 4, which holds 6.
  for (uint32_t k = 0, cls = 0; k < maxUnits; k++) {
    if (sizeOfClass[cls] < k + 1) cls++;
    classOfSize[k] = uint8_t(cls);
  }
  mergeCountdown = 0;
}

// Keeps the front of the block and frees its tail in one or two pieces. Going from 128 units to 1
// leaves 127, which is no class size, so 124 units and then 3 are pushed.
void PpmdArena::splitBlock(uint32_t block, uint32_t oldClass, uint32_t newClass) {
  uint32_t d = uint32_t(sizeOfClass[oldClass]) - sizeOfClass[newClass];
  uint32_t p = block + unitSize * sizeOfClass[newClass];
  uint32_t k = classOfSize[d - 1];
  if (sizeOfClass[k] != d) {
    k--;
    pushFree(p, k);
    p += unitSize * sizeOfClass[k];
    d -= sizeOfClass[k];
  }
  pushFree(p, classOfSize[d - 1]);
}

void PpmdArena::mergeFreeBlocks() {
  // The ring's head lives outside the arena: offset 0 stands for it (offset
  // 0 is text, never a free block).
  uint32_t headNext = 0, headPrev = 0;
  auto next = [&](uint32_t b) { return b == 0 ? headNext : load32(base + b + nextAt); };
  auto setNext = [&](uint32_t b, uint32_t v) {
    if (b == 0) headNext = v;
    else store32(base + b + nextAt, v);
  };
  auto setPrev = [&](uint32_t b, uint32_t v) {
    if (b == 0) headPrev = v;
    else store32(base + b + prevAt, v);
  };
  (void)headPrev;

  // Clears half of any old stamp at the start of the gap, so that a free block ending at unitsLow
  // does not merge into it. With no gap left, this byte may belong to a block in use and must
  // stay.
  if (unitsLow != unitsHigh) base[unitsLow] = 0;

  for (uint32_t c = 0; c < classCount; c++) {
    while (freeHeads[c] != 0) {
      uint32_t b = popFree(c);
      // Insert right after the head.
      uint32_t first = headNext;
      store32(base + b + nextAt, first);
      store32(base + b + prevAt, 0);
      setPrev(first, b);
      headNext = b;
      store16(base + b + stampAt, freeStamp);
      store16(base + b + unitsAt, sizeOfClass[c]);
    }
  }

  for (uint32_t b = headNext; b != 0; b = next(b)) {
    for (;;) {
      uint32_t units = load16(base + b + unitsAt);
      uint32_t after = b + units * unitSize;
      if (load16(base + after + stampAt) != freeStamp) break;
      uint32_t afterUnits = load16(base + after + unitsAt);
      // The unit count is stored in 16 bits, so a larger sum would wrap.
      if (units + afterUnits >= 0x10000) break;
      // Unlink `after` from the ring.
      uint32_t n = load32(base + after + nextAt);
      uint32_t p = load32(base + after + prevAt);
      setNext(p, n);
      setPrev(n, p);
      store16(base + b + unitsAt, uint16_t(units + afterUnits));
    }
  }

  while (headNext != 0) {
    uint32_t b = headNext;
    uint32_t n = load32(base + b + nextAt);
    setNext(0, n);
    setPrev(n, 0);
    // Read before any push, because the list link overwrites the count.
    uint32_t u = load16(base + b + unitsAt);
    for (; u > maxUnits; u -= maxUnits, b += maxUnits * unitSize) pushFree(b, classCount - 1);
    uint32_t i = classOfSize[u - 1];
    // 45 units lie between classes 44 and 48: the first 44 go to one list and the last 1 to class
    // 0. The rest is 1 to 3 units, where class rest - 1 holds exactly that many.
    if (sizeOfClass[i] != u) {
      i--;
      uint32_t rest = u - sizeOfClass[i];
      pushFree(b + unitSize * (u - rest), rest - 1);
    }
    pushFree(b, i);
  }
}

uint32_t PpmdArena::allocFallback(uint32_t cls) {
  if (mergeCountdown == 0) {
    mergeCountdown = 255;
    mergeFreeBlocks();
    if (freeHeads[cls] != 0) return popFree(cls);
  }
  // The first non-empty list above cls.
  uint64_t larger = nonEmptyClasses & (~uint64_t(0) << (cls + 1));
  if (larger != 0) {
    uint32_t c = uint32_t(__builtin_ctzll(larger));
    uint32_t block = popFree(c);
    splitBlock(block, c, cls);
    return block;
  }
  // Counts only requests that no larger free block could serve; splits leave the countdown alone.
  mergeCountdown--;
  uint32_t bytes = unitSize * sizeOfClass[cls];
  // The strict comparison keeps textLimit above textTop, so a returned offset is never 0.
  if (textLimit - textTop > bytes) {
    textLimit -= bytes;
    return textLimit;
  }
  return 0;
}

uint32_t PpmdArena::shrinkBlock(uint32_t block, uint32_t oldN, uint32_t newN) {
  uint32_t c0 = classOfSize[oldN - 1], c1 = classOfSize[newN - 1];
  if (c0 == c1) return block;
  if (freeHeads[c1] != 0) {
    uint32_t moved = popFree(c1);
    // Copy first: pushing the old block overwrites its first bytes.
    std::memcpy(base + moved, base + block, size_t(newN) * unitSize);
    pushFree(block, c0);
    return moved;
  }
  splitBlock(block, c0, c1);
  return block;
}

void PpmdArena::freeBlock(uint32_t block, uint32_t n) { pushFree(block, classOfSize[n - 1]); }
