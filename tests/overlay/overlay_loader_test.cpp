// The loader on the real execution core: requests, the heal worker, installation,
// native dispatch, the warm cache, the switches and shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"
#include "gba/digest/digest.h"
#include "overlay_fixture.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/sched_api.h"
#include "runtime/core/yield.h"
#define OVERLAY_RUNTIME_TABLE_ONLY
#include "runtime/overlay_runtime_arm.h"
#include "runtime/selfheal/overlay/overlay_internal.h"

namespace {

using namespace overlay_test;
namespace od = halvern::overlay_detail;
using Clock = std::chrono::steady_clock;

constexpr u32 kRom = 0x08000000;
constexpr u32 kArmFn = kRom + 0x100;    // add r0, r0, #1 ; bx lr
constexpr u32 kThumbFn = kRom + 0x180;  // adds r0, #2 ; bx lr
constexpr u32 kArmFn2 = kRom + 0x200;   // add r0, r0, #3 ; bx lr
constexpr u32 kArmFn3 = kRom + 0x280;   // add r0, r0, #4 ; bx lr
constexpr u32 kReturn = kRom + 0xF00;
const char* const kSha1 = "0123456789abcdef0123456789abcdef01234567";

class OverlayLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_.assign(0x1000, 0);
    put32(rom_, 0x100, 0xE2800001);
    put32(rom_, 0x104, 0xE12FFF1E);
    put16(rom_, 0x180, 0x3002);
    put16(rom_, 0x182, 0x4770);
    put32(rom_, 0x200, 0xE2800003);
    put32(rom_, 0x204, 0xE12FFF1E);
    put32(rom_, 0x280, 0xE2800004);
    put32(rom_, 0x284, 0xE12FFF1E);
    bus_ = std::make_unique<gba::GbaBus>();
    bus_->rom = rom_.data();
    bus_->rom_size = rom_.size();
    std::memset(&g_cpu, 0, sizeof g_cpu);
    runtime_init(nullptr);
    halvern::set_active_bus(bus_.get());
    od::reset_for_tests();
    env_.set("HALVERN_HEAL_BACKEND", "tcc").set("HALVERN_HEAL_TCC", HALVERN_TEST_TCC);
    for (const char* v : {"HALVERN_HEAL_CACHE", "HALVERN_STRICT_STATIC", "HALVERN_SELFHEAL_RECOMPILE",
                          "HALVERN_SYNC_OVERLAY_HEAL", "HALVERN_RAM_OVERLAY_HEAL", "HALVERN_SELFHEAL_VERBOSE"})
      env_.unset(v);
  }
  void TearDown() override {
    halvern::overlay_loader_shutdown();
    od::reset_for_tests();
    halvern::set_active_bus(nullptr);
  }

  // Starts the loader and returns its status line.
  std::string start(const gba::GbaBios* bios = nullptr) {
    testing::internal::CaptureStdout();
    halvern::overlay_loader_init(dir_.str("cache"), kSha1, bios);
    return testing::internal::GetCapturedStdout();
  }
  void restart() {
    halvern::overlay_loader_shutdown();
    od::reset_for_tests();
  }
  std::string cache_dir(const char* backend) const {
    return dir_.str(std::string("cache/") + kSha1 + "/" + backend + "/linux-x64/abi5-ram3");
  }

  // Calls the installed overlay as translated code would call a function: the return
  // address is on the call-return stack and in LR.
  u32 run_native(u32 pc, bool thumb, u32 r0) {
    g_cpu.R[0] = r0;
    g_cpu.R[14] = kReturn;
    g_cpu.cpsr = 0x1F | (thumb ? CPSR_T_BIT : 0);
    runtime_call_push_return(kReturn);
    EXPECT_EQ(overlay_try_dispatch(pc, thumb ? 1 : 0), 1) << std::hex << pc;
    return g_cpu.R[0];
  }

  // Drains until the function is installed or failed, or 20 s have passed.
  bool drain_until_settled(u32 pc, bool thumb) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
      halvern::overlay_drain_ready();
      u64 inflight = 0;
      halvern::overlay_counters(nullptr, nullptr, &inflight, nullptr);
      if (halvern::overlay_query(pc, thumb, nullptr) || inflight == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  struct Counters {
    u64 healed = 0, calls = 0, inflight = 0, failed = 0;
  };
  static Counters counters() {
    Counters c;
    halvern::overlay_counters(&c.healed, &c.calls, &c.inflight, &c.failed);
    return c;
  }

  TempDir dir_;
  ScopedEnv env_;
  std::vector<u8> rom_;
  std::unique_ptr<gba::GbaBus> bus_;
};

