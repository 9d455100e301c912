// Matching one name against a pattern of '*' (any run of units, separators
// included) and '?' (any one unit); every other unit matches itself as
// `fold` maps it (a case fold, or none).
#pragma once

#include "platform/types.h"

// Where the pattern [p, pe) stands once the whole name [s, se) is matched,
// with the stars that match nothing skipped: pe for a full match, nullptr
// when the name does not match. Iterative with one back-track point (the
// last star), so it never recurses and stays linear in practice.
template <typename C, typename Fold>
const C* wildcardTail(const C* p, const C* pe, const C* s, const C* se, Fold fold) {
  const C* starP = nullptr;
  const C* starS = nullptr;
  while (s < se) {
    if (p < pe && *p == C('*')) {
      starP = ++p;
      starS = s;
    } else if (p < pe && (*p == C('?') || fold(*p) == fold(*s))) {
      p++;
      s++;
    } else if (starP) {
      p = starP;
      s = ++starS;
    } else {
      return nullptr;
    }
  }
  while (p < pe && *p == C('*')) p++;
  return p;
}

template <typename C, typename Fold>
bool wildcardMatch(const C* p, const C* pe, const C* s, const C* se, Fold fold) {
  return wildcardTail(p, pe, s, se, fold) == pe;
}

// Windows-style search rules on top, case ignored: "*.*" matches every
// name, and a pattern ending in "." also matches the name without it
// ("name." finds "name"). The POSIX backend's scanning uses it.
bool matchWildcards(const WChar* pattern, const WChar* name);
