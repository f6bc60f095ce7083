// Rotation sensor of the tilt cartridges: a 12-bit sample captured on pin 0 and shifted
// out on pin 2, one bit per falling edge of pin 1.
#pragma once
#include "common/types.h"
#include "gba/cartridge/gpio/gpio_port.h"

namespace gba {

class GbaGyro : public GpioDevice {
 public:
  static constexpr s32 kRest = 1792;  // 0x700
  static constexpr s32 kMinOffset = -1792;
  static constexpr s32 kMaxOffset = 2303;

  void configure(const u8* rom, u64 size);
  void set_sample_offset(int offset);

  bool gpio_active() const override { return active; }
  void gpio_write(u8 pins) override;
  int gpio_drive(u8 pin) const override { return (pin == 2 && latched) ? out : -1; }

  bool active = false;
  u8 clock_prev = 0;
  bool latched = false;
  u8 out = 0;
  bool sweep = false;
  s32 sample_offset = 0;
  u16 shift = 0;
  u32 sweep_count = 0;

 private:
  s32 next_sweep_offset();
};

}  // namespace gba
