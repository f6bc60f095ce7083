// Reference interpreter: one table of single-instruction cases covering flags, the shifter,
// R15 as operand and destination, transfers, banking, exception returns and cycle counts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/format.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "support/armv4t_machine.h"

namespace armv4t {
namespace {

using halvern::test::FlatBus;

// Steps single instructions through the interpreter on a flat test memory and checks registers,
// flags, memory, result and cycle count. The table tests hand their rows to run_rows, which builds
// a fresh M per row, lets the setup change it, decodes the word at the current r15, steps it and
// then calls the check. Tests of mode changes and exceptions mostly start from banked_state, whose
// slots hold telling values, so a wrong bank shows in the number. The closing test uses a run
// loop, because a single step leaves a software interrupt to its caller.
constexpr u32 PC = 0x03001000;  // instructions are decoded from the table, not fetched
// Lies in the region whose wait states are set through index 3 of the bus tables, which the timing
// rows rely on.
constexpr u32 D = 0x03000200;   // data

// Machine state for one table row: memory and processor together, with short helpers for the
// lambdas.
struct M {
  FlatBus bus;
  CPUState cpu;
  // System mode is privileged but uses the user registers and has no SPSR of its own, so rows that
  // need banking or user mode must set the mode themselves.
  M() {
    cpu.cpsr.mode = kModeSystem;
    cpu.r[15] = PC;
  }
  u32 r32(u32 a) { return bus.read32(a); }
  void w32(u32 a, u32 v) { bus.write32(a, v); }
  // The argument order is N, Z, C, V, the same as in expect_flags.
  void flags(bool n, bool z, bool c, bool v) {
    cpu.cpsr.n = n;
    cpu.cpsr.z = z;
    cpu.cpsr.c = c;
    cpu.cpsr.v = v;
  }
  void expect_flags(bool n, bool z, bool c, bool v) const {
    EXPECT_EQ(cpu.cpsr.n, n) << "N";
    EXPECT_EQ(cpu.cpsr.z, z) << "Z";
    EXPECT_EQ(cpu.cpsr.c, c) << "C";
    EXPECT_EQ(cpu.cpsr.v, v) << "V";
  }
  // Runs after the row's setup, so a setup may move r15 first, as the Thumb rows starting at PC +
  // 2 do.
  StepResult exec(bool thumb, u32 raw, u32* cycles) {
    // The instruction set state is held both here and in cpsr.t, and the two must agree before a
    // step.
    cpu.thumb = thumb;
    cpu.cpsr.t = thumb;
    // The current r15 serves as the instruction's address, so relative targets and pc operands
    // follow a setup that moved it.
    Instr in = thumb ? ThumbDecoder::decode(static_cast<u16>(raw), cpu.r[15]) : ArmDecoder::decode(raw, cpu.r[15]);
    return Interpreter::step(cpu, bus, in, cycles);
  }
};

struct Row {
  const char* what;
  bool thumb;
  u32 raw;
  // May be null, in which case the row starts from the constructor's state.
  std::function<void(M&)> setup;
  StepResult result;
  // The full cost of the step: base cost plus shift, multiply, memory wait and pc refill cycles
  // where they apply.
  u32 cycles;
  // May be null for rows that test just the result and the cycles.
  std::function<void(M&)> check;
};

void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Adds the row's name to failures raised inside the check lambda, which has no access to it.
    SCOPED_TRACE(row.what);
    // A new machine per row keeps registers, memory and wait states from leaking into the next
    // one.
    M m;
    if (row.setup) row.setup(m);
    // A value no row expects, so a step that forgets to write the cycle count fails.
    u32 cycles = 0xDEAD;
    // An EXPECT instead of an ASSERT lets the remaining checks and rows run after a mismatch.
    EXPECT_EQ(m.exec(row.thumb, row.raw, &cycles), row.result);
    EXPECT_EQ(cycles, row.cycles);
    if (row.check) row.check(m);
  }
}

constexpr auto N = StepResult::Normal;
// Reported when the step itself set r15, whether by a branch, a load, a data operation or a base
// write-back.
constexpr auto W = StepResult::PcWritten;

