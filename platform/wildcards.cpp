// Windows-style matching of one name against a wildcard pattern.
#include "platform/charset.h"
#include "platform/folder_scanner.h"
#include "platform/strings.h"

namespace {

bool sameUnit(WChar a, WChar b) { return a == b || upperWideChar(a) == upperWideChar(b); }

}  // namespace

bool matchWildcards(const WChar* pattern, const WChar* name) {
  // "*.*" means every name, with or without a dot.
  if (pattern[0] == '*' && pattern[1] == '.' && pattern[2] == '*' && pattern[3] == 0) return true;
  const WChar* starP = nullptr;
  const WChar* starN = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starP = ++pattern;
      starN = name;
    } else if (*pattern == '?' || (*pattern && sameUnit(*pattern, *name))) {
      pattern++;
      name++;
    } else if (starP) {
      pattern = starP;
      name = ++starN;
    } else {
      return false;
    }
  }
  while (*pattern == '*') pattern++;
  // A trailing "." matches a name without extension ("name." finds "name").
  if (pattern[0] == '.' && pattern[1] == 0) return true;
  return *pattern == 0;
}
