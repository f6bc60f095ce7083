// Every source of a setting beats the ones before it:
// defaults < start options < configuration file < region overlay < command line < environment.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "frontend/test_files.h"
#include "runtime/frontend/args.h"

using namespace halvern;
using namespace halvern::test;

namespace {

// The order is the priority: a layer's number is its bit in the test's mask and its index in
// by_layer, and a later one wins. kLayers counts them and must stay last.
enum Layer { kOptions, kConfig, kOverlay, kCli, kEnv, kLayers };

// One setting with the value each layer gives (empty text = the layer cannot set it) and how to read it.
struct Setting {
  const char* name;
  std::string fallback;  // built-in default, as read back
  const char* option_title;
  const char* option_sha1;
  u32 option_crc;
  // The section also serves overlay_line; an empty one keeps the setting out of game.toml.
  std::string config_line[2];  // section, line
  std::string overlay_line;
  std::vector<std::string> cli;
  // A null name leaves the environment layer out for the setting; an empty value is still a value
  // and switches a flag off.
  std::pair<const char*, const char*> env;
  // Text read back after parsing, not the text supplied: the overlay's crc32 = 33 is taken as
  // hexadecimal and reads 51, and widescreen = 40 gives a view_width of 240 + 2 * 40 = 320.
  std::string by_layer[kLayers];
  std::function<std::string(const Args&)> read;
};

std::string b(bool v) { return v ? "1" : "0"; }

}  // namespace

TEST(Precedence, EachLayerOverridesTheOnesBefore) {
  const std::vector<Setting> settings = {
      {"rom_sha1", "", nullptr, "ABCD", 0, {"rom", "sha1 = C0FFEE"}, "sha1 = \"0VER1A\"", {"--rom-sha1", "C11"},
       {nullptr, nullptr}, {"abcd", "c0ffee", "0ver1a", "c11", ""}, [](const Args& a) { return a.rom_sha1; }},
      {"rom_crc32", "0", nullptr, nullptr, 0x11, {"rom", "crc32 = 0x22"}, "crc32 = 33", {"--rom-crc32", "44"},
       {nullptr, nullptr}, {"17", "34", "51", "68", ""}, [](const Args& a) { return std::to_string(a.rom_crc32); }},
      {"bios_hle", "0", nullptr, nullptr, 0, {"bios", "hle = true"}, "hle = false", {"--bios-hle"},
       {"HALVERN_BIOS_HLE", "0"}, {"", "1", "0", "1", "0"}, [](const Args& a) { return b(a.bios_hle); }},
      {"skip_intro", "-1", nullptr, nullptr, 0, {"bios", "skip_intro = 1"}, "skip_intro = no",
       {"--bios-skip-intro"}, {"HALVERN_BIOS_SKIP_INTRO", ""}, {"", "1", "0", "1", "0"},
       [](const Args& a) { return std::to_string(a.skip_intro); }},
      {"view_width", "240", nullptr, nullptr, 0, {"video", "view_width = 300"}, "widescreen = 40",
       {"--view-width", "400"}, {nullptr, nullptr}, {"", "300", "320", "400", ""},
       [](const Args& a) { return std::to_string(a.view_width); }},
      {"resize_view", "0", nullptr, nullptr, 0, {"video", "resize_view = true"}, "resize_view = false",
       {"--resize-view"}, {"HALVERN_RESIZE_VIEW", ""}, {"", "1", "0", "1", "0"},
       [](const Args& a) { return b(a.resize_view); }},
      {"short_name", "", "Orv", nullptr, 0, {"game", "short_name = cfg"}, "short_name = ovl", {}, {nullptr, nullptr},
       {"Orv", "cfg", "ovl", "", ""}, [](const Args& a) { return a.short_name; }},
      {"tcp_observe", "0", nullptr, nullptr, 0, {"", ""}, "", {"--tcp-observe", "4000"},
       {"HALVERN_TCP_OBSERVE", "4001"}, {"", "", "", "4000", "4001"},
       [](const Args& a) { return std::to_string(a.tcp_observe); }},
  };

  // Runs all 32 combinations of the five layers. Mask 10 is binary 01010, so kConfig and kCli are
  // on: view_width gets 300 from the file, then 400 from the command line, and must read 400.
  for (unsigned mask = 0; mask < (1u << kLayers); ++mask) {
    TempDir dir;
    // The settings call below is given no folder, so the files must be found from the working
    // directory. Declared after dir, cwd is destroyed first and leaves the folder before it is
    // removed.
    ScopedCwd cwd(dir.path());
    RunOptions options;
    std::vector<std::string> argv{"prog"};
    // Starts in [game] so that default_region lands there. Settings append their own headers, so
    // [bios] and [video] repeat and the reader has to accept that.
    std::string config = "[game]\n";
    if (mask & (1u << kOverlay)) config += "default_region = USA\n";
    std::string overlay;
    // ScopedEnv cannot be copied or moved, hence the pointers; they keep the variables in place
    // until the round ends.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const Setting& s : settings) {
      if (mask & (1u << kOptions)) {
        if (s.option_title) options.title = s.option_title;
        if (s.option_sha1) options.rom_sha1 = s.option_sha1;
        if (s.option_crc) options.rom_crc32 = s.option_crc;
      }
      if ((mask & (1u << kConfig)) && !s.config_line[0].empty())
        config += "[" + s.config_line[0] + "]\n" + s.config_line[1] + "\n";
      if ((mask & (1u << kOverlay)) && !s.overlay_line.empty())
        overlay += "[" + s.config_line[0] + "]\n" + s.overlay_line + "\n";
      if (mask & (1u << kCli)) argv.insert(argv.end(), s.cli.begin(), s.cli.end());
      // With the layer off the variable is removed, not left alone, so a value from the tester's
      // own shell cannot change the result.
      if (s.env.first) env.push_back(std::make_unique<ScopedEnv>(s.env.first, (mask & (1u << kEnv)) ? s.env.second : nullptr));
    }
    dir.write("game.toml", config);
    if (mask & (1u << kOverlay)) dir.write("config/USA.toml", overlay);

    Argv args(argv);
    Args a;
    std::string error;
    ASSERT_TRUE(settle_run_settings(args.argc(), args.argv(), options, &a, &error)) << error;
    // Has to follow settle_run_settings, which covers the other four layers, or the command line
    // would beat the environment.
    apply_env_overrides(&a);

    for (const Setting& s : settings) {
      std::string expected = s.fallback;
      // The last active layer with a value wins; with none, the fallback stays, as for tcp_observe
      // under mask 6 (kConfig and kOverlay).
      for (int layer = 0; layer < kLayers; ++layer)
        if ((mask & (1u << layer)) && !s.by_layer[layer].empty()) expected = s.by_layer[layer];
      EXPECT_EQ(s.read(a), expected) << s.name << " with layer mask " << mask;
    }
  }
}

