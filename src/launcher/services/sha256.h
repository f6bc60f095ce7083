// SHA-256 for ROM identification.
#pragma once
#include <cstddef>

#include "common/types.h"

// 32-byte digest in its standard byte order.
void lanternui_sha256_compute(const void* data, size_t size, u8 digest[32]);
