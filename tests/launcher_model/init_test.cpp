// Building the view-model from descriptors of several consoles, stored settings and start images.
#include <functional>

#include "sandbox.h"

namespace {

// One table row: how to fill the descriptor and the three model values expected from it. The local
// player count and the host limit are separate because they can differ: the game_boy row asks for
// 2 players and expects 1 local player but a host limit of 2.
struct DescriptorCase {
  const char* name;
  // True passes a null pointer to init in place of cfg, so nothing that fill wrote could reach the
  // model.
  bool null_descriptor;
  // May be empty. The test then leaves the descriptor zeroed, which is what the "zeroed" row
  // relies on.
  std::function<void(RecompLauncherCConfig&)> fill;
  // Compared by address, so the model has to point at the shared profile object itself; an equal
  // copy would fail.
  const LauncherSystemProfile* profile;
  int players;
  // In each row this is the larger of players and 2: 1 local player still gives 2, while 5 gives
  // 5.
  int host_max;
};

class InitDescriptor : public LauncherSandbox, public ::testing::WithParamInterface<DescriptorCase> {};

// Settings and start image are both null here, so the descriptor is the only input that can decide
// the three values.
TEST_P(InitDescriptor, PicksProfileAndPlayers) {
  const DescriptorCase& c = GetParam();
  RecompLauncherCConfig cfg{};
  if (c.fill) c.fill(cfg);
  launcher_model_init(m(), nullptr, c.null_descriptor ? nullptr : &cfg, nullptr);
  EXPECT_EQ(m()->profile, c.profile);
  EXPECT_EQ(m()->players, c.players);
  EXPECT_EQ(m()->np_host_max_players, c.host_max);
}

// The rows cover label matching and player limits. Labels match in either case ("genesis", "game
// boy advance"). An unknown label falls back to kSystemProfileSnes, but with bios_required set it
// goes to kSystemProfilePsx, which then allows 5 players where the fallback cuts 5 to 2. Requests
// above a profile's limit are cut: 12 to 8, 6 to 4 for "genesis", 4 to 2 for "MASTER SYSTEM". A
// request of 0 gives 2 on the fallback profile, while -3 is raised to 1.
const DescriptorCase kDescriptorCases[] = {
    {"null", true, nullptr, &kSystemProfileSnes, 2, 2},
    {"zeroed", false, nullptr, &kSystemProfileSnes, 2, 2},
    {"gba_lower_case_four_players", false,
     [](RecompLauncherCConfig& c) { c.platform = "game boy advance"; c.players = 4; },
     &kSystemProfileGba, 1, 2},
    {"playstation_twelve", false,
     [](RecompLauncherCConfig& c) { c.platform = "PLAYSTATION"; c.players = 12; },
     &kSystemProfilePsx, 8, 8},
    {"negative_players", false, [](RecompLauncherCConfig& c) { c.players = -3; },
     &kSystemProfileSnes, 1, 2},
    {"unknown_label_with_bios", false,
     [](RecompLauncherCConfig& c) { c.platform = "SOMETHING"; c.bios_required = 1; c.players = 5; },
     &kSystemProfilePsx, 5, 5},
    {"unknown_label_plain", false,
     [](RecompLauncherCConfig& c) { c.platform = "SOMETHING"; c.players = 5; },
     &kSystemProfileSnes, 2, 2},
    {"genesis_short_label", false,
     [](RecompLauncherCConfig& c) { c.platform = "genesis"; c.players = 6; },
     &kSystemProfileGenesis, 4, 4},
    {"n64", false, [](RecompLauncherCConfig& c) { c.platform = "QUORVANE 64"; c.players = 8; },
     &kSystemProfileN64, 4, 4},
    {"nes_short_label", false,
     [](RecompLauncherCConfig& c) { c.platform = "Quorvane"; c.players = 3; },
     &kSystemProfileNes, 3, 3},
    {"game_boy", false, [](RecompLauncherCConfig& c) { c.platform = "GAME BOY"; c.players = 2; },
     &kSystemProfileGb, 1, 2},
    {"game_boy_color", false,
     [](RecompLauncherCConfig& c) { c.platform = "GAME BOY COLOR"; }, &kSystemProfileGbc, 1, 2},
    {"nds", false, [](RecompLauncherCConfig& c) { c.platform = "QUORVANE DS"; },
     &kSystemProfileNds, 1, 2},
    {"master_system", false,
     [](RecompLauncherCConfig& c) { c.platform = "MASTER SYSTEM"; c.players = 4; },
     &kSystemProfile_smsgg, 2, 2},
    {"virtual_boy", false,
     [](RecompLauncherCConfig& c) { c.platform = "VIRTUAL BOY"; c.players = 1; },
     &kSystemProfile_vb, 1, 2},
};

// The row name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores, or gtest rejects it.
INSTANTIATE_TEST_SUITE_P(Table, InitDescriptor, ::testing::ValuesIn(kDescriptorCases),
                         [](const auto& info) { return std::string(info.param.name); });

using Init = LauncherSandbox;

// Pins the values a caller gets when it passes nothing but the model. The other tests change one
// input at a time against these.
TEST_F(Init, NullDescriptorAndSettingsGiveDefaults) {
  launcher_model_init(m(), nullptr, nullptr, nullptr);
  EXPECT_STREQ(m()->title, "Unknown Game");
  EXPECT_STREQ(m()->media_noun, "ROM");
  EXPECT_STREQ(m()->region, "");
  EXPECT_EQ(m()->settings.rewind_depth, 50);
  EXPECT_EQ(m()->settings.rewind_interval, 15);
  EXPECT_EQ(m()->settings.fast_forward_multiplier, 0);
  // -1 means no disc, because 0 would be a valid index into a disc table.
  EXPECT_EQ(m()->disc_index, -1);
  EXPECT_EQ(m()->rom_loaded, 0);
  EXPECT_STREQ(m()->rom_name, "(none)");
  EXPECT_STREQ(m()->rom_size_label, "--");
  EXPECT_EQ(m()->job_progress, -1.0f);
  // With no toolchain offered the step counts as done and the tools as present, so neither can
  // hold up the start. ToolchainStepAtStart covers the offered case.
  EXPECT_EQ(m()->toolchain_step_done, 1);
  EXPECT_EQ(m()->toolchain_present, 1);
  EXPECT_EQ(m()->netplay_enabled, 0);
  EXPECT_EQ(m()->setup_open, 0);
  EXPECT_EQ(m()->bios_ok, 1);  // no BIOS needed
  EXPECT_STREQ(m()->np_port_text, "7777");
  EXPECT_STREQ(m()->np_host_address, "Detecting...");
  EXPECT_STREQ(m()->np_join_host, "127.0.0.1");
  // -1 again stands for no selection, since 0 could be the first entry of a list.
  EXPECT_EQ(m()->np_selected_lobby, -1);
  EXPECT_EQ(m()->np_input_delay, 6);
  EXPECT_EQ(m()->np_input_prediction, 10);
  EXPECT_EQ(m()->np_rollback, 1);
  // A null model has to be accepted too. There is nothing to compare, so the check is simply that
  // the call returns.
  launcher_model_init(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Init, ThisGamesDescriptor) {
  RecompLauncherCConfig c = gba_descriptor();
  c.offers_widescreen = 0;
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_EQ(m()->profile, &kSystemProfileGba);
  EXPECT_EQ(m()->players, 1);
  EXPECT_EQ(m()->fast_forward_min, 2);
  EXPECT_EQ(m()->fast_forward_max, 10);
  // No settings were passed, so the multiplier starts from nothing and is raised to the lower end
  // of this descriptor's range, 2 of 2 to 10. With a null descriptor the same field stays 0.
  EXPECT_EQ(m()->settings.fast_forward_multiplier, 2);
  EXPECT_EQ(m()->bios_required, 1);
  EXPECT_EQ(m()->offers_screen_kind, 1);
  EXPECT_EQ(m()->bios_ok, 1);  // without a verify callback an empty BIOS means OpenBIOS
  EXPECT_STREQ(m()->bios_status, "Using OpenBIOS.");
  EXPECT_STREQ(m()->aspect_label, "Aspect ratio");
  EXPECT_STREQ(m()->credits, "Credits have not been supplied for this title.");
}

// One repair: what the descriptor offers, what was stored, and a check on the result. The check is
// a function because some rows look at one field and others at several.
struct NormCase {
  const char* name;
  // Sets the offers_ flags, which decide whether a repair runs at all: a window width of 1000
  // becomes 960 when offers_window_size is set and stays 1000 when it is not. Empty means nothing
  // extra is offered.
  std::function<void(RecompLauncherCConfig&)> offer;
  // Applied after the rewind pair is preset, so a row needs to write only the fields it is about.
  // Empty leaves the rest at zero, which the gyro_unset and mouse_seeded rows use to stand for a
  // setting that was never stored.
  std::function<void(LauncherSettings&)> stored;
  std::function<void(const LauncherSettings&)> check;
};

class InitNormalises : public LauncherSandbox, public ::testing::WithParamInterface<NormCase> {};

TEST_P(InitNormalises, RepairsStoredSettings) {
  const NormCase& c = GetParam();
  RecompLauncherCConfig cfg{};
  cfg.platform = "SUPER QUORVANE";
  if (c.offer) c.offer(cfg);
  LauncherSettings s{};
  // 100 and 4 are a rewind pair that init is expected to keep. Starting from it lets the rewind
  // rows show that repairing one field leaves the other alone: interval 30 becomes 15 while the
  // depth stays 100.
  s.rewind_depth = 100;
  s.rewind_interval = 4;
  if (c.stored) c.stored(s);
  launcher_model_init(m(), &s, &cfg, nullptr);
  // The check reads the model's settings and not s, because that is where the repaired values are
  // expected.
  c.check(m()->settings);
}

// Values outside a fixed list fall back to a default: rewind interval 30 to 15, interp_fps 100 to
// 0, vsync_mode 7 to 1. Values outside a range go to its nearest end: run_ahead 9 to 4, multiplier
// 12 to 10. The dead zone does both, rounding 27 to 25 and limiting 80 to 50 and -7 to 0, and the
// second player takes over the first one's value (3 becomes 25). A ROM patch is switched off and
// its text cleared unless it is offered and has a path. sharp_filter gives way when linear_filter
// is also on.
const NormCase kNormCases[] = {
    {"rewind_interval_30", nullptr, [](LauncherSettings& s) { s.rewind_interval = 30; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.rewind_interval, 15); EXPECT_EQ(s.rewind_depth, 100); }},
    {"rewind_depth_75", nullptr, [](LauncherSettings& s) { s.rewind_depth = 75; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.rewind_depth, 50); EXPECT_EQ(s.rewind_interval, 4); }},
    {"window_width_offered", [](RecompLauncherCConfig& c) { c.offers_window_size = 1; },
     [](LauncherSettings& s) { s.window_width = 1000; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.window_width, 960); }},
    {"window_width_not_offered", nullptr, [](LauncherSettings& s) { s.window_width = 1000; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.window_width, 1000); }},
    {"interp_fps_100", [](RecompLauncherCConfig& c) { c.offers_frame_interp = 1; },
     [](LauncherSettings& s) { s.interp_fps = 100; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.interp_fps, 0); }},
    {"interp_fps_120", [](RecompLauncherCConfig& c) { c.offers_frame_interp = 1; },
     [](LauncherSettings& s) { s.interp_fps = 120; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.interp_fps, 120); }},
    {"deadzone_27", [](RecompLauncherCConfig& c) { c.offers_deadzone_pct = 1; },
     [](LauncherSettings& s) { s.deadzone[0] = 27; s.deadzone[1] = 3; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.deadzone[0], 25); EXPECT_EQ(s.deadzone[1], 25); }},
    {"deadzone_80", [](RecompLauncherCConfig& c) { c.offers_deadzone_pct = 1; },
     [](LauncherSettings& s) { s.deadzone[0] = 80; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.deadzone[0], 50); EXPECT_EQ(s.deadzone[1], 50); }},
    {"deadzone_negative", [](RecompLauncherCConfig& c) { c.offers_deadzone_pct = 1; },
     [](LauncherSettings& s) { s.deadzone[0] = -7; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.deadzone[0], 0); }},
    {"aspect_mask_16_9_only", [](RecompLauncherCConfig& c) { c.aspect_mask = 2; },
     [](LauncherSettings& s) { s.aspect_index = 2; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.aspect_index, 1); }},
    {"aspect_no_mask", nullptr, [](LauncherSettings& s) { s.aspect_index = 2; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.aspect_index, 2); }},
    {"patch_not_offered", nullptr,
     [](LauncherSettings& s) { s.rom_patch_enabled = 1; lm_copy(s.rom_patch_path, "x.ips"); },
     [](const LauncherSettings& s) { EXPECT_EQ(s.rom_patch_enabled, 0); EXPECT_STREQ(s.rom_patch_path, ""); }},
    {"patch_switch_without_path", [](RecompLauncherCConfig& c) { c.offers_rom_patch = 1; },
     [](LauncherSettings& s) { s.rom_patch_enabled = 1; lm_copy(s.rom_patch_sha1, "ab"); },
     [](const LauncherSettings& s) { EXPECT_EQ(s.rom_patch_enabled, 0); EXPECT_STREQ(s.rom_patch_sha1, ""); }},
    {"patch_kept", [](RecompLauncherCConfig& c) { c.offers_rom_patch = 1; },
     [](LauncherSettings& s) { s.rom_patch_enabled = 1; lm_copy(s.rom_patch_path, "x.ips"); },
     [](const LauncherSettings& s) { EXPECT_EQ(s.rom_patch_enabled, 1); EXPECT_STREQ(s.rom_patch_path, "x.ips"); }},
    {"fast_forward_range_2_2", nullptr, [](LauncherSettings& s) { s.fast_forward_multiplier = 7; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.fast_forward_multiplier, 2); }},
    {"fast_forward_range_3_10",
     [](RecompLauncherCConfig& c) { c.fast_forward_min = 3; c.fast_forward_max = 10; },
     [](LauncherSettings& s) { s.fast_forward_multiplier = 12; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.fast_forward_multiplier, 10); }},
    {"sharp_and_linear", [](RecompLauncherCConfig& c) { c.offers_sharp_filter = 1; },
     [](LauncherSettings& s) { s.linear_filter = 5; s.sharp_filter = 1; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.linear_filter, 1); EXPECT_EQ(s.sharp_filter, 0); }},
    {"gyro_unset", [](RecompLauncherCConfig& c) { c.offers_gyro = 1; }, nullptr,
     [](const LauncherSettings& s) { EXPECT_FLOAT_EQ(s.gyro_sensitivity, 1.0f); }},
    {"gyro_high", [](RecompLauncherCConfig& c) { c.offers_gyro = 1; },
     [](LauncherSettings& s) { s.gyro_sensitivity = 9.0f; },
     [](const LauncherSettings& s) { EXPECT_FLOAT_EQ(s.gyro_sensitivity, 4.0f); }},
    {"mouse_seeded", [](RecompLauncherCConfig& c) { c.offers_mouse = 1; }, nullptr,
     [](const LauncherSettings& s) {
       // With nothing stored the first player's source moves from 0 to 1. The mouse_clamped row
       // shows that a stored 2 is left as it is.
       EXPECT_EQ(s.input_source[0], 1);
       EXPECT_EQ(s.mouse_enabled, 1);
       // A stored 0 counts as unset and gets this default, whereas a value that is set but too
       // large is clamped: 2.0 becomes 0.5 in the mouse_clamped row.
       EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.06f);
       EXPECT_EQ(s.mouse_invert_y, 1);
       EXPECT_EQ(s.mouse_binds[0], 0);
       EXPECT_EQ(s.mouse_binds[1], 2);
       // The third entry is seeded with -1 and not 0, because 0 is a real binding here, held by
       // the first entry.
       EXPECT_EQ(s.mouse_binds[2], -1);
     }},
    {"mouse_clamped", [](RecompLauncherCConfig& c) { c.offers_mouse = 1; },
     [](LauncherSettings& s) { s.mouse_sensitivity = 2.0f; s.input_source[0] = 2; },
     [](const LauncherSettings& s) { EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.5f); EXPECT_EQ(s.input_source[0], 2); }},
    {"run_ahead", [](RecompLauncherCConfig& c) { c.offers_run_ahead = 1; },
     [](LauncherSettings& s) { s.run_ahead = 9; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.run_ahead, 4); }},
    {"vsync", [](RecompLauncherCConfig& c) { c.offers_vsync = 1; },
     [](LauncherSettings& s) { s.vsync_mode = 7; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.vsync_mode, 1); }},
    {"fmv_filter", [](RecompLauncherCConfig& c) { c.offers_fmv_filter = 1; },
     [](LauncherSettings& s) { s.fmv_filter = 0; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.fmv_filter, 4); }},
    {"adaptive_not_offered", nullptr, [](LauncherSettings& s) { s.adaptive_view = 3; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.adaptive_view, 0); }},
    {"memcards", nullptr,
     [](LauncherSettings& s) { s.memcard_enabled[0] = 0; s.memcard_enabled[1] = -1; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.memcard_enabled[0], 1); EXPECT_EQ(s.memcard_enabled[1], 0); }},
    {"match_record_cleared", nullptr, [](LauncherSettings& s) { s.netplay_match_start[0] = 9; },
     [](const LauncherSettings& s) { EXPECT_EQ(s.netplay_match_start[0], 0); }},
};