TEST(Interpreter, DataProcessingFlagsAndShifter) {
  run_rows({
      {"adds overflows into the sign", false, 0xE0910002, [](M& m) { m.cpu.r[1] = 0x7FFFFFFF, m.cpu.r[2] = 1; }, N, 1,
       [](M& m) {
         // The largest positive number plus one turns negative, so N and V are set, but nothing
         // leaves bit 31 and C stays clear.
         EXPECT_EQ(m.cpu.r[0], 0x80000000u);
         m.expect_flags(1, 0, 0, 1);
         // After an instruction that does not write r15, the step moves it on by the ARM
         // instruction size.
         EXPECT_EQ(m.cpu.r[15], PC + 4);
       }},
      {"adds carries out", false, 0xE0910002, [](M& m) { m.cpu.r[1] = 0xFFFFFFFF, m.cpu.r[2] = 1; }, N, 1,
       [](M& m) {
         // The sum is 2^32, which leaves zero and a carry. As signed numbers this is -1 + 1, so
         // there is no overflow.
         EXPECT_EQ(m.cpu.r[0], 0u);
         m.expect_flags(0, 1, 1, 0);
       }},
      {"subs of equal values sets carry", false, 0xE0510002, [](M& m) { m.cpu.r[1] = 5, m.cpu.r[2] = 5; }, N, 1,
       [](M& m) { m.expect_flags(0, 1, 1, 0); }},
      {"subs overflows below the sign", false, 0xE0510002, [](M& m) { m.cpu.r[1] = 0x80000000, m.cpu.r[2] = 1; }, N, 1,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0x7FFFFFFFu);
         // For a subtraction C means no borrow. The most negative number minus one wraps to a
         // positive result, which sets V.
         m.expect_flags(0, 0, 1, 1);
       }},
      {"subs borrows", false, 0xE0510002, [](M& m) { m.cpu.r[1] = 1, m.cpu.r[2] = 2; }, N, 1,
       [](M& m) { m.expect_flags(1, 0, 0, 0); }},
      {"adcs adds the carry", false, 0xE0B10002,
       [](M& m) { m.flags(0, 0, 1, 0), m.cpu.r[1] = 0xFFFFFFFF, m.cpu.r[2] = 0; }, N, 1,
       [](M& m) {
         // 0xFFFFFFFF + 0 + 1: the carry is produced by adding the old carry, so it must take part
         // in the flag calculation too.
         EXPECT_EQ(m.cpu.r[0], 0u);
         m.expect_flags(0, 1, 1, 0);
       }},
      {"sbcs with carry clear takes one more", false, 0xE0D10002, [](M& m) { m.cpu.r[1] = 5, m.cpu.r[2] = 5; }, N, 1,
       [](M& m) {
         // 5 - 5 - 1 gives -1. The clear carry costs one more, and the borrow leaves C clear
         // again.
         EXPECT_EQ(m.cpu.r[0], 0xFFFFFFFFu);
         m.expect_flags(1, 0, 0, 0);
       }},
      {"rsbs overflows", false, 0xE0710002, [](M& m) { m.cpu.r[1] = 1, m.cpu.r[2] = 0x80000000; }, N, 1,
       [](M& m) {
         // The operands are reversed: r2 - r1 is 0x80000000 - 1.
         EXPECT_EQ(m.cpu.r[0], 0x7FFFFFFFu);
         m.expect_flags(0, 0, 1, 1);
       }},
      {"rscs with carry clear", false, 0xE0F10002, [](M& m) { m.cpu.r[1] = 0, m.cpu.r[2] = 0; }, N, 1,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0xFFFFFFFFu);
         m.expect_flags(1, 0, 0, 0);
       }},
      {"cmn sets flags and writes nothing", false, 0xE1710002,
       [](M& m) { m.cpu.r[0] = 0x1234, m.cpu.r[1] = 0x80000000, m.cpu.r[2] = 0x80000000; }, N, 1,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0x1234u);
         // 0x80000000 twice sums to 2^32, so Z, C and V are all set.
         m.expect_flags(0, 1, 1, 1);
       }},
      {"lsl by register 32", false, 0xE1B00211, [](M& m) { m.cpu.r[1] = 3, m.cpu.r[2] = 32; }, N, 2,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0u);
         // A shift by exactly 32 gives zero with bit 0 of the value, here 1, as carry. The next
         // row shifts by 33, where the carry becomes 0 even though it was set before.
         m.expect_flags(0, 1, 1, 0);
       }},
      {"lsl by register 33", false, 0xE1B00211, [](M& m) { m.flags(0, 0, 1, 0), m.cpu.r[1] = 3, m.cpu.r[2] = 33; }, N,
       2, [](M& m) { m.expect_flags(0, 1, 0, 0); }},
      {"lsr by register 32", false, 0xE1B00231, [](M& m) { m.cpu.r[1] = 0x80000000, m.cpu.r[2] = 32; }, N, 2,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0u);
         // The carry of a right shift by 32 is bit 31 of the value.
         m.expect_flags(0, 1, 1, 0);
       }},
      {"shift by register uses the low byte; 0 keeps the carry", false, 0xE1B00231,
       [](M& m) { m.flags(0, 0, 1, 0), m.cpu.r[1] = 5, m.cpu.r[2] = 0x100; }, N, 2,
       [](M& m) {
         // The amount 0x100 has a low byte of 0, so neither value nor carry changes. Using the
         // whole register would have shifted everything out.
         EXPECT_EQ(m.cpu.r[0], 5u);
         m.expect_flags(0, 0, 1, 0);
       }},
      {"asr by register 40", false, 0xE1B00251, [](M& m) { m.cpu.r[1] = 0x80000000, m.cpu.r[2] = 40; }, N, 2,
       [](M& m) {
         // Amounts of 32 and more fill the result with the sign bit and put that bit in the carry.
         EXPECT_EQ(m.cpu.r[0], 0xFFFFFFFFu);
         m.expect_flags(1, 0, 1, 0);
       }},
      {"ror by register 32", false, 0xE1B00271, [](M& m) { m.cpu.r[1] = 0x80000001, m.cpu.r[2] = 32; }, N, 2,
       [](M& m) {
         // A rotation by 32 leaves the value as it was but still copies bit 31 to the carry,
         // unlike an amount of 0.
         EXPECT_EQ(m.cpu.r[0], 0x80000001u);
         m.expect_flags(1, 0, 1, 0);
       }},
      {"rrx shifts the carry in", false, 0xE1B00061, [](M& m) { m.flags(0, 0, 1, 0), m.cpu.r[1] = 3; }, N, 1,
       [](M& m) {
         // 3 shifted right by one is 1, the old carry enters as bit 31, and the bit shifted out
         // becomes the new carry.
         EXPECT_EQ(m.cpu.r[0], 0x80000001u);
         m.expect_flags(1, 0, 1, 0);
       }},
      {"rotated immediate gives the carry", false, 0xE2110102, [](M& m) { m.cpu.r[1] = 0xFFFFFFFF; }, N, 1,
       [](M& m) {
         // The encoded 2 is rotated right by 2, giving 0x80000000. Because it was rotated, its bit
         // 31 replaces the carry.
         EXPECT_EQ(m.cpu.r[0], 0x80000000u);
         m.expect_flags(1, 0, 1, 0);
       }},
      {"lsr #32 encoded as 0", false, 0xE1F00021, [](M& m) { m.cpu.r[1] = 0x80000000; }, N, 1,
       [](M& m) {
         // This is mvns, so the shifted operand is 0 and its inverse is all ones. Reading the
         // encoded 0 as no shift would have given 0x7FFFFFFF.
         EXPECT_EQ(m.cpu.r[0], 0xFFFFFFFFu);
         m.expect_flags(1, 0, 1, 0);
       }},
      {"unrotated immediate keeps the carry", false, 0xE3100000, [](M& m) { m.flags(0, 0, 1, 1); }, N, 1,
       [](M& m) { m.expect_flags(0, 1, 1, 1); }},
      {"thumb asr #32 encoded as 0", true, 0x1008, [](M& m) { m.cpu.r[1] = 0x80000000; }, N, 1,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0xFFFFFFFFu);
         m.expect_flags(1, 0, 1, 0);
         // Thumb instructions are two bytes long, so the step advances by 2.
         EXPECT_EQ(m.cpu.r[15], PC + 2);
       }},
      {"thumb lsl by register costs the shift cycle", true, 0x4088, [](M& m) { m.cpu.r[0] = 1, m.cpu.r[1] = 31; }, N,
       2, [](M& m) { EXPECT_EQ(m.cpu.r[0], 0x80000000u); }},
      {"thumb neg", true, 0x4248, [](M& m) { m.cpu.r[1] = 1; }, N, 1,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0xFFFFFFFFu);
         // The operation is 0 - 1, which borrows and therefore leaves C clear.
         m.expect_flags(1, 0, 0, 0);
       }},
  });
}

