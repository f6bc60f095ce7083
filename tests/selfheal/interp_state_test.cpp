// The conversion between the guest processor state and the interpreter's state.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/interp_bridge_state.h"

namespace {

using halvern::load_arm_cpu_into_interp;
using halvern::store_interp_into_arm_cpu;

// Each word gets its own value (0x1000, 0x2001, 0x3002 and so on), so a skipped or swapped
// register or bank shows up in a comparison. The status word is one of them and is therefore set
// last.
ArmCpuState numbered_state(u32 cpsr) {
  ArmCpuState s{};
  u32* w = reinterpret_cast<u32*>(&s);
  for (u32 i = 0; i < sizeof s / 4; ++i) w[i] = 0x1000u * (i + 1) + i;
  s.cpsr = cpsr;
  return s;
}

struct PsrCase {
  u32 cpsr;
  u32 back;  // what a round trip gives
  bool thumb;
};

class PsrRoundTrip : public ::testing::TestWithParam<PsrCase> {};

// The target starts zeroed and is compared as a whole, so a word the conversion misses fails the
// test. Only the status word may differ: 0x0FFFFF12 comes back as 0x00000012, because bits 8 to 27
// are dropped, while 0xF00000FF survives with its four flags and all low bits.
TEST_P(PsrRoundTrip, KeepsFlagsModeAndStateBitsOnly) {
  const PsrCase& c = GetParam();
  const ArmCpuState src = numbered_state(c.cpsr);
  armv4t::CPUState interp{};
  load_arm_cpu_into_interp(src, interp);
  EXPECT_EQ(interp.thumb, c.thumb);
  EXPECT_EQ(armv4t::pack_psr(interp.cpsr), c.back);

  ArmCpuState dst{};
  store_interp_into_arm_cpu(interp, dst);
  EXPECT_EQ(dst.cpsr, c.back) << std::hex << c.cpsr;
  ArmCpuState expect = src;
  expect.cpsr = c.back;
  EXPECT_EQ(std::memcmp(&dst, &expect, sizeof dst), 0) << "registers and banks copied whole";
}

INSTANTIATE_TEST_SUITE_P(Cases, PsrRoundTrip,
                         ::testing::Values(PsrCase{0x0000001F, 0x0000001F, false},
                                           PsrCase{0xF00000FF, 0xF00000FF, true},
                                           PsrCase{0x600000D3, 0x600000D3, false},
                                           PsrCase{0x80000032, 0x80000032, true},
                                           // Q, reserved and the mode's unused values of other bits are lost.
                                           PsrCase{0x0FFFFF12, 0x00000012, false},
                                           PsrCase{0x08000110, 0x00000010, false}));

// Loading writes the fields it knows and leaves the two reserved ones as they were. 0x2000003F is
// the carry flag, the Thumb bit and mode 0x1F, and storing gives exactly that back although the
// reserved fields are not zero.
TEST(InterpState, LoadKeepsTheStatusWordsOtherBitsAndStoreIgnoresTheThumbFlag) {
  armv4t::CPUState interp{};
  interp.cpsr.reserved7 = 1;
  interp.cpsr.reserved13 = 5;
  load_arm_cpu_into_interp(numbered_state(0x2000003F), interp);
  EXPECT_EQ(interp.cpsr.reserved7, 1);
  EXPECT_EQ(interp.cpsr.reserved13, 5);
  EXPECT_EQ(interp.cpsr.c, 1);
  EXPECT_EQ(interp.cpsr.mode, 0x1F);

  // CPSR.T comes from the status word, not from the separate flag.
  interp.thumb = false;
  ArmCpuState dst{};
  store_interp_into_arm_cpu(interp, dst);
  EXPECT_EQ(dst.cpsr, 0x2000003Fu);
}

}  // namespace
