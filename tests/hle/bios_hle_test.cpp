// The emulated BIOS calls over boundary inputs, with their cycle charges, run
// through the installed hook over a flat logged memory.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "encoders.h"
#include "runtime/bios_hle/bios_hle.h"
#include "hle_fakes.h"

using namespace hle_test;

namespace {

// The source lies in work RAM and the destination in video memory, where real hardware can't store
// single bytes. That is why the video-memory variants below are also checked for having made no
// byte writes.
constexpr u32 kSrc = 0x02000000;
constexpr u32 kDst = 0x06000000;

// The installed hook, the emulated registers, the access log and the tick counter are globals
// shared by the tests. SetUp resets them and installs the hook. A test then fills memory, loads R0
// to R3 with regs(), runs swi() and inspects what is left. TearDown switches back to LLE so that
// the hook doesn't stay installed for later tests.
class BiosHle : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
  }
  void TearDown() override { gba::bios_hle_set_mode(gba::BiosHleMode::LLE); }

  // Runs one SWI through the hook; the result must be "handled".
  void swi(u32 number) {
    // Clearing here means that the log and the cycle count checked after a call belong to that
    // call alone, even when one test makes several. Registers and memory are not cleared, so they
    // carry over between calls.
    g_log.clear();
    g_ticked = 0;
    // A fatal assertion returns from this helper only. The calling test still goes on to its own
    // checks.
    ASSERT_NE(g_bios_hle_hook, nullptr);
    ASSERT_EQ(g_bios_hle_hook(number, number), 1) << "swi " << number;
  }
  // Arguments left out are written as 0, so a test that wants to prove a register is preserved has
  // to pass a nonzero marker for it.
  void regs(u32 r0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
    g_cpu.R[0] = r0, g_cpu.R[1] = r1, g_cpu.R[2] = r2, g_cpu.R[3] = r3;
  }
};

TEST_F(BiosHle, ModesInstallAndNameTheHook) {
  EXPECT_EQ(gba::bios_hle_mode(), gba::BiosHleMode::HLE);
  EXPECT_STREQ(gba::bios_hle_mode_name(gba::BiosHleMode::HLE), "HLE (with LLE fallback)");
  EXPECT_STREQ(gba::bios_hle_mode_name(gba::BiosHleMode::LLE), "LLE (recompiled BIOS)");
  // A number without a mode of its own must still give a printable name.
  EXPECT_STREQ(gba::bios_hle_mode_name(static_cast<gba::BiosHleMode>(7)), "unknown");
  gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
  EXPECT_EQ(g_bios_hle_hook, nullptr);
  gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
  EXPECT_NE(g_bios_hle_hook, nullptr);
  // Setting mode 2 takes the hook out, as LLE does, yet the getter reports the raw value back
  // unchanged.
  gba::bios_hle_set_mode(static_cast<gba::BiosHleMode>(2));
  EXPECT_EQ(g_bios_hle_hook, nullptr);
  EXPECT_EQ(static_cast<u32>(gba::bios_hle_mode()), 2u);
}

TEST_F(BiosHle, CallsLeftToTheBiosAreDeclinedUntouched) {
  // None of these overlap with 6 to 25 and 31, the calls that the other tests expect to be
  // handled.
  for (u32 n : {0u, 1u, 2u, 3u, 4u, 5u, 26u, 27u, 28u, 29u, 30u, 32u, 0x1Au, 0xFFu}) {
    regs(0x11, 0x22, 0x33, 0x44);
    g_log.clear();
    g_ticked = 0;
    // The hook is called directly because swi() insists on a result of 1. A result of 0 passes the
    // call on, so the arguments must still be in the registers, with no memory access made and no
    // cycles charged.
    EXPECT_EQ(g_bios_hle_hook(n, n), 0) << n;
    EXPECT_EQ(g_cpu.R[0], 0x11u);
    EXPECT_EQ(g_cpu.R[3], 0x44u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_ticked, 0u);
  }
}

TEST_F(BiosHle, BootSkipLeavesTheStateTheBiosLeaves) {
  // Nonzero markers everywhere show which registers the boot skip really writes and which it
  // leaves alone.
  for (u32 i = 0; i < 16; ++i) g_cpu.R[i] = 0xAA00 + i;
  for (u32 b = 0; b < 6; ++b) g_cpu.spsr_bank[b] = 0x55, g_cpu.r13_bank[b] = 0x77, g_cpu.r14_bank[b] = 0x99;
  poke32(0x03007FFC, 0xDEADBEEF);
  gba::bios_hle_boot_skip(0x08000000);
  for (u32 i = 0; i <= 12; ++i) EXPECT_EQ(g_cpu.R[i], 0u) << i;
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.R[14], 0u);
  EXPECT_EQ(g_cpu.R[15], 0x08000000u);
  // 0x1F is System mode in ARM state, with both interrupt disable bits clear.
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  // System mode shares the User bank, so bank 0 has to agree with the live R13. Banks 2 and 3
  // receive the interrupt and supervisor stacks.
  EXPECT_EQ(g_cpu.r13_bank[0], 0x03007F00u);
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
  EXPECT_EQ(g_cpu.r13_bank[3], 0x03007FE0u);
  EXPECT_EQ(g_cpu.r14_bank[2], 0u);
  EXPECT_EQ(g_cpu.r14_bank[3], 0u);
  EXPECT_EQ(g_cpu.r13_bank[1], 0x77u);  // FIQ bank untouched
  // The live R14 is cleared, but its copy in bank 0 keeps the marker, and so does the saved status
  // in bank 2.
  EXPECT_EQ(g_cpu.r14_bank[0], 0x99u);
  EXPECT_EQ(g_cpu.spsr_bank[2], 0x55u);
  EXPECT_EQ(peek32(0x03007FFC), 0u);
  ASSERT_GE(g_log.size(), 2u);
  // The order matters here: the word at 0x03007FFC, where the BIOS looks up the game's interrupt
  // handler, is cleared first, and the boot flag is the very last write.
  EXPECT_EQ(g_log[g_log.size() - 2], (Access{'w', 4, 0x03007FFC, 0}));
  EXPECT_EQ(g_log.back(), (Access{'w', 1, 0x04000300, 1}));  // POSTFLG: booted
}

