// Light sensor of the solar cartridges: the game counts clock pulses on pin 0 until the
// comparator on pin 3 trips; the brighter the light, the sooner.
#pragma once
#include "common/types.h"
#include "gba/cartridge/gpio/gpio_port.h"

namespace gba {

class GbaSolarSensor : public GpioDevice {
 public:
  using BrightnessFn = u8 (*)();

  void configure(bool enable);

  bool gpio_active() const override { return active; }
  void gpio_write(u8 pins) override;
  int gpio_drive(u8 pin) const override;

  bool active = false;
  BrightnessFn brightness = nullptr;  // 0 dark .. 255; installed by the run set-up
  u16 counter = 0;                    // 12 bits
  u8 threshold = 255;
  bool clock_low = false;
  bool selected = false;
  bool pinned = false;  // RECOMP_SOLAR_FIXED supplies the level
  u8 fixed_level = 0;
};

}  // namespace gba
