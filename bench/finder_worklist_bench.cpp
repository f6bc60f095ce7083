// Function discovery over a generated 8 MiB cartridge of small Thumb functions that call each
// other and keep pointers to each other in literal pools; reports functions found per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "armv4t/finder/function_finder.h"

namespace {

constexpr u32 kBase = 0x08000000;
constexpr u32 kImageSize = 8u << 20;
constexpr u32 kStride = 32;  // bytes per generated function

void put16(std::vector<u8>& img, u32 o, u16 v) {
  img[o] = u8(v);
  img[o + 1] = u8(v >> 8);
}

void put32(std::vector<u8>& img, u32 o, u32 v) {
  put16(img, o, u16(v));
  put16(img, o + 2, u16(v >> 16));
}

// Thumb BL pair at offset o calling offset t.
void put_bl(std::vector<u8>& img, u32 o, u32 t) {
  const u32 off = (t - (o + 4)) >> 1;
  put16(img, o, u16(0xF000 | ((off >> 11) & 0x7FF)));
  put16(img, o + 2, u16(0xF800 | (off & 0x7FF)));
}

std::vector<u8> make_image(u32 size) {
  const u32 kFunctions = size / kStride;
  std::vector<u8> img(size, 0);
  u32 rng = 12345;
  auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
  // Targets stay within the Thumb BL's reach of +-4 MiB.
  auto near = [&](u32 i) {
    const u32 span = (3u << 20) / kStride;
    const u32 lo = i > span ? i - span : 0, hi = i + span < kFunctions ? i + span : kFunctions - 1;
    return lo + next() % (hi - lo + 1);
  };
  for (u32 i = 0; i < kFunctions; ++i) {
    const u32 o = i * kStride;
    put16(img, o + 0, 0xB510);                        // push {r4, lr}
    put16(img, o + 2, u16(0x2000 | (i & 0xFF)));      // movs r0, #i
    put_bl(img, o + 4, ((i + 1) % kFunctions) * kStride);
    put_bl(img, o + 8, near(i) * kStride);
    put16(img, o + 12, 0x4902);                       // ldr r1, [pc, #8]
    put16(img, o + 14, 0x1840);                       // adds r0, r0, r1
    put16(img, o + 16, 0x2803);                       // cmp r0, #3
    put16(img, o + 18, 0xD800);                       // bhi over the next instruction
    put16(img, o + 20, 0x2000);                       // movs r0, #0
    put16(img, o + 22, 0xBD10);                       // pop {r4, pc}
    put32(img, o + 24, kBase + near(i) * kStride + 1);  // a Thumb function pointer
    put32(img, o + 28, 0);
  }
  return img;
}

size_t discover_all(const std::vector<u8>& img) {
  halvern::FunctionFinder f(img.data(), img.size(), kBase);
  f.add_seed({kBase, halvern::CpuMode::THUMB, "entry", 0, false, false});
  f.run(~u64(0));
  benchmark::DoNotOptimize(f.functions.data());
  return f.functions.size();
}

void BM_FinderWholeImage(benchmark::State& state) {
  const std::vector<u8> img = make_image(kImageSize);
  size_t found = 0;
  for (auto _ : state) found = discover_all(img);
  state.counters["functions"] = static_cast<double>(found);
  state.counters["functions_per_second"] = benchmark::Counter(
      static_cast<double>(found) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FinderWholeImage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same image shape at growing sizes: time per function stays flat.
void BM_FinderScaling(benchmark::State& state) {
  const std::vector<u8> img = make_image(static_cast<u32>(state.range(0)) << 20);
  size_t found = 0;
  for (auto _ : state) found = discover_all(img);
  state.SetComplexityN(static_cast<int64_t>(found));
  state.counters["functions_per_second"] = benchmark::Counter(
      static_cast<double>(found) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FinderScaling)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity(benchmark::oN);

}  // namespace
