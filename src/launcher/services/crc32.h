// Services room: the digests (CRC-32, SHA-1, SHA-256), the IPS patcher and the memory-card
// formatter, plain byte work with no window and no model. It may use the utilities room only.
//
// CRC-32 (ISO-HDLC / zlib) for identifying ROM images and checking BPS patches.
#pragma once
#include <cstddef>

#include "common/types.h"

// 0 for an empty range. Callers show and compare it as "%08x".
u32 lanternui_crc32_compute(const void* data, size_t size);
