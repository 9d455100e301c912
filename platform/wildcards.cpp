// Windows-style matching of one name against a wildcard pattern.
#include "platform/wildcards.h"

#include "platform/charset.h"
#include "platform/strings.h"

bool matchWildcards(const WChar* pattern, const WChar* name) {
  // "*.*" means every name, with or without a dot.
  if (pattern[0] == '*' && pattern[1] == '.' && pattern[2] == '*' && pattern[3] == 0) return true;
  const WChar* end = pattern + wideLength(pattern);
  const WChar* tail = wildcardTail(pattern, end, name, name + wideLength(name), upperWideChar);
  // A trailing "." matches a name without extension.
  return tail && (tail == end || (tail[0] == '.' && tail + 1 == end));
}
