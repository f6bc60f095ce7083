// The cycle clock: the event budget, device catch-up, DMA time, halt wake-up, the picture
// unit's events and the host hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "console.h"
#include "hand_translated.h"

namespace sched_test {
namespace {

// Cycles the picture unit has seen in the current frame.
u64 ppu_time(const gba::GbaPpu& p) {
  return static_cast<u64>(p.line) * kLineCycles + p.dot * gba::GbaPpu::kCyclesPerDot + p.cycle_remainder;
}

void enable_irqs(u16 ie, u16 dispstat) {
  bus_write_u16(0x04000004, dispstat);
  bus_write_u16(0x04000200, ie);
  bus_write_u16(0x04000208, 1);
}

class ClockTest : public ::testing::Test {
 protected:
  ClockTest() {
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x08000000;
    g_cpu.r13_bank[2] = 0x03007FA0;
  }
  Console c;
};

TEST_F(ClockTest, FirstTickPlansTheBudgetAndALongInstructionIsSplitAtTheEvent) {
  runtime_tick(1);
  EXPECT_EQ(ppu_time(*c.ppu), 1u);
  bus_write_u16(0x04000004, 0x0010);  // HBlank interrupt request on
  EXPECT_EQ(g_event_budget, static_cast<s64>(kHblankCycle - 1));
  runtime_tick(kHblankCycle - 6);  // budget 5 left, nothing given to the devices yet
  EXPECT_EQ(g_event_budget, 5);
  EXPECT_EQ(g_pending_cycles, kHblankCycle - 6);
  EXPECT_EQ(ppu_time(*c.ppu), 1u);
  runtime_tick(8);  // crosses HBlank three cycles early
  EXPECT_EQ(g_pending_cycles, 0u);
  EXPECT_EQ(ppu_time(*c.ppu), kHblankCycle + 3u);
  EXPECT_EQ(c.io().if_reg(), gba::kIrqHblank);
  // Sample events do not end the budget: with the HBlank interrupt on, the line's end does.
  EXPECT_EQ(g_event_budget, static_cast<s64>(kLineCycles - (kHblankCycle + 3)));
  EXPECT_EQ(g_runtime_cycles, kHblankCycle + 3u);
}

TEST_F(ClockTest, TickOfZeroChangesNothingNotEvenTheInterruptCheck) {
  enable_irqs(1, 0);
  c.io().request_irq(1);
  const u64 entries = g_runtime_irq_entries;
  const s64 budget = g_event_budget;
  runtime_tick(0);
  EXPECT_EQ(g_runtime_cycles, 0u);
  EXPECT_EQ(g_runtime_irq_entries, entries);
  EXPECT_EQ(g_event_budget, budget);
}

TEST_F(ClockTest, ClockStandsStillWithoutBothBusAndPictureUnit) {
  halvern::set_active_ppu(nullptr);
  runtime_tick(100);
  EXPECT_EQ(g_runtime_cycles, 0u);
  halvern::set_active_ppu(c.ppu.get());
  halvern::set_active_bus(nullptr);
  runtime_tick(100);
  EXPECT_EQ(g_runtime_cycles, 0u);
  halvern::set_active_bus(c.bus.get());
  runtime_tick(100);
  EXPECT_EQ(g_runtime_cycles, 100u);
}

TEST_F(ClockTest, VblankWithoutEnablesLatchesCountsAndRunsDmaButRequestsNothing) {
  // A VBlank DMA channel: one word per VBlank.
  bus_write_u32(0x040000D4, 0x02000000);
  bus_write_u32(0x040000D8, 0x03000000);
  bus_write_u32(0x040000DC, 0x94000001);
  bus_write_u32(0x02000000, 0xCAFEF00D);
  for (u32 i = 0; i < 160 * kLineCycles; i += 100) runtime_tick(100);
  EXPECT_EQ(c.ppu->line, 160u);
  EXPECT_EQ(g_runtime_vblank_starts, 1u);
  EXPECT_TRUE(c.ppu->frame_latched);
  EXPECT_EQ(c.io().dma_runs[3], 1u);
  EXPECT_EQ(bus_read_u32(0x03000000), 0xCAFEF00Du);
  EXPECT_EQ(c.io().if_reg(), 0);
}

// Counts the scanlines the clock hands to the picture unit.
struct LineCounter : gba::PpuObserver {
  void on_scanline(const gba::GbaPpu&, u32 line, u16, const u8*, const u8*, const u8*, const u8*) override {
    lines.push_back(line);
  }
  void on_frame_latched() override { ++latched; }
  std::vector<u32> lines;
  u32 latched = 0;
};

TEST_F(ClockTest, VisibleLinesRenderAndRunHblankDmaWhileLinesBeyondOnlyInterrupt) {
  LineCounter counter;
  c.ppu->observer = &counter;
  // HBlank DMA, repeating, one halfword of VCOUNT into consecutive halfwords.
  bus_write_u32(0x040000B0, 0x04000006);
  bus_write_u32(0x040000B4, 0x02000000);
  bus_write_u32(0x040000B8, 0xA3000001);
  bus_write_u16(0x04000004, 0x0010);
  for (u32 i = 0; i < kFrameCycles; i += 16) runtime_tick(16);
  ASSERT_EQ(counter.lines.size(), 160u);
  for (u32 l = 0; l < 160; ++l) ASSERT_EQ(counter.lines[l], l);
  EXPECT_EQ(counter.latched, 1u);
  EXPECT_EQ(c.io().dma_runs[0], 160u);
  EXPECT_EQ(bus_read_u16(0x02000000 + 2 * 159), 159);
  // Line 200: the HBlank interrupt is requested, nothing is rendered or copied.
  while (c.ppu->line != 200) runtime_tick(16);
  bus_write_u16(0x04000202, 0xFFFF);
  const u64 runs = c.io().dma_runs[0];
  const size_t rendered = counter.lines.size();
  while (c.ppu->dot < gba::GbaPpu::kHblankDot) runtime_tick(16);
  EXPECT_EQ(c.io().if_reg(), gba::kIrqHblank);
  EXPECT_EQ(c.io().dma_runs[0], runs);
  EXPECT_EQ(counter.lines.size(), rendered);
  c.ppu->observer = nullptr;
}

TEST_F(ClockTest, HaltedCpuWakesForAnEnabledInterruptAtACostOfSevenCycles) {
  bus_write_u32(0x03FFFFFC, kAckHandler);
  g_cpu.R[15] = kSpinLoop;
  runtime_tick(10);
  bus_write_u8(0x04000301, 0);
  ASSERT_TRUE(c.io().halted);
  // Masked by CPSR.I: the CPU stays halted.
  enable_irqs(gba::kIrqTimer0, 0);
  g_cpu.cpsr = 0x9F;
  c.io().request_irq(gba::kIrqTimer0);
  const u64 entries = g_runtime_irq_entries;
  runtime_tick(4);
  EXPECT_TRUE(c.io().halted);
  EXPECT_EQ(g_runtime_irq_entries, entries);
  // Unmasked: woken, 7 cycles the devices see before the handler is entered.
  g_cpu.cpsr = 0x1F;
  const u64 before = g_runtime_cycles;
  runtime_tick(4);
  EXPECT_FALSE(c.io().halted);
  const std::vector<RuntimeIrqLogEntry> log = irq_log_since(entries);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].cycles, before + 4 + 7);
  EXPECT_EQ(log[0].from_halt, 1u);
  EXPECT_EQ(log[0].src, gba::kIrqTimer0);
  EXPECT_EQ(log[0].ret, kSpinLoop);
  EXPECT_EQ(g_runtime_irq_from_halt, 1u);
  // An interrupt taken while running reports that it did not wake the CPU.
  c.io().request_irq(gba::kIrqTimer0);
  runtime_tick(1);
  ASSERT_EQ(irq_log_since(entries).size(), 2u);
  EXPECT_EQ(irq_log_since(entries)[1].from_halt, 0u);
}

