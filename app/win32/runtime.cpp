// Small replacements for pieces of the C++ runtime that would otherwise pull
// exception support, the demangler, stdio-based diagnostics and mingw's own
// printf (with its floating-point conversions, ~20 KB) into the module: the
// global allocation operators, the terminate handler and vsnprintf.
#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/error_reporter.h"

static void* allocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }
static void release(void* p) {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}

// Out of memory is fatal everywhere: message 107 and exit code 8.
void* operator new(size_t size) {
  void* p = allocate(size);
  if (!p) outOfMemory();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

// The library's verbose handler prints a demangled type name: ~70 KB.
namespace __gnu_cxx {
void __verbose_terminate_handler() { abort(); }
}  // namespace __gnu_cxx

// Pure virtual calls and similar end the program quietly.
extern "C" void __cxa_pure_virtual() { abort(); }

// snprintf and vsnprintf of mingw's C++ headers land here. The formatting is
// msvcrt's (in the system DLL); the C99 contract is kept: the result is
// always terminated and the return value is the length the whole text needs.
extern "C" int __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = size ? _vsnprintf(buffer, size, format, args) : -1;
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size) buffer[size - 1] = 0;
    n = _vscprintf(format, again);
  }
  va_end(again);
  return n;
}
