// Helpers for the LZ tests: an in-memory source and sink for the decoder,
// and round trips through the encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "platform/bytes.h"
#include "support/test_data.h"
#include "unpack/decompressor.h"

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

// One fresh entry through a decoder of its own.
inline Bytes decodeFresh(const Bytes& packed, uint64_t size, DecodeCounts* counts = nullptr) {
  Decompressor dec(nullptr);
  MemoryIo io;
  dec.io = &io;
  dec.counts = counts;
  dec.setWindow(nullptr);
  return decodeEntry(dec, io, packed, size, false);
}

// Hand-built LZ streams.
// Bits, most significant first.
struct Bits {
  Bytes bytes;
  int used = 0;  // bits used in the last byte
  void put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) {
      if (used == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
      used = (used + 1) & 7;
    }
  }
  void align() { used = 0; }
};

// A stream with one fixed table set: every main symbol 9 bits (code = the
// symbol), distance slots 6 bits, low distances 5 bits, repeat lengths 5 bits.
struct Stream {
  Bits b;
  explicit Stream(bool keep = false) { header(keep); }
  void header(bool keep) {
    b.align();
    b.put(keep ? 1 : 0, 2);
    // The 20 lengths: all 5 (codes 0..19 are then the symbols themselves).
    for (int i = 0; i < 20; i++) b.put(5, 4);
    auto len = [&](uint32_t v) { b.put(v, 5); };
    for (int i = 0; i < 299; i++) len(keep ? 0 : 9);
    for (int i = 0; i < 60; i++) len(keep ? 0 : 6);
    for (int i = 0; i < 17; i++) len(keep ? 0 : 5);
    for (int i = 0; i < 28; i++) len(keep ? 0 : 5);
  }
  void sym(uint32_t s) { b.put(s, 9); }
  void literal(uint8_t c) { sym(c); }
  // Long match of `length` at `distance` with its own low bits.
  void longMatch(uint32_t length, uint32_t distance, int low = -1) {
    static const uint32_t lbase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                       24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    static const int lbits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                  2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    uint32_t coded = length - 3 - (distance >= 0x2000) - (distance >= 0x40000);
    int k = 27;
    while (lbase[k] > coded) k--;
    sym(271 + k);
    b.put(coded - lbase[k], lbits[k]);
    // Distance slot: the one whose range holds distance - 1.
    const int perBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t v = distance - 1, base = 0;
    int slot = -1, bits = 0;
    for (int bb = 0, sl = 0; bb < 19 && slot < 0; bb++)
      for (int i = 0; i < perBits[bb] && slot < 0; i++, sl++) {
        if (v < base + (1u << bb)) slot = sl, bits = bb;
        else base += 1u << bb;
      }
    b.put(uint32_t(slot), 6);
    uint32_t extra = v - base;
    if (bits == 0) return;
    if (slot <= 9) {
      b.put(extra, bits);
      return;
    }
    if (bits > 4) b.put(extra >> 4, bits - 4);
    if (low >= 0) b.put(uint32_t(low), 5);  // -1: the decoder repeats the low value
  }
  void endEntry(bool newTables) {
    sym(256);
    b.put(newTables ? 1 : 0, 2);
  }
  Bytes bytes() const {
    Bytes out = b.bytes;
    out.resize(out.size() + 64, 0);
    return out;
  }
};

// Fills the window with `count` bytes of 'a' (a literal, then matches at
// distance 1 repeated with symbol 258).
inline void fillWindow(Stream& s, uint32_t count) {
  s.literal('a');
  s.longMatch(258, 1, 0);
  uint32_t done = 259;
  while (done + 258 <= count) {
    s.sym(258);
    done += 258;
  }
  while (done < count) {
    s.literal('a');
    done++;
  }
}

Bytes readFileBytes(const std::string& path, size_t limit = size_t(-1));
Bytes sampleText(size_t size, uint32_t seed);
