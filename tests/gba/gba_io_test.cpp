/*
 * Drives the GBA I/O register block through its 8-, 16- and 32-bit accesses and checks the state
 * each one leaves. Many tests turn on access width, because the same bytes written as a byte,
 * halfword or word can store, start hardware or do nothing. Simple cases use a bare GbaIo, whose
 * audio and ppu pointers start null; display cases attach a GbaPpu, DMA cases run inside a GbaBus
 * so transfers reach memory, and serial cases plug in a recording device. Some tests poke regs
 * directly to set up bytes that a normal write would filter. The final test captures stderr in a
 * child process to check the warning text.
 */
#include "gba/io/gba_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gba/bus/gba_bus.h"
#include "gba/io/gba_serial_device.h"
#include "gba/io/io_warning_limiter.h"
#include "gba/ppu/gba_ppu.h"
#include "support/power_on_io.h"

namespace gba::test {
namespace {

// What the hardware holds at power-on; every other register reads 0.
TEST(GbaIoTest, ConstructsWithThePowerOnRegisterValues) {
  const std::map<u32, u16>& nonzero = halvern::test::power_on_nonzero_registers();
  GbaIo io;
  // Stepping by halfwords covers the 0x400-byte block, so a register that wrongly starts nonzero
  // fails here as well as one that is missing its value.
  for (u32 off = 0; off < 0x400; off += 2) {
    const auto it = nonzero.find(off);
    EXPECT_EQ(io.read16(off), it == nonzero.end() ? 0 : it->second) << std::hex << off;
  }
  EXPECT_FALSE(io.halted);
  EXPECT_EQ(io.host_keys, 0x3FF);
  EXPECT_EQ(io.synthesized_keys, 0x3FF);
  EXPECT_EQ(io.audio, nullptr);
  EXPECT_EQ(io.ppu, nullptr);
}

TEST(GbaIoTest, KeyinputIsHostAndSynthesizedKeysAndIgnoresWrites) {
  struct Case {
    u16 host, synthesized, keyinput;
  };
  // The result is host AND synthesized AND 0x3FF. Keys are active low, so a 0 from either source
  // counts as pressed: 0x3FE and 0x3FD give 0x3FC, with two keys down.
  const Case cases[] = {
      {0x3FE, 0x3FD, 0x3FC},  {0x3FF, 0x3FF, 0x3FF},
      {0x000, 0x3FF, 0x000},  {0xFFFF, 0x3F7, 0x3F7},  // bits above the ten keys are dropped
      {0x2FF, 0xFDFF, 0x0FF},
  };
  GbaIo io;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.host << " " << c.synthesized);
    io.set_keyinput(c.host);
    io.set_synthesized_keyinput(c.synthesized);
    EXPECT_EQ(io.read16(0x130), c.keyinput);
    io.write16(0x130, 0);
    io.write8(0x130, 0);
    io.write8(0x131, 0);
    // The upper half of this word lands on KEYCNT at 0x132, which is why KEYCNT is tested only
    // afterwards with a fresh value.
    io.write32(0x130, 0);
    EXPECT_EQ(io.read16(0x130), c.keyinput);
    EXPECT_EQ(io.read8(0x131), c.keyinput >> 8);
  }
  // KEYCNT beside it is plain storage.
  io.write16(0x132, 0xC3FF);
  EXPECT_EQ(io.read16(0x132), 0xC3FF);
}

TEST(GbaIoTest, InterruptFlagsClearOnlyTheBitsWrittenAsOne) {
  GbaIo io;
  io.request_irq(0x0005);
  EXPECT_EQ(io.if_reg(), 0x0005);
  io.write16(0x202, 0x0001);
  EXPECT_EQ(io.if_reg(), 0x0004);
  // A byte write acknowledges only its own half. 0xFF at 0x203 covers bits 8 to 15, so the pending
  // bit 2 survives.
  io.write8(0x203, 0xFF);
  EXPECT_EQ(io.if_reg(), 0x0004);
  // New requests are ORed in: 0x0004 becomes 0x0904. Writing 0x08 to the high byte then clears bit
  // 11 and leaves 0x0104.
  io.request_irq(0x0900);
  io.write8(0x203, 0x08);
  EXPECT_EQ(io.if_reg(), 0x0104);
  io.write32(0x200, 0x0004FFFF);  // IE written, bit 2 of IF acknowledged
  EXPECT_EQ(io.ie(), 0xFFFF);
  EXPECT_EQ(io.if_reg(), 0x0100);
  io.write8(0x202, 0x00);
  EXPECT_EQ(io.if_reg(), 0x0100);
}

