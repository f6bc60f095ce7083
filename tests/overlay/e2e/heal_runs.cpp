// The overlay fixture program run for real: translated ahead of time except for one
// function, which self-heal bridges, compiles with tcc or g++, loads and then dispatches
// natively. Every run must leave the result block of the interpreter-only run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <thread>

#include "heal_console.h"
#include "overlay_fixture.h"
#include "runtime/selfheal/overlay/overlay_internal.h"
#include "runtime/selfheal/self_heal.h"
#include "support/guest_image.h"

namespace {

using namespace overlay_test;
namespace od = halvern::overlay_detail;

constexpr const char* kProgram = "overlay_heal";
constexpr const char* kSha1 = "feedfacefeedfacefeedfacefeedfacefeedface";
constexpr u32 kCalls = 6;  // OVL_CALLS of the program

struct ProgramRun {
  bool finished = false;
  std::vector<u32> results;
  std::string start_line;
  std::string report;
  u64 healed = 0, native_calls = 0, inflight = 0, failed = 0;
  u64 hidden_calls = 0;
  bool hidden_healed = false;
};

std::string hex8(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// One run of the program. interpreter_only: every instruction in the interpreter, no
// overlays. The step loop lets the heal worker finish a build before the next step, so
// which calls are bridged does not depend on how fast the compiler is.
ProgramRun run_program(const std::string& cache_root, bool interpreter_only) {
  const halvern::test::GuestSymbols syms(kProgram);
  const u32 exit_pc = syms.at("__guest_exit");
  const u32 base = syms.at("guest_results");
  const u32 words = syms.get("guest_results").size / 4;
  const u32 hidden = syms.at("ovl_hidden");
  heal_test::Console c(halvern::test::load_guest_rom(kProgram));
  c.boot_from_reset();
  halvern::self_heal_reset();
  halvern::self_heal_set_program_identity("OVLHEAL", "OVLH", kSha1);
  od::reset_for_tests();
  ScopedEnv env;
  if (interpreter_only) env.set("HALVERN_SELFHEAL_RECOMPILE", "0");
  ProgramRun run;
  testing::internal::CaptureStdout();
  halvern::overlay_loader_init(cache_root, kSha1, c.bios.get());
  run.start_line = testing::internal::GetCapturedStdout();
  g_force_interp = interpreter_only ? 1 : 0;

  u64 steps = 0;
  while ((g_cpu.R[15] & ~1u) != exit_pc && steps < 50'000'000 && !testing::Test::HasFatalFailure()) {
    halvern::overlay_drain_ready();
    for (int i = 0; i < 20000; ++i) {
      u64 inflight = 0;
      halvern::overlay_counters(nullptr, nullptr, &inflight, nullptr);
      if (inflight == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      halvern::overlay_drain_ready();
    }
    c.step();
    ++steps;
  }
  g_force_interp = 0;
  halvern::overlay_loader_shutdown();
  run.finished = (g_cpu.R[15] & ~1u) == exit_pc;
  for (u32 k = 0; k < words; ++k) run.results.push_back(bus_read_u32(base + 4 * k));
  halvern::overlay_counters(&run.healed, &run.native_calls, &run.inflight, &run.failed);
  run.hidden_healed = halvern::overlay_query(hidden, false, &run.hidden_calls);
  testing::internal::CaptureStdout();
  halvern::self_heal_write_report(nullptr);
  run.report = testing::internal::GetCapturedStdout();
  return run;
}

const std::vector<u32>& reference_results() {
  static const std::vector<u32> r = [] {
    TempDir dir;
    ProgramRun run = run_program(dir.str("unused"), true);
    EXPECT_TRUE(run.finished);
    return run.results;
  }();
  return r;
}

u32 hidden_address() { return halvern::test::GuestSymbols(kProgram).at("ovl_hidden"); }
u32 ram_address() { return halvern::test::GuestSymbols(kProgram).at("ram_code"); }

// The report's line for pc up to the near-symbol text.
std::string report_line(u32 pc, u64 bridged, bool healed) {
  return "    bridged 0x" + hex8(pc) + " (arm) x" + std::to_string(bridged) + (healed ? " [HEALED->native]" : "");
}

class OverlayHealRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(reference_results().size(), 10u);
    ASSERT_EQ(reference_results().back(), 0x600DF00Du);
    env_.set("HALVERN_HEAL_BACKEND", "tcc").set("HALVERN_HEAL_TCC", HALVERN_TEST_TCC).set("HALVERN_HEAL_CXX",
                                                                                          HALVERN_TEST_CXX);
    for (const char* v : {"HALVERN_HEAL_CACHE", "HALVERN_STRICT_STATIC", "HALVERN_SELFHEAL_RECOMPILE",
                          "HALVERN_SYNC_OVERLAY_HEAL", "HALVERN_RAM_OVERLAY_HEAL", "HALVERN_SELFHEAL_VERBOSE"})
      env_.unset(v);
  }
  std::string cache_dir(const char* backend, const std::string& root = "cache") const {
    return dir_.str(root + "/" + kSha1 + "/" + backend + "/linux-x64/abi5-ram3");
  }
  std::string hidden_library(const char* backend, const std::string& root = "cache") const {
    for (const auto& e : fs::directory_iterator(cache_dir(backend, root))) {
      const std::string n = e.path().filename().string();
      if (n.size() == 22 && n.compare(0, 8, hex8(hidden_address())) == 0 && n.compare(19, 3, ".so") == 0)
        return e.path().string();
    }
    return {};
  }

  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(OverlayHealRun, MissedFunctionHealsWithEitherCompiler) {
  for (const char* backend : {"tcc", "gcc"}) {
    SCOPED_TRACE(backend);
    env_.set("HALVERN_HEAL_BACKEND", backend);
    testing::internal::CaptureStderr();
    const ProgramRun run = run_program(dir_.str(std::string("cache_") + backend), false);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.results, reference_results());
    // The first call was bridged while the build ran; every later one ran natively. (A
    // yield inside the function resumes at an address of its own, which heals apart.) (A
    // yield inside the function resumes at an address of its own, which heals apart.)
    EXPECT_TRUE(run.hidden_healed);
    EXPECT_EQ(run.hidden_calls, kCalls - 1);
    EXPECT_NE(run.report.find(report_line(hidden_address(), 1, true)), std::string::npos) << run.report;
    // Code in RAM stays on the bridge without its switch.
    EXPECT_NE(run.report.find(report_line(ram_address(), 3, false)), std::string::npos) << run.report;
    EXPECT_EQ(run.failed, 1u);
    EXPECT_FALSE(hidden_library(backend, std::string("cache_") + backend).empty());
  }
}

TEST_F(OverlayHealRun, SyncSwitchRunsEvenTheFirstCallNatively) {
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  const ProgramRun run = run_program(dir_.str("cache"), false);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.results, reference_results());
  EXPECT_EQ(run.hidden_calls, kCalls);
  EXPECT_NE(run.report.find(report_line(hidden_address(), 1, true)), std::string::npos) << run.report;
}

