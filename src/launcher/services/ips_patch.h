// ROM patch appliers: IPS, IPS32 and BPS. Each builds the patched image in a new buffer
// (released with free) and leaves the source alone; a damaged or foreign patch gives 0 and
// stores nothing.
#pragma once
#include <cstddef>

#include "common/types.h"

// Largest image an IPS32 or BPS patch may produce; checked before anything is allocated.
inline constexpr size_t kRomPatchMaxTarget = size_t(64) << 20;

// 1 with *out / *out_size set on success, 0 otherwise.
int rom_patch_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
                    size_t* out_size);
int ips_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
              size_t* out_size);
int bps_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
              size_t* out_size);

// 0 unknown, 1 IPS, 2 IPS32, 3 BPS.
int ips_detect_format(const u8* patch, size_t size);
