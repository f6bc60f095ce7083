// Yield points and idle-loop skipping, on a real bus, picture unit and clock.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/sched_api.h"
#include "runtime/core/yield.h"

namespace {

constexpr u64 kFrameCycles = 228ull * 1232ull;
constexpr u64 kFirstVblank = 160ull * 1232ull;

class Yield : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<gba::GbaBus>();
    ppu = std::make_unique<gba::GbaPpu>();
    bios = std::make_unique<gba::GbaBios>();
    for (u32 i = 0; i < 0x4000; ++i) bios->image[i] = static_cast<u8>(i * 5 + 1);
    bios->loaded = true;
    bus->bios = bios.get();
    bus->io.ppu = ppu.get();
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x08000000;
    halvern::set_active_bus(bus.get());
    halvern::set_active_ppu(ppu.get());
    g_runtime_cycles = 0;
    g_pending_cycles = 0;
    g_event_budget = 0;
    g_runtime_vblank_starts = 0;
    g_runtime_yielded_vblank_start = 0;
    g_irq_nest_depth = 0;
    g_call_return_depth = 0;
    g_runtime_break_pc = 0;
    g_runtime_force_interp_hook = nullptr;
    g_headless_frame_yield_defer_depth = 0;
    g_idle_elision_on = true;
    g_runtime_shadow_tick = 0;
    g_idle_confirmed_sites = g_idle_skipped_iters = g_idle_skipped_cycles = 0;
    halvern::g_present_in_place_forced_unwinds = 0;
    halvern::runtime_forget_idle_sites();
    // The VCOUNT-poll allowance looks at the last I/O read, which another test may have left.
    g_last_mmio_read_pc = g_last_mmio_read_width = g_last_mmio_read_addr = 0;
    g_vcount_spin_progress = 0;
    halvern::g_frame_present_quit = false;
    runtime_set_frame_present_hook({});
    runtime_set_frame_stop(~0ull);
    halvern::g_dispatch_suspended = false;
  }
  void TearDown() override {
    runtime_set_frame_present_hook({});
    runtime_set_frame_stop(~0ull);
    halvern::set_active_bus(nullptr);
    halvern::set_active_ppu(nullptr);
    g_call_return_depth = 0;
  }

  // A new VBlank start as the clock would count it, without running the devices.
  void new_vblank() { ++g_runtime_vblank_starts; }

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  std::unique_ptr<gba::GbaBios> bios;
};

TEST_F(Yield, VblankYieldFiresOncePerFrameOnTheRunningClock) {
  std::vector<u64> yields;
  while (g_runtime_cycles < 3 * kFrameCycles + 1000) {
    if (runtime_should_yield()) yields.push_back(g_runtime_cycles);
    runtime_tick(4);
  }
  ASSERT_EQ(g_runtime_vblank_starts, 3u);
  ASSERT_EQ(yields.size(), 3u);
  for (u64 i = 0; i < 3; ++i) {
    EXPECT_GE(yields[i], kFirstVblank + i * kFrameCycles) << i;
    EXPECT_LT(yields[i], kFirstVblank + i * kFrameCycles + 8) << i;
  }
}

TEST_F(Yield, VblankWaitsForHandlersAndPrivilegedModes) {
  new_vblank();
  g_irq_nest_depth = 1;
  EXPECT_FALSE(runtime_should_yield());
  g_irq_nest_depth = 0;
  for (u32 mode : {0x12u, 0x13u, 0x11u, 0x17u, 0x1Bu}) {
    g_cpu.cpsr = mode;
    EXPECT_FALSE(runtime_should_yield()) << std::hex << mode;
  }
  g_cpu.cpsr = 0x10 | CPSR_T_BIT;
  EXPECT_TRUE(runtime_should_yield());
  EXPECT_FALSE(runtime_should_yield()) << "a VBlank yields once";
  new_vblank();
  g_cpu.cpsr = 0x1F;
  EXPECT_TRUE(runtime_should_yield());
}