// Three frames clocked one way, with HBlank DMA copying VCOUNT and the VCount setting at a
// line without its interrupt: the lines drawn, the latches and what the DMA wrote.
struct ClockedFrames {
  std::vector<u32> lines;
  u32 latched = 0;
  u64 dma_runs = 0;
  std::vector<u16> copied;
  u64 vblank_starts = 0;
  u32 irq_flags = 0;
};

ClockedFrames clock_frames(u16 dispstat, u32 tick_size) {
  Console c;
  LineCounter counter;
  c.ppu->observer = &counter;
  bus_write_u32(0x040000B0, 0x04000006);
  bus_write_u32(0x040000B4, 0x02000000);
  bus_write_u32(0x040000B8, 0xA3000001);
  bus_write_u16(0x04000004, dispstat);
  // To a point in the third frame's VBlank; the sizes used end their last tick there too, so
  // no DMA time moves the end.
  const u64 end = 3ull * kFrameCycles - 20 * kLineCycles;
  while (g_runtime_cycles < end) runtime_tick(static_cast<u32>(std::min<u64>(tick_size, end - g_runtime_cycles)));
  EXPECT_EQ(g_runtime_cycles, end) << tick_size;
  c.ppu->observer = nullptr;
  ClockedFrames f;
  f.lines = counter.lines;
  f.latched = counter.latched;
  f.dma_runs = c.io().dma_runs[0];
  for (u32 i = 0; i < 480; ++i) f.copied.push_back(bus_read_u16(0x02000000 + 2 * i));
  f.vblank_starts = g_runtime_vblank_starts;
  f.irq_flags = c.io().if_reg();
  return f;
}

