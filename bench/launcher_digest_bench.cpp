// The launcher hashes a chosen cartridge image on its UI thread: SHA-256 over image-sized buffers
// (its CRC-32 and SHA-1 are the hardware model's, measured in frontend_digest_bench).
#include <benchmark/benchmark.h>

#include <vector>

#include "launcher/services/sha256.h"

namespace {

void BM_LauncherSha256(benchmark::State& state) {
  std::vector<unsigned char> data(static_cast<size_t>(state.range(0)));
  unsigned x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 16);
  }
  u8 digest[32];
  for (auto _ : state) {
    lanternui_sha256_compute(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_LauncherSha256)->Arg(16384)->Arg(32 << 20);

}  // namespace
