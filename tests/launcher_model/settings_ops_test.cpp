// Display, sound and run settings operations: cycles, toggles, labels, offer guards, renderer
// choice and restoring defaults.
#include <functional>

#include "sandbox.h"

namespace {

using Op = std::function<void(LauncherModel*)>;

// Clears the model to zero: nothing offered, no profile, no lists and each setting 0. The tests
// count on this start, for example where a first step is expected to leave "Native". Clearing raw
// bytes suits only a plain struct, so a member with a constructor of its own would rule it out.
LauncherModel* fresh(LauncherModel* m) {
  memset(m, 0, sizeof *m);
  return m;
}

// One value operation: start value, optional offer, the operation, expected value.
struct CycleCase {
  const char* name;
  std::function<void(LauncherModel*)> offer;  // null: nothing offered
  // A pointer to member lets one test body set and read whichever setting a row names. It fits int
  // fields only, so paths and renderer ids are tested separately below.
  int LauncherSettings::*field;
  int start;
  Op op;
  int expect;
};

// Needs no sandbox folder, since the operations in the table work on the model in memory.
class CycleOps : public ::testing::TestWithParam<CycleCase> {};

TEST_P(CycleOps, StepsTheValue) {
  const CycleCase& c = GetParam();
  auto model = std::make_unique<LauncherModel>();
  LauncherModel* m = fresh(model.get());
  // Has to come after the clearing in fresh(), which would wipe the offers again, and before the
  // operation, which looks at them.
  if (c.offer) c.offer(m);
  m->settings.*c.field = c.start;
  c.op(m);
  EXPECT_EQ(m->settings.*c.field, c.expect);
}

// Opens the guards for the rows that expect a change; the "_guarded" rows pass null instead and
// expect the start value back. It sets no profile and no lists, so a row that needs one brings its
// own lambda.
void offer_all(LauncherModel* m) {
  m->offers_sharp_filter = m->offers_affine_filter = m->offers_frame_blend = 1;
  m->offers_run_ahead = m->offers_widescreen = m->offers_adaptive_view = 1;
  m->offers_vsync = m->offers_fmv_filter = m->offers_shader = m->offers_scanlines = 1;
  m->offers_rewind = m->offers_renderer = 1;
}

// Shortens the member pointers in the table and is undefined right after it, so that the
// one-letter macro cannot touch later code.
#define F(f) &LauncherSettings::f
// Rows ending in "_other" start from a value outside the cycle. Many of these continue as if from
// the first step: a width of 1000 counts as 960 and gives 1280, a rewind depth of 75 counts as 50
// and gives 100. Setters differ on bad input: scale 9 is limited to 6 and run-ahead 7 to 4, but
// vsync 4 is ignored and the old 3 stays. The length of the screen kind cycle depends on the
// profile: 3 wraps to 0 without one and moves on to 4 with the GBA profile.
const CycleCase kCycles[] = {
    {"scale_from_6", nullptr, F(window_scale), 6, launcher_model_cycle_scale, 1},
    {"scale_from_0", nullptr, F(window_scale), 0, launcher_model_cycle_scale, 1},
    {"scale_from_3", nullptr, F(window_scale), 3, launcher_model_cycle_scale, 4},
    {"set_scale_high", nullptr, F(window_scale), 1, [](LauncherModel* m) { launcher_model_set_scale(m, 9); }, 6},
    {"set_scale_low", nullptr, F(window_scale), 3, [](LauncherModel* m) { launcher_model_set_scale(m, -2); }, 1},
    {"affine_guarded", nullptr, F(affine_filter), 0, launcher_model_toggle_affine_filter, 0},
    {"affine", offer_all, F(affine_filter), 0, launcher_model_toggle_affine_filter, 1},
    {"frame_blend_guarded", nullptr, F(frame_blend), 0, launcher_model_toggle_frame_blend, 0},
    {"frame_blend", offer_all, F(frame_blend), 1, launcher_model_toggle_frame_blend, 0},
    {"run_ahead_guarded", nullptr, F(run_ahead), 0, [](LauncherModel* m) { launcher_model_set_run_ahead(m, 3); }, 0},
    {"run_ahead_clamped", offer_all, F(run_ahead), 0, [](LauncherModel* m) { launcher_model_set_run_ahead(m, 7); }, 4},
    {"widescreen_guarded", nullptr, F(widescreen), 0, launcher_model_toggle_widescreen, 0},
    {"adaptive", offer_all, F(adaptive_view), 0, launcher_model_toggle_adaptive_view, 1},
    {"window_size_960", nullptr, F(window_width), 960, launcher_model_cycle_window_size, 1280},
    {"window_size_1920", nullptr, F(window_width), 1920, launcher_model_cycle_window_size, 960},
    {"window_size_other", nullptr, F(window_width), 1000, launcher_model_cycle_window_size, 1280},
    {"vsync_guarded", nullptr, F(vsync_mode), 1, launcher_model_cycle_vsync, 1},
    {"vsync_1", offer_all, F(vsync_mode), 1, launcher_model_cycle_vsync, 2},
    {"vsync_3", offer_all, F(vsync_mode), 3, launcher_model_cycle_vsync, 1},
    {"vsync_other", offer_all, F(vsync_mode), 9, launcher_model_cycle_vsync, 2},
    {"vsync_toggle_off", offer_all, F(vsync_mode), 2, launcher_model_toggle_vsync, 1},
    {"vsync_toggle_adaptive", offer_all, F(vsync_mode), 3, launcher_model_toggle_vsync, 2},
    {"vsync_set_bad", offer_all, F(vsync_mode), 3, [](LauncherModel* m) { launcher_model_set_vsync(m, 4); }, 3},
    {"vsync_set", offer_all, F(vsync_mode), 3, [](LauncherModel* m) { launcher_model_set_vsync(m, 2); }, 2},
    {"supersampling_4", nullptr, F(supersampling), 4, launcher_model_cycle_supersampling, 1},
    {"supersampling_0", nullptr, F(supersampling), 0, launcher_model_cycle_supersampling, 2},
    {"supersampling_7", nullptr, F(supersampling), 7, launcher_model_cycle_supersampling, 1},
    {"aa_8", nullptr, F(antialiasing), 8, launcher_model_cycle_aa, 0},
    {"aa_2", nullptr, F(antialiasing), 2, launcher_model_cycle_aa, 4},
    {"aa_other", nullptr, F(antialiasing), 3, launcher_model_cycle_aa, 0},
    {"texture_filter", nullptr, F(texture_filter), 0, launcher_model_toggle_texture_filter, 1},
    {"fmv_guarded", nullptr, F(fmv_filter), 1, launcher_model_cycle_fmv_filter, 1},
    {"fmv_4", offer_all, F(fmv_filter), 4, launcher_model_cycle_fmv_filter, 1},
    {"fmv_other", offer_all, F(fmv_filter), 0, launcher_model_cycle_fmv_filter, 1},
    {"screen_kind_wraps", nullptr, F(screen_kind), 3, launcher_model_cycle_screen_kind, 0},
    {"screen_kind_negative", nullptr, F(screen_kind), -4, launcher_model_cycle_screen_kind, 1},
    {"screen_kind_gba", [](LauncherModel* m) { m->profile = &kSystemProfileGba; }, F(screen_kind), 3,
     launcher_model_cycle_screen_kind, 4},
    {"scanlines_guarded", nullptr, F(scanlines_on), 0, launcher_model_toggle_scanlines, 0},
    {"scanline_strength", offer_all, F(scanline_strength), 10,
     [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, 0); }, 1},
    {"interp_240", nullptr, F(interp_fps), 240, launcher_model_cycle_interp_fps, 0},
    {"interp_other", nullptr, F(interp_fps), 100, launcher_model_cycle_interp_fps, 90},
    {"rewind_guarded", nullptr, F(rewind_depth), 50, launcher_model_cycle_rewind_depth, 50},
    {"rewind_depth_200", offer_all, F(rewind_depth), 200, launcher_model_cycle_rewind_depth, 50},
    {"rewind_depth_other", offer_all, F(rewind_depth), 75, launcher_model_cycle_rewind_depth, 100},
    {"rewind_interval_15", offer_all, F(rewind_interval), 15, launcher_model_cycle_rewind_interval, 30},
    {"rewind_interval_30", offer_all, F(rewind_interval), 30, launcher_model_cycle_rewind_interval, 1},
    {"rewind_interval_other", offer_all, F(rewind_interval), 7, launcher_model_cycle_rewind_interval, 30},
    {"fullscreen_2", nullptr, F(fullscreen), 2, [](LauncherModel* m) { launcher_model_cycle_fullscreen(m); }, 0},
    {"fullscreen_high", nullptr, F(fullscreen), 7, [](LauncherModel* m) { launcher_model_cycle_fullscreen(m); }, 0},
    {"fullscreen_negative", nullptr, F(fullscreen), -1, [](LauncherModel* m) { launcher_model_cycle_fullscreen(m); }, 1},
    {"fullscreen_toggle", nullptr, F(fullscreen), 2, [](LauncherModel* m) { launcher_model_toggle_fullscreen(m); }, 0},
    {"fullscreen_set", nullptr, F(fullscreen), 0, [](LauncherModel* m) { launcher_model_set_fullscreen(m, 5); }, 2},
    {"volume_up", nullptr, F(volume), 95, [](LauncherModel* m) { launcher_model_volume_delta(m, 10); }, 100},
    {"volume_down", nullptr, F(volume), 5, [](LauncherModel* m) { launcher_model_volume_delta(m, -10); }, 0},
    {"freq_32040", nullptr, F(audio_freq), 32040, launcher_model_cycle_freq, 32000},
    {"freq_44100", nullptr, F(audio_freq), 44100, launcher_model_cycle_freq, 48000},
    {"freq_other", nullptr, F(audio_freq), 22050, launcher_model_cycle_freq, 32000},
    {"skip_fmv", nullptr, F(skip_fmv), 0, [](LauncherModel* m) { EXPECT_EQ(launcher_model_toggle_skip_fmv(m), 1); }, 1},
    {"turbo", nullptr, F(turbo_loads), 1, [](LauncherModel* m) { EXPECT_EQ(launcher_model_toggle_turbo_loads(m), 0); }, 0},
    {"geometry", nullptr, F(geometry_correction), 0, [](LauncherModel* m) { launcher_model_toggle_geometry_correction(m); }, 1},
    {"perspective", nullptr, F(perspective_texturing), 1, launcher_model_toggle_perspective_texturing, 0},
    {"spu_hq", nullptr, F(spu_hq), 0, launcher_model_toggle_spu_hq, 1},
    {"frame_interp", nullptr, F(frame_interp), 0, [](LauncherModel* m) { launcher_model_toggle_frame_interp(m); }, 1},
};
#undef F

