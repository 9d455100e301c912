#include "pack/name_encoding.h"

#include <cstring>
#include <map>

#include "archive/format.h"
#include "platform/charset.h"

bool parseUnicodeMode(const char* text, UnicodeMode* mode) {
  static const struct { const char* name; UnicodeMode mode; } modes[] = {
      {"auto", UnicodeMode::autoSelect},
      {"utf8", UnicodeMode::utf8},
      {"compact", UnicodeMode::compact},
      {"none", UnicodeMode::none},
  };
  for (const auto& m : modes)
    if (!strcmp(text, m.name)) {
      *mode = m.mode;
      return true;
    }
  return false;
}

// Converts one character (one unit or a surrogate pair) to OEM and back;
// true with its bytes when the round trip gives it back unchanged.
static bool oemChar(const WChar* unit, size_t count, std::string* bytes) {
  WChar in[3] = {unit[0], count > 1 ? unit[1] : WChar(0), 0};
  char narrow[16];
  if (!wideToOem(in, narrow, sizeof narrow) || !narrow[0]) return false;
  WChar back[8];
  if (!oemToWide(narrow, back, 8)) return false;
  if (back[0] != in[0] || back[count] != 0 || (count > 1 && back[1] != in[1])) return false;
  *bytes = narrow;
  return true;
}

bool oemNameOf(const WideString& wide, std::string* narrow) {
  narrow->clear();
  bool exact = true;
  for (size_t i = 0; i < wide.size();) {
    size_t n = 1;
    if (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000)
      n = 2;
    std::string bytes;
    if (oemChar(wide.data() + i, n, &bytes)) {
      *narrow += bytes;
    } else {
      *narrow += '_';
      exact = false;
    }
    i += n;
  }
  return exact;
}

// ---- Compact encoding ---------------------------------------------------------
//
// Operations (two flag bits each, most significant pair first):
//   0  one byte: the unit's low byte, high byte 0
//   1  one byte: the low byte, high byte = the record's high byte
//   2  two bytes: the whole unit, low byte first
//   3  a run over the narrow name at the same positions: L < 0x80 copies
//      L + 2 narrow bytes zero-extended; L >= 0x80 with a correction byte c
//      gives ((narrow + c) & 0xFF) + 256 * high for (L & 0x7F) + 2 units.
// Runs are only taken where the narrow name has bytes (they read the field at
// the unit's index, and past the narrow name the field holds the encoding).

namespace {
struct CompactWriter {
  Bytes out;
  size_t flagsPos = 0;
  int used = 4;  // operations in the current flags byte

  void op(int kind) {
    if (used == 4) {
      flagsPos = out.size();
      out.push_back(0);
      used = 0;
    }
    out[flagsPos] |= uint8_t(kind << (6 - 2 * used));
    used++;
  }
};
}  // namespace

static uint8_t chooseHighByte(const WideString& wide) {
  std::map<uint8_t, size_t> counts;
  for (WChar u : wide)
    if (u >= 0x100) counts[uint8_t(u >> 8)]++;
  uint8_t best = 0;
  size_t bestCount = 0;
  for (const auto& c : counts)
    if (c.second > bestCount) best = c.first, bestCount = c.second;
  return best;
}

Bytes compactEncode(const std::string& narrow, const WideString& wide) {
  const uint8_t high = chooseHighByte(wide);
  const size_t runLimit = narrow.size();  // runs stay inside the narrow name
  CompactWriter w;
  w.out.push_back(high);
  auto nb = [&](size_t j) { return uint8_t(narrow[j]); };
  size_t j = 0;
  while (j < wide.size()) {
    // Plain run: units equal to the zero-extended narrow bytes.
    size_t plain = 0;
    while (j + plain < wide.size() && j + plain < runLimit && plain < 129 &&
           wide[j + plain] == nb(j + plain))
      plain++;
    // Corrected run: same high byte, low bytes at a constant offset.
    size_t corrected = 0;
    uint8_t c = 0;
    if (j < runLimit && (wide[j] >> 8) == high) {
      c = uint8_t((wide[j] & 0xFF) - nb(j));
      while (j + corrected < wide.size() && j + corrected < runLimit && corrected < 129 &&
             (wide[j + corrected] >> 8) == high &&
             uint8_t((wide[j + corrected] & 0xFF) - nb(j + corrected)) == c)
        corrected++;
    }
    // A plain run pays from two units on, a corrected one from three (it
    // costs two bytes, as two single-byte operations do).
    if (plain >= 2 && plain >= corrected) {
      w.op(3);
      w.out.push_back(uint8_t(plain - 2));
      j += plain;
    } else if (corrected >= 3) {
      w.op(3);
      w.out.push_back(uint8_t(0x80 | (corrected - 2)));
      w.out.push_back(c);
      j += corrected;
    } else {
      WChar u = wide[j];
      if (u < 0x100) {
        w.op(0);
        w.out.push_back(uint8_t(u));
      } else if ((u >> 8) == high) {
        w.op(1);
        w.out.push_back(uint8_t(u));
      } else {
        w.op(2);
        w.out.push_back(uint8_t(u));
        w.out.push_back(uint8_t(u >> 8));
      }
      j++;
    }
  }
  return w.out;
}

// ---- The name field -----------------------------------------------------------------

// What a reader keeps: 1023 narrow bytes, 1022 units decoded from UTF-8,
// 1023 from the compact form, 4095 bytes of the field.
enum : size_t { maxNarrowName = 1023, maxUtf8Units = 1022, maxCompactUnits = 1023 };

bool encodeEntryName(const WideString& wide, UnicodeMode mode, Bytes* field, bool* unicode,
                     std::string* error) {
  field->clear();
  *unicode = false;
  if (wide.empty()) {
    *error = "empty name";
    return false;
  }
  for (WChar u : wide)
    if (u == 0) {
      *error = "name contains a zero character";
      return false;
    }
  std::string narrow;
  bool exact = oemNameOf(wide, &narrow);
  if (narrow.size() > maxNarrowName) {
    *error = "name too long";
    return false;
  }
  std::string utf8;
  Bytes compact;
  if (mode == UnicodeMode::autoSelect) {
    if (exact) {
      mode = UnicodeMode::none;
    } else {
      utf8 = utf8Of(wide);
      compact = compactEncode(narrow, wide);
      // Compact: narrow + zero byte + encoding. Ties go to UTF-8, which every
      // tool reads and which keeps no borrowed bytes.
      mode = (narrow.size() + 1 + compact.size() < utf8.size()) ? UnicodeMode::compact
                                                                : UnicodeMode::utf8;
    }
  }
  switch (mode) {
    case UnicodeMode::none:
      putBytes(*field, narrow.data(), narrow.size());
      break;
    case UnicodeMode::utf8:
      if (wide.size() > maxUtf8Units) {
        *error = "name too long";
        return false;
      }
      if (utf8.empty()) utf8 = utf8Of(wide);
      putBytes(*field, utf8.data(), utf8.size());
      *unicode = true;
      break;
    case UnicodeMode::compact:
    default:
      if (wide.size() > maxCompactUnits) {
        *error = "name too long";
        return false;
      }
      if (compact.empty()) compact = compactEncode(narrow, wide);
      putBytes(*field, narrow.data(), narrow.size());
      field->push_back(0);
      putBytes(*field, compact);
      *unicode = true;
      break;
  }
  if (field->size() > maxNameField) {
    *error = "name too long";
    return false;
  }
  return true;
}