// Reusing the prefix Table is fine because the fixture name is part of the full name, as in
// Table/InitNormalises.RepairsStoredSettings/vsync.
INSTANTIATE_TEST_SUITE_P(Table, InitNormalises, ::testing::ValuesIn(kNormCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Init, ScreenModelClampsToTheConsolesList) {
  RecompLauncherCConfig c = gba_descriptor();
  LauncherSettings s{};
  // 9 lies past the end of this descriptor's list. The result is the last index, 4, and not a
  // reset to 0.
  s.screen_kind = 9;
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->settings.screen_kind, 4);
}

// Zero and too large are handled differently: an unset 0 becomes the default 8, while 40 is cut to
// the upper limit 16.
TEST_F(Init, WideCellsOfTheGenesis) {
  RecompLauncherCConfig c{};
  c.platform = "SEGA GENESIS";
  LauncherSettings s{};
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->settings.ws_cells, 8);
  // The same model is initialised again, so the second result must come from s and not from the 8
  // left by the first call.
  s.ws_cells = 40;
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->settings.ws_cells, 16);
}

TEST_F(Init, DiscTableEndsAtTheFirstMissingDefaultPath) {
  // The third entry has an empty path, so counting stops there with 2 discs. The fourth is left
  // out although its path is filled in, which keeps the usable discs in one unbroken run from
  // index 0.
  const RecompLauncherCDisc discs[4] = {{1, "One", "a.cue"}, {2, nullptr, "b.cue"},
                                        {3, nullptr, ""}, {4, nullptr, "d.cue"}};
  RecompLauncherCConfig c{};
  c.platform = "PLAYSTATION";
  c.discs = discs;
  c.disc_count = 4;
  LauncherSettings s{};
  // 9 is beyond the two usable discs, so the index is expected on the last one, 2 - 1 = 1.
  s.selected_disc = 9;
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->disc_count, 2);
  EXPECT_EQ(m()->disc_index, 1);

  // A null path ends the table just as an empty one does. Here it is the first entry, so the model
  // must drop the whole table: count 0, null pointer and index -1.
  const RecompLauncherCDisc none[1] = {{1, nullptr, nullptr}};
  c.discs = none;
  c.disc_count = 1;
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->disc_count, 0);
  EXPECT_EQ(m()->discs, nullptr);
  EXPECT_EQ(m()->disc_index, -1);
}

