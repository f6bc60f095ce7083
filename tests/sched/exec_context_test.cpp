// Execution contexts captured and restored, their refusals, and the lock-step slice check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gba/bus/gba_bus.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/sched_api.h"
#include "support/runtime_reset.h"

namespace halvern {
namespace {

// The bodies never matter here: the round-trip test only compares the three addresses after a
// restore.
int hook_a(u32, int) { return 0; }
void entry_hook(u32) {}
int hle_hook(u32, u32) { return 0; }

class ExecContext : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_core_state(); }
  // Deselects the context before the reset, because one test selects a context that lives on its
  // own stack and is gone by now.
  void TearDown() override {
    runtime_set_resumable_context(nullptr);
    test::reset_core_state();
    g_runtime_thumb_alu_imm_override = nullptr;
  }
};

// Gives each piece of state its own value, captures, wipes the globals and restores, so a field
// missed by either half shows up as a mismatch. The floor of 1 has to stay within the 3 stack
// entries, as a stack below its floor is refused.
TEST_F(ExecContext, CaptureAndRestoreBringBackTheWholeCoreStateWithHostlessEntries) {
  g_cpu.R[3] = 0x1234;
  g_cpu.cpsr = 0x6000001F;
  const u32 entries[] = {0x08000101, 0x08000203, 0x08000305};
  runtime_call_stack_restore(entries, 3);
  g_call_return_floor = 1;
  g_irq_iret_depth = 2;
  g_runtime_resume_pc = 0x08000400;
  g_runtime_irq_from_halt = 1;
  g_runtime_irq_entries = 77;
  g_runtime_force_interp_hook = hook_a;
  g_runtime_fn_entry_hook = entry_hook;
  g_bios_hle_hook = hle_hook;
  RuntimeArmContext ctx;
  runtime_capture_arm_context(ctx);
  EXPECT_EQ(ctx.call_stack, (std::vector<u32>{0x08000101, 0x08000203, 0x08000305}));

  test::reset_core_state();
  // Cleared by hand so that the final hook comparison can only pass if the restore wrote it.
  g_bios_hle_hook = nullptr;
  runtime_restore_arm_context(ctx);
  EXPECT_EQ(g_cpu.R[3], 0x1234u);
  EXPECT_EQ(g_cpu.cpsr, 0x6000001Fu);
  ASSERT_EQ(runtime_call_stack_depth(), 3u);
  EXPECT_EQ(runtime_call_stack_data()[2], 0x08000305u);
  // All 3 restored entries count as hostless, including those above the floor of 1.
  EXPECT_EQ(g_call_return_hostless, 3u);
  EXPECT_EQ(g_call_return_floor, 1u);
  EXPECT_EQ(g_irq_iret_depth, 2u);
  EXPECT_EQ(g_runtime_resume_pc, 0x08000400u);
  EXPECT_EQ(g_runtime_irq_from_halt, 1u);
  EXPECT_EQ(g_runtime_irq_entries, 77u);
  EXPECT_EQ(g_runtime_force_interp_hook, hook_a);
  EXPECT_EQ(g_runtime_fn_entry_hook, entry_hook);
  EXPECT_EQ(g_bios_hle_hook, hle_hook);
}

