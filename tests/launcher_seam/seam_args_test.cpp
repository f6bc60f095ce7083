// Run arguments from the launcher settings, in the order the front end expects them.
#include <gtest/gtest.h>

#include "game/entry.h"
#include "game/game_launcher_boot.h"

using halvern_seam::SeamConfig;
using Args = std::vector<std::string>;

namespace {

// Entry 0 is 240, the width that adds no --view-width, so a case that falls back to it expects
// kBase unchanged.
const u16 kModeWidths[] = {240, 320, 400};

// The preboot's initial record keeps both filters at -1. Pinning them to 0 gives the filter case a
// definite "0" or "1" to expect.
SeamConfig plain() {
  SeamConfig c = halvern_seam::seam_config_initial();
  c.sharp_filter = 0;
  c.affine_filter = 0;
  return c;
}

// Two entries already stand in the list, as on a real command line, and only what the seam puts
// behind them is returned.
Args append(const SeamConfig& c, const halvern::RunOptions& o) {
  Args args{"prog", "--quiet"};
  halvern_seam::seam_append_setting_args(args, c, o);
  return Args(args.begin() + 2, args.end());
}

// What plain() yields with default RunOptions. A case whose feature must add nothing compares
// against exactly this list.
const Args kBase{"--scale", "3", "--volume", "100", "--linear-filter", "0", "--screen", "raw"};

// Works on a copy, so kBase stays intact. It suits the options that follow --screen; the filters
// go before it, so their case spells out the whole list.
Args base_plus(std::initializer_list<std::string> extra) {
  Args a = kBase;
  a.insert(a.end(), extra);
  return a;
}

}  // namespace

