/*
 * Shares a four-pin register port among the attached devices. Data and direction writes finish by
 * asking the active devices for the levels of the input pins, so a read only merges stored values
 * and calls no device.
 */
#include "gba/cartridge/gpio/gpio_port.h"

namespace gba {

void GpioPort::attach(GpioDevice* device) {
  if (!device || device_count >= kMaxDevices) return;
  for (int i = 0; i < device_count; ++i)
    if (devices[i] == device) return;
  devices[device_count++] = device;
}

bool GpioPort::active() const {
  for (int i = 0; i < device_count; ++i)
    if (devices[i]->gpio_active()) return true;
  return false;
}

u8 GpioPort::read(u32 offset) const {
  if (!read_enable) return 0;
  switch (offset) {
    // Output pins read back the latch, input pins the device level: direction 7, data 5 and input
    // 8 give 0xD.
    case 0xC4: return static_cast<u8>(((data & direction) | (input & ~direction)) & 0xF);
    case 0xC6: return direction;
    case 0xC8: return 1;
    default: return 0;
  }
}

void GpioPort::write(u32 offset, u8 value) {
  switch (offset) {
    case 0xC4:
      data = value & 0xF;
      for (int i = 0; i < device_count; ++i)
        if (devices[i]->gpio_active()) devices[i]->gpio_write(data);
      // Must follow the gpio_write calls, because the levels devices drive depend on the pins they
      // just saw.
      recompute_input();
      break;
    case 0xC6:
      direction = value & 0xF;
      recompute_input();
      break;
    case 0xC8:
      read_enable = value & 1;
      break;
    default:
      break;
  }
}

void GpioPort::recompute_input() {
  input = 0;
  for (u8 pin = 0; pin < 4; ++pin) {
    if (direction & (1u << pin)) continue;
    for (int i = 0; i < device_count; ++i) {
      if (!devices[i]->gpio_active()) continue;
      int level = devices[i]->gpio_drive(pin);
      if (level != -1) {
        if (level) input |= static_cast<u8>(1u << pin);
        // The first attached device to drive the pin wins, even with a 0.
        break;
      }
    }
  }
}

}  // namespace gba
