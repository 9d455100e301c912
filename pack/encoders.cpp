// The entry data encoders: store, the LZ coder, PPMd, and the -m5 mix of
// the two coders, behind one interface.
#include <algorithm>
#include <memory>

#include "archive/format.h"
#include "pack/code_sections.h"
#include "pack/decode_budget.h"
#include "pack/entry_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/ppmd_encoder.h"
#include "pack/writer_options.h"

namespace {

class StoreEncoder : public EntryEncoder {
 public:
  uint8_t method() const override { return methodStore; }
  uint8_t unpVer() const override { return unpVerPlain; }
  bool supportsSolid() const override { return false; }
  bool beginEntry(bool, PackedSink* sink) override {
    out = sink;
    return true;
  }
  bool encode(const uint8_t* data, size_t size) override { return out->writePacked(data, size); }
  bool endEntry() override { return true; }

 private:
  PackedSink* out = nullptr;
};

// The LZ coder appends to a vector; the packed bytes are passed on whenever
// a call returns, so memory stays bounded by the coder's own output chunks.
//
// An entry that begins a stream afresh and holds x86 code is also coded by
// a twin coder without the filter, and the smaller coding is written: the
// filter never makes such an entry larger. Both codings are held until the
// entry ends, up to twinLimit input bytes; past that the filtered one goes
// on alone, trying the filter block by block. The twin taken becomes the
// coder, in step with the decoder. Solid entries take the filter as it is.
class LzEntryEncoder : public EntryEncoder {
 public:
  static constexpr size_t twinLimit = size_t(64) << 20;

  LzEntryEncoder(int level, const LzFilterChoice& filter)
      : lz(new LzEncoder(level)), level(level), filter(filter) {
    if (lz->valid()) lz->setFilter(filter);
  }
  bool valid() const { return lz->valid(); }
  void setThreads(unsigned threads) override {
    lz->setThreads(threads);
    threadCount = threads;
  }
  uint8_t method() const override { return uint8_t(methodStore + level); }
  uint8_t unpVer() const override { return uint8_t(lz->unpackVersion()); }
  bool supportsSolid() const override { return true; }
  bool beginEntry(bool solid, PackedSink* sink) override {
    out = sink;
    fresh = !solid;
    started = twinning = false;
    twinInput = 0;
    lz->setFilterTrial(false);
    lz->beginEntry(solid);
    return true;
  }
  bool encode(const uint8_t* data, size_t size) override {
    if (!started && size > 0) startTwin(data, size);
    if (!twinning) buffer.clear();
    lz->write(data, size, buffer);
    if (twinning) {
      twin->write(data, size, twinBuffer);
      twinInput += size;
      if (twinInput > twinLimit) {
        // Too long to hold: the twin stops (it begins afresh when used
        // again), and the filter is tried block by block from here on.
        twinning = false;
        lz->setFilterTrial(true);
        std::vector<uint8_t>().swap(twinBuffer);
      }
    }
    return twinning || flush();
  }
  bool endEntry() override {
    if (!twinning) buffer.clear();
    lz->finishEntry(buffer);
    if (twinning) {
      twin->finishEntry(twinBuffer);
      twinning = false;
      if (twinBuffer.size() <= buffer.size()) {
        lz.swap(twin);
        lz->setFilter(filter);
        twin->setFilter(LzFilterChoice::none());
        buffer.swap(twinBuffer);
      }
      std::vector<uint8_t>().swap(twinBuffer);
    }
    return flush();
  }

 private:
  // The twin only for a fresh stream (a solid entry must go on with the
  // coder the decoder followed) whose first bytes hold x86 code.
  void startTwin(const uint8_t* data, size_t size) {
    started = true;
    CodeSections code;
    if (!fresh || filter.mode != LzFilterChoice::automatic || level < 3 ||
        !findCodeSections(data, size, ~uint64_t(0), code))
      return;
    if (twin == nullptr) {
      twin.reset(new LzEncoder(level));
      if (twin->valid()) twin->setFilter(LzFilterChoice::none()), twin->setThreads(threadCount);
    }
    if (!twin->valid()) return;
    twin->beginEntry(false);
    twinning = true;
  }
  bool flush() {
    bool ok = buffer.empty() || out->writePacked(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  }
  std::unique_ptr<LzEncoder> lz, twin;
  int level;
  LzFilterChoice filter;
  PackedSink* out = nullptr;
  std::vector<uint8_t> buffer, twinBuffer;
  bool fresh = false, started = false, twinning = false;
  size_t twinInput = 0;
  unsigned threadCount = 1;
};

// PPMd, passed on like the LZ coder's output.
class PpmdEntryEncoder : public EntryEncoder {
 public:
  explicit PpmdEntryEncoder(const PpmdEncoderOptions& options) : ppmd(options) {}
  uint8_t method() const override { return methodStore + 5; }
  uint8_t unpVer() const override { return uint8_t(ppmd.unpackVersion()); }
  bool supportsSolid() const override { return true; }
  bool beginEntry(bool solid, PackedSink* sink) override {
    out = sink;
    ppmd.beginEntry(solid);
    return true;
  }
  bool encode(const uint8_t* data, size_t size) override {
    buffer.clear();
    ppmd.write(data, size, buffer);
    return flush();
  }
  bool endEntry() override {
    buffer.clear();
    ppmd.finishEntry(buffer);
    return flush();
  }
  bool lastEntryPpmd() const override { return true; }

