// Calls between translated functions: a matched return continues after the call and
// charges nothing more; a callee that yields makes the caller cancel its entry and leave.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "armv4t/codegen/function_emitter.h"
#include "codegen_runtime.h"
#include "support/armv4t_machine.h"

extern "C" void gf_tfunc_08000000(void);

namespace {

using namespace codegen_test;

const std::vector<u16> kCode = {0x2001, 0xF000, 0xF801, 0xDF00, 0x3001, 0x4770};

std::string golden(const char* name) {
  std::ifstream in(std::string(HALVERN_SOURCE_DIR) + "/tests/codegen/golden/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(CallReturn, GoldenTextIsTheEmittersOutput) {
  std::vector<u8> img;
  for (u16 h : kCode) {
    img.push_back(static_cast<u8>(h));
    img.push_back(static_cast<u8>(h >> 8));
  }
  for (u32 start : {0x08000000u, 0x08000008u}) {
    halvern::Function f;
    f.start = start;
    f.end = start == 0x08000000u ? 0x08000008u : 0x0800000Cu;
    f.mode = halvern::CpuMode::THUMB;
    for (u32 a = start + 2; a < f.end; a += 2) f.resume_points.push_back(a);
    char name[40];
    std::snprintf(name, sizeof name, "gf_tfunc_%08X.inc", start);
    EXPECT_EQ(halvern::emit_function_body_str(f, img.data(), img.size(), 0x08000000, {}, nullptr, nullptr),
              golden(name));
  }
}

struct Calls : ::testing::Test {
  halvern::test::FlatBus flat;
  RecordingBus bus{flat};
  void SetUp() override {
    reset_runtime(&bus);
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
  }
};

TEST_F(Calls, MatchedReturnContinuesAfterTheCall) {
  gf_tfunc_08000000();
  // movs, bl.hi, bl.lo (charged before the call), adds, bx lr, then 0 after the return.
  EXPECT_EQ(g_rec.ticks, (std::vector<u32>{1, 1, 3, 1, 3, 0}));
  EXPECT_EQ(g_cpu.R[0], 2u);
  EXPECT_EQ(g_cpu.R[14], 0x08000007u);
  EXPECT_EQ(g_rec.swis, std::vector<u32>{0});
  EXPECT_EQ(g_cpu.R[15], 0x08000008u);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
  EXPECT_TRUE(g_rec.misses.empty());
}

TEST_F(Calls, CalleeYieldCancelsTheCallersEntry) {
  g_rec.yield_at = 0x0800000A;  // the callee's bx lr
  g_rec.yield_on_hit = 1;
  gf_tfunc_08000000();
  EXPECT_EQ(g_rec.ticks, (std::vector<u32>{1, 1, 3, 1}));
  EXPECT_EQ(g_cpu.R[15], 0x0800000Au);
  EXPECT_TRUE(g_rec.swis.empty());  // the instruction after the call did not run
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
  // Dispatching R15 later resumes the callee; its return now finds no entry and dispatches
  // back into the caller's resume point after the call.
  runtime_dispatch(g_cpu.R[15]);
  EXPECT_EQ(g_rec.ticks, (std::vector<u32>{1, 1, 3, 1, 3}));
  EXPECT_EQ(g_rec.swis, std::vector<u32>{0});
  EXPECT_EQ(g_cpu.R[0], 2u);
  EXPECT_TRUE(g_rec.misses.empty());
}

}  // namespace