// gtest builds the test names from these, so two rows with the same name, or one with a space or
// dash, would be refused.
INSTANTIATE_TEST_SUITE_P(Table, CycleOps, ::testing::ValuesIn(kCycles),
                         [](const auto& info) { return std::string(info.param.name); });

class Ops : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so clearing in the constructor keeps offers and
  // lists from leaking into the next one.
  Ops() : model_(std::make_unique<LauncherModel>()) { fresh(model_.get()); }
  LauncherModel* m() { return model_.get(); }
  std::unique_ptr<LauncherModel> model_;
};

// For the calls without a result, reaching the end of the test is the check. The queries answer 0
// or an empty string, except the renderer note, which is a null pointer, so its callers have to
// test for that before they use the text.
TEST_F(Ops, NullModelIsIgnored) {
  launcher_model_cycle_scale(nullptr);
  launcher_model_toggle_filter(nullptr);
  launcher_model_cycle_view_mode(nullptr);
  launcher_model_restore_defaults(nullptr);
  launcher_model_apply_renderer_settings(nullptr);
  EXPECT_EQ(launcher_model_can_restore_defaults(nullptr), 0);
  EXPECT_STREQ(launcher_model_renderer_id(nullptr), "");
  EXPECT_EQ(launcher_model_renderer_note(nullptr), nullptr);
  EXPECT_EQ(launcher_model_ws_cells_delta(nullptr, 1), 0);
}