TEST_F(OverlayLoader, FirstMissQueuesTheBuildAndADrainInstallsIt) {
  // The compiler waits for the test: the build is surely in flight at the first dispatch, however
  // the machine schedules the worker.
  const std::string gate = dir_.str("open"), tcc = dir_.str("gated_tcc");
  {
    std::ofstream script(tcc);
    script << "#!/bin/sh\nn=0\nwhile [ ! -e '" << gate << "' ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n+1)); done\n"
           << "exec '" << HALVERN_TEST_TCC << "' \"$@\"\n";
  }
  fs::permissions(tcc, fs::perms::owner_all);
  env_.set("HALVERN_HEAL_TCC", tcc.c_str());
  EXPECT_EQ(start(), "self_heal_recompile=ENABLED backend=tcc cache=\"" + cache_dir("tcc") + "\" warm_loaded=0\n");
  EXPECT_TRUE(halvern::overlay_enabled());
  EXPECT_FALSE(halvern::overlay_request_compile(kArmFn, false));
  EXPECT_FALSE(halvern::overlay_request_compile(kArmFn | 1, false));  // same function, still in flight
  EXPECT_EQ(counters().inflight, 1u);
  EXPECT_EQ(overlay_try_dispatch(kArmFn, 0), 0);
  std::ofstream{gate};
  ASSERT_TRUE(drain_until_settled(kArmFn, false));
  ASSERT_TRUE(halvern::overlay_query(kArmFn, false, nullptr));
  EXPECT_TRUE(halvern::overlay_request_compile(kArmFn, false));
  EXPECT_EQ(run_native(kArmFn, false, 10), 11u);
  EXPECT_EQ(run_native(kArmFn, false, 20), 21u);
  EXPECT_EQ(g_call_return_depth, 0u);
  u64 calls = 0;
  EXPECT_TRUE(halvern::overlay_query(kArmFn, false, &calls));
  EXPECT_EQ(calls, 2u);
  const Counters c = counters();
  EXPECT_EQ(c.healed, 1u);
  EXPECT_EQ(c.calls, 2u);
  EXPECT_EQ(c.inflight, 0u);
  EXPECT_EQ(c.failed, 0u);
  // Queued once: one source file in the cache.
  int sources = 0;
  for (const auto& e : fs::directory_iterator(cache_dir("tcc"))) sources += e.path().extension() == ".c";
  EXPECT_EQ(sources, 1);
}

