// The worklist driver: the cap and its exemption, seeds from code copies, and the clean-up
// (exclusions, order, clipping).
#include <gtest/gtest.h>

#include "synthetic_image.h"

namespace halvern::test {
namespace {

// Builds small guest images by hand, runs the function finder over them and compares the resulting
// function list with starts and extents worked out on paper. Most tests lay code into an image,
// take a finder from it, add seeds, copies, exclusions or data ranges, and then call run, whose
// argument caps the worklist. Settings have to be in place before run, because the list is read
// straight afterwards. The last test bypasses run and feeds pointer tables directly to the
// harvester, looking at the pending seeds it leaves.
constexpr u32 S = 0x100;
constexpr u32 kCopy = 0x03000000;
constexpr u32 kCopySrc = 0x300;
constexpr u32 kMovR12Sp = 0xE1A0C00D;

// S calls 0x180; a code copy of [0x300, 0x340) holds a function behind MOV R12, SP; a second
// copy starts right at a push whose preceding source word is MOV R12, SP.
SyntheticImage driver_image() {
  SyntheticImage img(0, 0x400);
  // The branch offset counts from the instruction's address plus 8: 0x100 + 8 + 0x1E * 4 = 0x180.
  img.arm(S, {0xEB00001E /* BL 0x180 */, enc::kArmBxLr});
  img.arm(0x180, {enc::kArmBxLr});
  img.arm(kCopySrc, {enc::kArmBxLr, enc::kArmNop, enc::kArmNop, kMovR12Sp, enc::kArmPushR4Lr,
                     enc::kArmNop, enc::kArmPopR4Pc});
  // The MOV R12, SP sits at 0x33C and the push at 0x340, so a look-back in the source bytes would
  // find it although it belongs to neither copy.
  img.arm(0x33C, {kMovR12Sp, enc::kArmPushR4Lr, enc::kArmNop, enc::kArmPopR4Pc, enc::kArmBxLr});
  return img;
}

void add_copies(FunctionFinder& f) {
  // Length 0x3C ends this copy at source 0x33C, just before the second MOV R12, SP. Lengthening it
  // would bring that word into the copy.
  f.add_code_copy(kCopy, kCopySrc, 0x3C, "one");
  f.add_code_copy(kCopy + 0x1000, 0x340, 0x20, "two");
  f.add_seed({S, CpuMode::ARM, "entry", 0, false, false});
  f.add_seed({kCopy, CpuMode::ARM, "", 0, false, false});
  // Maps to source 0x34C, the lone BX LR after the second copy's function, so this seed is a
  // one-instruction function of its own.
  f.add_seed({kCopy + 0x1000 + 0xC, CpuMode::ARM, "", 0, false, false});
}

// Keeps the finder's own order and any duplicates, so comparisons against it also check sorting.
std::vector<u32> starts(const FunctionFinder& f) {
  std::vector<u32> out;
  for (const Function& fn : f.functions) out.push_back(fn.start);
  return out;
}

TEST(FinderDriver, CodeCopySeedsFindPushPrologues) {
  SyntheticImage img = driver_image();
  FunctionFinder f = img.finder();
  add_copies(f);
  const std::vector<FunctionSeed> extra = f.collect_code_copy_seeds();
  // One seed per push: source 0x310, moved back to the MOV at 0x30C, and source 0x340, left where
  // it is.
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[0].addr, kCopy + 0xC) << "the MOV R12, SP before the push starts it";
  EXPECT_EQ(extra[0].source_addr, kCopySrc + 0xC);
  EXPECT_TRUE(extra[0].speculative);
  EXPECT_EQ(extra[1].addr, kCopy + 0x1000) << "no look-back from a copy's first word";

