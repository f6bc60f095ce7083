// Where a headless run with a frame count stops: a VBlank handler that counts and a main loop
// that never waits (frame_stop). Translated or not, with the emulated BIOS or the test BIOS,
// the run ends right after the last frame, with the same picture, work RAM and counters.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "run/demo_process.h"
#include "support/scoped_env.h"

namespace halvern {
namespace {

using test::DemoRun;
using test::TempDir;

#if defined(HALVERN_FRAME_STOP_EXE) && defined(HALVERN_DEMO_UNTRANSLATED_EXE)

constexpr unsigned kAlarmSeconds = 120;

struct Mode {
  const char* name;
  bool translated;
  const char* recompile;     // HALVERN_SELFHEAL_RECOMPILE
  const char* force_interp;  // HALVERN_FORCE_INTERP
  const char* in_place;      // HALVERN_PRESENT_IN_PLACE
  bool long_runs;            // fast enough for the longest frame count
};

// The first is the one the others must match.
const Mode kModes[] = {
    {"translated", true, nullptr, nullptr, nullptr, true},
    {"translated, VBlank yields to the run loop", true, nullptr, nullptr, "0", true},
    {"forced interpreter", true, nullptr, "1", nullptr, false},
    {"untranslated, healed", false, nullptr, nullptr, nullptr, true},
    {"untranslated, bridge only", false, "0", nullptr, nullptr, false},
};

struct Outcome {
  std::string status;  // the closing status line
  std::vector<std::uint8_t> iwram;
  std::vector<std::uint8_t> picture;
};

Outcome run_frames(const Mode& m, const char* bios, int frames) {
  TempDir dir;
  ScopedEnv env;
  env.set("HALVERN_SELFHEAL_RECOMPILE", m.recompile);
  env.set("HALVERN_FORCE_INTERP", m.force_interp);
  env.set("HALVERN_PRESENT_IN_PLACE", m.in_place);
  env.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  env.set("HALVERN_HEAL_CACHE", dir.file("cache").c_str());
  env.set("HALVERN_HANG_WATCHDOG", nullptr);
  env.set("HALVERN_IWRAM_DUMP", dir.file("iwram.bin").c_str());
  const std::vector<std::uint8_t> rom = test::load_guest_rom("frame_stop");
  dir.write("guest.gba", rom);
  const DemoRun r = test::run_demo_exe(m.translated ? HALVERN_FRAME_STOP_EXE : HALVERN_DEMO_UNTRANSLATED_EXE,
                                       dir.path(),
                                       {"--no-window", "--frames", std::to_string(frames), bios, "--save", "s.sav",
                                        "--rom", dir.file("guest.gba"), "--rom-sha1", test::sha1_of(rom),
                                        "--dump-bmp", dir.file("last.bmp")},
                                       false, kAlarmSeconds);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Outcome o;
  std::smatch line;
  if (std::regex_search(r.out, line, std::regex("final_pc=[^\n]*"))) o.status = line.str();
  o.iwram = test::read_binary(dir.file("iwram.bin"));
  o.picture = test::read_binary(dir.file("last.bmp"));
  return o;
}

u32 result_word(const Outcome& o, u32 index) {
  static const u32 base = test::GuestSymbols("frame_stop").at("frame_results") - 0x03000000u;
  u32 v = 0;
  if (base + 4 * index + 4 <= o.iwram.size()) std::memcpy(&v, o.iwram.data() + base + 4 * index, 4);
  return v;
}

TEST(FrameStopRun, EveryPathStopsRightAfterTheLastFrame) {
  for (const char* bios : {"--bios-hle", "--no-bios-hle"}) {
    for (const int frames : {2, 3, 5, 60, 600}) {
      SCOPED_TRACE(std::string(bios) + ", --frames " + std::to_string(frames));
      const Outcome ref = run_frames(kModes[0], bios, frames);
      // Served every VBlank of the run and no more; the main loop has copied the last count
      // but not yet seen the next frame begin: the run stopped at the first line's start.
      EXPECT_EQ(result_word(ref, 0), static_cast<u32>(frames));
      EXPECT_EQ(result_word(ref, 1), 160u);
      EXPECT_EQ(result_word(ref, 2), static_cast<u32>(frames));
      EXPECT_EQ(result_word(ref, 3), static_cast<u32>(frames - 1));
      EXPECT_NE(ref.status.find(" ppu_vcount=0 ppu_frames=" + std::to_string(frames) + " "), std::string::npos)
          << ref.status;
      for (const Mode& m : kModes) {
        if (&m == &kModes[0] || (frames > 60 && !m.long_runs)) continue;
        SCOPED_TRACE(m.name);
        const Outcome o = run_frames(m, bios, frames);
        // The processor's place is part of it; steps and cycles count each path's own work.
        const std::regex work(" steps=[0-9]+ cycles=[0-9]+");
        EXPECT_EQ(std::regex_replace(o.status, work, ""), std::regex_replace(ref.status, work, ""));
        EXPECT_TRUE(o.iwram == ref.iwram) << "work RAM differs; VBlanks served " << result_word(o, 0) << " against "
                                          << result_word(ref, 0);
        EXPECT_TRUE(o.picture == ref.picture) << "the last frame differs";
      }
    }
  }
}

#endif

}  // namespace
}  // namespace halvern