size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A joined thread can still be listed for a moment: the kernel removes its task entry after the
// join has already returned.
bool thread_count_settles_at(size_t n) {
  for (int i = 0; i < 500; ++i) {
    if (thread_count() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return thread_count() == n;
}

TEST_F(OverlayLoader, TheWorkerStartsWithTheFirstQueuedBuild) {
  // Most runs never miss: they start and join no thread of the loader's.
  const size_t before = thread_count();
  start();
  EXPECT_EQ(thread_count(), before);
  EXPECT_FALSE(halvern::overlay_request_compile(kArmFn, false));
  EXPECT_GT(thread_count(), before);
  ASSERT_TRUE(drain_until_settled(kArmFn, false));
  EXPECT_TRUE(halvern::overlay_query(kArmFn, false, nullptr));
  halvern::overlay_loader_shutdown();
  EXPECT_TRUE(thread_count_settles_at(before)) << thread_count() << " threads, " << before << " before";
}

TEST_F(OverlayLoader, SyncSwitchBuildsAtTheFirstMissWithEitherCompiler) {
  struct Case {
    const char* backend;
    u32 pc;
    bool thumb;
    u32 r0_after_10;
  };
  const Case cases[] = {{"tcc", kArmFn, false, 11}, {"tcc", kThumbFn, true, 12}, {"gcc", kArmFn2, false, 13},
                        {"gcc", kThumbFn, true, 12}};
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1").set("HALVERN_SELFHEAL_VERBOSE", "1").set("HALVERN_HEAL_CXX",
                                                                                     HALVERN_TEST_CXX);
  int n = 0;
  for (const Case& c : cases) {
    restart();
    // A cache of its own each time, so nothing is warm-loaded.
    const std::string root = dir_.str("cache" + std::to_string(n++));
    env_.set("HALVERN_HEAL_BACKEND", c.backend).set("HALVERN_HEAL_CACHE", root);
    start();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(halvern::overlay_request_compile(c.pc, c.thumb)) << c.backend << " " << std::hex << c.pc;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run_native(c.pc, c.thumb, 10), c.r0_after_10) << c.backend;
    u64 healed = 0;
    halvern::overlay_counters(&healed, nullptr, nullptr, nullptr);
    EXPECT_EQ(healed, 1u);
    char want[160];
    std::snprintf(want, sizeof want, "self_heal: HEALED 0x%08X (%s) -> native via %s (crc=", c.pc,
                  c.thumb ? "thumb" : "arm", c.backend);
    EXPECT_EQ(said.rfind(want, 0), 0u) << said;
    EXPECT_NE(said.find("dispatching immediately.\n"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_directory(root + "/" + kSha1 + "/" + c.backend + "/linux-x64/abi5-ram3"));
  }
}

TEST_F(OverlayLoader, FailedBuildIsReportedOnceAndTheFunctionStaysBridged) {
  env_.set("HALVERN_HEAL_TCC", write_script(dir_.path() / "broken_cc", "echo nope >&2; exit 1\n"));
  start();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(halvern::overlay_request_compile(kArmFn, false));
  ASSERT_TRUE(drain_until_settled(kArmFn, false));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("self_heal: compile FAILED for 0x08000100 (arm): tcc exit 1 compiling ", 0), 0u) << said;
  EXPECT_NE(said.find(" - staying on the interpreter bridge this session.\n"), std::string::npos) << said;
  Counters c = counters();
  EXPECT_EQ(c.failed, 1u);
  EXPECT_EQ(c.inflight, 0u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(halvern::overlay_request_compile(kArmFn, false));
  halvern::overlay_drain_ready();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(counters().inflight, 0u);
  EXPECT_EQ(overlay_try_dispatch(kArmFn, 0), 0);
}

TEST_F(OverlayLoader, HangingCompilerIsStoppedAndTheRunGoesOn) {
  const auto before = od::compile_time_limit();
  od::set_compile_time_limit(std::chrono::milliseconds(300));
  env_.set("HALVERN_HEAL_TCC", write_script(dir_.path() / "hang_cc", "sleep 60\n"));
  start();
  const auto t0 = Clock::now();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(halvern::overlay_request_compile(kArmFn, false));
  ASSERT_TRUE(drain_until_settled(kArmFn, false));
  const std::string said = testing::internal::GetCapturedStderr();
  od::set_compile_time_limit(before);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
  EXPECT_NE(said.find("tcc timed out after 300 ms compiling"), std::string::npos) << said;
  EXPECT_EQ(counters().failed, 1u);
}

TEST_F(OverlayLoader, ShutdownFinishesEveryQueuedBuildInBoundedTime) {
  // Each build takes at least 200 ms, so all three are still queued when shutdown starts.
  env_.set("HALVERN_HEAL_TCC",
           write_script(dir_.path() / "slow_cc", std::string("sleep 0.2\nexec ") + HALVERN_TEST_TCC + " \"$@\"\n"));
  start();
  for (u32 pc : {kArmFn, kArmFn2, kArmFn3}) EXPECT_FALSE(halvern::overlay_request_compile(pc, false));
  EXPECT_EQ(counters().inflight, 3u);
  const auto t0 = Clock::now();
  halvern::overlay_loader_shutdown();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(15));
  const Counters c = counters();
  EXPECT_EQ(c.healed, 3u);
  EXPECT_EQ(c.inflight, 0u);
  EXPECT_FALSE(halvern::overlay_enabled());
  // After shutdown nothing is dispatched, but the overlays are still known.
  EXPECT_EQ(overlay_try_dispatch(kArmFn2, 0), 0);
  EXPECT_TRUE(halvern::overlay_query(kArmFn2, false, nullptr));
  EXPECT_FALSE(halvern::overlay_request_compile(kThumbFn, true));
  EXPECT_EQ(counters().failed, 0u);
}

TEST_F(OverlayLoader, StartWithoutShutdownFinishesTheRunningWorkerFirst) {
  start();
  EXPECT_FALSE(halvern::overlay_request_compile(kArmFn, false));
  start();
  EXPECT_TRUE(halvern::overlay_query(kArmFn, false, nullptr));
  EXPECT_EQ(counters().inflight, 0u);
  EXPECT_EQ(run_native(kArmFn, false, 1), 2u);
}

TEST_F(OverlayLoader, NextRunLoadsTheCacheWithoutACompiler) {
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  start();
  ASSERT_TRUE(halvern::overlay_request_compile(kArmFn, false));
  ASSERT_TRUE(halvern::overlay_request_compile(kThumbFn, true));
  restart();
  env_.set("HALVERN_HEAL_TCC", dir_.str("no-compiler-here")).unset("HALVERN_SYNC_OVERLAY_HEAL");
  // A name one digit short is no cache entry.
  write_file(fs::path(cache_dir("tcc")) / "8000100_00000000_a.so", "junk");
  EXPECT_EQ(start(), "self_heal_recompile=ENABLED backend=tcc cache=\"" + cache_dir("tcc") + "\" warm_loaded=2\n");
  EXPECT_TRUE(halvern::overlay_request_compile(kArmFn, false));
  EXPECT_EQ(run_native(kArmFn, false, 1), 2u);
  EXPECT_EQ(run_native(kThumbFn, true, 1), 3u);
}