// A handler or BIOS call still running half a frame after the VBlank is taken as stuck: the
// yield unwinds to the run loop once, and the guest goes on where it was.
TEST_F(Yield, VblankWaitsUnderHalfAFrameAndUnwindsOnceAfterIt) {
  constexpr u64 kOverdue = kFrameCycles / 2;
  struct Held {
    const char* name;
    u32 irq_depth;
    u32 cpsr;
  };
  const Held kHeld[] = {{"handler", 1, 0x92}, {"nested handler", 2, 0x92}, {"BIOS call", 0, 0x13}};
  // VBlank numbers of this test's own: the wait is measured per VBlank.
  u64 vblank = 7000;
  for (const Held& h : kHeld) {
    SCOPED_TRACE(h.name);
    g_runtime_vblank_starts = ++vblank;
    g_runtime_cycles = vblank * kFrameCycles + kFirstVblank;
    const u64 since = g_runtime_cycles;
    g_irq_nest_depth = h.irq_depth;
    g_cpu.cpsr = h.cpsr;
    g_cpu.R[15] = 0x08000040;
    EXPECT_FALSE(runtime_should_yield());
    g_runtime_cycles = since + kOverdue - 1;
    EXPECT_FALSE(runtime_should_yield());
    EXPECT_FALSE(halvern::g_dispatch_suspended);
    g_runtime_cycles = since + kOverdue;
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_TRUE(halvern::g_dispatch_suspended);
    EXPECT_EQ(halvern::g_suspended_pc, 0x08000040u);
    EXPECT_EQ(g_runtime_yielded_vblank_start, vblank);
    halvern::runtime_end_suspended_dispatch();
    g_runtime_cycles = since + 2 * kOverdue;
    EXPECT_FALSE(runtime_should_yield()) << "once per VBlank";
    EXPECT_FALSE(halvern::g_dispatch_suspended);
    // Back in the main program by the next VBlank: its yield is the ordinary one.
    g_irq_nest_depth = 0;
    g_cpu.cpsr = 0x1F;
    g_runtime_vblank_starts = ++vblank;
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_FALSE(halvern::g_dispatch_suspended);
  }
}

// The frame count is reached at the frame wrap: the first yield after it unwinds to the run
// loop, inside a handler too (where the VBlank yield waits), and only once.
TEST_F(Yield, FrameStopUnwindsAtTheFirstYieldAfterTheLastFrame) {
  runtime_set_frame_stop(1);
  // A VBlank number of its own, so that no other test's wait is taken as this one's.
  g_runtime_vblank_starts = g_runtime_yielded_vblank_start = 9000;
  g_irq_nest_depth = 1;
  g_cpu.cpsr = 0x92;
  g_cpu.R[15] = 0x08000080;
  while (g_runtime_cycles < 2 * kFrameCycles && !halvern::g_dispatch_suspended) {
    runtime_tick(4);
    runtime_should_yield();
  }
  ASSERT_TRUE(halvern::g_dispatch_suspended);
  EXPECT_EQ(ppu->frame_count, 1u);
  EXPECT_GE(g_runtime_cycles, kFrameCycles);
  EXPECT_LT(g_runtime_cycles, kFrameCycles + 8);
  EXPECT_EQ(halvern::g_suspended_pc, 0x08000080u);
  EXPECT_FALSE(halvern::g_runtime_frame_stop_due);
  halvern::runtime_end_suspended_dispatch();
  runtime_tick(4);
  EXPECT_FALSE(runtime_should_yield());
  g_irq_nest_depth = 0;
}

TEST_F(Yield, DeferObjectHoldsTheHeadlessYieldButNotAPresentHook) {
  new_vblank();
  {
    halvern::DeferHeadlessFrameYield defer;
    halvern::DeferHeadlessFrameYield nested;
    EXPECT_EQ(g_headless_frame_yield_defer_depth, 2u);
    EXPECT_FALSE(runtime_should_yield());
  }
  EXPECT_EQ(g_headless_frame_yield_defer_depth, 0u);
  EXPECT_TRUE(runtime_should_yield());

  int presented = 0;
  runtime_set_frame_present_hook([&] {
    ++presented;
    return false;
  });
  halvern::DeferHeadlessFrameYield defer;
  new_vblank();
  EXPECT_FALSE(runtime_should_yield()) << "presented in place";
  EXPECT_EQ(presented, 1);
  EXPECT_FALSE(runtime_should_yield());
  EXPECT_EQ(presented, 1);
}