// ---- Division ---------------------------------------------------------------

struct DivCase {
  // n and d are the operands. The rest is the expected quotient in R0, remainder in R1, absolute
  // quotient in R3 and cycle charge.
  s32 n, d;
  u32 r0, r1, r3, cycles;
};

TEST_F(BiosHle, DivAndDivArmOverBoundaryOperands) {
  // The charge is 13 * k + 11, where k is the bit length of n minus that of d, both taken as raw
  // 32-bit patterns. For 100 / 3 that is 7 - 2 = 5, giving 76. A negative operand counts as 32
  // bits, so -7 / 2 has k = 32 - 2 = 30. Division by zero returns 1 or -1 with n as the remainder,
  // and INT32_MIN / -1 wraps to 0x80000000.
  const DivCase cases[] = {
      {7, -2, static_cast<u32>(-3), 1, 3, 24},
      {-7, 2, static_cast<u32>(-3), static_cast<u32>(-1), 3, 13 * 30 + 11},
      {-7, -2, 3, static_cast<u32>(-1), 3, 24},
      {100, 3, 33, 1, 33, 13 * 5 + 11},
      {0, 5, 0, 0, 0, 24},
      {0, 0, 1, 0, 1, 24},
      {-5, 0, 0xFFFFFFFFu, static_cast<u32>(-5), 1, 427},
      {5, 0, 1, 5, 1, 13 * 3 + 11},
      {0x7FFFFFFF, 0, 1, 0x7FFFFFFF, 1, 13 * 31 + 11},
      {INT32_MIN, -1, 0x80000000u, 0, 0x80000000u, 24},
      {INT32_MIN, 1, 0x80000000u, 0, 0x80000000u, 13 * 31 + 11},
      {1, 0x40000000, 0, 1, 0, 24},  // k below 1 counts as 1
  };
  for (const DivCase& c : cases) {
    // R2 holds a marker because the call must leave it alone, while R3 starts at 0 and is
    // overwritten with the absolute quotient.
    regs(static_cast<u32>(c.n), static_cast<u32>(c.d), 0x1234, 0);
    swi(6);
    EXPECT_EQ(g_cpu.R[0], c.r0) << c.n << "/" << c.d;
    EXPECT_EQ(g_cpu.R[1], c.r1) << c.n << "/" << c.d;
    EXPECT_EQ(g_cpu.R[3], c.r3) << c.n << "/" << c.d;
    EXPECT_EQ(g_cpu.R[2], 0x1234u);
    EXPECT_EQ(g_ticked, c.cycles) << c.n << "/" << c.d;

    // Call 7 takes the same operands in swapped registers, divisor in R0 and dividend in R1, and
    // must match call 6 in results and in cost.
    regs(static_cast<u32>(c.d), static_cast<u32>(c.n), 0x1234, 0);
    swi(7);
    EXPECT_EQ(g_cpu.R[0], c.r0) << "arm " << c.n << "/" << c.d;
    EXPECT_EQ(g_cpu.R[1], c.r1);
    EXPECT_EQ(g_cpu.R[3], c.r3);
    EXPECT_EQ(g_ticked, c.cycles);
  }
}

// ---- Square root --------------------------------------------------------------

TEST_F(BiosHle, SqrtResultsAndModelledCost) {
  struct Case {
    u32 x, root, cycles;
  };
  // Costs for 0, 1 and 2 traced by hand through the Newton model.
  const Case cases[] = {{0, 0, 53}, {1, 1, 34}, {2, 1, 67}};
  for (const Case& c : cases) {
    regs(c.x, 0x11, 0x22, 0x33);
    swi(8);
    EXPECT_EQ(g_cpu.R[0], c.root) << c.x;
    EXPECT_EQ(g_ticked, c.cycles) << c.x;
    // R1 and R3 must come back unchanged, whatever the modelled routine would use as scratch.
    EXPECT_EQ(g_cpu.R[1], 0x11u);
    EXPECT_EQ(g_cpu.R[3], 0x33u);
  }
  // These sit on and around perfect squares. 0xFFFE0001 is 65535 squared, the largest square that
  // fits 32 bits, and 0xFFFE0000 is one below it, so its root must drop to 65534.
  std::vector<u32> xs = {3, 4, 99, 100, 101, 0x3FFFFFFF, 0x40000000, 0xFFFE0001, 0xFFFE0000, 0xFFFFFFFF};
  std::mt19937 rng(9);
  // The random shift spreads the inputs over all bit lengths; unshifted values would nearly all be
  // large. The fixed seed repeats the same inputs on each run.
  for (int i = 0; i < 2000; ++i) xs.push_back(rng() >> (rng() % 32));
  for (u32 x : xs) {
    regs(x);
    swi(8);
    // 64 bits are needed for the upper check: with a root of 65535, (r + 1) squared is
    // 0x100000000, which would wrap to 0 in 32 bits.
    const u64 r = g_cpu.R[0];
    EXPECT_LE(r * r, x) << x;
    EXPECT_GT((r + 1) * (r + 1), x) << x;
    EXPECT_GT(g_ticked, 0u);
  }
}