// The descriptor asks for netplay with two view names and an open lobby but sets no other netplay
// field. Init must refuse all of it together: a view count left at 2 or a start in the lobby would
// offer screens for a feature that is off.
TEST_F(Init, NetplayNeedsItsTable) {
  const char* views[] = {"Small", "Large"};
  RecompLauncherCConfig c{};
  c.netplay_enabled = 1;
  c.netplay_views = views;
  c.netplay_view_count = 2;
  c.netplay_open_lobby = 1;
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_EQ(m()->netplay_enabled, 0);
  EXPECT_EQ(m()->netplay_view_count, 0);
  EXPECT_EQ(m()->view, 0);
}

// The test only asks whether the model's pointers are null, so these two need matching signatures
// and no behaviour. Their return values are not checked.
int fake_job(const char*, char*, size_t, char*, size_t, LauncherProgressFn, void*) { return 1; }
int fake_prepare(const char*, char*, size_t, char*, size_t) { return 1; }

// The descriptor is initialised twice with only setup_enabled changed, so each difference between
// the two halves comes from that flag.
TEST_F(Init, SetupFieldsNeedSetupEnabled) {
  RecompLauncherCConfig c{};
  c.prepare_disc = fake_prepare;
  c.rebuild = fake_job;
  c.fmv_optimize = fake_job;
  c.fmv_timing = fake_job;
  c.build_text = "Building";
  c.offers_toolchain = 1;
  c.toolchain_ready = [] { return 1; };
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_EQ(m()->prepare_disc, nullptr);
  EXPECT_EQ(m()->rebuild, nullptr);
  EXPECT_EQ(m()->build_text, nullptr);
  EXPECT_EQ(m()->toolchain_ready, nullptr);
  // The two fmv jobs are kept without setup, unlike rebuild, which has the same function type. A
  // change that clears all jobs together would fail here.
  EXPECT_NE(m()->fmv_optimize, nullptr);
  EXPECT_NE(m()->fmv_timing, nullptr);

  // Nothing else is filled in again: the first init must have left the caller's descriptor
  // untouched for the pointers to appear now.
  c.setup_enabled = 1;
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_NE(m()->prepare_disc, nullptr);
  EXPECT_NE(m()->rebuild, nullptr);
  EXPECT_STREQ(m()->build_text, "Building");
  EXPECT_EQ(m()->setup_open, 1);  // no image yet
}

