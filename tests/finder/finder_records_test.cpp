// Address mapping, reads, collisions and the code tests of the finder.
#include <gtest/gtest.h>

#include "synthetic_image.h"

namespace halvern::test {
namespace {

// Checks the finder's lookup and bookkeeping calls one at a time, without running the worklist.
// Address mapping comes first, since reads of copied code go through it. The later tests cover
// data ranges and the collision records drawn from them, seed and exclusion storage, and the tests
// that judge whether bytes look like code or a prologue. Each finder is set up by direct calls,
// and the order in which copies and ranges are added matters to the expected results.
constexpr u32 kBase = 0x08000000;

TEST(FinderRecords, MappingThroughCodeCopies) {
  SyntheticImage img(kBase, 0x2000);
  FunctionFinder f = img.finder();
  u32 m = 0;
  EXPECT_TRUE(f.map_addr_to_source(kBase, &m));
  EXPECT_EQ(m, kBase);
  EXPECT_TRUE(f.map_addr_to_source(kBase + 0x1FFF, &m));
  // A marker value, so that a write by either failing call below would show.
  m = 1;
  EXPECT_FALSE(f.map_addr_to_source(kBase + 0x2000, &m));
  EXPECT_FALSE(f.map_addr_to_source(kBase - 1, &m));
  EXPECT_EQ(m, 1u) << "a failed mapping leaves the output alone";

  const u32 d = 0x03000000;
  f.add_code_copy(d, kBase + 0x1000, 0x100, "iwram");
  // Same destination but twice as long, so offsets 0x100 to 0x1FF are covered by this copy alone.
  f.add_code_copy(d, kBase + 0x1800, 0x200, "later copy of the same place");
  EXPECT_TRUE(f.map_addr_to_source(d + 0x10, &m));
  EXPECT_EQ(m, kBase + 0x1010) << "the first copy in list order wins";
  EXPECT_TRUE(f.map_addr_to_source(d + 0x100, &m));
  EXPECT_EQ(m, kBase + 0x1900) << "past the first copy the second one maps";
  EXPECT_FALSE(f.map_addr_to_source(d + 0x200, &m));

  // A copy whose source lies outside the image maps nothing, even where the image would.
  FunctionFinder g = img.finder();
  // Covers the image's own first 0x10 bytes. A copy that claims an address settles the answer, and
  // the image is asked only from kBase + 0x10 on.
  g.add_code_copy(kBase, 0x01000000, 0x10, "bad");
  EXPECT_FALSE(g.map_addr_to_source(kBase + 4, &m));
  EXPECT_TRUE(g.map_addr_to_source(kBase + 0x10, &m));
}

TEST(FinderRecords, ReadsAndTheirBounds) {
  SyntheticImage img(kBase, 0x100);
  img.word(kBase + 0xFC, 0x11223344);
  FunctionFinder f = img.finder();
  EXPECT_TRUE(f.can_read_at(kBase + 0xFF, 1));
  EXPECT_FALSE(f.can_read_at(kBase + 0xFF, 4));
  EXPECT_TRUE(f.can_read_at(kBase + 0xFC, 4));
  EXPECT_EQ(f.read_u32(kBase + 0xFC), 0x11223344u);
  // Little-endian: the bytes from 0xFC are 44 33 22 11, so the halfword at 0xFE is 0x1122.
  EXPECT_EQ(f.read_u16(kBase + 0xFE), 0x1122u);
  // The word would need the byte at offset 0x100, one past the image; a read that can't be served
  // gives 0.
  EXPECT_EQ(f.read_u32_public(kBase + 0xFD), 0u);
  EXPECT_EQ(f.read_u32_public(kBase + 0xFC), 0x11223344u);

  f.add_code_copy(0x02000000, kBase + 0xFC, 4, "c");
  EXPECT_EQ(f.read_u32(0x02000000), 0x11223344u);
}

TEST(FinderRecords, CollisionsNameTheFirstRangeAndSpeculativeWalksRecordNone) {
  SyntheticImage img;
  FunctionFinder f = img.finder();
  f.add_data_range(0x100, 0x200, "first");
  // Nested in the first range, so 0x158 lies in both. List order decides, not the tighter fit.
  f.add_data_range(0x150, 0x160, "second");
  // Ranges exclude their end, so this one holds no address, not even 0x300.
  f.add_data_range(0x300, 0x300, "empty");
  EXPECT_FALSE(f.addr_in_data_range(0x300));
  f.record_collision(0x158, 0x40, "fn", "branch");
  // 0x400 is in no range. The collision is still recorded, with an empty range name and zero
  // bounds.
  f.record_collision(0x400, 0, "s", "seed");
  ASSERT_EQ(f.collisions.size(), 2u);
  EXPECT_EQ(f.collisions[0].range_name, "first");
  EXPECT_EQ(f.collisions[0].range_start, 0x100u);
  EXPECT_EQ(f.collisions[0].range_end, 0x200u);
  EXPECT_EQ(f.collisions[1].range_name, "");
  EXPECT_EQ(f.collisions[1].range_end, 0u);

  // In this mode a hit only raises speculative_hit_data, which leaves the list of two as it was.
  f.speculative_walk = true;
  f.record_collision(0x158, 0x40, "fn", "branch");
  EXPECT_EQ(f.collisions.size(), 2u);
  EXPECT_TRUE(f.speculative_hit_data);
}

TEST(FinderRecords, SeedsAndExclusionsAreKeptAsGiven) {
  SyntheticImage img;
  FunctionFinder f = img.finder();
  f.add_seed({0x101, CpuMode::THUMB, "odd", 0, false, true});
  // The key is the address times two plus one for Thumb, here 0x203. The ull suffix keeps the top
  // address bit from being lost in the doubling.
  EXPECT_EQ(f.interior_keys.count(0x101ull * 2 + 1), 1u) << "bit 0 stays in the key";
  f.add_exclude(0x200, "one");
  f.add_exclude(0x200, "two");
  EXPECT_EQ(f.excluded.size(), 1u);
  // The later name replaces the earlier one, while the address is held once.
  EXPECT_EQ(f.excluded_names.at(0x200), "two");
}

TEST(FinderRecords, CodeTests) {
  SyntheticImage img(0, 0x40);
  img.arm(0x30, {enc::kArmNop, enc::kArmNop, enc::kArmNop, enc::kArmNop});
  img.arm(0x20, {enc::kArmNop, enc::kArmUndefined});
  FunctionFinder f = img.finder();
  // Two words and then the end of the image: enough.
  EXPECT_TRUE(f.looks_like_code(0x38, CpuMode::ARM, true));
  // The full test reads on to the undefined word at 0x24; the quick one stops after the no-op at
  // 0x20.
  EXPECT_FALSE(f.looks_like_code(0x20, CpuMode::ARM, true));
  EXPECT_TRUE(f.looks_like_code(0x20, CpuMode::ARM, false)) << "quick test decodes one word";
  EXPECT_FALSE(f.looks_like_code(0x32, CpuMode::ARM, false)) << "misaligned";
  EXPECT_FALSE(f.looks_like_code(0x31, CpuMode::THUMB, false));
  EXPECT_FALSE(f.looks_like_code(0x40, CpuMode::ARM, false)) << "outside";
  // The word at 0x30 is a valid no-op, so only the data range can make the test fail.
  f.add_data_range(0x30, 0x34, "d");
  EXPECT_FALSE(f.looks_like_code(0x30, CpuMode::ARM, false));

  struct Prologue {
    u32 first, second;
    bool want;
  };
  // The ARM test needs a store-multiple that decrements before, writes back to SP and includes LR.
  // Each rejected word breaks one of these conditions.
  const Prologue cases[] = {
      {enc::kArmNop, enc::kArmPushR4Lr, true},    // second word counts
      {enc::kArmPushR4Lr, enc::kArmNop, true},
      {enc::kArmNop, 0xE92D0010, false},          // STMDB SP!, {R4}: no LR
      {enc::kArmNop, 0xE8AD4010, false},          // STMIA SP!, {R4, LR}
      {enc::kArmNop, 0xE90D4010, false},          // no write-back
  };
  for (const Prologue& c : cases) {
    SyntheticImage p(0, 0x10);
    p.arm(0x0, {c.first, c.second});
    EXPECT_EQ(p.finder().is_arm_func_prologue(0), c.want) << std::hex << c.second;
  }
  SyntheticImage t(0, 0x10);
  // PUSH {LR}, PUSH {R0-R7, LR} and PUSH {R4}: the register list may vary as long as LR is in it.
  t.thumb(0, {0xB500, 0xB5FF, 0xB410});
  FunctionFinder tf = t.finder();
  EXPECT_TRUE(tf.is_thumb_func_prologue(0));
  EXPECT_TRUE(tf.is_thumb_func_prologue(2));
  EXPECT_FALSE(tf.is_thumb_func_prologue(4)) << "PUSH without LR";
  // Odd address, and its halfword would run past the 0x10-byte image.
  EXPECT_FALSE(tf.is_thumb_func_prologue(0xF));
}

}  // namespace
}  // namespace halvern::test