TEST_F(Ops, ScalingFilterCycle) {
  // Starts with sharp on, because an unguarded step from there would go to Nearest and clear it.
  m()->settings.sharp_filter = 1;
  launcher_model_cycle_scaling_filter(m());  // guarded: no sharp filter offered
  EXPECT_EQ(m()->settings.sharp_filter, 1);
  m()->offers_sharp_filter = 1;
  m()->settings.sharp_filter = 0;
  // Two flags, linear and sharp, make up three states. The walk starts at Nearest with both at 0,
  // and the fourth label shows that it comes round again.
  const char* expect[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
  for (const char* label : expect) {
    launcher_model_cycle_scaling_filter(m());
    EXPECT_STREQ(launcher_model_scaling_filter_label(m()), label);
  }
  // Linear on while sharp is on turns sharp off.
  m()->settings.linear_filter = 0;
  // Both flags must not stay on together, or the label would have two answers. Turning linear on
  // therefore has to clear sharp.
  m()->settings.sharp_filter = 1;
  launcher_model_toggle_filter(m());
  EXPECT_EQ(m()->settings.sharp_filter, 0);
  EXPECT_STREQ(launcher_model_scaling_filter_label(m()), "Linear");
}

// Settings can hold values that no cycle step produces, such as a zero from an empty struct, and a
// label still has to show something sensible. Most of the values here are therefore zero or out of
// range.
TEST_F(Ops, Labels) {
  LauncherSettings& s = m()->settings;
  s.window_scale = 0;
  EXPECT_STREQ(launcher_model_scale_label(m()), "1x");
  s.window_scale = 3;
  EXPECT_STREQ(launcher_model_scale_label(m()), "3x");
  s.audio_freq = 48000;
  EXPECT_STREQ(launcher_model_freq_label(m()), "48000 Hz");
  s.vsync_mode = 2;
  EXPECT_STREQ(launcher_model_vsync_label(m()), "Off");
  s.vsync_mode = 3;
  EXPECT_STREQ(launcher_model_vsync_label(m()), "Adaptive");
  s.vsync_mode = 0;
  EXPECT_STREQ(launcher_model_vsync_label(m()), "On");
  s.supersampling = 0;
  EXPECT_STREQ(launcher_model_supersampling_label(m()), "1x");
  // Values beyond either end show the nearest end: 0 reads as 1x and 9 as 4x.
  s.supersampling = 9;
  EXPECT_STREQ(launcher_model_supersampling_label(m()), "4x");
  s.antialiasing = 6;
  EXPECT_STREQ(launcher_model_aa_label(m()), "On");
  s.antialiasing = 0;
  EXPECT_STREQ(launcher_model_aa_label(m()), "Off");
  EXPECT_STREQ(launcher_model_texture_filter_label(m()), "Nearest");
  s.fmv_filter = 3;
  EXPECT_STREQ(launcher_model_fmv_filter_label(m()), "Sharp");
  s.fmv_filter = 0;
  EXPECT_STREQ(launcher_model_fmv_filter_label(m()), "Bicubic");
  s.interp_fps = 0;
  EXPECT_STREQ(launcher_model_interp_fps_label(m()), "Display refresh");
  s.interp_fps = 144;
  EXPECT_STREQ(launcher_model_interp_fps_label(m()), "144 fps");
  // Agrees with the cycle, which steps from 75 to 100: both treat an unknown depth as 50. If only
  // one of them changed, the label would jump by more than one step on a click.
  s.rewind_depth = 75;
  EXPECT_STREQ(launcher_model_rewind_depth_label(m()), "50");
  s.rewind_interval = 30;
  EXPECT_STREQ(launcher_model_rewind_interval_label(m()), "30");
  // An unknown interval shows 15, and the cycle likewise goes from an unknown 7 to 30, the step
  // after 15.
  s.rewind_interval = 2;
  EXPECT_STREQ(launcher_model_rewind_interval_label(m()), "15");
  s.fullscreen = 9;
  EXPECT_STREQ(launcher_model_fullscreen_label(m()), "Exclusive");
  // The label stops at 50%, the last step before the dead zone cycle returns to 0.
  s.deadzone[0] = 80;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(m()), "50%");
  s.screen_kind = 7;
  EXPECT_STREQ(launcher_model_screen_kind_label(m()), "Trinitron");
  // The names of the screen kinds come with the profile, so the profile has to be in place before
  // the label is read.
  m()->profile = &kSystemProfileGba;
  s.screen_kind = 2;
  EXPECT_STREQ(launcher_model_screen_kind_label(m()), "Frontlit");
  // Zero counts as not set and shows 8 cells, the same start that launcher_model_ws_cells_delta
  // counts from. 30 is shown as the upper limit of 16.
  s.ws_cells = 0;
  EXPECT_STREQ(launcher_model_ws_cells_label(m()), "8 cells");
  s.ws_cells = 30;
  EXPECT_STREQ(launcher_model_ws_cells_label(m()), "16 cells");
  // Zero means not set here and reads as 50. The setter's lowest value is 1, so a chosen strength
  // cannot be mistaken for it.
  s.scanline_strength = 0;
  EXPECT_EQ(launcher_model_scanline_strength_pct(m()), 50);
}

