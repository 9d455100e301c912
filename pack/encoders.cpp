// The entry data encoders: store, the LZ coder, PPMd, and the -m5 choice
// between the two coders, behind one interface.
#include "pack/lz_encoder.h"
#include "pack/ppmd_encoder.h"
#include "pack/writer.h"

namespace {

class StoreEncoder : public EntryEncoder {
 public:
  uint8_t method() const override { return methodStore; }
  uint8_t unpVer() const override { return 29; }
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
class LzEntryEncoder : public EntryEncoder {
 public:
  LzEntryEncoder(int level, const LzFilterChoice& filter) : lz(level), level(level) {
    if (lz.valid()) lz.setFilter(filter);
  }
  bool valid() const { return lz.valid(); }
  uint8_t method() const override { return uint8_t(methodStore + level); }
  uint8_t unpVer() const override { return uint8_t(lz.unpackVersion()); }
  bool supportsSolid() const override { return true; }
  bool beginEntry(bool solid, PackedSink* sink) override {
    out = sink;
    lz.beginEntry(solid);
    return true;
  }
  bool encode(const uint8_t* data, size_t size) override {
    buffer.clear();
    lz.write(data, size, buffer);
    return flush();
  }
  bool endEntry() override {
    buffer.clear();
    lz.finishEntry(buffer);
    return flush();
  }

 private:
  bool flush() {
    bool ok = buffer.empty() || out->writePacked(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  }
  LzEncoder lz;
  int level;
  PackedSink* out = nullptr;
  std::vector<uint8_t> buffer;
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

class CollectSink : public PackedSink {
 public:
  bool writePacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

// -m5: both coders code the first ppmdTrialSample bytes of an entry as an
// entry of their own; PPMd is taken only when clearly smaller (it also
// decodes more slowly). An entry that fits the sample is done at that point:
// the smaller coding is written. A longer one is coded again from its start
// by the chosen coder, so the trial costs at most one sample per coder. In a
// solid group the choice is made once (chooseForGroup) and every entry of
// the group continues the chosen coder's state.
class AutoEntryEncoder : public EntryEncoder {
 public:
  AutoEntryEncoder(std::unique_ptr<EntryEncoder> lzCoder, const PpmdEncoderOptions& options)
      : lz(std::move(lzCoder)), ppmd(options) {}
  uint8_t method() const override { return methodStore + 5; }
  uint8_t unpVer() const override { return lz->unpVer(); }
  bool supportsSolid() const override { return true; }
  size_t groupSampleSize() const override { return ppmdTrialSample; }
  void chooseForGroup(const uint8_t* data, size_t size) override {
    CollectSink a, b;
    current = trial(data, size, &a, &b) ? static_cast<EntryEncoder*>(&ppmd) : lz.get();
    locked = true;
  }
  bool lastEntryPpmd() const override { return current == &ppmd; }

  bool beginEntry(bool solid, PackedSink* sink) override {
    out = sink;
    sampling = false;
    if (current && (solid || locked)) return current->beginEntry(solid, sink);
    sampling = true;
    sample.clear();
    return true;
  }
  bool encode(const uint8_t* data, size_t size) override {
    if (!sampling) return current->encode(data, size);
    if (size <= ppmdTrialSample - sample.size()) {
      sample.insert(sample.end(), data, data + size);
      return true;
    }
    CollectSink a, b;
    current = trial(sample.data(), sample.size(), &a, &b) ? static_cast<EntryEncoder*>(&ppmd)
                                                          : lz.get();
    sampling = false;
    bool ok = current->beginEntry(false, out) && current->encode(sample.data(), sample.size()) &&
              current->encode(data, size);
    sample.clear();
    return ok;
  }
  bool endEntry() override {
    if (!sampling) return current->endEntry();
    sampling = false;
    CollectSink a, b;
    bool takePpmd = trial(sample.data(), sample.size(), &a, &b);
    current = takePpmd ? static_cast<EntryEncoder*>(&ppmd) : lz.get();
    const std::vector<uint8_t>& chosen = takePpmd ? b.bytes : a.bytes;
    sample.clear();
    return chosen.empty() || out->writePacked(chosen.data(), chosen.size());
  }

 private:
  // Codes `data` with both coders as an entry that starts afresh; true when
  // PPMd pays.
  bool trial(const uint8_t* data, size_t size, CollectSink* lzOut, CollectSink* ppmdOut) {
    bool ok = lz->beginEntry(false, lzOut) && lz->encode(data, size) && lz->endEntry();
    ok = ok && ppmd.beginEntry(false, ppmdOut) && ppmd.encode(data, size) && ppmd.endEntry();
    if (!ok || lzOut->bytes.empty()) return false;
    return ppmdOut->bytes.size() * 100 <= lzOut->bytes.size() * size_t(100 - ppmdMarginPercent);
  }

  std::unique_ptr<EntryEncoder> lz;
  PpmdEntryEncoder ppmd;
  EntryEncoder* current = nullptr;  // the coder of the last entry
  bool locked = false;
  bool sampling = false;
  PackedSink* out = nullptr;
  std::vector<uint8_t> sample;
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
  std::unique_ptr<EntryEncoder> lz = makeEncoder(options.level, available, options.filter);
  if (options.level < 5 || !*available) return lz;
  return std::unique_ptr<EntryEncoder>(new AutoEntryEncoder(std::move(lz), ppmd));
}
