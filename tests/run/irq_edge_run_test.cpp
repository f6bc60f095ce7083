// Whole runs of guests that never leave their interrupt handler: one nests the same VBlank
// interrupt without end, one loops inside it for good. In every build and BIOS mode the process
// must reach its frame count and exit normally, and a window must keep answering.
#include <gtest/gtest.h>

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

#if defined(HALVERN_IRQ_NEST_EXE) && defined(HALVERN_IRQ_STUCK_EXE) && defined(HALVERN_DEMO_UNTRANSLATED_EXE)

constexpr int kFrames = 5;
// A hang guard only: each run takes well under a second.
constexpr unsigned kAlarmSeconds = 120;

struct Mode {
  const char* name;
  bool translated;
  const char* recompile;     // HALVERN_SELFHEAL_RECOMPILE
  const char* force_interp;  // HALVERN_FORCE_INTERP
};

const Mode kModes[] = {
    {"translated", true, nullptr, nullptr},
    {"forced interpreter", true, nullptr, "1"},
    {"untranslated, healed", false, nullptr, nullptr},
    {"untranslated, bridge only", false, "0", nullptr},
};

struct Program {
  const char* name;
  const char* translated_exe;
};

const Program kNest{"irq_nest", HALVERN_IRQ_NEST_EXE};
const Program kStuck{"irq_stuck", HALVERN_IRQ_STUCK_EXE};

// The run's environment; the image is copied into the run's folder, so that what it writes
// beside the image (save states) stays there.
struct EdgeRun {
  TempDir dir;
  ScopedEnv env;
  const Program& program;
  const Mode& mode;

  EdgeRun(const Program& p, const Mode& m) : program(p), mode(m) {
    env.set("HALVERN_SELFHEAL_RECOMPILE", m.recompile);
    env.set("HALVERN_FORCE_INTERP", m.force_interp);
    env.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
    env.set("HALVERN_HEAL_CACHE", dir.file("cache").c_str());
    env.set("HALVERN_HANG_WATCHDOG", nullptr);
    env.set("HALVERN_ABORT_ON_IRQ_DEPTH", nullptr);
    env.set("HALVERN_PRESENT_IN_PLACE", nullptr);
    std::filesystem::copy_file(test::guest_path(p.name, ".gba"), dir.file("guest.gba"));
  }

  DemoRun run(std::vector<std::string> args, const char* stop_when = nullptr) {
    args.insert(args.end(), {"--save", "s.sav", "--rom", dir.file("guest.gba"), "--rom-sha1",
                             test::sha1_of(test::load_guest_rom(program.name))});
    const char* exe = mode.translated ? program.translated_exe : HALVERN_DEMO_UNTRANSLATED_EXE;
    return test::run_demo_exe(exe, dir.path(), args, false, kAlarmSeconds, stop_when);
  }
};

// A number from the run's closing status line; -1 without one.
long long final_field(const DemoRun& r, const char* key) {
  std::smatch m;
  if (!std::regex_search(r.out, m, std::regex(std::string("\nfinal_pc=0x[0-9a-f]{8} .*\\b") + key + "=([0-9]+)")))
    return -1;
  return std::stoll(m[1].str());
}

void expect_clean_end(const DemoRun& r) {
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("did not iret"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Aborting"), std::string::npos) << r.err;
}

TEST(IrqEdgeRun, HandlersThatNeverReturnEndAtTheFrameCountInEveryMode) {
  for (const Program* p : {&kNest, &kStuck}) {
    for (const Mode& m : kModes) {
      for (const char* bios : {"--bios-hle", "--no-bios-hle"}) {
        SCOPED_TRACE(std::string(p->name) + ", " + m.name + ", " + bios);
        EdgeRun run(*p, m);
        const DemoRun r = run.run({"--no-window", "--frames", std::to_string(kFrames), bios});
        expect_clean_end(r);
        EXPECT_EQ(final_field(r, "ppu_frames"), kFrames) << r.out;
      }
    }
  }
}

// The window's pump runs every frame (save and load requests are served, the frame count ends
// the run) with the frames presented in place or by the main loop.
TEST(IrqEdgeRun, AWindowKeepsAnsweringWhileTheGuestIsStuckInItsHandler) {
  ScopedEnv display("SDL_VIDEODRIVER", "dummy");
  display.set("SDL_AUDIODRIVER", "dummy");
  for (const Mode& m : {kModes[0], kModes[3]}) {
    for (const char* in_place : {static_cast<const char*>(nullptr), "0"}) {
      SCOPED_TRACE(std::string(m.name) + (in_place ? ", presented by the main loop" : ", presented in place"));
      EdgeRun run(kStuck, m);
      run.env.set("HALVERN_PRESENT_IN_PLACE", in_place);
      run.env.set("HALVERN_ASSIST_SCRIPT", "3:save1;5:load1");
      const DemoRun r = run.run({"--window", "--frames", "8"});
      expect_clean_end(r);
      EXPECT_EQ(final_field(r, "frames_presented"), 8) << r.out;
      EXPECT_NE(r.out.find("savestate_saved slot=1 "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("savestate_loaded slot=1 "), std::string::npos) << r.out;
    }
  }
}

// Reported once the guest has spun for a second; the run is ended there.
TEST(IrqEdgeRun, TheHangWatchdogReportsAGuestStuckInItsHandler) {
  for (const Mode& m : {kModes[0], kModes[3]}) {
    SCOPED_TRACE(m.name);
    EdgeRun run(kStuck, m);
    run.env.set("HALVERN_HANG_WATCHDOG", "1");
    run.env.set("HALVERN_HANG_SECONDS", "1");
    const DemoRun r =
        run.run({"--no-window", "--frames", "1000000", "--no-bios-hle"}, "[hang-watchdog] wrote hang_trace.csv");
    EXPECT_EQ(r.signal, SIGKILL) << r.err;
    EXPECT_NE(r.err.find("[hang-watchdog] guest has not HALTed"), std::string::npos) << r.err;
    // In IRQ mode, inside the handler.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("\\n  pc=0x080[0-9A-F]{5} cpsr=0x[0-9A-F]{6}92 "))) << r.err;
  }
}

#endif

}  // namespace
}  // namespace halvern