TEST_F(Yield, PresentHookCanStopTheRunUntilItIsSetAgain) {
  runtime_set_frame_present_hook([] { return true; });
  new_vblank();
  EXPECT_TRUE(runtime_should_yield());
  EXPECT_TRUE(halvern::g_frame_present_quit);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(runtime_should_yield()) << "latched";
  runtime_set_frame_present_hook([] { return false; });
  EXPECT_FALSE(halvern::g_frame_present_quit);
  EXPECT_FALSE(runtime_should_yield());
}

TEST_F(Yield, PresentInPlaceSkipsTheHaltedFlagBelowTheDepthLimit) {
  runtime_set_frame_present_hook([] { return false; });
  bus->io.halted = true;
  new_vblank();
  EXPECT_FALSE(runtime_should_yield());
  EXPECT_TRUE(runtime_should_yield()) << "no VBlank pending: the halt answers";
  bus->io.halted = false;
}

TEST_F(Yield, DeepCallStackUnwindsAtTheLimitWithRateLimitedMessages) {
  ASSERT_EQ(halvern::present_in_place_call_depth_limit(), 512u);
  runtime_set_frame_present_hook([] { return false; });
  g_call_return_depth = 511;
  new_vblank();
  EXPECT_FALSE(runtime_should_yield());
  g_call_return_depth = 512;
  std::vector<bool> printed;
  for (int i = 1; i <= 5; ++i) {
    new_vblank();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime_should_yield()) << i;
    const std::string err = testing::internal::GetCapturedStderr();
    printed.push_back(!err.empty());
    if (i == 1) {
      EXPECT_EQ(err, "runtime: present-in-place call-depth unwind depth=512 limit=512 count=1 pc=0x08000000\n");
    }
  }
  EXPECT_EQ(printed, (std::vector<bool>{true, true, false, true, false}));
  EXPECT_EQ(halvern::g_present_in_place_forced_unwinds, 5u);
}

TEST_F(Yield, BreakAddressForcedInterpretationAndHalt) {
  g_runtime_break_pc = 0x08000100;
  EXPECT_FALSE(runtime_should_yield());
  g_cpu.R[15] = 0x08000100;
  EXPECT_TRUE(runtime_should_yield());
  g_runtime_break_pc = 0;
  EXPECT_FALSE(runtime_should_yield());

  static u32 seen_pc, seen_thumb;
  g_runtime_force_interp_hook = [](u32 pc, int thumb) {
    seen_pc = pc;
    seen_thumb = static_cast<u32>(thumb);
    return pc == 0x03000010 ? 1 : 0;
  };
  g_cpu.R[15] = 0x03000011;
  g_cpu.cpsr = 0x1F | CPSR_T_BIT;
  EXPECT_TRUE(runtime_should_yield());
  EXPECT_EQ(seen_pc, 0x03000010u);
  EXPECT_EQ(seen_thumb, 1u);
  g_cpu.R[15] = 0x03000012;
  EXPECT_FALSE(runtime_should_yield());
  g_runtime_force_interp_hook = nullptr;

  bus->io.halted = true;
  EXPECT_TRUE(runtime_should_yield());
  bus->io.halted = false;
}

TEST_F(Yield, BiosOpenBusFollowsThePrefetchInsideTheBios) {
  g_cpu.R[15] = 0x00000120;
  g_cpu.cpsr = 0x13;
  runtime_should_yield();
  EXPECT_EQ(bus->bios_open_bus, bus->prefetch_word(0x120, false));
  g_cpu.cpsr = 0x13 | CPSR_T_BIT;
  runtime_should_yield();
  EXPECT_EQ(bus->bios_open_bus, bus->prefetch_word(0x120, true));
  const u32 kept = bus->bios_open_bus;
  g_cpu.R[15] = 0x4000;
  runtime_should_yield();
  EXPECT_EQ(bus->bios_open_bus, kept);
}

