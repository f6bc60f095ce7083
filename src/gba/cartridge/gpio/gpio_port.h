// The cartridge's four-pin general-purpose port and the interface of the devices behind it.
#pragma once
#include "common/types.h"

namespace gba {

class GpioDevice {
 public:
  virtual ~GpioDevice() = default;
  virtual bool gpio_active() const = 0;
  virtual void gpio_write(u8 pins) = 0;
  // -1 when the device leaves the pin alone, else the level it drives.
  virtual int gpio_drive(u8 pin) const = 0;
};

class GpioPort {
 public:
  static constexpr int kMaxDevices = 4;

  void attach(GpioDevice* device);
  bool active() const;
  u8 read(u32 offset) const;
  void write(u32 offset, u8 value);

  u8 data = 0;
  u8 input = 0;
  u8 direction = 0;
  u8 read_enable = 0;
  GpioDevice* devices[kMaxDevices] = {};
  int device_count = 0;

 private:
  void recompute_input();
};

}  // namespace gba
