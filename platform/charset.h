// Character sets: ANSI and OEM code pages, UTF-16 and UTF-8, stepping over
// the two-byte characters of double-byte ANSI code pages, and comparisons.
//
// On Windows the ANSI and OEM code pages are the system's. The POSIX backend
// behaves as a system with ANSI code page 1252 and OEM code page 437.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// ---- Lead bytes of the ANSI code page ----------------------------------

// Per process: lead[c] tells whether byte c starts a two-byte character;
// multiByte whether the ANSI code page has characters longer than one byte.
struct LeadByteTable {
  bool lead[256];
  bool multiByte;
  // Asks the system (Windows: GetCPInfo / IsDBCSLeadByte). Run by the
  // constructor of the process-wide table; tests may run it again.
  void build();
  LeadByteTable() { build(); }
};

extern LeadByteTable leadByteTable;

inline bool isLeadByte(unsigned char c) {
  return leadByteTable.multiByte && leadByteTable.lead[c];
}

// p + 2 when *p is a lead byte, else p + 1. A lead byte followed by the
// terminator steps by one only, so that a walk never passes the end.
inline const char* nextChar(const char* p) {
  return (isLeadByte((unsigned char)p[0]) && p[1] != 0) ? p + 2 : p + 1;
}
inline char* nextChar(char* p) { return (char*)nextChar((const char*)p); }

// First / last position of the single-byte character c, stepping over
// two-byte characters as a whole; null when absent. c == 0 finds the end.
const char* findChar(const char* text, char c);
const char* findLastChar(const char* text, char c);
inline char* findChar(char* text, char c) { return (char*)findChar((const char*)text, c); }
inline char* findLastChar(char* text, char c) {
  return (char*)findLastChar((const char*)text, c);
}

// The ANSI code page number (Windows GetACP(); 1252 on POSIX) and the OEM one.
unsigned ansiCodePage();
unsigned oemCodePage();

// ---- Code pages -----------------------------------------------------------

// OEM to ANSI of a terminated text; dst needs room for strlen(src) + 1 bytes
// and may be src.
void oemToAnsi(const char* src, char* dst);
// The same into one module-wide buffer (1024 bytes, longer texts are cut),
// valid until the next call.
const char* oemToAnsiShared(const char* src);
// ANSI to OEM; dst needs room for strlen(src) + 1 bytes and may be src.
void ansiToOem(const char* src, char* dst);
// The OEM character c, converted to ANSI, upper-cased, converted back.
char upperOem(char c);

// Wide (terminated) to ANSI with the system's replacement for characters that
// have no ANSI form. `size` in bytes. On failure (also when the text does not
// fit) `out` is empty (when size > 0) and the result is false.
bool toNarrow(const WChar* wide, char* out, size_t size);
// ANSI (terminated) to wide; `size` in units. Failure as for toNarrow.
bool toWide(const char* narrow, WChar* out, size_t size);
// Wide to OEM and OEM to wide, the same rules.
bool wideToOem(const WChar* wide, char* out, size_t size);
bool oemToWide(const char* narrow, WChar* out, size_t size);

// Each unit as two bytes, low first; stops after the first zero unit or after
// `count` units.
void unitsToBytes(const WChar* units, uint8_t* out, size_t count);
// Each byte pair (low first) as a unit; stops after the first zero unit (which
// is copied) or after `count` units.
void bytesToUnits(const uint8_t* bytes, WChar* out, size_t count);

// UTF-8 to UTF-16. `size` is the room in units, terminator included (0 writes
// nothing). Stops at the terminator, at an invalid lead byte, a missing
// continuation byte, a code point above 0x10FFFF or when the room is used up;
// the output is always terminated. Overlong forms and encoded surrogates
// pass. Returns the position in src where decoding stopped.
const char* utf8ToWide(const char* src, WChar* out, size_t size);

// UTF-16 to UTF-8 (`size` in bytes). Unpaired surrogates become U+FFFD. False
// (and `out` empty) when the text does not fit.
bool wideToUtf8(const WChar* wide, char* out, size_t size);

// Code page 1252 on every system (the zyr tool's passwords and the POSIX
// backend's ANSI code page). wideToCp1252 replaces what 1252 cannot hold by
// '?' and sets *allMapped (optional) to whether every character was held.
// False (and `out` empty) when the text does not fit.
bool wideToCp1252(const WChar* wide, char* out, size_t size, bool* allMapped);
bool cp1252ToWide(const char* narrow, WChar* out, size_t size);
// Code page 437, the same way.
bool wideToCp437(const WChar* wide, char* out, size_t size, bool* allMapped);
bool cp437ToWide(const char* narrow, WChar* out, size_t size);

// `w`, or an empty wide text when `w` is null.
const WChar* wideOrEmpty(const WChar* w);

// ---- Comparisons ----------------------------------------------------------

// User-locale comparison with case ignored (Windows CompareStringA, flags
// 0x1001). Result -1, 0 (equal) or 1.
int compareNoCase(const char* a, const char* b);
// The same over the first n characters of both.
int compareNoCaseN(const char* a, const char* b, size_t n);
// Wide forms (CompareStringW).
int compareNoCaseW(const WChar* a, const WChar* b);
int compareNoCaseNW(const WChar* a, const WChar* b, size_t n);
// Byte comparisons; 0 = equal, otherwise the sign of the first difference.
int compareExact(const char* a, const char* b);
int compareExactN(const char* a, const char* b, size_t n);
int compareExactW(const WChar* a, const WChar* b);

// Every character lies in 32..127 (true for the empty text).
bool isPlainAscii(const char* text);
bool isPlainAsciiW(const WChar* text);

// ---- Upper-casing (system rules of the ANSI code page) ----------------------

// Upper-cases an ANSI text in place (CharUpperA).
void upperAnsi(char* text);
// One ANSI character.
char upperAnsiChar(char c);
// Upper-cases a wide text in place (CharUpperW), and one unit.
void upperWide(WChar* text);
WChar upperWideChar(WChar c);