// Lock-step sessions: one instruction per check, then dispatch is suspended.
TEST_F(Yield, SessionModeRunsOneInstructionThenSuspends) {
  halvern::g_return_yield = true;  // suspension marks and returns instead of throwing
  halvern::runtime_session_execution(true);
  new_vblank();  // the session rules replace the VBlank yield
  for (bool slice : {false, true}) {
    halvern::g_dispatch_suspended = false;
    if (slice) {
      halvern::runtime_session_begin_slice(1000000);
    } else {
      halvern::runtime_session_begin_instruction();
    }
    EXPECT_FALSE(runtime_should_yield()) << "slice=" << slice;
    EXPECT_TRUE(halvern::g_session_instruction_started);
    EXPECT_TRUE(halvern::g_session_slice_stopped) << "without a slice test every instruction ends the slice";
    g_cpu.R[15] = 0x08000004;
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_TRUE(halvern::g_dispatch_suspended);
    EXPECT_EQ(halvern::g_suspended_pc, 0x08000004u);
    EXPECT_TRUE(runtime_should_yield()) << "stays suspended";
    g_cpu.R[15] = 0x08000000;
  }
  halvern::runtime_session_execution(false);
  halvern::g_dispatch_suspended = false;
  halvern::g_return_yield = false;
  EXPECT_TRUE(runtime_should_yield()) << "the VBlank yield is back";
}

TEST(YieldSwitches, ReadAsDocumented) {
  struct Depth {
    const char* text;
    u32 limit;
  };
  for (const Depth& d : {Depth{nullptr, 512}, Depth{"", 512}, Depth{"0", 512}, Depth{"1024", 512},
                         Depth{"abc", 512}, Depth{"0x40", 64}, Depth{"1", 1}, Depth{"1023", 1023},
                         Depth{"-1", 512}})
    EXPECT_EQ(halvern::parse_present_in_place_call_depth(d.text), d.limit) << (d.text ? d.text : "unset");
  EXPECT_FALSE(halvern::env_on_unless_zero("0"));
  EXPECT_TRUE(halvern::env_on_unless_zero("00"));
  EXPECT_TRUE(halvern::env_on_unless_zero("false"));
  EXPECT_TRUE(halvern::env_on_unless_zero(""));
  EXPECT_TRUE(halvern::env_on_unless_zero(nullptr));
  EXPECT_FALSE(halvern::env_on_when_set_nonzero(nullptr));
  EXPECT_FALSE(halvern::env_on_when_set_nonzero(""));
  EXPECT_FALSE(halvern::env_on_when_set_nonzero("0x1"));
  EXPECT_TRUE(halvern::env_on_when_set_nonzero("1"));
}

// ---- Idle loops -----------------------------------------------------------------

class IdleLoop : public Yield {
 protected:
  static constexpr u32 kTarget = 0x08000200;
  // One visit of the back-edge at the given clock, with the budget the clock would have.
  void visit(u64 cycles, s64 budget) {
    g_runtime_cycles = cycles;
    g_event_budget = budget;
    runtime_idle_backedge(kTarget);
  }
};

TEST_F(IdleLoop, SkippedFromTheThirdIdenticalVisit) {
  halvern::set_active_bus(nullptr);  // the clock stays put between visits
  visit(0, 100);
  visit(12, 100);
  EXPECT_EQ(g_idle_confirmed_sites, 0u);
  visit(24, 100);
  EXPECT_EQ(g_idle_confirmed_sites, 1u);
  EXPECT_EQ(g_idle_skipped_iters, 8u);
  EXPECT_EQ(g_idle_skipped_cycles, 96u);
  EXPECT_EQ(g_pending_cycles, 96u);
  EXPECT_EQ(g_runtime_cycles, 24u + 96u);
  EXPECT_EQ(g_event_budget, 4);
  // The next iteration still matches its period from the skipped clock.
  visit(g_runtime_cycles + 12, 100);
  EXPECT_EQ(g_idle_confirmed_sites, 2u);
}

TEST_F(IdleLoop, AnyDisturbanceBetweenVisitsPreventsTheSkip) {
  halvern::set_active_bus(nullptr);
  struct Change {
    const char* what;
    void (*apply)();
  };
  const Change changes[] = {
      {"register", [] { ++g_cpu.R[3]; }},
      {"stack pointer", [] { g_cpu.R[13] -= 4; }},
      {"flag", [] { g_cpu.cpsr ^= CPSR_Z_BIT; }},
      {"epoch", [] { ++g_idle_disturb_epoch; }},
      {"nothing but the clock standing still", [] {}},
  };
  for (const Change& c : changes) {
    halvern::runtime_forget_idle_sites();
    g_idle_confirmed_sites = 0;
    u64 now = 1000;
    for (int i = 0; i < 10; ++i) {
      visit(now, 1000);
      c.apply();
      if (std::string(c.what).rfind("nothing", 0) != 0) now += 12;
    }
    EXPECT_EQ(g_idle_confirmed_sites, 0u) << c.what;
  }
  // A changing period never confirms either.
  halvern::runtime_forget_idle_sites();
  u64 now = 0;
  for (u64 step : {10u, 12u, 10u, 12u, 10u}) visit(now += step, 1000);
  EXPECT_EQ(g_idle_confirmed_sites, 0u);
}

