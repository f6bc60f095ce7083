// The four timers: prescalers, cascades, reload on overflow, interrupts, the distance to the
// next overflow, and the Direct Sound feed of timers 0 and 1.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gba/bus/gba_bus.h"

namespace sched_test {
namespace {

using gba::GbaBus;
using gba::GbaIo;

constexpr u32 kPrescale[4] = {1, 64, 256, 1024};

void start_timer(GbaIo& io, int t, u16 reload, u16 control) {
  io.write16(0x100 + 4 * static_cast<u32>(t), reload);
  io.write16(0x102 + 4 * static_cast<u32>(t), control);
}

TEST(TimerTest, EveryPrescalerTicksOncePerPeriodAndReloadsOnOverflow) {
  for (int t = 0; t < 4; ++t) {
    for (u16 sel = 0; sel < 4; ++sel) {
      SCOPED_TRACE(::testing::Message() << "timer " << t << " prescaler " << kPrescale[sel]);
      GbaIo io;
      const u32 p = kPrescale[sel];
      start_timer(io, t, 0xFFF0, static_cast<u16>(0x00C0 | sel));
      const u16 irq = static_cast<u16>(0x8 << t);
      // One cycle short of 16 ticks: 15 ticks and a full accumulator.
      io.tick_timers(16 * p - 1);
      EXPECT_EQ(io.timer_counter[t], 0xFFFF);
      EXPECT_EQ(io.timer_prescale[t], p - 1);
      EXPECT_EQ(io.read16(0x100 + 4 * t), 0xFFFF);
      EXPECT_EQ(io.if_reg(), 0);
      EXPECT_EQ(io.cycles_until_next_timer_event(), 1u);
      // The 16th tick overflows: the counter restarts from the reload value.
      io.tick_timers(1);
      EXPECT_EQ(io.timer_counter[t], 0xFFF0);
      EXPECT_EQ(io.timer_prescale[t], 0u);
      EXPECT_EQ(io.if_reg(), irq);
      EXPECT_EQ(io.cycles_until_next_timer_event(), 16 * p);
      // A long step folds whole overflows: 3 more periods and 5 ticks.
      io.write16(0x202, irq);
      io.tick_timers(3 * 16 * p + 5 * p);
      EXPECT_EQ(io.timer_counter[t], 0xFFF5);
      EXPECT_EQ(io.if_reg(), irq);
    }
  }
}

TEST(TimerTest, EdgeCasesOfCountingAndTheRegisterCopy) {
  {
    // Reload 0xFFFF at prescaler 1: every cycle overflows.
    GbaIo io;
    start_timer(io, 0, 0xFFFF, 0x00C0);
    io.tick_timers(3);
    EXPECT_EQ(io.timer_counter[0], 0xFFFF);
    EXPECT_EQ(io.if_reg(), 0x0008);
  }
  {
    // Prescaler 64: 63 cycles only fill the accumulator, the 64th ticks.
    GbaIo io;
    start_timer(io, 0, 0x1000, 0x0081);
    io.tick_timers(63);
    EXPECT_EQ(io.timer_counter[0], 0x1000);
    EXPECT_EQ(io.timer_prescale[0], 63u);
    io.tick_timers(1);
    EXPECT_EQ(io.timer_counter[0], 0x1001);
  }
  {
    // Without bit 6 an overflow reloads but requests nothing; a stopped timer holds.
    GbaIo io;
    start_timer(io, 2, 0xFFFE, 0x0080);
    io.tick_timers(5);
    EXPECT_EQ(io.timer_counter[2], 0xFFFF);
    EXPECT_EQ(io.if_reg(), 0);
    io.write16(0x10A, 0x0000);
    io.tick_timers(1000);
    EXPECT_EQ(io.timer_counter[2], 0xFFFF);
    EXPECT_EQ(io.cycles_until_next_timer_event(), 0xFFFFFFFFu);
  }
  {
    // Timer 0 never counts up, whatever bit 2 says.
    GbaIo io;
    start_timer(io, 0, 0, 0x0084);
    io.tick_timers(10);
    EXPECT_EQ(io.timer_counter[0], 10);
  }
}

TEST(TimerTest, CascadeChainsCountTheOverflowsBelowThem) {
  struct Case {
    const char* what;
    u16 reload[4];
    u16 control[4];
    u32 cycles;
    u16 counter[4];
    u16 irq;
  };
  const Case cases[] = {
      // Timer 0 overflows twice in one call: timer 1 moves by exactly 2.
      {"two overflows", {0xFFFE, 0, 0, 0}, {0x0080, 0x0084, 0, 0}, 4, {0xFFFE, 2, 0, 0}, 0},
      // Four levels: each overflow of one level is one count of the next.
      {"full chain",
       {0xFFFF, 0xFFFE, 0xFFFF, 0xFFF0},
       {0x0080, 0x00C4, 0x00C4, 0x00C4},
       4,
       {0xFFFF, 0xFFFE, 0xFFFF, 0xFFF2},
       0x0010 | 0x0020},
      // A count-up timer over a stopped timer never moves.
      {"stopped below", {0, 0, 0, 0}, {0x0000, 0x0084, 0, 0}, 100000, {0, 0, 0, 0}, 0},
      // A timer that does not count up runs on its own prescaler inside a chain.
      {"own clock in the middle", {0xFFFF, 0xFF00, 0, 0}, {0x0080, 0x0082, 0x0084, 0}, 512, {0xFFFF, 0xFF02, 0, 0}, 0},
      // Timer 3 counts timer 2's overflows, timer 2 counts timer 1's.
      {"upper pair", {0, 0xFFFF, 0xFFFF, 0xFFFE}, {0, 0x0080, 0x00C4, 0x00C4}, 3, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x20 | 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GbaIo io;
    for (int t = 3; t >= 0; --t) start_timer(io, t, c.reload[t], c.control[t]);
    // A counting-up timer 1 leaves its accumulator alone.
    const bool up = (c.control[1] & 4) != 0;
    if (up) io.timer_prescale[1] = 5;
    io.tick_timers(c.cycles);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(io.timer_counter[t], c.counter[t]) << "timer " << t;
    if (up) {
      EXPECT_EQ(io.timer_prescale[1], 5u);
    }
    EXPECT_EQ(io.if_reg() & 0x70, c.irq);
  }
}

TEST(TimerTest, DistanceToTheNextOverflowOfAnyFreeRunningTimer) {
  struct Case {
    const char* what;
    u16 control[4];
    u16 counter[4];
    u32 accumulator[4];
    u32 expected;
  };
  const Case cases[] = {
      {"all off", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0xFFFFFFFFu},
      {"timer 0 at prescaler 64", {0x0081, 0, 0, 0}, {0xFFF0, 0, 0, 0}, {10, 0, 0, 0}, 16 * 64 - 10},
      {"nearest of two", {0x0080, 0, 0x0080, 0}, {0xFF00, 0, 0xFFFD, 0}, {0, 0, 0, 0}, 3},
      {"count-up timers have no event", {0, 0x0084, 0x0084, 0x0084}, {0, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 0},
       0xFFFFFFFFu},
      {"timer 3 alone, prescaler 1024", {0, 0, 0, 0x0083}, {0, 0, 0, 0}, {0, 0, 0, 1}, 0x10000u * 1024 - 1},
      {"accumulator already past the need", {0x0080, 0, 0, 0}, {0xFFFF, 0, 0, 0}, {5, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GbaIo io;
    for (int t = 0; t < 4; ++t) {
      io.timer_control[t] = c.control[t];
      io.timer_counter[t] = c.counter[t];
      io.timer_prescale[t] = c.accumulator[t];
    }
    EXPECT_EQ(io.cycles_until_next_timer_event(), c.expected);
  }
}

// Timer overflows feed the Direct Sound FIFOs listening to them, refilled by DMA 1 and 2.
class TimerSoundFeedTest : public ::testing::Test {
 protected:
  struct Recorder : gba::BusWriteObserver {
    bool on_bus_write(u8, u32, u32 address, u8, u32, u32) override {
      if (address == 0x040000A0 || address == 0x040000A4) writes.push_back(address);
      return false;
    }
    std::vector<u32> writes;
  };

  TimerSoundFeedTest() : bus(std::make_unique<GbaBus>()) {
    bus->io.bus = bus.get();
    bus->write_observer = &recorder;
    for (u32 i = 0; i < 64; ++i) bus->ewram[i] = static_cast<u8>(0x40 + i);
  }

  // Sound FIFO DMA on a channel: enabled, special timing, 32-bit, repeat.
  void arm_fifo_dma(int channel, u32 fifo_address) {
    const u32 base = 0x0B0 + 12 * static_cast<u32>(channel);
    bus->io.write32(base, 0x02000000);
    bus->io.write32(base + 4, fifo_address);
    bus->io.write16(base + 10, 0xB600);
  }

  std::unique_ptr<GbaBus> bus;
  Recorder recorder;
};

TEST_F(TimerSoundFeedTest, NeedIsJudgedBeforeTheFifoStepsThenChannelOneThenTwo) {
  bus->io.write16(0x084, 0x0080);  // master enable
  bus->io.write16(0x082, 0x330C);  // A and B on both outputs, both on timer 0
  arm_fifo_dma(1, 0x040000A0);
  arm_fifo_dma(2, 0x040000A4);
  start_timer(bus->io, 0, 0xFFFF, 0x0080);
  recorder.writes.clear();
  bus->io.tick_timers(1);
  const std::vector<u32> expected = {0x040000A0, 0x040000A0, 0x040000A0, 0x040000A0,
                                     0x040000A4, 0x040000A4, 0x040000A4, 0x040000A4};
  EXPECT_EQ(recorder.writes, expected);
  EXPECT_EQ(bus->io.dma_runs[1], 1u);
  EXPECT_EQ(bus->io.dma_runs[2], 1u);
  EXPECT_EQ(bus->io.dma_src[1], 0x02000010u);
  EXPECT_EQ(bus->io.dma_dst[1], 0x040000A0u);
  // Both FIFOs now hold four words: the next overflow takes data but refills nothing.
  recorder.writes.clear();
  bus->io.tick_timers(1);
  EXPECT_TRUE(recorder.writes.empty());
  EXPECT_EQ(bus->io.dma_runs[1], 1u);
  // That step drained A below four words; the next overflow refills it.
  ASSERT_TRUE(bus->audio.fifo_needs_dma(0));
  bus->io.tick_timers(1);
  EXPECT_EQ(bus->io.dma_runs[1], 2u);
}

TEST_F(TimerSoundFeedTest, OnlyTheListeningTimerFeedsAFifo) {
  bus->io.write16(0x084, 0x0080);
  bus->io.write16(0x082, 0x0700);  // FIFO A on timer 1, B on timer 0 but B's DMA is off
  arm_fifo_dma(1, 0x040000A0);
  start_timer(bus->io, 0, 0xFFFF, 0x0080);
  bus->io.tick_timers(5);
  EXPECT_EQ(bus->io.dma_runs[1], 0u);
  EXPECT_EQ(bus->io.dma_runs[2], 0u);
  start_timer(bus->io, 1, 0xFFFF, 0x0084);  // counts timer 0
  bus->io.tick_timers(1);
  EXPECT_EQ(bus->io.dma_runs[1], 1u);
  // Timers 2 and 3 never reach the sound unit.
  bus->io.write16(0x082, 0x7700);
  start_timer(bus->io, 2, 0xFFFF, 0x0080);
  start_timer(bus->io, 3, 0xFFFF, 0x0080);
  const u64 runs = bus->io.dma_runs[1] + bus->io.dma_runs[2];
  bus->io.write16(0x102, 0);
  bus->io.write16(0x106, 0);
  bus->io.tick_timers(10);
  EXPECT_EQ(bus->io.dma_runs[1] + bus->io.dma_runs[2], runs);
}

}  // namespace
}  // namespace sched_test
