// The worklist brake: discovery stops once more than 2,000,000 entries have been queued.
#include "finder_fixture.h"

namespace halvern::test {
namespace {

constexpr u32 kCopies = 500;
constexpr u32 kCopyBase = 0x02000000;
constexpr u32 kCopyStride = 0x4000;

// Every copy of brk_block is seeded; each walk queues one far branch target per instruction.
FunctionFinder brake_finder(const GuestFixture& fx) {
  FunctionFinder f = fx.finder();
  const Extent blk = fx.func("brk_block");
  for (u32 j = 0; j < kCopies; ++j) {
    const u32 d = kCopyBase + j * kCopyStride;
    f.add_code_copy(d, blk.start, blk.end - blk.start, "brk copy");
    f.add_seed({d, CpuMode::ARM, std::string(), 0, false, false});
  }
  return f;
}

TEST(Brake, ExactlyTheLimitStillConverges) {
  GuestFixture fx("finder_brake");
  const u32 per_walk = fx.size("brk_block") / 4;
  ASSERT_EQ(u64(kCopies) * (per_walk + 1), 2'000'000u) << "fixture and copy count disagree";
  FunctionFinder f = brake_finder(fx);
  ::testing::internal::CaptureStderr();
  f.run(256);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f.functions.size(), kCopies);
  EXPECT_EQ(f.functions[0].end, kCopyBase + fx.size("brk_block"));
}

TEST(Brake, OneEntryMoreHaltsDiscovery) {
  GuestFixture fx("finder_brake");
  const u32 per_walk = fx.size("brk_block") / 4;
  FunctionFinder f = brake_finder(fx);
  f.add_seed({0x0F000000, CpuMode::ARM, std::string(), 0, false, false});  // maps nowhere
  ::testing::internal::CaptureStderr();
  f.run(256);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The last copy's walk is at position (copies - 1) * (per_walk + 1); the brake stops the next.
  const size_t pos = size_t(kCopies - 1) * (per_walk + 1) + 1;
  char want[200];
  std::snprintf(want, sizeof want,
                "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) \xE2\x80\x94 halting; "
                "discovery is not converging\n",
                size_t(2'000'001), pos, size_t(kCopies));
  EXPECT_EQ(err, want);
  EXPECT_EQ(f.functions.size(), kCopies);
}

}  // namespace
}  // namespace halvern::test
