// A guest program calls the BIOS services with swi; the reference interpreter runs it
// on the console's bus, the SWI entry hands each call to the emulation, and the
// results must equal what the host computes from the same inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "encoders.h"
#include "runtime/bios_hle/bios_hle.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "hle_calls/hle_layout.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "support/guest_image.h"

namespace {

using namespace hle_test;
using halvern::test::GuestSymbols;
using halvern::test::load_guest_rom;

// Alternates 16-byte stretches: bytes 0 to 15 spell the eight characters twice, bytes 16 to 31 run
// 1, 2, 3, 4, 0, 1 and so on. The repetition gives the compressors something to find.
std::vector<u8> plaintext() {
  std::vector<u8> v(HLE_PLAIN_BYTES);
  for (u32 i = 0; i < v.size(); ++i) v[i] = (i / 16) % 2 ? static_cast<u8>(i % 5) : static_cast<u8>("halvern!"[i % 8]);
  return v;
}

// The offset is taken from the start of work RAM, so the top address byte must be 0x02. A failed
// ASSERT leaves just this helper: the test is marked failed, but the caller carries on.
void load_to(gba::GbaBus& bus, u32 address, const std::vector<u8>& bytes) {
  ASSERT_EQ(address >> 24, 0x02u);
  std::memcpy(bus.ewram + (address - 0x02000000), bytes.data(), bytes.size());
}

std::vector<u8> bytes_at(const u8* base, u32 offset, u32 n) { return {base + offset, base + offset + n}; }

// Maps a full turn to 65536 units. An angle of -pi/2 gives -16384, which wraps to 49152, or
// 0xC000.
double angle_units(double radians) {
  double a = radians * 32768.0 / M_PI;
  return a < 0 ? a + 65536.0 : a;
}

TEST(HleGuestProgram, ResultsMatchTheHost) {
  std::vector<u8> rom = load_guest_rom("hle_calls");
  GuestSymbols syms("hle_calls");
  auto bus = std::make_unique<gba::GbaBus>();
  auto ppu = std::make_unique<gba::GbaPpu>();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->matrix.configure(rom.data(), rom.size());
  bus->io.ppu = ppu.get();
  // runtime_swi is passed just the immediate, so the bus holding the guest's data has to be made
  // active before the guest runs.
  halvern::set_active_bus(bus.get());
  halvern::set_active_ppu(ppu.get());
  gba::bios_hle_set_mode(gba::BiosHleMode::HLE);

  const std::vector<u8> plain = plaintext();
  std::vector<u16> halves(plain.size() / 2);
  // Low byte first, so that the decoded halfwords, read back as bytes, equal the plain data again.
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<u16>(plain[2 * i] | plain[2 * i + 1] << 8);
  load_to(*bus, HLE_IN_LZ, lz77_encode(plain).bytes);
  load_to(*bus, HLE_IN_LZ_VRAM, lz77_encode(plain, 2).bytes);
  load_to(*bus, HLE_IN_HUFF, huff_encode(plain, 4));
  load_to(*bus, HLE_IN_RL, rl_encode(plain));
  load_to(*bus, HLE_IN_DIFF8, diff8_encode(plain));
  load_to(*bus, HLE_IN_DIFF16, diff16_encode(halves));
  load_to(*bus, HLE_IN_COPY, plain);

  armv4t::CPUState cpu;
  // Starts at the cartridge entry in supervisor mode with both interrupt kinds masked, so the
  // guest runs straight through.
  cpu.cpsr.mode = armv4t::kModeSupervisor;
  cpu.cpsr.i = cpu.cpsr.f = 1;
  cpu.r[15] = 0x08000000;
  const u32 exit_pc = syms.at("__guest_exit");
  u32 swis = 0;
  u64 steps = 0;
  const u64 cycles_before = g_runtime_cycles;
  // The step limit ends the loop for a guest that never reaches its exit symbol; the check of r15
  // after the loop then reports it.
  for (; steps < 20'000'000 && cpu.r[15] != exit_pc; ++steps) {
    const u32 pc = cpu.r[15];
    const armv4t::Instr in = cpu.thumb ? armv4t::ThumbDecoder::decode(bus->read16(pc), pc)
                                       : armv4t::ArmDecoder::decode(bus->read32(pc), pc);
    u32 cycles = 0;
    const armv4t::StepResult r = armv4t::Interpreter::step(cpu, *bus, in, &cycles);
    if (r == armv4t::StepResult::Swi) {
      // An ARM swi carries a 24-bit immediate with the service number in bits 16 to 23, so
      // 0x060000 means call 6. A Thumb swi has just eight bits, which are the number itself.
      const u32 number = cpu.thumb ? (in.aux_imm & 0xFF) : ((in.aux_imm >> 16) & 0xFF);
      ASSERT_TRUE((number >= 6 && number <= 25) || number == 31) << "swi " << number << " at 0x" << std::hex << pc;
      // The interpreter and the runtime keep separate register files. The state is copied over
      // with R15 already past the swi, which is 2 bytes long in Thumb and 4 in ARM.
      std::memcpy(g_cpu.R, cpu.r, sizeof g_cpu.R);
      g_cpu.cpsr = armv4t::pack_psr(cpu.cpsr) | (cpu.thumb ? CPSR_T_BIT : 0);
      g_cpu.R[15] = pc + (cpu.thumb ? 2 : 4);
      runtime_swi(in.aux_imm);
      ASSERT_EQ(g_cpu.R[15], pc + (cpu.thumb ? 2u : 4u)) << "an emulated call returns at once";
      // Brings back the results and the advanced r15, without which the same swi would run again.
      // The CPSR is not copied, so the guest keeps the interpreter's flags.
      std::memcpy(cpu.r, g_cpu.R, sizeof cpu.r);
      ++swis;
      continue;
    }
    ASSERT_TRUE(r == armv4t::StepResult::Normal || r == armv4t::StepResult::PcWritten)
        << "step result " << static_cast<int>(r) << " at 0x" << std::hex << pc;
  }
  // The mode outlives this test, so it is put back before the next ASSERT can return early.
  gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
  ASSERT_EQ(cpu.r[15], exit_pc) << "after " << steps << " steps";
  // The leading 0u makes the whole sum unsigned, like swis. The 7 matches the seven decompressed
  // outputs compared at the end.
  EXPECT_EQ(swis, 0u + HLE_DIV_CASES + 1 + HLE_SQRT_CASES + HLE_ATAN_CASES + HLE_ATAN2_CASES + 3 + 1 + 1 + 7 + 1);
  EXPECT_GT(g_runtime_cycles, cycles_before) << "the emulated calls charge the clock";

  const u32 base = syms.at("guest_results");
  auto res = [&](u32 k) { return bus->read32(base + 4 * k); };
  EXPECT_EQ(res(HLE_RES_MAGIC), HLE_MAGIC);
  EXPECT_EQ(res(HLE_RES_END), HLE_DONE);

  const s32 div[HLE_DIV_CASES][2] = {{7, -2}, {-7, 2}, {100, 3}, {-5, 0}, {INT32_MIN, -1}, {123456789, 1000}};
  for (u32 i = 0; i < HLE_DIV_CASES; ++i) {
    const s32 n = div[i][0], d = div[i][1];
    s32 q, r;
    // Dividing by zero has a defined result here: the sign of n as quotient and n as remainder, so
    // -5 / 0 gives -1 and -5.
    if (d == 0) {
      q = n < 0 ? -1 : 1, r = n;
    } else if (d == -1 && n == INT32_MIN) {
      // This quotient does not fit in s32 and the C++ division would be undefined, so the wrapped
      // result is written out.
      q = INT32_MIN, r = 0;
    } else {
      q = n / d, r = n % d;
    }
    // Negating as unsigned turns INT32_MIN into 0x80000000 without signed overflow.
    const u32 abs_q = q < 0 ? 0u - static_cast<u32>(q) : static_cast<u32>(q);
    EXPECT_EQ(res(HLE_RES_DIV + 3 * i), static_cast<u32>(q)) << n << "/" << d;
    EXPECT_EQ(res(HLE_RES_DIV + 3 * i + 1), static_cast<u32>(r)) << n << "/" << d;
    EXPECT_EQ(res(HLE_RES_DIV + 3 * i + 2), d == 0 ? 1u : abs_q) << n << "/" << d;
  }
  EXPECT_EQ(res(HLE_RES_DIVARM), 1000u / 7);
  EXPECT_EQ(res(HLE_RES_DIVARM + 1), 1000u % 7);

  const u32 sq[HLE_SQRT_CASES] = {0, 2, 100, 0xFFFFFFFFu, 123456789u, 65536u};
  for (u32 i = 0; i < HLE_SQRT_CASES; ++i) {
    // The double root is just a first guess, which the two loops correct to the exact floor. For
    // 0xFFFFFFFF that is 65535; root is 64 bits wide because 65536 squared would wrap to 0 in 32.
    u64 root = static_cast<u64>(std::sqrt(static_cast<double>(sq[i])));
    while (root * root > sq[i]) --root;
    while ((root + 1) * (root + 1) <= sq[i]) ++root;
    EXPECT_EQ(res(HLE_RES_SQRT + i), root) << sq[i];
  }

  const s32 at[HLE_ATAN_CASES] = {0, 0x2000, -0x4000, 0x1000};
  for (u32 i = 0; i < HLE_ATAN_CASES; ++i) {
    const s32 got = static_cast<s32>(res(HLE_RES_ATAN + i));
    // Inputs have 14 fraction bits: 0x2000 is 0.5, whose arc tangent is about 4836 units.
    EXPECT_NEAR(got, std::atan(at[i] / 16384.0) * 32768.0 / M_PI, 12) << at[i];
  }
  const s32 at2[HLE_ATAN2_CASES][2] = {{100, 30}, {-30, 100}, {-100, -30}, {30, -100}, {0, -5}, {-1, 0}};
  for (u32 i = 0; i < HLE_ATAN2_CASES; ++i) {
    // Pairs are stored x first, while std::atan2 takes y first.
    EXPECT_NEAR(static_cast<double>(res(HLE_RES_ATAN2 + i)), angle_units(std::atan2(at2[i][1], at2[i][0])), 12)
        << at2[i][0] << "," << at2[i][1];
  }
  // Directions along an axis must be exact, without the tolerance of 12 units used above.
  EXPECT_EQ(res(HLE_RES_ATAN2 + 4), 0xC000u);
  EXPECT_EQ(res(HLE_RES_ATAN2 + 5), 0x8000u);
  EXPECT_EQ(res(HLE_RES_CHECKSUM), 0xBAAE187Fu);
  EXPECT_EQ(res(HLE_RES_MIDI), 11025u);  // 0xAC4400 / 2^10

  const u8* ew = bus->ewram;
  auto ew_at = [&](u32 address, u32 n) { return bytes_at(ew, address - 0x02000000, n); };
  std::vector<u8> copy14(plain.begin(), plain.begin() + 14);
  // The two zero bytes stand for untouched work RAM, so a copy of an eighth halfword would show.
  copy14.resize(16, 0);
  EXPECT_EQ(ew_at(HLE_OUT_CPUSET, 16), copy14) << "seven halfwords and no more";
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(ew_at(HLE_OUT_FILL + 4 * i, 4), ew_at(HLE_IN_COPY, 4)) << i;
  EXPECT_EQ(ew_at(HLE_OUT_FILL + 20, 4), std::vector<u8>(4, 0));
  std::vector<u8> fast(plain.begin(), plain.begin() + 12);
  fast.resize(16, 0);
  EXPECT_EQ(ew_at(HLE_OUT_FAST, 16), fast);

  // 1 bit to 4 bits with 1 added to the set bits, from 0xA5 0x3C.
  u32 want_unpack[2] = {};
  // Bit n of a byte becomes nibble n of a word, and a set bit becomes 1 + 1 = 2. 0xA5 has bits 0,
  // 2, 5 and 7 set and gives 0x20200202; 0x3C gives 0x00222200.
  const u8 bits[2] = {0xA5, 0x3C};
  for (u32 b = 0; b < 16; ++b)
    if ((bits[b / 8] >> (b % 8)) & 1) want_unpack[b / 8] |= 2u << (4 * (b % 8));
  EXPECT_EQ(bus->read32(HLE_OUT_UNPACK), want_unpack[0]);
  EXPECT_EQ(bus->read32(HLE_OUT_UNPACK + 4), want_unpack[1]);

  EXPECT_EQ(ew_at(HLE_OUT_LZ, HLE_PLAIN_BYTES), plain);
  EXPECT_EQ(bytes_at(bus->vram, HLE_OUT_LZ_VRAM - 0x06000000, HLE_PLAIN_BYTES), plain);
  EXPECT_EQ(ew_at(HLE_OUT_HUFF, HLE_PLAIN_BYTES), plain);
  EXPECT_EQ(ew_at(HLE_OUT_RL, HLE_PLAIN_BYTES), plain);
  EXPECT_EQ(bytes_at(bus->vram, HLE_OUT_RL_VRAM - 0x06000000, HLE_PLAIN_BYTES), plain);
  EXPECT_EQ(ew_at(HLE_OUT_DIFF8, HLE_PLAIN_BYTES), plain);
  EXPECT_EQ(ew_at(HLE_OUT_DIFF16, HLE_PLAIN_BYTES), plain);

  // The bus and PPU are destroyed on return, so the global pointers to them are cleared first.
  halvern::set_active_bus(nullptr);
  halvern::set_active_ppu(nullptr);
}

}  // namespace
