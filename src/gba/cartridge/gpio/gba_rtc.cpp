/*
 * Emulates a serial real-time clock whose pin writes are turned into clock edges, then bits, a
 * command byte and finally data bytes in either direction. The time is one linear count of
 * seconds: a base, plus elapsed time where the source runs, plus an offset that changes when the
 * game sets the clock. Calendar fields are produced from that count when a command is decoded and
 * folded back into the offset when a write is complete. Configuring seeds the base once, and a
 * snapshot stores the resulting time as a single number.
 */
#include "gba/cartridge/gpio/gba_rtc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/snapshot.h"

namespace gba {

namespace {

constexpr s64 kSecondsPerDay = 86400;
constexpr u8 kTwentyFourHour = 0x40;

// Rounds towards minus infinity, where plain division rounds towards zero: -1 second divided by
// 86400 gives day -1, not day 0.
s64 floor_div(s64 a, s64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

s64 days_from_civil(s64 y, s64 m, s64 d) {
  // Years are counted from March, which puts the leap day at the very end. 1970-01-01 becomes year
  // 1969 with doy 306, and the final subtraction brings it to day 0.
  y -= m <= 2;
  const s64 era = (y >= 0 ? y : y - 399) / 400;
  const s64 yoe = y - era * 400;
  const s64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const s64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

u8 to_bcd(unsigned v) { return static_cast<u8>(((v / 10) % 10) << 4 | (v % 10)); }

// Nibbles above 9 still count with their plain value.
unsigned from_bcd(u8 b) { return (b >> 4) * 10u + (b & 0xFu); }

u8 reverse_bits(u8 b) {
  u8 r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<u8>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

s64 steady_seconds() {
  // The monotonic clock does not follow changes to the host's date, so a running game sees no
  // jumps from them.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<s64>(ts.tv_sec);
}

// Local calendar fields are fed into the linear scale as if they had no time zone, so the game
// shows the host's wall time.
s64 host_local_seconds() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  GbaRtc::Civil c;
  c.year = tm.tm_year + 1900;
  c.month = static_cast<u8>(tm.tm_mon + 1);
  c.day = static_cast<u8>(tm.tm_mday);
  c.hour = static_cast<u8>(tm.tm_hour);
  c.minute = static_cast<u8>(tm.tm_min);
  c.second = static_cast<u8>(std::min(tm.tm_sec, 59));  // a leap second reads as :59
  return GbaRtc::to_linear(c);
}

// A length of 0 makes the data phases ignore further clock edges.
u64 register_bytes(u8 reg) {
  switch (reg) {
    case 1: return 1;
    case 2: return 7;
    case 3: return 3;
    default: return 0;
  }
}

}  // namespace

s64 GbaRtc::to_linear(const Civil& c) {
  return days_from_civil(c.year, c.month, c.day) * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second;
}

GbaRtc::Civil GbaRtc::from_linear(s64 seconds) {
  const s64 days = floor_div(seconds, kSecondsPerDay);
  const s64 sod = seconds - days * kSecondsPerDay;
  const s64 z = days + 719468;
  const s64 era = (z >= 0 ? z : z - 146096) / 146097;
  const s64 doe = z - era * 146097;
  const s64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const s64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const s64 mp = (5 * doy + 2) / 153;
  const s64 d = doy - (153 * mp + 2) / 5 + 1;
  const s64 m = mp < 10 ? mp + 3 : mp - 9;
  Civil c;
  c.year = static_cast<s32>(yoe + era * 400 + (m <= 2));
  c.month = static_cast<u8>(m);
  c.day = static_cast<u8>(d);
  // Day 0 was a Thursday, hence the 4. The second modulo keeps days before 1970 in range: day -5
  // gives 6, a Saturday.
  c.weekday = static_cast<u8>(((days + 4) % 7 + 7) % 7);
  c.hour = static_cast<u8>(sod / 3600);
  c.minute = static_cast<u8>(sod / 60 % 60);
  c.second = static_cast<u8>(sod % 60);
  return c;
}

GbaRtc::GbaRtc() {
  if (const char* e = std::getenv("RECOMP_RTC_EPOCH")) {
    char* end = nullptr;
    const long long v = std::strtoll(e, &end, 10);
    // Text without leading digits leaves end at e and is ignored, so the host clock stays in use.
    if (end != e) {
      epoch_set = true;
      epoch = std::clamp<s64>(v, kMinSeconds, kMaxSeconds);
    }
  }
  trace = std::getenv("RECOMP_TRACE_RTC") != nullptr;
}

void GbaRtc::configure(const u8* rom, u64 size) {
  active = false;
  if (std::getenv("RECOMP_RTC_OFF") || !rom || size < 8) return;
  static constexpr char kSignature[] = "SIIRTC_V";
  const u8* end = rom + size;
  if (std::search(rom, end, kSignature, kSignature + 8) == end) return;
  active = true;
  // Configuring again keeps a clock that is already seeded, including any time the game has set.
  if (seeded) return;
  base_seconds = epoch_set ? epoch : host_local_seconds();
  offset_seconds = 0;
  status &= 0x7F;
  seeded = true;
  steady_base = steady_seconds();
}

s64 GbaRtc::clock_without_offset() const {
  // Emulated time takes precedence and counts 2^24 cycles as one second. A seeded clock with a
  // fixed epoch stands still at its base; otherwise the seconds since steady_base are added.
  if (emulated_clock) return static_cast<s64>(emulated_cycles >> 24) + base_seconds;
  if (seeded) return base_seconds + (epoch_set ? 0 : steady_seconds() - steady_base);
  return epoch_set ? epoch : host_local_seconds();
}

GbaRtc::Civil GbaRtc::now() const { return from_linear(clock_seconds()); }

void GbaRtc::set_emulated_clock(s64 base, u64 cycles) {
  emulated_clock = true;
  emulated_cycles = cycles;
  base_seconds = base;
  seeded = true;
  offset_seconds = 0;
}

void GbaRtc::advance_emulated_clock(u32 cycles) {
  if (emulated_clock) emulated_cycles += cycles;
}

void GbaRtc::gpio_write(u8 pins) {
  const u8 new_sck = pins & 1;
  const u8 sio = (pins >> 1) & 1;
  const u8 new_cs = (pins >> 2) & 1;
  // The select line is handled before the clock, so a write that raises both already delivers the
  // first command bit. Dropping select mid-transfer abandons it, and an incomplete write is never
  // committed.
  if (cs && !new_cs) {
    phase = 0;
  } else if (!cs && new_cs) {
    phase = 1;
    command = 0;
    bit_index = 0;
  }
  if (new_cs && !sck && new_sck) clock_edge(sio);
  sck = new_sck;
  cs = new_cs;
}

void GbaRtc::clock_edge(u8 sio) {
  switch (phase) {
    case 1:
      command = static_cast<u8>((command << 1) | sio);
      if (++bit_index == 8) decode_command();
      break;
    case 2:
      if (byte_index < byte_count) {
        // Data uses the bit order the command arrived in: bit 0 first for direct order, bit 7
        // first otherwise.
        const unsigned bit = direct_order ? bit_index : 7u - bit_index;
        sio_out = (data[byte_index] >> bit) & 1;
        if (++bit_index == 8) {
          bit_index = 0;
          ++byte_index;
        }
      }
      break;
    case 3:
      if (byte_index < byte_count) {
        const unsigned bit = direct_order ? bit_index : 7u - bit_index;
        data[byte_index] = static_cast<u8>((data[byte_index] & ~(1u << bit)) | (unsigned{sio} << bit));
        if (++bit_index == 8) {
          bit_index = 0;
          // The write takes effect only with the last bit of the last byte.
          if (++byte_index == byte_count) commit_write();
        }
      }
      break;
    default:
      break;
  }
}

u8 GbaRtc::hour_byte(u8 hour) const {
  if (status & kTwentyFourHour) return to_bcd(hour);
  // In 12-hour mode, hour 0 becomes 0x12 and hour 15 becomes 0x83, where bit 7 marks the
  // afternoon.
  const unsigned h12 = hour % 12 == 0 ? 12 : hour % 12;
  return static_cast<u8>(to_bcd(h12) | (hour >= 12 ? 0x80 : 0));
}

u8 GbaRtc::hour_from_byte(u8 byte) const {
  const unsigned value = ((byte >> 4) & 3) * 10u + (byte & 0xFu);
  if (status & kTwentyFourHour) return static_cast<u8>(std::min(value, 23u));
  // 12 o'clock is written as 12: midnight without the afternoon bit, noon with it.
  return static_cast<u8>(value % 12 + ((byte & 0x80) ? 12 : 0));
}

void GbaRtc::decode_command() {
  std::memset(data, 0, sizeof data);
  byte_index = 0;
  bit_index = 0;
  // Commands are collected highest bit first, and a leading 0x6 shows that the game sends them
  // that way round. Otherwise the byte is mirrored: 0xA6 becomes 0x65, which is a read of register
  // 2, the full date and time.
  direct_order = (command >> 4) == 0x6;
  const u8 cmd = direct_order ? command : reverse_bits(command);
  reg = (cmd >> 1) & 7;
  const bool read = cmd & 1;
  byte_count = register_bytes(reg);
  // Register 0 resets the clock chip, whether flagged as read or write: status is cleared and the
  // time set by the game is dropped.
  if (reg == 0) {
    status = 0;
    offset_seconds = 0;
  }
  if (read) {
    // The time is taken once for the whole transfer, so the bytes cannot straddle a change of
    // second.
    const Civil c = now();
    const u8 date_time[7] = {to_bcd(static_cast<unsigned>((c.year % 100 + 100) % 100)),
                             to_bcd(c.month),
                             to_bcd(c.day),
                             c.weekday,
                             hour_byte(c.hour),
                             to_bcd(c.minute),
                             to_bcd(c.second)};
    if (reg == 2) std::memcpy(data, date_time, 7);
    else if (reg == 3) std::memcpy(data, date_time + 4, 3);
    else if (reg == 1) data[0] = status;
    phase = 2;
  } else {
    phase = 3;
  }
  if (trace)
    std::fprintf(stderr, "rtc: cmd reg=%u %s len=%zu %s\n", unsigned{reg}, read ? "read" : "write",
                 static_cast<std::size_t>(byte_count), direct_order ? "msb" : "lsb");
}

void GbaRtc::commit_write() {
  if (reg == 1) {
    status = data[0];
    return;
  }
  if (reg != 2 && reg != 3) return;
  // Starting from the current time keeps the date when only register 3 is written. The weekday
  // byte is not used, as the weekday is derived from the date.
  Civil c = now();
  const u8* t = data;
  if (reg == 2) {
    c.year = 2000 + static_cast<s32>(from_bcd(data[0]));
    c.month = static_cast<u8>(std::clamp(from_bcd(data[1]), 1u, 12u));
    c.day = static_cast<u8>(std::clamp(from_bcd(data[2]), 1u, 31u));
    t = data + 4;
  }
  c.hour = hour_from_byte(t[0]);
  c.minute = static_cast<u8>(std::min(from_bcd(t[1]), 59u));
  c.second = static_cast<u8>(std::min(from_bcd(t[2]), 59u));
  // Storing the difference makes the clock read back as the written time and then go on with its
  // source: if the source is at 1000 and the game sets 4600, the offset is 3600.
  offset_seconds = to_linear(c) - clock_without_offset();
  if (trace)
    std::fprintf(stderr, "rtc: clock set to %04d-%02u-%02u %02u:%02u:%02u (offset %lld s)\n", c.year,
                 unsigned{c.month}, unsigned{c.day}, unsigned{c.hour}, unsigned{c.minute}, unsigned{c.second},
                 static_cast<long long>(offset_seconds));
}

void GbaRtc::serialize(halvern::debug::SnapshotWriter& w) const {
  w.boolean(active);
  w.u8(sck);
  w.u8(cs);
  w.u8(sio_out);
  w.u8(static_cast<u8>(phase));
  w.u8(command);
  w.u8(bit_index);
  w.u64(byte_index);
  w.u64(byte_count);
  w.bytes(data, sizeof data);
  w.u8(reg);
  w.boolean(direct_order);
  w.u8(status);
  // The offset is already included here, which is why deserialize sets it to 0.
  w.u64(static_cast<u64>(clock_seconds()));
  w.boolean(seeded);
}

bool GbaRtc::payload_acceptable(const halvern::debug::SnapshotReader& r) {
  if (r.remaining() < kPayloadSize) return false;
  // 33 bytes precede the clock value in serialize: seven single bytes, two 8-byte counters, seven
  // data bytes and three more single bytes. A separate reader looks at it, so the caller's cursor
  // stays put.
  constexpr u64 kClockAt = 33;
  halvern::debug::SnapshotReader clock(r.cursor + kClockAt, 8);
  const s64 seconds = static_cast<s64>(clock.u64());
  return seconds >= kMinSeconds && seconds <= kMaxSeconds;
}

bool GbaRtc::deserialize(halvern::debug::SnapshotReader& r) {
  if (!payload_acceptable(r)) {
    r.ok = false;
    return false;
  }
  active = r.boolean();
  sck = r.u8();
  cs = r.u8();
  sio_out = r.u8();
  phase = r.u8();
  command = r.u8();
  // Capping the indexes and the count at 7 keeps later shifts within a byte and accesses within
  // data, whatever the payload held.
  bit_index = std::min<u8>(r.u8(), 7);
  byte_index = std::min<u64>(r.u64(), 7);
  byte_count = std::min<u64>(r.u64(), 7);
  r.bytes(data, sizeof data);
  reg = r.u8();
  direct_order = r.boolean();
  status = r.u8();
  base_seconds = static_cast<s64>(r.u64());
  seeded = r.boolean();
  offset_seconds = 0;
  // Elapsed host time is counted from the moment of loading, so time spent between saving and
  // loading is not added.
  steady_base = steady_seconds();
  return true;
}

}  // namespace gba
