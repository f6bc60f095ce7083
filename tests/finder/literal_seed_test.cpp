// Code addresses met in literal pools become speculative seeds; a speculative walk that
// runs into data is thrown away without a trace.
#include "finder_fixture.h"

namespace halvern::test {
namespace {

// Runs the finder from the single firm seed lit_entry, so further functions have to be discovered
// from there. The helper also marks lit_data_region as data and returns the finder before it has
// run, which lets a test still change an option such as literal_pool_pointers. The tests compare
// the result with the fixture's labels and check the state that a dropped walk leaves.
FunctionFinder literal_finder(const GuestFixture& fx) {
  FunctionFinder f = fx.finder();
  f.add_seed(fx.seed("lit_entry"));
  const u32 d = fx.addr("lit_data_region");
  f.add_data_range(d, d + fx.size("lit_data_region"), "lit data");
  return f;
}

TEST(LiteralSeeds, PoolWordsThatLookLikeFunctionsAreFound) {
  GuestFixture fx("finder_literal");
  FunctionFinder f = literal_finder(fx);
  f.run(256);

  EXPECT_TRUE(same_functions(fx.all_funcs(), found(f)));
  for (const char* no : {"no_arm_plain", "no_spec_bad", "no_lowbits2"}) {
    // A refused pool word must not show up in either mode, so both keys of each address are looked
    // up.
    for (CpuMode m : {CpuMode::ARM, CpuMode::THUMB}) {
      EXPECT_EQ(function_at(f, fx.addr(no), m), nullptr) << no;
    }
  }
  // The walk that met data was speculative: no collision is kept.
  EXPECT_TRUE(f.collisions.empty());
  EXPECT_EQ(function_at(f, fx.addr("lit_thumb_target"), CpuMode::THUMB)->name,
            "tfunc_" + [&] {
              char b[16];
              std::snprintf(b, sizeof b, "%08X", fx.addr("lit_thumb_target"));
              return std::string(b);
            }());
}

TEST(LiteralSeeds, DiscardedWalkLeavesItsKeyFreeForAFirmWalk) {
  GuestFixture fx("finder_literal");
  FunctionFinder f = literal_finder(fx);
  f.run(256);
  const u32 bad = fx.addr("no_spec_bad");
  EXPECT_EQ(f.function_index.count(function_key(bad, CpuMode::THUMB)), 0u);
  EXPECT_FALSE(f.speculative_hit_data);

  // The same address is now walked firmly. This time the function is kept, and its branch into
  // lit_data_region is recorded as a collision.
  f.discover_one(bad, CpuMode::THUMB, "", 0, false);
  ASSERT_FALSE(f.functions.empty());
  const Function& fn = f.functions.back();
  EXPECT_EQ(fn.start, bad);
  EXPECT_EQ(fn.end, bad + fx.size("no_spec_bad"));
  ASSERT_EQ(f.collisions.size(), 1u);
  const auto& c = f.collisions[0];
  EXPECT_EQ(c.addr, fx.addr("lit_data_region"));
  EXPECT_EQ(c.function_start, bad);
  EXPECT_EQ(c.kind, "branch");
  EXPECT_EQ(c.range_start, fx.addr("lit_data_region"));
  EXPECT_EQ(c.range_name, "lit data");
}

TEST(LiteralSeeds, OptionOffSeedsNothingFromPools) {
  GuestFixture fx("finder_literal");
  FunctionFinder f = literal_finder(fx);
  f.literal_pool_pointers = false;
  f.run(256);
  EXPECT_TRUE(same_functions({fx.func("lit_entry")}, found(f)));
}

}  // namespace
}  // namespace halvern::test
