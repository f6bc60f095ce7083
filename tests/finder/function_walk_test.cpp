// The walk's control-flow rules and the register model's computed destinations, each on a
// few hand-encoded instructions.
#include <gtest/gtest.h>

#include "armv4t/finder/register_model.h"
#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "synthetic_image.h"

namespace halvern::test {
namespace {

constexpr u32 S = 0x100;  // start of every walked function

struct Cross {
  u32 addr;
  CpuMode mode;
  bool operator==(const Cross&) const = default;
};

struct WalkCase {
  const char* what;
  CpuMode mode;
  std::vector<u32> code;  // ARM words, or Thumb halfwords
  std::vector<u32> pool;  // words at 0x200
  u32 end;
  std::vector<u32> targets;
  std::vector<Cross> cross = {};
  bool indirect = false;
};

const WalkCase kWalks[] = {
    {"unconditional B ends the walk", CpuMode::ARM,
     {enc::kArmNop, enc::arm_b(S + 4, 0x180)}, {}, S + 8, {0x180}},
    {"conditional B goes on; BXEQ LR files the next address and ends", CpuMode::ARM,
     {enc::arm_b(S, 0x180, 0x0), 0x012FFF1E, enc::kArmNop}, {}, S + 8, {0x180, S + 8}, {}, true},
    {"SWI returns to the next address", CpuMode::ARM,
     {0xEF000005, enc::kArmBxLr}, {}, S + 8, {S + 4}, {}, true},
    {"MOV LR, PC then BX R3 returns after the BX", CpuMode::ARM,
     {0xE1A0E00F, 0xE12FFF13, enc::kArmNop}, {}, S + 8, {S + 8}, {}, true},
    {"MOV PC with an odd immediate seeds Thumb code", CpuMode::ARM,
     {0xE3A0F0C1}, {}, S + 4, {}, {{0xC0, CpuMode::THUMB}}, true},
    {"MOV PC with an even immediate stays in ARM", CpuMode::ARM,
     {0xE3A0F0C0}, {}, S + 4, {0xC0}, {}, true},
    {"literal stored on the stack and loaded into PC", CpuMode::ARM,
     {enc::arm_ldr_pc_rel(1, 0x200 - S - 8), 0xE58D1008, 0xE59DF008}, {0x180}, S + 12,
     {0x180}, {}, true},
    {"a byte store in between forgets every slot", CpuMode::ARM,
     {enc::arm_ldr_pc_rel(1, 0x200 - S - 8), 0xE58D1008, 0xE5C02000, 0xE59DF008}, {0x180},
     S + 16, {}, {}, true},
    {"PUSH of a known LR comes back through POP {R4, PC}", CpuMode::THUMB,
     {enc::thumb_ldr_pc(0, (0x200 - ((S + 4) & ~3u)) / 4), 0x4686, enc::kThumbPushR4Lr,
      enc::kThumbPopR4Pc},
     {0x181}, S + 8, {0x180}, {}, true},
    {"Thumb BL pair files its destination and its return address", CpuMode::THUMB,
     {0xF000, 0xF802, enc::kThumbBxLr}, {}, S + 6, {S + 8, S + 4}, {}, true},
    {"BX R15 in Thumb code enters ARM at the next word", CpuMode::THUMB,
     {0x4778}, {}, S + 2, {}, {{S + 4, CpuMode::ARM}}, true},
    {"an undefined first instruction gives an empty function", CpuMode::ARM,
     {enc::kArmUndefined}, {}, S, {}},
};

TEST(FunctionWalk, ControlFlowRules) {
  for (const WalkCase& c : kWalks) {
    SCOPED_TRACE(c.what);
    SyntheticImage img(0, 0x400);
    u32 a = S;
    for (u32 v : c.code) {
      if (c.mode == CpuMode::ARM) {
        img.word(a, v), a += 4;
      } else {
        img.half(a, u16(v)), a += 2;
      }
    }
    u32 p = 0x200;
    for (u32 v : c.pool) img.word(p, v), p += 4;
    FunctionFinder f = img.finder();
    f.literal_pool_pointers = false;
    f.discover_one(S, c.mode, "", 0, false);
    ASSERT_EQ(f.functions.size(), 1u);
    const Function& fn = f.functions[0];
    EXPECT_EQ(fn.end, c.end);
    EXPECT_EQ(fn.discovered_end, c.end);
    EXPECT_EQ(fn.targets, c.targets);
    EXPECT_EQ(fn.indirect_exit, c.indirect);
    std::vector<Cross> cross;
    for (const FunctionSeed& s : f.pending_cross_mode) cross.push_back({s.addr, s.mode});
    EXPECT_EQ(cross, c.cross);
    EXPECT_EQ(fn.name, (c.mode == CpuMode::ARM ? "afunc_00000100" : "tfunc_00000100"));
  }
}

TEST(FunctionWalk, TheWalkStopsAfter4096Instructions) {
  SyntheticImage img(0, 0x8000);
  img.fill_arm(0, 0x8000);
  FunctionFinder f = img.finder();
  f.discover_one(S, CpuMode::ARM, "long", 0, false);
  ASSERT_EQ(f.functions.size(), 1u);
  EXPECT_EQ(f.functions[0].end, S + 4096 * 4);
  EXPECT_FALSE(f.functions[0].indirect_exit);
}

TEST(FunctionWalk, DataStopsTheWalkAndDropsBranchTargets) {
  SyntheticImage img(0, 0x400);
  img.arm(S, {enc::arm_b(S, 0x300, 0x0), enc::kArmNop, enc::kArmNop});
  FunctionFinder f = img.finder();
  f.add_data_range(0x300, 0x310, "table");
  f.add_data_range(S + 8, S + 12, "inline data");
  f.discover_one(S, CpuMode::ARM, "", 0, false);
  ASSERT_EQ(f.functions.size(), 1u);
  EXPECT_EQ(f.functions[0].end, S + 8);
  EXPECT_TRUE(f.functions[0].targets.empty());
  ASSERT_EQ(f.collisions.size(), 2u);
  EXPECT_EQ(f.collisions[0].addr, 0x300u);
  EXPECT_EQ(f.collisions[0].kind, "branch");
  EXPECT_EQ(f.collisions[1].addr, S + 8);
  EXPECT_EQ(f.collisions[1].range_name, "inline data");

  // The same walk, speculative: nothing stays, and the key is free again.
  FunctionFinder g = img.finder();
  g.add_data_range(0x300, 0x310, "table");
  g.discover_one(S, CpuMode::ARM, "", 0, true);
  EXPECT_TRUE(g.functions.empty());
  EXPECT_TRUE(g.collisions.empty());
  EXPECT_TRUE(g.function_index.empty());
}

TEST(FunctionWalk, CopiedCodeIsFetchedFromItsSource) {
  SyntheticImage img(0, 0x400);
  img.arm(0x300, {enc::kArmNop, enc::arm_b(0x304, 0x340)});  // offset +0x34 from the B
  FunctionFinder f = img.finder();
  const u32 dest = 0x03000000;
  f.discover_one(dest, CpuMode::ARM, "copied", 0x300, false);
  ASSERT_EQ(f.functions.size(), 1u);
  const Function& fn = f.functions[0];
  EXPECT_EQ(fn.start, dest);
  EXPECT_EQ(fn.source_addr, 0x300u);
  EXPECT_EQ(fn.end, dest + 8);
  EXPECT_EQ(fn.targets, std::vector<u32>{dest + 0x40});
}

// Bounds from a compare and a conditional branch.
TEST(WalkRegisterModel, CompareAndBranchGiveBounds) {
  SyntheticImage img(0, 0x400);
  struct BoundCase {
    u16 cmp, branch;
    bool fall_through_bound;
    u32 bound;
    bool seeded;  // recorded for the branch target instead
  };
  const BoundCase cases[] = {
      {enc::thumb_cmp(0, 5), 0xD800, true, 5, false},   // BHI
      {enc::thumb_cmp(0, 5), 0xD200, true, 4, false},   // BCS
      {enc::thumb_cmp(0, 0), 0xD200, false, 0, false},  // BCS #0: nothing
      {enc::thumb_cmp(0, 7), 0xD900, false, 7, true},   // BLS
      {enc::thumb_cmp(0, 7), 0xD300, false, 6, true},   // BCC
      {enc::thumb_cmp(0, 7), 0xD000, false, 0, false},  // BEQ: nothing
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.branch);
    FunctionFinder f = img.finder();
    WalkRegisterModel m(f, CpuMode::THUMB);
    const armv4t::Instr cmp = armv4t::ThumbDecoder::decode(c.cmp, S);
    const armv4t::Instr br = armv4t::ThumbDecoder::decode(c.branch, S + 2);
    m.update(cmp, S);
    m.update(br, S + 2);
    u32 b = 0;
    EXPECT_EQ(m.bound(0, &b), c.fall_through_bound);
    if (c.fall_through_bound) {
      EXPECT_EQ(b, c.bound);
    }
    auto it = f.seed_bounds.find(br.target);
    ASSERT_EQ(it != f.seed_bounds.end(), c.seeded);
    if (c.seeded) {
      EXPECT_EQ(it->second.bound, c.bound);
    }
  }
}

TEST(WalkRegisterModel, TransfersForgetTheirRdField) {
  SyntheticImage img(0, 0x400);
  FunctionFinder f = img.finder();
  WalkRegisterModel m(f, CpuMode::ARM);
  m.update(armv4t::ArmDecoder::decode(0xE3A00040, S), S);  // MOV R0, #0x40
  u32 v = 0;
  ASSERT_TRUE(m.constant(0, &v));
  EXPECT_EQ(v, 0x40u);
  m.update(armv4t::ArmDecoder::decode(enc::kArmPushR4Lr, S + 4), S + 4);  // rd field 0
  EXPECT_FALSE(m.constant(0, &v));
}

}  // namespace
}  // namespace halvern::test

