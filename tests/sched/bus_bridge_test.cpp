// The bus bridge: device catch-up around I/O, the idle-disturb epoch by address class, the
// fetch context for BIOS protection, the read override, unmapped-read tracing and timings.
#include <gtest/gtest.h>

#include "console.h"

namespace sched_test {
namespace {

// Calls the bus and clock functions directly, with no guest code running, and checks what an
// access leaves in the global counters, the trace and the Console's devices. The fixture gives its
// tests a known program counter and processor state, since reads record or pass on both. Much of
// the state is global, so a test that unhooks the bus or picture unit, or installs an override or
// the trace, puts it back before it ends.
class BusBridgeTest : public ::testing::Test {
 protected:
  // Console c is already built when this body runs, so these register values are the ones the
  // tests start from.
  BusBridgeTest() {
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x08000100;
  }
  Console c{std::vector<u8>(0x200, 0x11)};
};

TEST_F(BusBridgeTest, IoReadFirstGivesThePendingCyclesToTheDevices) {
  runtime_tick(1);
  bus_write_u16(0x04000102, 0x0080);  // timer 0 counts every cycle from here
  runtime_tick(500);
  ASSERT_EQ(g_pending_cycles, 500u);
  const u64 epoch = g_idle_disturb_epoch;
  // Reads 500 only if the waiting cycles reach the timer before its counter is sampled; the other
  // order would give 0.
  EXPECT_EQ(bus_read_u16(0x04000100), 500);
  EXPECT_EQ(g_pending_cycles, 0u);
  EXPECT_EQ(g_idle_disturb_epoch, epoch + 2);  // the catch-up and the read
  EXPECT_EQ(g_last_mmio_read_addr, 0x04000100u);
  EXPECT_EQ(g_last_mmio_read_width, 2u);
  EXPECT_EQ(g_last_mmio_read_pc, 0x08000100u);
  // Nothing pending: the read alone counts.
  bus_read_u8(0x04000130);
  EXPECT_EQ(g_idle_disturb_epoch, epoch + 3);
  EXPECT_EQ(g_last_mmio_read_width, 1u);
}

TEST_F(BusBridgeTest, EpochRisesOnlyForAccessesAnIdleLoopCouldNotice) {
  struct Case {
    u32 address;
    int width;
    u64 rise;
  };
  // Work RAM, BIOS and plain cartridge reads leave the epoch alone. The cartridge exceptions tried
  // lie at offsets 0xC0 to 0xCA, one of them in the mirror at 0x0A000000, while 0xCC is quiet
  // again. 0x00003FFC is the last BIOS word, so 0x00004000 already counts.
  const Case reads[] = {
      {0x02000000, 4, 0}, {0x0203FFFE, 2, 0}, {0x03000000, 1, 0}, {0x03007FFC, 4, 0}, {0x00000000, 4, 0},
      {0x00003FFC, 4, 0}, {0x04000130, 2, 1}, {0x080000C0, 2, 1}, {0x080000C4, 2, 1}, {0x080000CA, 2, 1},
      {0x0A0000C8, 1, 1}, {0x080000CC, 2, 0}, {0x08000100, 4, 0}, {0x0D000000, 4, 0}, {0x00004000, 4, 1},
      {0x01000000, 4, 1}, {0x05000000, 2, 1}, {0x06000000, 2, 1}, {0x07000000, 4, 1}, {0x0E000000, 1, 1},
      {0xFFFFFFFC, 4, 1},
  };
  for (const Case& r : reads) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.address);
    const u64 before = g_idle_disturb_epoch;
    if (r.width == 1) bus_read_u8(r.address);
    if (r.width == 2) bus_read_u16(r.address);
    if (r.width == 4) bus_read_u32(r.address);
    EXPECT_EQ(g_idle_disturb_epoch - before, r.rise);
  }
  // Every write, to any address.
  const u32 writes[] = {0x02000000, 0x03000000, 0x00000000, 0x06000000, 0x08000000, 0x0E000000, 0x04000130};
  for (u32 a : writes) {
    const u64 before = g_idle_disturb_epoch;
    bus_write_u8(a, 0);
    bus_write_u16(a, 0);
    bus_write_u32(a, 0);
    // One rise for each of the three widths, even where the address is BIOS or cartridge.
    EXPECT_EQ(g_idle_disturb_epoch - before, 3u) << std::hex << a;
  }
}