TEST_F(OverlayHealRun, RewrittenRamCodeIsRebuiltFromItsNewBytes) {
  env_.set("HALVERN_RAM_OVERLAY_HEAL", "1");
  const ProgramRun run = run_program(dir_.str("cache"), false);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.results, reference_results());  // add, then sub, then add again
  // Three misses (the first call and after each rewrite), each then served natively.
  EXPECT_NE(run.report.find(report_line(ram_address(), 3, true)), std::string::npos) << run.report;
  u64 calls = 0;
  EXPECT_TRUE(halvern::overlay_query(ram_address(), false, &calls));
  EXPECT_EQ(calls, 1u);  // the installed one is the last build
  int ram_libraries = 0;
  for (const auto& e : fs::directory_iterator(cache_dir("tcc"))) {
    const std::string n = e.path().filename().string();
    ram_libraries += n.size() == 22 && n.compare(0, 8, hex8(ram_address())) == 0 && n.compare(19, 3, ".so") == 0;
  }
  EXPECT_EQ(ram_libraries, 2);  // add and sub; the second add found its library
}

TEST_F(OverlayHealRun, FailingOrHangingCompilerLeavesTheFunctionBridged) {
  const auto before = od::compile_time_limit();
  od::set_compile_time_limit(std::chrono::milliseconds(300));
  for (const char* body : {"exit 1\n", "sleep 60\n"}) {
    SCOPED_TRACE(body);
    od::reset_for_tests();
    env_.set("HALVERN_HEAL_TCC", write_script(dir_.path() / "bad_cc", body))
        .set("HALVERN_HEAL_CACHE", dir_.str("cache_" + std::to_string(std::strlen(body))));
    testing::internal::CaptureStderr();
    const ProgramRun run = run_program("", false);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.results, reference_results());
    EXPECT_FALSE(run.hidden_healed);
    EXPECT_NE(run.report.find(report_line(hidden_address(), kCalls, false)), std::string::npos) << run.report;
    EXPECT_NE(said.find("self_heal: compile FAILED for 0x" + hex8(hidden_address()) + " (arm): tcc "),
              std::string::npos)
        << said;
  }
  od::set_compile_time_limit(before);
}