TEST(GbaIoTest, IrqPendingNeedsEnabledRaisedBitAndMasterEnable) {
  struct Case {
    u16 ie, if_bits, ime;
    bool pending;
  };
  // Bit 0 alone decides the master enable: 2 leaves interrupts off and 0xFFFF turns them on.
  const Case cases[] = {
      {0x0001, 0x0001, 0, false},     {0x0001, 0x0001, 1, true}, {0x0002, 0x0001, 1, false},
      {0x3FFF, 0x0000, 1, false},     {0x0800, 0x0800, 1, true}, {0x0001, 0x0001, 2, false},
      {0x0001, 0x0001, 0xFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.ie << " " << c.if_bits << " " << c.ime);
    // Raised flags accumulate, so a fresh block per case keeps one row's IF bits out of the next.
    GbaIo io;
    io.write16(0x200, c.ie);
    io.request_irq(c.if_bits);
    io.write16(0x208, c.ime);
    EXPECT_EQ(io.irq_pending(), c.pending);
    EXPECT_EQ(io.ime(), (c.ime & 1) != 0);
  }
}

TEST(GbaIoTest, OnlyByteWritesToHaltcntHalt) {
  GbaIo io;
  // The high byte 0x80 reaches 0x301 here, but as half of a halfword write it is stored without
  // halting.
  io.write16(0x300, 0x8001);
  EXPECT_FALSE(io.halted);
  EXPECT_EQ(io.regs[0x301], 0x80);
  io.write8(0x300, 0xFF);
  EXPECT_FALSE(io.halted);
  EXPECT_EQ(io.regs[0x300], 0x01);
  EXPECT_EQ(io.read8(0x300), 0x01);
  // Poked directly, because a byte write of 0xFF just left 0x01 in this register. 0xFE has bit 0
  // clear, so the masked read gives 0.
  io.regs[0x300] = 0xFE;
  EXPECT_EQ(io.read8(0x300), 0x00);  // byte reads show bit 0 only
  io.write8(0x301, 0x80);
  EXPECT_TRUE(io.halted);
  io.halted = false;
  // The value does not matter: 0x00 halts just as 0x80 did. The flag was cleared by hand first so
  // that this write has to set it again.
  io.write8(0x301, 0x00);
  EXPECT_TRUE(io.halted);
}

TEST(GbaIoTest, DispstatWritesKeepTheStatusBits) {
  GbaIo io;
  // A halfword write leaves bits 0 to 2 as stored. They are 0 at this point, so 0xFFFF comes out
  // as 0xFFF8.
  io.write16(0x004, 0xFFFF);
  EXPECT_EQ(io.dispstat(), 0xFFF8);
  // A byte write stores the low byte unmasked. That puts the status bits at 1, so the next
  // halfword write of 0 can show that they are kept: 0x0007.
  io.write8(0x004, 0xFF);
  EXPECT_EQ(io.dispstat(), 0xFFFF);
  io.write16(0x004, 0x0000);
  EXPECT_EQ(io.dispstat(), 0x0007);
  io.write32(0x004, 0x12345678);  // DISPSTAT and the read-only VCOUNT
  EXPECT_EQ(io.dispstat(), 0x567F);
  EXPECT_EQ(io.read16(0x006), 0);  // no picture unit: VCOUNT reads 0
  // With no picture unit the halfword read reports 0 whatever is stored, while the byte read
  // returns the stored byte.
  io.regs[0x006] = 0x42;
  EXPECT_EQ(io.read16(0x006), 0);
  EXPECT_EQ(io.read8(0x006), 0x42);
  EXPECT_EQ(io.read16(0x004), 0x567F);  // raw without a picture unit
}

TEST(GbaIoTest, DispstatAndVcountAreLiveFromThePictureUnit) {
  struct Case {
    u32 line, dot;
    u16 vcount, stored, expected;
  };
  const Case cases[] = {
      {160, 10, 160, 0xA028, 0xA02D},  {0, 0, 0, 0x0000, 0x0004},       {0, 0, 0, 0x0100, 0x0100},
      {159, 251, 159, 0x9F00, 0x9F04}, {159, 252, 159, 0x0000, 0x0002}, {227, 307, 227, 0x0018, 0x001B},
      {100, 0, 100, 0x6507, 0x6500},  // stored status bits never show through
  };
  GbaPpu ppu;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " dot " << c.dot);
    GbaIo io;
    io.ppu = &ppu;
    ppu.line = c.line;
    ppu.dot = c.dot;
    ppu.vcount = c.vcount;
    // Poked bytewise into regs, because a halfword write would drop the status bits of the last
    // case.
    io.regs[0x004] = static_cast<u8>(c.stored);
    io.regs[0x005] = static_cast<u8>(c.stored >> 8);
    EXPECT_EQ(io.read16(0x004), c.expected);
    EXPECT_EQ(io.read8(0x004), c.expected & 0xFF);
    EXPECT_EQ(io.read8(0x005), c.stored >> 8);
    EXPECT_EQ(io.read16(0x006), c.vcount);
    EXPECT_EQ(io.read8(0x006), c.vcount & 0xFF);
    EXPECT_EQ(io.read32(0x004), c.expected | (static_cast<u32>(c.vcount) << 16));
    // The accessor returns the raw stored value, status bits included; the live bits are merged on
    // register reads.
    EXPECT_EQ(io.dispstat(), c.stored);
    io.write16(0x006, 0x55);
    EXPECT_EQ(io.read16(0x006), c.vcount);
  }
}

