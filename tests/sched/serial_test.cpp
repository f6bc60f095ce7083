// The serial port's own transfers with nothing attached, and the clock's hand-off to an
// attached device.
#include <gtest/gtest.h>

#include "gba/io/gba_io.h"
#include "gba/io/gba_serial_device.h"

namespace sched_test {
namespace {

using gba::GbaIo;

TEST(SerialTest, InternalClockTransferEndsAfterItsTimeWithAllOnesReceived) {
  struct Case {
    u16 siocnt;
    u32 cycles;
    bool irq;
  };
  const Case cases[] = {
      {0x4081, 512, true},    // 8-bit, slow clock, interrupt
      {0x0083, 64, false},    // 8-bit, fast clock
      {0x5081, 2048, true},   // 32-bit, slow clock, interrupt
      {0x1083, 256, false},   // 32-bit, fast clock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.siocnt);
    GbaIo io;
    io.write32(0x120, 0x12345678);
    io.write16(0x128, c.siocnt);
    EXPECT_EQ(io.cycles_until_next_sio_event(), c.cycles);
    io.tick_sio(c.cycles - 1);
    EXPECT_TRUE(io.sio_active);
    EXPECT_EQ(io.read32(0x120), 0x12345678u);
    EXPECT_EQ(io.read16(0x128), c.siocnt);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 1u);
    io.tick_sio(1);
    EXPECT_FALSE(io.sio_active);
    EXPECT_EQ(io.read32(0x120), 0xFFFFFFFFu);
    EXPECT_EQ(io.read16(0x128), c.siocnt & ~0x80);
    EXPECT_EQ(io.if_reg(), c.irq ? 0x80 : 0);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 0xFFFFFFFFu);
  }
}

TEST(SerialTest, TransfersThatNeverStartOrEndOnTheirOwn) {
  {
    // A second start while one runs changes nothing; a long step ends it at once.
    GbaIo io;
    io.write16(0x128, 0x0081);
    io.tick_sio(100);
    io.write16(0x128, 0x0001);
    io.write16(0x128, 0x0081);
    EXPECT_EQ(io.sio_remaining, 412u);
    io.tick_sio(100000);
    EXPECT_EQ(io.read16(0x128), 0x0001);
  }
  {
    // External clock: busy for ever without a partner.
    GbaIo io;
    io.write16(0x128, 0x4080);
    EXPECT_FALSE(io.sio_active);
    io.tick_sio(1u << 20);
    EXPECT_EQ(io.read16(0x128), 0x4080);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 0xFFFFFFFFu);
  }
}

class ClockedDevice : public gba::GbaSerialDevice {
 public:
  u16 read16(u32) override { return 0; }
  void write16(u32, u16, u16) override {}
  void tick(u32 cycles) override { ticked += cycles; }
  u32 cycles_until_next_event() const override { return 77; }
  const char* device_name() const override { return "clocked"; }
  u64 ticked = 0;
};

TEST(SerialTest, AttachedDeviceTakesTheClockAndReportsItsOwnEvent) {
  GbaIo io;
  io.write16(0x128, 0x0081);
  ClockedDevice dev;
  io.set_serial_device(&dev);
  EXPECT_FALSE(io.sio_active);  // attaching drops the port's own transfer
  io.tick_sio(500);
  EXPECT_EQ(dev.ticked, 500u);
  EXPECT_EQ(io.cycles_until_next_sio_event(), 77u);
  EXPECT_EQ(io.if_reg(), 0);
  dev.request_irq();
  EXPECT_EQ(io.if_reg(), 0x80);
  io.set_serial_device(nullptr);
  EXPECT_EQ(io.cycles_until_next_sio_event(), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace sched_test
