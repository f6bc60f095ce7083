// Guest processor state <-> reference interpreter state.
#include "runtime/core/interp_bridge_state.h"

#include <cstring>

namespace halvern {

namespace {

// The two states keep their banks in the same order and shape.
static_assert(sizeof(ArmCpuState::r13_bank) == sizeof(armv4t::CPUState::r13_bank));
static_assert(sizeof(ArmCpuState::r14_bank) == sizeof(armv4t::CPUState::r14_bank));
static_assert(sizeof(ArmCpuState::spsr_bank) == sizeof(armv4t::CPUState::spsr_bank));
static_assert(sizeof(ArmCpuState::usr_r8_r12) == sizeof(armv4t::CPUState::usr_r8_r12));
static_assert(sizeof(ArmCpuState::fiq_r8_r12) == sizeof(armv4t::CPUState::fiq_r8_r12));
static_assert(sizeof(ArmCpuState::R) == sizeof(armv4t::CPUState::r));

}  // namespace

armv4t::CPUState& load_arm_cpu_into_interp(const ArmCpuState& src, armv4t::CPUState& dst) {
  std::memcpy(dst.r, src.R, sizeof dst.r);
  const u32 psr = src.cpsr;
  armv4t::CPSR& s = dst.cpsr;
  s.n = (psr >> 31) & 1;
  s.z = (psr >> 30) & 1;
  s.c = (psr >> 29) & 1;
  s.v = (psr >> 28) & 1;
  s.i = (psr >> 7) & 1;
  s.f = (psr >> 6) & 1;
  s.t = (psr >> 5) & 1;
  s.mode = psr & CPSR_MODE_MASK;
  std::memcpy(dst.r13_bank, src.r13_bank, sizeof dst.r13_bank);
  std::memcpy(dst.r14_bank, src.r14_bank, sizeof dst.r14_bank);
  std::memcpy(dst.spsr_bank, src.spsr_bank, sizeof dst.spsr_bank);
  std::memcpy(dst.usr_r8_r12, src.usr_r8_r12, sizeof dst.usr_r8_r12);
  std::memcpy(dst.fiq_r8_r12, src.fiq_r8_r12, sizeof dst.fiq_r8_r12);
  dst.thumb = (psr & CPSR_T_BIT) != 0;
  return dst;
}

void store_interp_into_arm_cpu(const armv4t::CPUState& src, ArmCpuState& dst) {
  std::memcpy(dst.R, src.r, sizeof dst.R);
  const armv4t::CPSR& s = src.cpsr;
  dst.cpsr = (u32(s.n) << 31) | (u32(s.z) << 30) | (u32(s.c) << 29) | (u32(s.v) << 28) | (u32(s.i) << 7) |
             (u32(s.f) << 6) | (u32(s.t) << 5) | (u32(s.mode) & CPSR_MODE_MASK);
  std::memcpy(dst.r13_bank, src.r13_bank, sizeof dst.r13_bank);
  std::memcpy(dst.r14_bank, src.r14_bank, sizeof dst.r14_bank);
  std::memcpy(dst.spsr_bank, src.spsr_bank, sizeof dst.spsr_bank);
  std::memcpy(dst.usr_r8_r12, src.usr_r8_r12, sizeof dst.usr_r8_r12);
  std::memcpy(dst.fiq_r8_r12, src.fiq_r8_r12, sizeof dst.fiq_r8_r12);
}

}  // namespace halvern
