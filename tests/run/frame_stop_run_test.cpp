// Where a run with a frame count stops and when replayed keys reach the guest: a VBlank handler
// that counts and reads the keys, and a main loop that never waits (frame_stop). Translated or
// not, with the emulated BIOS or the test BIOS, headless or in a window, the run ends right after
// the last frame and takes each key at the frame it is for, with the same picture, work RAM and
// counters. The same guest writes its save every frame without ever leaving its step.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <filesystem>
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

// How one run is made: headless or in a window (SDL's dummy drivers), and an input trace to
// replay when not null.
struct Spec {
  bool window = false;
  int frames = 0;
  const char* replay = nullptr;
};

std::vector<std::string> run_args(const Spec& spec, const char* bios, const TempDir& dir,
                                  const std::vector<std::uint8_t>& rom) {
  return {spec.window ? "--window" : "--no-window", "--frames", std::to_string(spec.frames), bios, "--save", "s.sav",
          "--rom", dir.file("guest.gba"), "--rom-sha1", test::sha1_of(rom), "--dump-bmp", dir.file("last.bmp")};
}

Outcome run_frames(const Mode& m, const char* bios, const Spec& spec) {
  TempDir dir;
  ScopedEnv env;
  env.set("HALVERN_SELFHEAL_RECOMPILE", m.recompile);
  env.set("HALVERN_FORCE_INTERP", m.force_interp);
  env.set("HALVERN_PRESENT_IN_PLACE", m.in_place);
  env.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  env.set("HALVERN_HEAL_CACHE", dir.file("cache").c_str());
  env.set("HALVERN_HANG_WATCHDOG", nullptr);
  env.set("HALVERN_IWRAM_DUMP", dir.file("iwram.bin").c_str());
  env.set("SDL_VIDEODRIVER", "dummy");
  env.set("SDL_AUDIODRIVER", "dummy");
  env.set("HALVERN_INPUT_REPLAY", spec.replay ? dir.write("keys.txt", std::string(spec.replay)).c_str() : nullptr);
  const std::vector<std::uint8_t> rom = test::load_guest_rom("frame_stop");
  dir.write("guest.gba", rom);
  const DemoRun r = test::run_demo_exe(m.translated ? HALVERN_FRAME_STOP_EXE : HALVERN_DEMO_UNTRANSLATED_EXE,
                                       dir.path(), run_args(spec, bios, dir, rom), false, kAlarmSeconds);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Outcome o;
  std::smatch line;
  if (std::regex_search(r.out, line, std::regex("final_pc=[^\n]*"))) o.status = line.str();
  o.iwram = test::read_binary(dir.file("iwram.bin"));
  o.picture = test::read_binary(dir.file("last.bmp"));
  return o;
}

Outcome run_frames(const Mode& m, const char* bios, int frames) { return run_frames(m, bios, Spec{false, frames}); }

