/*
 * Plays the game's side of two cartridge sensors, a gyro and a light sensor, by toggling pins
 * through a GpioPort and reading back the pin each sensor drives. Link classes attach a sensor,
 * set the pin directions and turn register writes into captures, clock pulses and resets.
 * Environment variables steer both sensors, so they have to be set before configure runs. A few
 * tests skip the port and call gpio_write or gpio_drive directly, to see edges and undriven pins
 * that a port read would hide.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cartridge/scoped_env.h"
#include "gba/cartridge/gpio/gba_gyro.h"
#include "gba/cartridge/gpio/gba_solar_sensor.h"
#include "gba/cartridge/gpio/gpio_port.h"

using gba::GbaGyro;
using gba::GbaSolarSensor;
using gba::GpioPort;

namespace {

std::vector<u8> rom_with_code(const char* code, size_t size = 0x200) {
  std::vector<u8> rom(size, 0);
  // The game code occupies 0xAC to 0xAF, so an image needs at least 176 bytes to hold it. Shorter
  // ones stay zero, which avoids a write past the end.
  if (size >= 0xB0) std::memcpy(rom.data() + 0xAC, code, 4);
  return rom;
}

// The gyro as the game sees it: pins 0 (capture) and 1 (clock) out, pin 2 in.
class GyroLink {
 public:
  explicit GyroLink(GbaGyro& gyro) {
    port.attach(&gyro);
    // Writing 1 to 0xC8 makes the port registers readable; without it the pin reads below would
    // not return sensor data.
    port.write(0xC8, 1);
    port.write(0xC6, 0b011);
  }
  u8 pin2() const { return (port.read(0xC4) >> 2) & 1; }
  // Capture, then one bit per falling clock edge, from bit 15 down.
  std::vector<u8> read_bits(int count) {
    port.write(0xC4, 0b001);
    port.write(0xC4, 0b000);
    // Bit 15 is on the pin right after the capture, before any clock edge, so 16 bits take 15
    // pulses.
    std::vector<u8> bits = {pin2()};
    while (static_cast<int>(bits.size()) < count) {
      port.write(0xC4, 0b010);
      port.write(0xC4, 0b000);
      bits.push_back(pin2());
    }
    return bits;
  }
  int read_sample() {
    int v = 0;
    for (u8 b : read_bits(16)) v = (v << 1) | b;
    return v;
  }
  GpioPort port;
};

// Puts the test value into the environment first, then configures a gyro with a cartridge code
// that activates it. Members are built before the constructor body, so the variable is in place
// when configure reads it.
struct ActiveGyro {
  explicit ActiveGyro(const char* test_value) : env("HALVERN_GYRO_TEST", test_value) {
    const std::vector<u8> rom = rom_with_code("VXKE");
    gyro.configure(rom.data(), rom.size());
  }
  ScopedEnv env;
  GbaGyro gyro;
};

}  // namespace

TEST(GbaGyro, OnlyTheTiltCartridgesActivateIt) {
  ScopedEnv env("HALVERN_GYRO_TEST", "100");
  struct Case { const char* code; size_t size; bool active; s32 offset; };
  // 176 bytes is the smallest image that still includes the code, and 175 falls one short.
  // Inactive gyros must also ignore the offset of 100 from the environment.
  const Case cases[] = {
      {"VXKJ", 0x200, true, 100}, {"VXKE", 176, true, 100}, {"VXKP", 0x200, true, 100},
      {"AQVE", 0x200, false, 0},  {"VXKE", 175, false, 0},
  };
  for (const Case& c : cases) {
    GbaGyro gyro;
    const std::vector<u8> rom = rom_with_code(c.code, c.size);
    gyro.configure(rom.data(), rom.size());
    EXPECT_EQ(gyro.active, c.active) << c.code << " " << c.size;
    EXPECT_EQ(gyro.sample_offset, c.offset) << c.code << " " << c.size;
  }
  GbaGyro gyro;
  // A null image must be rejected even though the size claims data is there.
  gyro.configure(nullptr, 0x200);
  EXPECT_FALSE(gyro.active);
}

TEST(GbaGyro, TestVariableSetsOffsetOrSweep) {
  struct Case { const char* value; s32 offset; bool sweep; };
  // Offsets are added to the rest value 1792 and limited to keep the sample within 0 to 4095: 5000
  // becomes 2303, and -0x800 (-2048) becomes -1792. Hexadecimal is accepted, and an empty value
  // means no offset.
  const Case cases[] = {
      {"5000", 2303, false}, {"-0x800", -1792, false}, {"0x10", 16, false},
      {"", 0, false},        {"sweep", 0, true},
  };
  for (const Case& c : cases) {
    ActiveGyro g(c.value);
    EXPECT_EQ(g.gyro.sample_offset, c.offset) << c.value;
    EXPECT_EQ(g.gyro.sweep, c.sweep) << c.value;
  }
}

TEST(GbaGyro, RestSampleShiftsOutFromBitFifteen) {
  ActiveGyro g(nullptr);
  // A result of -1 means the sensor leaves the pin alone, as opposed to driving it to 0 or 1.
  EXPECT_EQ(g.gyro.gpio_drive(2), -1) << "nothing driven before the first capture";
  GyroLink link(g.gyro);
  // The rest sample is 1792, or 0x0700, so bits 10 to 8 are the only ones set.
  EXPECT_EQ(link.read_bits(16), (std::vector<u8>{0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  link.port.write(0xC4, 0b010);
  link.port.write(0xC4, 0b000);
  EXPECT_EQ(link.pin2(), 0) << "zeros after the sample";
  EXPECT_EQ(g.gyro.gpio_drive(0), -1);
  EXPECT_EQ(g.gyro.gpio_drive(1), -1);
}

TEST(GbaGyro, OnlyFallingEdgesShift) {
  ActiveGyro g(nullptr);
  g.gyro.set_sample_offset(0x7FF - 1792);  // sample 0x07FF: bits 15..11 clear, 10..0 set
  GyroLink link(g.gyro);
  // Capture stays high here; the first loop write lowers it and raises the clock together. Four
  // falling edges then move the output from bit 15 to bit 11, the last clear bit, so one extra
  // shift would read 1.
  link.port.write(0xC4, 0b001);
  for (int i = 0; i < 4; ++i) {
    link.port.write(0xC4, 0b010);
    link.port.write(0xC4, 0b000);
  }
  EXPECT_EQ(link.pin2(), 0) << "bit 11";
  link.port.write(0xC4, 0b010);  // rising edge, held
  link.port.write(0xC4, 0b010);
  EXPECT_EQ(link.pin2(), 0) << "still bit 11";
  link.port.write(0xC4, 0b000);
  EXPECT_EQ(link.pin2(), 1) << "bit 10 after the fifth falling edge";
}

TEST(GbaGyro, HostOffsetIsLimitedToTheSampleRange) {
  struct Case { int offset; int sample; };
  // The host call applies the same limits as the environment: 1792 + 2303 = 4095 at the top and
  // 1792 - 1792 = 0 at the bottom. An offset of -1536 gives 256.
  for (Case c : {Case{0, 0x700}, Case{2303, 4095}, Case{5000, 4095}, Case{-1792, 0}, Case{-5000, 0},
                 Case{-1536, 256}}) {
    ActiveGyro g(nullptr);
    g.gyro.set_sample_offset(c.offset);
    GyroLink link(g.gyro);
    EXPECT_EQ(link.read_sample(), c.sample) << c.offset;
  }
}

TEST(GbaGyro, SweepIsATriangleOverTwoHundredFortyCaptures) {
  ActiveGyro g("sweep");
  GyroLink link(g.gyro);
  std::vector<int> offsets;
  // Every read_sample makes one capture and so moves the sweep one step. 482 captures cover two
  // full periods and two more.
  for (int i = 0; i < 482; ++i) offsets.push_back(link.read_sample() - 1792);
  EXPECT_EQ(offsets[0], -1280);
  // On the way up, capture i gives floor(i x 2560 / 119) - 1280, so i = 1 yields 21 - 1280 =
  // -1259. On the way down, 239 - i takes the place of i, which makes both turning points appear
  // twice.
  EXPECT_EQ(offsets[1], -1259);
  EXPECT_EQ(offsets[119], 1280);
  EXPECT_EQ(offsets[120], 1280);
  EXPECT_EQ(offsets[121], 1258);  // floor(118 x 2560 / 119) - 1280
  EXPECT_EQ(offsets[239], -1280);
  EXPECT_EQ(offsets[240], -1280);
  for (int i = 0; i < 240; ++i) ASSERT_EQ(offsets[i], offsets[i + 240]) << i;
  for (int i = 1; i < 120; ++i) ASSERT_GT(offsets[i], offsets[i - 1]) << i;
}

namespace {

// The brightness callback takes no argument, so tests pass the level through this variable.
u8 g_light = 0;
u8 light_level() { return g_light; }

// The light sensor as the game sees it: pins 0 (clock), 1 (reset) and 2 (select) out, pin 3 in.
class SolarLink {
 public:
  explicit SolarLink(GbaSolarSensor& sensor) {
    port.attach(&sensor);
    // The select pin is low in the writes that measure makes, which keeps the sensor selected.
    port.write(0xC8, 1);
    port.write(0xC6, 0b0111);
  }
  u8 comparator() const { return (port.read(0xC4) >> 3) & 1; }
  // Reset, then pulse the clock until the comparator trips; -1 when it never does.
  int measure(int limit = 300) {
    port.write(0xC4, 0b0010);
    port.write(0xC4, 0b0000);
    // The comparator is read before each pulse, so full brightness can return 0. The limit of 300
    // lies above the 255 pulses that darkness needs.
    for (int pulses = 0; pulses <= limit; ++pulses) {
      if (comparator()) return pulses;
      port.write(0xC4, 0b0001);
      port.write(0xC4, 0b0000);
    }
    return -1;
  }
  GpioPort port;
};

// Clears both solar switches for a test, so values from the surrounding shell cannot change the
// expected results. One ScopedEnv handles the two names.
struct QuietEnv {
  QuietEnv() : env("RECOMP_SOLAR_OFF", nullptr) { env.set("RECOMP_SOLAR_FIXED", nullptr); }
  ScopedEnv env;
};

}  // namespace

TEST(GbaSolarSensor, ConfigureReportsAndHonoursTheSwitches) {
  QuietEnv quiet;
  GbaSolarSensor s;
  // Output is captured across all four configure calls. Only the two that leave the sensor active
  // print a line.
  testing::internal::CaptureStdout();
  s.configure(false);
  EXPECT_FALSE(s.active);
  s.configure(true);
  EXPECT_TRUE(s.active);
  {
    ScopedEnv fixed("RECOMP_SOLAR_FIXED", "40");
    s.configure(true);
  }
  {
    // The variable's presence switches the sensor off, whatever it says: even the value 0 does so.
    ScopedEnv off("RECOMP_SOLAR_OFF", "0");
    s.configure(true);
    EXPECT_FALSE(s.active);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "solar_sensor=ENABLED\nsolar_sensor=ENABLED (RECOMP_SOLAR_FIXED pinned)\n");
}

TEST(GbaSolarSensor, FixedLevelNeedsANumberInRange) {
  QuietEnv quiet;
  struct Case { const char* value; bool pinned; u8 level; };
  // Out-of-range numbers are refused, not limited as for the gyro, and trailing text after a
  // number is ignored. The level is parsed even when configure is told the sensor is absent.
  const Case cases[] = {
      {"255", true, 255}, {"0", true, 0}, {"0x80", true, 128}, {"12abc", true, 12},
      {"300", false, 0},  {"-1", false, 0}, {"abc", false, 0}, {"", false, 0},
  };
  for (const Case& c : cases) {
    ScopedEnv fixed("RECOMP_SOLAR_FIXED", c.value);
    GbaSolarSensor s;
    s.configure(false);
    EXPECT_EQ(s.pinned, c.pinned) << c.value;
    EXPECT_EQ(s.fixed_level, c.level) << c.value;
  }
}

TEST(GbaSolarSensor, BrighterLightTripsTheComparatorSooner) {
  QuietEnv quiet;
  struct Case { const char* fixed; bool callback; u8 light; int pulses; };
  // The pulse count is 255 minus the level, so 200 trips after 55. A valid fixed level overrides
  // the callback, a refused one such as 300 falls back to it, and with neither the sensor sees
  // darkness.
  const Case cases[] = {
      {nullptr, true, 0, 255},  {nullptr, true, 200, 55}, {nullptr, true, 255, 0},
      {nullptr, false, 0, 255}, {"255", true, 0, 0},      {"0", true, 255, 255},
      {"300", true, 100, 155},
  };
  for (const Case& c : cases) {
    ScopedEnv fixed("RECOMP_SOLAR_FIXED", c.fixed);
    GbaSolarSensor s;
    testing::internal::CaptureStdout();
    s.configure(true);
    testing::internal::GetCapturedStdout();
    if (c.callback) s.brightness = light_level;
    g_light = c.light;
    SolarLink link(s);
    EXPECT_EQ(link.measure(), c.pulses) << (c.fixed ? c.fixed : "-") << " light " << int{c.light};
  }
}

TEST(GbaSolarSensor, LevelIsSampledOnlyAtReset) {
  QuietEnv quiet;
  GbaSolarSensor s;
  testing::internal::CaptureStdout();
  s.configure(true);
  testing::internal::GetCapturedStdout();
  s.brightness = light_level;
  g_light = 245;
  SolarLink link(s);
  link.port.write(0xC4, 0b0010);
  link.port.write(0xC4, 0b0000);
  // The light goes out after the reset, yet ten pulses still suffice because 255 - 245 = 10. A
  // level read again later would need 255.
  g_light = 0;
  for (int i = 0; i < 10; ++i) {
    link.port.write(0xC4, 0b0001);
    link.port.write(0xC4, 0b0000);
  }
  EXPECT_EQ(link.comparator(), 1);
}

TEST(GbaSolarSensor, ResetWithClockHighCountsOnePulse) {
  GbaSolarSensor s;
  s.active = true;
  // Reset and a rising clock arrive in one write. The counter is cleared before the edge is
  // counted, so it ends at 1 and not 0.
  s.gpio_write(0b0011);
  EXPECT_EQ(s.counter, 1);
  s.gpio_write(0b0001);  // clock still high: no new pulse
  EXPECT_EQ(s.counter, 1);
}

TEST(GbaSolarSensor, DeselectedSensorNeitherCountsNorDrives) {
  GbaSolarSensor s;
  s.active = true;
  s.gpio_write(0b0010);
  s.gpio_write(0b0000);
  // Selected but dark, the sensor actively drives 0; once select goes high it returns -1 instead.
  // The port shows both as 0, hence the direct calls.
  EXPECT_EQ(s.gpio_drive(3), 0);
  EXPECT_EQ(s.gpio_drive(0), -1);
  s.gpio_write(0b0101);  // pulse with select high
  EXPECT_EQ(s.counter, 0);
  EXPECT_EQ(s.gpio_drive(3), -1);

  SolarLink link(s);
  link.port.write(0xC4, 0b0100);
  EXPECT_EQ(link.comparator(), 0) << "an undriven input pin reads 0";
}