// An ARM operand reads r15 as the address plus 8, or plus 12 with a shift by register or when r15
// is stored, and Thumb reads plus 4. The rows also pin which low bits are dropped per kind of
// write. Writing r15 adds two cycles to data operations and loads: mov pc costs 1 + 2, ldr pc
// costs 3 + 2.
TEST(Interpreter, ProgramCounterAsOperandAndDestination) {
  run_rows({
      {"arm pc operand reads addr+8", false, 0xE28F0000, nullptr, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], PC + 8); }},
      {"pc with register-specified shift reads addr+12", false, 0xE08F021F, [](M& m) { m.cpu.r[2] = 1; }, N, 2,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], (PC + 12) + ((PC + 12) << 1)); }},
      {"thumb add r0, pc, #4 word-aligns", true, 0xA001, [](M& m) { m.cpu.r[15] = PC + 2; }, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], PC + 8); }},
      {"thumb high add with pc does not align", true, 0x4478,
       [](M& m) { m.cpu.r[15] = PC + 2, m.cpu.r[0] = 0x10; }, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0x10 + PC + 6); }},
      {"thumb pc-relative load at an address with bit 1 set", true, 0x4801,
       [](M& m) { m.cpu.r[15] = PC + 2, m.w32(PC + 8, 0xCAFEF00D); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0xCAFEF00Du); }},
      {"arm pc-relative load", false, 0xE59F0004, [](M& m) { m.w32(PC + 12, 0x600D); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0x600Du); }},
      {"str pc stores addr+12", false, 0xE581F000, [](M& m) { m.cpu.r[1] = D; }, N, 2,
       [](M& m) { EXPECT_EQ(m.r32(D), PC + 12); }},
      {"stm of pc stores addr+12", false, 0xE8818000, [](M& m) { m.cpu.r[1] = D; }, N, 2,
       [](M& m) { EXPECT_EQ(m.r32(D), PC + 12); }},
      {"mov pc word-aligns", false, 0xE1A0F000, [](M& m) { m.cpu.r[0] = 0x03000203; }, W, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[15], 0x03000200u); }},
      {"thumb mov pc clears bit 0", true, 0x4687, [](M& m) { m.cpu.r[0] = 0x03000203; }, W, 3,
       [](M& m) {
         // Only bit 0 is dropped, so 0x03000203 becomes 0x03000202, where the ARM form above goes
         // to a multiple of four.
         EXPECT_EQ(m.cpu.r[15], 0x03000202u);
         EXPECT_TRUE(m.cpu.thumb);
       }},
      {"ldr pc word-aligns the loaded value", false, 0xE591F000,
       [](M& m) { m.cpu.r[1] = D, m.w32(D, 0x03000207); }, W, 5,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[15], 0x03000204u);
         // On ARMv4T a load into r15 does not change the instruction set, even though bit 0 of the
         // loaded word is set.
         EXPECT_FALSE(m.cpu.thumb);
       }},
      {"ldm pc clears bit 0 only", false, 0xE8918000, [](M& m) { m.cpu.r[1] = D, m.w32(D, 0x03000207); }, W, 5,
       [](M& m) {
         // The same word loaded with ldr ends at 0x03000204, so the two load paths need different
         // masks.
         EXPECT_EQ(m.cpu.r[15], 0x03000206u);
         EXPECT_FALSE(m.cpu.thumb);
       }},
      {"ldrh into pc", false, 0xE1D1F0B0, [](M& m) { m.cpu.r[1] = D, m.w32(D, 0x0102); }, W, 5,
       [](M& m) { EXPECT_EQ(m.cpu.r[15], 0x0100u); }},
      {"bx to an odd address enters thumb", false, 0xE12FFF10, [](M& m) { m.cpu.r[0] = 0x03000301; }, W, 3,
       [](M& m) {
         // Bit 0 selects the instruction set and is then removed from the address.
         EXPECT_EQ(m.cpu.r[15], 0x03000300u);
         EXPECT_TRUE(m.cpu.thumb);
         // Both copies of the state must follow the exchange.
         EXPECT_EQ(m.cpu.cpsr.t, 1);
       }},
      {"thumb bx to an even address enters arm", true, 0x4700, [](M& m) { m.cpu.r[0] = 0x03000400; }, W, 3,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[15], 0x03000400u);
         EXPECT_FALSE(m.cpu.thumb);
         EXPECT_EQ(m.cpu.cpsr.t, 0);
       }},
      {"thumb bx pc reads addr+4", true, 0x4778, nullptr, W, 3,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[15], PC + 4);
         // The value read for pc has bit 0 clear, so bx pc is a switch to ARM.
         EXPECT_FALSE(m.cpu.thumb);
       }},
      {"thumb pop pc stays in thumb", true, 0xBD00, [](M& m) { m.cpu.r[13] = D, m.w32(D, 0x03000501); }, W, 5,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[15], 0x03000500u);
         EXPECT_EQ(m.cpu.r[13], D + 4);
         // The popped word decides the address alone. An even word would stay in Thumb as well,
         // since switching takes a bx.
         EXPECT_TRUE(m.cpu.thumb);
       }},
      {"bl links the next instruction", false, 0xEB000000, nullptr, W, 3,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[14], PC + 4);
         // The encoded offset is 0, and it counts from the pc value two instructions ahead.
         EXPECT_EQ(m.cpu.r[15], PC + 8);
       }},
      {"bl.hi sets lr and advances", true, 0xF000, nullptr, N, 1,
       [](M& m) {
         // The first half leaves pc plus the high part of the offset in r14, here PC + 4 + 0, for
         // bl.lo to finish.
         EXPECT_EQ(m.cpu.r[14], PC + 4);
         EXPECT_EQ(m.cpu.r[15], PC + 2);
       }},
      {"bl.lo jumps from lr and links with bit 0", true, 0xF802,
       [](M& m) { m.cpu.r[15] = PC + 2, m.cpu.r[14] = PC + 4; }, W, 3,
       [](M& m) {
         // The offset field 2 counts halfwords, so the target is r14 + 4.
         EXPECT_EQ(m.cpu.r[15], PC + 8);
         // The return address is the instruction after bl.lo. Its set bit 0 makes a later bx
         // return to Thumb.
         EXPECT_EQ(m.cpu.r[14], (PC + 4) | 1);
       }},
      {"a multiply result for r15 is lost", false, 0xE00F0291, [](M& m) { m.cpu.r[1] = 0x100, m.cpu.r[2] = 0x10; }, N,
       2, [](M& m) { EXPECT_EQ(m.cpu.r[15], PC + 4); }},
      {"a swap result for r15 is lost; memory gets rm", false, 0xE100F091,
       [](M& m) { m.cpu.r[0] = D, m.cpu.r[1] = 9, m.w32(D, 0x500); }, N, 3,
       [](M& m) {
         // The loaded word 0x500 is dropped and r15 advances normally, so the result stays Normal.
         EXPECT_EQ(m.cpu.r[15], PC + 4);
         EXPECT_EQ(m.r32(D), 9u);
       }},
      {"an mrs result for r15 is lost", false, 0xE10FF000, nullptr, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[15], PC + 4); }},
      {"ldrh with write-back into r15 jumps to the written address", false, 0xE1FF00B4,
       [](M& m) { m.w32(PC + 12, 0xBEEF); }, W, 5,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0xBEEFu);
         // The base reads as PC + 8, and the offset of 4 makes both the load address and the new
         // r15.
         EXPECT_EQ(m.cpu.r[15], PC + 12);
       }},
      {"str post-indexed from r15 stores, then jumps to the new base", false, 0xE48F0004,
       [](M& m) { m.cpu.r[0] = 0x66; }, W, 4,
       [](M& m) {
         // Post-indexing stores at the old base, PC + 8, before the offset is added.
         EXPECT_EQ(m.r32(PC + 8), 0x66u);
         EXPECT_EQ(m.cpu.r[15], PC + 12);
       }},
      {"r15 as offset register reads addr+8", false, 0xE791000F,
       [](M& m) { m.cpu.r[1] = D - (PC + 8), m.w32(D, 0x1234); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0x1234u); }},
      {"ldmia r15! reads addr+8 and jumps to the new base", false, 0xE8BF0001, [](M& m) { m.w32(PC + 8, 0x77); }, W,
       5,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0x77u);
         // One transferred word moves the base from PC + 8 to PC + 12, and writing it back to r15
         // acts as a jump.
         EXPECT_EQ(m.cpu.r[15], PC + 12);
       }},
  });
}

