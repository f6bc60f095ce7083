// ARM and Thumb decoders: exact records for edge encodings, and sweeps over the encoding space.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/format.h"
#include "armv4t/thumb_decoder.h"
#include "armv4t/instr_print.h"

// Expected records are written with designated initializers; omitted members are meant to be zero.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace armv4t {
namespace {

// ARM branch targets are counted from A + 8 and Thumb ones from T + 4, since the PC reads two
// instructions ahead.
constexpr u32 A = 0x08000000;
constexpr u32 T = 0x08000100;

// raw is 32 bits wide for both instruction sets; the Thumb test narrows it to u16 when it decodes.
struct Case {
  const char* what;
  u32 raw;
  u32 addr;
  Instr want;
};

// With by_reg set, amt holds the number of the shift register instead of a distance: 0x71A09B1A
// shifts r10 by r11, so amt is 11.
Op2 reg_op2(u8 rm, ShiftType sh = ShiftType::LSL, bool by_reg = false, u8 amt = 0) {
  return Op2{.is_reg = true, .rm = rm, .shift = sh, .shift_by_reg = by_reg, .shift_amount = amt};
}
// carry is the shifter's carry out: 0 or 1 when the rotation produces one, 2 when the carry flag
// stays as it was.
Op2 imm_op2(u32 v, u32 carry = 2) { return Op2{.imm = v, .imm_carry = carry}; }

// An undefined word keeps its address, raw bits and condition, and nothing else. op is left out
// because its zero value is IrOp::UND.
Instr undef_arm(u32 raw) {
  return Instr{.addr = A, .raw = raw, .cond = static_cast<Cond>(raw >> 28), .undefined = true};
}

// The comparison covers the whole record, so a case also fails when the decoder sets a field that
// its expected record leaves out. A new Instr field with a nonzero value must therefore be added
// to each case it affects.
TEST(ArmDecoder, EdgeEncodingsGiveExactRecords) {
  // Two worked values: 0xEAFFFFFE has offset -2 words, so its target is A + 8 - 8 = A. 0xE3A004FF
  // rotates 0xFF right by 2 x 4 = 8 bits, giving 0xFF000000 with carry 1, while rotation field 12
  // gives 0xFF00 with carry 0. Direct branches set writes_pc but not ends_block, and an LDM with
  // an empty list counts as loading the PC.
  const std::vector<Case> cases = {
      {"bx lr", 0xE12FFF1E, A,
       {.addr = A, .raw = 0xE12FFF1E, .cond = Cond::AL, .op = IrOp::BX, .rm = 14, .exchange = true,
        .writes_pc = true, .is_return = true, .ends_block = true}},
      {"bxeq r1", 0x012FFF11, A,
       {.addr = A, .raw = 0x012FFF11, .cond = Cond::EQ, .op = IrOp::BX, .rm = 1, .exchange = true,
        .writes_pc = true, .ends_block = true}},
      {"b to itself", 0xEAFFFFFE, A,
       {.addr = A, .raw = 0xEAFFFFFE, .cond = Cond::AL, .op = IrOp::B, .target = A, .writes_pc = true}},
      {"b with offset all ones", 0xEAFFFFFF, A,
       {.addr = A, .raw = 0xEAFFFFFF, .cond = Cond::AL, .op = IrOp::B, .target = A + 4, .writes_pc = true}},
      {"bl offset 0", 0xEB000000, A,
       {.addr = A, .raw = 0xEB000000, .cond = Cond::AL, .op = IrOp::BL, .target = A + 8, .link = true,
        .writes_pc = true, .is_call = true}},
      {"b wraps below 0", 0xEAFFFFFD, 0,
       {.addr = 0, .raw = 0xEAFFFFFD, .cond = Cond::AL, .op = IrOp::B, .target = 0xFFFFFFFC, .writes_pc = true}},
      {"branch with condition never", 0xFA000000, A,
       {.addr = A, .raw = 0xFA000000, .cond = Cond::NV, .op = IrOp::B, .target = A + 8, .writes_pc = true}},
      {"swi 5", 0xEF000005, A, {.addr = A, .raw = 0xEF000005, .cond = Cond::AL, .op = IrOp::SWI, .aux_imm = 5}},
      {"swi 0x050000", 0xEF050000, A,
       {.addr = A, .raw = 0xEF050000, .cond = Cond::AL, .op = IrOp::SWI, .aux_imm = 0x050000}},
      {"ldmia r13!, {r4, r15}", 0xE8BD8010, A,
       {.addr = A, .raw = 0xE8BD8010, .cond = Cond::AL, .op = IrOp::LDM,
        .block = {.rn = 13, .up = true, .writeback = true, .load = true, .list = 0x8010},
        .writes_pc = true, .is_return = true, .ends_block = true, .indirect = true}},
      {"ldm with empty list", 0xE8900000, A,
       {.addr = A, .raw = 0xE8900000, .cond = Cond::AL, .op = IrOp::LDM,
        .block = {.rn = 0, .up = true, .load = true}, .writes_pc = true, .is_return = true,
        .ends_block = true, .indirect = true}},
      {"stmia r0!, {r0, r15}", 0xE8A08001, A,
       {.addr = A, .raw = 0xE8A08001, .cond = Cond::AL, .op = IrOp::STM,
        .block = {.rn = 0, .up = true, .writeback = true, .list = 0x8001}}},
      {"stmdb sp, {sp, lr}^", 0xE94D6000, A,
       {.addr = A, .raw = 0xE94D6000, .cond = Cond::AL, .op = IrOp::STM,
        .block = {.rn = 13, .pre = true, .user_bank = true, .list = 0x6000}}},
      {"movs pc, lr", 0xE1B0F00E, A,
       {.addr = A, .raw = 0xE1B0F00E, .cond = Cond::AL, .op = IrOp::MOV, .s = true, .rd = 15, .op2 = reg_op2(14),
        .writes_pc = true, .ends_block = true, .indirect = true}},
      {"cmp with rd field 15", 0xE150F001, A,
       {.addr = A, .raw = 0xE150F001, .cond = Cond::AL, .op = IrOp::CMP, .s = true, .rd = 15, .rn = 0,
        .op2 = reg_op2(1)}},
      {"ldr pc, [pc, #4]", 0xE59FF004, A,
       {.addr = A, .raw = 0xE59FF004, .cond = Cond::AL, .op = IrOp::LDR, .rd = 15,
        .mem = {.rn = 15, .pre = true, .up = true, .imm = 4}, .writes_pc = true, .ends_block = true,
        .indirect = true}},
      {"ldrh pc, [r0]", 0xE1D0F0B0, A,
       {.addr = A, .raw = 0xE1D0F0B0, .cond = Cond::AL, .op = IrOp::LDRH, .rd = 15,
        .mem = {.rn = 0, .pre = true, .up = true}}},
      {"ror #0 is rrx", 0x41810062, A,
       {.addr = A, .raw = 0x41810062, .cond = Cond::MI, .op = IrOp::ORR, .rd = 0, .rn = 1,
        .op2 = reg_op2(2, ShiftType::RRX)}},
      {"lsr #0 keeps amount 0", 0xE1A00021, A,
       {.addr = A, .raw = 0xE1A00021, .cond = Cond::AL, .op = IrOp::MOV, .op2 = reg_op2(1, ShiftType::LSR)}},
      {"shift by register", 0x71A09B1A, A,
       {.addr = A, .raw = 0x71A09B1A, .cond = Cond::VC, .op = IrOp::MOV, .rd = 9,
        .op2 = reg_op2(10, ShiftType::LSL, true, 11)}},
      {"rotated immediate carries bit 31", 0xE3A004FF, A,
       {.addr = A, .raw = 0xE3A004FF, .cond = Cond::AL, .op = IrOp::MOV, .op2 = imm_op2(0xFF000000, 1)}},
      {"rotated immediate with bit 31 clear", 0xE3A00CFF, A,
       {.addr = A, .raw = 0xE3A00CFF, .cond = Cond::AL, .op = IrOp::MOV, .op2 = imm_op2(0xFF00, 0)}},
      {"unrotated immediate keeps carry", 0xE3A000FF, A,
       {.addr = A, .raw = 0xE3A000FF, .cond = Cond::AL, .op = IrOp::MOV, .op2 = imm_op2(0xFF)}},
      {"later blx register form is msr", 0xE12FFF30, A,
       {.addr = A, .raw = 0xE12FFF30, .cond = Cond::AL, .op = IrOp::MSR, .op2 = reg_op2(0), .psr_mask = 15}},
      {"msr immediate without rotation", 0xE328F0F0, A,
       {.addr = A, .raw = 0xE328F0F0, .cond = Cond::AL, .op = IrOp::MSR, .op2 = imm_op2(0xF0), .psr_mask = 8}},
      {"msr spsr_fsxc, r2", 0xE16FF002, A,
       {.addr = A, .raw = 0xE16FF002, .cond = Cond::AL, .op = IrOp::MSR, .op2 = reg_op2(2), .psr_mask = 15,
        .use_spsr = true}},
      {"mrs r1, spsr", 0xE14F1000, A,
       {.addr = A, .raw = 0xE14F1000, .cond = Cond::AL, .op = IrOp::MRS, .rd = 1, .use_spsr = true}},
      {"umull r0, r1, r2, r3", 0xE0810392, A,
       {.addr = A, .raw = 0xE0810392, .cond = Cond::AL, .op = IrOp::UMULL, .rd = 1, .rn = 0, .rs = 3, .rm = 2}},
      {"smlals ip, lr, r0, r1", 0xE0FEC190, A,
       {.addr = A, .raw = 0xE0FEC190, .cond = Cond::AL, .op = IrOp::SMLAL, .s = true, .rd = 14, .rn = 12,
        .rs = 1, .rm = 0}},
      {"mla r6, r7, r8, r9", 0xE0269897, A,
       {.addr = A, .raw = 0xE0269897, .cond = Cond::AL, .op = IrOp::MLA, .rd = 6, .rn = 9, .rs = 8, .rm = 7}},
      {"swpb r3, r4, [r5]", 0xE1453094, A,
       {.addr = A, .raw = 0xE1453094, .cond = Cond::AL, .op = IrOp::SWPB, .rd = 3, .rn = 5, .rm = 4}},
      {"ldr r11, [r12, -r13, asr #32]!", 0xE73CB04D, A,
       {.addr = A, .raw = 0xE73CB04D, .cond = Cond::AL, .op = IrOp::LDR, .rd = 11,
        .mem = {.rn = 12, .pre = true, .writeback = true, .reg_offset = true, .rm = 13, .shift = ShiftType::ASR}}},
      {"ldr r2, [r3, r4, rrx]", 0xE7932064, A,
       {.addr = A, .raw = 0xE7932064, .cond = Cond::AL, .op = IrOp::LDR, .rd = 2,
        .mem = {.rn = 3, .pre = true, .up = true, .reg_offset = true, .rm = 4, .shift = ShiftType::RRX}}},
      {"ldr r6, [r7], #-8 writes back", 0xE4176008, A,
       {.addr = A, .raw = 0xE4176008, .cond = Cond::AL, .op = IrOp::LDR, .rd = 6,
        .mem = {.rn = 7, .writeback = true, .imm = 8}}},
      {"strb with byte flag", 0xE74A900B, A,
       {.addr = A, .raw = 0xE74A900B, .cond = Cond::AL, .op = IrOp::STRB, .rd = 9,
        .mem = {.rn = 10, .pre = true, .byte = true, .reg_offset = true, .rm = 11}}},
      {"strh ip, [sp, #-2]!", 0xE16DC0B2, A,
       {.addr = A, .raw = 0xE16DC0B2, .cond = Cond::AL, .op = IrOp::STRH, .rd = 12,
        .mem = {.rn = 13, .pre = true, .writeback = true, .imm = 2}}},
      {"ldrsh with split immediate", 0xE1D9AFFF, A,
       {.addr = A, .raw = 0xE1D9AFFF, .cond = Cond::AL, .op = IrOp::LDRSH, .rd = 10,
        .mem = {.rn = 9, .pre = true, .up = true, .imm = 0xFF}}},
      {"multiply with bit 22 set is still mul", 0xE0500090, A,
       {.addr = A, .raw = 0xE0500090, .cond = Cond::AL, .op = IrOp::MUL, .s = true}},
      {"transfer space with bit 4", 0xE7F000F0, A, undef_arm(0xE7F000F0)},
      {"coprocessor register transfer", 0xEE010F10, A, undef_arm(0xEE010F10)},
      {"coprocessor data transfer", 0xED943202, A, undef_arm(0xED943202)},
      {"halfword store with SH 2", 0xE00000D0, A, undef_arm(0xE00000D0)},
      {"halfword store with SH 3", 0xE00000F0, A, undef_arm(0xE00000F0)},
      {"multiply space 00011", 0xE1800090, A, undef_arm(0xE1800090)},
      {"multiply space 00010 with bits 21-20 set", 0xE1100090, A, undef_arm(0xE1100090)},
      {"multiply space above 00011", 0xE1F00090, A, undef_arm(0xE1F00090)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArmDecoder::decode(c.raw, c.addr), c.want) << c.what;
  }
}

TEST(ThumbDecoder, EdgeEncodingsGiveExactRecords) {
  // Fills in what the Thumb records share, so that each case lists only the fields its own
  // encoding sets.
  auto th = [](u16 raw, Instr i) {
    // Address 0 means "not given" here and becomes T; the second half of a BL passes T + 2 itself.
    i.addr = i.addr ? i.addr : T;
    i.thumb = true;
    i.raw = raw;
    // Condition field 15 in the 0xD group is SWI, so it does not count as a conditional branch.
    bool cond_branch = (raw >> 12) == 0xD && ((raw >> 8) & 0xF) != 0xF;
    // A left-out cond is zero, which is EQ, so it has to be overwritten here. Conditional branches
    // keep the one their case gives, including AL for field 14.
    if (!cond_branch) i.cond = Cond::AL;
    return i;
  };
  // The two halves of BL are separate records: 0xF7FF has offset -1, so its target is T + 4 -
  // 4096, while 0xF802 has no target and puts 2 x 2 = 4 in aux_imm. Two-operand forms repeat the
  // destination as a source, so a shift by register has rd, rn and op2.rm equal. NEG becomes RSB
  // from the immediate 0, and scaled offsets are stored in bytes: 0xFF words is 1020.
  const std::vector<Case> cases = {
      {"bx lr", 0x4770, T,
       th(0x4770, {.op = IrOp::BX, .rm = 14, .exchange = true, .writes_pc = true, .is_return = true,
                   .ends_block = true})},
      {"bx with bit 7 set ignores it", 0x47F0, T,
       th(0x47F0, {.op = IrOp::BX, .rm = 14, .exchange = true, .writes_pc = true, .is_return = true,
                   .ends_block = true})},
      {"bx r9", 0x4748, T, th(0x4748, {.op = IrOp::BX, .rm = 9, .exchange = true, .writes_pc = true, .ends_block = true})},
      {"mov pc, lr is no return", 0x46F7, T,
       th(0x46F7, {.op = IrOp::MOV, .rd = 15, .rn = 15, .op2 = reg_op2(14), .writes_pc = true, .ends_block = true,
                   .indirect = true})},
      {"add pc, r0", 0x4487, T,
       th(0x4487, {.op = IrOp::ADD, .rd = 15, .rn = 15, .op2 = reg_op2(0), .writes_pc = true, .ends_block = true,
                   .indirect = true})},
      {"cmp pc, lr sets no pc flags", 0x45F7, T,
       th(0x45F7, {.op = IrOp::CMP, .s = true, .rd = 15, .rn = 15, .op2 = reg_op2(14)})},
      {"add r0, r8", 0x4440, T, th(0x4440, {.op = IrOp::ADD, .rd = 0, .rn = 0, .op2 = reg_op2(8)})},
      {"pop {r4, pc}", 0xBD10, T,
       th(0xBD10, {.op = IrOp::LDM, .block = {.rn = 13, .up = true, .writeback = true, .load = true, .list = 0x8010},
                   .writes_pc = true, .is_return = true, .ends_block = true, .indirect = true})},
      {"push {r4, lr}", 0xB510, T,
       th(0xB510, {.op = IrOp::STM, .block = {.rn = 13, .pre = true, .writeback = true, .list = 0x4010}})},
      {"bl.hi offset 0", 0xF000, T,
       th(0xF000, {.op = IrOp::BL_HI, .target = T + 4, .link = true, .writes_pc = true, .is_call = true})},
      {"bl.lo offset 2", 0xF802, T + 2,
       th(0xF802, {.addr = T + 2, .op = IrOp::BL_LO, .link = true, .aux_imm = 4, .writes_pc = true, .is_call = true})},
      {"bl.hi offset minus 1", 0xF7FF, T,
       th(0xF7FF, {.op = IrOp::BL_HI, .target = T + 4 - 4096, .link = true, .writes_pc = true, .is_call = true})},
      {"b with condition field 14", 0xDE05, T,
       th(0xDE05, {.cond = Cond::AL, .op = IrOp::B, .target = T + 4 + 10, .writes_pc = true})},
      {"beq backwards", 0xD0FE, T, th(0xD0FE, {.cond = Cond::EQ, .op = IrOp::B, .target = T, .writes_pc = true})},
      {"condition field 15 is swi", 0xDF05, T, th(0xDF05, {.op = IrOp::SWI, .aux_imm = 5})},
      {"b.n backwards to itself", 0xE7FE, T, th(0xE7FE, {.op = IrOp::B, .target = T, .writes_pc = true})},
      {"b.n most negative", 0xE400, T, th(0xE400, {.op = IrOp::B, .target = T + 4 - 2048, .writes_pc = true})},
      {"0xE800 undefined", 0xE800, T, th(0xE800, {.undefined = true})},
      {"0xEFFF undefined", 0xEFFF, T, th(0xEFFF, {.undefined = true})},
      {"0xB100 undefined", 0xB100, T, th(0xB100, {.undefined = true})},
      {"0xBE00 undefined", 0xBE00, T, th(0xBE00, {.undefined = true})},
      {"lsrs #32 keeps amount 0", 0x082C, T,
       th(0x082C, {.op = IrOp::MOV, .s = true, .rd = 4, .op2 = reg_op2(5, ShiftType::LSR)})},
      {"lsls r0, r1, #2", 0x0088, T,
       th(0x0088, {.op = IrOp::MOV, .s = true, .rd = 0, .op2 = reg_op2(1, ShiftType::LSL, false, 2)})},
      {"neg r0, r1", 0x4248, T, th(0x4248, {.op = IrOp::RSB, .s = true, .rd = 0, .rn = 1, .op2 = imm_op2(0)})},
      {"mul r0, r1", 0x4348, T, th(0x4348, {.op = IrOp::MUL, .s = true, .rd = 0, .rn = 0, .rs = 1, .rm = 0})},
      {"lsls r4, r5 by register", 0x40AC, T,
       th(0x40AC, {.op = IrOp::MOV, .s = true, .rd = 4, .rn = 4, .op2 = reg_op2(4, ShiftType::LSL, true, 5)})},
      {"asrs r0, r1 by register", 0x4108, T,
       th(0x4108, {.op = IrOp::MOV, .s = true, .rd = 0, .rn = 0, .op2 = reg_op2(0, ShiftType::ASR, true, 1)})},
      {"rors r6, r7 by register", 0x41FE, T,
       th(0x41FE, {.op = IrOp::MOV, .s = true, .rd = 6, .rn = 6, .op2 = reg_op2(6, ShiftType::ROR, true, 7)})},
      {"sbcs r4, r5", 0x41AC, T, th(0x41AC, {.op = IrOp::SBC, .s = true, .rd = 4, .rn = 4, .op2 = reg_op2(5)})},
      {"adds r0, r1, r2", 0x1888, T, th(0x1888, {.op = IrOp::ADD, .s = true, .rd = 0, .rn = 1, .op2 = reg_op2(2)})},
      {"subs r0, r1, #0", 0x1E08, T, th(0x1E08, {.op = IrOp::SUB, .s = true, .rd = 0, .rn = 1, .op2 = imm_op2(0)})},
      {"cmp r1, #0", 0x2900, T, th(0x2900, {.op = IrOp::CMP, .s = true, .rd = 1, .rn = 1, .op2 = imm_op2(0)})},
      {"movs r0, #255", 0x20FF, T, th(0x20FF, {.op = IrOp::MOV, .s = true, .rd = 0, .rn = 0, .op2 = imm_op2(255)})},
      {"ldr r7, [pc, #1020]", 0x4FFF, T,
       th(0x4FFF, {.op = IrOp::LDR, .rd = 7, .mem = {.rn = 15, .pre = true, .up = true, .imm = 1020}})},
      {"strb r3, [r4, r5]", 0x5563, T,
       th(0x5563, {.op = IrOp::STRB, .rd = 3,
                   .mem = {.rn = 4, .pre = true, .up = true, .byte = true, .reg_offset = true, .rm = 5}})},
      {"ldrsh r1, [r2, r3]", 0x5ED1, T,
       th(0x5ED1, {.op = IrOp::LDRSH, .rd = 1, .mem = {.rn = 2, .pre = true, .up = true, .reg_offset = true, .rm = 3}})},
      {"ldrsb r6, [r7, r0]", 0x563E, T,
       th(0x563E, {.op = IrOp::LDRSB, .rd = 6, .mem = {.rn = 7, .pre = true, .up = true, .reg_offset = true, .rm = 0}})},
      {"ldrb immediate is unscaled without byte flag", 0x7848, T,
       th(0x7848, {.op = IrOp::LDRB, .rd = 0, .mem = {.rn = 1, .pre = true, .up = true, .imm = 1}})},
      {"ldr immediate is scaled by 4", 0x686C, T,
       th(0x686C, {.op = IrOp::LDR, .rd = 4, .mem = {.rn = 5, .pre = true, .up = true, .imm = 4}})},
      {"strh immediate is scaled by 2", 0x87C8, T,
       th(0x87C8, {.op = IrOp::STRH, .rd = 0, .mem = {.rn = 1, .pre = true, .up = true, .imm = 62}})},
      {"ldr r2, [sp, #8]", 0x9A02, T,
       th(0x9A02, {.op = IrOp::LDR, .rd = 2, .mem = {.rn = 13, .pre = true, .up = true, .imm = 8}})},
      {"add r0, pc, #4", 0xA001, T, th(0xA001, {.op = IrOp::ADD, .rd = 0, .rn = 15, .op2 = imm_op2(4)})},
      {"add r1, sp, #1020", 0xA9FF, T, th(0xA9FF, {.op = IrOp::ADD, .rd = 1, .rn = 13, .op2 = imm_op2(1020)})},
      {"sub sp, #4", 0xB081, T, th(0xB081, {.op = IrOp::SUB, .rd = 13, .rn = 13, .op2 = imm_op2(4)})},
      {"add sp, #508", 0xB07F, T, th(0xB07F, {.op = IrOp::ADD, .rd = 13, .rn = 13, .op2 = imm_op2(508)})},
      {"ldmia r0!, {} sets no flags", 0xC800, T,
       th(0xC800, {.op = IrOp::LDM, .block = {.rn = 0, .up = true, .writeback = true, .load = true}})},
      {"stmia r0!, {r1, r2}", 0xC006, T,
       th(0xC006, {.op = IrOp::STM, .block = {.rn = 0, .up = true, .writeback = true, .list = 0x6}})},
      {"swi 255", 0xDFFF, T, th(0xDFFF, {.op = IrOp::SWI, .aux_imm = 255})},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the remaining cases run, and c.what tells which one failed.
    EXPECT_EQ(ThumbDecoder::decode(static_cast<u16>(c.raw), c.addr), c.want) << c.what;
  }
}

// Clears every field that the record's class may set, leaving only what all records carry.
Instr without_class_fields(Instr i) {
  // op is left out and so becomes UND, which is why the caller also resets op before it compares.
  return Instr{.addr = i.addr, .thumb = i.thumb, .raw = i.raw, .cond = i.cond};
}

// The fields a class never sets must hold 0 or false.
void expect_unused_fields_zero(const Instr& i) {
  // Works by subtraction: the fields that the instruction's class may set are cleared in this
  // copy, and what remains must equal a blank record. Any value left over was set by the decoder
  // where the class has no use for it. Rules about the cleared fields themselves have to be
  // checked on i.
  Instr rest = i;
  // Calling this permits the five control-flow flags by clearing them in the copy. Classes that
  // don't call it, such as multiplies, swaps, SWI, MRS and MSR, must leave all five false.
  auto keep_flags = [&] {
    rest.writes_pc = rest.ends_block = rest.indirect = rest.is_return = rest.is_call = false;
  };
  u32 op = static_cast<u32>(i.op);
  // The 16 data-processing operations must hold the values 1 to 16 in IrOp. Inserting another
  // operation among them would send some records to the wrong branch here and in the two sweeps
  // below.
  if (op >= 1 && op <= 16) {
    rest.s = false;
    rest.rd = rest.rn = 0;
    rest.op2 = {};
    keep_flags();
  } else {
    switch (i.op) {
      case IrOp::B: case IrOp::BL: case IrOp::BL_HI: case IrOp::BL_LO:
        rest.target = 0;
        rest.link = false;
        // Only the second half of BL may use aux_imm. For the other branches it stays in the copy,
        // so a nonzero value fails the final comparison.
        rest.aux_imm = i.op == IrOp::BL_LO ? 0 : rest.aux_imm;
        keep_flags();
        // The second half adds its offset to what the first half left in LR, so it has no target
        // of its own. target was cleared in the copy above, hence the check on i.
        if (i.op == IrOp::BL_LO) { EXPECT_EQ(i.target, 0u); }
        break;
      case IrOp::BX:
        rest.rm = 0;
        rest.exchange = false;
        keep_flags();
        break;
      case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB:
      case IrOp::LDRH: case IrOp::STRH: case IrOp::LDRSB: case IrOp::LDRSH:
        rest.rd = 0;
        // Clearing mem as a whole hides its members from the final comparison, so the checks that
        // follow look at them one by one.
        rest.mem = {};
        keep_flags();
        // The offset register of a load or store can be shifted by a constant only, never by
        // another register.
        EXPECT_FALSE(i.mem.shift_by_reg);
        // An offset is either a register or an immediate, and the members of the form not used
        // must be zero.
        if (i.mem.reg_offset) {
          EXPECT_EQ(i.mem.imm, 0u);
        } else {
          EXPECT_EQ(i.mem.rm, 0);
          EXPECT_EQ(i.mem.shift, ShiftType::LSL);
          EXPECT_EQ(i.mem.shift_amount, 0);
        }
        // Only the ARM word and byte transfers can shift their offset register; the halfword and
        // signed forms and all Thumb forms take it as it is.
        if (i.thumb || (i.op != IrOp::LDR && i.op != IrOp::STR && i.op != IrOp::LDRB && i.op != IrOp::STRB)) {
          EXPECT_EQ(i.mem.shift, ShiftType::LSL);
          EXPECT_EQ(i.mem.shift_amount, 0);
        }
        // In Thumb only the block transfers write the base register back.
        if (i.thumb) { EXPECT_FALSE(i.mem.writeback); }
        break;
      case IrOp::LDM: case IrOp::STM:
        rest.block = {};
        keep_flags();
        break;
      case IrOp::SWP: case IrOp::SWPB:
        // No control-flow flags are permitted here, even when the destination field is 15, which
        // the ARM sweep produces on purpose.
        rest.rd = rest.rn = rest.rm = 0;
        break;
      // All six multiplies share these four registers. The long ones put the high half in rd and
      // the low half in rn, as in umull r0, r1, where rd is 1 and rn is 0.
      case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        rest.s = false;
        rest.rd = rest.rn = rest.rs = rest.rm = 0;
        break;
      case IrOp::SWI:
        rest.aux_imm = 0;
        break;
      case IrOp::MRS:
        rest.rd = 0;
        rest.use_spsr = false;
        break;
      case IrOp::MSR:
        rest.op2 = {};
        rest.psr_mask = 0;
        rest.use_spsr = false;
        break;
      // Meant for UND, whose only own field is the undefined flag. An operation not listed above
      // also lands here, so any field it sets fails the comparison until it gets a case of its
      // own.
      default:
        rest.undefined = false;
        break;
    }
  }
  // op differs from class to class and is checked elsewhere; with it reset, the blank record can
  // match.
  rest.op = IrOp::UND;
  EXPECT_EQ(rest, without_class_fields(i)) << "record " << ::testing::PrintToString(i);
}

// Relations between fields that every record keeps.
void expect_record_invariants(const Instr& i, u32 raw, u32 addr, bool thumb) {
  EXPECT_EQ(i.raw, raw);
  EXPECT_EQ(i.addr, addr);
  EXPECT_EQ(i.thumb, thumb);
  // The flag and the operation say the same thing, so callers may test either one.
  EXPECT_EQ(i.undefined, i.op == IrOp::UND);
  // BLX came with a later architecture. On ARMv4T its register form 0xE12FFF30 decodes as MSR.
  EXPECT_NE(i.op, IrOp::BLX);
  // These hold in one direction only: a plain B writes the PC but does not end the block.
  if (i.ends_block || i.indirect || i.is_return) { EXPECT_TRUE(i.writes_pc); }
  // The reverse does not hold, since BX ends the block without being marked indirect.
  if (i.indirect) { EXPECT_TRUE(i.ends_block); }
  EXPECT_EQ(i.link, i.is_call);
  EXPECT_EQ(i.exchange, i.op == IrOp::BX);
  // 0 and 1 are carry values and 2 means unchanged. Records without a second operand also pass
  // through here, with 0.
  if (!i.op2.is_reg) {
    EXPECT_LE(i.op2.imm_carry, 2u);
  }
  // RRX is encoded as ROR #0 and moves by exactly one bit, so it has no amount to store.
  if (i.op2.shift == ShiftType::RRX) { EXPECT_EQ(i.op2.shift_amount, 0); }
  // LSR #32 and ASR #32 are stored as amount 0, as the encoding has them, so 32 never appears. A
  // register number in this field is at most 15 anyway.
  EXPECT_LE(i.op2.shift_amount, 31);
  std::string text = format_ir(i);
  char head[16];
  // For the Thumb address T this gives "08000100 T ", 11 characters and the terminator, which fits
  // the 16 bytes.
  std::snprintf(head, sizeof head, "%08x %c ", static_cast<unsigned>(addr), thumb ? 'T' : 'A');
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  expect_unused_fields_zero(i);
}

// States the undefined Thumb encodings by bit pattern, apart from the decoder, so that the sweep
// compares two separate descriptions.
bool thumb_undefined_by_rule(u16 h) {
  // This is 0xE800 to 0xEFFF, which later architectures use for BLX.
  if ((h >> 11) == 0x1D) return true;
  if ((h >> 12) != 0xB) return false;
  // Bits 10-9 must be 10. 0xB510 passes as a push, while 0xBE00 has both bits set and stays
  // undefined.
  bool pushpop = (h & 0x0600) == 0x0400;
  // Matches 0xB000 to 0xB0FF: 0xB081 is a stack adjustment, but 0xB100 has bit 8 set and is
  // undefined.
  bool sp_adjust = ((h >> 8) & 0x1F) == 0x10;
  return !pushpop && !sp_adjust;
}

TEST(ThumbDecoder, EveryHalfwordKeepsTheRecordRules) {
  // h is wider than a halfword because a u16 could never exceed 0xFFFF and the loop would not end.
  for (u32 h = 0; h <= 0xFFFF; ++h) {
    // The address moves with the low byte, so branch targets and the printed address are not
    // tested at one place only.
    u32 addr = 0x08000000 + (h & 0xFF) * 2;
    Instr i = ThumbDecoder::decode(static_cast<u16>(h), addr);
    SCOPED_TRACE(::testing::Message() << "halfword 0x" << std::hex << h);
    expect_record_invariants(i, h, addr, true);
    EXPECT_EQ(i.undefined, thumb_undefined_by_rule(static_cast<u16>(h)));
    bool cond_branch = (h >> 12) == 0xD && ((h >> 8) & 0xF) != 0xF;
    EXPECT_EQ(i.cond, cond_branch ? static_cast<Cond>((h >> 8) & 0xF) : Cond::AL);
    // Thumb immediates are not rotated, so a data-processing immediate always leaves the carry
    // alone and holds 2. Other records must have 0, whether they use a register operand or none.
    bool dp_imm = !i.op2.is_reg && static_cast<u32>(i.op) >= 1 && static_cast<u32>(i.op) <= 16;
    EXPECT_EQ(i.op2.imm_carry, dp_imm ? 2u : 0u);
    // Only the high-register forms, branches and SP or PC based forms name registers above 7.
    bool hi_forms = (h >> 10) == 0x11 || (h >> 11) == 0x09 || (h >> 12) == 0x9 || (h >> 12) == 0xA ||
                    (h >> 12) == 0xB;
    // The list limit belongs here too: push and pop can add LR or PC as bits 14 and 15, and they
    // sit in the excluded 0xB group.
    if (!hi_forms) {
      EXPECT_LT(i.rd, 8);
      EXPECT_LT(i.rn, 8);
      EXPECT_LT(i.mem.rn, 8);
      EXPECT_LT(i.block.list, 0x100);
    }
    // One fault in the decoder can break thousands of halfwords, so the sweep stops at the first,
    // which the trace names.
    if (::testing::Test::HasFailure()) break;
  }
}

// The ARM counterpart of the Thumb rule above. The tests run in order, and later ones rely on the
// earlier ones having returned.
bool arm_undefined_by_rule(u32 w) {
  u32 top = (w >> 25) & 7;
  if ((w & 0x0FFFFFF0u) == 0x012FFF10u) return false;
  // Top bits 011 are loads and stores with a register offset, and bit 4 set makes them undefined,
  // as in 0xE7F000F0.
  if (top == 3) return (w >> 4) & 1;
  // Group 7 with bit 24 set is SWI, which is defined.
  if (top == 6 || (top == 7 && !((w >> 24) & 1))) return true;  // coprocessor
  if (top == 0 && ((w >> 4) & 0xF) == 9) {
    // top is 0, so k can only be 0 to 3. 0 is MUL and MLA, with bit 22 ignored, 1 is the long
    // multiplies, and 2 is SWP or SWPB if bits 21-20 are clear. So 0xE1100090 is undefined because
    // bit 20 is set, and 0xE1800090 because k is 3.
    u32 k = (w >> 23) & 0x1F;
    if (k == 0 || k == 1) return false;
    return !(k == 2 && ((w >> 20) & 3) == 0);
  }
  if (top == 0 && ((w >> 4) & 9) == 9) {
    // sh is not 0 here, because that pattern is the multiply and swap space handled above. 1 is a
    // halfword load or store, while 2 and 3 are signed loads, so 0xE00000D0, a store with sh 2, is
    // undefined.
    u32 sh = (w >> 5) & 3;
    bool load = (w >> 20) & 1;
    return !(sh == 1 || (load && sh != 0));
  }
  return false;
}

TEST(ArmDecoder, SampledWordsKeepTheRecordRules) {
  // Every combination of the classifying bits 27-20 and 7-4, each with several fillings of the rest.
  u32 seed = 0x1234567u;
  // The fixed seed makes each run test the same words, so a failure can be repeated. The
  // arithmetic wraps at 32 bits, as unsigned overflow does.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  // hi packs the twelve classifying bits, the upper eight for bits 27-20 and the lower four for
  // bits 7-4. With 12 fillings each, the sweep decodes 4096 x 12 = 49152 words.
  for (u32 hi = 0; hi < 0x1000; ++hi) {
    for (int k = 0; k < 12; ++k) {
      u32 fill = next();
      // The mask keeps the filling out of the classifying bits. With hi = 0x109 the word gets
      // 0x01000090 there, which is a SWP, and the condition and register fields come from the
      // filling.
      u32 w = (fill & 0xF00FFF0Fu) | ((hi >> 4) << 20) | ((hi & 0xF) << 4);
      if (k == 0) w |= 0x0000F000u;          // Rd 15
      // This clears bits 7-4 as well, so the filling with k = 1 varies with bits 27-20 only.
      if (k == 1) w = (w & 0xFFFF0000u);     // empty lists, zero offsets
      // Random fillings rarely have a zero rotation field, and the carry rule below needs both
      // outcomes.
      if (k == 2) w = (w & 0xFFFFF0FFu);     // rotation 0
      // Addresses are word-aligned and lie between 0x08000000 and 0x08003FFC.
      u32 addr = 0x08000000 + (fill >> 20) * 4;
      Instr i = ArmDecoder::decode(w, addr);
      SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << w);
      expect_record_invariants(i, w, addr, false);
      // Condition 15 is not treated specially: it is recorded as NV and the rest is decoded as
      // usual.
      EXPECT_EQ(i.cond, static_cast<Cond>(w >> 28));
      EXPECT_EQ(i.undefined, arm_undefined_by_rule(w));
      if (!i.op2.is_reg && static_cast<u32>(i.op) >= 1 && static_cast<u32>(i.op) <= 16) {
        // The carry stays unchanged exactly when the rotation field in bits 11-8 is zero, whatever
        // the immediate is.
        EXPECT_EQ(i.op2.imm_carry == 2, ((w >> 8) & 0xF) == 0);
        if (i.op2.imm_carry != 2) {
          // After a rotation the carry out is the top bit of the result: 0xFF000000 gives 1 and
          // 0xFF00 gives 0.
          EXPECT_EQ(i.op2.imm_carry, i.op2.imm >> 31);
        }
      }
      // A break would leave only the inner loop, so this returns to stop at the first failing
      // word.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace armv4t