TEST_F(IdleLoop, TimingContextRestoreForgetsLearnedLoops) {
  halvern::set_active_bus(nullptr);
  halvern::RuntimeTimingContext ctx;
  halvern::runtime_capture_timing_context(ctx);
  visit(0, 100);
  visit(12, 100);
  g_vcount_spin_progress = 5;
  halvern::runtime_restore_timing_context(ctx);
  EXPECT_TRUE(halvern::g_idle_sites.empty());
  EXPECT_EQ(g_vcount_spin_progress, 0u);
  visit(24, 100);
  EXPECT_EQ(g_idle_confirmed_sites, 0u) << "the third visit is a first one again";
}

TEST_F(IdleLoop, SwitchedOffByTheSwitchAndDuringShadowExecution) {
  halvern::set_active_bus(nullptr);
  g_idle_elision_on = false;
  for (u64 t = 0; t < 120; t += 12) visit(t, 1000);
  EXPECT_EQ(g_idle_confirmed_sites, 0u);
  g_idle_elision_on = true;
  g_runtime_shadow_tick = 1;
  for (u64 t = 0; t < 120; t += 12) visit(t, 1000);
  EXPECT_EQ(g_idle_confirmed_sites, 0u);
  g_runtime_shadow_tick = 0;
  EXPECT_TRUE(halvern::g_idle_sites.empty());
}

// A loop of 12 cycles per iteration on the real clock reaches VBlank at the same
// point with skipping as without, in far fewer iterations.
TEST_F(IdleLoop, SkippingKeepsDeviceEventsOnTime) {
  auto run_to_vblank = [&](bool elide, u64* iterations) {
    SetUp();
    g_idle_elision_on = elide;
    g_cpu.R[15] = kTarget;
    *iterations = 0;
    while (g_runtime_vblank_starts == 0) {
      runtime_tick(12);
      runtime_idle_backedge(kTarget);
      ++*iterations;
    }
    return g_runtime_cycles;
  };
  u64 plain_iters = 0, skipped_iters = 0;
  const u64 plain = run_to_vblank(false, &plain_iters);
  const u64 skipped = run_to_vblank(true, &skipped_iters);
  EXPECT_GE(plain, kFirstVblank);
  EXPECT_LT(plain, kFirstVblank + 12);
  EXPECT_EQ(skipped, plain);
  EXPECT_GT(g_idle_skipped_cycles, 0u);
  EXPECT_LT(skipped_iters * 10, plain_iters);
}

// The allowance for a loop whose head polls VCOUNT: its own read raises the epoch by one.
TEST_F(IdleLoop, VcountPollAllowanceCountsOnlyTheLoopsOwnRead) {
  halvern::set_active_bus(nullptr);
  struct Case {
    u32 read_pc, read_addr, read_width, epoch_step;
    bool skipped;
  };
  const Case cases[] = {
      {kTarget, 0x04000006, 2, 1, true},
      {kTarget, 0x04000004, 4, 1, true},   // a word read of DISPSTAT and VCOUNT
      {kTarget, 0x04000006, 2, 2, false},  // a catch-up came on top of the read
      {kTarget, 0x04000004, 2, 1, false},  // DISPSTAT alone
      {kTarget, 0x04000006, 0, 1, false},
      {kTarget + 2, 0x04000006, 2, 1, false},  // read made elsewhere in the loop
  };
  for (const Case& c : cases) {
    halvern::runtime_forget_idle_sites();
    g_idle_confirmed_sites = 0;
    g_vcount_spin_progress = 0;
    g_last_mmio_read_pc = c.read_pc;
    g_last_mmio_read_addr = c.read_addr;
    g_last_mmio_read_width = c.read_width;
    for (u64 t = 0; t <= 24; t += 12) {
      g_idle_disturb_epoch += c.epoch_step;
      visit(t, 100);
    }
    EXPECT_EQ(g_idle_confirmed_sites, c.skipped ? 1u : 0u) << std::hex << c.read_addr << "/" << c.epoch_step;
    EXPECT_EQ(g_vcount_spin_progress, c.skipped ? 1u : 0u);
  }
  g_last_mmio_read_width = 0;
}

