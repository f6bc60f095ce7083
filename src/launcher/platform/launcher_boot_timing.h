// Start-up stage timing on standard error, switched on by PSX_LAUNCHER_BOOT_TIMING or RAZ_BOOT_TIMING.
#pragma once

void launcher_boot_timing_mark(const char* label);

// The switch's decision for the two values (null = unset); the first mark takes it once.
bool launcher_boot_timing_wanted(const char* psx_value, const char* raz_value);