TEST_F(Init, ToolchainStepAtStart) {
  // Static so that the toolchain_hint lambda can use it without a capture. Only a lambda without
  // captures converts to the plain function pointer that the descriptor takes.
  static const char* hint = "Install the tools from the website.";
  RecompLauncherCConfig c{};
  c.setup_enabled = 1;
  c.offers_toolchain = 1;
  c.toolchain_ready = [] { return 0; };
  c.toolchain_hint = [] { return hint; };
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_EQ(m()->toolchain_present, 0);
  EXPECT_EQ(m()->toolchain_step_done, 0);  // the wizard opens on it
  EXPECT_STREQ(m()->job_text, hint);

  // In the second half the tools are present but an update is reported, which is the other reason
  // for the step to stay open.
  c.toolchain_ready = [] { return 1; };
  // The callback fills the installed version first and the available one second. Its result of 1
  // is what ends up as toolchain_update_available.
  c.toolchain_update_check = [](char* i, size_t, char* a, size_t) {
    lm_copy(i, 64, "1.0");
    lm_copy(a, 64, "1.1");
    return 1;
  };
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_EQ(m()->toolchain_present, 1);
  EXPECT_EQ(m()->toolchain_update_available, 1);
  EXPECT_STREQ(m()->toolchain_installed_version, "1.0");
  EXPECT_STREQ(m()->toolchain_available_version, "1.1");
  EXPECT_EQ(m()->toolchain_step_done, 0);
}

