// Whole headless runs of programs that nothing translated: the demo executable built without a
// translation, against the translated one, and programs whose main loop runs from RAM. Self-heal
// must keep them running frame after frame (the bridge hands control back, overlays take over)
// and end where the translated build ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run/demo_process.h"

namespace {

using halvern::test::DemoRun;
using halvern::test::read_text;
using halvern::test::ScopedEnv;
using halvern::test::TempDir;

// The self-heal variables of a run; every run sets all of them.
struct HealEnv {
  const char* recompile = nullptr;  // HALVERN_SELFHEAL_RECOMPILE
  const char* ram_heal = nullptr;   // HALVERN_RAM_OVERLAY_HEAL
  const char* backend = nullptr;    // HALVERN_HEAL_BACKEND
  const char* tcc = nullptr;        // HALVERN_HEAL_TCC
  const char* cxx = nullptr;        // HALVERN_HEAL_CXX
  const char* force_interp = nullptr;
  const char* sync = nullptr;  // HALVERN_SYNC_OVERLAY_HEAL
  const char* present_in_place = nullptr;  // HALVERN_PRESENT_IN_PLACE
};

// Overlays built by tcc (fast enough that heals land within a few frames), or by the C++
// compiler the tests were built with when there is no tcc.
HealEnv with_compiler() {
  HealEnv e;
  if (*HALVERN_TCC) {
    e.backend = "tcc";
    e.tcc = HALVERN_TCC;
  } else {
    e.backend = "gcc";
    e.cxx = HALVERN_CXX;
  }
  return e;
}

HealEnv bridge_only() {
  HealEnv e;
  e.recompile = "0";
  return e;
}

HealEnv no_compiler() {
  HealEnv e;
  e.tcc = "/nonexistent/tcc";
  e.cxx = "/nonexistent/g++";
  return e;
}

struct FrameRun {
  DemoRun proc;
  std::string png, bmp, save;
  std::string proposal;  // the miss proposal written at exit, empty when none
};

// One headless run of exe in a fresh folder (its overlay cache included).
FrameRun run_frames(const char* exe, const HealEnv& env, int frames, const std::string& program = "",
               const char* watchdog = nullptr) {
  TempDir dir;
  ScopedEnv a("HALVERN_SELFHEAL_RECOMPILE", env.recompile), b("HALVERN_RAM_OVERLAY_HEAL", env.ram_heal),
      c("HALVERN_HEAL_BACKEND", env.backend), d("HALVERN_HEAL_TCC", env.tcc), e("HALVERN_HEAL_CXX", env.cxx),
      f("HALVERN_FORCE_INTERP", env.force_interp), g("HALVERN_SYNC_OVERLAY_HEAL", env.sync),
      h("HALVERN_HEAL_CACHE", dir.file("cache").c_str()), i("HALVERN_HANG_WATCHDOG", watchdog),
      j("HALVERN_HANG_SECONDS", watchdog ? "1" : nullptr), k("HALVERN_STRICT_STATIC", nullptr),
      l("HALVERN_PRESENT_IN_PLACE", env.present_in_place);
  std::vector<std::string> args = {"--no-window", "--frames", std::to_string(frames), "--save", "s.sav",
                                   "--dump-png", "f.png", "--dump-bmp", "f.bmp"};
  if (!program.empty()) {
    const std::vector<std::uint8_t> rom = halvern::test::load_guest_rom(program);
    args.insert(args.end(), {"--rom", halvern::test::guest_path(program, ".gba"), "--rom-sha1",
                             halvern::test::sha1_of(rom)});
  }
  FrameRun r;
  r.proc = halvern::test::run_demo_exe(exe, dir.path(), args);
  r.png = read_text(dir.file("f.png"));
  r.bmp = read_text(dir.file("f.bmp"));
  r.save = read_text(dir.file("s.sav"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("recomp_master_misses_", 0) == 0) r.proposal = read_text(e.path().string());
  return r;
}

// A number of the exit summary ("key=N").
unsigned long long summary(const FrameRun& r, const std::string& key) {
  std::smatch m;
  const std::regex re("self_heal_coverage=[A-Z_]+ .*\\b" + key + "=([0-9]+)");
  if (!std::regex_search(r.proc.out, m, re)) return ~0ull;
  return std::strtoull(m[1].str().c_str(), nullptr, 10);
}

// Everything that says the bridge gave up or the process died.
void expect_clean(const FrameRun& r) {
  EXPECT_EQ(r.proc.exit_code, 0) << r.proc.err;
  EXPECT_THAT(r.proc.err, ::testing::Not(::testing::HasSubstr("exceeded")));
  EXPECT_THAT(r.proc.err, ::testing::Not(::testing::HasSubstr("Aborting")));
  EXPECT_FALSE(r.png.empty());
}

TEST(UntranslatedDemo, ThreeThousandFramesEndLikeTheTranslatedBuild) {
  const FrameRun translated = run_frames(HALVERN_DEMO_EXE, HealEnv{}, 3000);
  // Heals built at the first miss: a background build could still be compiling when a loaded
  // machine ends the 3000 frames, and then no overlay would have run.
  HealEnv heal = with_compiler();
  heal.sync = "1";
  const FrameRun healed = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, heal, 3000);
  const FrameRun bridged = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, bridge_only(), 3000);
  const FrameRun no_cc = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, no_compiler(), 3000);
  for (const FrameRun* r : {&translated, &healed, &bridged, &no_cc}) expect_clean(*r);
  ASSERT_FALSE(translated.save.empty());
  for (const FrameRun* r : {&healed, &bridged, &no_cc}) {
    EXPECT_TRUE(r->png == translated.png);
    EXPECT_TRUE(r->save == translated.save);
    EXPECT_GT(summary(*r, "dispatch_misses"), 0u) << r->proc.out;
  }
  // Built in the background: how many land before the end depends on the machine's load,
  // but every build has finished and installed by the exit report.
  EXPECT_GT(summary(healed, "healed_native"), 0u) << healed.proc.out;
  EXPECT_EQ(summary(healed, "inflight"), 0u) << healed.proc.out;
  EXPECT_EQ(summary(bridged, "healed_native"), 0u);
  // Without a compiler every build fails, and the report says why for each function.
  EXPECT_EQ(summary(no_cc, "healed_native"), 0u);
  EXPECT_GT(summary(no_cc, "failed"), 0u);
  EXPECT_THAT(no_cc.proc.out, ::testing::ContainsRegex("not healed 0x[0-9A-F]{8} \\((arm|thumb)\\): [a-z]+ exit -1 compiling"));
}

