/*
 * Checks how the core computes conditions, shifts and flags, and how it moves registers between
 * banks when the mode changes. The arithmetic tests run tables of inputs against results written
 * out by hand. The bank tests build a whole register file as seen from one mode, run a single
 * operation, and compare the outcome with the same file as seen from the mode expected afterwards.
 * Every operation works on the global g_cpu, so each case has to set it up first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core_fakes.h"

namespace {

using halvern::arm_mode_bank;

class CpuStateTest : public ::testing::Test {
 protected:
  void SetUp() override { core_test::reset_core(); }
  void TearDown() override { core_test::reset_core(); }
};

constexpr u32 C = CPSR_C_BIT;

// Moves a four-bit N Z C V number to bits 31 to 28: 0x6, meaning Z and C, becomes 0x60000000.
u32 flags_of(u32 nzcv) { return nzcv << 28; }

TEST_F(CpuStateTest, ConditionCodesOverEveryFlagCombination) {
  // Written from the architecture's definitions, independently of the core's table.
  const std::function<bool(bool, bool, bool, bool)> want[16] = {
      [](bool, bool z, bool, bool) { return z; },
      [](bool, bool z, bool, bool) { return !z; },
      [](bool, bool, bool c, bool) { return c; },
      [](bool, bool, bool c, bool) { return !c; },
      [](bool n, bool, bool, bool) { return n; },
      [](bool n, bool, bool, bool) { return !n; },
      [](bool, bool, bool, bool v) { return v; },
      [](bool, bool, bool, bool v) { return !v; },
      [](bool, bool z, bool c, bool) { return c && !z; },
      [](bool, bool z, bool c, bool) { return !c || z; },
      [](bool n, bool, bool, bool v) { return n == v; },
      [](bool n, bool, bool, bool v) { return n != v; },
      [](bool n, bool z, bool, bool v) { return !z && n == v; },
      [](bool n, bool z, bool, bool v) { return z || n != v; },
      [](bool, bool, bool, bool) { return true; },
      [](bool, bool, bool, bool) { return false; },
  };
  for (u32 nzcv = 0; nzcv < 16; ++nzcv) {
    // Unrelated CPSR bits must not leak into the test.
    g_cpu.cpsr = flags_of(nzcv) | 0x0FFFFFFFu;
    const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
    for (u32 cond = 0; cond < 16; ++cond) {
      // Turned into 1 or 0 because the comparison is with the exact integer returned, not just
      // with its truth.
      const int expected = want[cond](n, z, c, v) ? 1 : 0;
      EXPECT_EQ(arm_cond_passes(cond), expected) << "cond " << cond << " nzcv " << nzcv;
      // Only the low four bits count.
      EXPECT_EQ(arm_cond_passes(cond | 0x10), expected) << "cond " << (cond | 0x10);
      EXPECT_EQ(arm_cond_passes(cond | 0xFFFFFFF0u), expected);
    }
  }
}

struct ShiftCase {
  const char* op;
  u32 value;
  u32 amount;
  u32 want;
  int want_c;  // -1: C untouched
};

// The operation is kept as text so that failures can print it. A name other than the first three
// runs as ror.
u32 run_shift(const char* op, u32 v, u32 a, int set) {
  const std::string name(op);
  if (name == "lsl") return arm_shift_lsl(v, a, set);
  if (name == "lsr") return arm_shift_lsr(v, a, set);
  if (name == "asr") return arm_shift_asr(v, a, set);
  return arm_shift_ror(v, a, set);
}

TEST_F(CpuStateTest, ShifterResultsAndCarryOut) {
  // The edges are amounts of 0, 32 and more. Zero leaves value and carry alone. At 32, lsl carries
  // out bit 0 and lsr bit 31; beyond that both give 0 with carry clear. From 32 on, asr fills
  // result and carry with the sign. A ror by 32 or 64 keeps the value but copies bit 31 to the
  // carry, and 33 acts like 1. The lsl by 0x100 gives 0, which shows that the amount is not cut to
  // its low byte.
  const ShiftCase cases[] = {
      {"lsl", 0x80000001, 0, 0x80000001, -1},
      {"lsl", 0x80000001, 1, 0x00000002, 1},
      {"lsl", 0x40000000, 1, 0x80000000, 0},
      {"lsl", 0x00000003, 31, 0x80000000, 1},
      {"lsl", 0x00000001, 32, 0, 1},
      {"lsl", 0xFFFFFFFE, 32, 0, 0},
      {"lsl", 0xFFFFFFFF, 33, 0, 0},
      {"lsl", 0xFFFFFFFF, 0x100, 0, 0},
      {"lsr", 0x00000001, 0, 0x00000001, -1},
      {"lsr", 0x00000003, 1, 0x00000001, 1},
      {"lsr", 0x80000000, 31, 0x00000001, 0},
      {"lsr", 0x40000000, 31, 0, 1},
      {"lsr", 0x80000000, 32, 0, 1},
      {"lsr", 0x7FFFFFFF, 32, 0, 0},
      {"lsr", 0xFFFFFFFF, 33, 0, 0},
      {"asr", 0x80000000, 0, 0x80000000, -1},
      {"asr", 0x80000000, 4, 0xF8000000, 0},
      {"asr", 0x80000008, 4, 0xF8000000, 1},
      {"asr", 0x40000000, 30, 0x00000001, 0},
      {"asr", 0x80000000, 32, 0xFFFFFFFF, 1},
      {"asr", 0x80000000, 40, 0xFFFFFFFF, 1},
      {"asr", 0x7FFFFFFF, 40, 0, 0},
      {"ror", 0x00000001, 0, 0x00000001, -1},
      {"ror", 0x00000001, 1, 0x80000000, 1},
      {"ror", 0x00000002, 1, 0x00000001, 0},
      {"ror", 0x000000F0, 4, 0x0000000F, 0},
      {"ror", 0x80000001, 32, 0x80000001, 1},
      {"ror", 0x7FFFFFFF, 32, 0x7FFFFFFF, 0},
      {"ror", 0x7FFFFFFF, 64, 0x7FFFFFFF, 0},
      {"ror", 0x00000001, 33, 0x80000000, 1},
  };
  for (const ShiftCase& k : cases) {
    // Running with the carry both clear and set tells a carry left alone from one that was
    // written.
    for (u32 c_in : {0u, C}) {
      // With the flag: result and C as in the table.
      g_cpu.cpsr = c_in | 0x1F;
      EXPECT_EQ(run_shift(k.op, k.value, k.amount, 1), k.want) << k.op << " " << std::hex << k.value << " by " << std::dec << k.amount;
      // For an untouched carry the expected value is the one that went in; otherwise it comes from
      // the table.
      const u32 expected_c = k.want_c < 0 ? c_in : (k.want_c ? C : 0u);
      EXPECT_EQ(g_cpu.cpsr, expected_c | 0x1F) << k.op << " " << std::hex << k.value << " by " << std::dec << k.amount;
      // Without the flag: same result, CPSR untouched.
      g_cpu.cpsr = c_in | 0x1F;
      EXPECT_EQ(run_shift(k.op, k.value, k.amount, 0), k.want);
      EXPECT_EQ(g_cpu.cpsr, c_in | 0x1F);
    }
  }
}

enum class Setter { Add, Adc, Sub, Sbc, Nz, NzcLogic };

// The result r is passed to the setters and not computed by them. Field c is the carry in for Adc
// and Sbc and the shifter's carry for NzcLogic; the other setters don't receive it.
struct FlagCase {
  Setter op;
  u32 a, b, c, r;
  u32 before_nzcv;  // flags before the call, as N Z C V bits 3..0
  u32 want_nzcv;
};

TEST_F(CpuStateTest, FlagSettersDeriveFromTheGivenResult) {
  // For subtraction a set C means no borrow: 5 - 5 sets it and 0 - 1 clears it. The Adc row with
  // both operands 0xFFFFFFFF and carry 1 yields 0xFFFFFFFF again, so comparing the result with an
  // operand is not enough to find the carry. Nz keeps C and V, NzcLogic keeps V, and any nonzero
  // carry such as 7 counts as set.
  const FlagCase cases[] = {
      {Setter::Add, 0xFFFFFFFF, 1, 0, 0, 0x0, 0x4 | 0x2},
      {Setter::Add, 0x7FFFFFFF, 1, 0, 0x80000000, 0x0, 0x8 | 0x1},
      {Setter::Add, 0x80000000, 0x80000000, 0, 0, 0xF, 0x4 | 0x2 | 0x1},
      {Setter::Add, 1, 2, 0, 3, 0xF, 0x0},
      {Setter::Adc, 0xFFFFFFFF, 0, 1, 0, 0x0, 0x4 | 0x2},
      {Setter::Adc, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0x0, 0x8},
      {Setter::Adc, 0x7FFFFFFF, 0, 1, 0x80000000, 0x0, 0x8 | 0x1},
      {Setter::Adc, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFF, 0x0, 0x8 | 0x2},
      {Setter::Sub, 5, 5, 0, 0, 0x0, 0x4 | 0x2},
      {Setter::Sub, 0, 1, 0, 0xFFFFFFFF, 0xF, 0x8},
      {Setter::Sub, 0x80000000, 1, 0, 0x7FFFFFFF, 0x0, 0x2 | 0x1},
      {Setter::Sub, 0x7FFFFFFF, 0xFFFFFFFF, 0, 0x80000000, 0x0, 0x8 | 0x1},
      {Setter::Sbc, 0, 0, 1, 0, 0x0, 0x4 | 0x2},
      {Setter::Sbc, 0, 0, 0, 0xFFFFFFFF, 0x2, 0x8},
      {Setter::Sbc, 0x80000000, 0, 0, 0x7FFFFFFF, 0x0, 0x2 | 0x1},
      {Setter::Nz, 0, 0, 0, 0x80000000, 0x3, 0x8 | 0x3},
      {Setter::Nz, 0, 0, 0, 0, 0x8 | 0x2, 0x4 | 0x2},
      {Setter::NzcLogic, 0, 0, 1, 0, 0x1, 0x4 | 0x2 | 0x1},
      {Setter::NzcLogic, 0, 0, 0, 0x80000000, 0x2 | 0x1, 0x8 | 0x1},
      {Setter::NzcLogic, 0, 0, 7, 1, 0x0, 0x2},
  };
  for (const FlagCase& k : cases) {
    // The lower 28 bits hold a mixed pattern that must come through unchanged, so a setter may
    // touch only the four flags.
    g_cpu.cpsr = flags_of(k.before_nzcv) | 0x0ABCDEF3u;
    switch (k.op) {
      case Setter::Add: arm_set_nzcv_add(k.a, k.b, k.r); break;
      case Setter::Adc: arm_set_nzcv_adc(k.a, k.b, k.c, k.r); break;
      case Setter::Sub: arm_set_nzcv_sub(k.a, k.b, k.r); break;
      case Setter::Sbc: arm_set_nzcv_sbc(k.a, k.b, k.c, k.r); break;
      case Setter::Nz: arm_set_nz(k.r); break;
      case Setter::NzcLogic: arm_set_nzc_logic(k.r, k.c); break;
    }
    EXPECT_EQ(g_cpu.cpsr, flags_of(k.want_nzcv) | 0x0ABCDEF3u)
        << "setter " << static_cast<int>(k.op) << " a=" << std::hex << k.a << " b=" << k.b << " r=" << k.r;
  }
}

// A consistent register file in which every bank holds values of its own, seen from
// one mode: the mode's registers in R, everything else in the bank arrays.
constexpr u32 kModes[] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F};

// Each value carries its register and bank number, so one taken from the wrong bank is
// recognisable in a failure message.
u32 world_r13(u32 bank) { return 0x13000000u + bank; }
u32 world_r14(u32 bank) { return 0x14000000u + bank; }
u32 world_usr(int i) { return 0x0800u + i; }
u32 world_fiq(int i) { return 0xF800u + i; }
// It matches none of the generated register values, so finding it after a switch means a stale
// copy was kept.
constexpr u32 kPoison = 0xDEADDEAD;

// Builds the register file in two steps: first every bank gets its own values, then R is loaded
// from the banks that belong to the mode in the low five bits of cpsr. Two calls with different
// modes describe the same machine, which is what lets the tests predict a mode switch.
ArmCpuState world_seen_from(u32 cpsr, bool poison_current) {
  ArmCpuState s{};
  for (u32 i = 0; i < 8; ++i) s.R[i] = 0x100 + i;
  s.R[15] = 0x08001234;
  s.cpsr = cpsr;
  for (u32 b = 0; b < 6; ++b) {
    s.r13_bank[b] = world_r13(b);
    s.r14_bank[b] = world_r14(b);
    s.spsr_bank[b] = 0x50 + b;
  }
  for (int i = 0; i < 5; ++i) {
    s.usr_r8_r12[i] = world_usr(i);
    s.fiq_r8_r12[i] = world_fiq(i);
  }
  const u32 mode = cpsr & 0x1F, bank = arm_mode_bank(mode);
  s.R[13] = world_r13(bank);
  s.R[14] = world_r14(bank);
  // Only FIQ mode has r8 to r12 of its own; the other modes share the user set.
  const bool fiq = mode == 0x11;
  for (int i = 0; i < 5; ++i) s.R[8 + i] = fiq ? world_fiq(i) : world_usr(i);
  if (poison_current) {
    // The saved copies of the current bank are stale; a switch must overwrite them.
    s.r13_bank[bank] = kPoison;
    s.r14_bank[bank] = kPoison;
    // Just the set in use is made stale. The other one is the only copy of its values and has to
    // stay correct.
    for (int i = 0; i < 5; ++i) (fiq ? s.fiq_r8_r12 : s.usr_r8_r12)[i] = kPoison;
  }
  return s;
}

::testing::AssertionResult same_state(const ArmCpuState& got, const ArmCpuState& want) {
  // The structure is compared as raw bytes, so every field counts, also those the operation should
  // not touch.
  if (std::memcmp(&got, &want, sizeof got) == 0) return ::testing::AssertionSuccess();
  const u32* g = reinterpret_cast<const u32*>(&got);
  const u32* w = reinterpret_cast<const u32*>(&want);
  auto r = ::testing::AssertionFailure();
  // 45 words are the 16 registers, the CPSR, three arrays of six and two of five. A field added to
  // the structure needs a higher count, or its differences will fail the test without being
  // listed.
  for (int i = 0; i < 45; ++i)
    if (g[i] != w[i]) r << " word " << i << ": got 0x" << std::hex << g[i] << " want 0x" << w[i] << std::dec;
  return r;
}

TEST_F(CpuStateTest, MsrBanksOnEveryModePair) {
  for (u32 from : kModes) {
    for (u32 to : kModes) {
      g_cpu = world_seen_from(from | 0x80, true);
      // Mask 1 selects the low byte with the mode in it. The value sets bit 6 as well, which the
      // starting CPSR lacks, so a write shows even when the mode stays the same.
      runtime_msr_cpsr(to | 0xC0, 1);
      ArmCpuState want;
      if (from == 0x10) {
        want = world_seen_from(from | 0x80, true);  // user mode cannot leave by MSR
      } else if (arm_mode_bank(from) == arm_mode_bank(to)) {
        want = world_seen_from(to | 0xC0, true);  // same bank: nothing moves
      } else {
        // A change of bank saves the current registers first, so no poison is left. This includes
        // r8 to r12 when neither mode is FIQ.
        want = world_seen_from(to | 0xC0, false);
      }
      EXPECT_TRUE(same_state(g_cpu, want)) << "from 0x" << std::hex << from << " to 0x" << to;
    }
  }
}

TEST_F(CpuStateTest, RestoreAndExceptionReturnBankOnEveryModePair) {
  for (u32 from : kModes) {
    for (u32 to : kModes) {
      // Besides the mode, the saved status holds the Thumb bit (0x20) and Z, to show that the
      // whole word is restored and not just the mode.
      const u32 spsr = to | 0x20 | CPSR_Z_BIT;
      for (bool with_return : {false, true}) {
        g_cpu = world_seen_from(from, true);
        g_cpu.spsr_bank[arm_mode_bank(from)] = spsr;
        // Taken after the SPSR write, so that the unchanged case also covers slot 0, which user
        // and system mode don't read from here.
        const ArmCpuState before = g_cpu;
        g_irq_nest_depth = 3;
        g_irq_iret_depth = 0;
        if (with_return)
          runtime_exception_return(0x08000ABC);
        else
          runtime_restore_cpsr_from_spsr();
        ArmCpuState want;
        if (from == 0x10 || from == 0x1F) {
          want = before;  // user and system have no SPSR to return through
        } else {
          // Unlike an MSR within one bank, a restore is expected to refresh the saved copies even
          // when the mode stays the same, so there is no poison here for equal modes.
          want = world_seen_from(spsr, false);
          // The helper fills every SPSR slot with its default, so the one the return went through
          // is put back.
          want.spsr_bank[arm_mode_bank(from)] = spsr;
        }
        // The jump happens in every mode, even where there is no SPSR and the CPSR stays as it is.
        if (with_return) want.R[15] = 0x08000ABC;
        EXPECT_TRUE(same_state(g_cpu, want)) << "from 0x" << std::hex << from << " to 0x" << to
                                             << (with_return ? " (exception return)" : " (restore)");
        // Only an exception return that leaves IRQ mode copies the nesting depth, here 3. A plain
        // restore doesn't, and the mode returned to makes no difference.
        EXPECT_EQ(g_irq_iret_depth, with_return && from == 0x12 ? 3u : 0u) << std::hex << from;
      }
    }
  }
}

TEST_F(CpuStateTest, MsrFieldMasks) {
  struct Case {
    u32 cpsr, value, mask, want;
  };
  // For example, mask 0x9 on 0xA1B2C3DF selects the bytes A1 and DF. Only the upper half of A1 is
  // flags, so the CPSR becomes 0xA00000DF. Mask 0xFF gives the same, since bits 1 and 2 add
  // nothing and bits above 3 are ignored.
  const Case cases[] = {
      // User mode: only N Z C V, only with mask bit 3, never the mode.
      {0x00000010, 0xFFFFFFFF, 0xF, 0xF0000010},
      {0x00000010, 0xF00000DF, 0x9, 0xF0000010},
      {0x00000010, 0xFFFFFFFF, 0x7, 0x00000010},
      {0x00000010, 0x00000013, 0x1, 0x00000010},
      {0xF0000010, 0x00000000, 0x8, 0x00000010},
      // System mode is not restricted: each mask bit selects one byte, of which bits 8-27 are
      // not the processor's and stay 0.
      {0x0000001F, 0xA1B2C3DF, 0x1, 0x000000DF},
      {0x0000001F, 0xA1B2C3DF, 0x2, 0x0000001F},
      {0x0000001F, 0xA1B2C3DF, 0x4, 0x0000001F},
      {0x0000001F, 0xA1B2C3DF, 0x8, 0xA000001F},
      {0x0000001F, 0xA1B2C3DF, 0x9, 0xA00000DF},
      {0x0000001F, 0xA1B2C3DF, 0x0, 0x0000001F},
      {0x0000001F, 0xA1B2C3DF, 0xFF, 0xA00000DF},
  };
  for (const Case& k : cases) {
    g_cpu = world_seen_from(k.cpsr, false);
    runtime_msr_cpsr(k.value, k.mask);
    EXPECT_EQ(g_cpu.cpsr, k.want) << std::hex << "cpsr " << k.cpsr << " value " << k.value << " mask " << k.mask;
    // No row changes the bank, so r13 must still be the user and system one.
    EXPECT_EQ(g_cpu.R[13], world_r13(0));
  }
}

TEST_F(CpuStateTest, SpsrAccessFollowsTheBank) {
  g_cpu = world_seen_from(0x12, false);
  g_cpu.spsr_bank[2] = 0x1000001F;
  // Mask 0x9 replaces the flags and the low byte: AB keeps only its upper half, so the old
  // 0x1000001F becomes 0xA00000D3.
  runtime_msr_spsr(0xAB0000D3, 0x9);
  EXPECT_EQ(g_cpu.spsr_bank[2], 0xA00000D3u);
  EXPECT_EQ(runtime_mrs_spsr(), 0xA00000D3u);
  // Bits 8-27 are not the processor's: they stay 0.
  runtime_msr_spsr(0x0FFFFF00, 0x6);
  EXPECT_EQ(g_cpu.spsr_bank[2], 0xA00000D3u);

  // User and system have no SPSR: reads give slot 0, writes are dropped.
  for (u32 mode : {0x10u, 0x1Fu}) {
    g_cpu = world_seen_from(mode, false);
    g_cpu.spsr_bank[0] = 0x600D;
    runtime_msr_spsr(0xFFFFFFFF, 0xF);
    EXPECT_EQ(g_cpu.spsr_bank[0], 0x600Du);
    EXPECT_EQ(runtime_mrs_spsr(), 0x600Du);
  }
  EXPECT_EQ(runtime_mrs_cpsr(), g_cpu.cpsr);
}

TEST_F(CpuStateTest, UserRegistersFromEveryMode) {
  struct Case {
    u32 mode, n;
    u32 want;
  };
  // From FIQ mode, r10 comes from the saved user set at index 2, while r7 and r15 are shared by
  // all modes and are read straight from R. Number 29 is 13 after the modulo.
  const Case cases[] = {
      {0x12, 13, world_r13(0)}, {0x12, 14, world_r14(0)}, {0x1F, 13, world_r13(0)}, {0x10, 14, world_r14(0)},
      {0x11, 10, world_usr(2)}, {0x11, 13, world_r13(0)}, {0x13, 10, world_usr(2)}, {0x11, 7, 0x107},
      {0x11, 15, 0x08001234},   {0x12, 29, world_r13(0)},  // n is taken modulo 16
  };
  for (const Case& k : cases) {
    g_cpu = world_seen_from(k.mode, false);
    EXPECT_EQ(runtime_read_user_reg(k.n), k.want) << std::hex << "mode " << k.mode << " r" << std::dec << k.n;
    runtime_write_user_reg(k.n, 0xC0FFEE);
    EXPECT_EQ(runtime_read_user_reg(k.n), 0xC0FFEEu);
    // The write went to the user copy, not to the current mode's register.
    const u32 n = k.n & 15;
    // Only these registers have a user copy apart from R. In the remaining cases the user register
    // is R itself, so the check below would not hold.
    const bool banked = (n >= 8 && n <= 12 && k.mode == 0x11) ||
                        ((n == 13 || n == 14) && k.mode != 0x10 && k.mode != 0x1F);
    if (banked) {
      EXPECT_NE(g_cpu.R[n], 0xC0FFEEu);
    }
  }
}

TEST_F(CpuStateTest, ExceptionReturnFromIrqToThumbSystem) {
  g_cpu = world_seen_from(0x92, false);
  // 0x3F is system mode (0x1F) with the Thumb bit (0x20) set.
  g_cpu.spsr_bank[2] = 0x3F;
  g_irq_nest_depth = 2;
  runtime_exception_return(0x08000101);
  EXPECT_EQ(g_cpu.cpsr, 0x3Fu);
  EXPECT_EQ(g_cpu.R[13], world_r13(0));
  EXPECT_EQ(g_cpu.R[15], 0x08000101u);  // the target as given
  EXPECT_EQ(g_irq_iret_depth, 2u);

  g_irq_iret_depth = 0;
  // The argument is the mode being left. Supervisor mode (0x13) changes nothing, while IRQ mode
  // (0x12) copies the nesting depth, which is still 2 because the return above did not lower it.
  runtime_note_interpreted_exception_return(0x13);
  EXPECT_EQ(g_irq_iret_depth, 0u);
  runtime_note_interpreted_exception_return(0x12);
  EXPECT_EQ(g_irq_iret_depth, 2u);
}

TEST_F(CpuStateTest, IrqReturnUnderAResumableContextRestoresItsContinuation) {
  halvern::RuntimeArmContext ctx;
  halvern::g_resumable_context = &ctx;
  halvern::g_return_yield = true;
  const u32 entries[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  runtime_call_stack_restore(entries, 6);
  g_call_return_floor = 5;
  g_irq_nest_depth = 1;
  // As the checks below show, the values are r0 to r3, r12, the call-return floor (2), the stack
  // depth (4) and the interrupt return depth (7). Returning puts them all back, cutting the stack
  // from six entries to four and the host-less count with it.
  ctx.irq_continuations.push_back({1, 2, 3, 4, 12, 2, 4, 7});
  g_cpu = world_seen_from(0x12, false);
  g_cpu.spsr_bank[2] = 0x1F;
  runtime_exception_return(0x08000200);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_cpu.R[0], 1u);
  EXPECT_EQ(g_cpu.R[3], 4u);
  EXPECT_EQ(g_cpu.R[12], 12u);
  EXPECT_EQ(runtime_call_stack_depth(), 4u);
  EXPECT_EQ(g_call_return_hostless, 4u);
  EXPECT_EQ(g_call_return_floor, 2u);
  EXPECT_EQ(g_irq_nest_depth, 0u);
  EXPECT_EQ(g_irq_iret_depth, 7u);
  EXPECT_TRUE(ctx.irq_continuations.empty());
  // With g_return_yield set, the return comes back to its caller normally and leaves a flag and
  // the address to continue from, instead of throwing.
  EXPECT_TRUE(halvern::g_dispatch_suspended);
  EXPECT_EQ(halvern::g_suspended_pc, 0x08000200u);

  // Without mark-and-return the return unwinds; without a continuation it is refused.
  halvern::g_dispatch_suspended = false;
  halvern::g_return_yield = false;
  // A default continuation is enough here, since only the way of leaving is checked.
  ctx.irq_continuations.push_back({});
  g_irq_nest_depth = 1;
  g_cpu = world_seen_from(0x12, false);
  EXPECT_THROW(runtime_exception_return(0x08000200), halvern::RuntimeDispatchYield);
  // The return above consumed the only continuation and changed the mode before it threw, so the
  // IRQ state is rebuilt for a second return that finds none.
  g_cpu = world_seen_from(0x12, false);
  try {
    runtime_exception_return(0x08000200);
    FAIL() << "no continuation left";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "IRQ return without continuation");
  }
}

}  // namespace