TEST(DeviceSteps, LongTicksDrawLatchAndCopyAsInstructionSizedOnes) {
  // VBlank interrupt only (events between visible HBlanks passed in one step), then with the
  // HBlank and the VCount interrupts (every event ends a step).
  for (const u16 dispstat : {u16{0x6408}, u16{0x6418}, u16{0x6428}}) {
    const ClockedFrames small = clock_frames(dispstat, 3);
    const ClockedFrames frame = clock_frames(dispstat, 100000);
    const ClockedFrames odd = clock_frames(dispstat, 5000);
    ASSERT_EQ(small.lines.size(), 480u) << dispstat;
    EXPECT_EQ(small.latched, 3u);
    EXPECT_EQ(small.dma_runs, 480u);
    EXPECT_EQ(small.copied[479], 159u);
    for (const ClockedFrames* f : {&frame, &odd}) {
      EXPECT_EQ(f->lines, small.lines) << dispstat;
      EXPECT_EQ(f->latched, small.latched) << dispstat;
      EXPECT_EQ(f->dma_runs, small.dma_runs) << dispstat;
      EXPECT_EQ(f->copied, small.copied) << dispstat;
      EXPECT_EQ(f->vblank_starts, small.vblank_starts) << dispstat;
      EXPECT_EQ(f->irq_flags, small.irq_flags) << dispstat;
    }
  }
}

gba::GbaPpu* g_watched_ppu;
u64 g_ppu_time_at_vector;

TEST_F(ClockTest, HaltWakeIsSeenByTheDevicesBeforeTheHandler) {
  bus_write_u32(0x03FFFFFC, kAckHandler);
  g_cpu.R[15] = kSpinLoop;
  enable_irqs(gba::kIrqTimer0, 0);
  runtime_tick(100);
  bus_write_u8(0x04000301, 0);
  c.io().request_irq(gba::kIrqTimer0);
  g_watched_ppu = c.ppu.get();
  g_ppu_time_at_vector = 0;
  g_runtime_fn_entry_hook = [](u32 start) {
    if (start == 0x18) g_ppu_time_at_vector = ppu_time(*g_watched_ppu);
  };
  runtime_tick(2);
  g_runtime_fn_entry_hook = nullptr;
  EXPECT_EQ(g_ppu_time_at_vector, 100u + 2 + 7);
}

TEST_F(ClockTest, DmaTimeIsChargedAtTheWriteThatStartsIt) {
  // The worked example: 16 words from the cartridge to EWRAM cost 196 cycles.
  runtime_tick(1);
  const u64 before = g_runtime_cycles;
  bus_write_u32(0x040000D4, 0x08000000);
  bus_write_u32(0x040000D8, 0x02000000);
  bus_write_u32(0x040000DC, 0x84000010);
  EXPECT_EQ(g_runtime_cycles, before + 196);
  EXPECT_EQ(ppu_time(*c.ppu), before + 196);
  EXPECT_EQ(c.io().dma_cycles, 0u);
  // Time left in dma_cycles by another path is charged by the next tick.
  c.io().dma_cycles = 50;
  runtime_tick(2);
  EXPECT_EQ(g_runtime_cycles, before + 196 + 2 + 50);
  EXPECT_EQ(c.io().dma_cycles, 0u);
}