TEST(SeamArgs, OrderAndForms) {
  // The lambdas capture nothing, which lets them convert to plain function pointers; a setup may
  // only touch the two records it is handed.
  struct Case {
    const char* name;
    void (*setup)(SeamConfig&, halvern::RunOptions&);
    Args expected;
  };
  const Case cases[] = {
      {"game without optional features, frontlit",
       [](SeamConfig& c, halvern::RunOptions&) { c.screen = 2; },
       {"--scale", "3", "--volume", "100", "--linear-filter", "0", "--screen", "frontlit"}},
      {"flags are 0/1; full screen is one joined entry",
       [](SeamConfig& c, halvern::RunOptions&) {
         // A flag of 7 comes out as "1", while fullscreen keeps its 2 in the joined entry. Volume
         // 0 is still written, not treated as unset.
         c.linear_filter = 7;
         c.fullscreen = 2;
         c.scale = 5;
         c.volume = 0;
       },
       {"--scale", "5", "--volume", "0", "--linear-filter", "1", "--screen", "raw", "--fullscreen=2"}},
      {"filters only where offered, before --screen",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // The capability decides whether a filter is passed, the setting only its value: sharp 3
         // becomes "1", and affine 0 is still passed as "0".
         o.sharp_filter_capable = 1;
         o.affine_filter_capable = 1;
         c.sharp_filter = 3;
         c.screen = 4;
       },
       {"--scale", "3", "--volume", "100", "--linear-filter", "0", "--sharp-filter", "1", "--affine-filter", "0",
        "--screen", "classic"}},
      {"gyro with six decimals after full screen",
       [](SeamConfig& c, halvern::RunOptions& o) {
         o.has_gyro = true;
         c.gyro_sensitivity = 0.25f;
         c.fullscreen = 1;
       },
       base_plus({"--fullscreen=1", "--gyro-sensitivity", "0.250000"})},
      {"resizing game, adaptive and full screen: --resize-view last",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // Index 2 would pick 400 from the modes, but in full screen the adaptive view passes no
         // width. The next case has a window and gets one.
         o.adaptive_view_capable = true;
         o.resize_capable = true;
         o.resize_max_width = 480;
         o.view_mode_count = 3;
         o.view_mode_widths = kModeWidths;
         c.adaptive_view = 1;
         c.fullscreen = 1;
         c.aspect_index = 2;
       },
       base_plus({"--fullscreen=1", "--resize-view"})},
      {"resizing game, adaptive, windowed, view modes: resize then width",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // Windowed, so the mode's width follows as well: index 1 gives 320.
         o.adaptive_view_capable = true;
         o.resize_capable = true;
         o.resize_max_width = 480;
         o.view_mode_count = 3;
         o.view_mode_widths = kModeWidths;
         c.adaptive_view = 1;
         c.aspect_index = 1;
       },
       base_plus({"--resize-view", "--view-width", "320"})},
      {"adaptive without resize or modes, wide on",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // With no mode list, the width comes from widescreen_width, 400.
         o.adaptive_view_capable = true;
         o.widescreen_width = 400;
         c.adaptive_view = 1;
         c.widescreen = 1;
       },
       base_plus({"--view-width", "400"})},
      {"adaptive asked but not offered falls to the plain rules",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // adaptive_view_capable stays off, so the request is ignored. Without widescreen, the
         // resizable game then gets no --resize-view either.
         o.resize_capable = true;
         o.resize_max_width = 480;
         c.adaptive_view = 1;
       },
       kBase},
      {"view modes: entry at aspect_index",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // Widescreen is off here, yet 400 is passed: with a mode list, aspect_index alone picks
         // the width.
         o.view_mode_count = 3;
         o.view_mode_widths = kModeWidths;
         c.aspect_index = 2;
       },
       base_plus({"--view-width", "400"})},
      {"view modes: index beyond the list takes entry 0 (240 adds nothing)",
       [](SeamConfig& c, halvern::RunOptions& o) {
         o.view_mode_count = 3;
         o.view_mode_widths = kModeWidths;
         c.aspect_index = 9;
         c.widescreen = 1;
       },
       kBase},
      {"view modes: negative index takes entry 0",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // Out of range below is handled like out of range above: entry 0, 240, no argument.
         o.view_mode_count = 3;
         o.view_mode_widths = kModeWidths;
         c.aspect_index = -1;
       },
       kBase},
      {"view mode count without widths is no view modes",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // The count alone does not make a mode list, so widescreen and its width of 400 decide.
         o.view_mode_count = 3;
         o.widescreen_width = 400;
         c.widescreen = 1;
       },
       base_plus({"--view-width", "400"})},
      {"wide width, widescreen off", [](SeamConfig&, halvern::RunOptions& o) { o.widescreen_width = 400; }, kBase},
      {"wide width of 240 adds nothing",
       [](SeamConfig& c, halvern::RunOptions& o) {
         o.widescreen_width = 240;
         c.widescreen = 1;
       },
       kBase},
      {"resizing game with widescreen: only --resize-view",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // --resize-view takes the place of --view-width 400 instead of joining it.
         o.resize_capable = true;
         o.resize_max_width = 400;
         o.widescreen_width = 400;
         c.widescreen = 1;
       },
       base_plus({"--resize-view"})},
      {"resize width of 240 is no resizing",
       [](SeamConfig& c, halvern::RunOptions& o) {
         // A limit of 240 leaves no room to grow, so the widescreen width of 300 is passed as for
         // a fixed window.
         o.resize_capable = true;
         o.resize_max_width = 240;
         o.widescreen_width = 300;
         c.widescreen = 1;
       },
       base_plus({"--view-width", "300"})},
  };
  // Both records are built anew for each case, so no setting leaks into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeamConfig config = plain();
    halvern::RunOptions options;
    c.setup(config, options);
    EXPECT_EQ(append(config, options), c.expected);
  }
}

// Uses the options this game really runs with. Gyro, widescreen and adaptive view are all set, but
// the game offers none of them, so only full screen joins the basic settings.
TEST(SeamArgs, ThisGameAppendsTheFourBasicSettings) {
  SeamConfig c = plain();
  c.fullscreen = 1;
  c.gyro_sensitivity = 2.0f;
  c.widescreen = 1;
  c.adaptive_view = 1;
  EXPECT_EQ(append(c, ovk::make_run_options()), base_plus({"--fullscreen=1"}));
}
