// The bus reads the boot ROM through gba::GbaBios. Until the image loader is on this branch,
// a stand-in with the same fields and reads keeps the bus buildable and testable.
#pragma once
#if __has_include("gba/bios/gba_bios.h")
#include "gba/bios/gba_bios.h"
#else
#include <cstring>
#include <string>

#include "common/types.h"

namespace gba {

class GbaBios {
 public:
  static constexpr u32 kSize = 0x4000;

  u8 read8(u32 offset) const { return loaded && offset < kSize ? image[offset] : 0; }
  u16 read16(u32 offset) const {
    if (!loaded || offset > kSize - 2) return 0;
    return static_cast<u16>(image[offset] | (image[offset + 1] << 8));
  }
  u32 read32(u32 offset) const {
    if (!loaded || offset > kSize - 4) return 0;
    u32 v;
    std::memcpy(&v, image + offset, 4);
    return v;
  }

  bool loaded = false;
  u8 image[kSize] = {};
  std::string sha1_hex;
};

}  // namespace gba
#endif
