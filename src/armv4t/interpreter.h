// Reference interpreter: executes one decoded instruction on its own processor state.
#pragma once
#include "armv4t/bus.h"
#include "armv4t/instr.h"

namespace armv4t {

// Status register as bit fields; bits 7 and 13-15 are never set and writes keep them.
struct CPSR {
  u16 n : 1 = 0;
  u16 z : 1 = 0;
  u16 c : 1 = 0;
  u16 v : 1 = 0;
  u16 i : 1 = 0;
  u16 f : 1 = 0;
  u16 t : 1 = 0;
  u16 reserved7 : 1 = 0;
  u16 mode : 5 = 0;
  u16 reserved13 : 3 = 0;
};
static_assert(sizeof(CPSR) == 2, "the state bridge relies on the two-byte layout");

// The architectural 32-bit form (N31 Z30 C29 V28 I7 F6 T5 mode 4-0); the processor has no
// other bits, and SPSR words keep only these.
inline constexpr u32 kPsrBits = 0xF00000FFu;
u32 pack_psr(const CPSR& cpsr);
void unpack_psr(CPSR& cpsr, u32 psr);

inline constexpr u32 kModeUser = 0x10;
inline constexpr u32 kModeFiq = 0x11;
inline constexpr u32 kModeIrq = 0x12;
inline constexpr u32 kModeSupervisor = 0x13;
inline constexpr u32 kModeAbort = 0x17;
inline constexpr u32 kModeUndefined = 0x1B;
inline constexpr u32 kModeSystem = 0x1F;

// Register bank of a mode: 1 FIQ, 2 IRQ, 3 supervisor, 4 abort, 5 undefined, else 0.
u32 bank_of_mode(u32 mode);

struct CPUState {
  u32 r[16] = {};
  CPSR cpsr;
  u32 r13_bank[6] = {};
  u32 r14_bank[6] = {};
  u32 spsr_bank[6] = {};
  u32 usr_r8_r12[5] = {};
  u32 fiq_r8_r12[5] = {};
  bool thumb = false;
};

enum class StepResult : int {
  Normal = 0,
  PcWritten = 1,
  ExceptionReturn = 2,
  Swi = 3,
  Undefined = 4,
  NotImplemented = 5,
};

struct ShiftResult {
  u32 value;
  u32 carry;
};

class Interpreter {
 public:
  static StepResult step(CPUState& cpu, Bus& bus, const Instr& instr, u32* cycles);

  static bool cond_passes(Cond cond, const CPSR& cpsr);
  static u32 read_reg(const CPUState& cpu, u8 reg, const Instr& instr);
  static u32 stm_pc_store_value(const CPUState& cpu, const Instr& instr);
  static void enter_irq(CPUState& cpu, u32 return_pc);
  static void enter_swi(CPUState& cpu, u32 return_address, bool thumb);

  static ShiftResult eval_op2(const CPUState& cpu, const Instr& instr);
  static void exception_return(CPUState& cpu, u32 value);
  static void restore_cpsr_from_spsr(CPUState& cpu);
};

}  // namespace armv4t
