// A state loaded inside the present-in-place hook: every translated frame of the old state
// unwinds and the guest resumes at the loaded pc, so the frames after the load are those that
// followed the saved frame in a run without loads.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frontend/test_files.h"
#include "gba/digest/digest.h"
#include "runtime/frontend/run_game.h"
#include "runtime/frontend/run_options.h"
#include "runtime/frontend/run_session.h"
#include "support/guest_image.h"

namespace halvern {
namespace {

using test::ScopedEnv;
using test::TempDir;

struct Seen {
  u64 frame;
  u32 total;
  u32 frames;
};
std::vector<Seen> g_seen;

u32 word_at(const u8* io, u32 offset) {
  return static_cast<u32>(io[offset] | io[offset + 1] << 8 | io[offset + 2] << 16) |
         static_cast<u32>(io[offset + 3]) << 24;
}

void record(const void* p) {
  const auto* r = static_cast<const FrameStartRecord*>(p);
  g_seen.push_back({r->frame, word_at(r->io, 0x10), word_at(r->io, 0x14)});
}

// The program in a window on SDL's dummy drivers, fast-forwarded so that pacing waits little.
std::vector<Seen> run(const char* script, int presented) {
  TempDir dir;
  test::ScopedCwd cwd(dir.path());
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  ScopedEnv in_place("HALVERN_PRESENT_IN_PLACE", nullptr);
  ScopedEnv assist("HALVERN_ASSIST_SCRIPT", script);
  const std::string rom_sha1 = gba::sha1(test::load_guest_rom("state_resume").data(),
                                         test::load_guest_rom("state_resume").size()).hex();
  const std::vector<u8> bios = test::load_guest_rom("test_bios");
  std::vector<std::string> list = {dir.file("prog"),
                                   "--rom", test::guest_path("state_resume", ".gba"),
                                   "--bios", test::guest_path("test_bios", ".gba"),
                                   "--bios-sha1", gba::sha1(bios.data(), bios.size()).hex(),
                                   "--save", dir.file("s.sav"),
                                   "--window", "--frames", std::to_string(presented)};
  std::vector<char*> argv;
  for (std::string& a : list) argv.push_back(a.data());
  RunOptions options;
  options.rom_sha1 = rom_sha1.c_str();
  options.on_frame_start = &record;
  g_seen.clear();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int rc = run_game(static_cast<int>(argv.size()), argv.data(), options);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 0) << out << err;
  EXPECT_NE(err.find("present-in-place ON"), std::string::npos) << err;
  if (script && std::string(script).find("load") != std::string::npos) {
    EXPECT_NE(out.find("savestate_loaded slot=1"), std::string::npos) << out << err;
  }
  return std::move(g_seen);
}

TEST(StateLoadInHook, FramesAfterTheLoadAreThoseAfterTheSavedFrame) {
  const std::vector<Seen> plain = run("1:fast_on", 90);
  std::map<u64, Seen> by_frame;
  for (const Seen& s : plain) by_frame.emplace(s.frame, s);

  // Saved at pump 40 and loaded at pump 81: the frame counts differ by 41, so the load lands
  // in another of the three waiting functions than the save was taken in.
  const std::vector<Seen> loaded = run("1:fast_on;40:save1;81:load1", 90);
  size_t at = 1;
  while (at < loaded.size() && loaded[at].frame > loaded[at - 1].frame) ++at;
  ASSERT_LT(at, loaded.size()) << "no frame went back: the state was not loaded";
  ASSERT_GT(loaded.size() - at, 30u);
  for (size_t i = at; i < loaded.size(); ++i) {
    const auto it = by_frame.find(loaded[i].frame);
    if (it == by_frame.end()) continue;  // beyond the plain run's end
    SCOPED_TRACE("frame " + std::to_string(loaded[i].frame));
    EXPECT_EQ(loaded[i].frames, it->second.frames);
    ASSERT_EQ(loaded[i].total, it->second.total);
  }
}

}  // namespace
}  // namespace halvern