TEST_F(OverlayLoader, ArmAndThumbAtOneAddressAreTwoFunctions) {
  // One address read both ways: Thumb adds r0, #5 ; bx lr, and as ARM the word
  // 0x47703005 (a conditional store) followed by add r0, r0, #6 ; bx lr.
  put16(rom_, 0x300, 0x3005);
  put16(rom_, 0x302, 0x4770);
  put32(rom_, 0x304, 0xE2800006);
  put32(rom_, 0x308, 0xE12FFF1E);
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  start();
  ASSERT_TRUE(halvern::overlay_request_compile(kRom + 0x300, true));
  ASSERT_TRUE(halvern::overlay_request_compile(kRom + 0x300, false));
  restart();
  EXPECT_NE(start().find("warm_loaded=2\n"), std::string::npos);
  EXPECT_EQ(run_native(kRom + 0x300, true, 1), 6u);
  g_cpu.cpsr = 0x1F;  // flags clear: the ARM word's MI condition fails
  EXPECT_EQ(run_native(kRom + 0x300, false, 1), 7u);
}

TEST_F(OverlayLoader, FunctionCachedByBothCompilersLoadsOnceFromGcc) {
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1").set("HALVERN_HEAL_CXX", HALVERN_TEST_CXX);
  for (const char* backend : {"gcc", "tcc"}) {
    restart();
    env_.set("HALVERN_HEAL_BACKEND", backend);
    start();
    ASSERT_TRUE(halvern::overlay_request_compile(kArmFn, false)) << backend;
  }
  restart();
  // Spoil the tcc copy: had the loader looked at it, it would say so.
  for (const auto& e : fs::directory_iterator(cache_dir("tcc")))
    if (e.path().extension() == ".so") std::ofstream(e.path(), std::ios::app) << "x";
  testing::internal::CaptureStderr();
  const std::string line = start();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(line.find("warm_loaded=1\n"), std::string::npos) << line;
  EXPECT_EQ(run_native(kArmFn, false, 5), 6u);
}