TEST_F(Ops, WindowSizeLabelFollowsTheAspect) {
  m()->settings.window_width = 1280;
  // The height is worked out from the width and the aspect: 1280 * 3 / 4 = 960, 1280 * 9 / 16 =
  // 720 and 1280 * 9 / 21 = 548.57, cut to 548. Rounding to nearest would give 549 and fail.
  const char* expect[] = {"1280 × 960", "1280 × 720", "1280 × 548"};
  for (int a = 0; a < 3; ++a) {
    m()->settings.aspect_index = a;
    EXPECT_STREQ(launcher_model_window_size_label(m()), expect[a]);
  }
  // A width of 0 falls back to 960, which at 4:3 gives 720 lines.
  m()->settings.window_width = 0;
  m()->settings.aspect_index = 0;
  EXPECT_STREQ(launcher_model_window_size_label(m()), "960 × 720");
}

TEST_F(Ops, DeadzoneCycleWritesBothPlayers) {
  // 27 lies between the steps and goes to 30, not to 37. Player two's value is not set here, so
  // the 30 found there can only come from the operation.
  m()->settings.deadzone[0] = 27;
  EXPECT_EQ(launcher_model_cycle_deadzone_pct(m()), 30);
  EXPECT_EQ(m()->settings.deadzone[1], 30);
  m()->settings.deadzone[0] = 50;
  EXPECT_EQ(launcher_model_cycle_deadzone_pct(m()), 0);
  EXPECT_EQ(m()->settings.deadzone[1], 0);
}

