// Rewind and suspend resume in a window run of the demo, with start options that turn them on
// (this game leaves both off), driven by the assist script on SDL's dummy drivers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "run/demo_process.h"
#include "runtime/frontend/run_game.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

struct WindowRun {
  TempDir dir;
  std::string rom = dir.file("game.gba");
  std::string rom_sha1 = test::sha1_of(test::demo_rom());
  std::string out, err;

  WindowRun() { fs::copy_file(test::guest_path("demo", ".gba"), rom); }

  int run(RunOptions o, const char* script, int frames) {
    // The main loop does the frame work (and so the pump's state loads) between guest steps.
    ScopedEnv video("SDL_VIDEODRIVER", "dummy"), audio("SDL_AUDIODRIVER", "dummy"),
        assist("HALVERN_ASSIST_SCRIPT", script), in_place("HALVERN_PRESENT_IN_PLACE", "0");
    o.rom_sha1 = rom_sha1.c_str();
    std::vector<std::string> list = {dir.file("prog"), "--rom", rom, "--bios", test::guest_path("test_bios", ".gba"),
                                     "--bios-sha1", test::sha1_of(test::test_bios()), "--save", dir.file("s.sav"),
                                     "--window", "--frames", std::to_string(frames)};
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    // What a run leaves in the working folder (coverage report, overlay cache) stays in the test's.
    test::ScopedCwd cwd(dir.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = run_game(static_cast<int>(argv.size()), argv.data(), o);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return rc;
  }
  std::vector<unsigned long long> rewinds() const {
    std::vector<unsigned long long> frames;
    const std::regex re("rewind_loaded frame=(\\d+)\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
      frames.push_back(std::stoull((*it)[1]));
    return frames;
  }
};

RunOptions with_rewind(u8 seconds, u8 interval) {
  RunOptions o;
  o.rewind_seconds = seconds;
  o.rewind_interval = interval;
  return o;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The assist script's rewinds in a window run, one second at 15 frames a capture. Before frame
// 60 a rewind goes back to the capture of frame 0. The boot's frames pass quicker than pumps, so
// pump 20 is past frame 60 and also goes back to 0; 81 frames later the ring holds frames
// 15 .. 75 and pump 101 goes back to 15; right after that nothing is 60 frames older (frame 0
// left the full ring), so pump 102 is refused.
TEST(RewindRun, AssistScriptRewindsStepBackAndAreRefusedWithoutHistory) {
  WindowRun r;
  ASSERT_EQ(r.run(with_rewind(1, 15), "2:rewind;20:rewind;101:rewind;102:rewind", 110), 0) << r.err;
  EXPECT_EQ(r.rewinds(), (std::vector<unsigned long long>{0, 0, 15})) << r.out;
  EXPECT_EQ(count(r.err, "[halvern:runtime] rewind history is not ready yet\n"), 1u) << r.err;
}

TEST(RewindRun, OffForThisGameAndEveryRequestSaysSo) {
  WindowRun r;
  ASSERT_EQ(r.run(RunOptions{}, "50:rewind;90:rewind", 100), 0) << r.err;
  EXPECT_TRUE(r.rewinds().empty());
  EXPECT_EQ(count(r.err, "[halvern:runtime] rewind history is not ready yet\n"), 2u) << r.err;
}

TEST(SuspendResume, PicksUpTheSuspendStateOnlyWithItsMarker) {
  WindowRun r;
  RunOptions o;
  o.suspend_resume = true;
  ASSERT_EQ(r.run(o, "40:save3", 45), 0) << r.err;
  // A suspend state without its marker is left alone.
  fs::copy_file(r.dir.file("game.state3"), r.dir.file("game.suspend.state"));
  ASSERT_EQ(r.run(o, nullptr, 5), 0) << r.err;
  EXPECT_EQ(r.out.find("suspend_resumed"), std::string::npos) << r.out;
  // With the marker the run starts from it, and the marker is gone.
  { std::ofstream(r.dir.file("game.suspend.pending")) << "39\n"; }
  ASSERT_EQ(r.run(o, nullptr, 5), 0) << r.err;
  EXPECT_NE(r.out.find("suspend_resumed path=\"" + r.dir.file("game.suspend.state") + "\" frame=39\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(r.dir.file("game.suspend.pending")));
  // A broken state boots normally, and the marker still goes.
  { std::ofstream(r.dir.file("game.suspend.state"), std::ios::trunc) << "junk"; }
  { std::ofstream(r.dir.file("game.suspend.pending")) << "1\n"; }
  ASSERT_EQ(r.run(o, nullptr, 5), 0) << r.err;
  EXPECT_NE(r.err.find("[halvern:runtime] suspend resume failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" (booting normally)\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(r.dir.file("game.suspend.pending")));
}

}  // namespace
}  // namespace halvern