// ---- Arctangent ---------------------------------------------------------------

double angle_units(double radians) { return radians * 32768.0 / M_PI; }

TEST_F(BiosHle, ArcTanOfZeroAndAgainstTheHostOverItsRange) {
  regs(0, 9, 9, 9);
  swi(9);
  EXPECT_EQ(g_cpu.R[0], 0u);
  EXPECT_EQ(g_cpu.R[1], 0u);
  EXPECT_EQ(g_cpu.R[3], 0xA2F9u);
  EXPECT_EQ(g_ticked, 37u + 8u);  // every product is zero
  EXPECT_EQ(g_cpu.R[2], 9u);

  // The input is a tangent with 14 fraction bits, so 0x4000 is 1.0 and the sweep covers -45 to 45
  // degrees, or results of about -0x2000 to 0x2000.
  for (s32 i = -0x4000; i <= 0x4000; i += 0x100) {
    regs(static_cast<u32>(i));
    swi(9);
    const s32 got = static_cast<s32>(g_cpu.R[0]);
    // A full turn is 65536 units, so a tolerance of 12 is about 0.07 degrees.
    EXPECT_NEAR(got, angle_units(std::atan(i / 16384.0)), 12) << i;
    EXPECT_EQ(got, static_cast<s16>(got)) << "sign-extended 16 bits";
    EXPECT_GT(g_ticked, 37u + 8u - 1u);
    // Together the two bounds allow 8 to 32 cycles on top of the fixed 37; the zero input above
    // sits at the bottom of that range.
    EXPECT_LE(g_ticked, 37u + 32u);
  }
}

TEST_F(BiosHle, ArcTan2AxesAndEveryOctant) {
  struct Axis {
    s32 x, y;
    u32 angle;
  };
  // On an axis the angle is a constant: a quarter turn is 0x4000, and the origin gives 0. These
  // cases cost a flat 11 cycles, far below the general path.
  for (const Axis& a : {Axis{1, 0, 0}, Axis{0, 0, 0}, Axis{-1, 0, 0x8000}, Axis{0, 5, 0x4000}, Axis{0, -5, 0xC000}}) {
    regs(static_cast<u32>(a.x), static_cast<u32>(a.y), 0x77, 0);
    swi(10);
    EXPECT_EQ(g_cpu.R[0], a.angle) << a.x << "," << a.y;
    EXPECT_EQ(g_cpu.R[1], static_cast<u32>(a.y));
    EXPECT_EQ(g_cpu.R[3], 0x170u);
    EXPECT_EQ(g_ticked, 11u);
  }
  // One point in each octant, both sides of every diagonal.
  const s32 points[][2] = {{100, 30},  {30, 100},  {-30, 100},  {-100, 30},  {-100, -30}, {-30, -100},
                           {30, -100}, {100, -30}, {100, 100},  {-100, 100}, {-100, -100}, {100, -100},
                           {1000, 1},  {1, 1000},  {-1, -1000}, {-1000, -1}};
  for (const auto& p : points) {
    regs(static_cast<u32>(p[0]), static_cast<u32>(p[1]), 0x77, 0);
    swi(10);
    double want = angle_units(std::atan2(p[1], p[0]));
    // atan2 returns -pi to pi, while R0 holds 0 to 0xFFFF, so negative angles move up by a full
    // turn. For (100, -30) about -3040 becomes 62496.
    if (want < 0) want += 65536.0;
    double got = g_cpu.R[0];
    // Just below a full turn, as for (1000, -1), a small error could carry the result past the
    // wrap to near 0. Adding a turn compares the two as neighbours.
    if (want > 65000 && got < 500) got += 65536.0;
    EXPECT_NEAR(got, want, 12) << p[0] << "," << p[1];
    EXPECT_LE(g_cpu.R[0], 0xFFFFu);
    EXPECT_EQ(g_cpu.R[3], 0x170u);
    EXPECT_EQ(g_cpu.R[2], 0x77u);
    // 45 is 37 + 8, the lowest cost seen for the plain arctangent, so an off-axis point can't be
    // cheaper than that.
    EXPECT_GE(g_ticked, 45u);
  }
}

// ---- Copies ------------------------------------------------------------------