// Turning scanlines on with a strength of 0 would show no effect, so 0 is replaced by 50 at that
// moment. A strength that is already set, here 80, survives being switched off and on.
TEST_F(Ops, ScanlinesTurnOnAtHalfStrength) {
  m()->offers_scanlines = 1;
  launcher_model_toggle_scanlines(m());
  EXPECT_EQ(m()->settings.scanlines_on, 1);
  EXPECT_EQ(m()->settings.scanline_strength, 50);
  m()->settings.scanline_strength = 80;
  launcher_model_toggle_scanlines(m());
  launcher_model_toggle_scanlines(m());
  EXPECT_EQ(m()->settings.scanline_strength, 80);
}

// The switch can be turned on while it has no effect; the inert query only reports that.
// Supersampling 1 means no extra samples and counts as inert, and 2 is the first value that makes
// the correction work.
TEST_F(Ops, GeometryCorrectionIsInertWithoutSupersampling) {
  EXPECT_EQ(launcher_model_toggle_geometry_correction(m()), 1);
  m()->settings.supersampling = 1;
  EXPECT_EQ(launcher_model_geometry_correction_inert(m()), 1);
  m()->settings.supersampling = 2;
  EXPECT_EQ(launcher_model_geometry_correction_inert(m()), 0);
}

TEST_F(Ops, ViewModesWithoutAspectList) {
  // Nothing offered: stays native.
  launcher_model_cycle_view_mode(m());
  EXPECT_STREQ(launcher_model_view_mode_label(m()), "Native");
  m()->offers_widescreen = 1;
  m()->offers_adaptive_view = 1;
  // With no aspect list and no game labels, the modes come from the two offers alone. The list
  // starts with the label after the first step from Native and ends one step past the wrap.
  const char* expect[] = {"16:9 fixed", "Adaptive", "Native", "16:9 fixed"};
  for (const char* label : expect) {
    launcher_model_cycle_view_mode(m());
    EXPECT_STREQ(launcher_model_view_mode_label(m()), label);
  }
}