// What a miss report lists, without what differs by design between runs with and without
// overlays (bridged counts, heal marks): the listed functions from standard output, and the
// proposal's [[extra_func]] addresses, modes and jump-table comments.
std::vector<std::string> listed_functions(const FrameRun& r) {
  std::vector<std::string> lines;
  const std::regex listed("    bridged (0x[0-9A-F]{8} \\((arm|thumb)\\)) x[0-9]+");
  for (std::sregex_iterator it(r.proc.out.begin(), r.proc.out.end(), listed), end; it != end; ++it)
    lines.push_back("listed " + (*it)[1].str());
  const std::regex proposed("(addr = 0x[0-9A-F]{8}\nmode = \"(arm|thumb)\")|(# \xE2\x94\x80\xE2\x94\x80 JUMP-TABLE[^\n]*)");
  for (std::sregex_iterator it(r.proposal.begin(), r.proposal.end(), proposed), end; it != end; ++it)
    lines.push_back((*it)[0].str());
  return lines;
}

// The bridge's own leave points (where it yields, or hands a jump to an overlay) are no
// function entries: a run with overlays lists exactly the functions of a run without.
TEST(UntranslatedDemo, MissReportListsTheSameFunctionsWithAndWithoutOverlays) {
  HealEnv sync = with_compiler();
  sync.sync = "1";
  const FrameRun healed = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, sync, 30);
  const FrameRun bridged = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, bridge_only(), 30);
  for (const FrameRun* r : {&healed, &bridged}) expect_clean(*r);
  EXPECT_GT(summary(healed, "healed_native"), 0u) << healed.proc.out;
  const std::vector<std::string> with = listed_functions(healed), without = listed_functions(bridged);
  EXPECT_FALSE(without.empty()) << bridged.proc.out;
  EXPECT_EQ(with, without) << healed.proc.out << "\n----\n" << bridged.proc.out;
  EXPECT_EQ(summary(healed, "dispatch_misses"), summary(bridged, "dispatch_misses"));
  EXPECT_EQ(healed.proposal.find("JUMP-TABLE CANDIDATE"), std::string::npos) << healed.proposal;
}

