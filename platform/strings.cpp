// Memory and text routines.
#include "platform/strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Wraps C library memory and text routines and adds UTF-16 counterparts for the engine's wide
// strings. Copy and append functions that take a size expect the whole buffer's size, cut what
// does not fit and terminate the result. The N variants take a plain count instead and may leave
// the text unterminated.
void memFill(void* dst, int value, size_t size) {
  if (size) memset(dst, value, size);
}
void memCopy(void* dst, const void* src, size_t size) {
  // The C library does not allow null pointers even for zero bytes, so empty copies skip the call.
  if (size) memcpy(dst, src, size);
}
void memMove(void* dst, const void* src, size_t size) {
  if (size) memmove(dst, src, size);
}
void memWipe(void* dst, size_t size) {
  // volatile keeps the compiler from dropping writes to memory that is not read again.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(dst);
  while (size--) *p++ = 0;
}

size_t textLength(const char* s) { return strlen(s); }

const char* textFindChar(const char* s, char c) { return strchr(s, c); }
const char* textFindLastChar(const char* s, char c) { return strrchr(s, c); }
const char* textFindAny(const char* s, const char* set) { return strpbrk(s, set); }

char* textCopyN(char* dst, const char* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    // With n = 3, "abcd" gives three characters and no terminator.
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
  return dst;
}

char* textCopy(char* dst, const char* src, size_t size) {
  if (size == 0) return dst;
  if (dst == src) {
    if (strlen(dst) >= size) dst[size - 1] = 0;
    return dst;
  }
  size_t n = strlen(src);
  if (n >= size) n = size - 1;
  // memmove, since src may lie inside dst.
  memmove(dst, src, n);
  dst[n] = 0;
  return dst;
}

char* textAppend(char* dst, const char* src, size_t size) {
  size_t used = strnlen(dst, size);
  if (used >= size) return dst;  // not terminated within size: leave it
  textCopy(dst + used, src, size - used);
  return dst;
}

int formatTextV(char* buf, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  int n = vsnprintf(buf, size, format, args);
  if (n < 0) {
    buf[0] = 0;
    return 0;
  }
  // vsnprintf returns the length it wanted; the result here is what was stored, so 20 characters
  // into a size of 8 give 7.
  if ((size_t)n >= size) n = (int)(size - 1);
  return n;
}

int formatText(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = formatTextV(buf, size, format, args);
  va_end(args);
  return n;
}

int64_t parseDecimal(const char* s, const char** end) {
  int64_t value = 0;
  while (isDigit(*s)) {
    int digit = *s - '0';
    // Tested before multiplying, so nothing overflows. Too large a number sticks at INT64_MAX
    // while the remaining digits are still consumed.
    if (value > (INT64_MAX - digit) / 10)
      value = INT64_MAX;
    else
      value = value * 10 + digit;
    s++;
  }
  if (end) *end = s;
  return value;
}

size_t wideLength(const WChar* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

WChar* wideCopy(WChar* dst, const WChar* src, size_t size) {
  if (size == 0) return dst;
  size_t n = wideLength(src);
  if (n >= size) n = size - 1;
  if (dst != src) memmove(dst, src, n * sizeof(WChar));
  dst[n] = 0;
  return dst;
}

WChar* wideCopyN(WChar* dst, const WChar* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
  return dst;
}

WChar* wideAppend(WChar* dst, const WChar* src, size_t size) {
  size_t used = 0;
  while (used < size && dst[used]) used++;
  if (used >= size) return dst;
  wideCopy(dst + used, src, size - used);
  return dst;
}

const WChar* wideFindChar(const WChar* s, WChar c) {
  for (;; s++) {
    // Tested before the end check, so searching for 0 finds the terminator.
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

const WChar* wideFindLastChar(const WChar* s, WChar c) {
  const WChar* found = nullptr;
  for (;; s++) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}

const WChar* wideFindAny(const WChar* s, const WChar* set) {
  for (; *s; s++)
    for (const WChar* q = set; *q; q++)
      if (*s == *q) return s;
  return nullptr;
}
