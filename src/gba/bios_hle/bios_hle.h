// High-level emulation of the BIOS's arithmetic, copy, affine and decompression
// calls, in front of the translated BIOS, and the start of a cartridge without the
// BIOS intro.
#pragma once

#include "common/types.h"

extern "C" {
// Installed by this module; the SWI entry offers every call to it first.
// Nonzero means the call was emulated.
extern int (*g_bios_hle_hook)(u32 number, u32 comment);
}

namespace gba {

enum class BiosHleMode : u32 {
  LLE = 0,  // the translated BIOS alone
  HLE = 1,  // emulated calls, the translated BIOS for every other call
};

void bios_hle_set_mode(BiosHleMode mode);
BiosHleMode bios_hle_mode();
const char* bios_hle_mode_name(BiosHleMode mode);

// Leaves g_cpu as the BIOS leaves it when it jumps to the cartridge.
void bios_hle_boot_skip(u32 entry);

}  // namespace gba