TEST_F(ClockTest, DmaTimeChargedFromInsideTheDeviceStepIsOnlyBooked) {
  runtime_tick(1);
  u64 pending_seen = 0;
  runtime_set_vblank_input_hook([&] {
    c.io().dma_cycles = 40;
    runtime_resync_horizon();
    pending_seen = g_pending_cycles;
  });
  const u64 before = g_runtime_cycles;
  runtime_tick(160 * kLineCycles);
  EXPECT_EQ(pending_seen, 40u);
  EXPECT_EQ(g_runtime_cycles, before + 160 * kLineCycles + 40);
  // The booked cycles reach the devices with the next catch-up.
  runtime_mmio_catch_up();
  EXPECT_EQ(ppu_time(*c.ppu), before + 160 * kLineCycles + 40);
}

TEST_F(ClockTest, FrameStartAndVblankInputHooksRunOncePerFrameOutsideSessionMode) {
  u32 frame_starts = 0, vblanks = 0;
  u32 frame_start_line = 999;
  runtime_set_frame_start_hook([&] {
    ++frame_starts;
    frame_start_line = c.ppu->line;
  });
  runtime_set_vblank_input_hook([&] { ++vblanks; });
  for (int i = 0; i < 3; ++i) runtime_tick(kFrameCycles);
  EXPECT_EQ(frame_starts, 3u);
  EXPECT_EQ(vblanks, 3u);
  EXPECT_EQ(frame_start_line, 0u);
  // Session mode: the clock only counts, and stepping the devices calls no hook.
  halvern::runtime_session_execution(true);
  const u64 t = ppu_time(*c.ppu);
  runtime_tick(kFrameCycles);
  EXPECT_EQ(ppu_time(*c.ppu), t);
  EXPECT_EQ(g_runtime_cycles, 4ull * kFrameCycles);
  halvern::runtime_session_tick_devices(kFrameCycles);
  EXPECT_EQ(g_runtime_vblank_starts, 4u);
  EXPECT_EQ(frame_starts, 3u);
  EXPECT_EQ(vblanks, 3u);
  halvern::runtime_session_execution(false);
  // An empty hook removes it.
  runtime_set_frame_start_hook({});
  runtime_tick(kFrameCycles);
  EXPECT_EQ(frame_starts, 3u);
  EXPECT_EQ(vblanks, 4u);
}

TEST_F(ClockTest, HostServiceRunsEvery16384TicksAtMostOncePer8ms) {
  u32 calls = 0;
  runtime_set_host_service_hook([&] { ++calls; });
  using namespace std::chrono_literals;
  for (int i = 0; i < 16384; ++i) runtime_tick(1);  // first check: only remembers the time
  EXPECT_EQ(calls, 0u);
  std::this_thread::sleep_for(10ms);
  for (int i = 0; i < 16383; ++i) runtime_tick(1);
  EXPECT_EQ(calls, 0u);
  runtime_tick(1);
  EXPECT_EQ(calls, 1u);
  for (int i = 0; i < 16384; ++i) runtime_tick(1);  // well within 8 ms of the last call
  EXPECT_EQ(calls, 1u);
  std::this_thread::sleep_for(10ms);
  for (int i = 0; i < 16384; ++i) runtime_tick(1);
  EXPECT_EQ(calls, 2u);
  runtime_set_host_service_hook({});
}

TEST_F(ClockTest, ShadowExecutionOnlyCountsItsCycles) {
  runtime_tick(1);
  const s64 budget = g_event_budget;
  g_runtime_shadow_tick = 1;
  runtime_tick(500);
  bus_write_u16(0x04000102, 0x00C0);  // starting a timer would plan a new budget
  bus_read_u16(0x04000006);
  g_runtime_shadow_tick = 0;
  EXPECT_EQ(g_runtime_shadow_cycles, 500u);
  EXPECT_EQ(g_runtime_cycles, 1u);
  EXPECT_EQ(g_event_budget, budget);
  EXPECT_EQ(ppu_time(*c.ppu), 1u);
  EXPECT_EQ(c.io().timer_control[0], 0x00C0);
}

