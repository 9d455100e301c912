/*
 * Supplies the LZ tests' input bytes, read from a real file or generated as text from a word list.
 */
#include "lz/lz_test_util.h"

#include <cstdio>

// A file that can't be opened gives empty data, as an empty file does.
Bytes readFileBytes(const std::string& path, size_t limit) {
  Bytes data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  uint8_t block[65536];
  size_t n;
  while (data.size() < limit && (n = std::fread(block, 1, sizeof(block), f)) > 0)
    data.insert(data.end(), block, block + n);
  std::fclose(f);
  // Whole blocks can overshoot: limit 300000 stops after five, 327680 bytes, cut back here.
  if (data.size() > limit) data.resize(limit);
  return data;
}

// Word salad on the coder's own vocabulary: compresses like prose.
Bytes sampleText(size_t size, uint32_t seed) {
  return wordText(size, seed,
                  {"the", "of", "and", "window", "decoder", "table", "length", "distance",
                   "match", "literal", "stream", "entry", "solid", "archive", "a", "is", "in",
                   "to", "block", "symbol", "code"},
                  11);
}