TEST(GbaIoTest, TimersStartOnlyOnHalfwordControlWrites) {
  GbaIo io;
  io.write16(0x100, 0xFF00);
  EXPECT_EQ(io.timer_reload[0], 0xFF00);
  // A nonzero marker, so that the start below can be seen to reset the prescaler and the byte
  // write can be seen to leave it alone.
  io.timer_prescale[0] = 17;
  io.write8(0x102, 0x80);  // byte: stored, no start
  EXPECT_EQ(io.timer_control[0], 0);
  EXPECT_EQ(io.timer_counter[0], 0);
  EXPECT_EQ(io.timer_prescale[0], 17u);
  EXPECT_EQ(io.regs[0x102], 0x80);

  // The earlier byte write already left bit 7 in the stored register, yet this still counts as a
  // start, because timer_control[0] was still 0. The start copies the reload value into the
  // counter.
  io.write16(0x102, 0x00C1);
  EXPECT_EQ(io.timer_control[0], 0x00C1);
  EXPECT_EQ(io.timer_counter[0], 0xFF00);
  EXPECT_EQ(io.timer_prescale[0], 0u);
  EXPECT_EQ(io.read16(0x100), 0xFF00);

  // Already running: a second enable does not reload.
  io.timer_counter[0] = 0xFF80;
  // While the timer runs, a write to the counter address changes the reload value only.
  io.write16(0x100, 0x1234);
  io.write16(0x102, 0x0080);
  EXPECT_EQ(io.timer_counter[0], 0xFF80);
  EXPECT_EQ(io.read16(0x100), 0xFF80);  // the live counter, not the reload
  EXPECT_EQ(io.regs[0x100], 0x34);

  // A word write is two halfword writes: reload then control.
  io.write32(0x104, 0x00805678);
  EXPECT_EQ(io.timer_reload[1], 0x5678);
  EXPECT_EQ(io.timer_counter[1], 0x5678);
  EXPECT_EQ(io.timer_control[1], 0x0080);
  // Stop and start again reloads.
  io.write16(0x10E, 0x0080);
  // Clearing the enable bit makes the later 0x0080 a fresh 0-to-1 change, which is what loads the
  // new reload value of 0x4000.
  io.write16(0x10E, 0x0000);
  io.write16(0x10C, 0x4000);
  io.write16(0x10E, 0x0080);
  EXPECT_EQ(io.timer_counter[3], 0x4000);
  EXPECT_EQ(io.read16(0x10C), 0x4000);
}

// Reads a little-endian word. The top byte is widened to u32 before the shift, since a byte of
// 0x80 or more shifted by 24 would not fit in an int.
u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

// Places the register block inside a full bus so that channels can move real memory. EWRAM offset
// o holds o + 1 for the first 64 bytes, so a copied byte tells where it came from and differs from
// the zeros expected in untouched IWRAM.
class DmaTest : public ::testing::Test {
 protected:
  DmaTest() : bus(std::make_unique<GbaBus>()) {
    // Transfers reach memory through this back pointer; without it even the transfer cost comes
    // out as 0.
    bus->io.bus = bus.get();
    for (u32 i = 0; i < 64; ++i) bus->ewram[i] = static_cast<u8>(i + 1);
  }
  GbaIo& io() { return bus->io; }
  std::unique_ptr<GbaBus> bus;
};

TEST_F(DmaTest, ByteWritesToControlNeverStartAChannel) {
  io().write32(0x0B0, 0x02000000);
  io().write32(0x0B4, 0x03000000);
  io().write16(0x0B8, 8);
  // Sets the enable bit in the stored control, but the channel neither runs nor loads its working
  // addresses.
  io().write8(0x0BB, 0x80);
  io().write8(0x0BA, 0x00);
  EXPECT_EQ(io().dma_runs[0], 0u);
  EXPECT_EQ(io().dma_src[0], 0u);
  EXPECT_EQ(bus->iwram[0], 0);
  EXPECT_EQ(io().read16(0x0BA), 0x8000);  // stored as written
}

