// A game that asks for netplay: once the images are verified, set-up hands the run to the
// game's netplay host with the boot record, or refuses with the reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/demo_process.h"
#include "runtime/frontend/args.h"
#include "runtime/frontend/netplay_host.h"
#include "runtime/frontend/run_game.h"

namespace halvern {
namespace {

using test::TempDir;

// What the fake host saw. The ROM size is noted during the call, so the test need not follow the
// record's ROM pointer once the run is over.
struct Handoff {
  int calls = 0;
  GbaNetplayBoot boot;
  u64 rom_bytes = 0;
  std::string bios_sha1;
};

struct NetplayRun {
  TempDir dir;
  std::string rom_sha1 = test::sha1_of(test::demo_rom());
  std::string bios_sha1 = test::sha1_of(test::test_bios());
  std::string out, err;

  // Runs the game in this process and returns its exit code, leaving the captured output in out
  // and err. The extra arguments follow the fixed ones.
  int run(const RunOptions& options, std::vector<std::string> extra) {
    std::vector<std::string> list = {dir.file("prog"), "--rom", test::guest_path("demo", ".gba"), "--bios",
                                     test::guest_path("test_bios", ".gba"), "--bios-sha1", bios_sha1};
    list.insert(list.end(), extra.begin(), extra.end());
    // These pointers lead into the strings of list, so list must not change from here until
    // run_game returns.
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    // What a run leaves in the working folder (coverage report, overlay cache) stays in the test's.
    test::ScopedCwd cwd(dir.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = run_game(static_cast<int>(argv.size()), argv.data(), options);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return rc;
  }
};

// The test BIOS stands in for the retail one for the length of a test.
struct RetailBios {
  // Initialised before the constructor body replaces the global, so it holds the earlier pointer
  // for the destructor to put back.
  const char* saved = g_retail_bios_sha1;
  // The global is a bare pointer into this string, which therefore has to live as long as the
  // replacement does.
  std::string digest;
  explicit RetailBios(std::string d) : digest(std::move(d)) { g_retail_bios_sha1 = digest.c_str(); }
  ~RetailBios() { g_retail_bios_sha1 = saved; }
};

// Builds a host that is already marked as requested and whose run function records the call and
// returns the given result. It keeps only the pointer to seen, so the Handoff must outlive the
// run.
std::shared_ptr<GbaNetplayHost> host_into(Handoff* seen, int result) {
  auto host = std::make_shared<GbaNetplayHost>();
  host->requested = true;
  host->run = [seen, result](const GbaNetplayHost&, const GbaNetplayBoot& boot) {
    ++seen->calls;
    seen->boot = boot;
    seen->rom_bytes = boot.rom ? boot.rom->size() : 0;
    return result;
  };
  return host;
}

TEST(NetplayHandoff, VerifiedImagesGoToTheHostWithTheBootRecord) {
  NetplayRun r;
  RetailBios retail(r.bios_sha1);
  Handoff seen;
  RunOptions o;
  o.rom_sha1 = r.rom_sha1.c_str();
  o.title = "Demo";
  o.fps_readout = true;
  // 7 is neither success (0) nor the refusal code (1), so getting it back shows that the host's
  // result became the exit code.
  o.netplay = host_into(&seen, 7);
  EXPECT_EQ(r.run(o, {"--frames", "600", "--scale", "4", "--volume", "55", "--linear-filter", "1", "--screen", "backlit"}),
            7)
      << r.err;
  ASSERT_EQ(seen.calls, 1);
  const GbaNetplayBoot& b = seen.boot;
  EXPECT_EQ(b.rom_sha1, r.rom_sha1);
  EXPECT_EQ(b.title, "Demo");
  EXPECT_EQ(b.screen, "backlit");
  // No --save was given, so the save is expected beside the ROM under the same name.
  EXPECT_EQ(b.save_path, test::guest_path("demo", ".sav"));
  EXPECT_EQ(b.rom_path, test::guest_path("demo", ".gba"));
  EXPECT_EQ(b.bios_path, test::guest_path("test_bios", ".gba"));
  // The program name passed as argv[0] lies in the test's folder, and the record names that
  // folder.
  EXPECT_EQ(b.exe_folder, r.dir.path().string());
  EXPECT_EQ(b.scale, 4);
  EXPECT_EQ(b.volume, 55);
  EXPECT_EQ(b.frame_limit, 600);
  EXPECT_EQ(b.linear_filter, 1);
  EXPECT_EQ(b.sharp_filter, 0);
  EXPECT_EQ(b.fps_readout, 1);
  EXPECT_EQ(b.save.type, gba::SaveType::Sram);
  EXPECT_EQ(seen.rom_bytes, test::demo_rom().size());
  // Nothing of the local run happens.
  EXPECT_EQ(r.out.find("bios_loaded"), std::string::npos) << r.out;
}

TEST(NetplayHandoff, RefusalsEndTheRunWithTheirReason) {
  NetplayRun r;
  struct Case {
    const char* name;
    // When false, the digest in force is a copy of the regular one, which the test BIOS is
    // expected not to match.
    bool retail_is_test_bios;
    bool has_run;
    const std::string* rom_sha1;
    std::vector<std::string> extra;
    const char* message;
  };
  // The first two cases each break one condition and share a message. The third meets both, so
  // only the frame limit is left to refuse.
  const Case cases[] = {
      {"no run function", true, false, &r.rom_sha1, {}, "netplay requires this build's original ROM and retail BIOS"},
      {"not the retail BIOS", false, true, &r.rom_sha1, {}, "netplay requires this build's original ROM and retail BIOS"},
      {"frame limit 0", true, true, &r.rom_sha1, {"--frames", "0"}, "invalid netplay frame limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and undone at the end of the loop body, so the local run after the
    // loop sees the original digest.
    RetailBios retail(c.retail_is_test_bios ? r.bios_sha1 : std::string(retail_bios_sha1()));
    Handoff seen;
    RunOptions o;
    o.rom_sha1 = c.rom_sha1->c_str();
    o.netplay = host_into(&seen, 0);
    if (!c.has_run) o.netplay->run = nullptr;
    EXPECT_EQ(r.run(o, c.extra), 1);
    // The newline in the search makes sure that nothing follows the reason on its line.
    EXPECT_NE(r.err.find(std::string("[halvern:runtime] ") + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(seen.calls, 0);
  }
  // Without the request flag the record is not read: a plain local run.
  Handoff seen;
  RunOptions o;
  o.rom_sha1 = r.rom_sha1.c_str();
  // The host would return 9, so the expected 0 can only come from the local run.
  o.netplay = host_into(&seen, 9);
  o.netplay->requested = false;
  // This run does start the game, so its save is directed into the test's folder instead of beside
  // the shared guest image.
  EXPECT_EQ(r.run(o, {"--no-window", "--frames", "1", "--save", r.dir.file("s.sav")}), 0) << r.err;
  EXPECT_EQ(seen.calls, 0);
}

}  // namespace
}  // namespace halvern
