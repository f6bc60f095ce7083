// Decoder throughput: ARM words and Thumb halfwords decoded per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"

namespace {

// Times both decoders on inputs fixed in advance: the ARM one on 4096 pseudo-random words built
// before the clock starts, the Thumb one on the whole 16-bit range. Every result passes through
// DoNotOptimize so the decode cannot be dropped as unused.
std::vector<u32> sample_words(size_t n) {
  std::vector<u32> w(n);
  u32 seed = 0x9E3779B9u;
  for (auto& x : w) {
    seed = seed * 1664525u + 1013904223u;
    x = (seed & 0x0FFFFFFFu) | 0xE0000000u;  // unconditional, every class
  }
  return w;
}

void BM_ArmDecode(benchmark::State& state) {
  const std::vector<u32> words = sample_words(4096);
  for (auto _ : state) {
    u32 addr = 0x08000000;
    for (u32 w : words) {
      armv4t::Instr i = armv4t::ArmDecoder::decode(w, addr);
      benchmark::DoNotOptimize(i);
      addr += 4;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_ArmDecode);

void BM_ThumbDecode(benchmark::State& state) {
  for (auto _ : state) {
    u32 addr = 0x08000000;
    // The counter is wider than the halfword on purpose: a u16 could never exceed 0xFFFF, so the
    // loop would not end.
    for (u32 h = 0; h <= 0xFFFF; ++h) {
      armv4t::Instr i = armv4t::ThumbDecoder::decode(static_cast<u16>(h), addr);
      benchmark::DoNotOptimize(i);
      addr += 2;
    }
  }
  state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_ThumbDecode);

}  // namespace
