// Heap blocks from the process heap.
#include <windows.h>

#include "platform/strings.h"

void* memAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }

void memFree(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

void* memRealloc(void* block, size_t size) {
  if (!block) return memAlloc(size);
  return HeapReAlloc(GetProcessHeap(), 0, block, size ? size : 1);
}

// Large pages need a privilege that installers do not hold; plain
// committed pages straight from the system.
void* memAllocLarge(size_t size) {
  return VirtualAlloc(nullptr, size ? size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void memFreeLarge(void* block) {
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}
