// A frame loop built the common way (IRQ handler in IWRAM, VBlankIntrWait) takes exactly one
// step per frame under the test BIOS, with and without the emulated BIOS in front of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/test_files.h"
#include "gba/digest/digest.h"
#include "runtime/frontend/run_game.h"
#include "runtime/frontend/run_options.h"
#include "runtime/frontend/run_session.h"
#include "support/guest_image.h"

namespace halvern {
namespace {

std::vector<std::pair<u64, u32>> g_steps;  // (frame, steps) at each frame start

void record(const void* p) {
  const auto* r = static_cast<const FrameStartRecord*>(p);
  g_steps.emplace_back(r->frame, static_cast<u32>(r->io[0x10] | r->io[0x11] << 8 | r->io[0x12] << 16 |
                                                  static_cast<u32>(r->io[0x13]) << 24));
}

TEST(FrameLoop, OneStepPerFrameUnderTheTestBiosAndTheEmulatedOne) {
  const std::vector<u8> rom = test::load_guest_rom("vblank_loop");
  const std::vector<u8> bios = test::load_guest_rom("test_bios");
  const std::string rom_sha1 = gba::sha1(rom.data(), rom.size()).hex();
  for (const char* backend : {"--no-bios-hle", "--bios-hle"}) {
    SCOPED_TRACE(backend);
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    std::vector<std::string> list = {dir.file("prog"), "--rom", test::guest_path("vblank_loop", ".gba"),
                                     "--bios", test::guest_path("test_bios", ".gba"),
                                     "--bios-sha1", gba::sha1(bios.data(), bios.size()).hex(),
                                     "--save", dir.file("s.sav"), "--no-window", "--frames", "40", backend};
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    RunOptions options;
    options.rom_sha1 = rom_sha1.c_str();
    options.on_frame_start = &record;
    g_steps.clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = run_game(static_cast<int>(argv.size()), argv.data(), options);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, 0) << out << err;
    ASSERT_GE(g_steps.size(), 30u) << out << err;
    // From the third frame on, when the loop has started, one step between frame starts.
    for (size_t i = 3; i < g_steps.size(); ++i) {
      EXPECT_EQ(g_steps[i].first, g_steps[i - 1].first + 1);
      EXPECT_EQ(g_steps[i].second, g_steps[i - 1].second + 1) << "frame " << g_steps[i].first;
    }
  }
}

}  // namespace
}  // namespace halvern
