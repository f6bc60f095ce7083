// A link-cable peer behind the serial registers.
#pragma once
#include "common/types.h"

namespace gba {

class GbaIo;

class GbaSerialDevice {
 public:
  virtual ~GbaSerialDevice();
  virtual u16 read16(u32 offset) = 0;
  // mask is 0xFFFF for a halfword write, 0x00FF or 0xFF00 for a byte already shifted into place.
  virtual void write16(u32 offset, u16 value, u16 mask) = 0;
  virtual void tick(u32 cycles) = 0;
  virtual u32 cycles_until_next_event() const = 0;
  virtual void connection_changed() {}
  virtual const char* device_name() const = 0;

  // Raises the serial interrupt of the console this device is plugged into.
  void request_irq();

  GbaIo* owner = nullptr;
};

}  // namespace gba