TEST_F(Init, AssistDefaultsFillUnsetBindings) {
  // Eight defaults are given although assist_count is 2, so the test can tell the two limits
  // apart: only assists 0 and 1 are filled in the settings, while the model's own table of
  // defaults takes all eight.
  const int32_t keys[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  const int32_t pads[8] = {20, 21, 22, 23, 24, 25, 26, 27};
  RecompLauncherCConfig c{};
  c.assist_default_keys = keys;
  c.assist_default_pads = pads;
  c.assist_count = 2;
  LauncherSettings s{};
  // Any value other than 0 counts as bound, so 99 must survive; the 0 next to it is replaced by
  // 10.
  s.assist_keys[1] = 99;
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->settings.assist_keys[0], 10);
  EXPECT_EQ(m()->settings.assist_keys[1], 99);
  EXPECT_EQ(m()->settings.assist_keys[2], 0);  // beyond the assist count
  EXPECT_EQ(m()->settings.assist_pads[0], 20);
  // The whole table is copied, past the assist count as well. launcher_model_reset_assist_bindings
  // later restores the settings from this copy.
  EXPECT_EQ(m()->assist_default_keys[7], 17);
}

// The block given by the descriptor goes to defaults_copy, and has_defaults records that it is
// there. launcher_model_reset_player_bindings depends on both, because without the flag an
// all-zero copy could not be told from real defaults.
TEST_F(Init, DefaultsBlockIsCopied) {
  LauncherSettings defaults{};
  defaults.volume = 42;
  RecompLauncherCConfig c{};
  c.defaults = &defaults;
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_EQ(m()->has_defaults, 1);
  EXPECT_EQ(m()->defaults_copy.volume, 42);
}

