// The entry data encoders: store, and the LZ coder behind the same interface.
#include "pack/lz_encoder.h"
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
  explicit LzEntryEncoder(int level) : lz(level), level(level) {}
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

}  // namespace

std::unique_ptr<EntryEncoder> makeStoreEncoder() { return std::unique_ptr<EntryEncoder>(new StoreEncoder); }

std::unique_ptr<EntryEncoder> makeEncoder(int level, bool* available) {
  *available = true;
  if (level <= 0) return makeStoreEncoder();
  if (level > 5) level = 5;
  std::unique_ptr<LzEntryEncoder> lz(new LzEntryEncoder(level));
  if (!lz->valid()) {
    *available = false;
    return makeStoreEncoder();
  }
  return std::unique_ptr<EntryEncoder>(lz.release());
}
