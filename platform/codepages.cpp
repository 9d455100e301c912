// Code pages 1252 and 437 as data. The POSIX backend uses them as its ANSI and
// OEM code pages; the zyr tool converts passwords through 1252 on every system.
#include "platform/codepages.h"

namespace {

// 0x80..0x9F of 1252. The five unassigned bytes map to the C1 controls of the
// same value, as the Windows conversion does, so that every byte round-trips.
const uint16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// 0x80..0xFF of 437.
const uint16_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Letters of U+00C0..U+00FF without their marks, for the best-fit fallback
// ('?' where there is no plain form).
const char latin1Base[64 + 1] =
    "AAAAAAACEEEEIIII"  // C0..CF
    "DNOOOOOxOUUUUYTs"  // D0..DF
    "aaaaaaaceeeeiiii"  // E0..EF
    "dnooooo/ouuuuyty"; // F0..FF

struct BestFit {
  uint16_t unit;
  char ascii;
};

// Approximations the Windows conversions make for characters a single-byte
// code page lacks (box drawing, Greek letters, typographic signs).
const BestFit bestFits[] = {
    {0x2500, '-'}, {0x2502, '|'}, {0x250C, '+'}, {0x2510, '+'}, {0x2514, '+'}, {0x2518, '+'},
    {0x251C, '+'}, {0x2524, '+'}, {0x252C, '-'}, {0x2534, '-'}, {0x253C, '+'}, {0x2550, '='},
    {0x2551, '|'}, {0x2552, '+'}, {0x2553, '+'}, {0x2554, '+'}, {0x2555, '+'}, {0x2556, '+'},
    {0x2557, '+'}, {0x2558, '+'}, {0x2559, '+'}, {0x255A, '+'}, {0x255B, '+'}, {0x255C, '+'},
    {0x255D, '+'}, {0x255E, '|'}, {0x255F, '|'}, {0x2560, '|'}, {0x2561, '|'}, {0x2562, '|'},
    {0x2563, '|'}, {0x2564, '-'}, {0x2565, '-'}, {0x2566, '-'}, {0x2567, '-'}, {0x2568, '-'},
    {0x2569, '-'}, {0x256A, '+'}, {0x256B, '+'}, {0x256C, '+'}, {0x03B1, 'a'}, {0x0393, 'G'},
    {0x03C0, 'p'}, {0x03A3, 'S'}, {0x03C3, 's'}, {0x03C4, 't'}, {0x03A6, 'F'}, {0x0398, 'T'},
    {0x03A9, 'O'}, {0x03B4, 'd'}, {0x221E, '8'}, {0x03C6, 'f'}, {0x03B5, 'e'}, {0x2229, 'n'},
    {0x2261, '='}, {0x2265, '>'}, {0x2264, '<'}, {0x2248, '~'}, {0x2219, '.'}, {0x221A, 'v'},
    {0x207F, 'n'}, {0x20A7, 'P'}, {0x2018, '\''}, {0x2019, '\''}, {0x201A, ','}, {0x201C, '"'},
    {0x201D, '"'}, {0x201E, '"'}, {0x2022, '.'}, {0x2013, '-'}, {0x2014, '-'}, {0x2026, '.'},
    {0x2039, '<'}, {0x203A, '>'}, {0x02C6, '^'}, {0x02DC, '~'}, {0x0160, 'S'}, {0x0161, 's'},
    {0x0152, 'O'}, {0x0153, 'o'}, {0x017D, 'Z'}, {0x017E, 'z'}, {0x0178, 'Y'}, {0x00A9, 'c'},
    {0x00AE, 'R'}, {0x00A0, ' '}, {0x00AD, '-'}, {0x00B4, '\''}, {0x00B8, ','}, {0x00A8, '"'},
    {0x00AF, '-'}, {0x00B9, '1'}, {0x00B3, '3'}, {0x00A6, '|'},
};

struct ReverseTable {
  // Unicode unit -> byte for U+0080..U+25FF (0 = none); built on first use.
  uint8_t map[0x2600];
  bool built;
};

ReverseTable reverse1252, reverse437;

// `high` holds the units of bytes 0x80 .. 0x80 + count - 1; bytes above it
// (1252 only) are their own units.
void buildReverse(ReverseTable& r, const uint16_t* high, int count) {
  for (int b = 0x80 + count; b < 0x100; b++) r.map[b] = (uint8_t)b;
  for (int i = count - 1; i >= 0; i--) {
    uint16_t u = high[i];
    if (u >= 0x80 && u < 0x2600) r.map[u] = (uint8_t)(0x80 + i);
  }
  r.built = true;
}

inline uint16_t unitOf(int cp, uint8_t b) {
  if (b < 0x80) return b;
  if (cp == 1252) return b >= 0xA0 ? b : cp1252High[b - 0x80];
  return cp437High[b - 0x80];
}

// Byte of the code page for `u`, 0 when there is none (u != 0).
uint8_t byteOf(int cp, uint32_t u) {
  if (u < 0x80) return (uint8_t)u;
  if (u >= 0x2600) return 0;
  ReverseTable& r = cp == 1252 ? reverse1252 : reverse437;
  if (!r.built) {
    if (cp == 1252)
      buildReverse(r, cp1252High, 32);
    else
      buildReverse(r, cp437High, 128);
  }
  return r.map[u];
}

char bestFit(uint32_t u) {
  if (u >= 0xC0 && u <= 0xFF) {
    char c = latin1Base[u - 0xC0];
    if (c != 'x' && c != '/' && c != 'T' && c != 't' && c != 's') return c;
    return '?';
  }
  for (const BestFit& f : bestFits)
    if (f.unit == u) return f.ascii;
  return '?';
}

bool fromWide(int cp, const WChar* wide, char* out, size_t size, bool* allMapped) {
  if (allMapped) *allMapped = true;
  if (size == 0) return false;
  size_t o = 0;
  for (size_t i = 0; wide[i]; i++) {
    uint32_t u = wide[i];
    uint8_t b = 0;
    if (u >= 0xD800 && u <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      i++;  // one replacement for the pair
    } else {
      b = byteOf(cp, u);
    }
    if (b == 0) {
      if (allMapped) *allMapped = false;
      b = (uint8_t)(u >= 0xD800 && u <= 0xDFFF ? '?' : bestFit(u));
    }
    if (o + 1 >= size) {
      out[0] = 0;
      return false;
    }
    out[o++] = (char)b;
  }
  out[o] = 0;
  return true;
}

bool toWideFrom(int cp, const char* narrow, WChar* out, size_t size) {
  if (size == 0) return false;
  size_t n = 0;
  while (narrow[n]) n++;
  if (n >= size) {
    out[0] = 0;
    return false;
  }
  for (size_t i = 0; i < n; i++) out[i] = unitOf(cp, (uint8_t)narrow[i]);
  out[n] = 0;
  return true;
}

}  // namespace

WChar cp1252Unit(uint8_t b) { return unitOf(1252, b); }
WChar cp437Unit(uint8_t b) { return unitOf(437, b); }

uint8_t cp1252Byte(WChar u) {
  uint8_t b = byteOf(1252, u);
  return b ? b : (uint8_t)(u == 0 ? 0 : bestFit(u));
}

uint8_t cp437Byte(WChar u) {
  uint8_t b = byteOf(437, u);
  return b ? b : (uint8_t)(u == 0 ? 0 : bestFit(u));
}

bool wideToCp1252(const WChar* wide, char* out, size_t size, bool* allMapped) {
  return fromWide(1252, wide, out, size, allMapped);
}
bool cp1252ToWide(const char* narrow, WChar* out, size_t size) {
  return toWideFrom(1252, narrow, out, size);
}
bool wideToCp437(const WChar* wide, char* out, size_t size, bool* allMapped) {
  return fromWide(437, wide, out, size, allMapped);
}
bool cp437ToWide(const char* narrow, WChar* out, size_t size) {
  return toWideFrom(437, narrow, out, size);
}