TEST_F(IdleLoop, VcountPollIsNeverSkipped) {
  g_cpu.R[15] = kTarget;
  for (int i = 0; i < 5000; ++i) {
    (void)bus_read_u16(0x04000006);
    runtime_tick(12);
    runtime_idle_backedge(kTarget);
  }
  EXPECT_EQ(g_idle_confirmed_sites, 0u);
  EXPECT_EQ(g_vcount_spin_progress, 0u);
}

}  // namespace

// The dispatcher's skip of a branch to itself: whole 3-cycle turns up to just before the next
// device event, and only where the instruction really is one.
class SelfBranch : public Yield {
 protected:
  void SetUp() override {
    Yield::SetUp();
    const u8 code[] = {
        0xFE, 0xE7, 0x00, 0x00,  // 0x08000000 Thumb b .
        0xFE, 0xFF, 0xFF, 0xEA,  // 0x08000004 ARM b .
        0xFD, 0xE7, 0x00, 0x00,  // 0x08000008 Thumb b 0x08000006
    };
    std::memcpy(rom.data(), code, sizeof code);
    bus->rom = rom.data();
    bus->rom_size = rom.size();
  }
  void TearDown() override {
    g_runtime_trace_enabled = 0;
    Yield::TearDown();
  }
  std::vector<u8> rom = std::vector<u8>(0x100, 0);
};

TEST_F(SelfBranch, SkipsWholeTurnsBeforeTheNextEvent) {
  struct Case {
    const char* what;
    u32 pc;
    int thumb;
    s64 budget;
    bool elision;
    bool trace;
    u64 skipped;
  };
  const Case cases[] = {
      {"Thumb branch to itself", 0x08000000, 1, 100, true, false, 99},
      {"ARM branch to itself", 0x08000004, 0, 100, true, false, 99},
      {"one turn left before the event", 0x08000000, 1, 4, true, false, 3},
      {"the next turn reaches the event", 0x08000000, 1, 3, true, false, 0},
      {"ARM bytes read as Thumb", 0x08000004, 1, 100, true, false, 0},
      {"a branch elsewhere", 0x08000008, 1, 100, true, false, 0},
      {"idle skipping off", 0x08000000, 1, 100, false, false, 0},
      {"tracing", 0x08000000, 1, 100, true, true, 0},
      {"outside the cartridge", 0x03000000, 1, 100, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_idle_elision_on = c.elision;
    g_runtime_trace_enabled = c.trace ? 1 : 0;
    g_runtime_cycles = 1000;
    g_pending_cycles = 0;
    g_event_budget = c.budget;
    halvern::runtime_idle_self_branch(c.pc, c.thumb);
    EXPECT_EQ(g_runtime_cycles, 1000 + c.skipped);
    EXPECT_EQ(g_pending_cycles, c.skipped);
    EXPECT_EQ(g_event_budget, c.budget - static_cast<s64>(c.skipped));
  }
}

TEST_F(SelfBranch, ReachesTheVblankAtTheSameCycleAsTurningEveryTime) {
  // Each turn as translated code runs it: yield point, then the branch's 3 cycles.
  const auto run = [&](bool skip) {
    SetUp();
    u64 turns = 0;
    while (g_runtime_vblank_starts == 0) {
      if (skip) halvern::runtime_idle_self_branch(0x08000000, 1);
      runtime_should_yield();
      runtime_tick(3);
      ++turns;
    }
    return std::pair<u64, u64>{g_runtime_cycles, turns};
  };
  const auto [every_cycles, every_turns] = run(false);
  const auto [skip_cycles, skip_turns] = run(true);
  EXPECT_EQ(skip_cycles, every_cycles);
  EXPECT_EQ(g_runtime_vblank_starts, 1u);
  EXPECT_LT(skip_turns * 20, every_turns);
}
