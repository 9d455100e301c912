// Unicode names of file entries: the whole field in UTF-8, or a narrow name,
// a zero byte and a compact encoding that borrows bytes from the narrow name.
#include <cstring>

#include "archive/reader.h"
#include "platform/charset.h"
#include "platform/strings.h"

bool decodeCompactName(const uint8_t* encoded, size_t m, const uint8_t* field, size_t fieldSize,
                       WChar* out, size_t room) {
  if (room == 0) return false;
  // Bytes needed beyond the encoded part or the field read as 0.
  auto e = [&](size_t i) -> unsigned { return i < m ? encoded[i] : 0u; };
  auto nameByte = [&](size_t j) -> unsigned { return j < fieldSize ? field[j] : 0u; };

  unsigned flagBits = 0, bitsLeft = 0;
  unsigned high = e(0);
  size_t i = 1, j = 0;
  while (i < m && j < room) {
    if (bitsLeft == 0) {
      flagBits = e(i++);
      bitsLeft = 8;
    }
    switch (flagBits >> 6) {
      case 0:
        out[j++] = WChar(e(i++));
        break;
      case 1:
        out[j++] = WChar(e(i++) + 256 * high);
        break;
      case 2:
        out[j++] = WChar(e(i) + 256 * e(i + 1));
        i += 2;
        break;
      default: {
        unsigned length = e(i++);
        if (length & 0x80) {
          unsigned correction = e(i++);
          for (unsigned k = (length & 0x7F) + 2; k > 0 && j < room; k--, j++)
            out[j] = WChar(((nameByte(j) + correction) & 0xFF) + 256 * high);
        } else {
          for (unsigned k = length + 2; k > 0 && j < room; k--, j++) out[j] = WChar(nameByte(j));
        }
        break;
      }
    }
    flagBits = (flagBits << 2) & 0xFF;
    bitsLeft -= 2;
  }
  // The name fits when its terminator does and nothing was left to decode.
  if (j < room) {
    out[j] = 0;
    return i >= m;
  }
  out[room - 1] = 0;
  return false;
}

void ArchiveReader::decodeUnicodeName(EntryHeader& h, const uint8_t* field, size_t fieldSize) {
  size_t z = 0;
  while (z < fieldSize && field[z]) z++;
  if (z == h.nameSize) {
    char text[maxNameField + 1];
    memcpy(text, field, fieldSize);
    text[fieldSize] = 0;
    // The field is UTF-8 as a whole: what counts is whether its decoded
    // form fits. Decoding also stops at a malformed byte; only a full buffer
    // means the name did not fit.
    h.nameTooLong = *utf8ToWide(text, h.nameW, nameBufferSize) != 0 &&
                    wideLength(h.nameW) >= nameBufferSize - 2;
    if (!toNarrow(h.nameW, h.name, nameBufferSize - 1)) h.name[0] = 0;
    ansiToOem(h.name, h.name);
  } else {
    // The encoded bytes follow the zero byte; those beyond the field read as
    // 0. The decoder consumes at most about 4 bytes per unit it writes, so a
    // zero-padded copy of 8192 bytes covers every run.
    size_t m = size_t(h.nameSize) - z - 1;
    size_t available = z + 1 <= fieldSize ? fieldSize - z - 1 : 0;
    static uint8_t local[8192];
    memset(local, 0, sizeof local);
    memcpy(local, field + z + 1 <= field + fieldSize ? field + z + 1 : field, available);
    if (!decodeCompactName(local, m < sizeof local ? m : sizeof local, field, fieldSize, h.nameW,
                           nameBufferSize))
      h.nameTooLong = true;
  }
  if (!h.nameW[0]) h.headFlags &= uint16_t(~entUnicode);
}