TEST_F(DmaTest, HalfwordEnableLoadsAddressesAndRunsImmediateTransfer) {
  io().write32(0x0B0, 0xF2000000);  // source above 28 bits is cut
  io().write32(0x0B4, 0x03000000);
  io().write16(0x0B8, 4);
  io().write16(0x0BA, 0x8000);
  EXPECT_EQ(io().dma_src[0], 0x02000000u);
  EXPECT_EQ(io().dma_dst[0], 0x03000000u);
  EXPECT_EQ(io().dma_runs[0], 1u);
  EXPECT_EQ(io().dma_units[0], 4u);
  // Four halfwords are eight bytes; the two zeros after them show that the transfer stopped on
  // time.
  EXPECT_EQ(std::vector<u8>(bus->iwram, bus->iwram + 10), (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0}));
  EXPECT_EQ(io().read16(0x0BA) & 0x8000, 0);  // not repeating: enable cleared
  EXPECT_GT(io().dma_cycles, 0u);
}

TEST_F(DmaTest, WordWriteOfCountAndControlStartsSixteenUnits) {
  io().write32(0x0BC, 0x02000000);
  io().write32(0x0C0, 0x03000100);
  // The low half 0x0010 must reach the count before the high half 0x8400 enables the channel, or
  // the transfer would run with the old count. Sixteen words are 64 bytes, so the last byte
  // written, at 0x13F, is 64.
  io().write32(0x0C4, 0x84000010);  // channel 1: 16 words
  EXPECT_EQ(io().dma_runs[1], 1u);
  EXPECT_EQ(io().dma_units[1], 16u);
  EXPECT_EQ(bus->iwram[0x100 + 63], 64);
  io().write32(0x0B0, 0x02000000);
  io().write32(0x0B4, 0x03000200);
  io().write32(0x0B8, 0x80000010);
  EXPECT_EQ(io().dma_units[0], 16u);
  EXPECT_EQ(bus->iwram[0x200 + 31], 32);
  EXPECT_EQ(bus->iwram[0x200 + 32], 0);
}

TEST_F(DmaTest, TimedChannelLoadsAddressesWithoutTransferring) {
  io().write32(0x0D4, 0x02000010);
  io().write32(0x0D8, 0x86000000);
  io().write16(0x0DC, 4);
  // Enabling copies the addresses into the working registers at once, even though the transfer
  // waits for its start condition.
  io().write16(0x0DE, 0x9000);  // VBlank start timing
  EXPECT_EQ(io().dma_src[3], 0x02000010u);
  EXPECT_EQ(io().dma_dst[3], 0x86000000u);  // destination keeps all 32 bits
  EXPECT_EQ(io().dma_runs[3], 0u);
  EXPECT_EQ(io().read16(0x0DE), 0x9000);
  // Rewriting an enabled channel does not reload it.
  io().write32(0x0D4, 0x02000020);
  io().write16(0x0DE, 0x9000);
  EXPECT_EQ(io().dma_src[3], 0x02000010u);
}

TEST_F(DmaTest, RepeatingImmediateChannelStaysEnabledAndDoesNotRestart) {
  io().write32(0x0C8, 0x02000000);
  io().write32(0x0CC, 0x03000000);
  io().write16(0x0D0, 2);
  // Bit 9 is repeat. The enable bit therefore stays set after the immediate run, and the second
  // identical write is no 0-to-1 change, so the run count stays at 1.
  io().write16(0x0D2, 0x8200);
  io().write16(0x0D2, 0x8200);
  EXPECT_EQ(io().dma_runs[2], 1u);
  EXPECT_EQ(io().read16(0x0D2), 0x8200);
}

TEST_F(DmaTest, TransferCostUsesTheBusTimingOfTheStartAddresses) {
  EXPECT_EQ(io().dma_transfer_cost(0x08000000, 0x02000000, true, 16), 196u);
  // Shows the shape of the formula: 2 fixed cycles, 2 for the first unit and 2 for each of the
  // nine that follow, 22 in all. A unit count of 0 costs nothing here, although a zero in the
  // count register means the largest transfer.
  EXPECT_EQ(io().dma_transfer_cost(0x03000000, 0x03000000, false, 10), 2u + 2u + 9u * 2u);
  EXPECT_EQ(io().dma_transfer_cost(0x08000000, 0x02000000, true, 0), 0u);
  io().bus = nullptr;
  EXPECT_EQ(io().dma_transfer_cost(0x08000000, 0x02000000, true, 16), 0u);
}