TEST_F(BiosHle, CpuSetCopyAndFillWithOddCounts) {
  for (u32 i = 0; i < 32; ++i) poke8(kSrc + i, static_cast<u8>(0x10 + i));
  // control holds the unit count in its low 21 bits, the fill flag in bit 24 and the word flag in
  // bit 26. read_width serves for the expected writes too.
  struct Case {
    u32 control;
    u32 reads, read_width, writes;
  };
  const Case cases[] = {
      {3, 3, 2, 3},                                // halfwords
      {5 | (1u << 26), 5, 4, 5},                   // words
      {3 | (1u << 24), 3, 2, 3},                   // halfword fill re-reads
      {3 | (1u << 24) | (1u << 26), 3, 4, 3},      // word fill
      {0, 0, 2, 0},
  };
  for (const Case& c : cases) {
    regs(kSrc, kDst, c.control);
    swi(11);
    const u32 count = c.control & 0x1FFFFF;
    const bool fill = c.control & (1u << 24);
    // The charge depends on the count alone, so three words cost the same 16 cycles as three
    // halfwords, and an empty call costs 10.
    EXPECT_EQ(g_ticked, 2 * count + 10);
    auto reads = accesses('r', c.read_width);
    auto writes = accesses('w', c.read_width);
    ASSERT_EQ(reads.size(), c.reads);
    ASSERT_EQ(writes.size(), c.writes);
    // The lists above are filtered by width, so the total is compared as well to catch stray
    // accesses of another width.
    EXPECT_EQ(g_log.size(), c.reads + c.writes);
    for (u32 i = 0; i < count; ++i) {
      EXPECT_EQ(reads[i].address, fill ? kSrc : kSrc + i * c.read_width);
      EXPECT_EQ(writes[i].address, kDst + i * c.read_width);
    }
    // The pointers are not advanced, unlike in the decompression calls.
    EXPECT_EQ(g_cpu.R[0], kSrc);
    EXPECT_EQ(g_cpu.R[1], kDst);
    EXPECT_EQ(g_cpu.R[2], c.control);
  }
  // Halfword copy data lands intact; unaligned addresses go to the bus as given.
  regs(kSrc + 1, kDst + 3, 2);
  swi(11);
  EXPECT_EQ(accesses('r', 2)[0].address, kSrc + 1);
  EXPECT_EQ(accesses('w', 2)[1].address, kDst + 5);
}

TEST_F(BiosHle, CpuFastSetCopiesExactlyTheCount) {
  for (u32 i = 0; i < 64; ++i) poke8(kSrc + i, static_cast<u8>(i));
  // The 0xEE guard bytes reveal a write past the requested count. With a count of 3, rounding up
  // to a block of eight words would overwrite the byte at offset 12.
  for (u32 i = 0; i < 64; ++i) poke8(kDst + i, 0xEE);
  regs(kSrc, kDst, 3);  // bit 26 clear: still words
  swi(12);
  EXPECT_EQ(peek(kDst, 12), peek(kSrc, 12));
  EXPECT_EQ(peek8(kDst + 12), 0xEE);
  EXPECT_EQ(g_ticked, 16u);
  EXPECT_EQ(accesses('w', 4).size(), 3u);
  // The fill takes its value from the second source word, so a call that ignored the source
  // address would fail. Five reads show that the source is read again for each word.
  regs(kSrc + 4, kDst, 5 | (1u << 24));
  swi(12);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(peek32(kDst + 4 * i), peek32(kSrc + 4)) << i;
  EXPECT_EQ(peek8(kDst + 20), 0xEE);
  EXPECT_EQ(accesses('r', 4).size(), 5u);
  EXPECT_EQ(g_ticked, 20u);
}

TEST_F(BiosHle, GetBiosChecksum) {
  regs(0, 0, 0x66, 0);
  swi(13);
  EXPECT_EQ(g_cpu.R[0], 0xBAAE187Fu);
  // R1 and R3 are overwritten along with the result, while R2 keeps its marker.
  EXPECT_EQ(g_cpu.R[1], 1u);
  EXPECT_EQ(g_cpu.R[2], 0x66u);
  EXPECT_EQ(g_cpu.R[3], 0x4000u);
  EXPECT_EQ(g_ticked, 45u);
}

// ---- Affine set-ups -----------------------------------------------------------

void put_bg_entry(u32 at, s32 cx, s32 cy, s16 dx, s16 dy, s16 sx, s16 sy, u16 angle) {
  // An entry fills 18 bytes, but entries start 20 bytes apart, so the last two are padding. The
  // centre has 8 fraction bits, as do the scales, where 256 means 1.0.
  poke32(at, static_cast<u32>(cx));
  poke32(at + 4, static_cast<u32>(cy));
  poke16(at + 8, static_cast<u16>(dx));
  poke16(at + 10, static_cast<u16>(dy));
  poke16(at + 12, static_cast<u16>(sx));
  poke16(at + 14, static_cast<u16>(sy));
  poke16(at + 16, angle);
}