TEST_F(Ops, ViewModesWithAspectMask) {
  // Bit n of the mask offers aspect n, so 4, which is bit 2, offers index 2 and leaves out 16:9 at
  // index 1.
  m()->aspect_mask = 4;  // 21:9 only
  m()->offers_adaptive_view = 1;
  const char* expect[] = {"21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"};
  for (const char* label : expect) {
    launcher_model_cycle_view_mode(m());
    EXPECT_STREQ(launcher_model_view_mode_label(m()), label);
  }
  // Index 0, the native aspect, is offered although its bit is clear in the mask, so the cycle has
  // a place to return to.
  EXPECT_EQ(launcher_model_aspect_offered(m(), 0), 1);
  EXPECT_EQ(launcher_model_aspect_offered(m(), 1), 0);
  EXPECT_EQ(launcher_model_aspect_offered(m(), 2), 1);
  EXPECT_EQ(launcher_model_aspect_offered(m(), 3), 0);
}

// A list from the game replaces the built-in modes, and the aspect cycle and label then walk the
// same list. That is why one aspect step leads from "Wide" back to "Original". The model keeps
// only the pointer, so the array has to live as long as the model uses it.
TEST_F(Ops, ViewModesWithGameLabels) {
  const char* labels[] = {"Original", "Wide"};
  m()->view_mode_labels = labels;
  m()->view_mode_count = 2;
  const char* expect[] = {"Wide", "Original", "Wide"};
  for (const char* label : expect) {
    launcher_model_cycle_view_mode(m());
    EXPECT_STREQ(launcher_model_view_mode_label(m()), label);
  }
  launcher_model_cycle_aspect(m());
  EXPECT_STREQ(launcher_model_aspect_label(m()), "Original");
}

TEST_F(Ops, AspectCycleSkipsWhatIsNotOffered) {
  // Bit 1 offers index 1, so the cycle runs 0, 1 and back to 0, stepping over index 2.
  m()->aspect_mask = 2;
  launcher_model_cycle_aspect(m());
  EXPECT_EQ(m()->settings.aspect_index, 1);
  launcher_model_cycle_aspect(m());
  EXPECT_EQ(m()->settings.aspect_index, 0);
  // Adaptive full screen holds the aspect.
  m()->offers_adaptive_view = 1;
  m()->settings.adaptive_view = 1;
  // Index 1 is still offered by the mask, so without the hold this step would move from 0 to 1.
  // The offer, the adaptive setting and full screen are all set for this case.
  m()->settings.fullscreen = 1;
  launcher_model_cycle_aspect(m());
  EXPECT_EQ(m()->settings.aspect_index, 0);
  // An index past the list shows the last label instead of reading beyond the end.
  m()->settings.aspect_index = 7;
  EXPECT_STREQ(launcher_model_aspect_label(m()), "21:9 (Ultrawide)");
}

TEST_F(Ops, LayoutsAndLanguages) {
  EXPECT_STREQ(launcher_model_display_layout_label(m()), "Default");
  // Without a list there is nothing to step through, so the index stays 0 and the label reads
  // "Default".
  launcher_model_cycle_display_layout(m());
  EXPECT_EQ(m()->settings.display_layout, 0);
  const char* layouts[] = {"Stacked", "Side by side", "Single"};
  m()->display_layouts = layouts;
  m()->display_layout_count = 3;
  m()->settings.display_layout = 2;
  launcher_model_cycle_display_layout(m());
  EXPECT_STREQ(launcher_model_display_layout_label(m()), "Stacked");
  // A negative index counts as 0 and steps to 1. A bare (-5 + 1) % 3 is -1 in C++ and would read
  // in front of the array.
  m()->settings.display_layout = -5;
  launcher_model_cycle_display_layout(m());
  EXPECT_STREQ(launcher_model_display_layout_label(m()), "Side by side");

  // Without a list the language label is empty, unlike the layout label, which falls back to
  // "Default".
  EXPECT_STREQ(launcher_model_language_label(m()), "");
  const char* langs[] = {"English", "Français"};
  m()->languages = langs;
  m()->language_count = 2;
  launcher_model_cycle_language(m());
  EXPECT_STREQ(launcher_model_language_label(m()), "Français");
  launcher_model_cycle_language(m());
  EXPECT_STREQ(launcher_model_language_label(m()), "English");
}

