// Whole headless runs of the demo cartridge: set-up, a fixed number of frames, shutdown.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/test_files.h"
#include "gba/digest/digest.h"
#include "runtime/frontend/run_game.h"
#include "support/guest_image.h"

namespace {

// Times complete run_game calls on the demo image, passing options as a command line would, and
// reports emulated frames per second. Both SHA-1 values are computed from the loaded images during
// set-up, outside the timing. Standard output is redirected around the loop and restored before
// any result is reported.
void BM_DemoHeadlessFrames(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  halvern::test::TempDir dir;
  const std::vector<std::uint8_t> rom = halvern::test::load_guest_rom("demo");
  const std::vector<std::uint8_t> bios = halvern::test::load_guest_rom("test_bios");
  const std::string rom_sha1 = gba::sha1(rom.data(), rom.size()).hex();
  std::vector<std::string> list = {dir.file("halvern_demo"),
                                   "--quiet",
                                   "--no-window",
                                   "--frames",
                                   std::to_string(frames),
                                   "--rom",
                                   halvern::test::guest_path("demo", ".gba"),
                                   "--bios",
                                   halvern::test::guest_path("test_bios", ".gba"),
                                   "--bios-sha1",
                                   gba::sha1(bios.data(), bios.size()).hex(),
                                   "--save",
                                   dir.file("s.sav")};
  std::vector<char*> argv;
  // These pointers refer into the strings of list, so list must outlive the runs and must not be
  // changed after this.
  for (std::string& a : list) argv.push_back(a.data());
  halvern::RunOptions options;
  options.rom_sha1 = rom_sha1.c_str();
  options.max_view_width = 240;

  // The final status lines are printed whatever the quiet setting; keep them off the report.
  std::fflush(stdout);
  const int saved_out = dup(1);
  const int null_out = open("/dev/null", O_WRONLY);
  dup2(null_out, 1);
  int failures = 0;
  // The comparison binds tighter than +=, so a failing run adds exactly 1 whatever its exit code.
  for (auto _ : state) failures += halvern::run_game(static_cast<int>(argv.size()), argv.data(), options) != 0;
  // Flush while descriptor 1 still leads to /dev/null, or buffered text would come out on the
  // restored output.
  std::fflush(stdout);
  dup2(saved_out, 1);
  close(saved_out);
  close(null_out);
  if (failures) state.SkipWithError("the demo run failed");
  // kIsRate divides the total by elapsed time, which is wall time here: 10 iterations of 120
  // frames in 2 seconds give 600.
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoHeadlessFrames)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
