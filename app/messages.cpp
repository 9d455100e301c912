// The message table: built-in texts by id, each passed through the
// translator's override block found in the module file.
#include "app/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/error_reporter.h"
#include "archive/disk_file.h"
#include "archive/format.h"
#include "platform/crc32.h"

MessageTable messageTable;

namespace {

struct BuiltinEntry {
  int id;
  const char* text;
};

const BuiltinEntry builtinTable[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
    {160, "Testing %s"},
    {170, "Not extracted, its path leads outside the destination folder: %s"},
    {171, "Not extracted, its name is too long: %s"},
    {172, "The data of %s ends before its recorded size"},
};

// Three stars, the eight letters of "messages" and two more stars make 13.
const size_t markerSize = 13;
const size_t searchBlockSize = 8192;
// At least as long as the marker, so a marker that straddles two blocks appears whole in the
// second one.
const size_t searchOverlap = 16;
// Each full block moves the search on by 8192 - 16 = 8176 bytes, so 64 blocks cover about the
// first 523,000 bytes of the file.
const int searchBlocks = 64;
const size_t blockLimit = 65536;

// The marker is assembled at run time (star read through a volatile) so that
// the module's own code and data never hold it and the search finds only the
// translator's block.
volatile char markerStar = '*';

void buildMarker(char* out) {
  // Stars fill all 13 places first; the word then overwrites places 3 to 10. There is no
  // terminator, so compare with memcmp.
  for (size_t i = 0; i < markerSize; i++) out[i] = markerStar;
  memcpy(out + 3, "messages", 8);
}

// Copies at most size - 1 bytes and terminates.
void copyBounded(char* out, size_t size, const char* in) {
  if (size == 0) return;
  size_t n = strlen(in);
  if (n > size - 1) n = size - 1;
  memmove(out, in, n);
  out[n] = 0;
}

}  // namespace

const char* builtinText(int id) {
  for (const BuiltinEntry& e : builtinTable)
    if (e.id == id) return e.text;
  // Unknown ids give an empty string and not null: the callers here measure and copy the result,
  // and report() ignores an empty format.
  return "";
}

// Counts "%s" conversions; -1 when the text holds any other conversion.
static int countStringConversions(const char* text) {
  int count = 0;
  // "%%" is skipped as a pair, so "%%s" counts as 0. A lone "%" at the end meets the terminator in
  // p[1] and gives -1.
  for (const char* p = text; *p; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
    } else if (p[1] == 's') {
      count++;
      p++;
    } else {
      return -1;
    }
  }
  return count;
}

bool formatMatches(const char* original, const char* translated) {
  int want = countStringConversions(original);
  // The check on want keeps two unusable texts, both -1, from passing as a match.
  return want >= 0 && countStringConversions(translated) == want;
}

void MessageTable::clear() {
  memFree(overrides);
  overrides = nullptr;
  overridesLength = 0;
  rightToLeft = false;
  memset(textBuffers, 0, sizeof(textBuffers));
  nextBuffer = 0;
}

void MessageTable::setOverrides(const char* decoded, size_t length) {
  memFree(overrides);
  overrides = nullptr;
  overridesLength = 0;
  if (!decoded) return;
  overrides = static_cast<char*>(memNeed(length + 1));
  memcpy(overrides, decoded, length);
  overrides[length] = 0;
  overridesLength = strlen(overrides);
}

// Decoding in place works because out never overtakes in: an escape turns two bytes into one and
// everything else is one for one. The four bytes a\nb become three.
size_t MessageTable::decodeBlock(char* block, size_t length) {
  size_t in = 0, out = 0;
  block[length] = 0;
  while (in < length && block[in] != 0) {
    char c = block[in];
    if (c == '\\') {
      // A backslash in the last position sees 0 here and is kept as a plain backslash.
      char next = in + 1 < length ? block[in + 1] : 0;
      char decoded = 0;
      switch (next) {
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        default: break;
      }
      if (decoded) {
        block[out++] = decoded;
        in += 2;
      } else {
        // Unknown escapes keep their backslash; the next character is handled in the following
        // round.
        block[out++] = '\\';
        in++;
      }
      continue;
    }
    // Real line breaks become 0x0C so that translate() can tell the end of an entry from a "\n"
    // decoded inside a value.
    block[out++] = (c == '\r' || c == '\n') ? '\x0C' : c;
    in++;
  }
  block[out] = 0;
  return out;
}