TEST_F(DmaTest, ImmediateTransferFollowsAddressControlCountAndAlignment) {
  struct Case {
    int channel;
    u32 sad, dad;
    u16 count, control;
    u32 units;
    u32 first_dst, last_dst;  // IWRAM offsets of the first and last unit written
    u32 first_value, last_value;
  };
  // The expected values are read from EWRAM while the table is built. They stay valid because the
  // transfers write to IWRAM.
  auto word = [this](u32 o) { return le32(bus->ewram + o); };
  auto half = [this](u32 o) { return static_cast<u32>(bus->ewram[o] | (bus->ewram[o + 1] << 8)); };
  // Bits 5-6 of control steer the destination, bits 7-8 the source, and bit 10 selects words.
  // Channel 1 reads words at 0x10, 0x0C and 0x08. Channel 2 writes halfwords from offsets 0, 2, 4
  // and 6 to the same place, so half(6) remains. Channel 3 writes downward to 0x106, 0x104, 0x102
  // and 0x100.
  const Case cases[] = {
      // Word transfer from a misaligned source starts at the aligned word.
      {0, 0x02000001, 0x03000000, 2, 0x8400, 2, 0x0, 0x4, word(0), word(4)},
      // Decrementing source into an incrementing destination.
      {1, 0x02000010, 0x03000000, 3, 0x8480, 3, 0x0, 0x8, word(0x10), word(0x08)},
      // Fixed destination keeps the last unit; source control 3 still increments here.
      {2, 0x02000000, 0x03000100, 4, 0x81C0, 4, 0x100, 0x100, half(6), half(6)},
      // Decrementing destination.
      {3, 0x02000000, 0x03000106, 4, 0x8020, 4, 0x106, 0x100, half(0), half(6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // Clears the output of the previous case, which could otherwise satisfy this one's checks.
    std::memset(bus->iwram, 0, 0x200);
    // Channel register blocks are 12 bytes apart, so channel 3 starts at 0x0B0 + 36 = 0x0D4.
    const u32 base = 0x0B0 + 12 * static_cast<u32>(c.channel);
    io().write32(base, c.sad);
    io().write32(base + 4, c.dad);
    io().write16(base + 8, c.count);
    io().write16(base + 10, c.control);
    EXPECT_EQ(io().dma_units[c.channel], c.units);
    const bool words = (c.control & 0x0400) != 0;
    auto at = [&](u32 o) {
      return words ? le32(bus->iwram + o) : static_cast<u32>(bus->iwram[o] | (bus->iwram[o + 1] << 8));
    };
    EXPECT_EQ(at(c.first_dst), c.first_value);
    EXPECT_EQ(at(c.last_dst), c.last_value);
  }
}

TEST_F(DmaTest, ZeroCountMeansTheLargestTransferOfTheChannel) {
  for (int channel : {0, 3}) {
    SCOPED_TRACE(channel);
    const u32 base = 0x0B0 + 12 * static_cast<u32>(channel);
    io().write32(base, 0x02000000);
    // Leaves room for the largest case: 0x10000 halfwords are 0x20000 bytes, so the source ends
    // just where the destination begins.
    io().write32(base + 4, 0x02020000);
    io().write16(base + 8, 0);
    io().write16(base + 10, 0x8000);
    EXPECT_EQ(io().dma_units[channel], channel == 3 ? 0x10000u : 0x4000u);
  }
}

TEST_F(DmaTest, EndOfTransferRaisesItsInterruptWhenAsked) {
  io().write32(0x0C8, 0x02000000);
  io().write32(0x0CC, 0x03000000);
  io().write16(0x0D0, 1);
  io().write16(0x0D2, 0x8000);
  EXPECT_EQ(io().if_reg(), 0);
  // The first transfer cleared its own enable bit, so this write starts the channel again, now
  // with bit 14 asking for the interrupt. Channel n raises the DMA 0 flag shifted left by n.
  io().write16(0x0D2, 0xC000);
  EXPECT_EQ(io().if_reg(), kIrqDma0 << 2);
}

TEST(GbaIoTest, SoundControlDropsFifoResetBits) {
  for (bool with_audio : {false, true}) {
    SCOPED_TRACE(with_audio);
    GbaAudio audio;
    GbaIo io;
    if (with_audio) io.audio = &audio;
    // Bits 11 and 15 are the FIFO resets: 0xFFFF without 0x8800 is 0x77FF. The result must be the
    // same with and without an audio unit.
    io.write16(0x082, 0xFFFF);
    EXPECT_EQ(io.read16(0x082), 0x77FF);
    io.write32(0x080, 0xFFFFFFFF);
    EXPECT_EQ(io.read32(0x080), 0x77FFFFFFu);
    // A byte write is stored unfiltered, so bits 11 and 15 read back as 1 here.
    io.write8(0x083, 0xFF);
    EXPECT_EQ(io.read16(0x082), 0xFFFF);
    io.write16(0x088, 0x0155);
    EXPECT_EQ(io.read16(0x088), 0x0155);
    io.write32(0x0A0, 0x11223344);
    EXPECT_EQ(io.read32(0x0A0), 0x11223344u);
  }
}

TEST(GbaIoTest, AffineReferenceWritesAreReportedToThePictureUnit) {
  struct Case {
    u32 offset;
    int width;
    bool bg3;
    bool y;
  };
  // Any byte of a 32-bit coordinate marks that coordinate as written, whatever the width: 0x02B is
  // the top byte of BG2X, and 0x02F that of BG2Y.
  const Case cases[] = {
      {0x028, 2, false, false}, {0x02A, 2, false, false}, {0x02C, 2, false, true}, {0x02F, 1, false, true},
      {0x02B, 1, false, false}, {0x038, 4, true, false},  {0x03C, 4, true, true},  {0x03F, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.offset << " width " << c.width);
    GbaPpu ppu;
    GbaIo io;
    io.ppu = &ppu;
    if (c.width == 1) io.write8(c.offset, 0x12);
    if (c.width == 2) io.write16(c.offset, 0x1234);
    if (c.width == 4) io.write32(c.offset, 0x12345678);
    const AffineReference& hit = c.bg3 ? ppu.bg3_ref : ppu.bg2_ref;
    const AffineReference& other = c.bg3 ? ppu.bg2_ref : ppu.bg3_ref;
    EXPECT_EQ(hit.x_written, !c.y);
    EXPECT_EQ(hit.y_written, c.y);
    EXPECT_FALSE(other.x_written || other.y_written);
  }
  GbaPpu ppu;
  GbaIo io;
  io.ppu = &ppu;
  io.write16(0x030, 0x1234);  // BG3PA, not a reference point
  // An access is reported only if it lies wholly inside the reference registers. This one covers
  // 0x02F and 0x030, so BG2Y is not marked either.
  io.write16(0x02F, 0x1234);  // a halfword would run past BG2Y
  io.write16(0x03F, 0x1234);
  EXPECT_FALSE(ppu.bg3_ref.x_written || ppu.bg3_ref.y_written);
  EXPECT_FALSE(ppu.bg2_ref.x_written || ppu.bg2_ref.y_written);
}

// Stands in for a link device and records the traffic it receives. A read answers with 0xAB in the
// high byte and the low byte of the offset below it, so a result shows which register and which
// half it came from.
class FakeSerial : public GbaSerialDevice {
 public:
  struct Write {
    u32 offset;
    u16 value, mask;
    // Lets the recorded writes be compared as whole vectors, which checks their order as well as
    // their contents.
    bool operator==(const Write&) const = default;
  };
  u16 read16(u32 offset) override {
    reads.push_back(offset);
    return static_cast<u16>(0xAB00 | offset);
  }
  void write16(u32 offset, u16 value, u16 mask) override { writes.push_back({offset, value, mask}); }
  void tick(u32) override {}
  u32 cycles_until_next_event() const override { return 0xFFFFFFFF; }
  void connection_changed() override { ++connection_changes; }
  const char* device_name() const override { return "fake"; }
  std::vector<u32> reads;
  std::vector<Write> writes;
  int connection_changes = 0;
};

TEST(GbaIoSerialTest, AttachedDeviceTakesTheSerialRegisters) {
  GbaIo io;
  FakeSerial link;
  io.set_serial_device(&link);
  EXPECT_EQ(link.owner, &io);
  EXPECT_EQ(link.connection_changes, 1);
  EXPECT_EQ(io.read16(0x128), 0xAB28);
  // The device sees halfword accesses only. A byte read asks for the even offset 0x120 and takes
  // the high half, 0xAB.
  EXPECT_EQ(io.read8(0x121), 0xAB);
  EXPECT_EQ(io.read8(0x134), 0x34);
  EXPECT_EQ(io.read32(0x120), 0xAB22AB20u);
  io.write16(0x128, 0x4081);
  io.write8(0x121, 0xCD);
  io.write8(0x134, 0x0F);
  io.write32(0x120, 0x11112222);
  // Byte writes arrive at the even offset with the value shifted into its lane and a mask naming
  // the valid bits: 0xCD at 0x121 becomes 0xCD00 with mask 0xFF00. A word arrives as two
  // halfwords, low one first.
  const std::vector<FakeSerial::Write> expected = {
      {0x128, 0x4081, 0xFFFF}, {0x120, 0xCD00, 0xFF00}, {0x134, 0x000F, 0x00FF},
      {0x120, 0x2222, 0xFFFF}, {0x122, 0x1111, 0xFFFF},
  };
  EXPECT_EQ(link.writes, expected);
  for (u32 o = 0x120; o <= 0x12B; ++o) EXPECT_EQ(io.regs[o], 0) << o;
  // The same 0x4081 starts the built-in transfer when no device is attached; with one attached,
  // the block leaves its own transfer state alone.
  EXPECT_FALSE(io.sio_active);
  // Outside the serial range the file answers as usual.
  io.write16(0x12C, 0x7777);
  EXPECT_EQ(io.read16(0x12C), 0x7777);
  link.request_irq();
  EXPECT_EQ(io.if_reg(), kIrqSerial);
}

TEST(GbaIoSerialTest, DevicesAttachDetachAndLeaveOnDestruction) {
  GbaIo io;
  FakeSerial first;
  io.set_serial_device(&first);
  // Attaching the current device again changes nothing, so no second notification is sent.
  io.set_serial_device(&first);
  EXPECT_EQ(first.connection_changes, 1);
  GbaIo other;
  // A device has at most one owner, and a second block has to wait until it is detached.
  EXPECT_THROW(other.set_serial_device(&first), std::logic_error);
  {
    FakeSerial second;
    // Replacing a device detaches the old one first: its owner is cleared and it is told of the
    // change.
    io.set_serial_device(&second);
    EXPECT_EQ(first.owner, nullptr);
    EXPECT_EQ(first.connection_changes, 2);
    EXPECT_EQ(io.serial, &second);
    // Set by hand so that the check after the scope can show the flag being cleared when the
    // device goes away.
    io.sio_active = true;
  }
  // The destructor of the attached device unhooks it, so the block is not left with a pointer to a
  // dead object.
  EXPECT_EQ(io.serial, nullptr);
  EXPECT_FALSE(io.sio_active);
  io.set_serial_device(&first);
  io.set_serial_device(nullptr);
  EXPECT_EQ(first.owner, nullptr);
  EXPECT_EQ(io.serial, nullptr);
}

TEST(GbaIoSerialTest, InternalClockTransferStartsOnceWithItsDuration) {
  struct Case {
    u16 siocnt;
    bool starts;
    u32 cycles;
  };
  // Bits 0 and 7 together start a transfer. Bit 12 selects 32 bits instead of 8, and bit 1 selects
  // 8 cycles per bit instead of 64: 0x4081 takes 8 * 64 = 512, and 0x1083 takes 32 * 8 = 256.
  const Case cases[] = {
      {0x4081, true, 512}, {0x0083, true, 64}, {0x1081, true, 2048},
      {0x1083, true, 256}, {0x0080, false, 0},  // external clock
      {0x0001, false, 0},                       // no start bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.siocnt);
    GbaIo io;
    io.write16(0x128, c.siocnt);
    EXPECT_EQ(io.read16(0x128), c.siocnt);
    EXPECT_EQ(io.sio_active, c.starts);
    EXPECT_EQ(io.sio_remaining, c.cycles);
  }
  GbaIo io;
  io.write16(0x128, 0x0081);
  // Marks a transfer near its end; a restart would put 512 back here.
  io.sio_remaining = 5;
  // Clearing the start bit does not cancel the running transfer, so the next write finds it still
  // active and leaves its remaining time alone.
  io.write16(0x128, 0x0001);
  io.write16(0x128, 0x0081);  // a new start while the first still runs
  EXPECT_EQ(io.sio_remaining, 5u);
  io.write8(0x128, 0x81);
  EXPECT_EQ(io.sio_remaining, 5u);
}

TEST(GbaIoTest, AccessesOutsideTheFileReadZeroAndCount) {
  GbaIo io;
  // Nonzero bytes at the very end expose an access that straddles the edge and still reads or
  // writes the part inside.
  io.regs[0x3FE] = 0x11;
  io.regs[0x3FF] = 0x22;
  struct Case {
    u32 offset;
    int width;
    bool write;
    bool counted;
  };
  // An access counts as outside if any byte of it passes 0x3FF. The offsets near 0xFFFFFFFF check
  // for wraparound: 0xFFFFFFFE + 4 is 2 in 32 bits, which a plain end comparison would accept. The
  // byte write at 0x410 is dropped without being counted.
  const Case cases[] = {
      {0x3FF, 2, false, true},     {0x3FD, 4, false, true},  {0x400, 1, false, true},      {0x3FF, 2, true, true},
      {0x3FE, 4, true, true},      {0x400, 1, true, true},   {0x410, 1, true, false},      {0x3FF, 1, false, false},
      {0x3FE, 2, false, false},    {0x3FC, 4, false, false}, {0xFFFFFFFF, 2, false, true}, {0xFFFFFFFE, 4, true, true},
      {0x00FFFFFF, 1, true, true},
  };
  u64 expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.offset << " width " << c.width << " write " << c.write);
    if (c.write) {
      if (c.width == 1) io.write8(c.offset, 0xEE);
      if (c.width == 2) io.write16(c.offset, 0xEEEE);
      if (c.width == 4) io.write32(c.offset, 0xEEEEEEEE);
    } else {
      u32 v = c.width == 1 ? io.read8(c.offset) : c.width == 2 ? io.read16(c.offset) : io.read32(c.offset);
      if (c.counted) {
        EXPECT_EQ(v, 0u);
      }
    }
    if (c.counted) ++expected;
    EXPECT_EQ(io.io_unhandled, expected);
  }
  EXPECT_EQ(io.regs[0x3FE], 0x11);
  EXPECT_EQ(io.regs[0x3FF], 0x22);
  EXPECT_EQ(io.read16(0x3FE), 0x2211);
}