TEST_F(BusBridgeTest, ReadsTellTheBusWhereTheCpuExecutes) {
  g_cpu.R[15] = 0x00000100;
  g_cpu.cpsr = 0x3F;
  const u32 inside = bus_read_u32(0x00000000);
  EXPECT_EQ(c.bus->fetch_pc, 0x00000100u);
  EXPECT_TRUE(c.bus->fetch_thumb);
  EXPECT_TRUE(c.bus->bios_readable);
  EXPECT_EQ(inside, c.bios->read32(0));
  g_cpu.R[15] = 0x00004000;
  g_cpu.cpsr = 0x1F;
  bus_read_u32(0x00000000);
  EXPECT_FALSE(c.bus->bios_readable);
  EXPECT_FALSE(c.bus->fetch_thumb);
  EXPECT_EQ(c.bus->fetch_pc, 0x00004000u);
  // A write never touches the fetch context.
  g_cpu.R[15] = 0x00000010;
  bus_write_u32(0x02000000, 1);
  EXPECT_FALSE(c.bus->bios_readable);
  // Brings the BIOS permission up to date from the registers with no read needed.
  halvern::sync_bios_access();
  EXPECT_TRUE(c.bus->bios_readable);
}

u32 g_override_calls;
u32 g_override_seen[4];

// Keeps the arguments of the latest call only. Returning 0 declines, and the bus then keeps its
// own value; 1 makes it use *replacement.
int replace_ewram_reads(u32 pc, u32 address, u32 width, u32 value, u32* replacement) {
  ++g_override_calls;
  g_override_seen[0] = pc;
  g_override_seen[1] = address;
  g_override_seen[2] = width;
  g_override_seen[3] = value;
  if ((address >> 24) != 0x02) return 0;
  *replacement = 0xA1B2C3D4;
  return 1;
}

TEST_F(BusBridgeTest, ReadOverrideSeesEveryReadAndItsReplacementIsCutToTheWidth) {
  bus_write_u32(0x02000010, 0x01020304);
  g_runtime_bus_read_override = replace_ewram_reads;
  g_override_calls = 0;
  EXPECT_EQ(bus_read_u8(0x02000010), 0xD4);
  EXPECT_EQ(bus_read_u16(0x02000010), 0xC3D4);
  EXPECT_EQ(bus_read_u32(0x02000010), 0xA1B2C3D4u);
  EXPECT_EQ(g_override_seen[0], 0x08000100u);
  EXPECT_EQ(g_override_seen[1], 0x02000010u);
  EXPECT_EQ(g_override_seen[2], 4u);
  EXPECT_EQ(g_override_seen[3], 0x01020304u);
  EXPECT_EQ(bus_read_u16(0x03000000), 0);  // declined: the value read stays
  // Three EWRAM reads and the declined one at 0x03000000.
  EXPECT_EQ(g_override_calls, 4u);
  // Without a bus the read is 0, and the override may still replace it.
  halvern::set_active_bus(nullptr);
  EXPECT_EQ(bus_read_u32(0x02000010), 0xA1B2C3D4u);
  EXPECT_EQ(g_override_seen[3], 0u);
  g_runtime_bus_read_override = nullptr;
  EXPECT_EQ(bus_read_u32(0x02000010), 0u);
  bus_write_u32(0x02000010, 7);  // dropped
  // With no bus the cost falls back to 1 cycle; the same access costs 8 with one active.
  EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 0), 1u);
  halvern::set_active_bus(c.bus.get());
  // Still the first value: neither the replacements nor the write of 7 made without a bus reached
  // memory.
  EXPECT_EQ(bus_read_u32(0x02000010), 0x01020304u);
}

