// Frames per second of the demo cartridge with nothing translated, healed into overlays (a warm
// overlay cache after the first passes) and on the interpreter bridge alone, against the demo
// executable with its translation. This program links no translation, so the first two run
// in-process; the translated build runs as the demo executable, started once per pass.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/test_files.h"
#include "gba/digest/digest.h"
#include "run/demo_process.h"
#include "runtime/frontend/run_game.h"
#include "support/guest_image.h"

namespace {

constexpr int kFrames = 600;

// One headless run of a cartridge (the demo unless named) in this process; false when it failed.
bool run_in_process(const halvern::test::TempDir& dir, const std::string& program = "demo") {
  const std::vector<std::uint8_t> rom = halvern::test::load_guest_rom(program);
  static const std::vector<std::uint8_t> bios = halvern::test::load_guest_rom("test_bios");
  const std::string rom_sha1 = gba::sha1(rom.data(), rom.size()).hex();
  std::vector<std::string> list = {dir.file("halvern_demo"), "--quiet", "--no-window", "--frames",
                                   std::to_string(kFrames), "--rom", halvern::test::guest_path(program, ".gba"),
                                   "--bios", halvern::test::guest_path("test_bios", ".gba"), "--bios-sha1",
                                   gba::sha1(bios.data(), bios.size()).hex(), "--save", dir.file("s.sav")};
  std::vector<char*> argv;
  for (std::string& a : list) argv.push_back(a.data());
  // The exit report's files go beside the run, not into the working folder.
  setenv("HALVERN_MISS_FRAG", dir.file("misses.toml.frag").c_str(), 1);
  setenv("HALVERN_COVERAGE_JSON", dir.file("coverage.json").c_str(), 1);
  halvern::RunOptions options;
  options.rom_sha1 = rom_sha1.c_str();
  options.max_view_width = 240;
  // The final status lines are printed whatever the quiet setting; keep them off the report.
  std::fflush(stdout);
  const int saved_out = dup(1);
  const int null_out = open("/dev/null", O_WRONLY);
  dup2(null_out, 1);
  const int rc = halvern::run_game(static_cast<int>(argv.size()), argv.data(), options);
  std::fflush(stdout);
  dup2(saved_out, 1);
  close(saved_out);
  close(null_out);
  return rc == 0;
}

void set_frames_rate(benchmark::State& state) {
  state.counters["frames_per_second"] = benchmark::Counter(
      static_cast<double>(kFrames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_UntranslatedWithOverlays(benchmark::State& state) {
  halvern::test::TempDir dir;
  setenv("HALVERN_HEAL_CACHE", dir.file("cache").c_str(), 1);
  unsetenv("HALVERN_SELFHEAL_RECOMPILE");
  // Passes before the timed ones build the overlays (a pass that reaches new code builds
  // more); the timed passes load them all from the cache.
  bool ok = true;
  for (int i = 0; i < 4; ++i) ok = run_in_process(dir) && ok;
  for (auto _ : state) ok = run_in_process(dir) && ok;
  unsetenv("HALVERN_HEAL_CACHE");
  if (!ok) state.SkipWithError("a run failed");
  set_frames_rate(state);
}
BENCHMARK(BM_UntranslatedWithOverlays)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UntranslatedBridgeAlone(benchmark::State& state) {
  halvern::test::TempDir dir;
  setenv("HALVERN_SELFHEAL_RECOMPILE", "0", 1);
  bool ok = true;
  for (auto _ : state) ok = run_in_process(dir) && ok;
  unsetenv("HALVERN_SELFHEAL_RECOMPILE");
  if (!ok) state.SkipWithError("a run failed");
  set_frames_rate(state);
}
BENCHMARK(BM_UntranslatedBridgeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranslatedBuild(benchmark::State& state) {
  halvern::test::TempDir dir;
  const std::vector<std::string> args = {"--quiet", "--no-window", "--frames", std::to_string(kFrames), "--save",
                                         "s.sav"};
  bool ok = true;
  for (auto _ : state) ok = halvern::test::run_demo_exe(HALVERN_DEMO_EXE, dir.path(), args).exit_code == 0 && ok;
  if (!ok) state.SkipWithError("a run failed");
  set_frames_rate(state);
}
BENCHMARK(BM_TranslatedBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// A main loop that spins in IWRAM between frames: the bridge runs every instruction of the
// spin, a RAM overlay runs it natively.
void BM_RamLoopWithOverlays(benchmark::State& state) {
  halvern::test::TempDir dir;
  setenv("HALVERN_HEAL_CACHE", dir.file("cache").c_str(), 1);
  setenv("HALVERN_RAM_OVERLAY_HEAL", "1", 1);
  bool ok = run_in_process(dir, "ram_loop_iwram");
  for (auto _ : state) ok = run_in_process(dir, "ram_loop_iwram") && ok;
  unsetenv("HALVERN_RAM_OVERLAY_HEAL");
  unsetenv("HALVERN_HEAL_CACHE");
  if (!ok) state.SkipWithError("a run failed");
  set_frames_rate(state);
}
BENCHMARK(BM_RamLoopWithOverlays)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RamLoopBridgeAlone(benchmark::State& state) {
  halvern::test::TempDir dir;
  setenv("HALVERN_SELFHEAL_RECOMPILE", "0", 1);
  bool ok = true;
  for (auto _ : state) ok = run_in_process(dir, "ram_loop_iwram") && ok;
  unsetenv("HALVERN_SELFHEAL_RECOMPILE");
  if (!ok) state.SkipWithError("a run failed");
  set_frames_rate(state);
}
BENCHMARK(BM_RamLoopBridgeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(HALVERN_DEMO_UNTRANSLATED_EXE) && defined(HALVERN_SPEED_BUSY_EXE) && defined(HALVERN_SPEED_IDLE_EXE)
// Whole runs as child processes, timed to their exit: the speed programs healed from a warm
// overlay cache by the untranslated demo executable against the same programs translated, and
// the demo healed from a cold cache, whose exit waits for the queued builds.
std::vector<std::string> program_args(const std::string& program, int frames) {
  const std::vector<std::uint8_t> rom = halvern::test::load_guest_rom(program);
  return {"--quiet", "--no-window", "--frames", std::to_string(frames), "--rom",
          halvern::test::guest_path(program, ".gba"), "--rom-sha1", gba::sha1(rom.data(), rom.size()).hex(), "--save",
          "s.sav"};
}

constexpr int kSpeedFrames = 3000;

void speed_overlays_warm(benchmark::State& state, const std::string& program) {
  halvern::test::TempDir dir;
  setenv("HALVERN_HEAL_CACHE", dir.file("cache").c_str(), 1);
  const auto args = program_args(program, kSpeedFrames);
  // The first passes build the overlays; the timed ones load them all from the cache.
  bool ok = true;
  for (int i = 0; i < 2; ++i)
    ok = halvern::test::run_demo_exe(HALVERN_DEMO_UNTRANSLATED_EXE, dir.path(), args).exit_code == 0 && ok;
  for (auto _ : state)
    ok = halvern::test::run_demo_exe(HALVERN_DEMO_UNTRANSLATED_EXE, dir.path(), args).exit_code == 0 && ok;
  unsetenv("HALVERN_HEAL_CACHE");
  if (!ok) state.SkipWithError("a run failed");
}

void speed_translated(benchmark::State& state, const char* exe, const std::string& program) {
  halvern::test::TempDir dir;
  const auto args = program_args(program, kSpeedFrames);
  bool ok = true;
  for (auto _ : state) ok = halvern::test::run_demo_exe(exe, dir.path(), args).exit_code == 0 && ok;
  if (!ok) state.SkipWithError("a run failed");
}

void BM_SpeedBusyOverlaysWarm(benchmark::State& state) { speed_overlays_warm(state, "speed_busy"); }
void BM_SpeedBusyTranslated(benchmark::State& state) { speed_translated(state, HALVERN_SPEED_BUSY_EXE, "speed_busy"); }
void BM_SpeedIdleOverlaysWarm(benchmark::State& state) { speed_overlays_warm(state, "speed_idle"); }
void BM_SpeedIdleTranslated(benchmark::State& state) { speed_translated(state, HALVERN_SPEED_IDLE_EXE, "speed_idle"); }
BENCHMARK(BM_SpeedBusyOverlaysWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpeedBusyTranslated)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpeedIdleOverlaysWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpeedIdleTranslated)->Unit(benchmark::kMillisecond)->UseRealTime();

// 300 frames of the demo from an empty cache, to the process's exit.
void BM_DemoColdCacheRunToExit(benchmark::State& state) {
  halvern::test::TempDir dir;
  const auto args = program_args("demo", 300);
  bool ok = true;
  int pass = 0;
  for (auto _ : state) {
    setenv("HALVERN_HEAL_CACHE", dir.file("cache" + std::to_string(pass++)).c_str(), 1);
    ok = halvern::test::run_demo_exe(HALVERN_DEMO_UNTRANSLATED_EXE, dir.path(), args).exit_code == 0 && ok;
  }
  unsetenv("HALVERN_HEAL_CACHE");
  if (!ok) state.SkipWithError("a run failed");
}
BENCHMARK(BM_DemoColdCacheRunToExit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