namespace halvern::test {
namespace {

TEST(FunctionWalk, AnUnalignedImageNeverReadsBeforeItsFirstByte) {
  // The load's address is readable, but the word it rounds down to starts before the image.
  SyntheticImage img(0x102, 0x100);
  img.thumb(0x102, {0x4801 /* ldr r0, [pc, #4] */, 0x6801 /* ldr r1, [r0] */,
                    0x468F /* mov pc, r1 */});
  img.word(0x108, 0x103);
  FunctionFinder f = img.finder();
  f.discover_one(0x102, CpuMode::THUMB, "", 0, false);
  ASSERT_EQ(f.functions.size(), 1u);
  EXPECT_TRUE(f.functions[0].targets.empty());
  EXPECT_TRUE(f.pending_cross_mode.empty());
}

TEST(JumpTableRules, AnUnboundedArmTableIsReadToItsFirstBadEntry) {
  SyntheticImage img(0, 0x1000);
  img.arm(S, {0xE59F10F8 /* ldr r1, [pc, #0xF8] */, 0xE7910102 /* ldr r0, [r1, r2, lsl #2] */,
              0xE1A0F000 /* mov pc, r0 */});
  img.word(0x200, 0x400);
  constexpr u32 kCases = 130;
  img.fill_arm(0x800, 0x800 + 8 * kCases);
  for (u32 i = 0; i < kCases; ++i) img.word(0x400 + 4 * i, 0x800 + 8 * i);
  img.word(0x400 + 4 * 5, 0x800 + 8 * 5 + 2);  // low bits are cleared, not tested, in ARM code
  FunctionFinder f = img.finder();
  f.discover_one(S, CpuMode::ARM, "", 0, false);
  ASSERT_EQ(f.jump_tables.size(), 1u);
  const auto& jt = f.jump_tables[0];
  EXPECT_EQ(jt.base, 0x400u);
  EXPECT_EQ(jt.count, kCases);
  EXPECT_EQ(jt.site, S + 8);
  EXPECT_FALSE(jt.bounded);
  EXPECT_FALSE(jt.exchange);
  ASSERT_EQ(f.pending_cross_mode.size(), kCases);
  EXPECT_EQ(f.pending_cross_mode[5].addr, 0x828u);
  EXPECT_EQ(f.pending_cross_mode[7].name, "autojt_00000400_07");
  EXPECT_EQ(f.pending_cross_mode[123].name, "autojt_00000400_123");
  EXPECT_EQ(f.pending_cross_mode[123].mode, CpuMode::ARM);
}

// Why each walk stopped, as the table-fit report reads it.
TEST(FunctionWalk, RecordsWhyTheWalkEnded) {
  struct Case {
    const char* what;
    u32 code_end;     // straight code (ARM no-ops) from S up to here
    u32 last;         // then this word at code_end (0: none)
    u32 image_size;
    u32 copy_length;  // >0: the function is walked as a copy of this length at 0x03000000
    WalkEnd why;
    u32 end;          // from the start of the walk
  };
  const Case cases[] = {
      {"a return", S + 8, enc::kArmBxLr, 0x400, 0, WalkEnd::kEnded, 12},
      {"an undefined instruction", S + 8, enc::kArmUndefined, 0x400, 0, WalkEnd::kUndefined, 8},
      {"the image's end", 0x400, 0, 0x400, 0, WalkEnd::kNoBytes, 0x400 - S},
      {"4096 instructions", 0x8000, 0, 0x8000, 0, WalkEnd::kCap, 4096 * 4},
      {"the copy's end", S + 0x40, enc::kArmBxLr, 0x400, 0x20, WalkEnd::kCopyEnd, 0x20},
      {"a return inside the copy", S + 8, enc::kArmBxLr, 0x400, 0x20, WalkEnd::kEnded, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticImage img(0, c.image_size);
    img.fill_arm(S, c.code_end);
    if (c.last) img.word(c.code_end, c.last);
    FunctionFinder f = img.finder();
    const u32 start = c.copy_length ? 0x03000000u : S;
    if (c.copy_length) f.add_code_copy(start, S, c.copy_length, "copy");
    f.discover_one(start, CpuMode::ARM, "", 0, false);
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].walk_end, c.why);
    EXPECT_EQ(f.functions[0].end, start + c.end);
  }
}

// Code copied to RAM ends with its copy: what follows its bytes in the image is not what
// follows them in RAM, so no branch there is followed either.
TEST(FunctionWalk, CopiedCodeEndsWithItsCopy) {
  SyntheticImage img(0, 0x400);
  img.fill_arm(0x300, 0x340);
  img.word(0x320, enc::arm_b(0x320, 0x380, 0x0));  // just past the copy's 0x20 bytes
  img.word(0x33C, enc::kArmBxLr);
  FunctionFinder f = img.finder();
  const u32 dest = 0x03000000;
  f.add_code_copy(dest, 0x300, 0x20, "iwram");
  f.add_seed({dest, CpuMode::ARM, "copied"});
  f.run(100);
  ASSERT_EQ(f.functions.size(), 1u);
  EXPECT_EQ(f.functions[0].end, dest + 0x20);
  EXPECT_EQ(f.functions[0].walk_end, WalkEnd::kCopyEnd);
  EXPECT_TRUE(f.functions[0].targets.empty());
}

}  // namespace
}  // namespace halvern::test
