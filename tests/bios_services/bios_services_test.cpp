// The project's test BIOS, run in the reference interpreter: its services follow the retail
// behaviour, and those the emulated BIOS also serves give the same results over a table of
// inputs (signs, zero, the extremes).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bios/gba_bios.h"
#include "runtime/bios_hle/bios_hle.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"
#include "support/guest_image.h"

namespace {

constexpr u32 kCaller = 0x02000000;  // where the calling "swi n" sits
// The halfword where IntrWait finds its flags. It lies inside the 0x03007E00 block, so soft reset
// clears it too.
constexpr u32 kFlags = 0x03007FF8;

struct Regs {
  u32 r0 = 0, r1 = 0, r2 = 0, r3 = 0;
};

// Runs one service two ways: call() interprets the BIOS image instruction by instruction on cpu
// and bus, while emulated() hands the same registers to the hook through the global g_cpu. Tests
// compare the two results, or check memory and registers on the bus after call() alone.
class TestBios : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<u8> image = halvern::test::load_guest_rom("test_bios");
    ASSERT_EQ(image.size(), gba::GbaBios::kSize);
    std::memcpy(bios.image.data(), image.data(), image.size());
    bios.loaded = true;
    bus = std::make_unique<gba::GbaBus>();
    bus->bios = &bios;
    bus->io.ppu = &ppu;
    bus->io.bus = bus.get();
    halvern::set_active_bus(bus.get());
    halvern::set_active_ppu(&ppu);
  }
  void TearDown() override {
    // Mode and active pointers are global, so they are put back here; the pointers would otherwise
    // outlive the fixture's bus and ppu.
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    halvern::set_active_bus(nullptr);
    halvern::set_active_ppu(nullptr);
  }

  // SWI n from ARM code in system mode, run until the BIOS returns to the caller. Each time
  // the BIOS halts, wake() stands in for the interrupt that would end the halt.
  Regs call(u32 n, Regs in, const std::function<void()>& wake = {}) {
    // This is the ARM encoding of SWI with the number in bits 16 to 23, so n = 6 writes
    // 0xEF060000. Stored little-endian, the 6 lies at kCaller + 2, which is LR - 2 when LR is
    // kCaller + 4.
    bus->write32(kCaller, 0xEF000000u | (n << 16));  // the comment byte is read back at LR - 2
    cpu = armv4t::CPUState{};
    cpu.cpsr.mode = armv4t::kModeSystem;
    cpu.r[0] = in.r0, cpu.r[1] = in.r1, cpu.r[2] = in.r2, cpu.r[3] = in.r3;
    // r4 to r12 get distinct values, 0x1004 to 0x100C, so the check after the loop can tell which
    // register a service failed to restore.
    for (u32 i = 4; i < 13; ++i) cpu.r[i] = 0x1000 + i;
    cpu.r[13] = 0x03007F00;
    cpu.r[14] = 0xCAFE0000;
    cpu.r13_bank[3] = 0x03007FE0;
    // The run begins at the exception entry, not at the SWI itself; the word at kCaller is there
    // only to be read as data.
    armv4t::Interpreter::enter_swi(cpu, kCaller + 4, false);
    halts = 0;
    // The limit turns a service that never returns into a failed check below instead of a hung
    // test.
    for (u64 steps = 0; steps < 2'000'000; ++steps) {
      // The address alone is not enough: the return must also have restored the caller's mode.
      if (cpu.r[15] == kCaller + 4 && cpu.cpsr.mode == armv4t::kModeSystem) break;
      // Checked before the next fetch, because a halted CPU must not execute. Without a wake
      // callback the halt simply ends. No interrupt handler runs here, so a callback has to set
      // the flags that a handler would have set.
      if (bus->io.halted) {
        ++halts;
        bus->io.halted = false;
        if (wake) wake();
      }
      const u32 pc = cpu.r[15];
      // The BIOS can be read only while the program counter is inside its 16 KB, so this is
      // refreshed before every fetch.
      bus->bios_readable = pc < 0x4000;
      const armv4t::Instr i = cpu.thumb ? armv4t::ThumbDecoder::decode(bus->read16(pc), pc)
                                        : armv4t::ArmDecoder::decode(bus->read32(pc), pc);
      u32 cycles = 0;
      const armv4t::StepResult r = armv4t::Interpreter::step(cpu, *bus, i, &cycles);
      // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void and
      // this one returns registers.
      EXPECT_TRUE(r == armv4t::StepResult::Normal || r == armv4t::StepResult::PcWritten ||
                  r == armv4t::StepResult::ExceptionReturn)
          << "step result " << static_cast<int>(r) << " at 0x" << std::hex << pc;
    }
    EXPECT_EQ(cpu.r[15], kCaller + 4) << "swi " << n << " did not return";
    for (u32 i = 4; i < 13; ++i) EXPECT_EQ(cpu.r[i], 0x1000 + i) << "swi " << n << " changed r" << i;
    EXPECT_EQ(cpu.r[13], 0x03007F00u);
    EXPECT_EQ(cpu.r[14], 0xCAFE0000u);
    return {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]};
  }

  // The same call through the emulated BIOS.
  Regs emulated(u32 n, Regs in) {
    gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
    std::memset(&g_cpu, 0, sizeof g_cpu);
    // System mode, ARM state and interrupts enabled, matching the mode that call() sets up.
    g_cpu.cpsr = 0x1F;
    g_cpu.R[0] = in.r0, g_cpu.R[1] = in.r1, g_cpu.R[2] = in.r2, g_cpu.R[3] = in.r3;
    // The hook must both exist and report the call as handled; the first operand keeps a null hook
    // from being called.
    EXPECT_TRUE(g_bios_hle_hook && g_bios_hle_hook(n, n)) << "swi " << n << " is emulated";
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    return {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3]};
  }

  gba::GbaBios bios;
  gba::GbaPpu ppu;
  std::unique_ptr<gba::GbaBus> bus;
  armv4t::CPUState cpu;
  int halts = 0;
};