TEST(IoWarningLimiterTest, PrintsEachKeyOnceAndNoticesTheLimitOnce) {
  using V = IoWarningLimiter::Verdict;
  IoWarningLimiter limiter;
  // Sixty-four distinct keys fill the limiter. After that a known key stays silent, the first new
  // one yields the suppression notice, and later new ones are silent too.
  for (u32 i = 0; i < 64; ++i) EXPECT_EQ(limiter.admit(IoWarningLimiter::key(0x400 + i, 2, false)), V::kPrint);
  EXPECT_EQ(limiter.admit(IoWarningLimiter::key(0x400, 2, false)), V::kSilent);
  EXPECT_EQ(limiter.admit(IoWarningLimiter::key(0x400, 2, true)), V::kPrintSuppressionNotice);
  EXPECT_EQ(limiter.admit(IoWarningLimiter::key(0x401, 1, true)), V::kSilent);
  EXPECT_EQ(limiter.admit(IoWarningLimiter::key(0x400, 2, false)), V::kSilent);
  // Width and direction are part of the key.
  EXPECT_NE(IoWarningLimiter::key(0x400, 2, false), IoWarningLimiter::key(0x400, 4, false));
  // Fixes the packing: offset from bit 16 up, width in bits 8 to 15, and the write flag in bit 0.
  EXPECT_EQ(IoWarningLimiter::key(0x3FF, 2, true), (0x3FFull << 16) | (2 << 8) | 1);
}