// Checks that a refusal is all or nothing: the live registers and call stack must be the same
// after the throw as before it.
TEST_F(ExecContext, MalformedContextsAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    size_t entries;
    u32 floor;
    u32 depth;
    std::vector<RuntimeIrqContinuation> continuations;
    const char* message;
  };
  // Its floors are zero, so the case with two of these can only fail on their number.
  RuntimeIrqContinuation ok{};
  RuntimeIrqContinuation high{};
  high.floor = 5;
  RuntimeIrqContinuation backwards{};
  backwards.prev_floor = 2;
  backwards.floor = 1;
  // With 4 entries, a continuation floor of 5 is past the stack, while 1 after a previous floor of
  // 2 is within it but runs backwards. At depth 1, both zero and two continuations are refused.
  const Case cases[] = {
      {"1025 entries", 1025, 0, 0, {}, "invalid runtime execution context"},
      {"below its floor", 2, 3, 0, {}, "invalid runtime execution context"},
      {"two continuations at depth 1", 4, 0, 1, {ok, ok}, "invalid runtime execution context"},
      {"in a handler without a continuation", 4, 0, 1, {}, "invalid runtime execution context"},
      {"continuation floor past the entries", 4, 0, 1, {high}, "invalid IRQ continuation"},
      {"continuation floor below its previous", 4, 0, 1, {backwards}, "invalid IRQ continuation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_cpu.R[0] = 0xAAAA;
    const u32 keep[] = {0x08000001};
    runtime_call_stack_restore(keep, 1);
    RuntimeArmContext ctx;
    ctx.cpu.R[0] = 0xBBBB;
    ctx.call_stack.assign(c.entries, 0x08000001);
    ctx.call_return_floor = c.floor;
    ctx.irq_nest_depth = c.depth;
    ctx.irq_continuations = c.continuations;
    // Caught by hand so the message can be compared too, which tells the two kinds of refusal
    // apart.
    try {
      runtime_restore_arm_context(ctx);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(g_cpu.R[0], 0xAAAAu);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
  }
}

TEST_F(ExecContext, SelectingOrSettingTheReturnYieldClearsAnySuspension) {
  RuntimeArmContext ctx;
  g_dispatch_suspended = true;
  g_return_yield = true;
  runtime_set_resumable_context(&ctx);
  EXPECT_TRUE(runtime_has_resumable_context());
  EXPECT_FALSE(g_dispatch_suspended);
  EXPECT_FALSE(g_return_yield);
  // Raised again because the selection above has just cleared it.
  g_dispatch_suspended = true;
  runtime_set_return_yield(true);
  EXPECT_FALSE(g_dispatch_suspended);
  EXPECT_TRUE(g_return_yield);
  runtime_set_resumable_context(nullptr);
  EXPECT_FALSE(runtime_has_resumable_context());
}

// Holds a bus, a small ROM and a CPU state for asking about the single instruction at R15. The bus
// keeps a raw pointer into the vector, so the vector must not be resized.
struct SliceFixture {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::vector<u8> rom = std::vector<u8>(0x400, 0);
  ArmCpuState cpu{};
  SliceFixture() {
    bus->rom = rom.data();
    bus->rom_size = rom.size();
  }
  // Stores the halfword low byte first and points the CPU at it in Thumb state. ROM offsets are
  // not checked against the 0x400 bytes allocated.
  void thumb_at(u32 pc, u16 h) {
    u8* p = pc >= 0x08000000 ? rom.data() + (pc & 0x1FFFFFF) : bus->iwram + (pc & 0x7FFF);
    p[0] = static_cast<u8>(h);
    p[1] = static_cast<u8>(h >> 8);
    cpu.R[15] = pc;
    cpu.cpsr = 0x1F | CPSR_T_BIT;
  }
  void arm_at(u32 pc, u32 w) {
    u8* p = bus->iwram + (pc & 0x7FFF);
    std::memcpy(p, &w, 4);
    cpu.R[15] = pc;
    cpu.cpsr = 0x1F;
  }
  bool safe() const { return multiplayer_slice_safe(*bus, cpu); }
};

TEST(SliceCheck, RegistersWorkRamVideoAndRomReadsPastTheHeaderAreSafe) {
  SliceFixture f;
  struct Case {
    const char* name;
    bool thumb;
    u32 word;
    u32 r1;
    u32 r2;
    bool safe;
  };
  // The two ARM loads differ only in their shift. With r2 = 1 they reach 0x02000020 and
  // 0x02000010, both in EWRAM, so the shift amount decides and not the address. The swap is
  // refused although r2 points into IWRAM. The block loads need a margin: 0x02000040 is exactly 64
  // bytes above the start of EWRAM and passes, 0x0200003C is 60 and does not.
  const Case cases[] = {
      {"thumb add", true, 0x1888, 0, 0, true},
      {"str to iwram", true, 0x6008, 0x03000100, 0, true},
      {"str to palette", true, 0x6008, 0x05000010, 0, true},
      {"ldr from rom past the header", true, 0x6808, 0x08000100, 0, true},
      {"ldr from the header", true, 0x6808, 0x080000C4, 0, false},
      {"str to the cartridge", true, 0x6008, 0x08000200, 0, false},
      {"ldr from i/o", true, 0x6808, 0x04000000, 0, false},
      {"swi", true, 0xDF00, 0, 0, false},
      {"ldm 64 above ewram", true, 0xC904, 0x02000040, 0, true},   // ldmia r1!, {r2}
      {"ldm under 64 above ewram", true, 0xC904, 0x0200003C, 0, false},
      {"ldm at the end of iwram", true, 0xC904, 0x03FFFFDF, 0, false},
      {"arm swp", false, 0xE1020091, 0, 0x03000100, false},
      {"arm ldr lsl #5 in ewram", false, 0xE7910282, 0x02000000, 1, false},
      {"arm ldr lsl #4 in ewram", false, 0xE7910202, 0x02000000, 1, true},
  };
  // Every case reuses pc 0x03000000, so a stale decode would give a wrong answer. The two ROM
  // loads share one encoding and differ only in r1, so the verdict has to follow the current
  // registers as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.cpu.R[1] = c.r1;
    f.cpu.R[2] = c.r2;
    if (c.thumb)
      f.thumb_at(0x03000000, static_cast<u16>(c.word));
    else
      f.arm_at(0x03000000, c.word);
    EXPECT_EQ(f.safe(), c.safe);
  }
  // An ARM pc in RAM that is not a multiple of 4, and a pc outside any readable memory.
  f.arm_at(0x03000000, 0xE0800001);
  EXPECT_TRUE(f.safe());
  // Only the pc moves; the CPU stays in ARM state, where 2 is not a valid alignment.
  f.cpu.R[15] = 0x03000002;
  EXPECT_FALSE(f.safe());
  f.cpu.R[15] = 0x04000000;
  EXPECT_FALSE(f.safe());
}

TEST(SliceCheck, TheDecodeCacheEmptiesPastItsLimitAndAnswersStayTheSame) {
  SliceFixture f;
  // Writes 0x1888, the safe Thumb add, at 16400 different EWRAM addresses. One entry kept for each
  // would exceed the bound of 16385 checked below, so the cache must have emptied on the way.
  for (u32 i = 0; i < 16400; ++i) {
    const u32 pc = 0x02000000 + 2 * i;
    f.bus->ewram[(pc & 0x3FFFF)] = 0x88;
    f.bus->ewram[(pc & 0x3FFFF) + 1] = 0x18;
    f.cpu.R[15] = pc;
    f.cpu.cpsr = 0x1F | CPSR_T_BIT;
    ASSERT_TRUE(f.safe()) << i;
  }
  EXPECT_LE(multiplayer_slice_cache_size(), 16385u);
  // The same address with another instruction is decoded again.
  f.thumb_at(0x03000000, 0x1888);
  EXPECT_TRUE(f.safe());
  // Overwrites the add with a software interrupt at the same pc; a cache keyed on the address
  // alone would still answer safe.
  f.thumb_at(0x03000000, 0xDF00);
  EXPECT_FALSE(f.safe());
}

}  // namespace
}  // namespace halvern
