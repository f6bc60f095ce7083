/*
 * Checks the cartridge clock from its calendar arithmetic, through the bit-level serial protocol,
 * to its saved payload. FixedClock prepares the environment, builds a GbaRtc, configures it with a
 * ROM holding the signature and attaches it to an RtcLink. The link turns each command and data
 * byte into pin writes on the GPIO port, and answers come back through the same port. The
 * environment must be set before a GbaRtc is constructed, because the constructor already reads
 * the start time and the trace switch. With a fixed start time the clock stands still, so tests
 * can compare exact bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cartridge/scoped_env.h"
#include "common/snapshot.h"
#include "gba/cartridge/gpio/gba_rtc.h"
#include "gba/cartridge/gpio/gpio_port.h"

using gba::GbaRtc;
using gba::GpioPort;
using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;
using Bytes = std::vector<u8>;

namespace {

// Bit positions in the port's data register at 0xC4; SIO is bit 1, hence the shift by one in
// receive().
constexpr u8 kPinSck = 1, kPinSio = 2, kPinCs = 4;

// The caller must keep at + 8 within the 512 bytes, so 504 is the last usable offset. The copy
// leaves out the terminating zero.
Bytes rom_with_signature(size_t at) {
  Bytes rom(512, 0);
  std::memcpy(rom.data() + at, "SIIRTC_V", 8);
  return rom;
}

// Talks to the clock the way the game's library does: through the port's three registers.
class RtcLink {
 public:
  // Writing 1 to 0xC8 makes the port readable, and the 0xC6 write turns all three pins into
  // outputs. The port keeps a pointer to the clock, so the clock must outlive the link.
  explicit RtcLink(GbaRtc& rtc) {
    port.attach(&rtc);
    port.write(0xC8, 1);
    port.write(0xC6, kPinSck | kPinSio | kPinCs);
  }

  // A transfer starts when CS rises, so CS is first driven low with the clock idling high; this
  // gives an edge even if CS was left high.
  void select() {
    pins(kPinSck);
    pins(kPinSck | kPinCs);
  }
  void deselect() { pins(kPinSck); }

  // The level is set up while the clock is low and held as it rises, since the chip samples SIO on
  // that rising edge.
  void send_bit(u8 bit) {
    const u8 sio = bit ? kPinSio : 0;
    pins(kPinCs | sio);
    pins(kPinCs | kPinSck | sio);
  }
  // 0x65 goes out as 0,1,1,0,0,1,0,1 with msb_first and as 1,0,1,0,0,1,1,0 without it.
  void send(u8 byte, bool msb_first) {
    for (int i = 0; i < 8; ++i) send_bit(msb_first ? (byte >> (7 - i)) & 1 : (byte >> i) & 1);
  }
  // Each bit is read after a low and high clock pulse. The first bit received lands in bit 7 or
  // bit 0, depending on the order.
  u8 receive(bool msb_first) {
    port.write(0xC6, kPinSck | kPinCs);  // SIO becomes an input
    u8 byte = 0;
    for (int i = 0; i < 8; ++i) {
      pins(kPinCs);
      pins(kPinCs | kPinSck);
      const u8 bit = (port.read(0xC4) >> 1) & 1;
      byte = static_cast<u8>(byte | (bit << (msb_first ? 7 - i : i)));
    }
    // SIO must be an output again before the next send, or the bits written to it would not reach
    // the chip.
    port.write(0xC6, kPinSck | kPinSio | kPinCs);
    return byte;
  }

  // A command sent most significant bit first; its data then travel least significant bit first.
  Bytes read(u8 command, size_t count) {
    select();
    send(command, true);
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.push_back(receive(false));
    deselect();
    return out;
  }
  // An empty list sends the command alone, which is how the reset command is used.
  void write(u8 command, const Bytes& bytes) {
    select();
    send(command, true);
    for (u8 b : bytes) send(b, false);
    deselect();
  }

  void pins(u8 v) { port.write(0xC4, v); }

  GpioPort port;
};

// In these command bytes the high nibble is 6, bits 3 to 1 select the register and bit 0 means
// read: 0x65 is 0110 010 1, a read of register 2, and 0x64 is the write to it.
constexpr u8 kReadDateTime = 0x65, kWriteDateTime = 0x64;
constexpr u8 kReadTime = 0x67, kWriteTime = 0x66;
constexpr u8 kReadStatus = 0x63, kWriteStatus = 0x62;
constexpr u8 kReset = 0x60;
// Status bit 6. While it is clear, hours run from 1 to 12 and bit 7 of the hour byte marks the
// afternoon.
constexpr u8 k24Hour = 0x40;

// A clock standing at a fixed start time, found in a ROM and ready on the port.
struct FixedClock {
  explicit FixedClock(const char* epoch) : env("RECOMP_RTC_EPOCH", epoch) {
    // Both switches are removed first, so settings in the host's environment cannot disable the
    // clock or add trace output.
    env.set("RECOMP_RTC_OFF", nullptr);
    env.set("RECOMP_TRACE_RTC", nullptr);
    rtc = std::make_unique<GbaRtc>();
    const Bytes rom = rom_with_signature(64);
    rtc->configure(rom.data(), rom.size());
    link = std::make_unique<RtcLink>(*rtc);
  }
  ScopedEnv env;
  // Declared before link so that it is destroyed after it; the link's port points at this object.
  std::unique_ptr<GbaRtc> rtc;
  std::unique_ptr<RtcLink> link;
};

}  // namespace

// Weekdays count from Sunday as 0, so 1970-01-01, a Thursday, has 4. The -1 case needs rounding
// toward the earlier day: it is second 86399 of the day before, not a negative time on day 0.
TEST(GbaRtcCalendar, LinearScaleMatchesKnownDates) {
  struct Case { s64 seconds; GbaRtc::Civil civil; };
  const Case cases[] = {
      {0, {1970, 1, 1, 4, 0, 0, 0}},
      {1709214330, {2024, 2, 29, 4, 13, 45, 30}},
      {946767600, {2000, 1, 1, 6, 23, 0, 0}},
      {1798718400, {2026, 12, 31, 4, 12, 0, 0}},
      {-1, {1969, 12, 31, 3, 23, 59, 59}},
  };
  for (const Case& c : cases) {
    const GbaRtc::Civil got = GbaRtc::from_linear(c.seconds);
    EXPECT_EQ(got.year, c.civil.year) << c.seconds;
    EXPECT_EQ(got.month, c.civil.month) << c.seconds;
    EXPECT_EQ(got.day, c.civil.day) << c.seconds;
    EXPECT_EQ(got.weekday, c.civil.weekday) << c.seconds;
    EXPECT_EQ(got.hour, c.civil.hour) << c.seconds;
    EXPECT_EQ(got.minute, c.civil.minute) << c.seconds;
    EXPECT_EQ(got.second, c.civil.second) << c.seconds;
    EXPECT_EQ(GbaRtc::to_linear(c.civil), c.seconds);
  }
  // 2001-02-31 runs on to 2001-03-03.
  EXPECT_EQ(GbaRtc::to_linear({2001, 2, 31, 0, 0, 0, 0}), 983577600);
}

TEST(GbaRtcConfigure, SignatureAnywhereActivatesUnlessSwitchedOff) {
  ScopedEnv env("RECOMP_RTC_OFF", nullptr);
  env.set("RECOMP_RTC_EPOCH", "0");
  GbaRtc rtc;
  // 0x1F1 is odd, so a search that stepped by words or halfwords would miss this signature.
  const Bytes odd = rom_with_signature(0x1F1);
  rtc.configure(odd.data(), odd.size());
  EXPECT_TRUE(rtc.active);
  EXPECT_TRUE(rtc.seeded);

  // Offset 504 is the last place the eight bytes fit; a search bound one too small would fail
  // here.
  const Bytes at_end = rom_with_signature(512 - 8);
  GbaRtc end_rtc;
  end_rtc.configure(at_end.data(), at_end.size());
  EXPECT_TRUE(end_rtc.active);

  const Bytes plain(512, 0);
  rtc.configure(plain.data(), plain.size());
  EXPECT_FALSE(rtc.active);
  // Seven bytes are fewer than the signature, a length where an unsigned size - 8 would wrap
  // around.
  rtc.configure(odd.data(), 7);
  EXPECT_FALSE(rtc.active);
  rtc.configure(nullptr, 512);
  EXPECT_FALSE(rtc.active);

  // Being set is what counts: even the value 0 switches the clock off, and then no start time is
  // taken either.
  ScopedEnv off("RECOMP_RTC_OFF", "0");
  GbaRtc switched_off;
  switched_off.configure(odd.data(), odd.size());
  EXPECT_FALSE(switched_off.active);
  EXPECT_FALSE(switched_off.seeded);
}

TEST(GbaRtcConfigure, WithoutEpochTheClockStartsAtHostLocalTime) {
  ScopedEnv env("RECOMP_RTC_EPOCH", nullptr);
  env.set("RECOMP_RTC_OFF", nullptr);
  {
    // POSIX writes TZ offsets as hours west of UTC, so -5 means local time is UTC plus 5 hours.
    ScopedEnv tz("TZ", "XYZ-5");  // five hours east of UTC
    tzset();
    GbaRtc rtc;
    const Bytes rom = rom_with_signature(0);
    // Host time is taken on both sides of the configure call, and the result must fall between the
    // two, give or take a second.
    const s64 before = static_cast<s64>(std::time(nullptr)) + 5 * 3600;
    rtc.configure(rom.data(), rom.size());
    const s64 got = GbaRtc::to_linear(rtc.now());
    const s64 after = static_cast<s64>(std::time(nullptr)) + 5 * 3600;
    EXPECT_GE(got, before - 1);
    EXPECT_LE(got, after + 1);
  }
  // Run after tz has gone out of scope, so the C library drops the zone it cached for this test.
  tzset();
}

TEST(GbaRtcConfigure, EpochMustHoldADigit) {
  struct Case { const char* value; bool set; s64 epoch; };
  // The number may be followed by other text: "-5x" gives -5, while "abc" has no digit and leaves
  // the epoch unset. No configure call is needed, since the constructor does the parsing.
  for (Case c : {Case{"1700000000", true, 1700000000}, Case{"-5x", true, -5}, Case{"abc", false, 0},
                 Case{"", false, 0}}) {
    ScopedEnv env("RECOMP_RTC_EPOCH", c.value);
    GbaRtc rtc;
    EXPECT_EQ(rtc.epoch_set, c.set) << c.value;
    EXPECT_EQ(rtc.epoch, c.epoch) << c.value;
  }
}

// The start time is 10:00 and the clock is then set to 12:00. Seeding it again in the second
// configure would bring back the wrong hour.
TEST(GbaRtcConfigure, SecondConfigureKeepsTheClock) {
  FixedClock c("36000");
  c.link->write(kWriteStatus, {k24Hour});
  c.link->write(kWriteTime, {0x12, 0x00, 0x00});
  const Bytes rom = rom_with_signature(3);
  c.rtc->configure(rom.data(), rom.size());
  EXPECT_EQ(c.link->read(kReadTime, 3), (Bytes{0x12, 0x00, 0x00}));
}

// One start time and the seven bytes it must read as: year, month, day, weekday, hour, minute and
// second.
struct EpochRead {
  const char* epoch;
  bool twenty_four_hour;
  Bytes date_time;
};

class GbaRtcEpochRead : public ::testing::TestWithParam<EpochRead> {};

TEST_P(GbaRtcEpochRead, DateAndTimeInBcd) {
  FixedClock c(GetParam().epoch);
  if (GetParam().twenty_four_hour) c.link->write(kWriteStatus, {k24Hour});
  EXPECT_EQ(c.link->read(kReadDateTime, 7), GetParam().date_time);
  // The time command returns the last three of those bytes, so the first four are skipped.
  EXPECT_EQ(c.link->read(kReadTime, 3), Bytes(GetParam().date_time.begin() + 4, GetParam().date_time.end()));
  EXPECT_EQ(c.link->read(kReadDateTime, 7), GetParam().date_time) << "a fixed clock stands still";
}

// The hour byte varies most. Hour 13 is 0x13 in 24-hour mode but 0x81 in 12-hour mode, which is
// 0x80 for the afternoon plus 1. Midnight reads 0x12, noon 0x92 and 23:00 0x91. Only the last two
// digits of the year are kept, so 2000 reads 0x00.
INSTANTIATE_TEST_SUITE_P(
    Epochs, GbaRtcEpochRead,
    ::testing::Values(EpochRead{"0", false, {0x70, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00}},
                      EpochRead{"0", true, {0x70, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00}},
                      EpochRead{"3600", false, {0x70, 0x01, 0x01, 0x04, 0x01, 0x00, 0x00}},
                      EpochRead{"1709214330", false, {0x24, 0x02, 0x29, 0x04, 0x81, 0x45, 0x30}},
                      EpochRead{"1709214330", true, {0x24, 0x02, 0x29, 0x04, 0x13, 0x45, 0x30}},
                      EpochRead{"1798718400", false, {0x26, 0x12, 0x31, 0x04, 0x92, 0x00, 0x00}},
                      EpochRead{"946767600", false, {0x00, 0x01, 0x01, 0x06, 0x91, 0x00, 0x00}}));

// Sent this way, 0x65 arrives as 0xA6. Register 2 shows that the chip turned it back, and the
// answer bytes then use the opposite bit order to the usual one.
TEST(GbaRtcProtocol, CommandSentLsbFirstIsReversedAndAnswersMsbFirst) {
  FixedClock c("1709214330");
  c.link->select();
  c.link->send(kReadDateTime, false);
  EXPECT_FALSE(c.rtc->direct_order);
  EXPECT_EQ(c.rtc->reg, 2);
  Bytes got;
  for (int i = 0; i < 7; ++i) got.push_back(c.link->receive(true));
  c.link->deselect();
  EXPECT_EQ(got, (Bytes{0x24, 0x02, 0x29, 0x04, 0x81, 0x45, 0x30}));
}

TEST(GbaRtcProtocol, SioIsSampledOnTheRisingClockEdge) {
  FixedClock c("0");
  // A nonzero status makes the answer below distinguishable from a line that stays low.
  c.link->write(kWriteStatus, {k24Hour});
  c.link->select();
  for (int i = 7; i >= 0; --i) {
    const u8 sio = ((kReadStatus >> i) & 1) ? kPinSio : 0;
    c.link->pins(kPinCs | (sio ^ kPinSio));  // wrong level while the clock is low
    c.link->pins(kPinCs | sio);
    c.link->pins(kPinCs | kPinSck | sio);
    c.link->pins(kPinCs | kPinSck | (sio ^ kPinSio));  // and again once it is high
  }
  EXPECT_EQ(c.rtc->reg, 1);
  // Phase 2 follows a complete read command, when the chip is ready to shift data out; phase 0 is
  // idle.
  EXPECT_EQ(c.rtc->phase, 2);
  EXPECT_EQ(c.link->receive(false), k24Hour);
}

TEST(GbaRtcProtocol, ChipSelectFallingEndsATransfer) {
  FixedClock c("0");
  c.link->write(kWriteStatus, {0x4A});
  c.link->select();
  c.link->send(kReadDateTime, true);
  // One byte of seven is taken, so deselecting interrupts a transfer that is still running.
  c.link->receive(false);
  c.link->deselect();
  EXPECT_EQ(c.rtc->phase, 0);
  // Clocking with CS low does nothing; the next command starts cleanly.
  for (int i = 0; i < 8; ++i) {
    c.link->pins(0);
    c.link->pins(kPinSck | kPinSio);
  }
  EXPECT_EQ(c.rtc->phase, 0);
  EXPECT_EQ(c.link->read(kReadStatus, 1), Bytes{0x4A});

  // Edges past the last byte change nothing.
  c.link->select();
  c.link->send(kWriteStatus, true);
  c.link->send(0x40, false);
  // A status write takes one byte, so this second one must neither replace 0x40 nor move
  // byte_index past 1.
  c.link->send(0xFF, false);
  c.link->deselect();
  EXPECT_EQ(c.rtc->status, 0x40);
  EXPECT_EQ(c.rtc->byte_index, 1u);
}

// Values are decoded from BCD first and limited afterwards. 0x6A is 6 * 10 + 10 = 70 and becomes
// 59, while 0x0A is 10 and reads back as 0x10. For hour 0xC9, bits 4 and 5 are both zero, so the
// tens digit is 0 and the hour is 9.
TEST(GbaRtcProtocol, TimeWritesReadBackAndAreLimited) {
  struct Case { const char* what; bool twenty_four_hour; Bytes written, read_back; };
  const Case cases[] = {
      {"last second of the day", true, {0x23, 0x59, 0x59}, {0x23, 0x59, 0x59}},
      {"hour 29 limited", true, {0x29, 0x00, 0x00}, {0x23, 0x00, 0x00}},
      {"tens digit from bits 4 and 5 only", true, {0xC9, 0x00, 0x00}, {0x09, 0x00, 0x00}},
      {"minute and second limited", true, {0x10, 0x75, 0x6A}, {0x10, 0x59, 0x59}},
      {"nibble above 9 counts plainly", true, {0x0A, 0x0A, 0x0A}, {0x10, 0x10, 0x10}},
      {"12-hour midnight", false, {0x12, 0x00, 0x00}, {0x12, 0x00, 0x00}},
      {"12-hour noon", false, {0x92, 0x30, 0x00}, {0x92, 0x30, 0x00}},
      {"12-hour one in the afternoon", false, {0x81, 0x00, 0x00}, {0x81, 0x00, 0x00}},
      {"12-hour eleven at night", false, {0x91, 0x59, 0x00}, {0x91, 0x59, 0x00}},
      {"12-hour morning", false, {0x07, 0x15, 0x00}, {0x07, 0x15, 0x00}},
  };
  for (const Case& k : cases) {
    FixedClock c("1709214330");
    // The mode goes first, because it decides how the hour byte that follows is understood.
    if (k.twenty_four_hour) c.link->write(kWriteStatus, {k24Hour});
    c.link->write(kWriteTime, k.written);
    EXPECT_EQ(c.link->read(kReadTime, 3), k.read_back) << k.what;
    // Only the three date bytes are fetched; deselecting ends the seven-byte answer early.
    const Bytes date = c.link->read(kReadDateTime, 3);
    EXPECT_EQ(date, (Bytes{0x24, 0x02, 0x29})) << k.what << ": the date stays";
  }
}

// The weekday byte written is ignored and worked out from the date: 2025-07-04 is sent with 0 and
// reads back as 5, Friday. Days are limited to 31 and not to the month's length, so February 31
// moves on to March 3 and the weekday follows.
TEST(GbaRtcProtocol, DateWritesSetTheWholeClock) {
  struct Case { const char* what; Bytes written, read_back; };
  const Case cases[] = {
      {"plain", {0x25, 0x07, 0x04, 0x00, 0x08, 0x30, 0x15}, {0x25, 0x07, 0x04, 0x05, 0x08, 0x30, 0x15}},
      {"day past the month runs on", {0x01, 0x02, 0x31, 0x00, 0x10, 0x20, 0x30},
       {0x01, 0x03, 0x03, 0x06, 0x10, 0x20, 0x30}},
      {"month 0 and day 0 read as 1", {0x10, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00},
       {0x10, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00}},
      {"month 13 and day 45 limited", {0x10, 0x13, 0x45, 0x00, 0x00, 0x00, 0x00},
       {0x10, 0x12, 0x31, 0x05, 0x00, 0x00, 0x00}},
  };
  for (const Case& k : cases) {
    FixedClock c("0");
    c.link->write(kWriteStatus, {k24Hour});
    c.link->write(kWriteDateTime, k.written);
    EXPECT_EQ(c.link->read(kReadDateTime, 7), k.read_back) << k.what;
  }
}

TEST(GbaRtcProtocol, StatusRegisterAndReset) {
  FixedClock c("0");
  c.link->write(kWriteStatus, {0x4A});
  EXPECT_EQ(c.link->read(kReadStatus, 1), Bytes{0x4A});
  c.link->write(kWriteTime, {0x05, 0x06, 0x07});
  // A set time is kept as a distance from the start time, so setting 05:06:07 on a clock started
  // at midnight leaves a nonzero offset.
  EXPECT_NE(c.rtc->offset_seconds, 0);

  c.link->write(kReset, {});
  EXPECT_EQ(c.rtc->status, 0);
  EXPECT_EQ(c.rtc->offset_seconds, 0);
  // Reset also clears the 24-hour bit, which is why midnight reads 0x12 here and not 0x00.
  EXPECT_EQ(c.link->read(kReadDateTime, 7), (Bytes{0x70, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00}));
}

TEST(GbaRtcProtocol, TraceLinesDescribeCommandsAndClockSets) {
  FixedClock c("0");
  c.link->write(kWriteStatus, {k24Hour});
  // Switched on only after the status write, so that command leaves no line in the captured text.
  c.rtc->trace = true;
  testing::internal::CaptureStderr();
  c.link->read(kReadDateTime, 7);
  c.link->write(kWriteTime, {0x01, 0x02, 0x03});
  c.link->select();
  // Sent least significant bit first and then abandoned: the command line is printed as soon as
  // the command is complete, before any data moves. The 3723 s above it is 3600 + 120 + 3.
  c.link->send(kReadTime, false);
  c.link->deselect();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rtc: cmd reg=2 read len=7 msb\n"
            "rtc: cmd reg=3 write len=3 msb\n"
            "rtc: clock set to 1970-01-01 01:02:03 (offset 3723 s)\n"
            "rtc: cmd reg=3 read len=3 lsb\n");
}

TEST(GbaRtcConfigure, TraceSwitchIsOnWheneverSet) {
  ScopedEnv env("RECOMP_TRACE_RTC", "0");
  EXPECT_TRUE(GbaRtc().trace);
  env.set("RECOMP_TRACE_RTC", nullptr);
  EXPECT_FALSE(GbaRtc().trace);
}

// The payload has to carry the time shown and not just a distance from the start: the second clock
// starts at 11:00 and must still read 10:00 after the restore.
TEST(GbaRtcPayload, RestoredClockContinuesFromTheSavedTime) {
  SnapshotWriter w;
  {
    FixedClock at_ten("36000");  // 10:00:00
    at_ten.link->write(kWriteStatus, {k24Hour});
    at_ten.link->select();
    at_ten.link->send(kReadDateTime, true);  // caught mid-command
    at_ten.rtc->serialize(w);
  }
  ASSERT_EQ(w.buffer.size(), GbaRtc::kPayloadSize);

  FixedClock later("39600");  // an hour later
  SnapshotReader r(w.buffer.data(), w.buffer.size());
  ASSERT_TRUE(later.rtc->deserialize(r));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  SnapshotWriter again;
  later.rtc->serialize(again);
  EXPECT_EQ(again.buffer, w.buffer) << "same fields, same clock value";
  EXPECT_EQ(later.rtc->phase, 2);
  EXPECT_EQ(later.rtc->byte_count, 7u);
  EXPECT_EQ(later.rtc->status, k24Hour);
  // The restored state is still inside the read command, so CS has to fall before a new command
  // can start.
  later.link->deselect();
  EXPECT_EQ(later.link->read(kReadTime, 3), (Bytes{0x10, 0x00, 0x00}));
}

// Clock values outside the years 0001..9999 are refused before anything is read, so no later
// reading or saving of the clock can overflow.
TEST(GbaRtcPayload, ClockValueOutsideTheCivilRangeIsRefused) {
  FixedClock c("36000");
  SnapshotWriter w;
  c.rtc->serialize(w);
  const struct {
    s64 seconds;
    bool accepted;
  } cases[] = {
      {0, true},
      {GbaRtc::kMinSeconds, true},
      {GbaRtc::kMaxSeconds, true},
      {GbaRtc::kMinSeconds - 1, false},
      {GbaRtc::kMaxSeconds + 1, false},
      {INT64_MAX, false},
      {INT64_MIN, false},
      {INT64_MAX - 3600, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.seconds);
    Bytes p = w.buffer;
    // The clock value sits at bytes 33 to 40, lowest byte first. The unsigned cast makes the
    // shifts take the plain bit pattern of negative values.
    for (int i = 0; i < 8; ++i) p[33 + i] = static_cast<u8>(static_cast<u64>(k.seconds) >> (8 * i));
    SnapshotReader r(p.data(), p.size());
    // This check only looks ahead: the same reader is passed to deserialize next and must still
    // stand at the start.
    EXPECT_EQ(GbaRtc::payload_acceptable(r), k.accepted);
    FixedClock target("36000");
    EXPECT_EQ(target.rtc->deserialize(r), k.accepted);
    if (!k.accepted) {
      EXPECT_EQ(r.remaining(), p.size()) << "nothing consumed";
      continue;
    }
    const GbaRtc::Civil now = target.rtc->now();
    EXPECT_EQ(GbaRtc::to_linear(now), k.seconds);
    SnapshotWriter again;
    target.rtc->serialize(again);
    EXPECT_EQ(again.buffer, p);
  }
}

// The two strings are at the ends of the s64 range, far outside the supported years. The clock
// starts at the nearest limit instead of refusing the value.
TEST(GbaRtcConfigure, EpochBeyondTheCivilRangeIsHeldAtItsEdge) {
  FixedClock high("9223372036854775807");
  EXPECT_EQ(GbaRtc::to_linear(high.rtc->now()), GbaRtc::kMaxSeconds);
  FixedClock low("-9223372036854775807");
  EXPECT_EQ(GbaRtc::to_linear(low.rtc->now()), GbaRtc::kMinSeconds);
}

TEST(GbaRtcPayload, ShortPayloadIsRefusedAndCountsAreLimited) {
  FixedClock c("36000");
  SnapshotWriter w;
  c.rtc->serialize(w);
  // Saved a second time to compare with the state after the refusal, which must not have changed
  // any field.
  SnapshotWriter before;
  c.rtc->serialize(before);

  // One byte short is enough to be refused. The reader is marked as failed although its position
  // does not move.
  Bytes short_payload(w.buffer.begin(), w.buffer.end() - 1);
  SnapshotReader r(short_payload.data(), short_payload.size());
  EXPECT_FALSE(GbaRtc::payload_acceptable(r));
  EXPECT_FALSE(c.rtc->deserialize(r));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.remaining(), short_payload.size()) << "nothing consumed";
  SnapshotWriter after;
  c.rtc->serialize(after);
  EXPECT_EQ(after.buffer, before.buffer);

  Bytes wild = w.buffer;
  // Counters out of range are limited rather than refused: bit_index to 7, the last bit of a byte,
  // and both byte counters to 7, the length of the longest transfer. Each byte counter takes eight
  // bytes in the payload, at offsets 7 and 15.
  wild[6] = 200;                          // bit_index
  std::memset(wild.data() + 7, 0xFF, 16);  // byte_index, byte_count
  SnapshotReader r2(wild.data(), wild.size());
  ASSERT_TRUE(c.rtc->deserialize(r2));
  EXPECT_EQ(c.rtc->bit_index, 7);
  EXPECT_EQ(c.rtc->byte_index, 7u);
  EXPECT_EQ(c.rtc->byte_count, 7u);
}
