// The I/O registers whose value at power-on is not 0, as the hardware has them; written out
// here rather than taken from the code so that the tests check the code against it.
#pragma once
#include <map>

#include "common/types.h"

namespace halvern::test {

inline const std::map<u32, u16>& power_on_nonzero_registers() {
  static const std::map<u32, u16> values = {
      {0x000, 0x0080},  // DISPCNT: forced blank
      {0x020, 0x0100},  // BG2PA
      {0x026, 0x0100},  // BG2PD
      {0x030, 0x0100},  // BG3PA
      {0x036, 0x0100},  // BG3PD
      {0x088, 0x0200},  // SOUNDBIAS
      {0x130, 0x03FF},  // KEYINPUT
      {0x134, 0x8000},  // RCNT
  };
  return values;
}

}  // namespace halvern::test
