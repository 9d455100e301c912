// Heap blocks from the C library.
#include <cstdlib>

#include "platform/strings.h"

void* memAlloc(size_t size) { return malloc(size ? size : 1); }
void memFree(void* block) { free(block); }
void* memRealloc(void* block, size_t size) { return realloc(block, size ? size : 1); }
