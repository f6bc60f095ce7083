// Instruction text, operation and condition names, and the cycle tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/format.h"
#include "armv4t/thumb_decoder.h"

namespace armv4t {
namespace {

// Checks the text and cycle figures given for instructions, mostly by decoding real ARM and Thumb
// words first. The text cases pass a word and address through the matching decoder and compare the
// whole format_ir line, while records filled by hand cover values the decoded cases do not reach.
// The name tests walk the numeric values of the operation and condition enums, so they also pin
// the order of the enumerators. The cycle tests check the base cost per operation and, separately,
// the multiplier-dependent cost of a multiply.
struct TextCase {
  const char* what;
  // Selects the decoder, and with it the T or A printed after the address.
  bool thumb;
  u32 raw;
  // Goes into the decoder as well as the printed line, because branch targets depend on it:
  // 0xEAFFFFFE holds an offset of -8, and with pc reading 0x08001008 it prints the target
  // 0x08001000.
  u32 addr;
  const char* text;  // whole line
};

TEST(FormatIr, ReproducesTheReferenceLines) {
  // Some rows pin text that differs from usual assembler output. A Thumb lsr #32 is encoded with
  // amount 0 and prints as #0, and bl.lo prints target 0 because its real target needs the r14 set
  // by bl.hi. The msr immediate shows the rotated value: 0x0F turned right by 4 is 0xF0000000.
  const std::vector<TextCase> cases = {
      {"mov r0, #16", false, 0xE3A00010, 0x08000000, "08000000 A mov r0,#0x10"},
      {"addeqs with shift", false, 0x00910102, 0x08000004, "08000004 A addeqs r0,r1,r2,lsl #2"},
      {"cmp carries s", false, 0xE3500001, 0x08000008, "08000008 A cmps r0,#0x1"},
      {"pre-indexed negative with write-back", false, 0xE5310004, 0x0800000C, "0800000c A ldr r0,[r1,#-0x4]!"},
      {"post-indexed register", false, 0xE6910002, 0x08000010, "08000010 A ldr r0,[r1],+r2"},
      {"zero offset", false, 0xE5910000, 0x08000014, "08000014 A ldr r0,[r1]"},
      {"ldmia r13!", false, 0xE8BD8010, 0x08000018, "08000018 A ldm r13!,{r4,r15}"},
      {"mul", false, 0xE0000291, 0x0800001C, "0800001c A mul r0,r1,r2"},
      {"msr cpsr_fc", false, 0xE129F000, 0x08000020, "08000020 A msr cpsr_cf,r0"},
      {"thumb lsl", true, 0x0088, 0x08000024, "08000024 T movs r0,r1,lsl #2"},
      {"thumb push", true, 0xB510, 0x08000026, "08000026 T stm r13!,{r4,r14}"},
      {"bl.hi", true, 0xF000, 0x08000000, "08000000 T bl.hi 0x08000004"},
      {"bl.lo", true, 0xF800, 0x08000002, "08000002 T bl.lo 0x00000000"},
      {"bx lr", true, 0x4770, 0x08000028, "08000028 T bx r14"},
      {"swi 5", true, 0xDF05, 0x0800002A, "0800002a T swi #0x5"},
      {"swp", false, 0xE1010092, 0x0800002C, "0800002c A swp raw=0xe1010092"},
      // further shapes of the same rules
      {"mov with condition", false, 0x03A00001, 0x0, "00000000 A moveq r0,#0x1"},
      {"never condition", false, 0xF3A00001, 0x0, "00000000 A movnv r0,#0x1"},
      {"shift by register r0", false, 0xE1A01012, 0x0, "00000000 A mov r1,r2,lsl r0"},
      {"rrx", false, 0xE1A01062, 0x0, "00000000 A mov r1,r2,rrx"},
      {"thumb lsr #32", true, 0x0808, 0x0, "00000000 T movs r0,r1,lsr #0"},
      {"undefined arm", false, 0xEE010F10, 0x0, "00000000 A UND raw=0xee010f10"},
      {"undefined thumb", true, 0xE800, 0x0, "00000000 T UND raw=0x0000e800"},
      {"stm with user bank", false, 0xE94D6000, 0x0, "00000000 A stm r13^,{r13,r14}"},
      {"ldm empty list", false, 0xE8900000, 0x0, "00000000 A ldm r0,{}"},
      {"post-indexed never shows write-back", false, 0xE4176008, 0x0, "00000000 A ldr r6,[r7],#-0x8"},
      {"pre-indexed register down", false, 0xE72CB00D, 0x0, "00000000 A str r11,[r12,-r13]!"},
      {"halfword immediate", false, 0xE1D9AFFF, 0x0, "00000000 A ldrsh r10,[r9,#0xff]"},
      {"mla", false, 0xE0269897, 0x0, "00000000 A mla r6,r7,r8,r9"},
      {"umull prints raw", false, 0xE0810392, 0x0, "00000000 A umull raw=0xe0810392"},
      {"mrs spsr", false, 0xE14F1000, 0x0, "00000000 A mrs r1,spsr"},
      {"msr immediate", false, 0xE328F20F, 0x0, "00000000 A msr cpsr_f,#0xf0000000"},
      {"msr spsr all fields", false, 0xE16FF002, 0x0, "00000000 A msr spsr_cxsf,r2"},
      {"msr without fields", false, 0xE120F002, 0x0, "00000000 A msr cpsr_,r2"},
      {"msr c and f", false, 0xE129F002, 0x0, "00000000 A msr cpsr_cf,r2"},
      {"branch", false, 0xEAFFFFFE, 0x08001000, "08001000 A b 0x08001000"},
      {"swi 24-bit", false, 0xEF123456, 0x0, "00000000 A swi #0x123456"},
      {"thumb sub sp", true, 0xB081, 0x0, "00000000 T sub r13,r13,#0x4"},
      {"thumb neg", true, 0x4248, 0x0, "00000000 T rsbs r0,r1,#0x0"},
      {"thumb conditional branch", true, 0xD0FE, 0x08000010, "08000010 T beq 0x08000010"},
      {"thumb cmp high", true, 0x45F7, 0x0, "00000000 T cmps r15,r14"},
      {"thumb bx in another mnemonic column", true, 0x4700, 0x0, "00000000 T bx r0"},
  };
  for (const TextCase& c : cases) {
    Instr i = c.thumb ? ThumbDecoder::decode(static_cast<u16>(c.raw), c.addr) : ArmDecoder::decode(c.raw, c.addr);
    EXPECT_EQ(format_ir(i), c.text) << c.what;
  }
}

TEST(FormatIr, OperationsOutsideTheVocabularyPrintRaw) {
  Instr i;
  i.addr = 0x10;
  i.raw = 0x1234;
  i.cond = Cond::AL;
  // Names exist for 0 to 43, so 44 is the first value past the table.
  i.op = static_cast<IrOp>(44);
  EXPECT_EQ(format_ir(i), "00000010 A ? raw=0x00001234");
  i.op = IrOp::UND;  // without the undefined flag
  EXPECT_EQ(format_ir(i), "00000010 A UND raw=0x00001234");
  i.op = IrOp::BLX;
  i.rm = 3;
  EXPECT_EQ(format_ir(i), "00000010 A blx r3");
  // The record is reused, so rd and op2.rm are still 0 and both print as r0.
  i.op = IrOp::MOV;
  i.op2.is_reg = true;
  // An unknown shift type turns into a question mark, but the amount after it is still printed.
  i.op2.shift = static_cast<ShiftType>(7);
  i.op2.shift_amount = 1;
  EXPECT_EQ(format_ir(i), "00000010 A mov r0,r0,? #1");
}

TEST(FormatIr, NamesOfOperationsAndConditions) {
  // The position in this array is the numeric value of the operation, from UND at 0 to msr at 43.
  // Inserting an enumerator in the middle shifts the later ones and fails here.
  const char* names[] = {"UND", "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "tst", "teq",
                         "cmp", "cmn", "orr", "mov", "bic", "mvn", "b", "bl", "bx", "blx", "bl.hi",
                         "bl.lo", "ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh", "ldm",
                         "stm", "swp", "swpb", "mul", "mla", "umull", "umlal", "smull", "smlal", "swi",
                         "mrs", "msr"};
  for (u32 n = 0; n < 44; ++n) EXPECT_STREQ(ir_op_name(static_cast<IrOp>(n)), names[n]) << n;
  EXPECT_STREQ(ir_op_name(static_cast<IrOp>(44)), "?");
  EXPECT_STREQ(ir_op_name(static_cast<IrOp>(0xFFFF)), "?");
  // Indexed by the four-bit condition field. Entry 14 is empty because an unconditional
  // instruction prints no suffix.
  const char* conds[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "", "nv"};
  for (u32 n = 0; n < 16; ++n) EXPECT_STREQ(cond_text(static_cast<Cond>(n)), conds[n]) << n;
  EXPECT_STREQ(cond_text(static_cast<Cond>(16)), "??");
}

TEST(CycleTables, BaseCyclesOfDecodedWords) {
  struct Row {
    bool thumb;
    u32 raw;
    u32 cycles;
  };
  // The base cost depends on the operation alone: 3 for branches, swaps and swi, 2 for loads, 1
  // for the rest. Popping r15 (0xBD10) therefore stays at 2, and bl.hi costs 1 while bl.lo, which
  // does the jump, costs 3.
  const std::vector<Row> rows = {
      {false, 0xEAFFFFFE, 3}, {false, 0xEB000000, 3}, {false, 0xE12FFF1E, 3}, {false, 0xE1010092, 3},
      {false, 0xE1453094, 3}, {false, 0xEF000005, 3}, {false, 0xE5910000, 2}, {false, 0xE5D65001, 2},
      {false, 0xE1D100B0, 2}, {false, 0xE1D430D1, 2}, {false, 0xE15980F6, 2}, {false, 0xE8BD8010, 2},
      {false, 0xE5810000, 1}, {false, 0xE16DC0B2, 1}, {false, 0xE92D400F, 1}, {false, 0xE3A00010, 1},
      {false, 0xE0000291, 1}, {false, 0xE0810392, 1}, {false, 0xE10F0000, 1}, {false, 0xE129F000, 1},
      {false, 0xEE010F10, 1}, {true, 0xF000, 1},      {true, 0xF800, 3},      {true, 0xD0FE, 3},
      {true, 0xBD10, 2},      {true, 0xB510, 1},      {true, 0x4800, 2},      {true, 0x4348, 1},
  };
  for (const Row& r : rows) {
    // Address 0 will do, since the cost is looked up from the operation and not from a target.
    Instr i = r.thumb ? ThumbDecoder::decode(static_cast<u16>(r.raw), 0) : ArmDecoder::decode(r.raw, 0);
    EXPECT_EQ(instr_cycle_base(i.op), r.cycles) << format_ir(i);
  }
  // Values outside the table fall back to one cycle instead of failing.
  EXPECT_EQ(instr_cycle_base(static_cast<IrOp>(44)), 1u);
  EXPECT_EQ(instr_cycle_base(IrOp::BLX), 3u);
}

TEST(CycleTables, MultiplyWaitCyclesAtByteBoundaries) {
  struct Row {
    u32 rs;
    // When set, leading bytes of ones are skipped just like leading zero bytes.
    bool is_signed;
    // Added on top of the count that comes from the multiplier.
    u32 extra;
    u32 cycles;
  };
  // Unsigned, 0xFF takes 1 cycle and 0x100 takes 2. Signed, 0xFFFFFF00 takes 1, but 0xFFFFFEFF
  // takes 2 because its inverse is 0x100. The last row adds the extra: 0x12345678 needs 4, plus 2
  // gives 6.
  const std::vector<Row> rows = {
      {0x00000000, false, 0, 1}, {0x000000FF, false, 0, 1}, {0x00000100, false, 0, 2},
      {0x0000FFFF, false, 0, 2}, {0x00010000, false, 0, 3}, {0x00FFFFFF, false, 0, 3},
      {0x01000000, false, 0, 4}, {0xFFFFFFFF, false, 0, 4}, {0xFFFFFF80, false, 0, 4},
      {0x000000FF, true, 0, 1},  {0x00000100, true, 0, 2},  {0xFFFFFF80, true, 0, 1},
      {0xFFFFFF00, true, 0, 1},  {0xFFFFFEFF, true, 0, 2},  {0xFFFF0000, true, 0, 2},
      {0xFFFEFFFF, true, 0, 3},  {0xFF000000, true, 0, 3},  {0xFEFFFFFF, true, 0, 4},
      {0x80000000, true, 0, 4},  {0x7FFFFFFF, true, 0, 4},  {0xFFFFFFFF, true, 0, 1},
      {0x00000000, false, 2, 3}, {0x00FFFFFF, true, 1, 4},  {0x12345678, false, 2, 6},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(mul_wait_cycles(r.rs, r.is_signed, r.extra), r.cycles)
        << std::hex << r.rs << " signed " << r.is_signed << " extra " << r.extra;
  }
}

}  // namespace
}  // namespace armv4t