TEST_F(BiosHle, BgAffineSetRotationsAndStartPoints) {
  // With no rotation and scale 1.0 the matrix is the identity. The screen point equals the texture
  // centre (120, 80), so both start coordinates come out as 0.
  put_bg_entry(kSrc, 120 << 8, 80 << 8, 120, 80, 256, 256, 0x0000);
  put_bg_entry(kSrc + 20, 64 << 8, 32 << 8, 16, 8, 512, 128, 0x40FF);  // quarter turn; low byte ignored
  regs(kSrc, kDst, 2);
  swi(14);
  // 10 fixed cycles plus 60 for each of the two entries.
  EXPECT_EQ(g_ticked, 130u);
  EXPECT_EQ(peek16(kDst + 0), 256);
  EXPECT_EQ(peek16(kDst + 2), 0);
  EXPECT_EQ(peek16(kDst + 4), 0);
  EXPECT_EQ(peek16(kDst + 6), 256);
  EXPECT_EQ(peek32(kDst + 8), 0u);
  EXPECT_EQ(peek32(kDst + 12), 0u);
  // 90 degrees, scale 2 and 0.5: A = 0, B = -2, C = 0.5, D = 0 (cos rounds to ~0).
  EXPECT_EQ(peek16(kDst + 16), 0);
  EXPECT_EQ(static_cast<s16>(peek16(kDst + 18)), -512);
  EXPECT_EQ(static_cast<s16>(peek16(kDst + 20)), 128);
  EXPECT_EQ(peek16(kDst + 22), 0);
  // x0 = (64 - (16*0 + 8*-2)) * 256 = 80 * 256; y0 = (32 - (16*0.5 + 0)) * 256 = 24 * 256.
  EXPECT_EQ(static_cast<s32>(peek32(kDst + 24)), 80 * 256);
  EXPECT_EQ(static_cast<s32>(peek32(kDst + 28)), 24 * 256);

  // The count is treated as signed: 0xFFFFFFFF is -1 and does nothing, just like 0.
  for (u32 count : {0u, 0xFFFFFFFFu}) {
    regs(kSrc, kDst, count);
    swi(14);
    EXPECT_EQ(g_ticked, 10u);
    EXPECT_TRUE(g_log.empty());
  }
}

TEST_F(BiosHle, ObjAffineSetWritesAtTheStride) {
  auto put = [](u32 at, s16 sx, s16 sy, u16 angle) {
    poke16(at, static_cast<u16>(sx));
    poke16(at + 2, static_cast<u16>(sy));
    poke16(at + 4, angle);
  };
  put(kSrc, 256, 256, 0x8000);  // half turn
  put(kSrc + 8, 128, 256, 0);
  // A stride of 8 puts the four parameters at offsets 0, 8, 16 and 24, which fits the gaps between
  // sprite attributes in OAM. The second matrix therefore starts 32 bytes on, at 0x07000026.
  regs(kSrc, 0x07000006, 2, 8);
  swi(15);
  // 10 fixed cycles plus 40 per matrix.
  EXPECT_EQ(g_ticked, 90u);
  EXPECT_EQ(static_cast<s16>(peek16(0x07000006)), -256);
  EXPECT_EQ(peek16(0x0700000E), 0);  // -sin(pi) truncates to 0
  EXPECT_EQ(peek16(0x07000016), 0);
  EXPECT_EQ(static_cast<s16>(peek16(0x0700001E)), -256);
  EXPECT_EQ(peek16(0x07000026), 128);
  EXPECT_EQ(peek16(0x0700003E), 256);
  // Eight halfwords for two matrices means that the bytes between the strides are not written.
  EXPECT_EQ(accesses('w', 2).size(), 8u);
  regs(kSrc, kDst, 0, 2);
  swi(15);
  EXPECT_EQ(g_ticked, 10u);
  EXPECT_TRUE(g_log.empty());
}

// ---- Bit unpacking -------------------------------------------------------------

TEST_F(BiosHle, BitUnPackWidthsOffsetsAndInvalidRecords) {
  constexpr u32 rec = 0x03000000;
  struct Case {
    u16 length;
    u8 sw, dw;
    u32 offset;
    std::vector<u8> in;
    std::vector<u32> out;  // words written
  };
  // Units are taken from the low bits of each byte and packed from the low end of each word.
  // 0b10100101 gives the bits 1, 0, 1, 0, 0, 1, 0, 1; with 3 for each set bit, the nibbles read
  // 0x30300303 from the top down.
  const std::vector<Case> cases = {
      // 1 bpp to 4 bpp, offset 2 added to nonzero units only.
      {1, 1, 4, 2, {0b10100101}, {0x30300303}},
      // Same with the zero-data flag: zeros get the offset too.
      {1, 1, 4, 0x80000002, {0b10100101}, {0x32322323}},
      // 2 bpp to 8 bpp over two bytes.
      {2, 2, 8, 0, {0xE4, 0x1B}, {0x03020100, 0x00010203}},
      // 4 bpp to 32 bpp: one word per unit.
      {1, 4, 32, 0, {0x5A}, {0x0A, 0x05}},
      // 8 bpp to 16 bpp, three bytes: the partly filled last word is not written.
      {3, 8, 16, 0, {1, 2, 3}, {0x00020001}},
  };
  for (const Case& c : cases) {
    reset();
    poke16(rec, c.length);
    poke8(rec + 2, c.sw);
    poke8(rec + 3, c.dw);
    poke32(rec + 4, c.offset);
    poke(kSrc, c.in);
    regs(kSrc, kDst, rec);
    swi(16);
    EXPECT_EQ(g_ticked, 45u);
    auto w = accesses('w', 4);
    // The size has to match before the loop, which indexes c.out by the number of writes.
    ASSERT_EQ(w.size(), c.out.size()) << int(c.sw) << "->" << int(c.dw);
    for (size_t i = 0; i < w.size(); ++i) {
      EXPECT_EQ(w[i].address, kDst + 4 * i);
      EXPECT_EQ(w[i].value, c.out[i]) << i;
    }
    // R0 moves past all source bytes, even those whose units never reached memory, while R1 counts
    // written words only. The three-byte case ends with R0 up by 3 and R1 up by 4.
    EXPECT_EQ(g_cpu.R[0], kSrc + c.length);
    EXPECT_EQ(g_cpu.R[1], kDst + 4 * static_cast<u32>(c.out.size()));
  }
  struct Bad {
    u16 length;
    u8 sw, dw;
  };
  // In turn these have a bad target width, two bad source widths and a length of 0. Each leaves
  // both pointers in place, writes nothing and still costs the full 45 cycles.
  for (const Bad& b : {Bad{4, 1, 3}, Bad{4, 3, 8}, Bad{4, 16, 32}, Bad{0, 1, 4}}) {
    reset();
    poke16(rec, b.length);
    poke8(rec + 2, b.sw);
    poke8(rec + 3, b.dw);
    regs(kSrc, kDst, rec);
    swi(16);
    EXPECT_EQ(g_cpu.R[0], kSrc);
    EXPECT_EQ(g_cpu.R[1], kDst);
    EXPECT_TRUE(accesses('w', 4).empty());
    EXPECT_EQ(g_ticked, 45u);
  }
}

