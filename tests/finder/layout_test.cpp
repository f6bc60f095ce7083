// Functions that share code are clipped at the next start; interior entries become resume
// points of the function that holds them.
#include "finder_fixture.h"

namespace halvern::test {
namespace {

FunctionSeed interior(const GuestFixture& fx, const std::string& label, CpuMode mode) {
  return {fx.addr(label), mode, std::string(), 0, false, true};
}

TEST(Layout, AFunctionThatRunsIntoAnotherEndsAtItsStart) {
  GuestFixture fx("finder_layout");
  FunctionFinder f = fx.finder();
  f.add_seed(fx.seed("ov_caller"));
  f.run(256);
  EXPECT_TRUE(same_functions({fx.func("ov_caller"), fx.func("ov_outer"), fx.func("ov_inner")},
                             found(f)));
  const Function* outer = function_at(f, fx.addr("ov_outer"), CpuMode::ARM);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->discovered_end, fx.func("ov_inner").end);
}

TEST(Layout, InteriorEntriesFoldIntoTheirHost) {
  GuestFixture fx("finder_layout");
  struct Case {
    const char* label;
    const char* seed;
    const char* interior_label;
    CpuMode mode;
    const char* host;
    const char* host_end;  // label whose end is the host's end
  };
  const Case cases[] = {
      // The shared tail is entered from a call: it is not a clip point, it is a resume point.
      {"shared tail", "ov_caller", "ov_inner", CpuMode::ARM, "ov_outer", "ov_inner"},
      // A loop head reached by its own back branch and named as an interior entry.
      {"loop head", "rs_func", "rs_loop", CpuMode::THUMB, "rs_func", "rs_func"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FunctionFinder f = fx.finder();
    f.add_seed(fx.seed(c.seed));
    f.add_seed(interior(fx, c.interior_label, c.mode));
    f.run(256);
    EXPECT_EQ(function_at(f, fx.addr(c.interior_label), c.mode), nullptr);
    const Function* host = function_at(f, fx.addr(c.host), c.mode);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->end, fx.func(c.host_end).end);
    EXPECT_EQ(host->resume_points, std::vector<u32>{fx.addr(c.interior_label)});
    for (const Function& fn : f.functions) EXPECT_FALSE(fn.absorbed);
  }
}

TEST(Layout, WithoutTheInteriorMarkTheLoopHeadClipsItsFunction) {
  GuestFixture fx("finder_layout");
  FunctionFinder f = fx.finder();
  f.add_seed(fx.seed("rs_func"));
  f.run(256);
  const u32 loop = fx.addr("rs_loop");
  const Extent rs = fx.func("rs_func");
  EXPECT_TRUE(same_functions({{rs.start, CpuMode::THUMB, loop}, {loop, CpuMode::THUMB, rs.end}},
                             found(f)));
}

TEST(Layout, AnInteriorEntryNoFunctionCoversStaysAFunction) {
  GuestFixture fx("finder_layout");
  FunctionFinder f = fx.finder();
  f.add_seed(interior(fx, "ov_inner", CpuMode::ARM));
  f.run(256);
  EXPECT_TRUE(same_functions({fx.func("ov_inner")}, found(f)));
}

TEST(Layout, ResumeAtEveryInstruction) {
  GuestFixture fx("finder_layout");
  FunctionFinder f = fx.finder();
  f.add_seed(fx.seed("rs_func"));
  f.add_seed(interior(fx, "rs_loop", CpuMode::THUMB));
  f.resume_every_instruction = true;
  f.run(256);
  const Extent rs = fx.func("rs_func");
  std::vector<u32> want;
  for (u32 a = rs.start + 2; a < rs.end; a += 2) want.push_back(a);  // rs_loop only once
  ASSERT_EQ(f.functions.size(), 1u);
  EXPECT_EQ(f.functions[0].resume_points, want);
}

}  // namespace
}  // namespace halvern::test
