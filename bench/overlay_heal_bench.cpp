// Time from a dispatch miss to an installed overlay: the request queues the build, the
// heal worker writes the text, runs the compiler and loads the library, and the game
// thread's drain installs it. Every iteration builds new code, so no cache hit helps.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/selfheal/overlay/overlay_internal.h"

namespace {

namespace fs = std::filesystem;
constexpr u32 kPc = 0x08000100;

void put32(std::vector<u8>& img, u32 off, u32 v) {
  for (int i = 0; i < 4; ++i) img[off + i] = u8(v >> (8 * i));
}

void miss_to_installed(benchmark::State& state, const char* backend) {
  std::string tmpl = (fs::temp_directory_path() / "overlay_bench_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("HALVERN_HEAL_BACKEND", backend, 1);
  unsetenv("HALVERN_SYNC_OVERLAY_HEAL");
  unsetenv("HALVERN_HEAL_CACHE");
  std::vector<u8> rom(0x1000, 0);
  // A short function of a few instructions: add r0, r0, #imm ; eor r1, r0, r2 ; bx lr.
  put32(rom, 0x104, 0xE0201002);
  put32(rom, 0x108, 0xE12FFF1E);
  auto bus = std::make_unique<gba::GbaBus>();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  halvern::set_active_bus(bus.get());
  halvern::overlay_detail::reset_for_tests();
  halvern::overlay_loader_init(tmpl, "0000000000000000000000000000000000000000", nullptr);

  u32 build = 0;
  for (auto _ : state) {
    state.PauseTiming();
    halvern::overlay_detail::reset_for_tests();
    ++build;
    put32(rom, 0x100, 0xE2800000 | (build & 0xFFF));  // other immediate, other library
    state.ResumeTiming();
    halvern::overlay_request_compile(kPc, false);
    for (;;) {
      halvern::overlay_drain_ready();
      if (halvern::overlay_query(kPc, false, nullptr)) break;
      u64 inflight = 0;
      halvern::overlay_counters(nullptr, nullptr, &inflight, nullptr);
      if (inflight == 0) {
        state.SkipWithError("the build failed");
        break;
      }
      std::this_thread::yield();
    }
  }
  halvern::overlay_loader_shutdown();
  halvern::overlay_detail::reset_for_tests();
  halvern::set_active_bus(nullptr);
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

void BM_MissToInstalledTcc(benchmark::State& state) { miss_to_installed(state, "tcc"); }
void BM_MissToInstalledGxx(benchmark::State& state) { miss_to_installed(state, "gcc"); }

BENCHMARK(BM_MissToInstalledTcc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MissToInstalledGxx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
