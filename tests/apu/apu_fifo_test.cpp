#include <gtest/gtest.h>

#include <cstdlib>

#include "apu_rig.h"

using apu_test::Rig;

// The trace switch is read once per process; every test here runs with it on.
static const int kTraceOn = setenv("HALVERN_AUDIO_FIFO_TRACE", "1", 1);

namespace {

std::vector<s8> played_bytes(Rig& r, int fifo, int steps) {
  std::vector<s8> out;
  for (int i = 0; i < steps; ++i) {
    r.a->timer_overflow(r.a->fifo_timer[fifo]);
    out.push_back(r.a->debug_fifo_state(fifo).levels[r.a->samples_per_event() - 1]);
  }
  return out;
}

}  // namespace

struct ScheduleCase {
  int fifo;       // 0 A, 1 B
  int timer;      // timer that feeds it
  u16 bias;       // sample period
  u32 interval;   // cycles between overflows
  bool full;      // 100 % volume
  int sides;      // 1 right only, 2 both
};

class FifoSchedule : public ::testing::TestWithParam<ScheduleCase> {};

// A FIFO fed on a scripted overflow schedule, refilled with four words whenever it asks
// (asked before the step, filled after it), plays the stream one byte per overflow; each
// sample holds the level of the last overflow that fell before the sample's end.
TEST_P(FifoSchedule, LevelPerSampleFollowsOverflowTimes) {
  const ScheduleCase c = GetParam();
  Rig r;
  r.set_bias(c.bias);
  r.w8(0x84, 0x80);
  r.w8(0x82, static_cast<u8>(c.full ? (c.fifo ? 0x08 : 0x04) : 0));
  const u8 route = static_cast<u8>((c.sides == 2 ? 3 : 1) | (c.timer ? 4 : 0));
  r.w8(0x83, static_cast<u8>(c.fifo ? route << 4 : route));
  const u32 fifo_reg = c.fifo ? 0xA4 : 0xA0;
  const u32 period = r.a->sample_period;

  std::vector<u8> stream(16384);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<u8>(i * 37 + 11);
  size_t fed = 0;
  int refills = 0;

  const u64 total_samples = 4096;
  const u64 end = total_samples * period;
  std::vector<u64> overflow_at;
  u64 now = 0;
  u64 next = c.interval;
  while (now < end) {
    const u64 step = std::min<u64>(std::min<u64>(r.a->cycles_until_next_sample(), next - now), end - now);
    r.a->tick(static_cast<u32>(step));
    now += step;
    r.pull();
    if (now != next) continue;
    const int queued = r.a->debug_fifo_state(c.fifo).count;
    const bool need = r.a->fifo_needs_dma(c.fifo);
    EXPECT_EQ(need, queued < 4);
    r.a->timer_overflow(c.timer);
    r.a->timer_overflow(c.timer ^ 1);  // the other timer never steps this FIFO
    if (need) {
      ASSERT_LE(r.a->debug_fifo_state(c.fifo).count, 4) << "a refill would drop words";
      for (int w = 0; w < 4; ++w, fed += 4) {
        const u32 word = stream[fed] | (stream[fed + 1] << 8) | (stream[fed + 2] << 16) | (u32(stream[fed + 3]) << 24);
        r.w32(fifo_reg, word);
      }
      ++refills;
    }
    overflow_at.push_back(now);
    next += c.interval;
  }
  ASSERT_EQ(r.pending.size(), total_samples);
  EXPECT_GT(refills, 10);

  // Overflow j plays stream byte j - 1: the first finds the FIFO empty and asks for data.
  const int gain = (c.full ? 4 : 2) * 24 * c.sides;
  size_t j = 0;
  int level = 0;
  for (u64 k = 0; k < total_samples; ++k) {
    while (j < overflow_at.size() && overflow_at[j] / period <= k) {
      level = j == 0 ? 0 : static_cast<s8>(stream[j - 1]);
      ++j;
    }
    ASSERT_EQ(r.pending[k], level * gain) << "sample " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Schedules, FifoSchedule,
                         ::testing::Values(ScheduleCase{0, 0, 0x0200, 700, true, 1},
                                           ScheduleCase{1, 1, 0x4200, 300, false, 2},
                                           ScheduleCase{0, 1, 0x4200, 200, true, 2},  // two per slot at times
                                           ScheduleCase{1, 0, 0xC200, 1000, true, 1}));

TEST(DirectFifo, NinthWordReplacesTheOldest) {
  Rig r;
  for (u32 w = 1; w <= 9; ++w) r.w32(0xA0, 0x01010101u * w);
  EXPECT_EQ(r.a->debug_fifo_state(0).count, 8);
  const auto bytes = played_bytes(r, 0, 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes[i], 2 + i / 4) << i;
}

TEST(DirectFifo, BytesPlayLowFirstThenSilenceWhenEmpty) {
  Rig r;
  r.w32(0xA0, 0x80FF7F01);
  EXPECT_EQ(played_bytes(r, 0, 6), (std::vector<s8>{1, 127, -1, -128, 0, 0}));
}

TEST(DirectFifo, EmptyingKeepsTheWordInPlay) {
  Rig r;
  r.w32(0xA4, 0x04030201);
  r.w32(0xA4, 0x08070605);
  r.w8(0x83, 0x40);  // FIFO B on timer 1
  EXPECT_EQ(played_bytes(r, 1, 2), (std::vector<s8>{1, 2}));
  r.w8(0x83, 0xC0);  // empty B's queue
  EXPECT_EQ(r.a->debug_fifo_state(1).count, 0);
  EXPECT_EQ(played_bytes(r, 1, 3), (std::vector<s8>{3, 4, 0}));
}

TEST(DirectFifo, NeedsDmaBelowFourWords) {
  Rig r;
  for (int w = 0; w < 3; ++w) r.w32(0xA0, 0);
  EXPECT_TRUE(r.a->fifo_needs_dma(0));
  r.w32(0xA0, 0);
  EXPECT_FALSE(r.a->fifo_needs_dma(0));
  EXPECT_TRUE(r.a->fifo_needs_dma(1));
  EXPECT_TRUE(r.a->fifo_needs_dma(7));  // any index but 0 is FIFO B
  // Halfword and byte writes to the FIFO registers are not pushes.
  r.w16(0xA4, 0x1234);
  r.w8(0xA6, 0x12);
  EXPECT_EQ(r.a->debug_fifo_state(1).count, 0);
}

TEST(DirectFifo, OverflowWritesFromItsSlotToTheEventEnd) {
  struct {
    u32 at;
    u32 first_slot;
  } cases[] = {{0, 0}, {100, 0}, {255, 0}, {256, 1}, {300, 1}, {767, 2}, {1000, 3}};
  for (auto c : cases) {
    Rig r;
    r.set_bias(0x4200);  // 4 slots of 256 cycles
    r.w32(0xA0, 0x5A5A5A5A);
    r.a->tick(c.at);
    r.a->timer_overflow(0);
    const auto st = r.a->debug_fifo_state(0);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(st.levels[k], k < c.first_slot ? 0 : 0x5A) << c.at << " slot " << k;
    // The level holds through the next event.
    r.a->tick(1024 - c.at);
    const auto next = r.a->debug_fifo_state(0);
    for (u32 k = 0; k < 16; ++k) EXPECT_EQ(next.levels[k], 0x5A);
  }
}

TEST(DirectFifo, TimerSelectPicksTheFifo) {
  Rig r;
  r.w32(0xA0, 0x11111111);
  r.w32(0xA4, 0x22222222);
  r.w8(0x83, 0x40);  // A on timer 0, B on timer 1
  r.a->timer_overflow(1);
  EXPECT_EQ(r.a->debug_fifo_state(0).count, 1);
  EXPECT_EQ(r.a->debug_fifo_state(1).count, 0);
  r.a->timer_overflow(2);
  r.a->timer_overflow(3);
  EXPECT_EQ(r.a->debug_fifo_state(0).count, 1);
  r.w8(0x83, 0x00);  // both on timer 0
  r.a->timer_overflow(0);
  EXPECT_EQ(r.a->debug_fifo_state(0).count, 0);
  EXPECT_EQ(r.a->debug_fifo_state(0).levels[1], 0x11);
  EXPECT_EQ(r.a->debug_fifo_state(1).levels[1], 0x22);
}

TEST(FifoTrace, RecordsEachStep) {
  ASSERT_EQ(kTraceOn, 0);
  ASSERT_TRUE(gba::GbaAudio::debug_fifo_trace_enabled());
  Rig r;
  r.set_bias(0x4200);
  r.w32(0xA4, 0x000000F0);
  r.w32(0xA4, 0);
  r.w8(0x83, 0x40);
  r.a->tick(300);
  r.a->timer_overflow(1);
  ASSERT_EQ(r.a->trace_count, 1u);
  const gba::FifoTraceEntry e = r.a->debug_trace_entry(0);
  EXPECT_EQ(e.sample_index, r.a->samples_generated);
  EXPECT_EQ(e.fifo, 1);
  EXPECT_EQ(e.cycles_left, 724u);
  EXPECT_EQ(e.slot, 1u);
  EXPECT_EQ(e.samples_per_event, 4u);
  EXPECT_EQ(e.queued, 1);
  EXPECT_EQ(e.bytes_left, 4);
  EXPECT_EQ(e.level, 0xF0);
  const gba::FifoTraceEntry none = r.a->debug_trace_entry(1);
  EXPECT_EQ(none.sample_index + none.level + none.slot, 0u);
}

TEST(FifoTrace, KeepsTheNewest1024) {
  Rig r;
  r.w8(0x83, 0x40);  // B on timer 1, so only A steps
  for (u32 i = 0; i < 1025; ++i) {
    r.w32(0xA0, i);  // level = low byte of i
    r.a->timer_overflow(0);
    r.a->timer_overflow(0);
    r.a->timer_overflow(0);
    r.a->timer_overflow(0);
  }
  // 4100 steps: the held window starts at step 3076, the first byte of word 769.
  EXPECT_EQ(r.a->trace_count, 1024u);
  EXPECT_EQ(r.a->debug_trace_entry(0).level, 769 & 0xFF);
  EXPECT_EQ(r.a->debug_trace_entry(0).bytes_left, 4);
  EXPECT_EQ(r.a->debug_trace_entry(1023).level, 0);  // last byte of word 1024
  EXPECT_EQ(r.a->debug_trace_entry(1023).bytes_left, 1);
  r.a->reset();
  EXPECT_EQ(r.a->trace_count, 0u);
}