TEST_F(Init, StartImageFromThePathFileBesideTheProgram) {
  const std::string image = write("roms/game.gba", std::string(1024, 'x'));
  // The Windows line ending is deliberate: if the carriage return stayed in the path, the image
  // would not be found and the comparison below would fail.
  write(exe_ + "/rom.cfg", image + "\r\n");
  RecompLauncherCConfig c = gba_descriptor();
  // The caller's image was never written, so init has to fall through to rom.cfg instead of giving
  // up.
  launcher_model_init(m(), nullptr, &c, path("missing.gba").c_str());
  EXPECT_EQ(m()->rom_loaded, 1);
  EXPECT_STREQ(m()->rom_path, image.c_str());
  // The display name is the last part of the path, without the roms directory.
  EXPECT_STREQ(m()->rom_name, "game.gba");
}

// The expected order is the descriptor's own rom_sidecar, then rom.cfg, then disc.cfg. The files
// are added from the weakest to the strongest and none is removed, so each init must prefer the
// newcomer over those already there.
TEST_F(Init, StartImageOrderOfPathFiles) {
  const std::string a = write("a.gba", "aaaa");
  const std::string b = write("b.gba", "bbbb");
  const std::string d = write("d.gba", "dddd");
  RecompLauncherCConfig c = gba_descriptor();
  // Named from the start but written only before the third init, so the first two must pass over a
  // path file that does not exist.
  c.rom_sidecar = "orvikan.cfg";
  write("disc.cfg", d + "\n");
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_STREQ(m()->rom_path, d.c_str());
  write("rom.cfg", b + "\n");
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_STREQ(m()->rom_path, b.c_str());
  write("orvikan.cfg", a + "\n");
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_STREQ(m()->rom_path, a.c_str());
  // An image given by the caller that opens wins over every path file.
  launcher_model_init(m(), nullptr, &c, d.c_str());
  EXPECT_STREQ(m()->rom_path, d.c_str());
}

