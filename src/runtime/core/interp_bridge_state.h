// Conversion between the guest processor state and the reference interpreter's state,
// around every stretch of interpreted execution.
#pragma once

#include "armv4t/interpreter.h"
#include "runtime/core/runtime_api.h"

namespace halvern {

// Registers, banks and SPSRs are copied; the CPSR's N Z C V I F T and mode go into the
// interpreter's status word (its other bits are kept) and T also into its Thumb flag.
armv4t::CPUState& load_arm_cpu_into_interp(const ArmCpuState& src, armv4t::CPUState& dst);

// The reverse copy. The CPSR is rebuilt from the status word alone: N Z C V I F T and the
// mode; every other CPSR bit becomes 0 and the separate Thumb flag is not read.
void store_interp_into_arm_cpu(const armv4t::CPUState& src, ArmCpuState& dst);

}  // namespace halvern
