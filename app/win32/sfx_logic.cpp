#include "app/win32/sfx_logic.h"

#include <cstring>

static bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The tail after the program name, for narrow and wide command lines alike;
// null when a quoted name never ends.
template <class C>
static const C* tailStart(const C* p) {
  if (*p == '"') {
    do p++;
    while (*p && *p != '"');
    if (!*p) return nullptr;
    p++;
  }
  while (*p && *p != ' ' && *p != '\t' && *p != '/') p++;
  return p;
}

const WChar* commandTailW(const WChar* commandLine) { return tailStart(commandLine); }

bool parseSilentSwitch(const char* commandLine, char* switchTail, size_t tailSize) {
  if (tailSize == 0) return false;
  switchTail[0] = 0;
  const char* p = tailStart(commandLine);
  if (!p) return false;  // the name never ends: no tail, no switch
  size_t n = strlen(p);
  if (n >= tailSize) n = tailSize - 1;
  memcpy(switchTail, p, n);
  switchTail[n] = 0;

  bool found = false, onlyBlanks = true;
  int quotes = 0;
  for (size_t i = 0; switchTail[i]; i++) {
    char c = switchTail[i];
    if (!isBlank(c)) onlyBlanks = false;
    if (c == '"') {
      quotes++;
      continue;
    }
    if (quotes & 1) continue;
    bool lead = c == '/' || (c == '-' && (i == 0 || isBlank(switchTail[i - 1])));
    if (lead && (switchTail[i + 1] == 's' || switchTail[i + 1] == 'S') &&
        (switchTail[i + 2] == 0 || isBlank(switchTail[i + 2]))) {
      found = true;
      break;
    }
  }
  if (onlyBlanks) switchTail[0] = 0;
  return found;
}

unsigned percent(uint64_t done, uint64_t total) {
  uint32_t d = static_cast<uint32_t>(done), t = static_cast<uint32_t>(total);
  // Shifting both values nearly keeps the ratio: 3000000 of 4000000 becomes 11718 of 15625, which
  // gives 74. The zero test has to follow, since a total below 256 shifts down to 0.
  if (d > 1000000) {
    d >>= 8;
    t >>= 8;
  }
  if (t == 0) return 0;
  if (d > t) return 100;
  return static_cast<unsigned>(static_cast<uint64_t>(d) * 100 / t);
}

// Digits are taken only while the value is below 100000, so the result cannot pass 999999 and the
// int cannot overflow.
static int leadingNumber(const char* s) {
  int v = 0;
  while (*s >= '0' && *s <= '9' && v < 100000) v = v * 10 + (*s++ - '0');
  return v;
}

void parseScale(const char* value, int* widthPct, int* heightPct) {
  const char* star = strchr(value, '*');
  if (!star) {
    *widthPct = *heightPct = 100;
    return;
  }
  *widthPct = leadingNumber(value);
  *heightPct = leadingNumber(star + 1);
}