// Memory is little-endian, so 0x44332211 has 0x11 at D. Unaligned word loads read the aligned word
// and rotate it right by 8 bits per byte of misalignment, and unaligned stores drop the low
// address bits. With the default waits a load costs 2 + 1 and a store 1 + 1.
TEST(Interpreter, SingleAndSwapTransfers) {
  run_rows({
      {"ldr at +1 rotates by 8", false, 0xE5910000, [](M& m) { m.cpu.r[1] = D + 1, m.w32(D, 0x44332211); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0x11443322u); }},
      {"ldr at +2 rotates by 16", false, 0xE5910000, [](M& m) { m.cpu.r[1] = D + 2, m.w32(D, 0x44332211); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0x22114433u); }},
      {"ldr at +3 rotates by 24", false, 0xE5910000, [](M& m) { m.cpu.r[1] = D + 3, m.w32(D, 0x44332211); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0x33221144u); }},
      {"ldrh at an odd address rotates the halfword", false, 0xE1D100B0,
       [](M& m) { m.cpu.r[1] = D + 1, m.w32(D, 0x44332211); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0x11000022u); }},
      {"ldrsh at an odd address sign-extends the byte", false, 0xE1D100F0,
       [](M& m) { m.cpu.r[1] = D + 1, m.w32(D, 0x00008001); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0xFFFFFF80u); }},
      {"ldrsh at an even address", false, 0xE1D100F0, [](M& m) { m.cpu.r[1] = D, m.w32(D, 0x00008001); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0xFFFF8001u); }},
      {"ldrsb", false, 0xE1D100D0, [](M& m) { m.cpu.r[1] = D, m.w32(D, 0xFE); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0xFFFFFFFEu); }},
      {"strh at an odd address writes the halfword below", false, 0xE1C100B0,
       [](M& m) { m.cpu.r[1] = D + 1, m.cpu.r[0] = 0x1234ABCD, m.w32(D, 0x99999999); }, N, 2,
       [](M& m) { EXPECT_EQ(m.r32(D), 0x9999ABCDu); }},
      {"str at an unaligned address writes the aligned word", false, 0xE5810000,
       [](M& m) { m.cpu.r[1] = D + 3, m.cpu.r[0] = 0x11223344; }, N, 2,
       [](M& m) { EXPECT_EQ(m.r32(D), 0x11223344u); }},
      {"strb writes exactly its byte", false, 0xE5C10000,
       [](M& m) { m.cpu.r[1] = D + 3, m.cpu.r[0] = 0x1234, m.w32(D, 0x99999999); }, N, 2,
       [](M& m) { EXPECT_EQ(m.r32(D), 0x34999999u); }},
      {"post-indexed load into its base keeps the value", false, 0xE4900004,
       [](M& m) { m.cpu.r[0] = D, m.w32(D, 0x55); }, N, 3, [](M& m) { EXPECT_EQ(m.cpu.r[0], 0x55u); }},
      {"post-indexed store of its base stores the old value", false, 0xE4800004, [](M& m) { m.cpu.r[0] = D; }, N, 2,
       [](M& m) {
         // The value is read before the write-back, so memory receives the base as it was.
         EXPECT_EQ(m.r32(D), D);
         EXPECT_EQ(m.cpu.r[0], D + 4);
       }},
      {"scaled register offset", false, 0xE7910102,
       [](M& m) { m.cpu.r[1] = D, m.cpu.r[2] = 2, m.w32(D + 8, 0x77); }, N, 3,
       [](M& m) {
         // The offset is 2 shifted left by 2, which makes the address D + 8.
         EXPECT_EQ(m.cpu.r[0], 0x77u);
         EXPECT_EQ(m.cpu.r[1], D);
       }},
      {"negative register offset", false, 0xE7510002,
       [](M& m) { m.cpu.r[1] = D + 4, m.cpu.r[2] = 1, m.w32(D, 0xAB000000); }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0xABu); }},
      {"pre-indexed down with write-back", false, 0xE17100B2,
       [](M& m) { m.cpu.r[1] = D + 4, m.w32(D, 0xBEEF0000); }, N, 3,
       [](M& m) {
         // D + 4 - 2 addresses the upper half of the word at D.
         EXPECT_EQ(m.cpu.r[0], 0xBEEFu);
         EXPECT_EQ(m.cpu.r[1], D + 2);
       }},
      {"load wait cycles are added", false, 0xE5910000,
       [](M& m) { m.cpu.r[1] = D, m.bus.nonseq_waits[3] = 5; }, N, 7, nullptr},
      {"store wait cycles are added", false, 0xE5810000,
       [](M& m) { m.cpu.r[1] = D, m.bus.nonseq_waits[3] = 5; }, N, 6, nullptr},
      {"swp with rd = rm stores the old value", false, 0xE1010090,
       [](M& m) { m.cpu.r[1] = D, m.cpu.r[0] = 0x1111, m.w32(D, 0x2222), m.bus.nonseq_waits[3] = 5; }, N, 3,
       [](M& m) {
         // With rd equal to rm, the stored value must be taken before the loaded one overwrites
         // it. The row also sets 5 wait cycles and still expects 3, as a swap does not count them.
         EXPECT_EQ(m.r32(D), 0x1111u);
         EXPECT_EQ(m.cpu.r[0], 0x2222u);
       }},
      {"swp at an unaligned address rotates the loaded word", false, 0xE1012090,
       [](M& m) { m.cpu.r[1] = D + 1, m.cpu.r[0] = 0x1111, m.w32(D, 0x44332211); }, N, 3,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[2], 0x11443322u);
         // The load half rotates by the misalignment, but the store half writes the aligned word
         // without rotation.
         EXPECT_EQ(m.r32(D), 0x1111u);
       }},
      {"swpb", false, 0xE1412090, [](M& m) { m.cpu.r[1] = D + 2, m.cpu.r[0] = 0x1FF, m.w32(D, 0x44332211); }, N, 3,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[2], 0x33u);
         // Just the low byte of 0x1FF is stored, and the other three bytes of the word survive.
         EXPECT_EQ(m.r32(D), 0x44FF2211u);
       }},
  });
}

