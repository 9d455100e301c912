#include "cli/comment_file.h"

#include "pack/name_encoding.h"
#include "platform/source_files.h"
#include "platform/charset.h"

static bool isValidUtf8(const Bytes& b, bool* nonAscii) {
  *nonAscii = false;
  std::string s(b.begin(), b.end());
  WideString w;
  for (uint8_t c : b)
    if (c >= 0x80) *nonAscii = true;
  return wideOfUtf8(s, &w);
}

static void appendUtf16(const WideString& w, Bytes* out) {
  for (WChar u : w) put16(*out, uint16_t(u));
}

bool loadCommentFile(const std::string& path, const std::string& encoding, Bytes* text, bool* utf16,
                     std::string* error) {
  Bytes raw;
  if (!readWholeFile(nativeFromUtf8(path), &raw, error)) {
    *error = path + ": cannot read: " + *error;
    return false;
  }
  *utf16 = false;
  text->clear();
  bool bom16 = raw.size() >= 2 && raw[0] == 0xFF && raw[1] == 0xFE;
  bool bom8 = raw.size() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF;
  if (encoding == "ansi") {
    *text = raw;
    return true;
  }
  if (bom16) {
    if (raw.size() % 2) {
      *error = path + ": UTF-16 text with an odd number of bytes";
      return false;
    }
    text->assign(raw.begin() + 2, raw.end());
    *utf16 = true;
    return true;
  }
  Bytes body(raw.begin() + (bom8 ? 3 : 0), raw.end());
  bool nonAscii = false;
  bool utf8 = isValidUtf8(body, &nonAscii);
  if (bom8 && !utf8) {
    *error = path + ": starts with a UTF-8 mark but is not valid UTF-8";
    return false;
  }
  if (utf8 && (bom8 || nonAscii || encoding == "utf16")) {
    WideString w;
    wideOfUtf8(std::string(body.begin(), body.end()), &w);
    appendUtf16(w, text);
    *utf16 = true;
    return true;
  }
  if (encoding == "utf16") {
    // Not UTF-8: the bytes are taken as code page 1252.
    std::string s(body.begin(), body.end());
    std::vector<WChar> w(s.size() + 1);
    if (!cp1252ToWide(s.c_str(), w.data(), w.size())) {
      *error = path + ": cannot convert the text";
      return false;
    }
    appendUtf16(WideString(w.data()), text);
    *utf16 = true;
    return true;
  }
  *text = body;
  return true;
}