  f.run(256);
  EXPECT_EQ(starts(f), (std::vector<u32>{S, 0x180, kCopy, kCopy + 0xC, kCopy + 0x1000,
                                         kCopy + 0x100C}));
  // Three explicit seeds from add_copies plus the two found in the copies.
  EXPECT_EQ(f.seeds.size(), 5u) << "the code-copy seeds stay in the seed list";
}

TEST(FinderDriver, ACapOfZeroStillFollowsTheExplicitSeeds) {
  SyntheticImage img = driver_image();
  FunctionFinder f = img.finder();
  add_copies(f);
  f.run(0);
  // The callee 0x180 is still reached through the BL at S, while kCopy + 0xC and kCopy + 0x1000,
  // known only from the scan of the copies, are absent.
  EXPECT_EQ(starts(f), (std::vector<u32>{S, 0x180, kCopy, kCopy + 0x100C}));
}

TEST(FinderDriver, ARepeatedSeedTakesTheFirstNameAndItsOwnSource) {
  SyntheticImage img = driver_image();
  FunctionFinder f = img.finder();
  // No code copy is registered here, so the source address in each seed is the only way to reach
  // bytes for kCopy.
  f.add_seed({kCopy, CpuMode::ARM, "first", 0x7FFFFFF0, false, false});  // source outside: no walk
  f.add_seed({kCopy, CpuMode::ARM, "", kCopySrc, false, false});
  f.run(256);
  ASSERT_EQ(f.functions.size(), 1u);
  EXPECT_EQ(f.functions[0].name, "first");
  EXPECT_EQ(f.functions[0].source_addr, kCopySrc);
}

TEST(FinderDriver, CleanUpExcludesSortsAndClips) {
  SyntheticImage img(0, 0x400);
  // Straight code up to a single return at 0x2FC: a walk from any word in it ends at 0x300 unless
  // something clips it.
  img.fill_arm(0x200, 0x2FC);
  img.word(0x2FC, enc::kArmBxLr);
  struct Case {
    const char* what;
    std::vector<u32> seeds;
    std::vector<u32> excluded;
    std::vector<std::pair<u32, u32>> want;  // start, end
  };
  // Seeds are given high to low, so the expected lists also prove the sort. In the second case
  // 0x280 must be gone before clipping, or 0x200 would still end at 0x280.
  const Case cases[] = {
      {"a later start clips", {0x280, 0x200}, {}, {{0x200, 0x280}, {0x280, 0x300}}},
      {"an excluded start neither stays nor clips", {0x280, 0x200}, {0x280}, {{0x200, 0x300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FunctionFinder f = img.finder();
    for (u32 s : c.seeds) f.add_seed({s, CpuMode::ARM, "", 0, false, false});
    for (u32 x : c.excluded) f.add_exclude(x, "x");
    f.run(256);
    std::vector<std::pair<u32, u32>> got;
    for (const Function& fn : f.functions) got.push_back({fn.start, fn.end});
    EXPECT_EQ(got, c.want);
  }

  // A copy of the same code runs at another address: it neither clips nor is clipped.
  FunctionFinder f = img.finder();
  f.add_seed({0x200, CpuMode::ARM, "", 0, false, false});
  // Starts inside the first function's range but takes its bytes from 0x280. The walk covers 0x280
  // to 0x300, 0x80 bytes, which gives an end of 0x2A0.
  f.add_seed({0x220, CpuMode::ARM, "", 0x280, false, false});
  f.run(256);
  ASSERT_EQ(f.functions.size(), 2u);
  EXPECT_EQ(f.functions[0].end, 0x300u);
  EXPECT_EQ(f.functions[1].end, 0x220u + 0x80u);
}

// A function longer than the bound becomes pieces of at most that many instructions, each the
// next one's fall-through; shorter ones, and one of exactly the bound, stay whole.
TEST(FinderDriver, LongFunctionsAreCutIntoPiecesOfTheBound) {
  struct Case {
    const char* what;
    CpuMode mode;
    u32 instructions;  // straight code from S, the last a return
    std::vector<std::pair<u32, u32>> want;  // start, end
  };
  const Case cases[] = {
      {"shorter than the bound", CpuMode::ARM, 7, {{S, S + 28}}},
      {"exactly the bound", CpuMode::ARM, 8, {{S, S + 32}}},
      {"one more than the bound", CpuMode::ARM, 9, {{S, S + 32}, {S + 32, S + 36}}},
      {"Thumb, two and a half bounds", CpuMode::THUMB, 20, {{S, S + 16}, {S + 16, S + 32}, {S + 32, S + 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticImage img(0, 0x400);
    const u32 w = mode_width(c.mode);
    // Writes all but the last instruction; the return goes in separately below, in the encoding of
    // the mode.
    for (u32 k = 0; k + 1 < c.instructions; ++k) {
      if (c.mode == CpuMode::ARM) img.word(S + 4 * k, enc::kArmNop);
      else img.half(S + 2 * k, 0x46C0);  // MOV R8, R8
    }
    if (c.mode == CpuMode::ARM) img.word(S + 4 * (c.instructions - 1), enc::kArmBxLr);
    else img.half(S + 2 * (c.instructions - 1), enc::kThumbBxLr);
    FunctionFinder f = img.finder();
    f.max_function_instructions = 8;
    f.resume_every_instruction = true;
    f.add_seed({S, c.mode, "long", 0, false, false});
    f.run(256);
    std::vector<std::pair<u32, u32>> got;
    for (const Function& fn : f.functions) got.push_back({fn.start, fn.end});
    EXPECT_EQ(got, c.want);
    // An ASSERT, because the loop below compares each piece with its position in the list.
    ASSERT_EQ(f.functions.size(), c.want.size());
    for (size_t k = 0; k < f.functions.size(); ++k) {
      const Function& p = f.functions[k];
      char name[32];
      // Only the first piece keeps the seed's name. Later ones append their own start, so the ARM
      // piece at 0x120 is long_00000120.
      std::snprintf(name, sizeof name, "long_%08X", p.start);
      EXPECT_EQ(p.name, k == 0 ? std::string("long") : std::string(name));
      EXPECT_EQ(p.source_addr, p.start);
      // Every later instruction of its own piece, none of another's.
      std::vector<u32> resume;
      // The piece's start is left out because it is the normal entry, not a resume point.
      for (u32 a = p.start + w; a < p.end; a += w) resume.push_back(a);
      EXPECT_EQ(p.resume_points, resume) << k;
      // The return is the last piece's.
      EXPECT_EQ(p.indirect_exit, k + 1 == f.functions.size()) << k;
    }
  }

  // Without a bound nothing is cut; an interior entry at a cut becomes that piece's start.
  SyntheticImage img(0, 0x400);
  img.fill_arm(S, S + 36);
  // Nine no-ops and this return make ten instructions, two more than the bound of 8 used below.
  img.word(S + 36, enc::kArmBxLr);
  FunctionFinder whole = img.finder();
  whole.add_seed({S, CpuMode::ARM, "long", 0, false, false});
  whole.run(256);
  ASSERT_EQ(whole.functions.size(), 1u);
  EXPECT_EQ(whole.functions[0].end, S + 40);
  FunctionFinder cut = img.finder();
  cut.max_function_instructions = 8;
  cut.add_seed({S, CpuMode::ARM, "long", 0, false, false});
  // The last field marks an interior entry: it adds a way into a function rather than a function
  // of its own. S + 32 is exactly where the cut falls, while S + 20 lies within the first piece.
  cut.add_seed({S + 32, CpuMode::ARM, "", 0, false, true});
  cut.add_seed({S + 20, CpuMode::ARM, "", 0, false, true});
  cut.run(256);
  ASSERT_EQ(cut.functions.size(), 2u);
  // resume_every_instruction is left unset here, so the resume points come from the interior seeds
  // alone.
  EXPECT_EQ(cut.functions[0].resume_points, std::vector<u32>{S + 20});
  EXPECT_TRUE(cut.functions[1].resume_points.empty());
  EXPECT_EQ(cut.functions[1].end, S + 40);
}

TEST(FinderDriver, ASeedInDataIsReportedAndStillWalked) {
  SyntheticImage img = driver_image();
  FunctionFinder f = img.finder();
  f.add_data_range(0x180, 0x184, "data");
  f.add_seed({0x180, CpuMode::ARM, "in data", 0, false, false});
  f.run(256);
  // The same word is reported twice, once when the seed is checked and once when its walk runs
  // into the data. The seed report has no function yet, hence the start of 0.
  ASSERT_EQ(f.collisions.size(), 2u);
  EXPECT_EQ(f.collisions[0].kind, "seed");
  EXPECT_EQ(f.collisions[0].function_start, 0u);
  EXPECT_EQ(f.collisions[0].function_name, "in data");
  EXPECT_EQ(f.collisions[1].kind, "branch");
  ASSERT_EQ(f.functions.size(), 1u);
  EXPECT_EQ(f.functions[0].end, f.functions[0].start) << "the walk stops at its first word";
}

TEST(PointerTables, HarvestByMajorityInsideTheWindow) {
  SyntheticImage img(0, 0x800);
  for (u32 a : {0x400u, 0x440u, 0x480u}) {
    img.thumb(a, {enc::thumb_mov(0, 1), enc::thumb_mov(0, 2), enc::thumb_mov(0, 3),
                  enc::thumb_mov(0, 4), enc::thumb_mov(0, 5), enc::kThumbBxLr});
  }
  img.arm(0x500, {enc::kArmPushR4Lr, enc::kArmNop, enc::kArmNop, enc::kArmNop, enc::kArmNop,
                  enc::kArmPopR4Pc});
  // The push is the second word, which still counts as an ARM prologue, so 0x580 can vote in the
  // table at 0x160.
  img.arm(0x580, {enc::kArmNop, enc::kArmPushR4Lr, enc::kArmNop, enc::kArmNop, enc::kArmNop,
                  enc::kArmPopR4Pc});
  img.thumb(0x540, {enc::kThumbPushR4Lr, enc::thumb_mov(0, 1), enc::thumb_mov(0, 2),
                    enc::thumb_mov(0, 3), enc::thumb_mov(0, 4), enc::kThumbPopR4Pc});
  img.arm(0x100, {0x401, 0x441, 0x481, 0x0FFF0000});  // three Thumb entries, then out of window
  img.arm(0x120, {0x401, 0x2});                       // one entry
  // Both values are even, so bit 0 says nothing about Thumb and the code at each target has to
  // decide. One vote each way leaves no winner.
  img.arm(0x140, {0x540, 0x500, 0x0});                // Thumb push and ARM prologue: no majority
  img.arm(0x160, {0x500, 0x580, 0x500, 0x0});         // ARM prologues, one named twice

  {
    FunctionFinder f = img.finder();
    f.harvest_aot_pointer_table(0x100);
    // A table refused for want of a window isn't marked as read either.
    EXPECT_TRUE(f.harvested_tables.empty()) << "the default window is empty";
  }
  FunctionFinder f = img.finder();
  f.harvest_window_start = 0x400;
  f.harvest_window_end = 0x600;
  auto seeds_of = [&](u32 table) {
    // Only the pending list is emptied between calls. harvested_tables stays, which is what makes
    // the second read of 0x100 return nothing.
    f.pending_harvested.clear();
    f.harvest_aot_pointer_table(table);
    std::vector<std::pair<u32, CpuMode>> out;
    for (const FunctionSeed& s : f.pending_harvested) {
      EXPECT_TRUE(s.speculative);
      out.push_back({s.addr, s.mode});
    }
    return out;
  };
  using V = std::vector<std::pair<u32, CpuMode>>;
  EXPECT_EQ(seeds_of(0x102), V{}) << "not word aligned";
  EXPECT_EQ(f.harvested_tables.count(0x102), 0u);
  EXPECT_EQ(seeds_of(0x100), (V{{0x400, CpuMode::THUMB}, {0x440, CpuMode::THUMB},
                                {0x480, CpuMode::THUMB}}));
  EXPECT_EQ(seeds_of(0x100), V{}) << "a table is read once";
  EXPECT_EQ(seeds_of(0x120), V{});
  // The table yielded no seeds but is still marked as read, unlike the misaligned 0x102.
  EXPECT_EQ(f.harvested_tables.count(0x120), 1u);
  EXPECT_EQ(seeds_of(0x140), V{});
  EXPECT_EQ(seeds_of(0x160), (V{{0x500, CpuMode::ARM}, {0x580, CpuMode::ARM}}))
      << "each key is seeded once";
}

}  // namespace
}  // namespace halvern::test
