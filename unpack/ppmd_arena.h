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
  uint32_t textTop = 0;
  uint32_t arenaEnd = 0;
  uint32_t textLimit = 0;

  // Exposed for tests: the free-block merge and list insertion/removal.
  void mergeFreeBlocks();
  void pushFree(uint32_t block, uint32_t cls);
  uint32_t popFree(uint32_t cls);

 private:
  uint32_t allocFallback(uint32_t cls);
  void splitBlock(uint32_t block, uint32_t oldClass, uint32_t newClass);
};