TEST_F(Ops, WideCellsOnlyWhereTheProfileOffersThem) {
  EXPECT_EQ(launcher_model_ws_cells_delta(m(), 1), 0);
  m()->profile = &kSystemProfileGenesis;
  // The stored 0 counts as 8, so one more gives 9. Then 9 + 20 is held at 16, and 16 - 40 is held
  // at 1. The result is stored each time, so the three calls build on each other.
  EXPECT_EQ(launcher_model_ws_cells_delta(m(), 1), 9);
  EXPECT_EQ(launcher_model_ws_cells_delta(m(), 20), 16);
  EXPECT_EQ(launcher_model_ws_cells_delta(m(), -40), 1);
}

TEST_F(Ops, ShaderPathSwitchesToOpenGl) {
  launcher_model_set_shader_path(m(), "crt.glsl");
  EXPECT_STREQ(m()->settings.shader_path, "");  // guarded
  m()->offers_shader = 1;
  // A leftover id from an earlier choice. With no list of ids to look in, choosing a shader has to
  // empty it, or it would contradict the output method and index just set for OpenGL.
  lm_copy(m()->settings.renderer_id, "soft");
  launcher_model_set_shader_path(m(), "crt.glsl");
  EXPECT_STREQ(m()->settings.shader_path, "crt.glsl");
  EXPECT_EQ(m()->settings.output_method, 2);
  EXPECT_EQ(m()->settings.renderer_index, 1);
  EXPECT_STREQ(m()->settings.renderer_id, "");
  const char* ids[] = {"soft", "gl"};
  m()->renderer_ids = ids;
  m()->renderer_count = 2;
  // Now that ids are listed, the same operation picks "gl" from them instead of leaving the id
  // empty.
  launcher_model_set_shader_path(m(), "other.glsl");
  EXPECT_STREQ(m()->settings.renderer_id, "gl");
  // Moves the output method off 2 first, so the check below shows that clearing the path leaves
  // the renderer choice alone.
  m()->settings.output_method = 0;
  launcher_model_clear_shader_path(m());
  EXPECT_STREQ(m()->settings.shader_path, "");
  EXPECT_EQ(m()->settings.output_method, 0);
}

TEST_F(Ops, RendererWithIds) {
  const char* ids[] = {"vk", "gl", "sw"};
  // Runs parallel to ids, with renderer_count as the length of both, so an entry added to one
  // needs its partner in the other.
  const char* labels[] = {"Vulkan", "", "Software"};
  m()->renderer_ids = ids;
  m()->renderer_labels = labels;
  m()->renderer_count = 3;
  EXPECT_EQ(launcher_model_renderer_offered(m()), 0);
  launcher_model_set_renderer(m(), 1);
  EXPECT_EQ(m()->settings.renderer_index, 0);  // guarded
  m()->offers_renderer = 1;
  EXPECT_EQ(launcher_model_renderer_offered(m()), 1);
  EXPECT_EQ(launcher_model_renderer_count(m()), 3);
  EXPECT_STREQ(launcher_model_renderer_label_at(m(), 1), "gl");  // empty label shows the id
  EXPECT_STREQ(launcher_model_renderer_label_at(m(), 3), "");
  // An index past the end is limited to the last entry, 2, and the id follows the index. The
  // toggle after it wraps from 2 to 0.
  launcher_model_set_renderer(m(), 9);
  EXPECT_EQ(m()->settings.renderer_index, 2);
  EXPECT_STREQ(launcher_model_renderer_id(m()), "sw");
  launcher_model_toggle_renderer(m());
  EXPECT_STREQ(launcher_model_renderer_label(m()), "Vulkan");
  launcher_model_set_renderer_id(m(), "gl");
  EXPECT_EQ(m()->settings.renderer_index, 1);
  // An id that is not in the list is ignored, so the choice made just before stays at 1.
  launcher_model_set_renderer_id(m(), "dx");
  EXPECT_EQ(m()->settings.renderer_index, 1);
  // Stands for a stored id that the game no longer lists. The index still says 1, yet applying
  // goes by the id, does not find it and falls back to entry 0, rewriting both fields so that they
  // agree again.
  lm_copy(m()->settings.renderer_id, "unknown");
  launcher_model_apply_renderer_settings(m());
  EXPECT_EQ(m()->settings.renderer_index, 0);
  EXPECT_STREQ(m()->settings.renderer_id, "vk");
}