 private:
  bool flush() {
    bool ok = buffer.empty() || out->writePacked(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  }
  PpmdEncoder ppmd;
  PackedSink* out = nullptr;
  std::vector<uint8_t> buffer;
};

// Text for the segment choice: printable ASCII and the usual white space;
// bytes above 0x7F count a quarter (UTF-8 text has some, code has many).
bool looksLikeText(const uint8_t* data, size_t size) {
  size_t control = 0, high = 0;
  for (size_t i = 0; i < size; i++) {
    uint8_t c = data[i];
    if (c >= 0x80) high++;
    else if ((c < 32 && c != 9 && c != 10 && c != 12 && c != 13) || c == 127) control++;
  }
  return (control + high / 4) * 20 <= size;
}

// -m5: the entry's data is cut into segments, and each goes to the coder
// that pays for it; both switch inside an entry and carry their state
// across solid entries (the decoder shares its window and distances between
// them). Segments are told apart as text or binary; per kind, both coders
// code a sample of it as a fresh entry and PPMd is taken only when clearly
// smaller, as it decodes more slowly. Until a kind has a sample of its own,
// text goes to PPMd and binary data to LZ. Pieces too small to pay for a
// switch stay with the coder in use. PPMd decodes much more slowly than LZ:
// a segment goes to it only while the stream's estimated extraction time
// stays within the DecodeBudget (1.5x of all LZ), else to LZ.
//
// A non-solid entry outside a solid group that fits one segment is coded
// by both coders, and LZ also without the x86 filter when it filtered, and
// the smallest is written: the LZ coding taken goes on as the LZ coder, and
// a coder not taken is out of step with the decoder and starts afresh at
// the next entry. Larger non-solid entries try
// the filter block by block (LzEncoder::setFilterTrial); solid ones take it.
class MixedEntryEncoder : public EntryEncoder {
 public:
  static constexpr size_t segmentSize = size_t(256) << 10;
  static constexpr size_t pieceSize = size_t(16) << 10;
  static constexpr size_t minSwitch = size_t(32) << 10;
  static constexpr size_t minTrial = size_t(256) << 10;
  static constexpr size_t minGroupTrial = size_t(64) << 10;

  MixedEntryEncoder(int level, const LzFilterChoice& filter, const PpmdEncoderOptions& options)
      : lz(level), ppmd(options), level(level), filter(filter), ppmdOptions(options) {
    if (lz.valid()) lz.setFilter(filter);
  }
  bool valid() const { return lz.valid(); }
  void setThreads(unsigned threads) override { lz.setThreads(threads); }
  uint8_t method() const override { return methodStore + 5; }
  uint8_t unpVer() const override { return uint8_t(lz.unpackVersion()); }
  bool supportsSolid() const override { return true; }
  size_t groupSampleSize() const override { return ppmdTrialSample; }
  void chooseForGroup(const uint8_t* data, size_t size) override {
    grouped = true;
    for (Kind& k : kinds) k = Kind();
    for (size_t off = 0; off < size; off += pieceSize) {
      size_t n = std::min(pieceSize, size - off);
      Kind& k = kinds[looksLikeText(data + off, n) ? 0 : 1];
      k.sample.insert(k.sample.end(), data + off, data + off + n);
    }
    // The group's later segments repeat these bytes: a kind seen too little
    // here collects a sample of its own.
    for (Kind& k : kinds) {
      if (k.sample.size() >= minGroupTrial) decide(k);
      k.sample.clear();
    }
  }
  bool lastEntryPpmd() const override { return usedPpmd; }

  bool coderCounts(LzEncodeCounts* lzOut, PpmdEncodeCounts* ppmdOut) const override {
    *lzOut = lz.counts();
    *ppmdOut = ppmd.counts();
    return true;
  }

