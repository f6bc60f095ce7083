// Emulated BIOS calls on the console's bus: LZ77 into work RAM and video RAM, run-length,
// division and square root; plus the yield point's common path.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/bios_hle/bios_hle.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "hle/encoders.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"

namespace {

// Times BIOS calls by loading the guest registers in g_cpu and calling the hook directly. Console
// makes its bus and picture unit the active ones, selects HLE mode and resets the CPU state, and
// its destructor undoes the mode and the pointers. All of that is global state, so two Consoles
// must not overlap.
struct Console {
  Console() : bus(std::make_unique<gba::GbaBus>()), ppu(std::make_unique<gba::GbaPpu>()) {
    bus->io.ppu = ppu.get();
    halvern::set_active_bus(bus.get());
    halvern::set_active_ppu(ppu.get());
    gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    g_cpu.R[15] = 0x08000100;
  }
  ~Console() {
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    // This body runs before the members are destroyed, so the global pointers are cleared while
    // the objects still exist.
    halvern::set_active_bus(nullptr);
    halvern::set_active_ppu(nullptr);
  }
  void put(u32 address, const std::vector<u8>& bytes) {
    // The address must lie in EWRAM and the bytes must fit behind it: 0x02010000 becomes offset
    // 0x10000.
    std::memcpy(bus->ewram + (address - 0x02000000), bytes.data(), bytes.size());
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

std::vector<u8> tile_data(size_t n) {
  std::vector<u8> v(n);
  // Every third 32-byte block repeats 0 to 6, which gives LZ77 matches seven bytes back; the
  // others climb by 1 or 2 per byte. Neighbours inside a block always differ, so run-length coding
  // finds almost no runs.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>((i / 32) % 3 == 0 ? i % 7 : (i * 13) >> 3);
  return v;
}

void decompress(benchmark::State& state, u32 swi, bool vram, bool run_length) {
  Console c;
  const std::vector<u8> plain = tile_data(8192);
  // The video RAM call stores halfwords, so a match one byte back could need a byte not yet
  // written; the encoder gets 2 there instead of 1.
  c.put(0x02010000, run_length ? hle_test::rl_encode(plain) : hle_test::lz77_encode(plain, vram ? 2 : 1).bytes);
  const u32 dst = vram ? 0x06000000 : 0x02030000;
  for (auto _ : state) {
    g_cpu.R[0] = 0x02010000;
    g_cpu.R[1] = dst;
    g_bios_hle_hook(swi, swi);
    benchmark::DoNotOptimize(g_cpu.R[1]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain.size()));
}

void BM_Lz77Wram(benchmark::State& s) { decompress(s, 17, false, false); }
void BM_Lz77Vram(benchmark::State& s) { decompress(s, 18, true, false); }
void BM_RunLengthWram(benchmark::State& s) { decompress(s, 20, false, true); }
BENCHMARK(BM_Lz77Wram);
BENCHMARK(BM_Lz77Vram);
BENCHMARK(BM_RunLengthWram);

void BM_DivAndSqrt(benchmark::State& state) {
  Console c;
  u32 n = 1;
  for (auto _ : state) {
    g_cpu.R[0] = n * 2654435761u;
    // The divisor runs from 3 to 258, so it is never zero.
    g_cpu.R[1] = (n & 0xFF) + 3;
    g_bios_hle_hook(6, 6);
    // Call 6 leaves the quotient in R0, where call 8 takes its operand, so the square root depends
    // on the division.
    g_bios_hle_hook(8, 8);
    benchmark::DoNotOptimize(g_cpu.R[0]);
    ++n;
  }
}
BENCHMARK(BM_DivAndSqrt);

// No hook claims the address, no new VBlank, no break address.
void BM_YieldPointCommonPath(benchmark::State& state) {
  Console c;
  for (auto _ : state) benchmark::DoNotOptimize(runtime_should_yield());
}
BENCHMARK(BM_YieldPointCommonPath);

}  // namespace
