// Memory of the PPMd model: one block carved into 12-byte units, with blocks
// of 1..128 units handed out through 38 size classes with free lists, a text
// area that grows upward from the bottom, and a units area above it.
//
// Every decision of this allocator (which block a request gets, when a
// request fails) decides when the model restarts; encoder and decoder share
// this code so that both restart at the same symbol.
//
// Addresses are 32-bit offsets from `base`; 0 is "none" (offset 0 is the
// first byte of the text area, which never holds a record).
#pragma once

#include <cstdint>
#include <cstring>

class PpmdArena {
 public:
  enum : uint32_t {
    unitSize = 12,
    classCount = 38,
    maxUnits = 128,
  };

  PpmdArena() = default;
  ~PpmdArena() { stopArena(); }
  PpmdArena(const PpmdArena&) = delete;
  PpmdArena& operator=(const PpmdArena&) = delete;

  // Holds `megabytes` << 20 bytes. The same size as held keeps the memory;
  // otherwise the old memory is freed and new memory is taken (failure is
  // the fatal out-of-memory error). Call resetArena before use.
  bool startArena(uint32_t megabytes);
  // Frees the memory; heldSize() is 0 afterwards.
  void stopArena();
  uint32_t heldSize() const { return sizeBytes; }

  // Empties everything: all free lists, the text area, the units area.
  void resetArena();

  // A block of n (1..128) units, or 0 when no room is left.
  uint32_t allocUnits(uint32_t n);
  // One unit for a context record, or 0.
  uint32_t allocContext();
  // Room for n + 1 units for the list at `block` of n units; the contents
  // move when the block moves. 0 on failure (the old block is untouched).
  uint32_t growBlock(uint32_t block, uint32_t n);
  // Gives back the units of a block of oldN units beyond newN; the block
  // may move (its first newN units move with it).
  uint32_t shrinkBlock(uint32_t block, uint32_t oldN, uint32_t newN);
  void freeBlock(uint32_t block, uint32_t n);

  uint8_t* at(uint32_t offset) const { return base + offset; }

  // Bytes that may be read at any offset up to arenaEnd: the spare unit
  // after the last unit keeps a record read at arenaEnd inside the memory.
  uint32_t allocatedBytes() const { return arenaEnd + unitSize; }

  // Layout state; the model reads textTop, textLimit and arenaEnd directly.
  uint32_t sizeBytes = 0;
  uint8_t sizeOfClass[classCount] = {};
  uint8_t classOfSize[maxUnits] = {};
  uint8_t mergeCountdown = 0;
  uint8_t* base = nullptr;
  uint32_t unitsLow = 0, unitsHigh = 0;
  uint32_t freeHeads[classCount] = {};
  // Bit c is set while list c is not empty: the fallback finds the first
  // larger block without walking the heads. Kept by pushFree and popFree.
  uint64_t nonEmptyClasses = 0;
  uint32_t textTop = 0;
  uint32_t arenaEnd = 0;
  uint32_t textLimit = 0;

  // Exposed for tests: the free-block merge and list insertion/removal.
  void mergeFreeBlocks();
  void pushFree(uint32_t block, uint32_t cls) {
    std::memcpy(base + block, &freeHeads[cls], 4);
    freeHeads[cls] = block;
    nonEmptyClasses |= uint64_t(1) << cls;
  }
  // List cls must not be empty.
  uint32_t popFree(uint32_t cls) {
    uint32_t block = freeHeads[cls];
    uint32_t next;
    std::memcpy(&next, base + block, 4);
    freeHeads[cls] = next;
    if (next == 0) nonEmptyClasses &= ~(uint64_t(1) << cls);
    // The next pop of this class reads that block's link (and the model
    // then writes the block): ask for it now. Only addresses inside the
    // memory are formed.
    else if (next < arenaEnd) __builtin_prefetch(base + next);
    return block;
  }

 private:
  // Out of line: the common cases of allocUnits and allocContext are
  // inline below, since the model allocates for nearly every new symbol.
  uint32_t allocFallback(uint32_t cls);
  void splitBlock(uint32_t block, uint32_t oldClass, uint32_t newClass);
};

inline uint32_t PpmdArena::allocUnits(uint32_t n) {
  uint32_t cls = classOfSize[n - 1];
  if (freeHeads[cls] != 0) return popFree(cls);
  uint32_t bytes = unitSize * sizeOfClass[cls];
  if (bytes <= unitsHigh - unitsLow) {
    uint32_t block = unitsLow;
    unitsLow += bytes;
    return block;
  }
  return allocFallback(cls);
}

inline uint32_t PpmdArena::allocContext() {
  if (unitsHigh != unitsLow) {
    unitsHigh -= unitSize;
    return unitsHigh;
  }
  if (freeHeads[0] != 0) return popFree(0);
  return allocFallback(0);
}

inline uint32_t PpmdArena::growBlock(uint32_t block, uint32_t n) {
  uint32_t c0 = classOfSize[n - 1];
  if (c0 == classOfSize[n]) return block;
  uint32_t grown = allocUnits(n + 1);
  if (grown != 0) {
    std::memcpy(base + grown, base + block, size_t(n) * unitSize);
    pushFree(block, c0);
  }
  return grown;
}
