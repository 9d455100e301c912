// LZ encoder: filter choice and filter records, the hand-over to and from
// PPMd blocks, and the streaming of the window through the parsers to the
// block writer.
#include "pack/lz_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pack/code_sections.h"
#include "pack/lz_block_writer.h"
#include "pack/lz_match_finder.h"
#include "pack/lz_parsers.h"

namespace {

const uint32_t lookAhead = 4096;  // bytes kept ahead of the parser while data streams in

}  // namespace

struct LzEncoderState {
  explicit LzEncoderState(int level) : level(level), parser(lzLevelParams(level), finder, writer) {}
  ~LzEncoderState() { delete trial; }

  int level;
  LzEncodeCounts counts;
  bool tablesPerEntry = false;

  // Filters: the choice, the filter of the current entry, the block being
  // collected, and a mirror of the decoder's filter numbering (definitions
  // carry over across solid entries like everything else).
  LzFilterChoice filterChoice;
  FilterParams entryFilter;       // kind none: the entry is not filtered
  bool entryFilterDecided = false;
  uint64_t entryOffset = 0;       // input bytes of the entry before `block`
  std::vector<uint8_t> block;
  uint32_t blockSize = 0;
  int filterNumber[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // by kind
  uint32_t filterCount = 0;
  uint32_t lastFilterNum = 0;
  std::vector<uint32_t> lastFilterLengths;
  // Automatic x86 filtering: only the code ranges of the entry are filtered,
  // and with `blockTrial` a block only when a trial says the filter pays.
  bool codeOnly = false;
  bool blockTrial = false;
  std::vector<CodeRange> codeRanges;
  LzEncoder* trial = nullptr;  // allocated on first need, level trialLevel

  LzMatchFinder finder;
  LzBlockWriter writer{counts};
  LzParser parser;
};

LzEncoder::LzEncoder(int level) {
  if (level < 1) level = 1;
  if (level > 5) level = 5;
  state = new (std::nothrow) LzEncoderState(level);
  const LzParams& params = lzLevelParams(level);
  if (state != nullptr && !state->finder.allocate(lzTablesFor(params), params.rowBits)) {
    delete state;
    state = nullptr;
  }
}

LzEncoder::~LzEncoder() { delete state; }

void LzEncoder::setTablesPerEntry(bool on) { state->tablesPerEntry = on; }

void LzEncoder::beginEntry(bool solid) {
  LzEncoderState& s = *state;
  if (!solid) {
    // A fresh stream: the decoder forgets its window, distances and tables.
    s.finder.startFresh();
    s.parser.hist = LzHistory();
    s.writer.startFresh();
    // The decoder forgets its filters too.
    for (int& n : s.filterNumber) n = -1;
    s.filterCount = 0;
    s.lastFilterNum = 0;
    s.lastFilterLengths.clear();
  }
  s.parser.records.clear();  // none are left by a finished entry
  s.entryFilter = FilterParams();
  s.entryFilterDecided = false;
  s.codeOnly = false;
  s.codeRanges.clear();
  s.entryOffset = 0;
  s.block.clear();
}

namespace {

// Makes room in the window's buffer for `size` more bytes (at most
// maxAppend), and moves the pending records (all ahead of the parse
// position) with the data.
void makeRoom(LzEncoderState& s, size_t size) {
  uint32_t shift = s.finder.makeRoom(uint32_t(std::min<size_t>(size, LzMatchFinder::maxAppend)));
  if (shift != 0)
    for (PendingRecord& r : s.parser.records) r.pos -= shift;
}

// Copies up to maxAppend bytes of `data` into the window; returns how much
// that was (less only when the parser lags too far behind: it then has to
// catch up first).
uint32_t appendToWindow(LzEncoderState& s, const uint8_t* data, size_t size) {
  size = std::min<size_t>(size, LzMatchFinder::maxAppend);
  makeRoom(s, size);
  return s.finder.append(data, size);
}

// Appends bytes to the window and parses all but the last stretch, which
// waits for more data. The parse stops where the pieces of the data end,
// wherever in the buffer the stream began: a stream codes the same in a
// fresh encoder as in one that coded other entries before.
void feed(LzEncoderState& s, const uint8_t* data, size_t size) {
  while (size > 0) {
    uint32_t n = appendToWindow(s, data, size);
    data += n;
    size -= n;
    if (s.finder.filled - s.finder.pos > lookAhead) s.parser.parse(s.finder.filled - lookAhead, s.finder.filled);
  }
}

// Block size per filter: the largest the decoder accepts, in whole rows or
// sample frames (the escape filter may double its block).
uint32_t filterBlockSize(const FilterParams& p) {
  uint32_t n = maxFilterBlock(p.kind);
  switch (p.kind) {
    case StandardFilter::Delta:
    case StandardFilter::Audio:
      return n - n % p.channels;
    case StandardFilter::RgbImage:
      return n - n % p.stride;
    case StandardFilter::ByteEscape:
      return n / 2 - 16;
    default:
      return n;
  }
}

bool filterUsable(const FilterParams& p) {
  switch (p.kind) {
    case StandardFilter::none:
      return false;
    case StandardFilter::Delta:
    case StandardFilter::Audio:
      return p.channels >= 1 && p.channels <= 32;
    case StandardFilter::RgbImage:
      return p.stride >= 6 && p.stride % 3 == 0 && p.stride < maxFilterBlock(p.kind);
    default:
      return true;
  }
}

// Picks the entry's filter from its first bytes.
void decideFilter(LzEncoderState& s, const uint8_t* data, size_t size) {
  s.entryFilterDecided = true;
  s.entryFilter = FilterParams();
  if (s.filterChoice.mode == LzFilterChoice::fixed) {
    s.entryFilter = s.filterChoice.params;
  } else if (s.filterChoice.mode == LzFilterChoice::automatic && s.level >= 3) {
    // Calls alone for PE code, calls and jumps for ELF: the better of the
    // two on Wine's DLLs and on /usr/bin (by 0.1-0.2%).
    CodeSections code;
    if (findCodeSections(data, size, ~uint64_t(0), code)) {
      s.entryFilter.kind = code.elf ? StandardFilter::X86CallJump : StandardFilter::X86Call;
      s.codeOnly = true;
      s.codeRanges = std::move(code.ranges);
    }
  }
  if (!filterUsable(s.entryFilter)) s.entryFilter = FilterParams();
  s.blockSize = s.entryFilter.kind == StandardFilter::none ? 0 : filterBlockSize(s.entryFilter);
}

// Level of the trial coder: fast, and close enough to the others in what
// the filter does to the size.
const int trialLevel = 2;
// Bytes a record and its first definition cost at most, for the trial; the
// filter must also win by half a percent, as the trial coder is not the
// entry's (without the margin, one Wine DLL in 150 came out 0.1% larger).
const size_t recordCost = 80;

// Packed size of `data` as a fresh entry in the trial coder; 0 when it
// cannot be had (the trial then takes the filter).
size_t trialSize(LzEncoderState& s, const uint8_t* data, size_t size) {
  if (s.trial == nullptr) {
    s.trial = new (std::nothrow) LzEncoder(trialLevel);
    if (s.trial == nullptr) return 0;
    if (s.trial->valid()) s.trial->setFilter(LzFilterChoice::none());
  }
  if (!s.trial->valid()) return 0;
  std::vector<uint8_t> packed;
  s.trial->beginEntry(false);
  s.trial->write(data, size, packed);
  s.trial->finishEntry(packed);
  return packed.size();
}

// Transforms one block and queues its filter record, or passes it on as it
// is when the filter cannot represent it (or, for the automatic x86 filter,
// does not make it smaller).
void filterBlock(LzEncoderState& s, const uint8_t* data, uint32_t size) {
  std::vector<uint8_t> t;
  const FilterParams& p = s.entryFilter;
  bool use = size >= 16 && encodeStandardFilter(p, data, size, uint32_t(s.entryOffset), t);
  if (use && s.codeOnly && s.blockTrial) {
    size_t with = trialSize(s, t.data(), t.size());
    size_t without = with == 0 ? 0 : trialSize(s, data, size);
    use = with == 0 || without == 0 || with + recordCost + without / 200 < without;
  }
  if (!use) {
    feed(s, data, size);
    s.entryOffset += size;
    return;
  }
  const uint32_t kind = uint32_t(p.kind);
  PendingRecord r;
  FilterRecordFields& f = r.fields;
  bool isNew = s.filterNumber[kind] < 0;
  if (isNew) {
    s.filterNumber[kind] = int(s.filterCount++);
    s.lastFilterLengths.push_back(0);
    f.code = standardFilterBytecode(p.kind);
    s.counts.filterDefinitions++;
  }
  const uint32_t num = uint32_t(s.filterNumber[kind]);
  f.hasNumber = isNew || num != s.lastFilterNum;
  f.numberField = num + 1;
  s.lastFilterNum = num;
  const uint32_t length = uint32_t(t.size());
  f.hasLength = isNew || s.lastFilterLengths[num] != length;
  f.blockLength = length;
  s.lastFilterLengths[num] = length;
  f.registerMask = filterRegisters(p, f.registers);
  // The block's first byte lands at `filled`, unless the window slides
  // first: feed slides before it copies, so slide here already.
  makeRoom(s, t.size());
  r.pos = s.finder.filled;
  s.parser.records.push_back(std::move(r));
  s.counts.filteredBytes += size;
  feed(s, t.data(), t.size());
  s.entryOffset += size;
}

}  // namespace

void LzEncoder::write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  LzEncoderState& s = *state;
  s.writer.setOutput(&out);
  if (!s.entryFilterDecided && size > 0) decideFilter(s, data, size);
  if (s.entryFilter.kind == StandardFilter::none) {
    feed(s, data, size);
    return;
  }
  while (size > 0) {
    size_t n = std::min<size_t>(s.blockSize - s.block.size(), size);
    if (s.codeOnly) {
      // A block ends where its code range does; bytes between ranges pass.
      uint64_t at = s.entryOffset + s.block.size();
      while (!s.codeRanges.empty() && s.codeRanges.front().offset + s.codeRanges.front().size <= at)
        s.codeRanges.erase(s.codeRanges.begin());
      if (s.codeRanges.empty() || s.codeRanges.front().offset > at) {
        uint64_t gap = s.codeRanges.empty() ? size : s.codeRanges.front().offset - at;
        n = size_t(std::min<uint64_t>(gap, size));
        feed(s, data, n);
        s.entryOffset += n;
        data += n;
        size -= n;
        continue;
      }
      uint64_t end = s.codeRanges.front().offset + s.codeRanges.front().size;
      n = size_t(std::min<uint64_t>(n, end - at));
      s.block.insert(s.block.end(), data, data + n);
      if (s.block.size() == s.blockSize || at + n == end) {
        filterBlock(s, s.block.data(), uint32_t(s.block.size()));
        s.block.clear();
      }
      data += n;
      size -= n;
      continue;
    }
    if (s.block.empty() && n == s.blockSize) {
      filterBlock(s, data, uint32_t(n));  // a whole block straight from the input
    } else {
      s.block.insert(s.block.end(), data, data + n);
      if (s.block.size() == s.blockSize) {
        filterBlock(s, s.block.data(), uint32_t(s.block.size()));
        s.block.clear();
      }
    }
    data += n;
    size -= n;
  }
}

