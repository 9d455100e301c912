#include "extract/masks.h"

#include "archive/format.h"
#include "extract/settings.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/wildcards.h"

// Case-insensitive wildcard match of a name part.
static bool matchNamePart(const char* mask, const char* name) {
  return wildcardMatch(mask, mask + textLength(mask), name, name + textLength(name),
                       upperAnsiChar);
}

bool matchMask(const char* mask, const char* name) {
  // A mask that names a folder takes the folder and everything inside it.
  size_t maskLength = textLength(mask);
  if (textLength(name) >= maskLength && compareNoCaseN(name, mask, maskLength) == 0 &&
      (name[maskLength] == 0 || isSeparator((unsigned char)name[maskLength])))
    return true;
  // Names of this kind belong to the archiver itself and are never extracted.
  const char* namePartOfName = namePart(name);
  if (textLength(namePartOfName) >= 6 && compareNoCaseN(namePartOfName, "__zyr_", 6) == 0)
    return false;
  return matchNamePart(namePart(mask), namePartOfName);
}

// Length of a fixed 1024-element name, or nameBufferSize when it has no
// terminator inside the buffer.
template <typename C>
static size_t boundedLength(const C* text) {
  size_t n = 0;
  while (n < nameBufferSize && text[n] != 0) n++;
  return n;
}

// The archiver's own names, tested on a wide name part (ASCII case folded).
static bool isReservedW(const WChar* name) {
  static const char reserved[] = "__zyr_";
  for (size_t i = 0; i < 6; i++) {
    WChar c = name[i];
    if (c >= 'A' && c <= 'Z') c = WChar(c - 'A' + 'a');
    if (c != WChar(reserved[i])) return false;
  }
  return true;
}

int matchEntry(ExtractSettings& settings, const EntryHeader& entry, bool* exact) {
  if (entry.nameTooLong || boundedLength(entry.name) >= nameBufferSize ||
      boundedLength(entry.nameW) >= nameBufferSize)
    return 0;
  // The wide name is the one created when there is one: the reserved names
  // hold for it as for the narrow one.
  if ((entry.headFlags & entUnicode) && isReservedW(namePartW(entry.nameW))) return 0;
  settings.masks.rewind();
  int number = 0;
  while (const char* mask = settings.masks.nextNarrow()) {
    number++;
    if (matchMask(mask, entry.name)) {
      if (exact != nullptr) *exact = compareNoCase(mask, entry.name) == 0;
      return number;
    }
  }
  return 0;
}
