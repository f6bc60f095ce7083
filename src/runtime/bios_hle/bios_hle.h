// High-level emulation of the BIOS's arithmetic, copy, affine and decompression
// calls, in front of the translated BIOS, and the start of a cartridge without the
// BIOS intro.
#pragma once

#include "common/types.h"

namespace gba {

enum class BiosHleMode : u32 {
  LLE = 0,  // the translated BIOS alone
  HLE = 1,  // emulated calls, the translated BIOS for every other call
};

// HLE installs the emulation as g_bios_hle_hook (sched_api.h); any other mode clears it.
void bios_hle_set_mode(BiosHleMode mode);
BiosHleMode bios_hle_mode();
const char* bios_hle_mode_name(BiosHleMode mode);

// Leaves g_cpu as the BIOS leaves it when it jumps to the cartridge.
void bios_hle_boot_skip(u32 entry);

}  // namespace gba