// Runs this test program again as a second process, with the given test and variables.
int run_child(const std::string& filter, const std::string& cache_root, std::string* output) {
  TempDir logs;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  ScopedEnv env;
  env.set("HALVERN_OVERLAY_E2E_CACHE", cache_root)
      .set("HALVERN_HEAL_BACKEND", "tcc")
      .set("HALVERN_HEAL_TCC", logs.str("no-compiler"))
      .set("HALVERN_HEAL_CXX", logs.str("no-compiler"))
      .set("PATH", logs.str("empty-path"));
  const auto r = od::run_process({self, "--gtest_filter=" + filter}, logs.str("child.log"), std::chrono::seconds(120));
  *output = read_file(logs.path() / "child.log");
  return r.exit_code;
}

TEST_F(OverlayHealRun, SecondProcessUsesTheCacheWithoutACompiler) {
  const ProgramRun first = run_program(dir_.str("cache"), false);
  ASSERT_TRUE(first.hidden_healed);
  std::string out;
  EXPECT_EQ(run_child("OverlayHealChild.WarmCacheRun", dir_.str("cache"), &out), 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST_F(OverlayHealRun, RefusedCacheEntriesAreRebuilt) {
  const ProgramRun first = run_program(dir_.str("cache"), false);
  const std::string lib = hidden_library("tcc");
  ASSERT_FALSE(lib.empty());
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"not recorded by this program", [&] { fs::remove(lib + ".sha1"); }, "not recorded by this program"},
      {"writable by others", [&] { fs::permissions(lib, fs::perms::others_write, fs::perm_options::add); },
       "writable by other users"},
      {"another ABI version",
       [&] {
         // A library of version 4 under the same name, recorded as if this program built it.
         write_file(dir_.path() / "v4.c", "unsigned overlay_abi(void) { return 4u; }\n");
         const auto r = od::run_process({HALVERN_TEST_TCC, "-shared", "-o", lib, dir_.str("v4.c")},
                                        dir_.str("v4.log"), std::chrono::seconds(30));
         ASSERT_EQ(r.exit_code, 0);
         std::string why;
         ASSERT_TRUE(od::record_library_digest(lib, &why)) << why;
       },
       "ABI mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    testing::internal::CaptureStderr();
    const ProgramRun run = run_program(dir_.str("cache"), false);
    const std::string said = testing::internal::GetCapturedStderr();
    if (std::string(c.message) != "ABI mismatch") {  // that one is dropped silently at the warm load
      EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    EXPECT_EQ(run.results, reference_results());
    EXPECT_TRUE(run.hidden_healed);
    EXPECT_NE(run.report.find(report_line(hidden_address(), 1, true)), std::string::npos) << run.report;
  }
}

// The second process of SecondProcessUsesTheCacheWithoutACompiler; skipped when run alone.
TEST(OverlayHealChild, WarmCacheRun) {
  const char* cache = std::getenv("HALVERN_OVERLAY_E2E_CACHE");
  if (!cache) GTEST_SKIP() << "runs as the second process of another test";
  const std::vector<u32> want = reference_results();
  const ProgramRun run = run_program(cache, false);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.start_line.find("warm_loaded=0\n"), std::string::npos) << run.start_line;
  EXPECT_EQ(run.results, want);
  EXPECT_TRUE(run.hidden_healed);
  EXPECT_EQ(run.hidden_calls, kCalls);  // never missed
  EXPECT_EQ(run.report.find("0x" + hex8(hidden_address())), std::string::npos) << run.report;
}

}  // namespace