TEST_F(ClockTest, TimingContextRoundTripsAndMarksTheStateReplaced) {
  runtime_tick(3000);
  runtime_tick(5);
  bus_read_u16(0x04000130);
  halvern::RuntimeTimingContext saved;
  halvern::runtime_capture_timing_context(saved);
  EXPECT_EQ(saved.cycles, 3005u);
  EXPECT_EQ(saved.pending_cycles, g_pending_cycles);
  EXPECT_EQ(saved.event_budget, g_event_budget);
  runtime_tick(100000);
  const u64 epoch = g_idle_disturb_epoch;
  const u64 state_epoch = g_runtime_state_epoch;
  halvern::runtime_restore_timing_context(saved);
  EXPECT_EQ(g_runtime_cycles, 3005u);
  EXPECT_EQ(g_pending_cycles, saved.pending_cycles);
  EXPECT_EQ(g_event_budget, saved.event_budget);
  EXPECT_EQ(g_idle_disturb_epoch, epoch + 1);
  EXPECT_EQ(g_runtime_state_epoch, state_epoch + 1);
  EXPECT_EQ(g_last_mmio_read_width, 0u);
  EXPECT_EQ(g_last_mmio_read_addr, 0u);
}

// The halted step the run loop had before: every sample event ends a step.
u32 distance_with_every_sample(gba::GbaBus& bus, gba::GbaPpu& ppu) {
  u32 d = std::min({ppu.cycles_until_next_event(), bus.io.cycles_until_next_timer_event(),
                    bus.audio.cycles_until_next_sample()});
  return d == 0 || d == 0xFFFFFFFFu ? 1 : d;
}

// What a run of halted waits leaves: when each wake-up came, and what the sound unit made.
struct HaltedRun {
  std::vector<u64> wakes;
  u64 irq_entries = 0;
  std::vector<s16> samples;
  std::vector<s16> direct_taps;
  u64 cycles = 0;
  u64 ppu_frames = 0;
  u64 ppu_time = 0;
  u16 timer_counters[4] = {};
  u64 dma_runs = 0;
};

// A halted processor woken by timer 1 (counting timer 0's overflows) and by VBlank, while
// square 1 plays and timer 0 steps FIFO A, fed by sound DMA: 80 waits, each clocked as the
// run loop's halted step does with the given step distance, under the budget that ends at
// every device event or under the shorter plan.
HaltedRun run_halted_waits(u32 (*distance)(gba::GbaBus&, gba::GbaPpu&), bool every_event) {
  struct EveryEvent {
    explicit EveryEvent(bool on) { halvern::g_budget_every_event = on; }
    ~EveryEvent() { halvern::g_budget_every_event = false; }
  } plan(every_event);
  Console c;
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = kSpinLoop;
  g_cpu.r13_bank[2] = 0x03007FA0;
  bus_write_u32(0x03FFFFFC, kAckHandler);
  for (u32 i = 0; i < 8192; ++i) bus_write_u8(0x02000000 + i, static_cast<u8>(i * 37 + 11));
  bus_write_u16(0x04000084, 0x0080);
  bus_write_u16(0x04000080, 0x1177);
  bus_write_u16(0x04000082, 0x0B02);  // FIFO A both sides, timer 0, PSG at full
  bus_write_u16(0x04000062, 0xF780);
  bus_write_u16(0x04000064, 0x8000 | 1750);
  bus_write_u32(0x040000BC, 0x02000000);
  bus_write_u32(0x040000C0, 0x040000A0);
  bus_write_u16(0x040000C6, 0xB640);
  bus_write_u16(0x04000100, static_cast<u16>(0x10000u - 301));
  bus_write_u16(0x04000104, static_cast<u16>(0x10000u - 37));
  bus_write_u16(0x04000106, 0x00C4);  // count-up, interrupt
  bus_write_u16(0x04000102, 0x0080);
  enable_irqs(static_cast<u16>((gba::kIrqTimer0 << 1) | gba::kIrqVblank), 0x0008);  // timer 1, VBlank
  HaltedRun run;
  const u64 entries_before = g_runtime_irq_entries;
  for (int wait = 0; wait < 80; ++wait) {
    // A while of running first, so that waits start at many distances from the next
    // interrupt, most of them just before timer 1's next one (37 * 301 cycles after the
    // last); every other one then with the devices as far behind as the budget allows.
    const u32 w = static_cast<u32>(wait);
    const u32 running = w % 4 == 3 ? (w * 997u) % 12000u : 37u * 301u - 60u - (w * 53u) % 1000u;
    for (u32 t = 0; t < running; t += 3) runtime_tick(3);
    bus_write_u8(0x04000301, 0);
    // The halting store's own cycles, charged after it.
    // As far as the budget that ends at every event allows, whichever budget runs.
    const s64 every = static_cast<s64>(distance_with_every_sample(*c.bus, *c.ppu)) - static_cast<s64>(g_pending_cycles);
    runtime_tick(w % 2 == 0 && every > 1 ? static_cast<u32>(every - 1) : 3);
    u32 budget = kFrameCycles;
    while (c.io().halted) {
      u32 d = distance(*c.bus, *c.ppu);
      if (d > budget) d = budget;
      runtime_tick(d);
      if (d == budget) break;
      budget -= d;
    }
    run.wakes.push_back(g_runtime_cycles);
  }
  run.irq_entries = g_runtime_irq_entries - entries_before;
  run.cycles = g_runtime_cycles;
  run.ppu_frames = c.ppu->frame_count;
  run.ppu_time = ppu_time(*c.ppu);
  for (int t = 0; t < 4; ++t) run.timer_counters[t] = c.io().timer_counter[t];
  run.dma_runs = c.io().dma_runs[1];
  gba::GbaAudio& audio = c.bus->audio;
  run.samples.resize(gba::GbaAudio::kRingSize);
  run.samples.resize(audio.drain_samples(run.samples.data(), run.samples.size()));
  std::vector<gba::GbaAudio::CapSample> cap(audio.samples_generated);
  u64 first = 0;
  cap.resize(audio.query_capture(0, cap.size(), cap.data(), first));
  for (const gba::GbaAudio::CapSample& e : cap) run.direct_taps.push_back(e.tap.direct_a);
  return run;
}


