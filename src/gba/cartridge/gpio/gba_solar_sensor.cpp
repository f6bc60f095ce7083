/*
 * Counts rising edges on pin 0 against a light threshold. A write with pin 1 high clears the count
 * and samples the light, and pin 3 reads 1 once the count reaches the threshold. While pin 2 is
 * high the device ignores the other pins and drives nothing.
 */
#include "gba/cartridge/gpio/gba_solar_sensor.h"

#include <cstdio>
#include <cstdlib>

namespace gba {

void GbaSolarSensor::configure(bool enable) {
  active = enable && !std::getenv("RECOMP_SOLAR_OFF");
  counter = 0;
  threshold = 255;
  clock_low = false;
  selected = false;
  pinned = false;
  fixed_level = 0;
  if (const char* e = std::getenv("RECOMP_SOLAR_FIXED")) {
    char* end = nullptr;
    const long v = std::strtol(e, &end, 0);
    if (end != e && v >= 0 && v <= 255) {
      pinned = true;
      fixed_level = static_cast<u8>(v);
    }
  }
  if (active) std::printf("solar_sensor=ENABLED%s\n", pinned ? " (RECOMP_SOLAR_FIXED pinned)" : "");
}

void GbaSolarSensor::gpio_write(u8 pins) {
  selected = !(pins & 4);
  if (!selected) return;
  if (pins & 2) {
    counter = 0;
    clock_low = true;
    // Level 100 gives threshold 155, so pin 3 rises at the 155th pulse; level 255 gives 0 and
    // trips at once.
    if (pinned) threshold = static_cast<u8>(255 - fixed_level);
    else threshold = brightness ? static_cast<u8>(255 - brightness()) : 255;
  }
  if ((pins & 1) && clock_low) counter = (counter + 1) & 0xFFF;
  clock_low = !(pins & 1);
}

int GbaSolarSensor::gpio_drive(u8 pin) const {
  if (pin != 3 || !selected) return -1;
  return counter >= threshold ? 1 : 0;
}

}  // namespace gba
