// PPMd encoder and decoder over one file, without the archive around them:
//   bench_ppmd_codec FILE [ORDER [MB [MINMATCH [MINRUN]]]]
// Prints one line: packed size, encode and decode seconds and MB/s, and the
// peak resident memory of the process. Exits 1 when the decoded bytes differ.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pack/ppmd_encoder.h"
// The in-memory entry decoder of the unit tests (bench programs link no
// test sources of their own).
#include "ppmd/ppmd_test_util.cpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_ppmd_codec FILE [ORDER [MB [MINMATCH [MINRUN]]]]\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  ByteVec data;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);

  PpmdEncoderOptions o;
  if (argc > 2) o.order = std::atoi(argv[2]);
  if (argc > 3) o.megabytes = std::atoi(argv[3]);
  if (argc > 4) o.minMatch = uint32_t(std::atoi(argv[4]));
  if (argc > 5) o.minRun = uint32_t(std::atoi(argv[5]));

  typedef std::chrono::steady_clock Clock;
  auto t0 = Clock::now();
  ByteVec packed;
  PpmdEncoder enc(o);
  enc.beginEntry(false);
  for (size_t pos = 0; pos < data.size(); pos += 1 << 20) {
    size_t len = data.size() - pos < (1 << 20) ? data.size() - pos : (1 << 20);
    enc.write(data.data() + pos, len, packed);
  }
  enc.finishEntry(packed);
  auto t1 = Clock::now();
  PpmdTestDecoder dec;
  ByteVec out = dec.decodeEntry(packed, false);
  auto t2 = Clock::now();
  double es = std::chrono::duration<double>(t1 - t0).count();
  double ds = std::chrono::duration<double>(t2 - t1).count();
  double mb = double(data.size()) / 1048576.0;
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("size %zu packed %zu (%.3f bpc) encode %.3fs %.1f MB/s decode %.3fs %.1f MB/s restarts %llu matches %llu runs %llu peak %ld KB\n",
              data.size(), packed.size(), data.empty() ? 0.0 : 8.0 * double(packed.size()) / double(data.size()), es,
              mb / es, ds, mb / ds, (unsigned long long)enc.restartCount(),
              (unsigned long long)enc.counts().matches, (unsigned long long)enc.counts().runs, ru.ru_maxrss);
  return out == data ? 0 : 1;
}