// Gives the register bit pattern of a signed operand: -7 becomes 0xFFFFFFF9.
u32 u(s32 v) { return static_cast<u32>(v); }

TEST_F(TestBios, DivisionAgreesWithTheEmulatedBios) {
  const s32 cases[][2] = {
      {0, 1},        {7, 2},           {7, -2},          {-7, 2},     {-7, -2},          {100, 3},
      {-100, 3},     {5, 0},           {-5, 0},          {0, 0},      {INT32_MIN, -1},   {INT32_MIN, 1},
      {INT32_MIN, 2}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {-1, INT32_MIN}, {INT32_MAX, 1},
      {INT32_MAX, -1}, {1, INT32_MAX},  {123456789, 1000}, {-123456789, 1000}, {65536, 256},
  };
  // The table holds no expected results, because x / 0 and INT32_MIN / -1 are undefined in C++;
  // the two BIOSes are compared with each other instead. r2 and r3 start with junk, so a result
  // that only one side writes shows up as a difference.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c[0]) + " / " + std::to_string(c[1]));
    const Regs bios_div = call(6, {u(c[0]), u(c[1]), 0x22, 0x33});
    const Regs hle_div = emulated(6, {u(c[0]), u(c[1]), 0x22, 0x33});
    EXPECT_EQ(bios_div.r0, hle_div.r0);
    EXPECT_EQ(bios_div.r1, hle_div.r1);
    EXPECT_EQ(bios_div.r3, hle_div.r3);
    // DivArm takes the operands the other way round.
    const Regs bios_arm = call(7, {u(c[1]), u(c[0]), 0x22, 0x33});
    const Regs hle_arm = emulated(7, {u(c[1]), u(c[0]), 0x22, 0x33});
    EXPECT_EQ(bios_arm.r0, hle_arm.r0);
    EXPECT_EQ(bios_arm.r1, hle_arm.r1);
    EXPECT_EQ(bios_arm.r3, hle_arm.r3);
    EXPECT_EQ(bios_arm.r0, bios_div.r0);
  }
  // The digits a number printer gets: 1234 by ten, three times.
  Regs r = call(6, {1234, 10});
  EXPECT_EQ(r.r0, 123u);
  EXPECT_EQ(r.r1, 4u);
}

TEST_F(TestBios, SquareRootAgreesWithTheEmulatedBios) {
  const u32 cases[] = {0,     1,     2,          3,          4,          15,         16,         17,
                       99,    100,   65535,      65536,      0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF,
                       12345, 99999, 1000000000, 0x40000000, 0x3FFFFFFF, 123456789};
  for (u32 x : cases) {
    SCOPED_TRACE(x);
    const Regs b = call(8, {x});
    const Regs h = emulated(8, {x});
    EXPECT_EQ(b.r0, h.r0);
    // Widened to 64 bits for the bounds: for 0xFFFFFFFF the root is 65535, and 65536 squared would
    // wrap to 0 in 32 bits.
    const u64 root = b.r0;
    EXPECT_LE(root * root, x);
    EXPECT_GT((root + 1) * (root + 1), x);
  }
}

// The calls the emulation leaves to the BIOS.
TEST_F(TestBios, IntrWaitTakesTheWantedFlagsAndCanDiscardOldOnes) {
  bus->write16(kFlags, 0x0003);  // VBlank and HBlank already flagged
  call(4, {0, 0x0001});           // keep old flags: returns at once
  EXPECT_EQ(halts, 0);
  EXPECT_EQ(bus->read16(kFlags), 0x0002) << "only the wanted flag is taken";
  EXPECT_EQ(bus->io.read16(0x208), 1) << "IME is set";

  bus->write16(kFlags, 0x0001);
  // The callback ORs the flag in, as a handler would, so flags already pending are kept.
  call(4, {1, 0x0001}, [&] { bus->write16(kFlags, bus->read16(kFlags) | 0x0001); });
  EXPECT_EQ(halts, 1) << "the old flag was discarded, so it waited for a new one";
  EXPECT_EQ(bus->read16(kFlags), 0);

  // VBlankIntrWait: an HBlank wakes the CPU but does not end the wait.
  int wakes = 0;
  // The flags start at 0 here. The first wake leaves 0x0002 and the wait goes on; the second makes
  // it 0x0003, and taking VBlank leaves 0x0002.
  call(5, {}, [&] { bus->write16(kFlags, bus->read16(kFlags) | (++wakes == 1 ? 0x0002 : 0x0001)); });
  EXPECT_EQ(halts, 2);
  EXPECT_EQ(bus->read16(kFlags), 0x0002);
}