// Registers go to ascending addresses whatever the direction of the transfer. An empty list moves
// r15 alone but changes the base by 64, as if sixteen registers had been listed.
TEST(Interpreter, BlockTransfers) {
  run_rows({
      {"empty ldmia! loads pc and moves the base by 64", false, 0xE8B00000,
       [](M& m) { m.cpu.r[0] = D, m.w32(D, 0x03000601); }, W, 5,
       [](M& m) {
         // The word 0x03000601 loses bit 0 and the state stays ARM.
         EXPECT_EQ(m.cpu.r[15], 0x03000600u);
         EXPECT_EQ(m.cpu.r[0], D + 64);
       }},
      {"empty stmdb writes at base-64", false, 0xE9000000, [](M& m) { m.cpu.r[0] = D + 0x100; }, N, 2,
       [](M& m) {
         // The block is treated as 64 bytes long and its lowest word is the one written.
         EXPECT_EQ(m.r32(D + 0x100 - 64), PC + 12);
         EXPECT_EQ(m.cpu.r[0], D + 0x100);
       }},
      {"empty stmda! writes at base-60", false, 0xE8200000, [](M& m) { m.cpu.r[0] = D + 0x100; }, N, 2,
       [](M& m) {
         // Decrementing after starts one word above the bottom of the block: -64 + 4 is -60.
         EXPECT_EQ(m.r32(D + 0x100 - 60), PC + 12);
         EXPECT_EQ(m.cpu.r[0], D + 0x100 - 64);
       }},
      {"empty stmia! writes at base", false, 0xE8A00000, [](M& m) { m.cpu.r[0] = D; }, N, 2,
       [](M& m) {
         EXPECT_EQ(m.r32(D), PC + 12);
         EXPECT_EQ(m.cpu.r[0], D + 64);
       }},
      {"empty ldmib loads from base+4", false, 0xE9900000, [](M& m) { m.cpu.r[0] = D, m.w32(D + 4, 0x03000700); }, W,
       5, [](M& m) { EXPECT_EQ(m.cpu.r[15], 0x03000700u); }},
      {"thumb empty ldmia! loads pc", true, 0xC800, [](M& m) { m.cpu.r[0] = D, m.w32(D, 0x03000801); }, W, 5,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[15], 0x03000800u);
         EXPECT_EQ(m.cpu.r[0], D + 64);
       }},
      {"thumb empty stmia! stores the aligned pc value", true, 0xC000,
       [](M& m) { m.cpu.r[15] = PC + 2, m.cpu.r[0] = D; }, N, 2,
       [](M& m) {
         // The instruction stands at PC + 2, so the stored word is six bytes past it.
         EXPECT_EQ(m.r32(D), PC + 8);
         EXPECT_EQ(m.cpu.r[0], D + 64);
       }},
      {"ldmia r0!, {r0, r1} keeps the loaded r0", false, 0xE8B00003,
       [](M& m) { m.cpu.r[0] = D, m.w32(D, 0xA), m.w32(D + 4, 0xB); }, N, 4,
       [](M& m) {
         // The write-back would have put D + 8 in r0, but a loaded register takes precedence.
         EXPECT_EQ(m.cpu.r[0], 0xAu);
         EXPECT_EQ(m.cpu.r[1], 0xBu);
       }},
      {"ldmia r1!, {r0, r1} keeps the loaded r1", false, 0xE8B10003,
       [](M& m) { m.cpu.r[1] = D, m.w32(D, 0xA), m.w32(D + 4, 0xB); }, N, 4,
       [](M& m) { EXPECT_EQ(m.cpu.r[1], 0xBu); }},
      {"stmia r0!, {r0, r1} stores the old base", false, 0xE8A00003, [](M& m) { m.cpu.r[0] = D, m.cpu.r[1] = 7; }, N,
       3,
       [](M& m) {
         // The base is the lowest register in the list, so it is stored before the write-back
         // takes effect.
         EXPECT_EQ(m.r32(D), D);
         EXPECT_EQ(m.r32(D + 4), 7u);
         EXPECT_EQ(m.cpu.r[0], D + 8);
       }},
      {"stmia r1!, {r0, r1} stores the new base", false, 0xE8A10003, [](M& m) { m.cpu.r[1] = D, m.cpu.r[0] = 7; }, N,
       3,
       [](M& m) {
         EXPECT_EQ(m.r32(D), 7u);
         // Here r0 comes first, so by the time r1 is stored it already holds the written-back
         // base.
         EXPECT_EQ(m.r32(D + 4), D + 8);
         EXPECT_EQ(m.cpu.r[1], D + 8);
       }},
      {"stmdb r13!, {r0-r3}: addresses and sequential waits", false, 0xE92D000F,
       [](M& m) {
         for (u32 k = 0; k < 4; ++k) m.cpu.r[k] = 0x10 + k;
         m.cpu.r[13] = D + 0x100;
         // The first word pays the non-sequential wait and the other three the sequential one: 1 +
         // 4 + 3 * 2 makes 11 cycles.
         m.bus.nonseq_waits[3] = 4;
         m.bus.seq_waits[3] = 2;
       },
       N, 11,
       [](M& m) {
         // Four words below D + 0x100 start at D + 0xF0, and r0 lands at the lowest address.
         for (u32 k = 0; k < 4; ++k) EXPECT_EQ(m.r32(D + 0xF0 + 4 * k), 0x10 + k);
         EXPECT_EQ(m.cpu.r[13], D + 0xF0);
       }},
      {"stm with the S bit in irq stores the user r13 and r14", false, 0xE8C06000,
       [](M& m) {
         m.cpu.cpsr.mode = kModeIrq;
         m.cpu.r[0] = D;
         m.cpu.r[13] = 0x333, m.cpu.r[14] = 0x444;
         // Slot 0 holds the user registers while another bank is active. The live r13 and r14 hold
         // other values, so storing those would show.
         m.cpu.r13_bank[0] = 0x111, m.cpu.r14_bank[0] = 0x222;
       },
       N, 3,
       [](M& m) {
         EXPECT_EQ(m.r32(D), 0x111u);
         EXPECT_EQ(m.r32(D + 4), 0x222u);
       }},
      {"stm with the S bit in fiq stores the user r8-r12", false, 0xE8C01F00,
       [](M& m) {
         m.cpu.cpsr.mode = kModeFiq;
         m.cpu.r[0] = D;
         // FIQ has its own r8 to r12, so the user values sit in a separate array and differ from
         // the live ones.
         for (u32 k = 0; k < 5; ++k) m.cpu.r[8 + k] = 0xF0 + k, m.cpu.usr_r8_r12[k] = 0x80 + k;
       },
       N, 6, [](M& m) { for (u32 k = 0; k < 5; ++k) EXPECT_EQ(m.r32(D + 4 * k), 0x80 + k); }},
      {"ldm with the S bit in svc loads the user bank", false, 0xE8D06000,
       [](M& m) {
         m.cpu.cpsr.mode = kModeSupervisor;
         m.cpu.r[0] = D, m.w32(D, 0x1313), m.w32(D + 4, 0x1414);
         m.cpu.r[13] = 0x55, m.cpu.r[14] = 0x66;
       },
       N, 4,
       [](M& m) {
         // The words go to the user slots, and the supervisor registers checked below must stay as
         // they were.
         EXPECT_EQ(m.cpu.r13_bank[0], 0x1313u);
         EXPECT_EQ(m.cpu.r14_bank[0], 0x1414u);
         EXPECT_EQ(m.cpu.r[13], 0x55u);
         EXPECT_EQ(m.cpu.r[14], 0x66u);
       }},
      {"thumb push {r0, lr}", true, 0xB501, [](M& m) { m.cpu.r[13] = D + 8, m.cpu.r[0] = 1, m.cpu.r[14] = 2; }, N, 3,
       [](M& m) {
         EXPECT_EQ(m.r32(D), 1u);
         EXPECT_EQ(m.r32(D + 4), 2u);
         EXPECT_EQ(m.cpu.r[13], D);
       }},
  });
}

// A multiply costs 1 plus the count for the bytes in use of its multiplier. Accumulating and long
// forms each add one: mla with multiplier 7 costs 1 + 1 + 1, and smlal with 3 costs 1 + 1 + 2.
TEST(Interpreter, MultipliesAndTheirCycles) {
  run_rows({
      {"mul with multiplier 0xFFFFFF00", false, 0xE0000291, [](M& m) { m.cpu.r[1] = 3, m.cpu.r[2] = 0xFFFFFF00; }, N,
       2, [](M& m) { EXPECT_EQ(m.cpu.r[0], 0xFFFFFD00u); }},
      {"umull with multiplier 0xFFFFFF00", false, 0xE0810392, [](M& m) { m.cpu.r[2] = 2, m.cpu.r[3] = 0xFFFFFF00; },
       N, 6,
       [](M& m) {
         // The product is 0x1FFFFFE00, split over two registers. The multiplier is unsigned here,
         // so all four bytes count and the cost is 1 + 4 + 1, where the signed smull in the next
         // row gets by with 3.
         EXPECT_EQ(m.cpu.r[0], 0xFFFFFE00u);
         EXPECT_EQ(m.cpu.r[1], 1u);
       }},
      {"smull of negative values", false, 0xE0C10392, [](M& m) { m.cpu.r[2] = 0xFFFFFFFE, m.cpu.r[3] = 0xFFFFFFFD; },
       N, 3,
       [](M& m) {
         // -2 times -3 is 6. An unsigned multiply would leave a nonzero high word.
         EXPECT_EQ(m.cpu.r[0], 6u);
         EXPECT_EQ(m.cpu.r[1], 0u);
       }},
      {"smlal accumulates signed", false, 0xE0E10392,
       [](M& m) { m.cpu.r[0] = 1, m.cpu.r[1] = 0, m.cpu.r[2] = 0xFFFFFFFE, m.cpu.r[3] = 3; }, N, 4,
       [](M& m) {
         // 1 + (-2 * 3) is -5, and the sign extends through the high word.
         EXPECT_EQ(m.cpu.r[0], 0xFFFFFFFBu);
         EXPECT_EQ(m.cpu.r[1], 0xFFFFFFFFu);
       }},
      {"umlal carries into the high word", false, 0xE0A10392,
       [](M& m) { m.cpu.r[0] = 0xFFFFFFFF, m.cpu.r[1] = 0, m.cpu.r[2] = 1, m.cpu.r[3] = 1; }, N, 4,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0u);
         EXPECT_EQ(m.cpu.r[1], 1u);
       }},
      {"mla", false, 0xE0203291, [](M& m) { m.cpu.r[1] = 6, m.cpu.r[2] = 7, m.cpu.r[3] = 100; }, N, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 142u); }},
      {"thumb mul times the destination's value", true, 0x4348,
       [](M& m) { m.cpu.r[0] = 0x01000000, m.cpu.r[1] = 2; }, N, 5,
       [](M& m) {
         // The old r0 is the multiplier, and it uses four bytes, so the cost is 1 + 4. Taking r1
         // as the multiplier would give the same product but cost 2.
         EXPECT_EQ(m.cpu.r[0], 0x02000000u);
         m.expect_flags(0, 0, 0, 0);
       }},
      {"muls sets n and z and keeps c and v", false, 0xE0130291,
       [](M& m) { m.flags(1, 0, 1, 1), m.cpu.r[1] = 0, m.cpu.r[2] = 5; }, N, 2,
       [](M& m) { m.expect_flags(0, 1, 1, 1); }},
  });
}

