// Character sets through the system's conversions (ANSI and OEM code pages
// of the running system).
#include <windows.h>

#include "platform/charset.h"
#include "platform/strings.h"

LeadByteTable leadByteTable;

// multiByte is set first because the loop reads it: on a single-byte code page every lead entry
// becomes false without asking the system.
void LeadByteTable::build() {
  CPINFO info;
  multiByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  for (int c = 0; c < 256; c++) lead[c] = multiByte && IsDBCSLeadByte((BYTE)c);
}

unsigned ansiCodePage() { return GetACP(); }
unsigned oemCodePage() { return GetOEMCP(); }

namespace {

inline LPCWSTR sys(const WChar* w) { return reinterpret_cast<LPCWSTR>(w); }
inline LPWSTR sys(WChar* w) { return reinterpret_cast<LPWSTR>(w); }

// The limit is tested before the byte is read, so text without a terminator is never read past n.
size_t boundedLength(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) i++;
  return i;
}

size_t boundedLengthW(const WChar* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) i++;
  return i;
}

// CompareString answers 1, 2 or 3 for less, equal and greater, which become -1, 0 and 1. Its
// failure value 0 stays 0 and so reads as equal.
int compareResult(int r) { return r == 0 ? 0 : r - 2; }

}  // namespace

void oemToAnsi(const char* src, char* dst) { OemToCharA(src, dst); }

// The result lives in one static buffer that the next call overwrites, so a caller that needs it
// longer must copy it. Text is cut to nameBufferSize - 1 bytes.
const char* oemToAnsiShared(const char* src) {
  static char shared[nameBufferSize];
  size_t n = textLength(src);
  if (n >= sizeof shared) n = sizeof shared - 1;
  OemToCharBuffA(src, shared, (DWORD)n);
  // The counted conversion handles exactly n bytes and adds no terminator.
  shared[n] = 0;
  return shared;
}

void ansiToOem(const char* src, char* dst) { CharToOemA(src, dst); }

// The system's upper-casing works on the ANSI set, so the character goes from OEM to ANSI, is
// raised there and comes back.
char upperOem(char c) {
  char buf[2] = {c, 0};
  OemToCharBuffA(buf, buf, 1);
  CharUpperBuffA(buf, 1);
  CharToOemBuffA(buf, buf, 1);
  return buf[0];
}

bool toNarrow(const WChar* wide, char* out, size_t size) {
  if (size == 0) return false;
  // Length -1 converts the terminator too, so even an empty text returns 1 and 0 can only mean
  // failure. Text that does not fit also fails, and out is then emptied instead of holding an
  // unterminated part.
  int n = WideCharToMultiByte(CP_ACP, 0, sys(wide), -1, out, (int)size, nullptr, nullptr);
  if (n == 0) out[0] = 0;
  return n != 0;
}

bool toWide(const char* narrow, WChar* out, size_t size) {
  if (size == 0) return false;
  int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, sys(out), (int)size);
  if (n == 0) out[0] = 0;
  return n != 0;
}

bool wideToOem(const WChar* wide, char* out, size_t size) {
  if (size == 0) return false;
  int n = WideCharToMultiByte(CP_OEMCP, 0, sys(wide), -1, out, (int)size, nullptr, nullptr);
  if (n == 0) out[0] = 0;
  return n != 0;
}

bool oemToWide(const char* narrow, WChar* out, size_t size) {
  if (size == 0) return false;
  int n = MultiByteToWideChar(CP_OEMCP, 0, narrow, -1, sys(out), (int)size);
  if (n == 0) out[0] = 0;
  return n != 0;
}

// NORM_IGNORECASE | SORT_STRINGSORT.
static const DWORD noCaseFlags = 0x1001;

int compareNoCase(const char* a, const char* b) {
  return compareResult(CompareStringA(LOCALE_USER_DEFAULT, noCaseFlags, a, -1, b, -1));
}

// Explicit lengths are compared as given, terminators included, so each side is first shortened to
// its own end or to n, whichever comes first.
int compareNoCaseN(const char* a, const char* b, size_t n) {
  return compareResult(CompareStringA(LOCALE_USER_DEFAULT, noCaseFlags, a,
                                      (int)boundedLength(a, n), b, (int)boundedLength(b, n)));
}

int compareNoCaseW(const WChar* a, const WChar* b) {
  return compareResult(CompareStringW(LOCALE_USER_DEFAULT, noCaseFlags, sys(a), -1, sys(b), -1));
}

int compareNoCaseNW(const WChar* a, const WChar* b, size_t n) {
  return compareResult(CompareStringW(LOCALE_USER_DEFAULT, noCaseFlags, sys(a),
                                      (int)boundedLengthW(a, n), sys(b),
                                      (int)boundedLengthW(b, n)));
}

void upperAnsi(char* text) { CharUpperA(text); }

char upperAnsiChar(char c) {
  char buf[2] = {c, 0};
  CharUpperBuffA(buf, 1);
  return buf[0];
}

void upperWide(WChar* text) { CharUpperW(sys(text)); }

WChar upperWideChar(WChar c) {
  WChar buf[2] = {c, 0};
  CharUpperBuffW(sys(buf), 1);
  return buf[0];
}
