// Untranslated runs of the demo healing the same functions at once into one heal cache: every
// run heals every function, whatever the others write beside it and whatever sits under the
// source and log names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run/demo_process.h"
#include "support/scoped_env.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using test::DemoRun;
using test::TempDir;

#ifdef HALVERN_DEMO_UNTRANSLATED_EXE

constexpr int kRuns = 4;

// kRuns runs started together on cache, each in a folder of its own.
std::vector<DemoRun> run_together(const TempDir& dir, const std::string& cache, const std::string& round) {
  ScopedEnv env;
  env.set("HALVERN_HEAL_CACHE", cache.c_str());
  // Each miss compiled at once, so the runs meet on the same functions in the same order.
  env.set("HALVERN_SYNC_OVERLAY_HEAL", "1");
  for (const char* v : {"HALVERN_SELFHEAL_RECOMPILE", "HALVERN_FORCE_INTERP", "HALVERN_HEAL_BACKEND",
                        "HALVERN_HEAL_TCC", "HALVERN_HANG_WATCHDOG"})
    env.set(v, nullptr);
  std::vector<DemoRun> runs(kRuns);
  std::vector<std::thread> threads;
  for (int k = 0; k < kRuns; ++k) {
    const std::string folder = dir.file(round + std::to_string(k));
    fs::create_directories(folder);
    threads.emplace_back([&runs, k, folder, rom = dir.file("demo.gba")] {
      runs[k] = test::run_demo_exe(HALVERN_DEMO_UNTRANSLATED_EXE, folder,
                                   {"--no-window", "--frames", "30", "--bios-hle", "--save", "s.sav", "--rom", rom},
                                   false, 120);
    });
  }
  for (std::thread& t : threads) t.join();
  return runs;
}

void expect_all_healed(const std::vector<DemoRun>& runs) {
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE("run " + std::to_string(k));
    EXPECT_EQ(runs[k].exit_code, 0) << runs[k].err;
    EXPECT_EQ(runs[k].err.find("compile FAILED"), std::string::npos) << runs[k].err;
    EXPECT_NE(runs[k].out.find(" failed=0\n"), std::string::npos) << runs[k].out;
    EXPECT_EQ(runs[k].out.find("not healed"), std::string::npos) << runs[k].out;
    EXPECT_NE(runs[k].out.find("[HEALED->native]"), std::string::npos) << runs[k].out;
  }
}

// The files a cache holds under name endings, the library folder found below root.
std::vector<fs::path> cache_files(const std::string& root, const std::string& ending) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() > ending.size() && n.compare(n.size() - ending.size(), ending.size(), ending) == 0)
      found.push_back(e.path());
  }
  return found;
}

TEST(HealCacheShare, RunsHealingTheSameFunctionsAtOnceAllHeal) {
  TempDir dir;
  dir.write("demo.gba", test::demo_rom());
  const std::string cache = dir.file("cache");
  expect_all_healed(run_together(dir, cache, "a"));
  const std::vector<fs::path> sources = cache_files(cache, ".c");
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(cache_files(cache, ".so").size(), sources.size());
  // Nothing of the compiles is left but the cache's own files.
  for (const auto& e : fs::recursive_directory_iterator(cache))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  // Folders planted under every source and log name block none of the builds.
  const std::string planted = dir.file("planted");
  for (const fs::path& src : sources) {
    const fs::path at = planted / fs::relative(src, cache);
    fs::create_directories(at);
    fs::create_directories(fs::path(at).replace_extension(".log"));
  }
  expect_all_healed(run_together(dir, planted, "b"));
  EXPECT_EQ(cache_files(planted, ".so").size(), sources.size());
}

#endif

}  // namespace
}  // namespace halvern