TEST_F(TestBios, HaltAndStopWaitForAnInterrupt) {
  call(2, {});
  EXPECT_EQ(halts, 1);
  // call() resets halts, so the count is 1 again and not 2.
  call(3, {});
  EXPECT_EQ(halts, 1);
}

TEST_F(TestBios, RegisterRamResetClearsWhatItsFlagsName) {
  bus->write32(0x02000100, 0x11111111);
  bus->write32(0x03000100, 0x22222222);
  bus->write32(0x03007E10, 0x33333333);  // the BIOS's own block stays
  bus->write16(0x05000002, 0x4444);
  bus->write16(0x06000002, 0x5555);
  bus->write16(0x07000002, 0x6666);
  bus->io.write16(0x000, 0x0403);
  bus->io.write16(0x008, 0x1234);  // BG0CNT
  bus->io.write16(0x200, 0x0001);  // IE
  // Bits 0x01 and 0x04 name the RAM at 0x02000000 and the palette. The other areas were filled as
  // well, to show that unnamed ones keep their contents.
  call(1, {0x01 | 0x04});
  EXPECT_EQ(bus->read32(0x02000100), 0u);
  EXPECT_EQ(bus->read32(0x03000100), 0x22222222u);
  EXPECT_EQ(bus->read16(0x05000002), 0u);
  EXPECT_EQ(bus->read16(0x06000002), 0x5555u);
  EXPECT_EQ(bus->io.read16(0x000), 0x0080) << "forced blank in every case";
  EXPECT_EQ(bus->io.read16(0x008), 0x1234);

  // The stacks used by call() lie above 0x03007E00, in the part that clearing the 0x03000000 RAM
  // leaves alone; otherwise the service would wipe its own return data.
  call(1, {0x02 | 0x08 | 0x10 | 0x80});
  EXPECT_EQ(bus->read32(0x03000100), 0u);
  EXPECT_EQ(bus->read32(0x03007E10), 0x33333333u);
  EXPECT_EQ(bus->read16(0x06000002), 0u);
  EXPECT_EQ(bus->read16(0x07000002), 0u);
  EXPECT_EQ(bus->io.read16(0x008), 0);
  EXPECT_EQ(bus->io.read16(0x200), 0);
  // 0x0100 is 1.0 in 8.8 fixed point, so this register does not reset to zero like the others.
  EXPECT_EQ(bus->io.read16(0x020), 0x0100) << "BG2PA back to its power-on value";
}

// Needs its own loop, because call() expects a return to the caller with registers kept, while
// this service ends at the cartridge entry with them cleared.
TEST_F(TestBios, SoftResetRestartsTheCartridgeWithAClearedBlock) {
  for (u32 a = 0x03007E00; a < 0x03008000; a += 4) bus->write32(a, 0xA5A5A5A5);
  // This byte picks the restart address, and zero means the cartridge. It has to follow the fill,
  // which would leave 0xA5 here.
  bus->write8(0x03007FFA, 0);
  bus->write32(kCaller, 0xEF000000u);  // swi 0
  cpu = armv4t::CPUState{};
  cpu.cpsr.mode = armv4t::kModeSystem;
  for (u32 i = 0; i < 13; ++i) cpu.r[i] = 0x77;
  cpu.r13_bank[3] = 0x03007FE0;
  armv4t::Interpreter::enter_swi(cpu, kCaller + 4, false);
  for (int steps = 0; steps < 100000 && cpu.r[15] != 0x08000000; ++steps) {
    const u32 pc = cpu.r[15];
    bus->bios_readable = pc < 0x4000;
    u32 cycles = 0;
    armv4t::Interpreter::step(cpu, *bus, armv4t::ArmDecoder::decode(bus->read32(pc), pc), &cycles);
  }
  // Fatal, since the checks below mean nothing if the step limit ran out first.
  ASSERT_EQ(cpu.r[15], 0x08000000u);
  EXPECT_EQ(cpu.cpsr.mode, armv4t::kModeSystem);
  EXPECT_FALSE(cpu.thumb);
  for (u32 i = 0; i < 13; ++i) EXPECT_EQ(cpu.r[i], 0u) << i;
  EXPECT_EQ(cpu.r[13], 0x03007F00u);
  for (u32 a = 0x03007E00; a < 0x03008000; a += 4) ASSERT_EQ(bus->read32(a), 0u) << std::hex << a;
}

}  // namespace