TEST_F(Ops, RendererWithLabelsOrNothing) {
  m()->offers_renderer = 1;
  // With neither ids nor labels there are two built-in entries. An index past them shows the last
  // name, whereas a list with ids gives an empty label.
  EXPECT_EQ(launcher_model_renderer_count(m()), 2);
  EXPECT_STREQ(launcher_model_renderer_label_at(m(), 0), "Software");
  EXPECT_STREQ(launcher_model_renderer_label_at(m(), 5), "OpenGL");
  m()->profile = &kSystemProfilePsx;
  EXPECT_STREQ(launcher_model_renderer_label_at(m(), 1), "OpenGL");
  launcher_model_set_renderer(m(), 4);
  EXPECT_EQ(m()->settings.renderer_index, 1);
  launcher_model_toggle_renderer(m());
  EXPECT_EQ(m()->settings.renderer_index, 0);
  // A stored index can be out of range without passing through the setter, so applying has to
  // limit it as well: 7 becomes 1.
  m()->settings.renderer_index = 7;
  launcher_model_apply_renderer_settings(m());
  EXPECT_EQ(m()->settings.renderer_index, 1);

  const char* labels[] = {"Direct", "OpenGL 3", "Soft"};
  m()->renderer_labels = labels;
  m()->renderer_count = 3;
  // Applying and setting treat an index past the labels differently: the stored 8 becomes 1, while
  // the setter limits 7 to the last entry, 2.
  m()->settings.renderer_index = 8;
  launcher_model_apply_renderer_settings(m());
  EXPECT_EQ(m()->settings.renderer_index, 1);
  launcher_model_set_renderer(m(), 7);
  EXPECT_EQ(m()->settings.renderer_index, 2);
  EXPECT_STREQ(launcher_model_renderer_label(m()), "Soft");
}

TEST_F(Ops, RestoreDefaultsNormalisesAndClosesThePrompt) {
  // The request is refused while has_defaults is 0, so no prompt opens that could copy empty
  // defaults over the settings.
  launcher_model_request_restore_defaults(m());
  EXPECT_EQ(m()->restore_prompt, 0);  // nothing to restore
  m()->has_defaults = 1;
  m()->defaults_copy.volume = 60;
  m()->defaults_copy.rewind_interval = 30;
  // The game's defaults are not taken as they come: a depth of 7 is no valid step and becomes 50,
  // and a run-ahead of 9 is limited to 4, just as the setter would do. The volume of 60 passes
  // unchanged.
  m()->defaults_copy.rewind_depth = 7;
  m()->defaults_copy.run_ahead = 9;
  m()->settings.volume = 10;
  EXPECT_EQ(launcher_model_can_restore_defaults(m()), 1);
  launcher_model_request_restore_defaults(m());
  EXPECT_EQ(m()->restore_prompt, 1);
  launcher_model_restore_defaults(m());
  EXPECT_EQ(m()->restore_prompt, 0);
  EXPECT_EQ(m()->settings.volume, 60);
  EXPECT_EQ(m()->settings.rewind_interval, 15);
  EXPECT_EQ(m()->settings.rewind_depth, 50);
  EXPECT_EQ(m()->settings.run_ahead, 4);
  // Restoring has closed the prompt, so it is opened again to give the cancel something to close.
  launcher_model_request_restore_defaults(m());
  launcher_model_cancel_restore_defaults(m());
  EXPECT_EQ(m()->restore_prompt, 0);
}

}  // namespace
