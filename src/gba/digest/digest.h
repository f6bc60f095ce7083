// SHA-1 and CRC-32: how the front end and the launcher recognise the user's images.
#pragma once
#include <array>
#include <string>

#include "common/types.h"

namespace gba {

struct Sha1Digest {
  std::array<u8, 20> bytes{};
  // 40 lower-case hexadecimal characters, first byte first.
  std::string hex() const;
  bool operator==(const Sha1Digest&) const = default;
};

Sha1Digest sha1(const void* data, u64 size);

// Reflected CRC-32 (0xEDB88320, init and final xor 0xFFFFFFFF), as zlib computes it.
u32 crc32(const void* data, u64 size);

}  // namespace gba
