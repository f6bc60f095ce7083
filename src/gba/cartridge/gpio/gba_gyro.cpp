/*
 * Recognises a cartridge by its game code, then answers pin writes by capturing the rest value
 * plus an offset and shifting it out bit by bit; the offset is fixed or follows a test sweep.
 */
#include "gba/cartridge/gpio/gba_gyro.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gba {

namespace {

constexpr u64 kGameCodeOffset = 0xAC;
constexpr u64 kMinRomSize = 176;

// Keeps kRest plus the offset within 0 to 4095, the range of 12 bits.
s32 clamp_offset(long v) {
  return static_cast<s32>(std::clamp<long>(v, GbaGyro::kMinOffset, GbaGyro::kMaxOffset));
}

}  // namespace

void GbaGyro::configure(const u8* rom, u64 size) {
  *this = GbaGyro{};
  if (!rom || size < kMinRomSize) return;
  static constexpr const char* kCodes[] = {"VXKJ", "VXKE", "VXKP"};
  for (const char* code : kCodes)
    if (std::memcmp(rom + kGameCodeOffset, code, 4) == 0) active = true;
  if (!active) return;
  const char* test = std::getenv("HALVERN_GYRO_TEST");
  if (!test || !*test) return;
  if (std::strcmp(test, "sweep") == 0) {
    sweep = true;
    return;
  }
  sample_offset = clamp_offset(std::strtol(test, nullptr, 0));
}

void GbaGyro::set_sample_offset(int offset) { sample_offset = clamp_offset(offset); }

// Triangle wave between -1280 and +1280 over 240 captures, for checking the game's reading.
s32 GbaGyro::next_sweep_offset() {
  const u32 t = sweep_count % 240;
  // t = 0 gives -1280; t = 119 and t = 120 both give w = 119 and so +1280.
  const s32 w = static_cast<s32>(t < 120 ? t : 239 - t);
  ++sweep_count;
  return w * 2560 / 119 - 1280;
}

void GbaGyro::gpio_write(u8 pins) {
  const u8 clock = (pins >> 1) & 1;
  // While pin 0 is high, each write takes a fresh sample and clock edges are ignored. Four zero
  // bits precede the 12 sample bits.
  if (pins & 1) {
    const u16 v = static_cast<u16>(kRest + (sweep ? next_sweep_offset() : sample_offset));
    out = (v >> 15) & 1;
    shift = static_cast<u16>(v << 1);
    latched = true;
  } else if (clock_prev && !clock) {
    out = (shift >> 15) & 1;
    shift = static_cast<u16>(shift << 1);
    latched = true;
  }
  clock_prev = clock;
}

}  // namespace gba