TEST_F(OverlayLoader, RefusedCacheEntryIsRebuiltAtTheNextMiss) {
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  start();
  ASSERT_TRUE(halvern::overlay_request_compile(kArmFn, false));
  restart();
  for (const auto& e : fs::directory_iterator(cache_dir("tcc")))
    if (e.path().extension() == ".sha1") fs::remove(e.path());
  testing::internal::CaptureStderr();
  EXPECT_NE(start().find("warm_loaded=0\n"), std::string::npos);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("self_heal: refusing "), std::string::npos) << said;
  EXPECT_NE(said.find("not recorded by this program"), std::string::npos) << said;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(halvern::overlay_request_compile(kArmFn, false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(run_native(kArmFn, false, 7), 8u);
}

TEST_F(OverlayLoader, AddressesWithoutACodeImageFailAtOnce) {
  start();
  const u32 beyond_cart = kRom + 0x1000;
  for (u32 pc : {beyond_cart, 0x00000100u, 0x03000000u, 0x02000000u})
    EXPECT_FALSE(halvern::overlay_request_compile(pc, false)) << std::hex << pc;
  const Counters c = counters();
  EXPECT_EQ(c.failed, 4u);
  EXPECT_EQ(c.inflight, 0u);
}

TEST_F(OverlayLoader, EveryFunctionGivenUpKeepsTheReason) {
  start();
  const u32 beyond_cart = kRom + 0x1000;
  for (u32 pc : {0x06000010u, beyond_cart, 0x00000100u, 0x03000000u})
    EXPECT_FALSE(halvern::overlay_request_compile(pc, true)) << std::hex << pc;
  const std::vector<halvern::OverlayFailure> failures = halvern::overlay_failures();
  ASSERT_EQ(failures.size(), 4u);
  const std::pair<u32, std::string> expect[] = {
      {0x00000100u, "no BIOS image was loaded to build BIOS code from"},
      {0x03000000u, "code running from IWRAM is built into an overlay only with HALVERN_RAM_OVERLAY_HEAL=1"},
      {0x06000010u, "code running from VRAM is built into an overlay only with HALVERN_RAM_OVERLAY_HEAL=1"},
      {beyond_cart, "the address lies outside the cartridge image and RAM"},
  };
  for (size_t i = 0; i < failures.size(); ++i) {
    EXPECT_EQ(failures[i].pc, expect[i].first);
    EXPECT_TRUE(failures[i].thumb);
    EXPECT_EQ(failures[i].reason, expect[i].second);
  }
  EXPECT_EQ(halvern::overlay_failure_reason(0x03000000u, true), expect[1].second);
  EXPECT_EQ(halvern::overlay_failure_reason(0x03000000u, false), "") << "the ARM function was never asked for";
  EXPECT_FALSE(halvern::overlay_would_request(0x03000000u, true));
  EXPECT_TRUE(halvern::overlay_would_request(0x03000000u, false));
}

TEST_F(OverlayLoader, VideoRamCodeHealsWithTheRamSwitch) {
  const u32 code[] = {0xE2800005, 0xE12FFF1E};  // add r0, r0, #5 ; bx lr
  std::memcpy(bus_->vram + 0x8000, code, sizeof code);
  env_.set("HALVERN_RAM_OVERLAY_HEAL", "1");
  start();
  ASSERT_TRUE(halvern::overlay_request_compile(0x06008000, false));
  EXPECT_TRUE(halvern::overlay_ready_at(0x06008000, false));
  EXPECT_EQ(run_native(0x06008000, false, 1), 6u);
  bus_->vram[0x8000] = 0x07;  // add r0, r0, #7: other code now
  EXPECT_EQ(overlay_try_dispatch(0x06008000, 0), 0);
}

TEST_F(OverlayLoader, AnotherCartridgeForgetsTheOverlaysOfTheLast) {
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  start();
  ASSERT_TRUE(halvern::overlay_request_compile(kArmFn, false));
  EXPECT_FALSE(halvern::overlay_request_compile(kRom + 0x1000, false));
  halvern::overlay_loader_shutdown();
  testing::internal::CaptureStdout();
  halvern::overlay_loader_init(dir_.str("cache"), "ffffffffffffffffffffffffffffffffffffffff", nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(halvern::overlay_query(kArmFn, false, nullptr));
  EXPECT_EQ(counters().failed, 0u);
  // The same cartridge again keeps what it had.
  ASSERT_TRUE(halvern::overlay_request_compile(kArmFn, false));
  halvern::overlay_loader_shutdown();
  testing::internal::CaptureStdout();
  halvern::overlay_loader_init(dir_.str("cache"), "ffffffffffffffffffffffffffffffffffffffff", nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(halvern::overlay_query(kArmFn, false, nullptr));
}

TEST_F(OverlayLoader, BiosCodeHealsFromTheLoadedImageCopy) {
  gba::GbaBios bios;
  bios.loaded = true;
  const u32 code[] = {0xE2800001, 0xE12FFF1E};  // add r0, r0, #1 ; bx lr at 0x100
  std::memcpy(bios.image.data() + 0x100, code, sizeof code);
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  start(&bios);
  bios.image.fill(0);  // the loader keeps its own copy
  ASSERT_TRUE(halvern::overlay_request_compile(0x100, false));
  EXPECT_EQ(run_native(0x100, false, 40), 41u);
}

TEST_F(OverlayLoader, RamCodeHealsOnlyWithItsSwitchAndFollowsRewrites) {
  const u32 iw = 0x03000000;
  auto write_iwram = [&](u32 off, u32 v) {
    for (int i = 0; i < 4; ++i) bus_->iwram[off + i] = u8(v >> (8 * i));
  };
  write_iwram(0x40, 0xE2800001);  // add r0, r0, #1
  write_iwram(0x44, 0xE12FFF1E);
  start();
  EXPECT_FALSE(halvern::overlay_request_compile(iw + 0x40, false));
  EXPECT_EQ(counters().failed, 1u);

  restart();
  env_.set("HALVERN_RAM_OVERLAY_HEAL", "1").set("HALVERN_SELFHEAL_VERBOSE", "1");
  start();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(halvern::overlay_request_compile(iw + 0x40, false));  // always built at once
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("self_heal: HEALED RAM 0x03000040 (arm) -> native via tcc", 0), 0u) << said;
  EXPECT_EQ(run_native(iw + 0x40, false, 1), 2u);

  // The game copies other code to the same place: the next call runs the new bytes.
  write_iwram(0x40, 0xE2800010);  // add r0, r0, #16
  EXPECT_EQ(overlay_try_dispatch(iw + 0x40, 0), 0);
  EXPECT_FALSE(halvern::overlay_query(iw + 0x40, false, nullptr));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(halvern::overlay_request_compile(iw + 0x40, false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(run_native(iw + 0x40, false, 1), 17u);
  // Changing bytes outside the function changes nothing.
  write_iwram(0x100, 0x12345678);
  EXPECT_EQ(run_native(iw + 0x40, false, 1), 17u);
}

TEST_F(OverlayLoader, SwitchesThatTurnOverlaysOff) {
  env_.set("HALVERN_STRICT_STATIC", "1");
  EXPECT_EQ(start(), "strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
  EXPECT_FALSE(halvern::overlay_enabled());
  EXPECT_FALSE(fs::exists(dir_.str("cache")));
  EXPECT_FALSE(halvern::overlay_request_compile(kArmFn, false));
  EXPECT_EQ(counters().failed, 0u);
  env_.unset("HALVERN_STRICT_STATIC");

  struct Case {
    const char* value;
    bool enabled;
  };
  const Case cases[] = {{"off", false}, {"0", false}, {"false", false}, {"OFF", true}, {"00", true}, {"no", true}};
  for (const Case& c : cases) {
    restart();
    env_.set("HALVERN_SELFHEAL_RECOMPILE", c.value);
    const std::string line = start();
    EXPECT_EQ(halvern::overlay_enabled(), c.enabled) << c.value;
    if (!c.enabled) {
      EXPECT_EQ(line,
                "self_heal_recompile=DISABLED (HALVERN_SELFHEAL_RECOMPILE=0 - pure Stage-1 interpreter bridge this "
                "session)\n")
          << c.value;
    }
  }
  EXPECT_TRUE(halvern::overlay_was_enabled());
}

TEST_F(OverlayLoader, BackEndFollowsItsVariable) {
  struct Case {
    const char* value;
    const char* backend;
  };
  const Case cases[] = {{"gcc", "gcc"}, {"tcc", "tcc"}, {"auto-no-gcc", "tcc"}};
  for (const Case& c : cases) {
    restart();
    env_.set("HALVERN_HEAL_BACKEND", c.value);
    const std::string line = start();
    EXPECT_NE(line.find(std::string("backend=") + c.backend + " "), std::string::npos) << c.value << ": " << line;
    EXPECT_TRUE(fs::is_directory(cache_dir(c.backend))) << c.value;
  }
  restart();
  env_.set("HALVERN_HEAL_CACHE", dir_.str("elsewhere"));
  EXPECT_NE(start().find("cache=\"" + dir_.str("elsewhere")), std::string::npos);
}

// An overlay of a branch to itself skips its idle turns up to the next device event, as the
// dispatcher does for a translated one; other overlays, and any turn with tick or yield work
// pending, skip nothing.
TEST_F(OverlayLoader, OverlayOfABranchToItselfSkipsItsIdleTurns) {
  put32(rom_, 0x300, 0xEAFFFFFE);  // b .
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  start();
  ASSERT_TRUE(halvern::overlay_request_compile(kRom + 0x300, false));
  ASSERT_TRUE(halvern::overlay_request_compile(kArmFn, false));
  struct Case {
    const char* what;
    u32 pc;
    u32 tick_attention;
    u32 yield_attention;
    u64 skipped;
  };
  const Case cases[] = {
      {"branch to itself", kRom + 0x300, 0, 0, 99},
      {"another function", kArmFn, 0, 0, 0},
      {"tick work pending", kRom + 0x300, 1, 0, 0},
      {"yield work pending", kRom + 0x300, 0, 1, 0},
  };
  g_idle_elision_on = true;
  for (const Case& c : cases) {
    g_cpu.cpsr = 0x1F;
    g_runtime_tick_attention = c.tick_attention;
    g_runtime_yield_attention = c.yield_attention;
    g_runtime_cycles = 1000;
    g_pending_cycles = 0;
    g_event_budget = 100;
    if (c.pc == kArmFn) {  // returns through bx lr, as a called function
      g_cpu.R[14] = kReturn;
      runtime_call_push_return(kReturn);
    }
    EXPECT_EQ(overlay_try_dispatch(c.pc, 0), 1) << c.what;
    EXPECT_EQ(g_runtime_cycles, 1000 + c.skipped) << c.what;
    EXPECT_EQ(g_event_budget, 100 - static_cast<s64>(c.skipped)) << c.what;
  }
}

// A loop that leaves its function at every turn: A adds 1 and jumps forward to B, B compares with
// R1 and jumps back to A before its own start. Every turn is two jumps between overlays, so the
// host stack would grow by two overlay calls per turn without the nesting limit.
TEST_F(OverlayLoader, JumpsBetweenOverlaysRunThemAndKeepTheNestingLimit) {
  constexpr u32 kA = kRom + 0x400, kB = kRom + 0x410;
  put32(rom_, 0x400, 0xE2800001);  // add r0, r0, #1
  put32(rom_, 0x404, 0xEA000001);  // b 0x410
  put32(rom_, 0x410, 0xE1500001);  // cmp r0, r1
  put32(rom_, 0x414, 0x3AFFFFF9);  // blo 0x400
  put32(rom_, 0x418, 0xE12FFF1E);  // bx lr
  env_.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  start();
  ASSERT_TRUE(halvern::overlay_request_compile(kA, false));
  ASSERT_TRUE(halvern::overlay_request_compile(kB, false));
  struct Case {
    const char* what;
    bool full_dispatch;  // a hook that could claim any jump: every jump takes the full dispatch
  };
  const Case cases[] = {{"jumps straight between overlays", false}, {"full dispatch at every jump", true}};
  constexpr u32 kTurns = 200000;
  for (const Case& c : cases) {
    g_runtime_force_interp_hook = nullptr;
    if (c.full_dispatch) g_runtime_force_interp_hook = [](u32, int) -> int { return 0; };
    halvern::runtime_refresh_dispatch_attention();
    u64 a_before = 0, b_before = 0;
    ASSERT_TRUE(halvern::overlay_query(kA, false, &a_before));
    ASSERT_TRUE(halvern::overlay_query(kB, false, &b_before));
    const u64 total_before = counters().calls;
    g_cpu.R[0] = 0;
    g_cpu.R[1] = kTurns;
    g_cpu.R[14] = kReturn;
    g_cpu.cpsr = 0x1F;
    runtime_call_push_return(kReturn);
    // Past the limit the overlays unwind and leave R15 where the next one would run, as a yield.
    u32 pc = kA;
    int entries = 0;
    while (pc != kReturn && entries < 10000) {
      ASSERT_EQ(overlay_try_dispatch(pc, 0), 1) << c.what << std::hex << " at " << pc;
      pc = g_cpu.R[15];
      ++entries;
    }
    EXPECT_EQ(g_cpu.R[0], kTurns) << c.what;
    EXPECT_GT(entries, 2 * kTurns / 1024) << c.what;
    u64 a = 0, b = 0;
    halvern::overlay_query(kA, false, &a);
    halvern::overlay_query(kB, false, &b);
    EXPECT_EQ(a - a_before, kTurns) << c.what;
    EXPECT_EQ(b - b_before, kTurns) << c.what;
    EXPECT_EQ(counters().calls - total_before, 2u * kTurns) << c.what;
  }
  g_runtime_force_interp_hook = nullptr;
  halvern::runtime_refresh_dispatch_attention();
}

// The table's yield check answers as the runtime's whenever the runtime would yield.
TEST_F(OverlayLoader, OverlayYieldCheckAnswersAsTheRuntime) {
  struct Case {
    const char* what;
    u32 pc;
    bool halted;
    u32 break_pc;
    int want;
  };
  const Case cases[] = {
      {"nothing to do", kArmFn, false, 0, 0},
      {"halted", kArmFn, true, 0, 1},
      {"break address reached", kArmFn, false, kArmFn, 1},
      {"break address elsewhere", kArmFn, false, kArmFn2, 0},
      {"BIOS code, nothing to do", 0x100, false, 0, 0},
      {"BIOS code at the break address", 0x100, false, 0x100, 1},
  };
  start();
  const GbaOverlayCallbacks* table = od::callbacks();
  for (const Case& c : cases) {
    g_cpu.R[15] = c.pc;
    g_cpu.cpsr = 0x1F;
    bus_->io.halted = c.halted;
    g_runtime_break_pc = c.break_pc;
    halvern::runtime_refresh_yield_attention();
    EXPECT_EQ(table->ovl_should_yield(), c.want) << c.what;
    EXPECT_EQ(runtime_should_yield() ? 1 : 0, c.want) << c.what;
  }
  bus_->io.halted = false;
  g_runtime_break_pc = 0;
  halvern::runtime_refresh_yield_attention();
}

}  // namespace

namespace {

// The table's per-instruction members are the runtime's inline forms written for the overlays;
// each must give what the exported function gives, on every path, with the fast paths on.
TEST_F(OverlayLoader, TableMembersAnswerAsTheRuntimeFunctions) {
  start();
  ASSERT_NE(g_runtime_fast_memory.ewram, nullptr);
  const GbaOverlayCallbacks* table = od::callbacks();
  const u32 cpsrs[] = {0x0000001Fu, 0xF000003Fu, 0x50000010u, 0xA0000013u};
  const u32 values[] = {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x12345678u};

  for (u32 nzcv = 0; nzcv < 16; ++nzcv)
    for (u32 cond = 0; cond < 32; ++cond) {
      g_cpu.cpsr = (nzcv << 28) | 0x1F;
      EXPECT_EQ(table->arm_cond_passes(cond), arm_cond_passes(cond)) << "cond " << cond << " flags " << nzcv;
    }

  // Flag members: results that are and are not the sum or difference of the operands.
  const auto same_flags = [&](const char* what, auto&& ours, auto&& runtime) {
    for (u32 cpsr : cpsrs) {
      g_cpu.cpsr = cpsr;
      ours();
      const u32 got = g_cpu.cpsr;
      g_cpu.cpsr = cpsr;
      runtime();
      EXPECT_EQ(got, g_cpu.cpsr) << what << std::hex << " cpsr " << cpsr;
    }
  };
  for (u32 a : values)
    for (u32 b : values)
      for (u32 r : {a + b, a - b, a ^ b, a + b + 1u, a - b - 1u}) {
        SCOPED_TRACE(testing::Message() << std::hex << "a " << a << " b " << b << " r " << r);
        same_flags("add", [&] { table->arm_set_nzcv_add(a, b, r); }, [&] { arm_set_nzcv_add(a, b, r); });
        same_flags("sub", [&] { table->arm_set_nzcv_sub(a, b, r); }, [&] { arm_set_nzcv_sub(a, b, r); });
        for (u32 c : {0u, 1u}) {
          same_flags("adc", [&] { table->arm_set_nzcv_adc(a, b, c, r); }, [&] { arm_set_nzcv_adc(a, b, c, r); });
          same_flags("sbc", [&] { table->arm_set_nzcv_sbc(a, b, c, r); }, [&] { arm_set_nzcv_sbc(a, b, c, r); });
        }
        same_flags("nz", [&] { table->arm_set_nz(r); }, [&] { arm_set_nz(r); });
        same_flags("logic", [&] { table->arm_set_nzc_logic(r, a & 1u); }, [&] { arm_set_nzc_logic(r, a & 1u); });
      }

  // Wait states for every region, the widths the text passes and others, any sequential flag.
  for (u32 top = 0; top < 16; ++top)
    for (u32 width : {1u, 2u, 3u, 4u, 5u, 8u, 12u, 0x80000004u})
      for (int sequential : {0, 1, 2, -1}) {
        const u32 address = (top << 24) | 0x123u;
        EXPECT_EQ(table->runtime_mem_cycles(address, width, sequential), runtime_mem_cycles(address, width, sequential))
            << std::hex << address << " width " << width << " sequential " << sequential;
      }

  // Loads and stores: work RAM aligned and not, the cartridge, I/O; a store through the table
  // reads back through the bus and the other way round, and a load records the fetch context.
  g_cpu.R[15] = 0x100;
  g_cpu.cpsr = 0x1F | CPSR_T_BIT;
  const u32 addresses[] = {0x03000010u, 0x03007FFCu, 0x03000011u, 0x0300FFF0u, 0x02000020u, 0x0203FFFCu,
                           0x02000022u, 0x08000100u, 0x08000102u, 0x04000008u, 0x00000010u, 0x05000000u,
                           0x06000000u, 0x06017FFCu, 0x06018000u, 0x0601FFFCu, 0x06000002u, 0x06000001u};
  u32 value = 0x11223344u;
  for (u32 address : addresses) {
    SCOPED_TRACE(testing::Message() << std::hex << address);
    value = value * 2654435761u + 1u;
    // The picture unit's counts move as for a store through the bus.
    const u64 vram_before = bus_->generations.vram, epoch_before = g_idle_disturb_epoch;
    table->bus_write_u32(address, value);
    const u64 vram_ours = bus_->generations.vram - vram_before, epoch_ours = g_idle_disturb_epoch - epoch_before;
    bus_write_u32(address, value);
    EXPECT_EQ(bus_->generations.vram - vram_before - vram_ours, vram_ours);
    EXPECT_EQ(g_idle_disturb_epoch - epoch_before - epoch_ours, epoch_ours);
    // A store through the table leaves what the same store through the bus leaves.
    bus_write_u32(address, ~value);
    table->bus_write_u32(address, value ^ 0x5A5A5A5Au);
    const u32 after_ours = bus_read_u32(address & ~3u);
    bus_write_u32(address, ~value);
    bus_write_u32(address, value ^ 0x5A5A5A5Au);
    EXPECT_EQ(after_ours, bus_read_u32(address & ~3u));
    EXPECT_EQ(table->bus_read_u32(address), bus_read_u32(address));
    bus_write_u16(address, u16(value >> 7));
    EXPECT_EQ(table->bus_read_u16(address), bus_read_u16(address));
    table->bus_write_u8(address + 1, u8(value >> 3));
    EXPECT_EQ(table->bus_read_u8(address + 1), bus_read_u8(address + 1));
    table->bus_write_u16(address, u16(value >> 11));
    EXPECT_EQ(table->bus_read_u32(address & ~3u), bus_read_u32(address & ~3u));
    bus_->fetch_pc = 0;
    bus_->fetch_thumb = false;
    bus_->bios_readable = false;
    table->bus_read_u32(address);
    EXPECT_EQ(bus_->fetch_pc, 0x100u);
    EXPECT_TRUE(bus_->fetch_thumb);
    EXPECT_TRUE(bus_->bios_readable);
  }
}

}  // namespace
