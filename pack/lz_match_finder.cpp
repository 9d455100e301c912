/*
 * Allocates, frees and slides the memory behind the match finder. allocate sets up the buffer and
 * the tables of one search scheme; the others stay null, which rebase and the destructor accept.
 * makeRoom later drops the oldest window and lowers the stored positions to match.
 */
#include "pack/lz_match_finder.h"

#include <cstdlib>

namespace {

uint32_t* newTable(uint32_t entries) {
  uint32_t* t = static_cast<uint32_t*>(std::malloc(entries * sizeof(uint32_t)));
  if (t != nullptr) std::fill(t, t + entries, LzMatchFinder::nil);
  return t;
}

// Moves the positions of a table back by `shift`; those before it are gone.
void rebase(uint32_t* t, uint32_t entries, uint32_t shift) {
  if (t == nullptr) return;
  for (uint32_t i = 0; i < entries; i++) t[i] = t[i] == LzMatchFinder::nil || t[i] < shift ? LzMatchFinder::nil : t[i] - shift;
}

}  // namespace

bool LzMatchFinder::allocate(Tables tables, uint32_t rowBits) {
  buf = static_cast<uint8_t*>(std::malloc(bufferCapacity + 16));
  if (buf == nullptr) return false;
  std::memset(buf, 0, bufferCapacity + 16);
  if (tables == Tables::quick) return (quick = newTable(quickSize)) != nullptr;
  head2 = newTable(65536);
  if (tables == Tables::chains3) {
    head = newTable(hashSize);
    chain = newTable(windowBytes);
    return head && chain && head2;
  }
  const size_t rows = size_t(1) << rowBits;
  rowSlots = uint32_t(rows * rowSize);
  // With rowBits 15 the shift is 9, which leaves 23 hash bits: 15 for the row, 8 for the tag.
  rowShift = 32 - rowBits - 8;
  near = newTable(nearSize);
  rowPos = newTable(rowSlots);
  // An unused slot has tag 0 and can hit a real tag of 0; its nil position makes walkRows skip it.
  rowTag = static_cast<uint8_t*>(std::calloc(rows * rowSize, 1));
  rowHead = static_cast<uint8_t*>(std::calloc(rows, 1));
  return head2 && near && rowPos && rowTag && rowHead;
}

LzMatchFinder::~LzMatchFinder() {
  std::free(buf);
  std::free(head);
  std::free(chain);
  std::free(head2);
  std::free(quick);
  std::free(near);
  std::free(rowPos);
  std::free(rowTag);
  std::free(rowHead);
}

uint32_t LzMatchFinder::makeRoom(uint32_t size) {
  // From the smallest pos that slides, 2 * windowBytes - 1, pos lands on windowBytes - 1, so
  // maxDistance still reaches index 0.
  if (filled + size <= bufferCapacity || pos < 2 * windowBytes - 1) return 0;
  const uint32_t shift = windowBytes;
  std::memmove(buf, buf + shift, filled - shift);
  filled -= shift;
  pos -= shift;
  inserted = inserted > shift ? inserted - shift : 0;
  floor = floor > shift ? floor - shift : 0;
  rebase(head, hashSize, shift);
  rebase(head2, 65536, shift);
  rebase(chain, windowBytes, shift);
  rebase(quick, quickSize, shift);
  rebase(near, nearSize, shift);
  rebase(rowPos, rowSlots, shift);
  return shift;
}
