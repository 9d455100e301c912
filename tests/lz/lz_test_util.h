// Helpers for the LZ tests: an in-memory source and sink for the decoder,
// and round trips through the encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "unpack/decompressor.h"

typedef std::vector<uint8_t> Bytes;

// Serves `input` in pieces of at most `piece` bytes; collects the output.
class MemoryIo : public DecoderIo {
 public:
  Bytes input;
  size_t readPos = 0;
  size_t piece = 1 << 20;
  bool failAtEnd = false;  // -1 instead of 0 at the end
  Bytes output;
  int reads = 0;

  void feed(const Bytes& data) {
    input = data;
    readPos = 0;
    output.clear();
  }
  int readPacked(uint8_t* buffer, size_t count) override {
    reads++;
    size_t n = input.size() - readPos;
    if (n == 0) return failAtEnd ? -1 : 0;
    if (n > count) n = count;
    if (n > piece) n = piece;
    for (size_t i = 0; i < n; i++) buffer[i] = input[readPos + i];
    readPos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* data, size_t size) override {
    output.insert(output.end(), data, data + size);
  }
};

// One entry's packed bytes from the encoder, written in pieces of `step`.
inline Bytes encodeEntry(LzEncoder& enc, const Bytes& data, bool solid, size_t step = 1 << 20) {
  Bytes out;
  enc.beginEntry(solid);
  for (size_t off = 0; off < data.size(); off += step) {
    size_t n = data.size() - off < step ? data.size() - off : step;
    enc.write(data.data() + off, n, out);
  }
  enc.finishEntry(out);
  return out;
}

// Decodes one entry with `dec` (window and state carried by the caller).
inline Bytes decodeEntry(Decompressor& dec, MemoryIo& io, const Bytes& packed, uint64_t size, bool solid) {
  io.feed(packed);
  dec.destSize = size;
  dec.decode(29, solid);
  return io.output;
}

Bytes readFileBytes(const std::string& path, size_t limit = size_t(-1));
Bytes sampleText(size_t size, uint32_t seed);
Bytes randomBytes(size_t size, uint32_t seed);
