#include "unpack/ppmd_decoder.h"

namespace {

const uint32_t rangeTop = 1u << 24;
const uint32_t rangeBottom = 1u << 15;

}  // namespace

uint32_t PpmdDecoder::nextInputByte() {
  if (reader->bytePos > 0x7FE2 && refill != nullptr) refill(refillOwner);
  int32_t pos = reader->bytePos++;
  // Past the valid bytes the input reads as zeros; the owner's position
  // check ends decoding.
  if (pos < 0 || pos >= *dataEnd) return 0;
  return reader->buffer[pos];
}

void PpmdDecoder::normalize() {
  for (;;) {
    if ((low ^ (low + range)) >= rangeTop) {
      if (range >= rangeBottom) break;
      range = (0u - low) & (rangeBottom - 1);
    }
    if (range == 0) break;  // only an empty interval of a broken model
    code = (code << 8) | nextInputByte();
    range <<= 8;
    low <<= 8;
  }
}

bool PpmdDecoder::readCount(uint32_t total, uint32_t& count) {
  if (total == 0) return false;
  range /= total;
  if (range == 0) return false;
  count = (code - low) / range;
  return count < total;
}

void PpmdDecoder::consume(uint32_t lowCount, uint32_t highCount) {
  low += range * lowCount;
  range *= highCount - lowCount;
}

void PpmdDecoder::stop() {
  model.arena.stopArena();
  model.current = model.highest = model.found = 0;
}

bool PpmdDecoder::startBlock(int32_t& escapeChar) {
  uint32_t f = nextInputByte();
  bool reset = (f & 0x20) != 0;
  uint32_t megabytes = 0;
  if (reset) megabytes = nextInputByte();
  else if (model.arena.heldSize() == 0) return false;
  if (f & 0x40) escapeChar = int32_t(nextInputByte());
  low = 0;
  code = 0;
  range = 0xFFFFFFFF;
  for (int i = 0; i < 4; i++) code = (code << 8) | nextInputByte();
  if (reset) {
    int order = int(f & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      stop();
      return false;
    }
    model.arena.startArena(megabytes + 1);
    model.startModel(order);
  }
  return model.current != 0;
}

int PpmdDecoder::decodeChar() {
  PpmdModel& m = model;
  if (m.arena.base == nullptr || !m.validContext(m.current) || range == 0) return -1;
  PpmdContext* c = m.ctx(m.current);
  if (c->numSymbols == 1) {
    uint16_t* cell = m.binProbCell();
    if (cell == nullptr) return -1;
    uint32_t p = *cell;
    range >>= 14;
    if (range == 0) return -1;
    uint32_t count = (code - low) / range;
    if (count < p) {
      consume(0, p);
      m.binHit(cell);
    } else {
      consume(p, PpmdModel::binScale);
      m.binEscape(cell);
    }
  } else {
    uint32_t n = c->numSymbols;
    uint32_t listRef = c->u.multi.stateList;
    if (n > 256 || !m.validList(listRef, n)) return -1;
    uint32_t total = c->u.multi.freqSum;
    uint32_t count;
    if (!readCount(total, count)) return -1;
    const PpmdState* list = m.state(listRef);
    uint32_t high = list[0].freqCount;
    if (count < high) {
      consume(0, high);
      m.firstHitFront();
    } else {
      if (m.found == 0) return -1;
      uint32_t i = 1;
      for (; i < n; i++) {
        high += list[i].freqCount;
        if (high > count) break;
      }
      if (i < n) {
        consume(high - list[i].freqCount, high);
        m.firstHitAt(i);
      } else {
        consume(high, total);
        m.firstEscape();
      }
    }
  }

  while (m.found == 0) {
    normalize();
    if (!m.stepDown()) return -1;
    uint32_t escWeight;
    PpmdSee* see = m.escapeEstimator(escWeight);
    if (see == nullptr) return -1;
    uint32_t refs[256];
    uint32_t total;
    int k = m.collectUnmasked(refs, total);
    if (k < 0) return -1;
    uint32_t scale = escWeight + total;
    uint32_t count;
    if (!readCount(scale, count)) return -1;
    if (count < total) {
      uint32_t high = 0;
      int j = 0;
      for (;; j++) {
        high += m.state(refs[j])->freqCount;
        if (high > count) break;
      }
      consume(high - m.state(refs[j])->freqCount, high);
      m.maskedHit(see, refs[j]);
    } else {
      consume(total, scale);
      m.maskedEscape(see, scale, refs, k);
    }
  }

  int s = m.state(m.found)->sym;
  m.afterSymbol();
  normalize();
  return s;
}
