// Start-up cost of identifying the user's images: SHA-1 and CRC-32 over a cartridge-sized buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "gba/digest/digest.h"

namespace {

// Hashes a repeatable pseudo-random buffer of 16 KiB or 8 MiB. The buffer is filled before the
// timed loop, so only the digest call is measured, and the rate is reported in bytes per second.
std::vector<unsigned char> buffer(size_t n) {
  std::vector<unsigned char> v(n);
  unsigned x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    // Uses bits 16 to 23 because the low bits of a generator modulo a power of two repeat after
    // short periods.
    b = static_cast<unsigned char>(x >> 16);
  }
  return v;
}

void BM_Sha1(benchmark::State& state) {
  auto data = buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(gba::sha1(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Crc32(benchmark::State& state) {
  auto data = buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(gba::crc32(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Sha1)->Arg(16384)->Arg(8 << 20);
BENCHMARK(BM_Crc32)->Arg(16384)->Arg(8 << 20);

}  // namespace