namespace {

// Codes everything written so far, a filter block being collected included;
// `last`: the entry ends after it.
void codeWritten(LzEncoderState& s, std::vector<uint8_t>& out, bool last) {
  s.writer.setOutput(&out);
  if (!s.block.empty()) {
    filterBlock(s, s.block.data(), uint32_t(s.block.size()));
    s.block.clear();
  }
  s.parser.parse(s.finder.filled, s.finder.filled);
  s.writer.writeChunk(last);
}

}  // namespace

void LzEncoder::finishEntry(std::vector<uint8_t>& out) {
  LzEncoderState& s = *state;
  codeWritten(s, out, true);
  s.writer.endEntry(s.tablesPerEntry);
}

void LzEncoder::finishBlockForPpmd(std::vector<uint8_t>& out) {
  codeWritten(*state, out, false);
  state->writer.endForPpmd();
}

void LzEncoder::addHistory(const uint8_t* data, size_t size) {
  LzEncoderState& s = *state;
  LzMatchFinder& f = s.finder;
  s.counts.windowImports += size;
  s.entryOffset += size;  // the filters' file offsets count these bytes too
  while (size > 0) {
    uint32_t n = appendToWindow(s, data, size);
    f.pos = f.filled;  // not coded here
    data += n;
    size -= n;
  }
  // Hashed when LZ resumes; what lies a window back can never be reached.
  if (f.filled - f.inserted > windowBytes) f.inserted = f.filled - windowBytes;
}

uint64_t LzEncoder::windowTotal() const { return state->finder.windowCount; }

const uint8_t* LzEncoder::windowTail(size_t size) const {
  const LzMatchFinder& f = state->finder;
  return f.buf + f.filled - std::min<size_t>(size, f.filled);
}

void LzEncoder::chooseFilter(const uint8_t* head, size_t size) {
  if (!state->entryFilterDecided && size > 0) decideFilter(*state, head, size);
}

void LzEncoder::setFilter(const LzFilterChoice& choice) { state->filterChoice = choice; }

void LzEncoder::setFilterTrial(bool on) { state->blockTrial = on; }

void LzEncoder::setThreads(unsigned threads) { state->parser.setThreads(threads); }

const LzEncodeCounts& LzEncoder::counts() const { return state->counts; }
