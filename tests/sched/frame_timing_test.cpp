// A hand-translated guest loop on the real bus: the picture unit's interrupts arrive at
// their dots, and each is taken through the test BIOS's IRQ vector into a guest handler.
#include <gtest/gtest.h>

#include "console.h"
#include "hand_translated.h"

namespace sched_test {
namespace {

struct IrqSource {
  const char* name;
  u16 dispstat;  // interrupt enables and VCount setting
  u16 ie;
  u32 first_event;  // cycle of the first event after power-on
  u32 period;       // cycles between events
};

void PrintTo(const IrqSource& s, std::ostream* os) { *os << s.name; }

class FrameTimingTest : public ::testing::TestWithParam<IrqSource> {};

// Longest instruction of the spin loop: an interrupt is taken at the end of the instruction
// during which its event happened.
constexpr u32 kLongestInstruction = 3;

TEST_P(FrameTimingTest, EventsArriveOnTheirDotAndEnterTheGuestHandler) {
  const IrqSource& p = GetParam();
  Console c;
  g_cpu.cpsr = 0x3F;  // system mode, Thumb, interrupts enabled
  g_cpu.R[15] = kSpinLoop;
  g_cpu.r13_bank[2] = 0x03007FA0;
  bus_write_u32(0x03FFFFFC, kAckHandler);
  bus_write_u16(0x04000004, p.dispstat);
  bus_write_u16(0x04000200, p.ie);
  bus_write_u16(0x04000208, 1);
  const u64 entries = g_runtime_irq_entries;

  constexpr u32 kFrames = 3;
  g_yield_deadline = kFrames * kFrameCycles + 1000;
  c.run_until(g_yield_deadline, [] { return false; });

  const std::vector<RuntimeIrqLogEntry> log = irq_log_since(entries);
  const u32 expected = static_cast<u32>((kFrames * kFrameCycles + 1000 - p.first_event + p.period - 1) / p.period);
  ASSERT_EQ(log.size(), expected);
  // r9 counts the handler's runs; R15 is back in the loop after each.
  EXPECT_EQ(g_cpu.R[9], expected);
  EXPECT_EQ(g_irq_nest_depth, 0u);
  EXPECT_EQ(g_cpu.cpsr & 0xFF, 0x3Fu);
  for (size_t k = 0; k < log.size(); ++k) {
    const u64 event = p.first_event + k * static_cast<u64>(p.period);
    SCOPED_TRACE(::testing::Message() << p.name << " #" << k);
    EXPECT_GE(log[k].cycles, event);
    EXPECT_LT(log[k].cycles, event + kLongestInstruction);
    EXPECT_EQ(log[k].src, p.ie);
    EXPECT_TRUE(log[k].ret == kSpinLoop || log[k].ret == kSpinLoop + 2) << std::hex << log[k].ret;
    EXPECT_EQ(log[k].cpsr & 0xFF, 0x3Fu);
    EXPECT_EQ(log[k].from_halt, 0u);
  }
  // The handler acknowledged every request.
  EXPECT_EQ(bus_read_u16(0x04000202), 0u);
}

// VBlank at line 160, HBlank at dot 252 of every line, VCount match at the start of its line.
INSTANTIATE_TEST_SUITE_P(Sources, FrameTimingTest,
                         ::testing::Values(IrqSource{"vblank", 0x0008, 0x0001, 160 * kLineCycles, kFrameCycles},
                                           IrqSource{"hblank", 0x0010, 0x0002, kHblankCycle, kLineCycles},
                                           IrqSource{"vcount 100", 0x6420, 0x0004, 100 * kLineCycles, kFrameCycles},
                                           IrqSource{"vcount 0", 0x0020, 0x0004, kFrameCycles, kFrameCycles},
                                           IrqSource{"vcount 227", 0xE320, 0x0004, 227 * kLineCycles, kFrameCycles}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

TEST(FrameTimingTest, VblankStartsCountOncePerFrame) {
  Console c;
  g_cpu.cpsr = 0x3F;
  g_cpu.R[15] = kSpinLoop;
  bus_write_u16(0x04000200, 0x0007);
  bus_write_u16(0x04000208, 1);
  const u64 entries = g_runtime_irq_entries;
  u64 latched_at = 0;
  u32 frame_starts = 0;
  runtime_set_vblank_input_hook([&] { latched_at = g_runtime_cycles; });
  runtime_set_frame_start_hook([&] { ++frame_starts; });
  g_yield_deadline = 4 * kFrameCycles + 10;
  c.run_until(g_yield_deadline, [] { return false; });
  EXPECT_EQ(g_runtime_vblank_starts, 4u);
  EXPECT_EQ(frame_starts, 4u);
  EXPECT_EQ(c.ppu->frame_count, 4u);
  EXPECT_GE(latched_at, 3 * u64{kFrameCycles} + 160 * kLineCycles);
  EXPECT_TRUE(c.ppu->frame_latched);
  // With the DISPSTAT enables clear nothing is requested, so nothing is entered either.
  EXPECT_EQ(bus_read_u16(0x04000202) & 7u, 0u);
  EXPECT_EQ(g_runtime_irq_entries, entries);
}

}  // namespace
}  // namespace sched_test