TEST_F(BusBridgeTest, ReadsAboveTheCartridgeAreTracedWithTheirWidth) {
  runtime_trace_reset();
  g_runtime_trace_enabled = 1;
  bus_read_u8(0x0E000000);
  bus_read_u16(0x0E000002);
  bus_read_u32(0x0F000000);
  // The last word below 0x0E000000 must add no entry, which is why n is 3 after four reads.
  bus_read_u32(0x0DFFFFFC);
  RuntimeTraceEntry events[8];
  const u32 n = runtime_trace_copy_recent(events, 8);
  g_runtime_trace_enabled = 0;
  ASSERT_EQ(n, 3u);
  const u32 widths[3] = {1, 2, 4};
  const u32 addresses[3] = {0x0E000000, 0x0E000002, 0x0F000000};
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].kind, static_cast<u32>(RUNTIME_TRACE_MEM_READ));
    EXPECT_EQ(events[i].pc, 0x08000100u);
    EXPECT_EQ(events[i].addr, addresses[i]);
    EXPECT_EQ(events[i].aux, widths[i]);
  }
  EXPECT_TRUE(halvern::should_trace_unmapped_read(0x0E000000));
  EXPECT_FALSE(halvern::should_trace_unmapped_read(0x0DFFFFFF));
}

TEST_F(BusBridgeTest, IoWritePlansTheBudgetAgain) {
  runtime_tick(1);
  EXPECT_EQ(g_event_budget, static_cast<s64>(kHblankCycle - 1));
  bus_write_u16(0x04000100, 0xFFF0);
  bus_write_u16(0x04000102, 0x0080);  // 16 cycles to the first overflow
  EXPECT_EQ(g_event_budget, 16);
  // A write outside the I/O region plans nothing.
  g_event_budget = 9;
  bus_write_u16(0x02000000, 0);
  EXPECT_EQ(g_event_budget, 9);
  // Without a picture unit an I/O write neither catches up nor plans.
  halvern::set_active_ppu(nullptr);
  g_pending_cycles = 5;
  bus_write_u16(0x04000102, 0x0000);
  EXPECT_EQ(g_pending_cycles, 5u);
  EXPECT_EQ(g_event_budget, 9);
  // The write itself still reached the register and turned the timer off.
  EXPECT_EQ(c.io().timer_control[0], 0u);
  halvern::set_active_ppu(c.ppu.get());
  g_pending_cycles = 0;
}

TEST(CycleCountTest, MemoryAndMultiplyCycles) {
  Console c;
  EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 0), 8u);
  // The last argument marks a sequential access. On the 16-bit cartridge bus a word is two
  // halfwords: 5 + 3 = 8 cycles at first, 3 + 3 = 6 when it follows on.
  EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 1), 6u);
  EXPECT_EQ(runtime_mem_cycles(0x02000000, 2, 0), 3u);
  EXPECT_EQ(runtime_mem_cycles(0x03000000, 4, 0), 1u);
  struct Case {
    u32 rs;
    int is_signed;
    u32 base;
    u32 cycles;
  };
  // The cost is base plus the number of low bytes of rs that matter, at least 1. Leading zero
  // bytes are dropped, and leading 0xFF bytes too when signed: 0xFFFFFF00 with base 1 costs 1 + 1
  // = 2 signed but 1 + 4 = 5 unsigned, and 0 with base 3 costs 3 + 1 = 4.
  const Case cases[] = {
      {0x000000FF, 0, 1, 2}, {0xFFFFFF00, 1, 1, 2}, {0x01000000, 0, 0, 4}, {0xFFFFFF00, 0, 1, 5},
      {0x0000FFFF, 0, 2, 4}, {0xFFFF8000, 1, 0, 2}, {0x00FFFFFF, 1, 0, 3}, {0, 0, 3, 4},
  };
  for (const Case& k : cases)
    EXPECT_EQ(runtime_mul_cycles(k.rs, k.is_signed, k.base), k.cycles) << std::hex << k.rs << " " << k.is_signed;
}

}  // namespace
}  // namespace sched_test