void expect_same_run(const HaltedRun& run, const HaltedRun& reference) {
  ASSERT_EQ(reference.wakes.size(), 80u);
  EXPECT_GT(reference.ppu_frames, 1u);
  EXPECT_GT(reference.dma_runs, 10u);
  EXPECT_GT(std::count_if(reference.direct_taps.begin(), reference.direct_taps.end(), [](s16 v) { return v != 0; }),
            static_cast<long>(reference.direct_taps.size() * 9 / 10));
  EXPECT_EQ(run.wakes, reference.wakes);
  EXPECT_EQ(run.irq_entries, reference.irq_entries);
  EXPECT_EQ(run.cycles, reference.cycles);
  EXPECT_EQ(run.ppu_frames, reference.ppu_frames);
  EXPECT_EQ(run.ppu_time, reference.ppu_time);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(run.timer_counters[t], reference.timer_counters[t]) << "timer " << t;
  EXPECT_EQ(run.dma_runs, reference.dma_runs);
  EXPECT_EQ(run.samples, reference.samples);
  EXPECT_EQ(run.direct_taps, reference.direct_taps);
}

// The reference steps to every sample event under a budget that ends at every event; the run
// loop's halted step under the budget that passes sample and do-nothing picture events must
// wake at the same cycles and leave the same devices and sound, both with the devices caught
// up and with the halting store's cycles still pending.
TEST(HaltedStep, PassingSampleEventsWakesAtTheSameCyclesWithTheSameSound) {
  const HaltedRun reference = run_halted_waits(distance_with_every_sample, true);
  for (const bool every_event : {true, false}) {
    SCOPED_TRACE(every_event ? "budget at every event" : "budget at events that matter");
    const HaltedRun run = run_halted_waits(halvern::halted_step_distance, every_event);
    expect_same_run(run, reference);
  }
}

