// Character-set operations that do not depend on the system.
#include "platform/charset.h"

#include <cstring>

// Comparing before testing for the terminator lets c == 0 find the end. Stepping with nextChar
// keeps a trail byte from matching: in code page 932 a two-byte character may end in 0x5C, the
// backslash.
const char* findChar(const char* text, char c) {
  for (const char* p = text;; p = nextChar(p)) {
    if (*p == c) return p;
    if (*p == 0) return nullptr;
  }
}

// Scans forward from the start, because a byte seen from the end cannot be told apart as a trail
// byte or a character of its own.
const char* findLastChar(const char* text, char c) {
  const char* found = nullptr;
  for (const char* p = text;; p = nextChar(p)) {
    if (*p == c) found = p;
    if (*p == 0) return found;
  }
}

void unitsToBytes(const WChar* units, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; i++) {
    out[2 * i] = (uint8_t)(units[i] & 0xFF);
    out[2 * i + 1] = (uint8_t)(units[i] >> 8);
    // Checked after the copy, so the zero unit is written too. When count runs out first, the
    // output has no terminator.
    if (units[i] == 0) break;
  }
}

void bytesToUnits(const uint8_t* bytes, WChar* out, size_t count) {
  for (size_t i = 0; i < count; i++) {
    out[i] = (WChar)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (out[i] == 0) break;
  }
}

const char* utf8ToWide(const char* src, WChar* out, size_t size) {
  if (size == 0) return src;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  // One unit is set aside for the terminator, so size 1 yields just an empty text.
  long room = (long)size - 1;
  size_t o = 0;
  for (;;) {
    const uint8_t* start = s;
    uint32_t b = *s;
    if (b == 0) break;
    uint32_t cp;
    int more;
    if (b < 0x80) {
      cp = b;
      more = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      more = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      more = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      more = 3;
    } else {
      break;
    }
    s++;
    bool bad = false;
    for (int i = 0; i < more; i++) {
      // The terminator fails this test as well, so a sequence cut off by the end of the text is
      // never read past.
      if ((s[0] & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (s[0] & 0x3F);
      s++;
    }
    if (bad) {
      // Back to the lead byte, so the returned position points at the whole undecoded character.
      s = start;
      break;
    }
    if (--room < 0) {
      s = start;
      break;
    }
    if (cp <= 0xFFFF) {
      out[o++] = (WChar)cp;
    } else {
      // A pair takes a second unit; if only one is left, neither half is written.
      if (--room < 0 || cp > 0x10FFFF) {
        s = start;
        break;
      }
      // U+1F600: 0xF600 >> 10 is 0x3D, giving 0xD83D, and the low ten bits 0x200 give 0xDE00.
      out[o++] = (WChar)(0xD800 + ((cp - 0x10000) >> 10));
      out[o++] = (WChar)(0xDC00 + (cp & 0x3FF));
    }
  }
  out[o] = 0;
  return reinterpret_cast<const char*>(s);
}

bool wideToUtf8(const WChar* wide, char* out, size_t size) {
  if (size == 0) return false;
  size_t o = 0;
  for (size_t i = 0; wide[i]; i++) {
    uint32_t cp = wide[i];
    // Reading wide[i + 1] stays within the text, since wide[i] is not the terminator. 0xD83D
    // 0xDE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    char buf[4];
    size_t n;
    if (cp < 0x80) {
      buf[0] = (char)cp;
      n = 1;
    } else if (cp < 0x800) {
      buf[0] = (char)(0xC0 | (cp >> 6));
      buf[1] = (char)(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      buf[0] = (char)(0xE0 | (cp >> 12));
      buf[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
      buf[2] = (char)(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      buf[0] = (char)(0xF0 | (cp >> 18));
      buf[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
      buf[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
      buf[3] = (char)(0x80 | (cp & 0x3F));
      n = 4;
    }
    // >= keeps a byte for the terminator: a three-byte character needs size 4 in an empty buffer.
    if (o + n >= size) {
      out[0] = 0;
      return false;
    }
    memcpy(out + o, buf, n);
    o += n;
  }
  out[o] = 0;
  return true;
}

const WChar* wideOrEmpty(const WChar* w) {
  // Static, so the returned pointer stays valid after the call.
  static const WChar empty[1] = {0};
  return w ? w : empty;
}

int compareExact(const char* a, const char* b) {
  int r = strcmp(a, b);
  // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int compareExactN(const char* a, const char* b, size_t n) {
  int r = strncmp(a, b, n);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int compareExactW(const WChar* a, const WChar* b) {
  for (;; a++, b++) {
    // When one text is shorter, its terminator differs from the other's unit here, so the loop
    // never runs past either end.
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

bool isPlainAscii(const char* text) {
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++)
    if (*p < 32 || *p > 127) return false;
  return true;
}

bool isPlainAsciiW(const WChar* text) {
  for (; *text; text++)
    if (*text < 32 || *text > 127) return false;
  return true;
}
