/*
 * Decodes a PPMd entry held in memory. begin loads the first piece of input and starts the block,
 * next yields model symbols, and decodeEntry turns escape codes into matches, runs or a stop
 * reason. The decoder is handed the trampoline for refills, so it and the loop here share the
 * reader and dataEnd.
 */
#include "ppmd/ppmd_test_util.h"

#include <cstring>

#include "pack/ppmd_encoder.h"

PpmdTestDecoder::PpmdTestDecoder() { ppmd.setInput(&reader, &dataEnd, &refillTrampoline, this); }

bool PpmdTestDecoder::refillTrampoline(void* self) { return static_cast<PpmdTestDecoder*>(self)->refill(); }

bool PpmdTestDecoder::refill() {
  int32_t remaining = dataEnd - reader.bytePos;
  if (remaining < 0) return false;
  if (reader.bytePos > 0x4000) {
    if (remaining > 0) std::memmove(reader.buffer, reader.buffer + reader.bytePos, size_t(remaining));
    reader.bytePos = 0;
    dataEnd = remaining;
  }
  // Whole multiples of 16 only: with dataEnd at 100, the 32668 free bytes become 32656.
  size_t want = size_t((BitReader::bufferSize - dataEnd) & ~15);
  if (want > piece) want = piece;
  size_t n = input->size() - inputPos;
  if (n > want) n = want;
  std::memcpy(reader.buffer + dataEnd, input->data() + inputPos, n);
  inputPos += n;
  dataEnd += int32_t(n);
  // True even when no input was left; the end shows later, when the position has passed dataEnd
  // and remaining is negative.
  return true;
}

bool PpmdTestDecoder::begin(const Bytes& packed, bool solid, size_t piece) {
  input = &packed;
  inputPos = 0;
  this->piece = piece;
  reader.resetPosition();
  dataEnd = 0;
  if (!solid) {
    escapeChar = 2;
    history.clear();
  }
  stop = stopError;
  // The header byte is only looked at here, so startBlock still finds it unread.
  if (!refill() || dataEnd == 0 || !(reader.buffer[0] & 0x80)) return false;
  if (!ppmd.startBlock(escapeChar)) {
    stop = stopRefused;
    return false;
  }
  return true;
}

int PpmdTestDecoder::next() {
  // The position check of the LZ decoder's loop.
  if (reader.bytePos > dataEnd - 30 && !refill()) return -1;
  return ppmd.decodeChar();
}

Bytes PpmdTestDecoder::decodeEntry(const Bytes& packed, bool solid, size_t maxOut, size_t piece) {
  if (!solid) history.clear();
  size_t start = history.size();
  Bytes out;
  if (!begin(packed, solid, piece)) return out;
  for (;;) {
    if (reader.bytePos > dataEnd - 30 && !refill()) break;
    if (history.size() - start > maxOut) {
      stop = stopLimit;
      break;
    }
    int c = next();
    if (c < 0) break;
    if (c != escapeChar) {
      history.push_back(uint8_t(c));
      continue;
    }
    int e = ppmd.decodeChar();
    if (e == 0 || e == 2 || e == 3) {
      stop = PpmdStop(e);
      break;
    }
    if (e == -1) {
      stop = stopEnd;
      break;
    }
    if (e == 4 || e == 5) {
      uint32_t length, distance;
      if (e == 4) {
        int d0 = ppmd.decodeChar(), d1 = ppmd.decodeChar(), d2 = ppmd.decodeChar(), l = ppmd.decodeChar();
        if ((d0 | d1 | d2 | l) < 0) break;
        // Bytes 0, 1, 0 give distance 258; the least is 2.
        distance = (uint32_t(d0) << 16 | uint32_t(d1) << 8 | uint32_t(d2)) + 2;
        length = uint32_t(l) + 32;
      } else {
        int l = ppmd.decodeChar();
        if (l < 0) break;
        distance = 1;
        length = uint32_t(l) + 4;
      }
      // Copied byte by byte because a distance below the length reads bytes this loop has just
      // appended; a distance past the history gives zeros.
      for (uint32_t i = 0; i < length; i++)
        history.push_back(distance <= history.size() ? history[history.size() - distance] : 0);
      continue;
    }
    // Any other code, 1 among them, stands for the escape byte as a literal.
    history.push_back(uint8_t(escapeChar));
  }
  out.assign(history.begin() + ptrdiff_t(start), history.end());
  return out;
}

Bytes ppmdEncode(const Bytes& data, const PpmdEncoderOptions& options) {
  PpmdEncoder enc(options);
  Bytes out;
  enc.beginEntry(false);
  enc.write(data.data(), data.size(), out);
  enc.finishEntry(out);
  return out;
}