// The second half of a run spends most of its guest instructions in overlays: the bridge
// alone counts every instruction the program runs (interpreted_insns), so the difference of
// two such runs is the second half's total; the same difference in healed runs is what the
// bridge still ran there. Heals built at the first miss (HALVERN_SYNC_OVERLAY_HEAL) make two
// healed runs repeat each other exactly up to the shorter one's end.
TEST(UntranslatedDemo, SecondHalfRunsMostlyInOverlays) {
  HealEnv sync = with_compiler();
  sync.sync = "1";
  const FrameRun all_half = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, bridge_only(), 1500);
  const FrameRun all_full = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, bridge_only(), 3000);
  const FrameRun heal_half = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, sync, 1500);
  const FrameRun heal_full = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, sync, 3000);
  for (const FrameRun* r : {&all_half, &all_full, &heal_half, &heal_full}) expect_clean(*r);
  const double total = double(summary(all_full, "interpreted_insns")) - double(summary(all_half, "interpreted_insns"));
  const double bridged =
      double(summary(heal_full, "interpreted_insns")) - double(summary(heal_half, "interpreted_insns"));
  ASSERT_GT(total, 10000.0);
  EXPECT_LT(bridged, 0.1 * total) << "bridged " << bridged << " of " << total;
  EXPECT_GT(summary(heal_full, "native_calls"), summary(heal_half, "native_calls"));
  EXPECT_TRUE(heal_full.png == all_full.png);
}

// The backdrop colour of frame n, as the program paints it (see ram_loop/main.c).
std::uint16_t backdrop(std::uint32_t n) { return static_cast<std::uint16_t>((n * 0x0421u + (n >> 5) * 0x0007u) & 0x7FFF); }

// The colour of the final frame's bottom-left pixel, back in the console's 15 bits.
int corner_colour(const FrameRun& r) {
  if (r.bmp.size() < 57) return -1;
  const auto ch = [&](size_t i) { return std::uint8_t(r.bmp[54 + i]) >> 3; };
  return ch(2) | ch(1) << 5 | ch(0) << 10;
}

// The count the program saw last (its SRAM).
std::uint32_t saved_count(const FrameRun& r) {
  if (r.save.size() < 4) return 0;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= std::uint32_t(std::uint8_t(r.save[i])) << (8 * i);
  return n;
}

// The program counted (in SRAM) the frames it was given, and the final frame shows the
// backdrop of the last count, or of the one before when the run ended between the interrupt
// and the frame's work.
void expect_final_frame(const FrameRun& r, int frames) {
  const std::uint32_t n = saved_count(r);
  EXPECT_GE(n + 10, std::uint32_t(frames));
  EXPECT_LE(n, std::uint32_t(frames));
  const int colour = corner_colour(r);
  EXPECT_TRUE(colour == backdrop(n) || colour == backdrop(n - 1)) << colour << " after " << n << " frames";
}

struct RamLoopCase {
  const char* program;
  int bridged_frames;  // frames of the runs without overlays (the spin costs the bridge dearly)
};

class RamLoop : public ::testing::TestWithParam<RamLoopCase> {};

TEST_P(RamLoop, RunsTenThousandFramesAndEndsOnItsFrame) {
  const RamLoopCase& c = GetParam();
  HealEnv ram = with_compiler();
  ram.ram_heal = "1";
  const FrameRun healed = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, ram, 10000, c.program);
  expect_clean(healed);
  expect_final_frame(healed, 10000);
  EXPECT_GT(summary(healed, "healed_native"), 0u) << healed.proc.out;
  EXPECT_EQ(summary(healed, "failed"), 0u) << healed.proc.out;
}

