// Character sets on POSIX: ANSI is code page 1252, OEM code page 437, and no
// code page has two-byte characters. Comparisons and upper-casing follow
// simple Unicode case rules for Latin, Greek and Cyrillic letters.
#include "platform/charset.h"

#include "platform/codepages.h"
#include "platform/strings.h"

LeadByteTable leadByteTable;

void LeadByteTable::build() {
  // Code pages 1252 and 437 are single-byte, so no value may count as a lead byte.
  for (bool& b : lead) b = false;
  multiByte = false;
}

unsigned ansiCodePage() { return 1252; }
unsigned oemCodePage() { return 437; }

namespace {

struct ByteMaps {
  uint8_t oemToAnsi[256];
  uint8_t ansiToOem[256];
  uint8_t ansiUpper[256];
};

// Maps one unit to one unit, so text length never changes, and a letter without a single-unit
// capital, such as U+00DF, stays as it is.
WChar foldUpper(WChar c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? (WChar)(c - 32) : c;
  // 0xF7 is the division sign, which sits among the small letters but has no capital; subtracting
  // 32 would make it the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return (WChar)(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    // In these two ranges capitals are odd and small letters even, so 0x13A becomes 0x139. In the
    // rest of the block it is the other way round: 0x101 becomes 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c & 1) ? c : (WChar)(c - 1);
    // These have no capital in this scheme. Without the exception 0x149 would wrongly become
    // 0x148.
    if (c == 0x138 || c == 0x149 || c == 0x178) return c;
    return (c & 1) ? (WChar)(c - 1) : c;
  }
  // Final sigma 0x3C2 shares its capital with 0x3C3; subtracting 32 would give the unassigned
  // 0x3A2.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : (WChar)(c - 32);
  if (c >= 0x430 && c <= 0x44F) return (WChar)(c - 32);
  if (c >= 0x450 && c <= 0x45F) return (WChar)(c - 80);
  return c;
}

// Builds the three tables on the first call by going through Unicode, and returns the same static
// object from then on.
const ByteMaps& byteMaps() {
  static ByteMaps maps;
  static bool built = false;
  if (!built) {
    for (int b = 0; b < 256; b++) {
      maps.oemToAnsi[b] = cp1252Byte(cp437Unit((uint8_t)b));
      maps.ansiToOem[b] = cp437Byte(cp1252Unit((uint8_t)b));
      // For example 0xE9 folds to U+00C9, which is byte 0xC9, while 0xFF folds to U+0178, found at
      // 0x9F.
      WChar up = foldUpper(cp1252Unit((uint8_t)b));
      uint8_t ub = cp1252Byte(up);
      // Keep the character when its capital is not in the code page (as µ).
      maps.ansiUpper[b] = (cp1252Unit(ub) == up) ? ub : (uint8_t)b;
    }
    built = true;
  }
  return maps;
}

// Bytes map one to one and each is read before it is written, so dst may be src. Otherwise dst
// needs room for the whole text and its terminator.
void mapBytes(const uint8_t* table, const char* src, char* dst) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  uint8_t* d = reinterpret_cast<uint8_t*>(dst);
  for (; *s; s++, d++) *d = table[*s];
  *d = 0;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Compares at most na / nb units of two texts with case folded.
int compareFolded(const WChar* a, size_t na, const WChar* b, size_t nb) {
  size_t i = 0;
  for (;; i++) {
    // The limit is tested before the unit is read, so a text without a terminator is fine within
    // its limit. The text that ends first is the smaller: "ab" against "abc" gives -1, but 0 with
    // a limit of 2.
    bool endA = i >= na || a[i] == 0;
    bool endB = i >= nb || b[i] == 0;
    if (endA || endB) return endA && endB ? 0 : endA ? -1 : 1;
    WChar ca = foldUpper(a[i]), cb = foldUpper(b[i]);
    if (ca != cb) return sign((int)ca - (int)cb);
  }
}

// Orders by folded Unicode value, not by byte, so narrow and wide comparisons agree: the euro
// sign, byte 0x80, sorts after 0xE9.
int compareNarrow(const char* a, size_t na, const char* b, size_t nb) {
  for (size_t i = 0;; i++) {
    bool endA = i >= na || a[i] == 0;
    bool endB = i >= nb || b[i] == 0;
    if (endA || endB) return endA && endB ? 0 : endA ? -1 : 1;
    WChar ca = foldUpper(cp1252Unit((uint8_t)a[i]));
    WChar cb = foldUpper(cp1252Unit((uint8_t)b[i]));
    if (ca != cb) return sign((int)ca - (int)cb);
  }
}

}  // namespace

void oemToAnsi(const char* src, char* dst) { mapBytes(byteMaps().oemToAnsi, src, dst); }

const char* oemToAnsiShared(const char* src) {
  // One buffer serves all calls, so a result lasts only until the next call. Longer texts are cut
  // to fit.
  static char shared[nameBufferSize];
  size_t n = textLength(src);
  if (n >= sizeof shared) n = sizeof shared - 1;
  const uint8_t* map = byteMaps().oemToAnsi;
  for (size_t i = 0; i < n; i++) shared[i] = (char)map[(uint8_t)src[i]];
  shared[n] = 0;
  return shared;
}

void ansiToOem(const char* src, char* dst) { mapBytes(byteMaps().ansiToOem, src, dst); }

char upperOem(char c) {
  const ByteMaps& m = byteMaps();
  // Case is known only for ANSI bytes, hence the round trip: OEM 0x82 becomes ANSI 0xE9, then
  // 0xC9, then OEM 0x90.
  return (char)m.ansiToOem[m.ansiUpper[m.oemToAnsi[(uint8_t)c]]];
}

bool toNarrow(const WChar* wide, char* out, size_t size) {
  return wideToCp1252(wide, out, size, nullptr);
}
bool toWide(const char* narrow, WChar* out, size_t size) {
  return cp1252ToWide(narrow, out, size);
}
bool wideToOem(const WChar* wide, char* out, size_t size) {
  return wideToCp437(wide, out, size, nullptr);
}
bool oemToWide(const char* narrow, WChar* out, size_t size) {
  return cp437ToWide(narrow, out, size);
}

// SIZE_MAX is never reached as a limit, so only the terminators end the comparison.
int compareNoCase(const char* a, const char* b) { return compareNarrow(a, SIZE_MAX, b, SIZE_MAX); }
int compareNoCaseN(const char* a, const char* b, size_t n) { return compareNarrow(a, n, b, n); }
int compareNoCaseW(const WChar* a, const WChar* b) {
  return compareFolded(a, SIZE_MAX, b, SIZE_MAX);
}
int compareNoCaseNW(const WChar* a, const WChar* b, size_t n) {
  return compareFolded(a, n, b, n);
}

void upperAnsi(char* text) {
  const uint8_t* map = byteMaps().ansiUpper;
  for (; *text; text++) *text = (char)map[(uint8_t)*text];
}
char upperAnsiChar(char c) { return (char)byteMaps().ansiUpper[(uint8_t)c]; }
void upperWide(WChar* text) {
  for (; *text; text++) *text = foldUpper(*text);
}
WChar upperWideChar(WChar c) { return foldUpper(c); }