TEST_F(ClockTest, HaltedStepPassesASampleEventOnlyWithTheDevicesCaughtUp) {
  bus_write_u16(0x04000084, 0x0080);
  runtime_tick(1200);  // the sample event at 1024 is 1048 cycles away, the line end 32
  runtime_tick(32);
  // The budget runs on to the next HBlank: the line end only comes with a catch-up.
  runtime_mmio_catch_up();
  ASSERT_EQ(g_pending_cycles, 0u);
  const u32 sample = c.bus->audio.cycles_until_next_sample();
  ASSERT_EQ(sample, 2048u - 1232u);
  // Lines that only draw are passed up to the VBlank.
  const u32 to_vblank = 159 * kLineCycles;
  EXPECT_EQ(halvern::halted_step_distance(*c.bus, *c.ppu), to_vblank);
  // Cycles not yet given to the devices: the step stops at the sample event.
  runtime_tick(4);
  ASSERT_EQ(g_pending_cycles, 4u);
  EXPECT_EQ(halvern::halted_step_distance(*c.bus, *c.ppu), sample);
  runtime_mmio_catch_up();
  // The budget lowered to that sample event: the step ends where the budget ends.
  EXPECT_EQ(halvern::halted_step_distance(*c.bus, *c.ppu), kHblankCycle - 4);
  runtime_resync_horizon();
  EXPECT_EQ(halvern::halted_step_distance(*c.bus, *c.ppu), to_vblank - 4);
  // With the HBlank interrupt requested the step ends at the line's HBlank.
  bus_write_u16(0x04000004, 0x0010);
  EXPECT_EQ(halvern::halted_step_distance(*c.bus, *c.ppu), kHblankCycle - 4);
  bus_write_u16(0x04000004, 0x0000);
  // A timer overflow nearer than the picture unit's event ends the step there.
  bus_write_u16(0x04000100, static_cast<u16>(0x10000u - 700));
  bus_write_u16(0x04000102, 0x0080);
  EXPECT_EQ(halvern::halted_step_distance(*c.bus, *c.ppu), 700u);
}

// What the devices and the clock hold after one halted step of the run loop.
struct StepMark {
  u64 cycles = 0;
  u64 pending = 0;
  s64 budget = 0;
  u64 ppu_time = 0;
  u64 frames = 0;
  u64 samples = 0;
  u32 sample_accum = 0;
  u16 irq_flags = 0;
  bool halted = false;
  u64 dma_runs = 0;
  u64 vblanks = 0;
  bool operator==(const StepMark&) const = default;
};

std::ostream& operator<<(std::ostream& os, const StepMark& m) {
  return os << "{cycles " << m.cycles << " pending " << m.pending << " budget " << m.budget << " ppu "
            << m.frames << ":" << m.ppu_time << " samples " << m.samples << "+" << m.sample_accum << " IF "
            << m.irq_flags << (m.halted ? " halted" : "") << " dma " << m.dma_runs << "}";
}

struct WaitSetup {
  const char* name;
  void (*apply)();
};

// Set-ups of a halted processor: what may end its wait, and what the lines it passes do.
const WaitSetup kWaitSetups[] = {
    {"VBlank wake-up while a tone plays",
     [] {
       bus_write_u16(0x04000062, 0xF780);
       bus_write_u16(0x04000064, 0x8000 | 1750);
       enable_irqs(gba::kIrqVblank, 0x0008);
     }},
    {"HBlank interrupt",
     [] { enable_irqs(gba::kIrqHblank, 0x0010); }},
    {"HBlank interrupt requested, only VBlank enabled",
     [] { enable_irqs(gba::kIrqVblank, 0x0018); }},
    {"VCount interrupt at line 100",
     [] { enable_irqs(gba::kIrqVcount, 0x6420); }},
    {"HBlank DMA into the palette, VBlank wake-up",
     [] {
       bus_write_u32(0x040000B0, 0x02000000);
       bus_write_u32(0x040000B4, 0x05000000);
       bus_write_u16(0x040000B8, 1);
       bus_write_u16(0x040000BA, 0xA240);  // HBlank, repeat, destination fixed
       enable_irqs(gba::kIrqVblank, 0x0008);
     }},
    {"timer 0 interrupt inside the frame",
     [] {
       bus_write_u16(0x04000100, static_cast<u16>(0x10000u - 1500));
       bus_write_u16(0x04000102, 0x00C1);  // 64-cycle prescale, interrupt
       enable_irqs(gba::kIrqTimer0, 0x0000);
     }},
    {"nothing enabled: the run loop cuts each wait at a frame's cycles",
     [] { enable_irqs(gba::kIrqVblank, 0x0000); }},
};