// ---- Decompression ---------------------------------------------------------------

std::vector<u8> sample_data(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; ++i) {
    // Mix of runs, repeats and noise so every encoder item kind appears.
    const u32 mode = (i / 23) % 3;
    // Segments of 23 bytes alternate between values 0 to 4, steps that hold for up to seven bytes,
    // and full random bytes.
    v[i] = mode == 0 ? static_cast<u8>(rng() % 5) : mode == 1 ? static_cast<u8>(i / 7) : static_cast<u8>(rng());
  }
  return v;
}

// The cost is rebuilt from the encoder's own counts. A four-byte block costs 10 * 4 + 32 = 72
// cycles with byte writes and 14 * 4 + 32 = 88 with halfword writes.
u32 lz77_cycles(const Lz77Stream& s, bool halfwords) {
  u32 c = 20 + 14 * s.flag_bytes + 32 * s.literals;
  for (u32 len : s.block_lengths) c += (halfwords ? 14 : 10) * len + 32;
  return c;
}

TEST_F(BiosHle, Lz77BothVariantsDecodeEncodedStreams) {
  for (size_t n : {size_t{2}, size_t{64}, size_t{300}, size_t{1000}}) {
    const std::vector<u8> data = sample_data(n, static_cast<u32>(n));
    for (bool vram : {false, true}) {
      reset();
      const Lz77Stream s = lz77_encode(data, vram ? 2 : 1);
      // Guards the test itself: without a back-reference in the larger inputs, only literals would
      // be exercised.
      ASSERT_FALSE(s.block_lengths.empty() && n > 64);
      poke(kSrc, s.bytes);
      regs(kSrc, kDst, 0x99, 0x55);
      swi(vram ? 18 : 17);
      EXPECT_EQ(peek(kDst, static_cast<u32>(n)), data) << n << " vram=" << vram;
      EXPECT_EQ(g_cpu.R[0], kSrc + s.bytes.size());
      EXPECT_EQ(g_cpu.R[1], kDst + n);
      EXPECT_EQ(g_cpu.R[2], 0x99u);
      // R3 started as 0x55 and must end as 0, whereas R2 keeps its marker.
      EXPECT_EQ(g_cpu.R[3], 0u);
      EXPECT_EQ(g_ticked, lz77_cycles(s, vram));
      if (vram) {
        EXPECT_TRUE(accesses('w', 1).empty());
        // The four header bytes are not read singly, and back-references must fetch earlier output
        // by halfword, so the byte reads equal the stream length without the header.
        EXPECT_TRUE(accesses('r', 1).size() == s.bytes.size() - 4) << "only the stream is read by byte";
      }
    }
  }
}