TEST(Interpreter, StatusRegistersAndConditions) {
  run_rows({
      {"msr cpsr_fc in user mode changes only the flags", false, 0xE129F000,
       [](M& m) { m.cpu.cpsr.mode = kModeUser, m.cpu.r[0] = 0xF00000D3; }, N, 1,
       [](M& m) {
         // The written value 0xF00000D3 also asks for supervisor mode with interrupts masked,
         // which user mode must not obtain.
         m.expect_flags(1, 1, 1, 1);
         EXPECT_EQ(m.cpu.cpsr.mode, kModeUser);
         EXPECT_EQ(m.cpu.cpsr.i, 0);
       }},
      {"msr cpsr_c in user mode changes nothing", false, 0xE121F000,
       [](M& m) { m.cpu.cpsr.mode = kModeUser, m.cpu.r[0] = 0x12, m.cpu.r[13] = 0x77; }, N, 1,
       [](M& m) {
         EXPECT_EQ(m.cpu.cpsr.mode, kModeUser);
         // The refused mode change to 0x12 must not swap the stack pointer either.
         EXPECT_EQ(m.cpu.r[13], 0x77u);
       }},
      {"msr spsr in user mode changes nothing", false, 0xE169F000,
       [](M& m) { m.cpu.cpsr.mode = kModeUser, m.cpu.spsr_bank[0] = 0x55, m.cpu.r[0] = 0x800000D3; }, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.spsr_bank[0], 0x55u); }},
      {"mrs spsr in user mode reads slot 0", false, 0xE14F0000,
       [](M& m) { m.cpu.cpsr.mode = kModeUser, m.cpu.spsr_bank[0] = 0xABC; }, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0xABCu); }},
      {"msr spsr_fc in irq writes the irq slot, without bits 8-27", false, 0xE169F000,
       [](M& m) { m.cpu.cpsr.mode = kModeIrq, m.cpu.spsr_bank[2] = 0x0000FF00, m.cpu.r[0] = 0x20000010; }, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.spsr_bank[2], 0x20000010u); }},
      {"msr spsr_fsxc keeps only the processor's bits", false, 0xE16FF000,
       [](M& m) { m.cpu.cpsr.mode = kModeIrq, m.cpu.r[0] = 0xFFFFFFFF; }, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.spsr_bank[2], 0xF00000FFu); }},
      {"mrs cpsr packs the fields", false, 0xE10F0000,
       [](M& m) { m.flags(1, 0, 1, 0), m.cpu.cpsr.i = 1, m.cpu.cpsr.mode = kModeIrq; }, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[0], 0xA0000092u); }},
      {"msr setting the T bit enters thumb; pc advances by 4", false, 0xE121F000, [](M& m) { m.cpu.r[0] = 0x3F; }, N, 1,
       [](M& m) {
         // 0x3F is system mode plus the T bit, 0x20.
         EXPECT_TRUE(m.cpu.thumb);
         EXPECT_EQ(m.cpu.cpsr.t, 1);
         // The step size comes from the instruction that ran, which was ARM, and not from the new
         // state.
         EXPECT_EQ(m.cpu.r[15], PC + 4);
       }},
      {"failed condition skips in one cycle", false, 0x00910002,
       [](M& m) { m.cpu.r[0] = 9, m.cpu.r[1] = 1, m.cpu.r[2] = 2; }, N, 1,
       [](M& m) {
         // Z is clear at the start, so the eq condition fails and r0 keeps its value.
         EXPECT_EQ(m.cpu.r[0], 9u);
         EXPECT_EQ(m.cpu.r[15], PC + 4);
         m.expect_flags(0, 0, 0, 0);
       }},
      {"never condition skips", false, 0xF3A00001, nullptr, N, 1,
       [](M& m) {
         EXPECT_EQ(m.cpu.r[0], 0u);
         EXPECT_EQ(m.cpu.r[15], PC + 4);
       }},
      {"undefined with a failing condition is skipped", false, 0x0E010F10, nullptr, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[15], PC + 4); }},
      {"undefined leaves pc at the instruction", false, 0xEE010F10, nullptr, StepResult::Undefined, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[15], PC); }},
      {"thumb undefined", true, 0xE800, nullptr, StepResult::Undefined, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[15], PC); }},
      {"swi is left to the caller", false, 0xEF000005, nullptr, StepResult::Swi, 3,
       [](M& m) {
         // The step leaves pc and mode alone, so the caller can decide whether to take the
         // exception or handle the call itself.
         EXPECT_EQ(m.cpu.r[15], PC);
         EXPECT_EQ(m.cpu.cpsr.mode, kModeSystem);
       }},
      {"thumb conditional branch taken", true, 0xD0FE, [](M& m) { m.flags(0, 1, 0, 0); }, W, 3,
       [](M& m) { EXPECT_EQ(m.cpu.r[15], PC); }},
      {"thumb conditional branch not taken", true, 0xD0FE, nullptr, N, 1,
       [](M& m) { EXPECT_EQ(m.cpu.r[15], PC + 2); }},
      {"adds with rd 14 and a register shift costs 2", false, 0xE091E312, nullptr, N, 2, nullptr},
      {"adds with rd 15 and a register shift costs 4", false, 0xE091F312, [](M& m) { m.cpu.r[1] = 0x03000100; }, W, 4,
       [](M& m) { EXPECT_EQ(m.cpu.r[15], 0x03000100u); }},
  });
}

TEST(Interpreter, ConditionCodesOverEveryFlagCombination) {
  // Bit k of each mask: the condition passes with N Z C V = bits 3..0 of k.
  const u16 masks[16] = {0xF0F0, 0x0F0F, 0xCCCC, 0x3333, 0xFF00, 0x00FF, 0xAAAA, 0x5555,
                         0x0C0C, 0xF3F3, 0xAA55, 0x55AA, 0x0A05, 0xF5FA, 0xFFFF, 0x0000};
  // For example, hi needs C set and Z clear, which holds for k = 2, 3, 10 and 11, and those bits
  // make 0x0C0C.
  for (u32 c = 0; c < 16; ++c) {
    for (u32 k = 0; k < 16; ++k) {
      CPSR p;
      p.n = (k >> 3) & 1;
      p.z = (k >> 2) & 1;
      p.c = (k >> 1) & 1;
      p.v = k & 1;
      EXPECT_EQ(Interpreter::cond_passes(static_cast<Cond>(c), p), ((masks[c] >> k) & 1) != 0)
          << "cond " << c << " flags " << k;
    }
  }
  // A value beyond the four-bit field counts as a condition that fails.
  EXPECT_FALSE(Interpreter::cond_passes(static_cast<Cond>(16), CPSR{}));
}

// Fills every banked slot with a value that names it, so any mix-up shows.
CPUState banked_state(u32 mode) {
  CPUState s;
  s.cpsr.mode = mode;
  // The live registers carry the bank in the upper digits: in IRQ mode, bank 2, r13 is 0x20D,
  // while in user and system mode it is just 13.
  for (u32 k = 0; k < 16; ++k) s.r[k] = 0x100 * bank_of_mode(mode) + k;
  for (u32 b = 0; b < 6; ++b) {
    s.r13_bank[b] = 0x1300 + b;
    s.r14_bank[b] = 0x1400 + b;
    // A valid saved status for user mode, so an unwanted restore changes the mode visibly.
    s.spsr_bank[b] = 0x10;
  }
  for (u32 k = 0; k < 5; ++k) {
    s.usr_r8_r12[k] = 0x800 + k;
    s.fiq_r8_r12[k] = 0xF80 + k;
  }
  // Must follow the loop above, which also wrote its pattern into r15.
  s.r[15] = PC;
  return s;
}

