// Fuzzes the text forms of the HTML view: any bytes as a text, through
// textToHtml in a buffer of exactly the size it asks for and in one cut
// short, and through htmlToText before and after. Every buffer is allocated
// to its exact size, so the sanitizer sees each byte read or written outside.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how short the second buffer is.
  size_t cut = data[0];
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  size_t length = strlen(text.data());

  looksLikeHtml(text.data());
  delete[] htmlToText(text.data());

  std::vector<char> html(htmlBufferSize(length));
  memcpy(html.data(), text.data(), length + 1);
  textToHtml(html.data(), html.size());
  if (strlen(html.data()) >= html.size()) __builtin_trap();
  char* plain = htmlToText(html.data());
  if (plain && strlen(plain) > strlen(html.data())) __builtin_trap();
  delete[] plain;

  std::vector<char> tight(length + 1 + cut);
  memcpy(tight.data(), text.data(), length + 1);
  textToHtml(tight.data(), tight.size());
  if (strlen(tight.data()) >= tight.size()) __builtin_trap();
  return 0;
}