// Two texts are kept apart: "(unbound)" is a row that exists but has no code, and the empty string
// is a row or player the profile does not show.
TEST_F(Init, BindingCellsOfTheProfile) {
  RecompLauncherCConfig c = gba_descriptor();
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_STREQ(m()->key_cells[0][0], "Up");
  EXPECT_STREQ(m()->key_cells[0][4], "X");
  EXPECT_STREQ(m()->key_cells[0][9], "C");
  EXPECT_STREQ(m()->key_cells[0][10], "");  // the GBA has ten rows
  // The second player has no default keys, so even a row that exists reads as unbound.
  EXPECT_STREQ(m()->key_cells[1][0], "(unbound)");
  EXPECT_STREQ(m()->pad_cells[0][9], "(unbound)");
  EXPECT_STREQ(m()->pad_cells[1][3], "(unbound)");
  EXPECT_STREQ(m()->key_cells[2][0], "");
  for (const auto& cell : m()->hotkey_cells) EXPECT_STREQ(cell, "");

  // With the same descriptor and another platform the table grows to 24 rows. Rows 12 and 23 now
  // exist but have no default key, so they turn from empty to unbound.
  c.platform = "PLAYSTATION";
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_STREQ(m()->key_cells[0][11], "RShift");
  EXPECT_STREQ(m()->key_cells[0][12], "(unbound)");
  EXPECT_STREQ(m()->key_cells[0][23], "(unbound)");
}

TEST_F(Init, MemoryCardsAreInspected) {
  RecompLauncherCConfig c{};
  c.platform = "PLAYSTATION";
  c.inspect_memcard = [](const char* path, LauncherMemcardInfo* out) {
    // A result of 0 means the card could not be read. The model must then leave memcard_inspected
    // at 0 for that slot without affecting the other one.
    if (strstr(path, "bad")) return 0;
    out->ok = 1;
    out->block_used[0] = 1;
    // 3 and not 1, to show that any non-zero entry counts as used.
    out->block_used[14] = 3;
    return 1;
  };
  LauncherSettings s{};
  lm_copy(s.memcard_path[0], "card0.mcd");
  lm_copy(s.memcard_path[1], "bad.mcd");
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->memcard_inspected[0], 1);
  EXPECT_EQ(m()->memcard_ok[0], 1);
  // The block array is packed into one bit per block: blocks 0 and 14 give 1 + 16384 = 16385. The
  // 3 in block 14 still sets just bit 14.
  EXPECT_EQ(m()->memcard_used[0], (1 << 0) | (1 << 14));
  EXPECT_EQ(m()->memcard_inspected[1], 0);
}

TEST_F(Init, NetplayViewIndexOutsideTheListIsReset) {
  LauncherSettings s{};
  s.netplay_view = 3;
  // A null descriptor brings no view names, so every stored index is outside the list and 3 goes
  // back to 0.
  launcher_model_init(m(), &s, nullptr, nullptr);
  EXPECT_EQ(m()->settings.netplay_view, 0);
}

}  // namespace
