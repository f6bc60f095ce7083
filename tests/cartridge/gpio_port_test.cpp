/*
 * Checks how GpioPort shares four pins among attached devices, through its registers for data
 * (0xC4), direction (0xC6) and read enable (0xC8). The tests attach FakeDevice objects by pointer,
 * write registers, and look at register reads, the port's public fields and the pin values the
 * fakes recorded. Reads give 0 until bit 0 of 0xC8 is set, so a test that reads pins must enable
 * that first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gba/cartridge/gpio/gpio_port.h"

using gba::GpioDevice;
using gba::GpioPort;

namespace {

// Records what it is handed and drives fixed levels on chosen pins.
class FakeDevice : public GpioDevice {
 public:
  // A level of -1 leaves the pin undriven, 0 and 1 drive it low or high. The list needs one entry
  // per pin, since gpio_drive indexes it by pin.
  explicit FakeDevice(bool on, std::vector<int> levels = {-1, -1, -1, -1}) : on_(on), levels_(levels) {}
  bool gpio_active() const override { return on_; }
  void gpio_write(u8 pins) override { writes.push_back(pins); }
  int gpio_drive(u8 pin) const override { return levels_[pin]; }
  std::vector<u8> writes;

 private:
  bool on_;
  std::vector<int> levels_;
};

}  // namespace

TEST(GpioPort, AttachIgnoresNullDuplicatesAndAFifthDevice) {
  GpioPort port;
  FakeDevice a(false), b(false), c(false), d(false), e(true);
  port.attach(nullptr);
  port.attach(&a);
  port.attach(&a);
  port.attach(&b);
  port.attach(&c);
  port.attach(&d);
  port.attach(&e);
  EXPECT_EQ(port.device_count, 4);
  EXPECT_EQ(port.devices[0], &a);
  EXPECT_EQ(port.devices[3], &d);
  EXPECT_FALSE(port.active()) << "the fifth, active device must not have been attached";
}

TEST(GpioPort, RegistersReadZeroUntilReadEnabled) {
  GpioPort port;
  FakeDevice dev(true, {1, 1, 1, 1});
  port.attach(&dev);
  EXPECT_TRUE(port.active());
  // Writes made while reads are disabled still take effect: the same 0x0F shows up once 0xC8 is
  // set.
  port.write(0xC6, 0x0F);
  port.write(0xC4, 0x0F);
  for (u32 off : {0xC4u, 0xC6u, 0xC8u}) EXPECT_EQ(port.read(off), 0) << std::hex << off;

  port.write(0xC8, 0xFF);  // only bit 0 counts
  EXPECT_EQ(port.read_enable, 1);
  EXPECT_EQ(port.read(0xC4), 0x0F);
  EXPECT_EQ(port.read(0xC6), 0x0F);
  EXPECT_EQ(port.read(0xC8), 1);
  EXPECT_EQ(port.read(0xC5), 0);
  EXPECT_EQ(port.read(0xCA), 0);

  port.write(0xC8, 0);
  EXPECT_EQ(port.read(0xC8), 0);
}

TEST(GpioPort, DirectionMixesWrittenDataWithDeviceLevels) {
  GpioPort port;
  FakeDevice quiet(true);                       // drives nothing
  FakeDevice sleeping(false, {1, 1, 1, 1});     // inactive: never asked
  FakeDevice first(true, {-1, 1, -1, 0});
  FakeDevice second(true, {-1, 0, -1, 1});      // hidden behind the first on pins 1 and 3
  port.attach(&quiet);
  port.attach(&sleeping);
  port.attach(&first);
  port.attach(&second);
  port.write(0xC8, 1);

  port.write(0xC6, 0b0101);
  port.write(0xC4, 0b1111);
  EXPECT_EQ(port.read(0xC4), 0b0111) << "pins 0 and 2 from data, pin 1 high and pin 3 low from the first driver";
  EXPECT_EQ(port.input, 0b0010);

  // Direction is still 0101, so the written bits drop out (1010 & 0101 = 0) and the 0010 comes
  // from the first driver alone.
  port.write(0xC4, 0b1010);
  EXPECT_EQ(port.read(0xC4), 0b0010);

  port.write(0xC6, 0);  // all inputs: undriven pins read 0
  EXPECT_EQ(port.read(0xC4), 0b0010);
}

TEST(GpioPort, DataWritesReachActiveDevicesOnly) {
  GpioPort port;
  FakeDevice on(true), off(false);
  port.attach(&off);
  port.attach(&on);
  port.write(0xC4, 0xF5);
  port.write(0xC6, 0x07);
  port.write(0xC2, 0x01);
  // Only the data write arrives, cut to four bits; the writes to 0xC6 and 0xC2 add no entry.
  EXPECT_EQ(on.writes, std::vector<u8>{0x05});
  EXPECT_TRUE(off.writes.empty());
  EXPECT_EQ(port.data, 0x05);
  EXPECT_EQ(port.direction, 0x07);
}
