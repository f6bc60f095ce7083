// CRC-32 (ISO-HDLC / zlib) for identifying ROM images and checking BPS patches.
#pragma once
#include <cstddef>

#include "common/types.h"

// 0 for an empty range. Callers show and compare it as "%08x".
u32 lanternui_crc32_compute(const void* data, size_t size);