TEST(GbaIoTest, PlainRegistersStoreEveryWidth) {
  GbaIo io;
  for (u32 offset : {0x000u, 0x008u, 0x040u, 0x050u, 0x204u, 0x200u}) {
    SCOPED_TRACE(offset);
    io.write16(offset, 0xA5C3);
    EXPECT_EQ(io.read16(offset), 0xA5C3);
    // Replaces the high byte only, turning 0xA5C3 into 0x7EC3.
    io.write8(offset + 1, 0x7E);
    EXPECT_EQ(io.read16(offset), 0x7EC3);
  }
  io.write32(0x010, 0xDEADBEEF);
  EXPECT_EQ(io.read32(0x010), 0xDEADBEEFu);
  EXPECT_EQ(io.read8(0x013), 0xDE);
}

}  // namespace
}  // namespace gba::test

namespace gba::test {
namespace {

// The verbose switch is read once per process, so the check runs in a fresh child process.
std::string verbose_warnings_of_a_fresh_process() {
  // Must be a writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/gba_io_warn_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "no temp file";
  // Has to come before the first unhandled access, or the switch would already have been read as
  // unset.
  setenv("HALVERN_VERBOSE_IO_WARNINGS", "1", 1);
  std::fflush(stderr);
  // From here on stderr writes into the temporary file. Both descriptors share one file position,
  // so it must be rewound before reading back.
  dup2(fd, 2);
  GbaIo io;
  io.read16(0x3FF);
  io.read16(0x3FF);  // same key: once only
  io.write16(0x3FF, 0xBEEF);
  // Covers 0x400 to 0x445. Without 0x410 that is 69 new keys on top of the two above, enough to
  // pass the limit of 64.
  for (u32 i = 0; i < 70; ++i) io.write8(0x400 + i, 0x5A);
  io.write8(0x410, 0xFF);  // accepted silently
  std::fflush(stderr);
  std::string text;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  unlink(path);
  return text;
}

TEST(GbaIoWarningDeathTest, VerboseModePrintsEachKeyOnceUpToTheLimit) {
  // The threadsafe style runs the test binary again for the child instead of only forking, which
  // provides the fresh process that the once-read switch needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The body runs in the child and reports through its exit code: 0 only if the captured text
  // matches exactly. A failed temporary file returns other text and so fails as well.
  EXPECT_EXIT(
      {
        const std::string text = verbose_warnings_of_a_fresh_process();
        std::string expected =
            "[gba:io] unhandled R2 @ 0x040003ff = 0x0 pc=0x00000000 cycles=0\n"
            "[gba:io] unhandled W2 @ 0x040003ff = 0xbeef pc=0x00000000 cycles=0\n";
        // 62 more distinct keys fill the set; 0x410 is no key at all.
        for (u32 offset = 0x400, printed = 0; printed < 62; ++offset) {
          // The skipped offset does not advance printed, so the 62 lines run from 0x400 to 0x43E,
          // and with the two above they make 64.
          if (offset == 0x410) continue;
          char line[128];
          std::snprintf(line, sizeof line, "[gba:io] unhandled W1 @ 0x%08x = 0x5a pc=0x00000000 cycles=0\n",
                        0x04000000u + offset);
          expected += line;
          ++printed;
        }
        expected +=
            "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter remains "
            "available\n";
        std::fprintf(stdout, "%s", text.c_str());
        std::exit(text == expected ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gba::test
