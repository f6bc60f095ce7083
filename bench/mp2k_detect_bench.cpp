// Cost of scanning a full-size cartridge image that holds no literal pool (the fingerprint pass runs).
#include <benchmark/benchmark.h>

#include <vector>

#include "gba/apu/mp2k/gba_m4a.h"

namespace {

void BM_Mp2kDetectNoPool(benchmark::State& st) {
  std::vector<u8> img(static_cast<size_t>(st.range(0)));
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<u8>(i * 37 + 11);
  for (auto _ : st) benchmark::DoNotOptimize(gba::mp2k_detect(img.data(), img.size()));
  st.SetBytesProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_Mp2kDetectNoPool)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
