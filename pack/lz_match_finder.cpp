#include "pack/lz_match_finder.h"

#include <cstdlib>

bool LzMatchFinder::allocate() {
  buf = static_cast<uint8_t*>(std::malloc(bufferCapacity + 16));
  head = static_cast<uint32_t*>(std::malloc(hashSize * sizeof(uint32_t)));
  chain = static_cast<uint32_t*>(std::malloc(windowBytes * sizeof(uint32_t)));
  head2 = static_cast<uint32_t*>(std::malloc(65536 * sizeof(uint32_t)));
  if (!buf || !head || !chain || !head2) return false;
  std::memset(buf, 0, bufferCapacity + 16);
  std::fill(head, head + hashSize, nil);
  std::fill(head2, head2 + 65536, nil);
  std::fill(chain, chain + windowBytes, nil);
  return true;
}

LzMatchFinder::~LzMatchFinder() {
  std::free(buf);
  std::free(head);
  std::free(chain);
  std::free(head2);
}

uint32_t LzMatchFinder::slideIfFull() {
  if (filled < bufferCapacity || pos < windowBytes) return 0;
  const uint32_t shift = windowBytes;
  std::memmove(buf, buf + shift, filled - shift);
  filled -= shift;
  pos -= shift;
  inserted = inserted > shift ? inserted - shift : 0;
  floor = floor > shift ? floor - shift : 0;
  auto rebase = [](uint32_t v) { return v == nil || v < shift ? nil : v - shift; };
  for (uint32_t i = 0; i < hashSize; i++) head[i] = rebase(head[i]);
  for (uint32_t i = 0; i < 65536; i++) head2[i] = rebase(head2[i]);
  for (uint32_t i = 0; i < windowBytes; i++) chain[i] = rebase(chain[i]);
  return shift;
}
