// The cartridge's serial real-time clock: BCD date and time over the GPIO pins,
// driven by the host clock or by a fixed start time (RECOMP_RTC_EPOCH).
#pragma once
#include "common/types.h"
#include "gba/cartridge/gpio/gpio_port.h"

namespace halvern::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace halvern::debug

namespace gba {

class GbaRtc : public GpioDevice {
 public:
  struct Civil {
    s32 year = 1970;
    u8 month = 1;    // 1..12
    u8 day = 1;
    u8 weekday = 4;  // 0 = Sunday
    u8 hour = 0;     // 0..23
    u8 minute = 0;
    u8 second = 0;
  };

  static constexpr u64 kPayloadSize = 42;
  // The clock keeps to the years 0001 to 9999 (0001-01-01 00:00:00 to 9999-12-31 23:59:59 on
  // the linear scale), so every sum of base, offset and elapsed time stays far inside 64 bits.
  static constexpr s64 kMinSeconds = -62135596800;
  static constexpr s64 kMaxSeconds = 253402300799;

  GbaRtc();

  void configure(const u8* rom, u64 size);

  bool gpio_active() const override { return active; }
  void gpio_write(u8 pins) override;
  int gpio_drive(u8 pin) const override { return pin == 1 ? sio_out : -1; }

  Civil now() const;
  void set_emulated_clock(s64 base, u64 cycles);
  void advance_emulated_clock(u32 cycles);

  // The clock's part of the bus payload. A payload shorter than kPayloadSize, or one whose
  // clock value lies outside kMinSeconds..kMaxSeconds, is refused: deserialize returns false,
  // clears the reader's ok flag and consumes and changes nothing.
  void serialize(halvern::debug::SnapshotWriter& w) const;
  bool deserialize(halvern::debug::SnapshotReader& r);
  static bool payload_acceptable(const halvern::debug::SnapshotReader& r);

  // Seconds since 1970-01-01 00:00:00 of the proleptic Gregorian calendar, no time zone.
  // Days beyond the month's length run on into the next month.
  static s64 to_linear(const Civil& c);
  static Civil from_linear(s64 seconds);

  bool emulated_clock = false;
  u64 emulated_cycles = 0;
  bool active = false;
  u8 sck = 0;
  u8 cs = 0;
  u8 sio_out = 0;
  int phase = 0;  // 0 idle, 1 command, 2 sending data, 3 receiving data
  u8 command = 0;
  u8 bit_index = 0;
  u64 byte_index = 0;
  u64 byte_count = 0;
  u8 data[7] = {};
  u8 reg = 0;
  bool direct_order = false;
  u8 status = 0;  // bit 6: 24-hour mode
  s64 offset_seconds = 0;
  bool seeded = false;
  s64 base_seconds = 0;
  s64 steady_base = 0;
  bool epoch_set = false;
  s64 epoch = 0;
  bool trace = false;

 private:
  s64 clock_without_offset() const;
  s64 clock_seconds() const { return clock_without_offset() + offset_seconds; }
  void clock_edge(u8 sio);
  void decode_command();
  void commit_write();
  u8 hour_byte(u8 hour) const;
  u8 hour_from_byte(u8 byte) const;
};

}  // namespace gba