// 40 run loop steps of halted waits under the set-up, each entered at another point of the
// frame after a while of running; with by_steps the wait returns at every device step.
std::vector<StepMark> run_waits(const WaitSetup& setup, bool by_steps, u64& picture_sum) {
  struct BySteps {
    explicit BySteps(bool on) { halvern::g_halted_wait_by_steps = on; }
    ~BySteps() { halvern::g_halted_wait_by_steps = false; }
  } plan(by_steps);
  Console c;
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = kSpinLoop;
  g_cpu.r13_bank[2] = 0x03007FA0;
  bus_write_u32(0x03FFFFFC, kAckHandler);
  for (u32 i = 0; i < 8192; ++i) bus_write_u8(0x02000000 + i, static_cast<u8>(i * 37 + 11));
  bus_write_u16(0x04000000, 0x0100);  // mode 0, BG0 on: each line shows the backdrop colour
  bus_write_u16(0x04000084, 0x0080);
  bus_write_u16(0x04000080, 0x1177);
  bus_write_u16(0x04000082, 0x0002);
  setup.apply();
  std::vector<StepMark> marks;
  for (u32 step = 0; step < 40; ++step) {
    if (!c.io().halted) {
      const u32 running = (step * 7919u + 2000u) % 30000u;
      for (u32 t = 0; t < running; t += 3) runtime_tick(3);
      bus_write_u8(0x04000301, 0);
      runtime_tick(3);  // the halting store's own cycles, charged after it
    }
    // The run loop's halted step.
    u32 budget = kFrameCycles;
    for (;;) {
      u32 d = halvern::halted_step_distance(*c.bus, *c.ppu);
      if (d > budget) d = budget;
      runtime_tick(d);
      if (!c.io().halted || d == budget) break;
      budget -= d;
    }
    StepMark m;
    m.cycles = g_runtime_cycles;
    m.pending = g_pending_cycles;
    m.budget = g_event_budget;
    m.ppu_time = ppu_time(*c.ppu);
    m.frames = c.ppu->frame_count;
    m.samples = c.bus->audio.samples_generated;
    m.sample_accum = c.bus->audio.cycle_accum;
    m.irq_flags = c.io().if_reg();
    m.halted = c.io().halted;
    m.dma_runs = c.io().dma_runs[0];
    m.vblanks = g_runtime_vblank_starts;
    marks.push_back(m);
  }
  picture_sum = 0;
  const u8* frame = c.ppu->latched_frame.get();
  for (u32 i = 0; i < 240 * 160 * 3; ++i) picture_sum = picture_sum * 31 + frame[i];
  return marks;
}

class HaltedWait : public ::testing::TestWithParam<WaitSetup> {};

// A wait that runs the devices past several steps in one clock step must leave, at the end
// of every run loop step, what the wait returning at each device step leaves.
TEST_P(HaltedWait, LongWaitLeavesWhatStepByStepWaitLeaves) {
  u64 picture = 0, reference_picture = 0;
  const std::vector<StepMark> reference = run_waits(GetParam(), true, reference_picture);
  const std::vector<StepMark> marks = run_waits(GetParam(), false, picture);
  ASSERT_EQ(marks.size(), reference.size());
  for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], reference[i]) << "run loop step " << i;
  EXPECT_EQ(picture, reference_picture);
  EXPECT_GT(reference.back().frames, 1u);
}

INSTANTIATE_TEST_SUITE_P(Setups, HaltedWait, ::testing::ValuesIn(kWaitSetups),
                         [](const ::testing::TestParamInfo<WaitSetup>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(CycleProbeDeathTest, PrintsChargesInsideTheWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("HALVERN_CYC_LO", "10", 1);
        setenv("HALVERN_CYC_HI", "20", 1);
        Console c;
        g_cpu.R[15] = 0x08000010;
        g_cpu.cpsr = 0x1F;
        runtime_tick(8);   // clock 0: outside
        runtime_tick(4);   // clock 8: outside
        runtime_tick(3);   // clock 12: inside
        c.io().dma_cycles = 6;
        runtime_resync_horizon();  // clock 15: inside
        runtime_tick(30);  // clock 21: outside
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\\[cycprobe\\] tick         \\[gen\\] \\+3  clk=12->15  pc=08000010 cpsr=0000001f\n"
      "\\[cycprobe\\] resync       \\[gen\\] \\+0  clk=15->15  pc=08000010 cpsr=0000001f\n"
      "\\[cycprobe\\] dma_steal    \\[gen\\] \\+6  clk=15->21  pc=08000010 cpsr=0000001f\n$");
}

}  // namespace
}  // namespace sched_test
