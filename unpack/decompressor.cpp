#include "unpack/decompressor.h"

#include <cassert>
#include <cstring>

#include "stream/packed_stream.h"
#include "unpack/filter_entry.h"
#include "unpack/filter_record.h"
#include "unpack/lz_tables.h"

namespace {

// The decoder's bit position held in registers: a 64-bit buffer whose
// most significant bit is the next stream bit, refilled without branches.
// Window stores are byte stores, which may alias anything; locals let the
// compiler keep the position in registers across them.
struct WideBits {
  const uint8_t* buf;
  const uint8_t* next;  // the byte the next refill loads from
  uint64_t bits;        // valid from the top down; stream bits below `count` too
  uint32_t count;       // valid bits, 56..63 after a refill

  WideBits(const uint8_t* buffer, int32_t bytePos, int32_t bitPos)
      : buf(buffer), next(buffer + bytePos), bits(0), count(0) {
    refill();
    skipBits(bitPos);
  }
  // Loads 8 bytes at `next` (the buffer's slack covers reads past the data)
  // and advances by the whole bytes that fitted.
  void refill() {
    uint64_t w;
    std::memcpy(&w, next, 8);
    bits |= __builtin_bswap64(w) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  uint32_t peek16() const { return uint32_t(bits >> 48); }
  void skipBits(int n) {
    bits <<= n;
    count -= uint32_t(n);
  }
  // An n-bit field, 1 <= n <= 16.
  uint32_t readBits(int n) {
    uint32_t v = uint32_t(bits >> (64 - n));
    skipBits(n);
    return v;
  }
  // An n-bit field, 0 <= n <= 16, without a branch for n = 0.
  uint32_t readBitsOrZero(uint32_t n) {
    uint32_t v = uint32_t((bits >> 1) >> (63 - n));
    skipBits(int(n));
    return v;
  }
  // The stream position in the BitReader's terms.
  int32_t bitOffset() const { return int32_t((next - buf) * 8 - count); }
  void store(BitReader& r) const {
    r.bytePos = bitOffset() >> 3;
    r.bitPos = bitOffset() & 7;
  }
};

// Copies `length` bytes from s to d in chunks of W bytes; the last chunk
// overlaps the one before it. Equal to the byte order copy when s and d are
// at least W bytes apart (either way round): a source behind the
// destination holds final bytes before a chunk reads them, and a source
// ahead of it is read before any chunk replaces it. Needs length >= W.
template <uint32_t W>
inline void copyChunks(uint8_t* d, const uint8_t* s, uint32_t length) {
  uint32_t i = 0;
  for (; i + W <= length; i += W) std::memcpy(d + i, s + i, W);
  if (i < length) std::memcpy(d + length - W, s + length - W, W);
}

// A match that neither wraps nor reaches the window end. Closer than the
// chunk width either way, the byte order of the format decides the result:
// a source one byte behind repeats one byte, one 2..7 bytes behind repeats
// a pattern, which is written byte by byte once and then copied in chunks
// from a whole number of periods back; a source closer than 8 bytes ahead
// (a distance just short of the whole window, or one beyond it that the
// mask folds) is copied byte by byte. Always inlined: with two callers an
// -O2 build keeps it out of line, and the call costs the LZ loop about 3%.
__attribute__((always_inline)) inline void copyWithin(uint8_t* win, uint32_t dst, uint32_t src, uint32_t length) {
  uint8_t* d = win + dst;
  const uint8_t* s = win + src;
  const uint32_t gap = src < dst ? dst - src : src - dst;
  if (gap >= 16) {
    // The usual case: the length alone picks the chunk width.
    if (length >= 16) copyChunks<16>(d, s, length);
    else if (length >= 8) copyChunks<8>(d, s, length);
    else if (length >= 4) copyChunks<4>(d, s, length);
    else if (length >= 2) copyChunks<2>(d, s, length);
    else if (length == 1) d[0] = s[0];
  } else if (gap >= 8 && length >= 8) {
    copyChunks<8>(d, s, length);
  } else if (src < dst && gap == 1) {
    std::memset(d, s[0], length);
  } else if (src < dst && gap >= 2 && length >= 24) {
    // A whole number of periods of at least 8 bytes: 8 for periods 2 and
    // 4, 9, 10, 12, 14 for 3, 5, 6, 7.
    const uint32_t period = gap * ((8 + gap - 1) / gap);
    for (uint32_t i = 0; i < period; i++) d[i] = s[i];
    copyChunks<8>(d + period, d, length - period);
  } else if (gap >= 4 && length >= 4) {
    copyChunks<4>(d, s, length);
  } else if (gap >= 2 && length >= 2) {
    copyChunks<2>(d, s, length);
  } else {
    for (uint32_t i = 0; i < length; i++) d[i] = s[i];
  }
}

// ---- Window margins

// The longest LZ match: 224 + 31 + 3 from the last length slot with all its
// extra bits, and 2 for a distance from 0x40000 on. A repeated old distance
// (base + 2) and a repeat of the last match are never longer.
constexpr uint32_t lastLengthSlot = sizeof(lengthBase) - 1;
static_assert(lengthBase[lastLengthSlot] + (1u << lengthBits[lastLengthSlot]) - 1 + 3 + 2 == maxMatch,
              "the longest LZ match follows from the length table");

// Where a match of at most maxMatch bytes (every LZ match) may be copied
// without masking: both runs then end before the window end.
const uint32_t unmaskedLimit = Decompressor::windowSize - maxMatch;

// The window is flushed when at most maxMatch bytes separate the write
// position from unflushed data. A margin of "fewer than maxMatch" would let
// the longest match fill the window exactly up to the unflushed data: the
// write position then equals flushedPos, the window looks empty, and a whole
// window of output is lost.
const uint32_t flushMargin = maxMatch + 1;

// ---- Input margins
//
// The bits a reader consumes must come from valid data (before dataEnd);
// the bytes a peek or a wide load takes beyond them only have to lie inside
// the buffer and its slack. Each position check below refills early enough
// for the reads that follow it up to the next check.

// Bytes that `bits` consumed bits span when they may start anywhere in a byte.
constexpr int32_t bytesSpanned(int32_t bits) { return (7 + bits + 7) / 8; }

// The longest LZ item: main code, length bits, distance code, the distance
// bits above the low four and the low-distance code (15 + 5 + 15 + 14 + 15).
constexpr int32_t maxCode = PrefixCodeTable::maxLength;
constexpr int32_t lzItemBits =
    3 * maxCode + lengthBits[lastLengthSlot] + (distanceSlots.bits[distCount - 1] - 4);
static_assert(lzItemBits == 64, "longest LZ item");
// The most whole bytes one item moves the position on.
constexpr int32_t lzItemBytes = (lzItemBits + 7) / 8;
// The LZ loop checks the position against dataEnd - refillMargin before an
// item. An item, or the flags and length of a filter record after its
// symbol (15 + 8 + 16 bits), then reads valid data only.
static_assert(BitReader::refillMargin >= bytesSpanned(lzItemBits), "an LZ item fits the margin");
static_assert(BitReader::refillMargin >= bytesSpanned(maxCode + 8 + 16), "a record's head fits");
// A wide refill loads 8 bytes from at most 8 bytes past the position; a long
// match's second refill comes at most a main code and its length bits
// later. Items start at or before dataEnd (<= bufferSize), so every load
// stays inside the slack.
constexpr int32_t wideLoadReach = bytesSpanned(maxCode + lengthBits[lastLengthSlot]) + 8 + 8;
static_assert(BitReader::bufferSlack >= wideLoadReach, "wide loads stay inside the buffer");
// A wide refill leaves at least 56 bits: enough for a main code with its
// length bits and a repeat length code, and, after the second refill of a
// long match, for its distance.
static_assert(2 * maxCode + lengthBits[lastLengthSlot] <= 56, "one refill per short item");
static_assert(lzItemBits - maxCode - lengthBits[lastLengthSlot] <= 56, "two refills per long item");

// Before a table header: the alignment (at most 7 bits), the two kind bits
// and 20 code-length entries of at most 8 bits each.
const int32_t tableHeaderMargin = 25;
static_assert(tableHeaderMargin >= bytesSpanned(7 + 2 + 8 * lengthsCount), "table header");
// Before each entry of the code-length table: a code and at most 7 bits of
// repeat count.
const int32_t tableEntryMargin = 5;
static_assert(tableEntryMargin >= bytesSpanned(maxCode + 7), "code-length entry");
// Before each byte of a filter record read from the LZ stream.
const int32_t recordByteMargin = bytesSpanned(8);

// ---- Refill

// The unread bytes move to the front of the buffer once half of it is
// spent. Every refill comes within refillMargin bytes of dataEnd, so
// without the move the data ends below compactFrom + refillMargin and the
// read still gets nearly half a buffer.
const int32_t compactFrom = BitReader::bufferSize / 2;
// Reads ask for whole 16-byte units: decryption works on whole cipher
// blocks, and the last block of a short read is decrypted in place whole.
const int32_t readUnit = 16;

}  // namespace

Decompressor::Decompressor(PackedStream* stream) : stream(stream) {
  ppmd.setInput(&reader, &dataEnd, &refillForPpmd, this);
}

bool Decompressor::refillForPpmd(void* self) { return static_cast<Decompressor*>(self)->refillInput(); }

Decompressor::~Decompressor() {
  clearFilters();
  deleteObject(record);
  memFree(recordBytes);
  if (windowOwned) memFree(window);
}

void Decompressor::setWindow(uint8_t* buffer) {
  if (windowOwned) memFree(window);
  if (buffer != nullptr) {
    window = buffer;
    windowOwned = false;
  } else {
    window = static_cast<uint8_t*>(memNeed(windowSize));
    // Defined contents: a damaged stream may copy from never-written places.
    std::memset(window, 0, windowSize);
    windowOwned = true;
  }
  resetState(false);
}

void Decompressor::clearFilters() {
  for (size_t i = 0; i < filterDefs.size(); i++) deleteObject(filterDefs[i]);
  for (size_t i = 0; i < pendingFilters.size(); i++) deleteObject(pendingFilters[i]);
  filterDefs.clear();
  pendingFilters.clear();
  lastFilterLengths.clear();
  lastFilterNum = 0;
}

void Decompressor::resetState(bool solid) {
  if (!solid) {
    tablesRead = false;
    std::memset(oldDist, 0, sizeof(oldDist));
    lastDist = 0;
    lastLength = 0;
    std::memset(prevLengths, 0, sizeof(prevLengths));
    windowPos = 0;
    flushedPos = 0;
    escapeChar = ppmdDefaultEscape;
    clearFilters();
  }
  reader.resetPosition();
  writtenSize = 0;
  dataEnd = 0;
  safeEnd = 0;
}

bool Decompressor::refillInput() {
  assert(reader.bytePos > dataEnd - BitReader::refillMargin);
  int32_t remaining = dataEnd - reader.bytePos;
  if (remaining < 0) return false;
  if (reader.bytePos > compactFrom) {
    if (remaining > 0) std::memmove(reader.buffer, reader.buffer + reader.bytePos, size_t(remaining));
    reader.bytePos = 0;
    dataEnd = remaining;
  }
  int32_t want = (BitReader::bufferSize - dataEnd) & ~(readUnit - 1);
  assert(want >= BitReader::bufferSize - compactFrom - BitReader::refillMargin - readUnit);
  int got = io != nullptr ? io->readPacked(reader.buffer + dataEnd, size_t(want))
                          : stream->readPacked(reader.buffer + dataEnd, size_t(want));
  if (got > 0) dataEnd += got > want ? want : got;
  assert(dataEnd <= BitReader::bufferSize);
  safeEnd = dataEnd - BitReader::refillMargin;
  return got != -1;
}

bool Decompressor::readCodeTables() {
  if (reader.bytePos > dataEnd - tableHeaderMargin && !refillInput()) return false;
  reader.alignToByte();
  uint32_t v = reader.peek16();
  if (v & 0x8000) {
    // A PPMd block: its decoder reads the block header from this same byte.
    blockKind = blockPpmd;
    return ppmd.startBlock(escapeChar);
  }
  blockKind = blockLz;
  prevLowDist = 0;
  lowDistRepeat = 0;
  if (counts != nullptr) {
    counts->tableHeaders++;
    if (v & 0x4000) counts->keptTableHeaders++;
  }
  if (!(v & 0x4000)) std::memset(prevLengths, 0, sizeof(prevLengths));
  reader.skipBits(2);

  uint8_t lengths[lengthsCount];
  for (uint32_t i = 0; i < lengthsCount;) {
    uint32_t x = reader.readBits(4);
    if (x != 15) {
      lengths[i++] = uint8_t(x);
      continue;
    }
    uint32_t z = reader.readBits(4);
    if (z == 0) {
      lengths[i++] = 15;
      continue;
    }
    for (uint32_t run = z + 2; run > 0 && i < lengthsCount; run--) lengths[i++] = 0;
  }
  lengthsCode.buildCode(lengths, lengthsCount);

  uint8_t table[tableCount];
  for (uint32_t i = 0; i < tableCount;) {
    if (reader.bytePos > dataEnd - tableEntryMargin && !refillInput()) return false;
    uint32_t s = lengthsCode.decodeSymbol(reader);
    if (s < 16) {
      table[i] = uint8_t((s + prevLengths[i]) & 15);
      i++;
    } else if (s < 18) {
      uint32_t count = s == 16 ? reader.readBits(3) + 3 : reader.readBits(7) + 11;
      // A copy before the first length copies a previous length of 0.
      uint8_t prev = i > 0 ? table[i - 1] : 0;
      for (; count > 0 && i < tableCount; count--) table[i++] = prev;
    } else {
      uint32_t count = s == 18 ? reader.readBits(3) + 3 : reader.readBits(7) + 11;
      for (; count > 0 && i < tableCount; count--) table[i++] = 0;
    }
  }
  tablesRead = true;
  if (reader.bytePos > dataEnd) return false;
  mainCode.buildCode(table, mainCount);
  distCode.buildCode(table + mainCount, distCount);
  lowDistCode.buildCode(table + mainCount + distCount, lowDistCount);
  repLenCode.buildCode(table + mainCount + distCount + lowDistCount, repLenCount);
  std::memcpy(prevLengths, table, sizeof(prevLengths));
  return true;
}

bool Decompressor::readBlockEnd() {
  uint32_t v = reader.peek16();
  if (v & 0x8000) {
    if (counts != nullptr) counts->blockEnds++;
    reader.skipBits(1);
    tablesRead = false;
    return readCodeTables();
  }
  if (counts != nullptr) counts->entryEnds++;
  reader.skipBits(2);
  tablesRead = !(v & 0x4000);
  return false;
}

bool Decompressor::readFilterFromLz() {
  if (counts != nullptr) counts->filterRecords++;
  uint32_t flags = reader.readBits(8);
  uint32_t length = (flags & 7) + 1;
  if (length == 7) {
    length = reader.readBits(8) + 7;
  } else if (length == 8) {
    length = reader.readBits(16);
  }
  if (recordBytes == nullptr) recordBytes = static_cast<uint8_t*>(memNeed(FilterRecord::maxRecordBytes));
  // Every byte is consumed from the stream; the record is the first 0x8000.
  for (uint32_t i = 0; i < length; i++) {
    if (reader.bytePos > dataEnd - recordByteMargin && !refillInput() && i + 1 < length) return false;
    uint8_t b = uint8_t(reader.readBits(8));
    if (i < FilterRecord::maxRecordBytes) recordBytes[i] = b;
  }
  return addFilter(flags, recordBytes, length);
}

bool Decompressor::readFilterFromPpm() {
  if (counts != nullptr) counts->filterRecords++;
  int flags = ppmd.decodeChar();
  if (flags < 0) return false;
  uint32_t length = (uint32_t(flags) & 7) + 1;
  if (length == 7) {
    int b = ppmd.decodeChar();
    if (b < 0) return false;
    length = uint32_t(b) + 7;
  } else if (length == 8) {
    int high = ppmd.decodeChar();
    if (high < 0) return false;
    int lowByte = ppmd.decodeChar();
    if (lowByte < 0) return false;
    length = uint32_t(high) << 8 | uint32_t(lowByte);
  }
  if (recordBytes == nullptr) recordBytes = static_cast<uint8_t*>(memNeed(FilterRecord::maxRecordBytes));
  // Every character is consumed; the record is the first 0x8000.
  for (uint32_t i = 0; i < length; i++) {
    int c = ppmd.decodeChar();
    if (c < 0) return false;
    if (i < FilterRecord::maxRecordBytes) recordBytes[i] = uint8_t(c);
  }
  return addFilter(uint32_t(flags), recordBytes, length);
}

bool Decompressor::addFilter(uint32_t flags, const uint8_t* bytes, uint32_t length) {
  vm.ensureMemory();
  if (record == nullptr) record = newObject<FilterRecord>();
  // The record is checked whole before anything is scheduled: a damaged one
  // changes no state (decoding stops either way).
  FilterRecordContext context;
  context.defCount = uint32_t(filterDefs.size());
  context.lastLengthCount = uint32_t(lastFilterLengths.size());
  context.lastFilterNum = lastFilterNum;
  FilterRecord& rec = *record;
  if (!parseFilterRecord(flags, bytes, length, context, rec)) return false;
  if (rec.clearAll) clearFilters();
  const uint32_t n = rec.filterNum;
  lastFilterNum = n;

  FilterEntry* def;
  if (rec.isNew) {
    def = newObject<FilterEntry>();
    filterDefs.push(def);
    lastFilterLengths.push(0);
  } else {
    def = filterDefs[n];
    def->execCount++;
  }

  FilterEntry* run = newObject<FilterEntry>();
  // Compact the runs in place and take the first free slot after them.
  size_t used = 0;
  for (size_t i = 0; i < pendingFilters.size(); i++) {
    if (pendingFilters[i] == nullptr) continue;
    pendingFilters[used] = pendingFilters[i];
    if (used != i) pendingFilters[i] = nullptr;
    used++;
  }
  if (used == pendingFilters.size()) pendingFilters.push(run);
  else pendingFilters[used] = run;
  run->execCount = def->execCount;

  const uint32_t s = rec.blockStart;
  run->blockStart = (windowPos + s) & windowMask;
  run->blockLength = rec.hasLength ? rec.blockLength
                                   : (n < lastFilterLengths.size() ? lastFilterLengths[n] : 0);
  run->deferred = flushedPos != windowPos && s >= ((flushedPos - windowPos) & windowMask);
  lastFilterLengths[n] = run->blockLength;

  uint32_t* regs = run->program.initRegisters;
  for (uint32_t i = 0; i < 7; i++) regs[i] = 0;
  regs[3] = FilterVm::globalAddress;
  regs[4] = run->blockLength;
  regs[5] = run->execCount;
  for (uint32_t i = 0; i < 7; i++)
    if (rec.registerMask & (1u << i)) regs[i] = rec.registers[i];

  if (rec.isNew) vm.prepare(rec.code, rec.codeSize, def->program);
  run->program.shareCodeOf(def->program);
  run->program.setRunGlobals(run->blockLength, run->execCount, rec.global, rec.globalSize);
  return true;
}

bool Decompressor::decodePpmItem() {
  // Nearly every item is a literal: take a run of them here, stopping where
  // the decode loop has work to do (refill the input, flush the window), so
  // that its checks run as if it had taken each literal itself.
  for (;;) {
    int c = ppmd.decodeChar();
    if (c < 0) return false;
    if (c == escapeChar) break;
    window[windowPos] = uint8_t(c);
    windowPos = (windowPos + 1) & windowMask;
    if (reader.bytePos > safeEnd) return true;
    if (flushedPos != windowPos && ((flushedPos - windowPos) & windowMask) < flushMargin) return true;
  }
  int e = ppmd.decodeChar();
  switch (e) {
    case ppmdCodeTables:  // an LZ table header follows (or another PPMd block header)
      return readCodeTables();
    case ppmdCodeEnd:  // end of the entry's data
    case -1:
      return false;
    case ppmdCodeFilter:
      return readFilterFromPpm();
    case ppmdCodeMatch: {
      int d0 = ppmd.decodeChar();
      if (d0 < 0) return false;
      int d1 = ppmd.decodeChar();
      if (d1 < 0) return false;
      int d2 = ppmd.decodeChar();
      if (d2 < 0) return false;
      int l = ppmd.decodeChar();
      if (l < 0) return false;
      uint32_t length = uint32_t(l) + 32;
      uint32_t distance = (uint32_t(d0) << 16 | uint32_t(d1) << 8 | uint32_t(d2)) + 2;
      // This form reaches 287 bytes, beyond the loop's margin: write out
      // what the copy would otherwise overrun (or fill exactly, which would
      // make the window look empty).
      if (flushedPos != windowPos && ((flushedPos - windowPos) & windowMask) <= length) flushWindow();
      copyMatch(length, distance);
      return true;
    }
    case ppmdCodeRun: {
      int l = ppmd.decodeChar();
      if (l < 0) return false;
      copyMatch(uint32_t(l) + 4, 1);
      return true;
    }
    default:  // 1, or a code without meaning: the escape byte itself
      window[windowPos++] = uint8_t(escapeChar);
      return true;
  }
}

void Decompressor::writeLimited(const uint8_t* data, uint32_t size) {
  if (writtenSize >= destSize || size == 0) return;
  uint64_t left = destSize - writtenSize;
  size_t n = size_t(left < size ? left : size);
  if (io != nullptr) io->writeUnpacked(data, n);
  else stream->writeUnpacked(data, n);
  writtenSize += size;
}

void Decompressor::writeArea(uint32_t from, uint32_t to) {
  if (to < from) {
    writeLimited(window + from, windowSize - from);
    writeLimited(window, to);
  } else {
    writeLimited(window + from, to - from);
  }
}

void Decompressor::writeWhole(const uint8_t* data, uint32_t size) {
  if (size == 0) return;
  if (io != nullptr) io->writeUnpacked(data, size);
  else stream->writeUnpacked(data, size);
  writtenSize += size;
}

void Decompressor::runFilter(FilterEntry& entry) {
  FilterProgram& program = entry.program;
  program.output = nullptr;
  program.outputSize = 0;
  if (program.globalData.size == 0) return;
  program.setWrittenSize(writtenSize);
  vm.execute(program);
  if (counts != nullptr) counts->filterRuns++;
}

void Decompressor::flushWindow() {
  uint32_t start = flushedPos;
  uint32_t avail = (windowPos - start) & windowMask;
  for (size_t i = 0; i < pendingFilters.size(); i++) {
    FilterEntry* f = pendingFilters[i];
    if (f == nullptr) continue;
    if (f->deferred) {
      f->deferred = false;
      continue;
    }
    const uint32_t blockStart = f->blockStart;
    const uint32_t blockLength = f->blockLength;
    if (((blockStart - start) & windowMask) >= avail) continue;
    if (start != blockStart) {
      writeArea(start, blockStart);
      start = blockStart;
      avail = (windowPos - start) & windowMask;
    }
    if (blockLength > avail) {
      // The range is not complete yet: what follows waits for the next flush.
      for (size_t j = i; j < pendingFilters.size(); j++)
        if (pendingFilters[j] != nullptr) pendingFilters[j]->deferred = false;
      flushedPos = start;
      return;
    }
    const uint32_t end = (blockStart + blockLength) & windowMask;
    if (blockStart < end || end == 0) {
      vm.setMemory(0, window + blockStart, blockLength);
    } else {
      uint32_t tail = windowSize - blockStart;
      vm.setMemory(0, window + blockStart, tail);
      vm.setMemory(tail, window, end);
    }
    runFilter(*f);
    const uint8_t* output = f->program.output;
    uint32_t outputSize = f->program.outputSize;
    deleteObject(f);
    pendingFilters[i] = nullptr;
    // Runs over the same range whose input is this run's output form a chain.
    while (i + 1 < pendingFilters.size()) {
      FilterEntry* next = pendingFilters[i + 1];
      if (next == nullptr || next->blockStart != blockStart || next->blockLength != outputSize ||
          next->deferred)
        break;
      vm.setMemory(0, output, outputSize);
      runFilter(*next);
      if (counts != nullptr) counts->chainedRuns++;
      output = next->program.output;
      outputSize = next->program.outputSize;
      i++;
      deleteObject(next);
      pendingFilters[i] = nullptr;
    }
    // Filtered blocks are written whole, also past destSize.
    writeWhole(output, outputSize);
    start = end;
    avail = (windowPos - start) & windowMask;
  }
  writeArea(start, windowPos);
  flushedPos = windowPos;
}

void Decompressor::copyMatch(uint32_t length, uint32_t distance) {
  uint32_t src = (windowPos - distance) & windowMask;
  uint32_t dst = windowPos;
  if (src < unmaskedLimit && dst < unmaskedLimit && length <= maxMatch) {
    copyWithin(window, dst, src, length);
    windowPos = dst + length;
    return;
  }
  if (counts != nullptr) counts->crossWindowEnd++;
  for (uint32_t i = 0; i < length; i++) {
    window[dst] = window[src];
    src = (src + 1) & windowMask;
    dst = (dst + 1) & windowMask;
  }
  windowPos = dst;
}

void Decompressor::pushDistance(uint32_t distance) {
  oldDist[3] = oldDist[2];
  oldDist[2] = oldDist[1];
  oldDist[1] = oldDist[0];
  oldDist[0] = distance;
}

bool Decompressor::decodeLz() {
  // The main loop of the LZ block: the loop-top checks of decode (refill
  // margin, unflushed data ahead) run before every item, with the bit
  // position held in registers between the calls out.
  WideBits bits(reader.buffer, reader.bytePos, reader.bitPos);
  uint8_t* const win = window;
  uint32_t pos = windowPos;
  // Members that only the calls out change, in locals: window stores may
  // alias them.
  int32_t inputEnd = safeEnd;
  uint32_t unflushed = flushedPos;
  bool result = true;
  // Items that follow without the checks: an item takes at most lzItemBits
  // of input and writes at most maxMatch bytes, so the checks cannot stop
  // any of the next `unchecked` items, and skipping them changes nothing.
  int32_t unchecked = 0;
  // The caller has made the checks for the first item.
  for (bool first = true;; first = false) {
    pos &= windowMask;
    if (--unchecked < 0) {
      const int32_t inputPos = bits.bitOffset() >> 3;
      if (!first) {
        if (inputPos > inputEnd) break;  // the caller refills
        if (unflushed != pos && ((unflushed - pos) & windowMask) < flushMargin) break;
      }
      const uint32_t ahead = unflushed == pos ? windowSize : (unflushed - pos) & windowMask;
      const int32_t byInput = inputPos <= inputEnd ? (inputEnd - inputPos) / lzItemBytes : 0;
      const int32_t byWindow = ahead >= flushMargin ? int32_t((ahead - flushMargin) / maxMatch) : 0;
      unchecked = byInput < byWindow ? byInput : byWindow;
    } else {
      // What the skipped checks would have found.
      assert((bits.bitOffset() >> 3) <= inputEnd);
      assert(unflushed == pos || ((unflushed - pos) & windowMask) >= flushMargin);
    }
    // Every item starts inside the valid data (wideLoadReach relies on it).
    assert((bits.bitOffset() >> 3) <= dataEnd);
    // 56 bits: a main code, length bits and a repeat length code or short
    // distance bits; a long match refills once more for its distance.
    bits.refill();

    uint32_t s = mainCode.decodeSymbol(bits);
    if (s < symEndOfBlock) {
      win[pos] = uint8_t(s);
      // At least 41 bits are left, more than any item reads before its own
      // refill: when the checks let one more item pass, it follows at once.
      if (unchecked <= 0) {
        pos++;
        continue;
      }
      unchecked--;
      pos = (pos + 1) & windowMask;
      s = mainCode.decodeSymbol(bits);
      if (s < symEndOfBlock) {
        win[pos++] = uint8_t(s);
        continue;
      }
    }
    uint32_t length, distance;
    if (s >= symLongMatch) {
      uint32_t k = s - symLongMatch;
      length = lengthBase[k] + 3 + bits.readBitsOrZero(lengthExtraBits(k));
      bits.refill();
      uint32_t slot = distCode.decodeSymbol(bits);
      distance = distanceSlots.base[slot] + 1;
      uint32_t b = distanceSlots.bits[slot];
      if (slot <= 9) {
        distance += bits.readBitsOrZero(b);
      } else {
        distance += bits.readBitsOrZero(b - 4) << 4;
        if (lowDistRepeat > 0) {
          lowDistRepeat--;
          distance += uint32_t(prevLowDist);
        } else {
          uint32_t low = lowDistCode.decodeSymbol(bits);
          if (low == lowDistRepeatSym) {
            lowDistRepeat = lowDistRepeatCount;
            distance += uint32_t(prevLowDist);
            if (counts != nullptr) counts->lowDistRepeats++;
          } else {
            distance += low;
            prevLowDist = int32_t(low);
          }
        }
      }
      length += lengthBonus(distance);
      pushDistance(distance);
      if (counts != nullptr) counts->longMatches++;
    } else if (s >= symShortMatch) {
      uint32_t k = s - symShortMatch;
      distance = shortBase[k] + 1 + bits.readBits(shortBits[k]);
      length = 2;
      pushDistance(distance);
      if (counts != nullptr) counts->shortMatches++;
    } else if (s >= symOldDistance) {
      uint32_t n = s - symOldDistance;
      distance = oldDist[n];
      // The entries before n move up by one, without a branch on n.
      const uint32_t d0 = oldDist[0], d1 = oldDist[1], d2 = oldDist[2];
      oldDist[3] = n >= 3 ? d2 : oldDist[3];
      oldDist[2] = n >= 2 ? d1 : d2;
      oldDist[1] = n >= 1 ? d0 : d1;
      oldDist[0] = distance;
      uint32_t k = repLenCode.decodeSymbol(bits);
      length = lengthBase[k] + 2 + bits.readBitsOrZero(lengthExtraBits(k));
      if (counts != nullptr) counts->oldDistance[n]++;
    } else if (s == symRepeatLast) {
      if (counts != nullptr) counts->repeatLast++;
      if (lastLength == 0) continue;
      length = lastLength;
      distance = lastDist;
    } else {
      // 256 (end of block) or 257 (filter record): calls out with the
      // reader's own state.
      bits.store(reader);
      windowPos = pos;
      bool ok = s == symEndOfBlock ? readBlockEnd() : readFilterFromLz();
      bits = WideBits(reader.buffer, reader.bytePos, reader.bitPos);
      pos = windowPos;
      inputEnd = safeEnd;
      unflushed = flushedPos;
      unchecked = 0;
      if (!ok) {
        result = false;
        break;
      }
      // A new table header may have switched the block to PPMd.
      if (blockKind != blockLz) break;
      continue;
    }
    lastDist = distance;
    lastLength = length;
    const uint32_t src = (pos - distance) & windowMask;
    assert(length <= maxMatch);
    if (src < unmaskedLimit && pos < unmaskedLimit) {
      copyWithin(win, pos, src, length);
      pos += length;
    } else {
      windowPos = pos;
      copyMatch(length, distance);
      pos = windowPos;
    }
  }
  bits.store(reader);
  windowPos = pos;
  return result;
}

void Decompressor::decode(int unpVer, bool solid) {
  if (unpVer != unpVerPlain && unpVer != unpVerHashVariant) return;
  if (window == nullptr) setWindow(nullptr);
  resetState(solid);
  if (!refillInput()) return;
  if ((!solid || !tablesRead) && !readCodeTables()) return;
  for (;;) {
    windowPos &= windowMask;
    if (reader.bytePos > safeEnd && !refillInput()) break;
    if (flushedPos != windowPos && ((flushedPos - windowPos) & windowMask) < flushMargin) {
      flushWindow();
      if (writtenSize > destSize) return;
    }
    if (blockKind == blockPpmd) {
      if (!decodePpmItem()) break;
      continue;
    }
    if (!decodeLz()) break;
  }
  flushWindow();
}
