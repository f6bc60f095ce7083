// Abstract guest memory that the interpreter and the console's bus share.
#pragma once
#include "common/types.h"

namespace armv4t {

class Bus {
 public:
  virtual ~Bus() = default;
  virtual u8 read8(u32 address) = 0;
  virtual u16 read16(u32 address) = 0;  // even addresses
  virtual u32 read32(u32 address) = 0;  // word-aligned addresses
  virtual void write8(u32 address, u8 value) = 0;
  virtual void write16(u32 address, u16 value) = 0;
  virtual void write32(u32 address, u32 value) = 0;
  // Wait cycles of one access of width bytes (1, 2 or 4).
  virtual u32 access_cycles(u32 address, u8 width, bool sequential) const {
    (void)address;
    (void)width;
    (void)sequential;
    return 1;
  }
};

}  // namespace armv4t
