// PPMd entries without the archive around them, for bench/ppmd.sh:
//   bench_ppmd encode IN OUT [ORDER [MB [MINMATCH [DEPTH]]]]
//                                           one entry's packed data, after an
//                                           8-byte little-endian unpacked size
//   bench_ppmd decode IN OUT                through the Decompressor, streaming
// Encoding and decoding run the same code as zyr a / zyr x do for a PPMd
// entry; the shell script times them and reads their peak memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pack/ppmd_encoder.h"
#include "unpack/decompressor.h"

namespace {

class FileIo : public DecoderIo {
 public:
  FILE* in = nullptr;
  FILE* out = nullptr;
  bool failed = false;
  int readPacked(uint8_t* buffer, size_t count) override { return int(std::fread(buffer, 1, count, in)); }
  void writeUnpacked(const uint8_t* data, size_t size) override {
    if (std::fwrite(data, 1, size, out) != size) failed = true;
  }
};

int usage() {
  std::fprintf(stderr, "usage: bench_ppmd encode IN OUT [ORDER [MB [MINMATCH [DEPTH]]]] | decode IN OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  FILE* in = std::fopen(argv[2], "rb");
  if (in == nullptr) {
    std::perror(argv[2]);
    return 2;
  }
  FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 2;
  }
  if (std::strcmp(argv[1], "encode") == 0) {
    PpmdEncoderOptions o;
    if (argc > 4) o.order = std::atoi(argv[4]);
    if (argc > 5) o.megabytes = std::atoi(argv[5]);
    if (argc > 6) o.minMatch = uint32_t(std::atoi(argv[6]));
    if (argc > 7) o.matchDepth = uint32_t(std::atoi(argv[7]));
    PpmdEncoder enc(o);
    std::vector<uint8_t> chunk(1 << 20), packed;
    uint64_t total = 0;
    std::fwrite(&total, 8, 1, out);  // patched below
    enc.beginEntry(false);
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
      total += n;
      packed.clear();
      enc.write(chunk.data(), n, packed);
      std::fwrite(packed.data(), 1, packed.size(), out);
    }
    packed.clear();
    enc.finishEntry(packed);
    std::fwrite(packed.data(), 1, packed.size(), out);
    std::fseek(out, 0, SEEK_SET);
    uint8_t size[8];
    for (int i = 0; i < 8; i++) size[i] = uint8_t(total >> (8 * i));
    std::fwrite(size, 1, 8, out);
    std::fprintf(stderr, "restarts %llu matches %llu runs %llu copied %.1f%% symbols %llu\n",
                 (unsigned long long)enc.restartCount(), (unsigned long long)enc.counts().matches,
                 (unsigned long long)enc.counts().runs,
                 total ? 100.0 * double(enc.counts().matchedBytes) / double(total) : 0.0,
                 (unsigned long long)enc.counts().symbols);
  } else if (std::strcmp(argv[1], "decode") == 0) {
    uint8_t size[8];
    if (std::fread(size, 1, 8, in) != 8) return usage();
    uint64_t total = 0;
    for (int i = 0; i < 8; i++) total |= uint64_t(size[i]) << (8 * i);
    FileIo io;
    io.in = in;
    io.out = out;
    Decompressor dec(nullptr);
    dec.io = &io;
    dec.setWindow(nullptr);
    dec.destSize = total;
    dec.decode(29, false);
    if (io.failed || dec.writtenSize != total) {
      std::fprintf(stderr, "bench_ppmd: decoded %llu of %llu bytes\n", (unsigned long long)dec.writtenSize,
                   (unsigned long long)total);
      return 1;
    }
  } else {
    return usage();
  }
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 1;
}