// A mode change has to save the live registers to the old bank before loading the new one, and
// this checks both directions.
TEST(Interpreter, MsrSwitchesBankOnEveryModeChange) {
  const u32 modes[] = {kModeFiq, kModeIrq, kModeSupervisor, kModeAbort, kModeUndefined, kModeUser};
  for (u32 to : modes) {
    SCOPED_TRACE(::testing::Message() << "system to mode 0x" << std::hex << to);
    FlatBus bus;
    CPUState s = banked_state(kModeSystem);
    // Sets the two interrupt mask bits along with the mode.
    s.r[0] = to | 0xC0;
    u32 cycles = 0;
    Instr msr = ArmDecoder::decode(0xE121F000, PC);  // msr cpsr_c, r0
    ASSERT_EQ(Interpreter::step(s, bus, msr, &cycles), StepResult::Normal);
    EXPECT_EQ(s.cpsr.mode, to);
    EXPECT_EQ(s.cpsr.i, 1);
    const u32 b = bank_of_mode(to);
    // Banks other than 0 bring in their slot value.
    EXPECT_EQ(s.r[13], b ? 0x1300 + b : 13);  // user and system share one bank
    EXPECT_EQ(s.r[14], b ? 0x1400 + b : 14);
    if (b != 0) {
      EXPECT_EQ(s.r13_bank[0], 13u);  // the system registers went to the user bank
      EXPECT_EQ(s.r14_bank[0], 14u);
    }
    for (u32 k = 0; k < 5; ++k) {
      // Of the modes tried here, FIQ alone replaces r8 to r12. The others keep the shared
      // registers.
      EXPECT_EQ(s.r[8 + k], to == kModeFiq ? 0xF80 + k : 8 + k);
      if (to == kModeFiq) {
        // The user values must have been saved on the way in, or the return could not restore
        // them.
        EXPECT_EQ(s.usr_r8_r12[k], 8 + k);
      }
    }
    if (to == kModeUser) continue;  // user mode cannot switch back by MSR
    // And back to system mode: everything returns.
    s.r[0] = kModeSystem;
    // The decoded record is reused, so pc goes back to the address it was decoded for.
    s.r[15] = PC;
    ASSERT_EQ(Interpreter::step(s, bus, msr, &cycles), StepResult::Normal);
    EXPECT_EQ(s.cpsr.mode, kModeSystem);
    // In bank 0 the pattern gives every register its own number.
    for (u32 k = 8; k < 15; ++k) EXPECT_EQ(s.r[k], k) << "r" << k;
    EXPECT_EQ(s.r13_bank[b], 0x1300 + b);
    if (to == kModeFiq) {
      for (u32 k = 0; k < 5; ++k) EXPECT_EQ(s.fiq_r8_r12[k], 0xF80 + k);
    }
  }
  // Between two privileged modes directly.
  FlatBus bus;
  CPUState s = banked_state(kModeIrq);
  // Differs from both the pattern and the slot, so finding it in the IRQ slot proves that the live
  // value was saved.
  s.r[13] = 0xAAA;
  s.r[0] = kModeSupervisor;
  // The cycle pointer may be null.
  ASSERT_EQ(Interpreter::step(s, bus, ArmDecoder::decode(0xE121F000, PC), nullptr), StepResult::Normal);
  EXPECT_EQ(s.r13_bank[2], 0xAAAu);
  EXPECT_EQ(s.r[13], 0x1303u);
  EXPECT_EQ(s.r[15], PC + 4);
}

TEST(Interpreter, ExceptionReturnFromEveryMode) {
  // These are the modes with an SPSR of their own. User and system mode have none to return from.
  const u32 modes[] = {kModeFiq, kModeIrq, kModeSupervisor, kModeAbort, kModeUndefined};
  for (u32 from : modes) {
    for (bool to_thumb : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "movs pc, lr from mode 0x" << std::hex << from << " to thumb " << to_thumb);
      FlatBus bus;
      CPUState s = banked_state(from);
      const u32 b = bank_of_mode(from);
      s.spsr_bank[b] = 0x90000010u | (to_thumb ? 0x20 : 0);  // user mode, N and V
      // Bit 1 is set, so aligning the target in the ARM case would change it and be noticed.
      s.r[14] = 0x03000302;
      u32 cycles = 0;
      EXPECT_EQ(Interpreter::step(s, bus, ArmDecoder::decode(0xE1B0F00E, PC), &cycles), StepResult::ExceptionReturn);
      // One cycle for the move and two for refilling after the jump.
      EXPECT_EQ(cycles, 3u);
      EXPECT_EQ(s.r[15], 0x03000302u);  // unmasked
      EXPECT_EQ(s.cpsr.mode, kModeUser);
      EXPECT_EQ(s.thumb, to_thumb);
      EXPECT_EQ(s.cpsr.t, to_thumb);
      EXPECT_EQ(s.cpsr.n, 1);
      EXPECT_EQ(s.cpsr.v, 1);
      // The return went to user mode, so r13 and r14 come from slot 0.
      EXPECT_EQ(s.r[13], 0x1300u);
      EXPECT_EQ(s.r[14], 0x1400u);
      // The registers of the mode being left are saved under its own bank, with the value they had
      // during the step.
      EXPECT_EQ(s.r13_bank[b], 0x100 * b + 13);
      EXPECT_EQ(s.r14_bank[b], 0x03000302u);
      // Leaving FIQ brings the user copies back. From the other modes r8 to r12 are shared and
      // keep the starting pattern.
      for (u32 k = 0; k < 5; ++k) EXPECT_EQ(s.r[8 + k], from == kModeFiq ? 0x800 + k : 0x100 * b + 8 + k);
    }
  }
}