TEST_F(BiosHle, Lz77EdgeStreams) {
  // The last block runs past the declared size of 5: all 6 bytes are written.
  const std::vector<u8> past = {0x10, 5, 0, 0, 0x20, 'A', 'B', 0x10, 0x01};
  // Flag 0x20 means two literals and then a block. Bytes 0x10 0x01 give length 1 + 3 = 4 and
  // distance 1 + 1 = 2, so AB is repeated twice and the output reaches 6 bytes.
  poke(kSrc, past);
  regs(kSrc, kDst);
  swi(17);
  EXPECT_EQ(peek(kDst, 7), (std::vector<u8>{'A', 'B', 'A', 'B', 'A', 'B', 0}));
  EXPECT_EQ(g_cpu.R[1], kDst + 6);
  EXPECT_EQ(g_cpu.R[0], kSrc + past.size());
  EXPECT_EQ(g_ticked, 20u + 14 + 2 * 32 + 10 * 4 + 32);

  // Size 0: only R0 moves.
  reset();
  poke32(kSrc, 0x10);
  regs(kSrc, kDst, 0, 0x77);
  swi(17);
  EXPECT_EQ(g_cpu.R[0], kSrc + 4);
  EXPECT_EQ(g_cpu.R[1], kDst);
  // R3 keeps its value here, although a stream with data ends with R3 at 0.
  EXPECT_EQ(g_cpu.R[3], 0x77u);
  EXPECT_EQ(g_ticked, 20u);

  // Header not word-aligned; odd size in the halfword form leaves the last even byte unwritten.
  reset();
  const std::vector<u8> lits = {0x10, 5, 0, 0, 0x00, 1, 2, 3, 4, 5};
  poke(kSrc + 1, lits);
  for (u32 i = 0; i < 8; ++i) poke8(kDst + i, 0xEE);
  regs(kSrc + 1, kDst);
  swi(18);
  EXPECT_EQ(peek(kDst, 6), (std::vector<u8>{1, 2, 3, 4, 0xEE, 0xEE}));
  EXPECT_EQ(g_cpu.R[0], kSrc + 1 + lits.size());
  // R1 advances by all 5 bytes, even though only two halfwords were stored.
  EXPECT_EQ(g_cpu.R[1], kDst + 5);
  EXPECT_EQ(accesses('w', 2).size(), 2u);

  // A second flag byte is not fetched when the first's items used up the size.
  reset();
  const std::vector<u8> exact = {0x10, 8, 0, 0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
  poke(kSrc, exact);
  regs(kSrc, kDst);
  swi(17);
  // 13 is the 4-byte header, one flag byte and 8 literals; the 0xFF after them must stay unread.
  EXPECT_EQ(g_cpu.R[0], kSrc + 13);
  EXPECT_EQ(g_ticked, 20u + 14 + 8 * 32);
}

TEST_F(BiosHle, HuffmanDecodesEightAndFourBitStreams) {
  std::vector<u8> text;
  const char* words = "the quick brown fox jumps over the lazy dog; ";
  while (text.size() < 200) text.insert(text.end(), words, words + std::strlen(words));
  // huff_encode needs a length that is a multiple of 4, and 200 meets that.
  text.resize(200);
  for (u32 width : {8u, 4u, 2u}) {
    reset();
    const std::vector<u8> stream = huff_encode(text, width);
    poke(kSrc, stream);
    regs(kSrc + 2, kDst, 0x5A, 0x6B);  // header address is rounded down
    swi(19);
    EXPECT_EQ(peek(kDst, 200), text) << width;
    EXPECT_EQ(g_cpu.R[1], kDst + 200);
    EXPECT_EQ(g_cpu.R[0], kSrc + stream.size());
    EXPECT_EQ(g_cpu.R[2], 0x5Au);
    EXPECT_EQ(g_cpu.R[3], 0x6Bu);
    EXPECT_EQ(g_ticked, 45u);
  }
  // Width 0 means 8.
  reset();
  std::vector<u8> stream = huff_encode(text, 8);
  // Clears the width nibble but leaves the 8-bit tree and data as they are, so the text can come
  // out right only if 0 is taken as 8.
  stream[0] &= 0xF0;
  poke(kSrc, stream);
  regs(kSrc, kDst);
  swi(19);
  EXPECT_EQ(peek(kDst, 200), text);
  // Widths 1 and 3 are refused.
  for (u8 bad : {u8{1}, u8{3}}) {
    reset();
    stream[0] = static_cast<u8>(0x20 | bad);
    poke(kSrc, stream);
    regs(kSrc, kDst);
    swi(19);
    // A refused stream leaves both pointers where they were but is charged the same 45 cycles.
    EXPECT_EQ(g_cpu.R[0], kSrc);
    EXPECT_EQ(g_cpu.R[1], kDst);
    EXPECT_TRUE(accesses('w', 4).empty());
    EXPECT_EQ(g_ticked, 45u);
  }
}

TEST_F(BiosHle, RunLengthBothVariantsAndZeroPadding) {
  for (size_t n : {size_t{5}, size_t{6}, size_t{7}, size_t{8}, size_t{301}}) {
    const std::vector<u8> data = sample_data(n, 77 + static_cast<u32>(n));
    const std::vector<u8> stream = rl_encode(data);
    // The output is filled with zeros up to a whole word: 5 bytes become 8 and 301 become 304. R1
    // ends after that padding, while R0 stops at the true end of the stream.
    const u32 padded = static_cast<u32>((n + 3) & ~size_t{3});
    for (bool vram : {false, true}) {
      reset();
      poke(kSrc, stream);
      for (u32 i = 0; i < padded + 4; ++i) poke8(kDst + i, 0xEE);
      regs(kSrc, kDst);
      swi(vram ? 21 : 20);
      std::vector<u8> want = data;
      want.resize(padded, 0);
      EXPECT_EQ(peek(kDst, padded), want) << n << " vram=" << vram;
      EXPECT_EQ(peek8(kDst + padded), 0xEE);
      EXPECT_EQ(g_cpu.R[0], kSrc + stream.size());
      EXPECT_EQ(g_cpu.R[1], kDst + padded);
      EXPECT_EQ(g_ticked, 45u);
      if (vram) {
        EXPECT_TRUE(accesses('w', 1).empty());
      }
    }
  }
  // A run stops early at the declared size; the rest of the stream is not read.
  reset();
  // Flag 0x87 asks for a run of 7 + 3 = 10 bytes, of which the size of 4 allows four. R0 stops
  // after the header, flag and value, 6 bytes in.
  poke(kSrc, {0x30, 4, 0, 0, 0x80 | 7, 0x42, 0x00, 0x99});
  regs(kSrc, kDst);
  swi(20);
  EXPECT_EQ(peek(kDst, 5), (std::vector<u8>{0x42, 0x42, 0x42, 0x42, 0}));
  EXPECT_EQ(g_cpu.R[0], kSrc + 6);
  EXPECT_EQ(g_cpu.R[1], kDst + 4);
}

TEST_F(BiosHle, DifferentialFilters) {
  for (size_t n : {size_t{1}, size_t{6}, size_t{7}, size_t{64}}) {
    const std::vector<u8> data = sample_data(n, 5 + static_cast<u32>(n));
    const std::vector<u8> stream = diff8_encode(data);
    for (bool vram : {false, true}) {
      reset();
      poke(kSrc, stream);
      // The offset of 3 checks that the header address is rounded down to a word.
      regs(kSrc + 3, kDst);
      swi(vram ? 23 : 22);
      EXPECT_EQ(peek(kDst, static_cast<u32>(n)), data) << n << " vram=" << vram;
      // The halfword variant works in pairs, so an odd size rounds up: for 7 bytes both pointers
      // move by 8. The data check covers just the 7 real bytes.
      const u32 consumed = vram ? static_cast<u32>((n + 1) & ~size_t{1}) : static_cast<u32>(n);
      EXPECT_EQ(g_cpu.R[0], kSrc + 4 + consumed);
      EXPECT_EQ(g_cpu.R[1], kDst + consumed);
      EXPECT_EQ(g_ticked, 45u);
      if (vram) {
        EXPECT_TRUE(accesses('w', 1).empty());
      }
    }
  }
  std::vector<u16> halves(9);
  // The values start near the top of the range, so the second one already wraps from 0x11224 to
  // 0x1224. The decoder's running sum has to wrap in the same way.
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<u16>(0xFFF0 + i * 0x1234);
  std::vector<u8> stream = diff16_encode(halves);
  reset();
  poke(kSrc, stream);
  regs(kSrc, kDst);
  swi(24);
  for (size_t i = 0; i < halves.size(); ++i) EXPECT_EQ(peek16(kDst + 2 * i), halves[i]) << i;
  EXPECT_EQ(g_cpu.R[0], kSrc + 4 + 18);
  EXPECT_EQ(g_cpu.R[1], kDst + 18);
  // Sizes 3 and 4 both give two halfwords; size 0 none.
  for (u32 size : {3u, 4u, 0u}) {
    reset();
    // Only the size field is filled in. The type byte stays 0, and the call is still expected to
    // decode.
    poke32(kSrc, size << 8);
    regs(kSrc, kDst);
    swi(24);
    const u32 count = size == 0 ? 0 : 2;
    EXPECT_EQ(accesses('w', 2).size(), count) << size;
    EXPECT_EQ(g_cpu.R[0], kSrc + 4 + 2 * count);
    EXPECT_EQ(g_cpu.R[1], kDst + 2 * count);
    EXPECT_EQ(g_ticked, 45u);
  }
}

// ---- Sound ------------------------------------------------------------------------

TEST_F(BiosHle, SoundBiasAndMidiKeyToFreq) {
  regs(1);
  swi(25);
  // Comparing the whole log demands a single write of the final level, with no reads and no
  // intermediate steps.
  EXPECT_EQ(g_log, (std::vector<Access>{{'w', 2, 0x04000088, 0x200}}));
  EXPECT_EQ(g_ticked, 45u);
  regs(0);
  swi(25);
  EXPECT_EQ(g_log, (std::vector<Access>{{'w', 2, 0x04000088, 0}}));

  struct Case {
    u32 key, fine, want;
  };
  // The base frequency is read from offset 4 of the record that R0 points to. Key 180 returns it
  // unchanged, 12 keys up doubles it, 12 down halves it, and a fine value of 256 equals one more
  // key, so 179 + 256 matches 180.
  poke32(kSrc + 4, 0x00800000);
  for (const Case& c : {Case{180, 0, 0x00800000}, Case{168, 0, 0x00400000}, Case{156, 0, 0x00200000},
                        Case{179, 256, 0x00800000}, Case{192, 0, 0x01000000}}) {
    regs(kSrc, c.key, c.fine);
    swi(31);
    EXPECT_EQ(g_cpu.R[0], c.want) << c.key << "+" << c.fine;
    EXPECT_EQ(g_ticked, 45u);
  }
  regs(kSrc, 60, 128);
  swi(31);
  // A fine value of 128 is half a key, so the pitch lies 119.5 keys below 180, at about 8432. The
  // tolerance of 2 leaves room for integer rounding.
  EXPECT_NEAR(static_cast<double>(g_cpu.R[0]), 0x00800000 / std::pow(2.0, (180 - 60 - 0.5) / 12.0), 2.0);
}

}  // namespace
