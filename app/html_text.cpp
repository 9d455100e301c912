#include "app/html_text.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `p` starts with `word` (lower case), case ignored; never reads past a NUL.
bool startsWith(const char* p, const char* word) {
  for (; *word; p++, word++)
    if (lowerAscii(*p) != *word) return false;
  return true;
}

const char* findWord(const char* p, const char* word) {
  for (; *p; p++)
    if (startsWith(p, word)) return p;
  return nullptr;
}

const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

}  // namespace

bool looksLikeHtml(const char* text) {
  for (const char* p = text; *p; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int i = 2; i < 20 && p[i]; i++)
      if (p[i] == '>') return true;
  }
  return false;
}

size_t htmlBufferSize(size_t length) {
  if (length > (SIZE_MAX - 256) / 6) return 0;
  return 6 * length + 256;
}

void textToHtml(char* text, size_t capacity) {
  size_t length = strlen(text);
  if (capacity < length + 1) return;
  // The source moves to the end of the buffer and the result grows from the
  // start; a write may cover only source bytes that have been read.
  char* read = text + capacity - (length + 1);
  memmove(read, text, length + 1);
  char* write = text;
  auto put = [&](const char* s, size_t n, const char* unread) {
    if (write + n > unread) return false;
    memcpy(write, s, n);
    write += n;
    return true;
  };
  bool room = put(kStyle, sizeof kStyle - 1, read);
  char previous = 0;
  while (room && *read) {
    if (read[0] == '\r' && read[1] == '\n') {
      const char* end = read;
      size_t pairs = 0;
      while (end[0] == '\r' && end[1] == '\n') {
        pairs++;
        end += 2;
      }
      if (pairs == 1) room = put("\r\n", 2, end);
      for (size_t i = 1; room && i < pairs; i++) room = put("<br>", 4, end);
      read += 2 * pairs;
      previous = '\n';
      continue;
    }
    // Runs of blanks keep their width.
    if (*read == ' ' && previous == ' ')
      room = put("&nbsp;", 6, read + 1);
    else
      room = put(read, 1, read + 1);
    previous = *read++;
  }
  // What is left of the moved source would follow the result in a document
  // written from the whole buffer.
  memset(write, 0, text + capacity - write);
}

char* htmlToText(const char* text) {
  bool isHtml = looksLikeHtml(text);
  // The result is never longer: "</p>" gives its own length, every other
  // tag and entity less, every other character at most itself.
  size_t length = strlen(text);
  char* out = new (std::nothrow) char[length + 1];
  if (!out) return nullptr;
  size_t n = 0;
  auto put = [&](const char* s) {
    for (; *s && n < length; s++) out[n++] = *s;
  };
  const char* p = text;
  while (*p) {
    if (*p == '<') {
      if (startsWith(p, "</p>"))
        put("\r\n\r\n");
      else if (startsWith(p, "<br>"))
        put("\r\n");
      const char* end;
      if (startsWith(p, "<style>")) {
        end = findWord(p + 7, "</style>");
        p = end ? end + 8 : p + strlen(p);
      } else {
        end = strchr(p, '>');
        p = end ? end + 1 : p + strlen(p);
      }
      continue;
    }
    char c = *p;
    if (isHtml && (c == '\r' || c == '\n')) {
      c = ' ';
    } else if (isHtml && c == '&') {
      int i = 1;
      while (i <= 20 && p[i] && p[i] != ';') i++;
      if (i <= 20 && p[i] == ';') {
        p += i + 1;
        continue;
      }
    }
    p++;
    if (c == ' ' && n > 0 && out[n - 1] == ' ') continue;
    char one[2] = {c, 0};
    put(one);
  }
  out[n] = 0;
  return out;
}