TEST(Interpreter, OtherExceptionReturnsAndTheModeRestoringCompare) {
  {
    SCOPED_TRACE("subs pc, lr, #4 in irq");
    FlatBus bus;
    CPUState s = banked_state(kModeIrq);
    s.spsr_bank[2] = 0x3F;  // system, thumb
    // Minus 4 this gives an odd address, which arrives in r15 unchanged, as the pc check below
    // expects.
    s.r[14] = 0x03000405;
    u32 cycles = 0;
    EXPECT_EQ(Interpreter::step(s, bus, ArmDecoder::decode(0xE25EF004, PC), &cycles), StepResult::ExceptionReturn);
    EXPECT_EQ(cycles, 3u);
    EXPECT_EQ(s.r[15], 0x03000401u);
    EXPECT_EQ(s.cpsr.mode, kModeSystem);
    EXPECT_TRUE(s.thumb);
  }
  {
    SCOPED_TRACE("ldmfd sp!, {r0, pc}^ in irq");
    FlatBus bus;
    CPUState s = banked_state(kModeIrq);
    s.spsr_bank[2] = 0x1F;
    s.r[13] = D;
    bus.write32(D, 0xAB);
    bus.write32(D + 4, 0x03000503);
    u32 cycles = 0;
    EXPECT_EQ(Interpreter::step(s, bus, ArmDecoder::decode(0xE8FD8001, PC), &cycles), StepResult::ExceptionReturn);
    // The base cost of a load, one cycle for each of the two words, and two for the jump.
    EXPECT_EQ(cycles, 2u + 2u + 2u);
    EXPECT_EQ(s.r[0], 0xABu);
    // The block load clears bit 0 of the address, unlike the data processing returns.
    EXPECT_EQ(s.r[15], 0x03000502u);
    EXPECT_EQ(s.cpsr.mode, kModeSystem);
    EXPECT_EQ(s.r13_bank[2], D + 8);  // the IRQ stack pointer was written back before the switch
    EXPECT_EQ(s.r[13], 0x1300u);
  }
  {
    SCOPED_TRACE("movs pc, lr in system mode");
    FlatBus bus;
    CPUState s = banked_state(kModeSystem);
    s.r[14] = 0x80000003;
    u32 cycles = 0;
    // System mode has no SPSR, so the same movs is an ordinary write: flags come from the result,
    // the target is word-aligned and no exception return is reported.
    EXPECT_EQ(Interpreter::step(s, bus, ArmDecoder::decode(0xE1B0F00E, PC), &cycles), StepResult::PcWritten);
    EXPECT_EQ(cycles, 3u);
    EXPECT_EQ(s.r[15], 0x80000000u);
    EXPECT_EQ(s.cpsr.n, 1);
    EXPECT_EQ(s.cpsr.mode, kModeSystem);
  }
  {
    // The ARM7TDMI copies the SPSR into the CPSR for a compare with Rd 15 in a privileged mode.
    SCOPED_TRACE("cmp with rd 15 in irq");
    FlatBus bus;
    CPUState s = banked_state(kModeIrq);
    s.spsr_bank[2] = 0x8000001F;
    s.r[0] = 1;
    s.r[1] = 1;
    u32 cycles = 0;
    // r15 is named as the destination but not written, so the step counts as normal and pc moves
    // on by 4.
    EXPECT_EQ(Interpreter::step(s, bus, ArmDecoder::decode(0xE150F001, PC), &cycles), StepResult::Normal);
    EXPECT_EQ(cycles, 1u);
    EXPECT_EQ(s.cpsr.mode, kModeSystem);
    EXPECT_EQ(s.cpsr.n, 1);
    // Comparing 1 with 1 would set Z. It is clear because the flags come from the saved status.
    EXPECT_EQ(s.cpsr.z, 0);
    EXPECT_EQ(s.r[15], PC + 4);
    EXPECT_EQ(s.r[13], 0x1300u);
  }
  {
    SCOPED_TRACE("cmp with rd 15 in system mode sets the flags");
    FlatBus bus;
    CPUState s = banked_state(kModeSystem);
    s.r[0] = 1;
    s.r[1] = 1;
    EXPECT_EQ(Interpreter::step(s, bus, ArmDecoder::decode(0xE150F001, PC), nullptr), StepResult::Normal);
    // Without an SPSR the flags come from the comparison itself.
    EXPECT_EQ(s.cpsr.z, 1);
    EXPECT_EQ(s.r[15], PC + 4);
  }
  {
    // Thumb CMP with a high register names PC as its first operand: a plain compare in any mode.
    SCOPED_TRACE("thumb cmp pc, lr in supervisor mode");
    FlatBus bus;
    CPUState s = banked_state(kModeSupervisor);
    s.thumb = true;
    s.cpsr.t = 1;
    // Equals the value a Thumb instruction at PC reads for r15, so the comparison finds equality.
    s.r[14] = PC + 4;
    EXPECT_EQ(Interpreter::step(s, bus, ThumbDecoder::decode(0x45F7, PC), nullptr), StepResult::Normal);
    EXPECT_EQ(s.cpsr.z, 1);
    // The supervisor slot holds 0x10, so a wrongly taken restore would have ended in user mode.
    EXPECT_EQ(s.cpsr.mode, kModeSupervisor);
    EXPECT_EQ(s.r[15], PC + 2);
  }
}

TEST(Interpreter, StatusWordLayoutAndPacking) {
  CPSR c;
  c.n = 1;
  c.c = 1;
  c.t = 1;
  c.mode = kModeIrq;
  // Copies the raw storage, because the position of each field in the struct is fixed separately
  // from the architectural layout that pack_psr produces.
  u8 bytes[2];
  std::memcpy(bytes, &c, 2);
  EXPECT_EQ(bytes[0], 0x45);  // N bit 0, C bit 2, T bit 6
  EXPECT_EQ(bytes[1], 0x12);
  // N is bit 31, C bit 29 and T bit 5, with mode 0x12 below them.
  EXPECT_EQ(pack_psr(c), 0xA0000032u);
  CPSR d;
  d.reserved7 = 1;
  unpack_psr(d, 0x7FFFFFDFu);  // every bit but N and T
  EXPECT_EQ(d.n, 0);
  EXPECT_EQ(d.z, 1);
  EXPECT_EQ(d.v, 1);
  EXPECT_EQ(d.i, 1);
  EXPECT_EQ(d.f, 1);
  EXPECT_EQ(d.t, 0);
  EXPECT_EQ(d.mode, 0x1Fu);
  EXPECT_EQ(d.reserved7, 1);  // bits outside the fields are kept
  // Z, C and V give 0x7, the two masks and the mode give 0xDF. The bits between are dropped, and
  // so is the reserved one.
  EXPECT_EQ(pack_psr(d), 0x700000DFu);
}

TEST(Interpreter, ExceptionEntries) {
  CPUState s = banked_state(kModeSystem);
  s.thumb = true;
  s.cpsr.t = 1;
  s.cpsr.c = 1;
  Interpreter::enter_irq(s, 0x08000100);
  EXPECT_EQ(s.cpsr.mode, kModeIrq);
  // The status before the entry: C, T and system mode. It has to be saved before the mode and T
  // change.
  EXPECT_EQ(s.spsr_bank[2], 0x2000003Fu);
  // The entry adds 4 to the given address, which matches a handler that returns with subs pc, lr,
  // #4.
  EXPECT_EQ(s.r[14], 0x08000104u);
  EXPECT_EQ(s.r[13], 0x1302u);
  EXPECT_EQ(s.r13_bank[0], 13u);
  EXPECT_EQ(s.r[15], 0x18u);
  // Exception handlers start in ARM state even when Thumb code was interrupted.
  EXPECT_FALSE(s.thumb);
  EXPECT_EQ(s.cpsr.i, 1);
  // The live condition flags are not cleared on entry.
  EXPECT_EQ(s.cpsr.c, 1);

  CPUState t = banked_state(kModeUser);
  Interpreter::enter_swi(t, 0x08000204, false);
  EXPECT_EQ(t.cpsr.mode, kModeSupervisor);
  EXPECT_EQ(t.spsr_bank[3], 0x10u);
  // The given address becomes r14 as it is, so the caller passes the return address itself.
  EXPECT_EQ(t.r[14], 0x08000204u);
  EXPECT_EQ(t.r[13], 0x1303u);
  EXPECT_EQ(t.r[15], 8u);
}

TEST(Interpreter, OperationsOutsideTheInterpreterAreReported) {
  FlatBus bus;
  CPUState s = banked_state(kModeSystem);
  // In the order of the name table these are UND, here without its undefined flag, BLX, and the
  // first value past the end.
  for (u32 op : {0u, 20u, 44u}) {
    Instr in;
    in.addr = PC;
    in.cond = Cond::AL;
    in.op = static_cast<IrOp>(op);
    u32 cycles = 0;
    EXPECT_EQ(Interpreter::step(s, bus, in, &cycles), StepResult::NotImplemented) << op;
    EXPECT_EQ(cycles, 1u);
    // An unhandled operation does not move pc, so the same state can serve the next value.
    EXPECT_EQ(s.r[15], PC);
  }
}

TEST(Interpreter, SoftwareInterruptThroughTheVectorReturnsToTheCaller) {
  // A small program: swi, then mov r0, #7, then a branch to itself; the vector returns with movs pc, lr.
  FlatBus bus;
  const u32 code = 0x03000000;
  bus.write32(code, 0xEF000001);      // swi 1
  bus.write32(code + 4, 0xE3A00007);  // mov r0, #7
  bus.write32(code + 8, 0xEAFFFFFE);  // b .
  CPUState s;
  s.cpsr.mode = kModeSystem;
  s.r[15] = code;
  // Stops on reaching the final branch, within a limit of 100 steps.
  auto run = halvern::test::run_interpreter(s, bus, code + 8, 100, true);
  ASSERT_TRUE(run.reached_stop);
  // Shows that the return landed just after the swi and the move ran.
  EXPECT_EQ(s.r[0], 7u);
  EXPECT_EQ(s.cpsr.mode, kModeSystem);
  // The swi, the return at the vector and the move. The branch is the stop address and does not
  // run.
  EXPECT_EQ(run.steps, 3u);
}

}  // namespace
}  // namespace armv4t