// The status line without what counts each path's own work (steps and cycles) and, when asked,
// without the presented frames (a window's own).
std::string shared_status(const Outcome& o, bool presented_too = false) {
  std::string status = std::regex_replace(o.status, std::regex(" steps=[0-9]+ cycles=[0-9]+"), "");
  if (presented_too) status = std::regex_replace(status, std::regex(" frames_presented=[0-9]+"), "");
  return status;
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

TEST(FrameStopRun, AHeadlessFrameLimitOfZeroRunsNoGuestCode) {
  for (const char* bios : {"--bios-hle", "--no-bios-hle"}) {
    for (const Mode& m : kModes) {
      SCOPED_TRACE(std::string(bios) + ", " + m.name);
      const Outcome o = run_frames(m, bios, 0);
      EXPECT_NE(o.status.find(" steps=0 cycles=0 ppu_vcount=0 ppu_frames=0 frames_presented=0"), std::string::npos)
          << o.status;
      for (u32 i = 0; i < 6; ++i) EXPECT_EQ(result_word(o, i), 0u) << "result word " << i;
    }
  }
}

// A window's frame limit counts presented frames; without fast-forward each frame is presented,
// so a window run ends where a headless run with the same count ends, having shown N frames. A
// window's limit of 0 is met by its first presented frame, where a limit of 1 ends.
TEST(FrameStopRun, AWindowRunStopsWhereAHeadlessRunStops) {
  for (const char* bios : {"--bios-hle", "--no-bios-hle"}) {
    for (const int frames : {0, 1, 2, 3, 5, 60}) {
      SCOPED_TRACE(std::string(bios) + ", --frames " + std::to_string(frames));
      const int shown = frames == 0 ? 1 : frames;
      const Outcome ref = run_frames(kModes[0], bios, shown);
      for (const Mode& m : kModes) {
        if (frames > 5 && !m.long_runs) continue;
        SCOPED_TRACE(m.name);
        const Outcome o = run_frames(m, bios, Spec{true, frames});
        EXPECT_NE(o.status.find(" frames_presented=" + std::to_string(shown)), std::string::npos) << o.status;
        EXPECT_EQ(shared_status(o, true), shared_status(ref, true));
        EXPECT_TRUE(o.iwram == ref.iwram) << "work RAM differs; VBlanks served " << result_word(o, 0) << " against "
                                          << result_word(ref, 0);
        EXPECT_TRUE(o.picture == ref.picture) << "the last frame differs";
      }
    }
  }
}

// A is pressed from frame 5 to frame 12, for frame 20 alone and from frame 28 to the end (frame
// 30): every VBlank handler of those frames finds it held, on every path, headless and in a
// window. A key taken a VBlank late misses the handler of the last frame.
TEST(FrameStopRun, ReplayedKeysReachEveryPathAtTheFrameTheyAreFor) {
  const char* trace = "# halvern-keyinput-v1\n# frame,keyinput_active_low\n0,0x03FF\n5,0x03FE\n12,0x03FF\n"
                      "20,0x03FE\n21,0x03FF\n28,0x03FE\n";
  for (const char* bios : {"--bios-hle", "--no-bios-hle"}) {
    for (const bool window : {false, true}) {
      SCOPED_TRACE(std::string(bios) + (window ? ", window" : ", headless"));
      const Outcome ref = run_frames(kModes[0], bios, Spec{window, 30, trace});
      EXPECT_EQ(result_word(ref, 0), 30u);
      EXPECT_EQ(result_word(ref, 4), 0x3FEu);
      EXPECT_EQ(result_word(ref, 5), 10u);
      for (const Mode& m : kModes) {
        if (&m == &kModes[0]) continue;
        SCOPED_TRACE(m.name);
        const Outcome o = run_frames(m, bios, Spec{window, 30, trace});
        EXPECT_EQ(shared_status(o), shared_status(ref));
        EXPECT_TRUE(o.iwram == ref.iwram) << "work RAM differs; VBlanks with A held " << result_word(o, 5)
                                          << " against " << result_word(ref, 5);
        EXPECT_TRUE(o.picture == ref.picture) << "the last frame differs";
      }
    }
  }
}

// Runs exe in dir until file exists there (or kAlarmSeconds have passed), then kills it.
DemoRun run_until_file(const char* exe, const TempDir& dir, const std::vector<std::string>& args,
                       const std::string& file) {
  TempDir logs;
  std::vector<std::string> list = {dir.file("halvern_demo")};
  list.insert(list.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : list) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = logs.file("out.txt"), err = logs.file("err.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.path().c_str()) != 0) _exit(120);
    alarm(kAlarmSeconds);
    execv(exe, argv.data());
    _exit(122);
  }
  DemoRun r;
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
    if (std::filesystem::exists(file)) kill(pid, SIGKILL);
    usleep(20000);
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = test::read_text(out);
  r.err = test::read_text(err);
  return r;
}

// The translated main loop never returns from its step, and its handler changes the save every
// frame: the save is written while it runs, not at exit alone.
TEST(FrameStopRun, ASpinningGuestsSaveIsWrittenWhileItRuns) {
  namespace fs = std::filesystem;
  const std::vector<std::uint8_t> rom = test::load_guest_rom("frame_stop");
  for (const char* in_place : {static_cast<const char*>(nullptr), "0"}) {
    SCOPED_TRACE(in_place ? "VBlank yields to the run loop" : "present in place");
    ScopedEnv env;
    env.set("HALVERN_PRESENT_IN_PLACE", in_place);
    env.set("HALVERN_HANG_WATCHDOG", nullptr);
    env.set("SDL_VIDEODRIVER", "dummy");
    env.set("SDL_AUDIODRIVER", "dummy");
    {
      // Headless, 600 frames: flushed on the way, and once more at exit.
      TempDir dir;
      dir.write("guest.gba", rom);
      const DemoRun r =
          test::run_demo_exe(HALVERN_FRAME_STOP_EXE, dir.path(), run_args(Spec{false, 600}, "--bios-hle", dir, rom),
                             false, kAlarmSeconds);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      size_t flushes = 0;
      for (size_t at = r.out.find("save_flushed "); at != std::string::npos; at = r.out.find("save_flushed ", at + 1))
        ++flushes;
      EXPECT_GE(flushes, 2u) << r.out;
    }
    {
      // In a window, paced, without a frame limit: the save appears while the run goes on, and
      // the run is then killed, so the final flush never runs.
      TempDir dir;
      dir.write("guest.gba", rom);
      std::vector<std::string> args = run_args(Spec{true, 0}, "--bios-hle", dir, rom);
      args.erase(args.begin() + 1, args.begin() + 3);  // no "--frames"
      const DemoRun r = run_until_file(HALVERN_FRAME_STOP_EXE, dir, args, dir.file("s.sav"));
      EXPECT_EQ(r.signal, SIGKILL) << r.out << r.err;
      ASSERT_TRUE(fs::exists(dir.file("s.sav"))) << r.out << r.err;
      const std::vector<std::uint8_t> save = test::read_binary(dir.file("s.sav"));
      ASSERT_FALSE(save.empty());
      EXPECT_NE(save[0], 0u) << "the handler's count";
    }
  }
}

#endif

}  // namespace
}  // namespace halvern
