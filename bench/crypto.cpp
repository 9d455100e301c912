// Kernels of archive encryption: key derivation (262144 SHA-1 rounds) and
// AES-128-CBC decryption. bench/crypto.sh puts the figures next to openssl's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "stream/aes.h"
#include "stream/cipher.h"
#include "stream/sha1.h"

namespace {

const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// SHA-1 compressions of one derivation: the rounds' bytes, the final
// padding, and the 16 finished copies for the iv.
double compressionsPerDerivation(size_t dataBytes) {
  auto blocksFor = [](uint64_t bytes) { return (double)((bytes + 8) / 64 + 1); };
  uint64_t round = dataBytes + 3, total = 0;
  double finishing = 0;
  for (uint32_t i = 0; i < (uint32_t)keyDerivationRounds; i++) {
    total += round;
    if (i % 0x4000 == 0) finishing += blocksFor(total) - (double)(total / 64);
  }
  return blocksFor(total) + finishing;
}

// range(0): password length, range(1): hash variant (1 = non-modifying),
// range(2): processor's SHA instructions allowed.
void BM_KeyDerivation(benchmark::State& state) {
  std::string password((size_t)state.range(0), 'k');
  bool variant = state.range(1) != 0;
  Sha1::useHardware(state.range(2) != 0);
  uint8_t key[16], iv[16];
  for (auto _ : state) {
    deriveKey(password.c_str(), salt, variant, key, iv);
    benchmark::DoNotOptimize(key);
  }
  double blocks = compressionsPerDerivation(2 * password.size() + 8);
  state.counters["compressions"] = blocks;
  state.counters["per_compression"] = benchmark::Counter(
      blocks * (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  Sha1::useHardware(true);
}
BENCHMARK(BM_KeyDerivation)
    ->ArgNames({"chars", "v36", "shani"})
    ->Args({10, 1, 1})
    ->Args({10, 1, 0})
    ->Args({30, 1, 1})
    ->Args({30, 0, 1})
    ->Args({127, 0, 1})
    ->Unit(benchmark::kMillisecond);

// range(0): AES instructions allowed. 100 MB, as crypto.sh gives openssl.
void BM_AesCbcDecrypt(benchmark::State& state) {
  aesUseHardware(state.range(0) != 0);
  const size_t size = 100 << 20;
  std::vector<uint8_t> data(size, 0x5A);
  ArchiveCipher cipher;
  cipher.setKey("benchmark", salt, true, false);
  for (auto _ : state) {
    cipher.decrypt(data.data(), (int)size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
  aesUseHardware(true);
}
BENCHMARK(BM_AesCbcDecrypt)->ArgName("aesni")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
