// Heap blocks from the C library.
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/strings.h"

void* memAlloc(size_t size) { return malloc(size ? size : 1); }
void memFree(void* block) { free(block); }
void* memRealloc(void* block, size_t size) { return realloc(block, size ? size : 1); }

void* memAllocLarge(size_t size) {
#if defined(__linux__)
  // Whole 2 MB pages, aligned, with transparent huge pages asked for (only
  // advice: without them the block still works).
  const size_t hugePage = size_t(2) << 20;
  if (size >= hugePage) {
    size_t rounded = (size + hugePage - 1) & ~(hugePage - 1);
    void* p = nullptr;
    if (posix_memalign(&p, hugePage, rounded) != 0) return nullptr;
    // Huge pages only where the block fills them: a block a few bytes
    // longer than whole pages (the PPMd arena's spare unit) would otherwise
    // take a whole 2 MB page for its tail.
    madvise(p, size & ~(hugePage - 1), MADV_HUGEPAGE);
    return p;
  }
#endif
  return malloc(size ? size : 1);
}

void memFreeLarge(void* block) { free(block); }
