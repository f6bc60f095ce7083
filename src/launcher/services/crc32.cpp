#include "launcher/services/crc32.h"

#include "gba/digest/digest.h"

// The hardware model's table-driven CRC-32 is the same algorithm; one copy in the tree.
u32 lanternui_crc32_compute(const void* data, size_t size) {
  if (!data || size == 0) return 0;
  return gba::crc32(data, size);
}