TEST_P(RamLoop, WithoutOverlaysTheBridgeAloneReachesTheSameFrame) {
  const RamLoopCase& c = GetParam();
  HealEnv ram = with_compiler();
  ram.ram_heal = "1";
  const FrameRun healed = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, ram, c.bridged_frames, c.program);
  const FrameRun no_cc = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, no_compiler(), c.bridged_frames, c.program);
  HealEnv refused = with_compiler();  // RAM code is built only on request
  const FrameRun bridged = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, refused, c.bridged_frames, c.program);
  for (const FrameRun* r : {&healed, &no_cc, &bridged}) expect_clean(*r);
  expect_final_frame(healed, c.bridged_frames);
  for (const FrameRun* r : {&no_cc, &bridged}) {
    EXPECT_TRUE(r->png == healed.png);
    EXPECT_TRUE(r->save == healed.save);
  }
  EXPECT_EQ(summary(no_cc, "healed_native"), 0u);
  // The RAM loop stays on the bridge and the report says why, once per function.
  EXPECT_THAT(bridged.proc.out,
              ::testing::ContainsRegex("not healed 0x0[36][0-9A-F]{6} \\(thumb\\): code running from [IV][WR]*RAM is "
                                       "built into an overlay only with HALVERN_RAM_OVERLAY_HEAL=1"));
}

TEST_P(RamLoop, ForcedInterpreterRunsTheWholeProgram) {
  const RamLoopCase& c = GetParam();
  HealEnv forced;
  forced.force_interp = "1";
  HealEnv ram = with_compiler();
  ram.ram_heal = "1";
  const int frames = c.bridged_frames / 4;
  const FrameRun stepped = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, forced, frames, c.program);
  const FrameRun healed = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, ram, frames, c.program);
  expect_clean(stepped);
  EXPECT_THAT(stepped.proc.out, ::testing::HasSubstr("force_interp=ENABLED"));
  EXPECT_TRUE(stepped.save == healed.save);
  expect_final_frame(stepped, frames);
}

// The spin in IWRAM runs well past the bridge's 200,000,000-instruction mark at 2,000 frames;
// the VRAM loop halts between frames and is cheap to bridge.
INSTANTIATE_TEST_SUITE_P(Programs, RamLoop,
                         ::testing::Values(RamLoopCase{"ram_loop_iwram", 2000}, RamLoopCase{"ram_loop_vram", 10000}),
                         [](const auto& info) { return std::string(info.param.program); });

// A translated program whose work is all in code its translation never sees: two leaf
// functions called once per frame, then a loop that never returns. Headless, the first step
// runs to the final frame when frames are presented in place, so the overlays the worker
// builds meanwhile must take over within it (at a dispatch, and where the bridge leaves for
// an overlay), as they do when every frame is a step of its own, or the run stays on the bridge.
TEST(TranslatedWithMisses, OverlaysBuiltDuringTheFirstStepTakeOver) {
  if (!std::filesystem::exists(HALVERN_BUNDLED_TCC)) GTEST_SKIP() << "no tcc bundled beside the program";
  HealEnv in_place;
  in_place.backend = "tcc";
  in_place.tcc = HALVERN_BUNDLED_TCC;
  HealEnv by_step = in_place;
  by_step.present_in_place = "0";
  constexpr int kFrames = 600;  // half of them in the loop
  const FrameRun bridged = run_frames(HALVERN_FEW_MISSES_EXE, bridge_only(), kFrames, "heal_frames");
  const FrameRun healed = run_frames(HALVERN_FEW_MISSES_EXE, in_place, kFrames, "heal_frames");
  const FrameRun stepped = run_frames(HALVERN_FEW_MISSES_EXE, by_step, kFrames, "heal_frames");
  for (const FrameRun* r : {&bridged, &healed, &stepped}) expect_clean(*r);
  EXPECT_THAT(healed.proc.err, ::testing::HasSubstr("headless present-in-place ON"));
  EXPECT_THAT(stepped.proc.err, ::testing::Not(::testing::HasSubstr("present-in-place ON")));
  // The bridge alone runs every instruction of the missed functions.
  const double missed_work = double(summary(bridged, "interpreted_insns"));
  ASSERT_GT(missed_work, 1e6) << bridged.proc.out;
  for (const FrameRun* r : {&healed, &stepped}) {
    EXPECT_GT(summary(*r, "native_calls"), 0u) << r->proc.out;
    EXPECT_LT(double(summary(*r, "interpreted_insns")), 0.25 * missed_work) << r->proc.out;
    EXPECT_TRUE(r->png == bridged.png);
  }
}

TEST(HangingGuest, IsReportedByTheHangWatchdog) {
  const FrameRun r = run_frames(HALVERN_DEMO_UNTRANSLATED_EXE, bridge_only(), 600, "hang_spin", "1");
  expect_clean(r);
  EXPECT_THAT(r.proc.err, ::testing::HasSubstr("[hang-watchdog] guest has not HALTed for several seconds"));
}

}  // namespace
