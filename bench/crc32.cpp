// CRC-32 throughput: our implementation against zlib's crc32() on the same
// 1 MiB buffer (and a few smaller sizes, where start-up costs show).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "platform/crc32.h"

namespace {

// Times two CRC-32 routines over one shared buffer, after a check that both give the same result
// for it. The buffer is filled on first use from a fixed seed, so each run measures the same
// bytes, and later calls return the same vector.
const std::vector<uint8_t>& buffer() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(1 << 20);
    uint32_t x = 2463534242u;
    for (auto& b : d) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = (uint8_t)x;
    }
    return d;
  }();
  return data;
}

void BM_Crc32_Ours(benchmark::State& state) {
  const auto& data = buffer();
  size_t size = (size_t)state.range(0);
  for (auto _ : state) {
    // The register goes in and comes out raw here, so the caller does both inversions; zlib's
    // crc32() starts from 0 and inverts internally.
    uint32_t c = crc32Update(0xFFFFFFFF, data.data(), size) ^ 0xFFFFFFFF;
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

void BM_Crc32_Zlib(benchmark::State& state) {
  const auto& data = buffer();
  size_t size = (size_t)state.range(0);
  for (auto _ : state) {
    uLong c = ::crc32(0L, data.data(), (uInt)size);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

// Both must agree before their speeds mean anything.
void BM_Crc32_Agree(benchmark::State& state) {
  const auto& data = buffer();
  bool same = ::crc32(0L, data.data(), (uInt)data.size()) == ::crc32(data.data(), data.size());
  for (auto _ : state) benchmark::DoNotOptimize(same);
  if (!same) state.SkipWithError("CRC-32 results differ from zlib");
}

}  // namespace

BENCHMARK(BM_Crc32_Agree)->Iterations(1);
// Sizes must not exceed the buffer's 1 << 20 bytes, since the loops read that many without a
// check.
BENCHMARK(BM_Crc32_Ours)->Arg(1 << 20)->Arg(64 << 10)->Arg(4 << 10)->Arg(256);
BENCHMARK(BM_Crc32_Zlib)->Arg(1 << 20)->Arg(64 << 10)->Arg(4 << 10)->Arg(256);

BENCHMARK_MAIN();
