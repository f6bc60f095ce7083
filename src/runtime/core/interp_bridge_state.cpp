// Guest processor state <-> reference interpreter state.
#include "runtime/core/interp_bridge_state.h"

#include <bit>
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

// The status word as its two bytes: N Z C V I F T in bits 0-6, the mode in bits 8-12; the
// conversion works on those bits directly instead of one field at a time (GCC lays bit-fields
// out from the lowest bit; the state tests check the result field by field).
constexpr u16 kStatusBits = 0x1F7F;


inline u16 status_of(u32 psr) {
  return static_cast<u16>(((psr >> 31) & 0x01) | ((psr >> 29) & 0x02) | ((psr >> 27) & 0x04) | ((psr >> 25) & 0x08) |
                          ((psr >> 3) & 0x10) | ((psr >> 1) & 0x20) | ((psr << 1) & 0x40) | ((psr & 0x1F) << 8));
}

inline u32 psr_of(u16 w) {
  const u32 v = w;
  return ((v & 0x01) << 31) | ((v & 0x02) << 29) | ((v & 0x04) << 27) | ((v & 0x08) << 25) | ((v & 0x10) << 3) |
         ((v & 0x20) << 1) | ((v & 0x40) >> 1) | ((v >> 8) & 0x1F);
}

}  // namespace

armv4t::CPUState& load_arm_cpu_into_interp(const ArmCpuState& src, armv4t::CPUState& dst) {
  std::memcpy(dst.r, src.R, sizeof dst.r);
  const u32 psr = src.cpsr;
  const u16 word = std::bit_cast<u16>(dst.cpsr);
  dst.cpsr = std::bit_cast<armv4t::CPSR>(static_cast<u16>((word & ~kStatusBits) | status_of(psr)));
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
  dst.cpsr = psr_of(std::bit_cast<u16>(src.cpsr));
  std::memcpy(dst.r13_bank, src.r13_bank, sizeof dst.r13_bank);
  std::memcpy(dst.r14_bank, src.r14_bank, sizeof dst.r14_bank);
  std::memcpy(dst.spsr_bank, src.spsr_bank, sizeof dst.spsr_bank);
  std::memcpy(dst.usr_r8_r12, src.usr_r8_r12, sizeof dst.usr_r8_r12);
  std::memcpy(dst.fiq_r8_r12, src.fiq_r8_r12, sizeof dst.fiq_r8_r12);
}

}  // namespace halvern
