// Memory and string routines the whole program builds on. Memory comes from
// the process heap; every copy into a fixed buffer is bounded.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// ---- Memory -----------------------------------------------------------------

// Null on failure; the caller reports out of memory where it must.
void* memAlloc(size_t size);
// Accepts null.
void memFree(void* block);
// Allocates when `block` is null. Null on failure (the old block stays valid).
void* memRealloc(void* block, size_t size);
// A large block touched at random (model memory): taken straight from the
// system, in huge pages where the system gives them, so that random reads
// miss the TLB less. Free it with memFreeLarge only. Null on failure.
void* memAllocLarge(size_t size);
void memFreeLarge(void* block);
void memFill(void* dst, int value, size_t size);
void memCopy(void* dst, const void* src, size_t size);  // no overlap
void memMove(void* dst, const void* src, size_t size);  // overlap-safe
// Zeroes memory in a way the compiler does not drop (passwords, keys).
void memWipe(void* dst, size_t size);

// ---- Narrow text ------------------------------------------------------------

size_t textLength(const char* s);
// Byte searches (not multi-byte aware: see findChar in charset.h for that).
const char* textFindChar(const char* s, char c);
const char* textFindLastChar(const char* s, char c);
// First character of s that is in `set`; null if none.
const char* textFindAny(const char* s, const char* set);
inline char* textFindChar(char* s, char c) { return (char*)textFindChar((const char*)s, c); }
inline char* textFindLastChar(char* s, char c) {
  return (char*)textFindLastChar((const char*)s, c);
}
inline char* textFindAny(char* s, const char* set) {
  return (char*)textFindAny((const char*)s, set);
}

// Copies at most n bytes and stops after the terminator; when n is reached
// no terminator is added (the caller terminates).
char* textCopyN(char* dst, const char* src, size_t n);
// Copies src into dst of `size` bytes, cut to size - 1 and always terminated
// (nothing happens for size 0). Returns dst. dst and src may be the same.
char* textCopy(char* dst, const char* src, size_t size);
// Appends src to the text in dst (buffer of `size` bytes), cut and terminated.
char* textAppend(char* dst, const char* src, size_t size);
// Formats into buf (`size` bytes, always terminated when size > 0); returns
// the length written (cut texts give the cut length).
int formatText(char* buf, size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int formatTextV(char* buf, size_t size, const char* format, va_list args);
// Decimal digits only, no sign, stops at the first non-digit; saturates at
// INT64_MAX. `end` (optional) gets the position where parsing stopped.
int64_t parseDecimal(const char* s, const char** end = nullptr);
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

// ---- Wide text --------------------------------------------------------------

size_t wideLength(const WChar* s);
// Copies into dst of `size` units, cut and always terminated. Returns dst.
WChar* wideCopy(WChar* dst, const WChar* src, size_t size);
// Copies at most n units, stopping after the terminator; no terminator is
// added when n is reached.
WChar* wideCopyN(WChar* dst, const WChar* src, size_t n);
WChar* wideAppend(WChar* dst, const WChar* src, size_t size);
const WChar* wideFindChar(const WChar* s, WChar c);
const WChar* wideFindLastChar(const WChar* s, WChar c);
const WChar* wideFindAny(const WChar* s, const WChar* set);
inline WChar* wideFindChar(WChar* s, WChar c) { return (WChar*)wideFindChar((const WChar*)s, c); }
inline WChar* wideFindLastChar(WChar* s, WChar c) {
  return (WChar*)wideFindLastChar((const WChar*)s, c);
}