void MessageTable::loadOverrides(const char* moduleName, const WChar* moduleNameW) {
  DiskFile file;
  if (!file.open(moduleName, moduleNameW)) return;

  char marker[markerSize];
  buildMarker(marker);
  uint8_t* buffer = static_cast<uint8_t*>(memNeed(searchBlockSize));
  int64_t found = -1;
  for (int block = 0; block < searchBlocks && found < 0; block++) {
    int64_t pos = file.tell();
    int n = file.read(buffer, searchBlockSize);
    if (n < int(searchOverlap)) break;
    bool archiveFirst = false;
    for (int i = 0; i <= n - int(searchOverlap); i++) {
      if (buffer[i] == '*' && memcmp(buffer + i, marker, markerSize) == 0) {
        found = pos + i;
        break;
      }
      if (matchesSignature(buffer + i, 6)) {
        archiveFirst = true;
        break;
      }
    }
    if (archiveFirst) break;
    if (found < 0) file.seek(pos + n - int64_t(searchOverlap));
  }
  memFree(buffer);

  if (found >= 0) {
    file.seek(found);
    char* raw = static_cast<char*>(memNeed(blockLimit + 1024));
    int n = file.read(raw, blockLimit);
    if (n < 0) n = 0;
    size_t length = decodeBlock(raw, size_t(n));
    memFree(overrides);
    overrides = raw;
    overridesLength = length;
  }
  file.close();
}

void MessageTable::translate(const char* in, char* out, size_t outSize, const char* prefix,
                             int kind) {
  if (!overrides) {
    if (in != out) copyBounded(out, outSize, in);
    return;
  }
  // The key is the CRC-32 of the letter, the prefix and the text run together, written as eight
  // lowercase hex digits. The same text can thus have a different translation in each dialog.
  const char letter = kind == 0 ? 's' : '$';
  uint32_t crc = crc32Update(0xFFFFFFFFu, &letter, 1);
  if (prefix) crc = crc32Update(crc, prefix, strlen(prefix));
  crc = crc32Update(crc, in, strlen(in)) ^ 0xFFFFFFFFu;
  char key[9];
  snprintf(key, sizeof key, "%08x", unsigned(crc));

  const char* p = overrides;
  while (*p) {
    bool match = true;
    // Stops at the first difference, and the terminator differs from every hex digit, so p[8] and
    // p[9] are read only after eight matching characters.
    for (int i = 0; i < 8 && match; i++) match = p[i] == key[i];
    if (match && p[8] == '=' && p[9] == '"') {
      const char* value = p + 10;
      const char* end = strchr(value, '\x0C');
      // Counts the 0x0C as part of the value. For Hi" and a break, n is 4 and the last quote is at
      // index 2, which leaves Hi.
      size_t n = end ? size_t(end - value) + 1 : strnlen(value, 255);
      if (outSize == 0) return;
      if (n > outSize - 1) n = outSize - 1;
      memmove(out, value, n);
      out[n] = 0;
      // Searching for the last quote lets a value contain quotes of its own, decoded from \".
      char* lastQuote = strrchr(out, '"');
      if (lastQuote) {
        *lastQuote = 0;
      } else if (n > 0 && out[n - 1] == '\x0C') {
        out[n - 1] = 0;  // no closing quote: the rest of the line, without its break
      }
      return;
    }
    while (*p && *p != '\x0C') p++;
    while (*p == '\x0C') p++;
  }
  if (in != out) copyBounded(out, outSize, in);
}

const char* MessageTable::text(int id) {
  // The mask wraps the index from 7 to 0, matching the eight buffers.
  nextBuffer = (nextBuffer + 1) & 7;
  char* buffer = textBuffers[nextBuffer];
  memset(buffer, 0, sizeof textBuffers[0]);
  const char* original = builtinText(id);
  copyBounded(buffer, sizeof textBuffers[0], original);
  // Input and output may be the same here because the key is complete before the buffer is
  // overwritten.
  translate(buffer, buffer, sizeof textBuffers[0], nullptr, 0);
  // A stray "%" in a translation also brings the original back, even for a message without
  // arguments: 0 is wanted and -1 is found.
  if (!formatMatches(original, buffer)) copyBounded(buffer, sizeof textBuffers[0], original);
  return buffer;
}

void MessageTable::detectDirection(bool hasRtlResource) {
  if (hasRtlResource) {
    rightToLeft = true;
    return;
  }
  char out[16];
  // Without a matching entry, out receives "LTR" unchanged and the direction stays left to right.
  translate("LTR", out, sizeof out, "LTR", 1);
  rightToLeft = strcmp(out, "RTL") == 0;
}
