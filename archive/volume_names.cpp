#include "archive/volume_names.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/types.h"

namespace {

// After the last separator or drive colon. With `multiByte` the name is
// stepped by characters of the ANSI code page, so that a trail byte equal
// to '\' is not taken for a separator.
char* fileNamePart(char* name, bool multiByte) {
  char* start = name;
  for (char* p = name; *p; p = multiByte ? nextChar(p) : p + 1)
    if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
  return start;
}

// Inserts `c` at `at`, moving the rest one place to the right; the last
// character is dropped when the buffer is full.
void insertAt(char* name, size_t size, char* at, char c) {
  size_t length = strlen(name);
  if (length + 1 >= size) length = size - 2;
  size_t tail = length - size_t(at - name);
  memmove(at + 1, at, tail);
  *at = c;
  name[length + 1] = 0;
}

char* numberPos(char* name, bool multiByte) {
  size_t length = strlen(name);
  char* p = name;
  for (size_t i = length; i > 0; i--)
    if (isDigit((unsigned char)name[i - 1])) {
      p = name + i - 1;
      break;
    }
  char* q = p;
  while (q > name && isDigit((unsigned char)q[-1])) q--;
  if (q > name) q--;
  const char* part = fileNamePart(name, multiByte);
  while (q > name && *q != '.') {
    if (isDigit((unsigned char)*q)) {
      // An earlier number after a dot of the file name is the volume number
      // ("part1of3"); one in the plain name is not.
      for (const char* d = part; d < q; d++)
        if (*d == '.') return q;
      return p;
    }
    q--;
  }
  return p;
}

void nextName(char* name, size_t size, bool oldScheme, bool multiByte) {
  if (size < 8) return;
  char* part = fileNamePart(name, multiByte);
  char* dot = strrchr(part, '.');
  if (dot) {
    if (!dot[1] || compareNoCase(dot + 1, "exe") == 0 || compareNoCase(dot + 1, "sfx") == 0) {
      size_t at = size_t(dot + 1 - name);
      if (at + 4 <= size) memcpy(dot + 1, "zyr", 4);
    }
  } else {
    size_t length = strlen(name);
    if (length + 5 > size) length = size - 5;
    memcpy(name + length, ".zyr", 5);
    dot = name + length;
  }
  size_t d = size_t(dot - name);
  size_t length = strlen(name);

  if (oldScheme) {
    if (d + 3 < length && isDigit((unsigned char)name[d + 2]) && isDigit((unsigned char)name[d + 3])) {
      for (size_t p = d + 3;; p--) {
        char was = name[p];
        name[p] = char(was + 1);
        if (was != '9') break;
        if (name[p - 1] == '.') {
          name[p] = 'A';
          break;
        }
        name[p] = '0';
      }
    } else if (d + 4 < size) {
      // The extension keeps its first character.
      name[d + 2] = '0';
      name[d + 3] = '0';
      name[d + 4] = 0;
    }
    return;
  }

  char* p = numberPos(name, multiByte);
  for (;;) {
    char was = *p;
    *p = char(was + 1);
    if (was != '9') return;
    *p = '0';
    if (p == name || !isDigit((unsigned char)p[-1])) {
      // part9 -> part10: one more digit in front.
      insertAt(name, size, p, '1');
      return;
    }
    p--;
  }
}

}  // namespace

void nextVolumeName(char* name, bool oldScheme) { nextName(name, nameBufferSize, oldScheme, true); }

void nextVolumeNameUtf8(char* name, size_t size, bool oldScheme) {
  nextName(name, size, oldScheme, false);
}

char* volumeNumberPos(char* name) { return numberPos(name, true); }