  bool beginEntry(bool solid, PackedSink* sink) override {
    out = sink;
    entrySolid = solid;
    entryStart = true;
    coded = false;
    usedPpmd = false;
    active = none;
    segment.clear();
    classified = 0;
    if (!solid) {
      previous = none;
      budget.reset();
      if (!grouped)
        for (Kind& k : kinds) k = Kind();
    }
    lz.setFilterTrial(!solid);
    lz.beginEntry(solid && !lzStale);
    ppmd.beginEntry(solid && !ppmdStale);
    if (!solid || ppmdStale) synced = lz.windowTotal();
    lzStale = ppmdStale = false;
    budget.addFile();
    return true;
  }
  bool encode(const uint8_t* data, size_t size) override {
    segment.insert(segment.end(), data, data + size);
    return cutSegments(false);
  }
  bool endEntry() override {
    if (!coded && !entrySolid && !grouped) return trialEntry();
    if (!cutSegments(true) || !codeSegment(segment.size())) return false;
    if (active == ppmdCoder) {
      ppmd.finishEntry(buffer);
    } else {
      lz.finishEntry(buffer);
      syncPpmd();
    }
    return flush();
  }

 private:
  enum Coder { none, lzCoder, ppmdCoder };
  // What is known of one kind of data (0 text, 1 binary).
  struct Kind {
    Coder verdict = none;
    std::vector<uint8_t> sample;
  };

  // Both coders on the sample as fresh entries.
  void decide(Kind& k) {
    LzEncoder trialLz(level);
    std::vector<uint8_t> packed;
    size_t lzSize = ~size_t(0);
    if (trialLz.valid()) {
      trialLz.setFilter(filter);
      trialLz.beginEntry(false);
      trialLz.write(k.sample.data(), k.sample.size(), packed);
      trialLz.finishEntry(packed);
      lzSize = packed.size();
    }
    size_t ppmdSize = ppmdTrialSize(k.sample.data(), k.sample.size(), ppmdOptions);
    k.verdict = pays(ppmdSize, lzSize) ? ppmdCoder : lzCoder;
    std::vector<uint8_t>().swap(k.sample);
  }
  static bool pays(size_t ppmdSize, size_t lzSize) {
    return lzSize != 0 && ppmdSize * 100 <= lzSize * size_t(100 - ppmdMarginPercent);
  }

  Coder choose(const uint8_t* data, size_t size, bool text) {
    Kind& k = kinds[text ? 0 : 1];
    if (k.verdict == none) {
      size_t n = std::min(size, ppmdTrialSample - k.sample.size());
      k.sample.insert(k.sample.end(), data, data + n);
      if (k.sample.size() >= minTrial) decide(k);
    }
    Coder want = k.verdict != none ? k.verdict : text ? ppmdCoder : lzCoder;
    if (size < minSwitch) {
      // Too small to pay for a switch, or to open the stream in a coder that
      // the rest of the data does not want.
      Coder other = kinds[text ? 1 : 0].verdict;
      if (previous != none) want = previous;
      else if (k.verdict == none && other != none) want = other;
    }
    return want;
  }

  // Classifies the collected bytes piece by piece and codes a segment where
  // the kind changes or it is full; `final`: the entry's last bytes, a short
  // tail joins the segment before it.
  bool cutSegments(bool final) {
    while (segment.size() - classified >= pieceSize || (final && classified < segment.size())) {
      size_t n = std::min(pieceSize, segment.size() - classified);
      bool text = looksLikeText(segment.data() + classified, n);
      if (classified == 0) {
        segmentText = text;
      } else if (text != segmentText && n == pieceSize) {
        if (!codeSegment(classified)) return false;
        continue;
      }
      classified += n;
      if (classified >= segmentSize && !codeSegment(classified)) return false;
    }
    return true;
  }

  // Codes the first `size` collected bytes with the coder chosen for them.
  bool codeSegment(size_t size) {
    if (size == 0) return true;
    const uint8_t* data = segment.data();
    if (entryStart) lz.chooseFilter(data, size);
    entryStart = false;
    Coder c = choose(data, size, segmentText);
    if (c == ppmdCoder && !budget.allowsPpmd(size)) c = lzCoder;
    if (c == ppmdCoder) {
      budget.addPpmd(size);
      if (active != ppmdCoder) {
        lz.finishBlockForPpmd(buffer);
        syncPpmd();
      }
      ppmd.write(data, size, buffer);
      lz.addHistory(data, size);
      synced = lz.windowTotal();
      usedPpmd = true;
    } else {
      if (active == ppmdCoder) ppmd.finishBlockForTables(buffer);
      budget.addLz(size);
      lz.write(data, size, buffer);
      syncPpmd();
    }
    active = previous = c;
    coded = true;
    segment.erase(segment.begin(), segment.begin() + ptrdiff_t(size));
    classified = 0;
    return flush();
  }