TEST(Precedence, EnvironmentRules) {
  struct Case {
    const char* name;
    const char* value;
    std::function<void(Args&)> before;
    std::function<std::string(const Args&)> read;
    const char* expected;
  };
  // An unset variable leaves the earlier value, while an empty one turns a flag off. A port out of
  // range (0, 70000) keeps 4000, but trailing text is dropped, so 12x gives 12; zooms of 5 and 0.1
  // both read back as 1.0.
  const Case cases[] = {
      {"HALVERN_BIOS_HLE", "0", [](Args& a) { a.bios_hle = true; }, [](const Args& a) { return b(a.bios_hle); }, "0"},
      {"HALVERN_BIOS_HLE", "", [](Args& a) { a.bios_hle = true; }, [](const Args& a) { return b(a.bios_hle); }, "0"},
      {"HALVERN_BIOS_HLE", "yes", [](Args&) {}, [](const Args& a) { return b(a.bios_hle); }, "1"},
      {"HALVERN_BIOS_HLE", nullptr, [](Args& a) { a.bios_hle = true; }, [](const Args& a) { return b(a.bios_hle); }, "1"},
      {"HALVERN_BIOS_HLE_KEEP_INTRO", "1", [](Args&) {}, [](const Args& a) { return b(a.keep_intro); }, "1"},
      {"HALVERN_BIOS_SKIP_INTRO", "07", [](Args&) {}, [](const Args& a) { return std::to_string(a.skip_intro); }, "0"},
      {"HALVERN_BIOS_SKIP_INTRO", nullptr, [](Args&) {}, [](const Args& a) { return std::to_string(a.skip_intro); }, "-1"},
      {"HALVERN_TOUCH_EMULATION", "1", [](Args&) {}, [](const Args& a) { return b(a.touch_emulation); }, "1"},
      {"HALVERN_VIEW_DENSITY", "true", [](Args&) {}, [](const Args& a) { return b(a.view_density); }, "1"},
      {"HALVERN_TCP_OBSERVE", "70000", [](Args& a) { a.tcp_observe = 4000; },
       [](const Args& a) { return std::to_string(a.tcp_observe); }, "4000"},
      {"HALVERN_TCP_OBSERVE", "0", [](Args& a) { a.tcp_observe = 4000; },
       [](const Args& a) { return std::to_string(a.tcp_observe); }, "4000"},
      {"HALVERN_TCP_OBSERVE", "12x", [](Args&) {}, [](const Args& a) { return std::to_string(a.tcp_observe); }, "12"},
      {"HALVERN_VIEW_ZOOM", "2.5", [](Args&) {}, [](const Args& a) { return std::to_string(a.view_zoom); }, "2.500000"},
      {"HALVERN_VIEW_ZOOM", "5", [](Args&) {}, [](const Args& a) { return std::to_string(a.view_zoom); }, "1.000000"},
      {"HALVERN_VIEW_ZOOM", "0.1", [](Args&) {}, [](const Args& a) { return std::to_string(a.view_zoom); }, "1.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "<unset>"));
    ScopedEnv e(c.name, c.value);
    Args a;
    c.before(a);
    apply_env_overrides(&a);
    EXPECT_EQ(c.read(a), c.expected);
  }
}

TEST(Precedence, ViewWidthVariables) {
  struct Case {
    const char* view_width;
    const char* widescreen;
    s32 result;
    bool warned;
  };
  // The fallback is 256. 100 is below 240, so it warns and HALVERN_WIDESCREEN decides: 240 + 2 *
  // 10 = 260. 1073741703 gives 2147483646, which still fits s32; one more would give 2147483648,
  // so it is ignored without a warning.
  const Case cases[] = {
      {nullptr, nullptr, 256, false}, {"480", "10", 480, false}, {"0x1E0", nullptr, 480, false},
      {"100", "10", 260, true},       {"abc", nullptr, 256, true}, {nullptr, "40", 320, false},
      {nullptr, "-1", 256, false},    {nullptr, "1073741704", 256, false}, {nullptr, "1073741703", 2147483646, false},
  };
  for (const Case& c : cases) {
    ScopedEnv w("HALVERN_VIEW_WIDTH", c.view_width);
    ScopedEnv s("HALVERN_WIDESCREEN", c.widescreen);
    std::string warning;
    EXPECT_EQ(env_view_width_request(256, &warning), c.result);
    if (c.warned) {
      EXPECT_EQ(warning, std::string("[halvern:runtime] ignoring invalid HALVERN_VIEW_WIDTH='") + c.view_width +
                             "' (expected >= 240)");
    } else {
      EXPECT_TRUE(warning.empty());
    }
  }
}
