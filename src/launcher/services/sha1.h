// SHA-1 for ROM and patch identification.
#pragma once
#include <cstddef>

#include "common/types.h"

// 20-byte digest in its standard byte order.
void lanternui_sha1_compute(const void* data, size_t size, u8 digest[20]);
// 40 lower-case hex characters and a NUL into text (at least 41 bytes).
void lanternui_sha1_hex(const u8 digest[20], char* text);