  // Window bytes of LZ blocks, for later PPMd matches.
  void syncPpmd() {
    uint64_t n = lz.windowTotal() - synced;
    if (n != 0) ppmd.addHistory(lz.windowTail(size_t(n)), size_t(n));
    synced = lz.windowTotal();
  }

  bool trialEntry() {
    std::vector<uint8_t> a, b, c;
    lz.setFilterTrial(false);  // the whole entry is tried without the filter below
    const uint64_t filteredBefore = lz.counts().filteredBytes;
    if (!segment.empty()) lz.write(segment.data(), segment.size(), a);
    lz.finishEntry(a);
    const bool tryPlain = lz.counts().filteredBytes != filteredBefore && plainLzReady();
    if (tryPlain) {
      plainLz->beginEntry(false);
      plainLz->write(segment.data(), segment.size(), c);
      plainLz->finishEntry(c);
      if (c.size() < a.size()) {
        // The plain coder followed the decoder: it goes on as the coder.
        a.swap(c);
        lz.swap(*plainLz);
        lz.setFilter(filter);
        plainLz->setFilter(LzFilterChoice::none());
      }
    }
    // PPMd only where its decoding time would be allowed; left out, it is
    // out of step and starts afresh at the next entry.
    bool tryPpmd = budget.allowsPpmd(segment.size());
    if (tryPpmd) {
      if (!segment.empty()) ppmd.write(segment.data(), segment.size(), b);
      ppmd.finishEntry(b);
    }
    bool takePpmd = tryPpmd && pays(b.size(), a.size());
    if (takePpmd) budget.addPpmd(segment.size());
    else budget.addLz(segment.size());
    lzStale = takePpmd;
    ppmdStale = !takePpmd;
    usedPpmd = takePpmd;
    previous = takePpmd ? ppmdCoder : lzCoder;
    segment.clear();
    const std::vector<uint8_t>& chosen = takePpmd ? b : a;
    return chosen.empty() || out->writePacked(chosen.data(), chosen.size());
  }

  // The LZ coder without filters, for trialEntry; made on first need.
  bool plainLzReady() {
    if (plainLz == nullptr) {
      plainLz.reset(new LzEncoder(level));
      if (plainLz->valid()) plainLz->setFilter(LzFilterChoice::none());
    }
    return plainLz->valid();
  }

  bool flush() {
    bool ok = buffer.empty() || out->writePacked(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  }

  LzEncoder lz;
  std::unique_ptr<LzEncoder> plainLz;
  PpmdEncoder ppmd;
  int level;
  LzFilterChoice filter;
  PpmdEncoderOptions ppmdOptions;
  PackedSink* out = nullptr;
  std::vector<uint8_t> buffer, segment;
  size_t classified = 0;  // bytes of `segment` of the kind segmentText
  bool segmentText = false;
  Kind kinds[2];
  DecodeBudget budget;    // of the stream: this entry, or the solid group
  Coder active = none;    // the coder of the entry's last segment
  Coder previous = none;  // ... or of the stream's, across solid entries
  uint64_t synced = 0;    // LZ window bytes the PPMd coder knows of
  bool grouped = false, entrySolid = false, entryStart = false, coded = false;
  bool usedPpmd = false, lzStale = false, ppmdStale = false;
};

}  // namespace

std::unique_ptr<EntryEncoder> makeStoreEncoder() { return std::unique_ptr<EntryEncoder>(new StoreEncoder); }

std::unique_ptr<EntryEncoder> makeEncoder(int level, bool* available,
                                          const LzFilterChoice& filter) {
  *available = true;
  if (level <= 0) return makeStoreEncoder();
  if (level > 5) level = 5;
  std::unique_ptr<LzEntryEncoder> lz(new LzEntryEncoder(level, filter));
  if (!lz->valid()) {
    *available = false;
    return makeStoreEncoder();
  }
  return std::unique_ptr<EntryEncoder>(lz.release());
}

std::unique_ptr<EntryEncoder> makeWriterEncoder(const WriterOptions& options, bool* available) {
  PpmdEncoderOptions ppmd;
  ppmd.order = options.ppmdOrder;
  ppmd.megabytes = options.ppmdMegabytes;
  *available = true;
  if (options.ppmd) return std::unique_ptr<EntryEncoder>(new PpmdEntryEncoder(ppmd));
  if (options.level >= 5) {
    std::unique_ptr<MixedEntryEncoder> mixed(new MixedEntryEncoder(5, options.filter, ppmd));
    if (mixed->valid()) return std::unique_ptr<EntryEncoder>(mixed.release());
  }
  return makeEncoder(options.level, available, options.filter);
}
