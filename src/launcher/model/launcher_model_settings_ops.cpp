// Display, sound and run settings of the model: cycles, toggles, labels and the renderer choice.
// Operations of an optional feature do nothing unless the game offers it.
#include <cstdio>
#include <initializer_list>

#include "launcher/model/launcher_model_internal.h"

namespace {

// Changes the display, sound and run settings held in the model and turns them into text for the
// launcher. Toggles, cycles and setters write model->settings, and the label functions read the
// same fields without correcting them, so a label may show a default for a stored value that is
// out of range. Lists supplied by the game or its profile replace the built-in names where
// present. The renderer is kept both as an index and as an id, and
// launcher_model_apply_renderer_settings brings the two back into line when stored settings no
// longer fit the list.
const char* const kAspectNames[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kFullscreenNames[3] = {"Off", "Borderless", "Exclusive"};
const char* const kScreenNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};

// A list counts as present only with both a pointer and a positive count. The same rule holds for
// the helpers below, and it is what makes clamping to count - 1 valid in their callers.
bool has_aspect_labels(const LauncherModel* m) { return m->view_mode_labels && m->view_mode_count > 0; }
// A stored adaptive_view flag has no effect here when the game does not offer the mode.
bool adaptive_on(const LauncherModel* m) {
  return m->offers_adaptive_view && m->settings.adaptive_view;
}
bool has_ids(const LauncherModel* m) { return m->renderer_ids && m->renderer_count > 0; }
bool has_labels(const LauncherModel* m) { return m->renderer_labels && m->renderer_count > 0; }
bool has_layouts(const LauncherModel* m) { return m->display_layouts && m->display_layout_count > 0; }
bool has_languages(const LauncherModel* m) { return m->languages && m->language_count > 0; }
// The fallback of 4 is the length of kScreenNames, so cycling and the built-in labels agree.
int screen_kind_count(const LauncherModel* m) {
  return m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0
             ? m->profile->screen_kind_count
             : 4;
}
// Any non-zero value counts as on and becomes 0, so a toggle leaves exactly 0 or 1.
int flip(int v) { return v ? 0 : 1; }

// Next index of a list of n entries, wrapping; a negative index moves to 1.
int next_index(int v, int n) {
  // Labels clamp a negative index to entry 0, so the step after it is entry 1. With a single
  // entry, 1 >= 1 brings it back to 0.
  v = v < 0 ? 1 : v + 1;
  return v >= n ? 0 : v;
}

// Next value in a cycle; values outside it go to fallback.
int next_in(int v, std::initializer_list<int> cycle, int fallback) {
  const int* b = cycle.begin();
  const size_t n = cycle.size();
  // The remainder wraps the last value to the first: in {0, 2, 4, 8}, 8 gives 0, while 3 is not
  // found and gives the fallback.
  for (size_t i = 0; i < n; ++i)
    if (b[i] == v) return b[(i + 1) % n];
  return fallback;
}

// The callers pass a static buffer of their own, so a returned label lasts until the same label
// function runs again. Text to be kept must be copied.
const char* fmt(char* buf, size_t size, const char* format, int v) {
  snprintf(buf, size, format, v);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Defaults

int launcher_model_can_restore_defaults(const LauncherModel* model) {
  return model && model->has_defaults ? 1 : 0;
}

// Only raises the prompt flag; the settings stay as they are until launcher_model_restore_defaults
// is called, and cancelling just lowers the flag.
void launcher_model_request_restore_defaults(LauncherModel* model) {
  if (model && model->has_defaults) model->restore_prompt = 1;
}

void launcher_model_restore_defaults(LauncherModel* model) {
  if (!model || !model->has_defaults) return;
  LauncherSettings& s = model->settings;
  // Replaces the whole settings struct, not just the values handled in this part of the model. The
  // checks below then work on the fresh copy.
  s = model->defaults_copy;
  // A depth outside the four offered values becomes 50, which is also what the depth label shows
  // for such a value.
  if (s.rewind_depth != 50 && s.rewind_depth != 100 && s.rewind_depth != 150 &&
      s.rewind_depth != 200)
    s.rewind_depth = 50;
  if (s.rewind_interval != 1 && s.rewind_interval != 4 && s.rewind_interval != 8 &&
      s.rewind_interval != 12 && s.rewind_interval != 15)
    s.rewind_interval = 15;
  // The same 0 to 4 range as launcher_model_set_run_ahead, needed because the struct copy bypasses
  // that setter.
  s.run_ahead = lm_clamp(s.run_ahead, 0, 4);
  model->restore_prompt = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel* model) {
  if (model) model->restore_prompt = 0;
}

// ---------------------------------------------------------------------------------------------
// Scale and filters

void launcher_model_cycle_scale(LauncherModel* model) {
  if (!model) return;
  int& v = model->settings.window_scale;
  // Steps 1 to 6 and wraps: 5 gives 6, 6 gives 1, and anything outside the range also gives 1.
  v = v >= 1 && v <= 5 ? v + 1 : 1;
}

void launcher_model_set_scale(LauncherModel* model, int v) {
  if (model) model->settings.window_scale = lm_clamp(v, 1, 6);
}

const char* launcher_model_scale_label(const LauncherModel* model) {
  static char buf[16];
  if (!model) return "";
  const int v = model->settings.window_scale;
  // A scale that is zero or negative is shown as 1x, though the setting itself is not changed.
  return fmt(buf, sizeof buf, "%dx", v <= 0 ? 1 : v);
}

void launcher_model_toggle_filter(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  s.linear_filter = flip(s.linear_filter);
  // Linear and sharp exclude each other, so switching linear on switches sharp off. Switching
  // linear off leaves sharp alone.
  if (s.linear_filter && model->offers_sharp_filter) s.sharp_filter = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel* model) {
  if (!model || !model->offers_sharp_filter) return;
  LauncherSettings& s = model->settings;
  // The order is nearest, linear, sharp, nearest. Sharp is tested first, as in the label, so if
  // both flags are set the next step clears both.
  if (s.sharp_filter) {
    s.sharp_filter = 0;
    s.linear_filter = 0;
  } else if (s.linear_filter) {
    s.linear_filter = 0;
    s.sharp_filter = 1;
  } else {
    s.linear_filter = 1;
  }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* model) {
  if (!model) return "";
  // A stored sharp flag is ignored when the game does not offer that filter, and the label falls
  // back to the linear flag.
  if (model->offers_sharp_filter && model->settings.sharp_filter) return "Sharp fractional";
  return model->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* model) {
  if (model && model->offers_affine_filter)
    model->settings.affine_filter = flip(model->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* model) {
  if (model && model->offers_frame_blend)
    model->settings.frame_blend = flip(model->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel* model, int n) {
  if (model && model->offers_run_ahead) model->settings.run_ahead = lm_clamp(n, 0, 4);
}

// ---------------------------------------------------------------------------------------------
// View modes, aspect, layouts and window size

void launcher_model_toggle_widescreen(LauncherModel* model) {
  if (model && model->offers_widescreen)
    model->settings.widescreen = flip(model->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* model) {
  if (model && model->offers_adaptive_view)
    model->settings.adaptive_view = flip(model->settings.adaptive_view);
}

// One button walks through the fixed modes and then adaptive. Games with named modes or an aspect
// mask use aspect_index; the others use the widescreen flag.
void launcher_model_cycle_view_mode(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  if (has_aspect_labels(model) || model->aspect_mask) {
    // Adaptive is the last stop of the cycle, so leaving it returns to the first fixed mode.
    if (adaptive_on(model)) {
      s.adaptive_view = 0;
      s.aspect_index = 0;
      return;
    }
    // Stays -1 when no fixed mode follows the current one, which is the signal to go to adaptive
    // or, without it, back to 0.
    int next = -1;
    if (has_aspect_labels(model)) {
      if (s.aspect_index + 1 < model->view_mode_count) next = s.aspect_index + 1;
    } else {
      // Looks for the next aspect whose mask bit is set; index 0 needs no bit. With mask 4 and
      // index 0, bit 1 is clear and bit 2 is set, so the result is 2.
      for (int a = s.aspect_index + 1; a <= 2 && next < 0; ++a)
        if (a <= 0 || (model->aspect_mask & (1 << a))) next = a < 0 ? 0 : a;
    }
    if (next >= 0)
      s.aspect_index = next;
    else if (model->offers_adaptive_view)
      s.adaptive_view = 1;
    else
      s.aspect_index = 0;
    return;
  }
  // Without aspects the order is native, widescreen, adaptive, native, skipping what the game does
  // not offer.
  if (adaptive_on(model)) {
    s.adaptive_view = 0;
    s.widescreen = 0;
  } else if (model->offers_widescreen && !s.widescreen) {
    s.widescreen = 1;
  } else if (model->offers_adaptive_view) {
    s.widescreen = 0;
    s.adaptive_view = 1;
  } else {
    s.widescreen = 0;
  }
}

// Adaptive is tested first because turning it on leaves aspect_index at its last fixed value.
const char* launcher_model_view_mode_label(const LauncherModel* model) {
  if (!model) return "";
  if (adaptive_on(model)) return "Adaptive";
  if (has_aspect_labels(model) || model->aspect_mask) return launcher_model_aspect_label(model);
  return model->settings.widescreen ? "16:9 fixed" : "Native";
}

void launcher_model_cycle_display_layout(LauncherModel* model) {
  if (!model || !has_layouts(model)) return;
  model->settings.display_layout =
      next_index(model->settings.display_layout, model->display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* model) {
  if (!model || !has_layouts(model)) return "Default";
  // The stored index may come from a longer list, so it is clamped before use; a null entry reads
  // as Default.
  const char* l =
      model->display_layouts[lm_clamp(model->settings.display_layout, 0, model->display_layout_count - 1)];
  return l ? l : "Default";
}

int launcher_model_ws_cells_delta(LauncherModel* model, int d) {
  if (!model || !model->profile || !model->profile->wide_cells) return 0;
  int& v = model->settings.ws_cells;
  // Zero stands for the standard 8 cells, so a step of +1 from 0 gives 9. The result stays within
  // 1 to 16, so a change stores an explicit number.
  v = lm_clamp((v == 0 ? 8 : v) + d, 1, 16);
  return v;
}

const char* launcher_model_ws_cells_label(const LauncherModel* model) {
  static char buf[24];
  if (!model) return "";
  const int v = model->settings.ws_cells;
  return fmt(buf, sizeof buf, "%d cells", v == 0 ? 8 : lm_clamp(v, 1, 16));
}

// Aspect 0 is offered regardless of the mask, 1 and 2 need their bit, and other types are refused.
int launcher_model_aspect_offered(const LauncherModel* model, int type) {
  if (!model) return 0;
  if (type == 0) return 1;
  if (type == 1 || type == 2) return (model->aspect_mask & (1 << type)) ? 1 : 0;
  return 0;
}

void launcher_model_cycle_aspect(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  // While adaptive view is on and full screen is in use, the aspect cannot be cycled. In a window
  // it can.
  if (adaptive_on(model) && s.fullscreen != 0) return;
  if (has_aspect_labels(model)) {
    s.aspect_index = next_index(s.aspect_index, model->view_mode_count);
    return;
  }
  if (!model->aspect_mask) return;
  // Tries the higher aspects first; when none has its bit set, the loop ends and the index returns
  // to 0. This cycle does not pass through adaptive.
  for (int a = s.aspect_index + 1; a <= 2; ++a) {
    if (a <= 0 || (model->aspect_mask & (1 << a))) {
      s.aspect_index = a < 0 ? 0 : a;
      return;
    }
  }
  s.aspect_index = 0;
}

const char* launcher_model_aspect_label(const LauncherModel* model) {
  if (!model) return "";
  if (has_aspect_labels(model)) {
    const char* l =
        model->view_mode_labels[lm_clamp(model->settings.aspect_index, 0, model->view_mode_count - 1)];
    return l ? l : "";
  }
  return kAspectNames[lm_clamp(model->settings.aspect_index, 0, 2)];
}

void launcher_model_cycle_window_size(LauncherModel* model) {
  if (!model) return;
  int& w = model->settings.window_width;
  // An unset width is shown as 960, so the fallback is the next size, 1280.
  w = next_in(w, {960, 1280, 1600, 1920}, 1280);
}

const char* launcher_model_window_size_label(const LauncherModel* model) {
  static char buf[32];
  if (!model) return "";
  const int w = model->settings.window_width <= 0 ? 960 : model->settings.window_width;
  const int a = model->settings.aspect_index;
  // Multiplying before dividing keeps the integer result close: for width 1280 the heights are
  // 960, 720 and 548, the last cut down from 548.57.
  const int h = a <= 0 ? w * 3 / 4 : a == 1 ? w * 9 / 16 : w * 9 / 21;
  // The two escaped bytes are the UTF-8 multiplication sign, so the text needs a font and renderer
  // that handle UTF-8.
  snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// VSync, supersampling, antialiasing, texture and video-playback filters, shaders

void launcher_model_set_vsync(LauncherModel* model, int v) {
  // Values outside 1 to 3 are ignored rather than clamped, so the earlier choice stays.
  if (model && model->offers_vsync && v >= 1 && v <= 3) model->settings.vsync_mode = v;
}

void launcher_model_cycle_vsync(LauncherModel* model) {
  // Modes are 1 on, 2 off and 3 adaptive. An unknown mode is labelled On, so it moves on to 2 as
  // mode 1 would.
  if (model && model->offers_vsync)
    model->settings.vsync_mode = next_in(model->settings.vsync_mode, {1, 2, 3}, 2);
}

void launcher_model_toggle_vsync(LauncherModel* model) {
  // A two-way switch: off becomes on, and both on and adaptive become off. Adaptive is therefore
  // not restored by toggling twice.
  if (model && model->offers_vsync)
    model->settings.vsync_mode = model->settings.vsync_mode == 2 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* model) {
  if (!model) return "";
  const int v = model->settings.vsync_mode;
  return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

void launcher_model_cycle_supersampling(LauncherModel* model) {
  if (!model) return;
  int& v = model->settings.supersampling;
  // Zero or less is labelled 1x and so steps to 2 just as 1 does; 4 and above wrap to 1.
  v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* model) {
  static char buf[16];
  if (!model) return "";
  const int v = model->settings.supersampling;
  if (v <= 1) return "1x";
  return fmt(buf, sizeof buf, "%dx", v > 4 ? 4 : v);
}

void launcher_model_cycle_aa(LauncherModel* model) {
  // A stored count outside the cycle, which the label shows as On, is switched off by the first
  // step.
  if (model) model->settings.antialiasing = next_in(model->settings.antialiasing, {0, 2, 4, 8}, 0);
}

const char* launcher_model_aa_label(const LauncherModel* model) {
  if (!model) return "";
  switch (model->settings.antialiasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}

void launcher_model_toggle_texture_filter(LauncherModel* model) {
  if (model) model->settings.texture_filter = flip(model->settings.texture_filter);
}

const char* launcher_model_texture_filter_label(const LauncherModel* model) {
  if (!model) return "";
  return model->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* model) {
  // The label shows an unknown filter as Bicubic, the name of filter 4, so the fallback matches
  // the step from 4 to 1.
  if (model && model->offers_fmv_filter)
    model->settings.fmv_filter = next_in(model->settings.fmv_filter, {1, 2, 3, 4}, 1);
}

const char* launcher_model_fmv_filter_label(const LauncherModel* model) {
  if (!model) return "";
  switch (model->settings.fmv_filter) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

void launcher_model_set_shader_path(LauncherModel* model, const char* path) {
  if (!model || !model->offers_shader) return;
  LauncherSettings& s = model->settings;
  lm_copy(s.shader_path, path);
  // An empty path only clears the shader. The output and renderer are forced only when a preset is
  // really set.
  if (!s.shader_path[0]) return;
  // Shader presets run only on the OpenGL output.
  s.output_method = 2;
  s.renderer_index = 1;
  // The id is set together with the index, because launcher_model_apply_renderer_settings looks up
  // the id and would otherwise derive another index. With fewer than two ids it is left empty.
  lm_copy(s.renderer_id, model->renderer_ids && model->renderer_count >= 2 ? model->renderer_ids[1]
                                                                          : "");
}

void launcher_model_clear_shader_path(LauncherModel* model) {
  // Only the path is cleared; the output method and renderer chosen when the shader was set stay
  // in place.
  if (model && model->offers_shader) model->settings.shader_path[0] = 0;
}

// ---------------------------------------------------------------------------------------------
// Geometry, screen model, scanlines, interpolation, sound processor

int launcher_model_toggle_geometry_correction(LauncherModel* model) {
  if (!model) return 0;
  return model->settings.geometry_correction = flip(model->settings.geometry_correction);
}

// Reports 1 when geometry correction is switched on but supersampling is below 2, so the interface
// can show that the option has no effect.
int launcher_model_geometry_correction_inert(const LauncherModel* model) {
  return model && model->settings.geometry_correction && model->settings.supersampling < 2 ? 1 : 0;
}

void launcher_model_toggle_perspective_texturing(LauncherModel* model) {
  if (model) model->settings.perspective_texturing = flip(model->settings.perspective_texturing);
}

void launcher_model_cycle_screen_kind(LauncherModel* model) {
  if (model)
    model->settings.screen_kind = next_index(model->settings.screen_kind, screen_kind_count(model));
}

const char* launcher_model_screen_kind_label(const LauncherModel* model) {
  if (!model) return "";
  // The same test as in screen_kind_count, so the index is clamped against the list it was cycled
  // through.
  if (model->profile && model->profile->screen_kinds && model->profile->screen_kind_count > 0)
    return model->profile
        ->screen_kinds[lm_clamp(model->settings.screen_kind, 0, model->profile->screen_kind_count - 1)];
  return kScreenNames[lm_clamp(model->settings.screen_kind, 0, 3)];
}

void launcher_model_toggle_scanlines(LauncherModel* model) {
  if (!model || !model->offers_scanlines) return;
  LauncherSettings& s = model->settings;
  s.scanlines_on = flip(s.scanlines_on);
  // A strength of 0 means none was chosen yet, so switching on starts at 50. A strength set
  // earlier is kept through off and on.
  if (s.scanlines_on && s.scanline_strength == 0) s.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* model, int p) {
  // The lower limit is 1, not 0, which keeps 0 free as the unset mark used by the toggle.
  if (model && model->offers_scanlines) model->settings.scanline_strength = lm_clamp(p, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel* model) {
  if (!model) return 50;
  const int v = model->settings.scanline_strength;
  return v >= 1 && v <= 100 ? v : 50;
}

int launcher_model_toggle_frame_interp(LauncherModel* model) {
  if (!model) return 0;
  return model->settings.frame_interp = flip(model->settings.frame_interp);
}

void launcher_model_cycle_interp_fps(LauncherModel* model) {
  if (model)
    model->settings.interp_fps = next_in(model->settings.interp_fps, {0, 90, 120, 144, 165, 240}, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* model) {
  static char buf[16];
  if (!model) return "";
  if (model->settings.interp_fps == 0) return "Display refresh";
  return fmt(buf, sizeof buf, "%d fps", model->settings.interp_fps);
}

void launcher_model_toggle_spu_hq(LauncherModel* model) {
  if (model) model->settings.spu_hq = flip(model->settings.spu_hq);
}

// ---------------------------------------------------------------------------------------------
// Rewind, run options, full screen, language, dead zone, sound

void launcher_model_toggle_rewind_enabled(LauncherModel* model) {
  if (model && model->offers_rewind)
    model->settings.rewind_enabled = flip(model->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel* model) {
  if (model && model->offers_rewind)
    model->settings.rewind_depth = next_in(model->settings.rewind_depth, {50, 100, 150, 200}, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* model) {
  static char buf[16];
  if (!model) return "";
  const int v = model->settings.rewind_depth;
  return fmt(buf, sizeof buf, "%d", v == 50 || v == 100 || v == 150 || v == 200 ? v : 50);
}

void launcher_model_cycle_rewind_interval(LauncherModel* model) {
  if (model && model->offers_rewind)
    model->settings.rewind_interval =
        next_in(model->settings.rewind_interval, {1, 4, 8, 12, 15, 30}, 30);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* model) {
  static char buf[16];
  if (!model) return "";
  const int v = model->settings.rewind_interval;
  return fmt(buf, sizeof buf, "%d", v == 1 || v == 4 || v == 8 || v == 12 || v == 30 ? v : 15);
}

int launcher_model_toggle_skip_fmv(LauncherModel* model) {
  if (!model) return 0;
  return model->settings.skip_fmv = flip(model->settings.skip_fmv);
}

int launcher_model_toggle_turbo_loads(LauncherModel* model) {
  if (!model) return 0;
  return model->settings.turbo_loads = flip(model->settings.turbo_loads);
}

int launcher_model_cycle_fullscreen(LauncherModel* model) {
  if (!model) return 0;
  int& v = model->settings.fullscreen;
  // A negative mode is labelled Off, so it advances to 1 as 0 does; 2 and above wrap to 0.
  v = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
  return v;
}

const char* launcher_model_fullscreen_label(const LauncherModel* model) {
  if (!model) return "";
  return kFullscreenNames[lm_clamp(model->settings.fullscreen, 0, 2)];
}

void launcher_model_set_fullscreen(LauncherModel* model, int v) {
  if (model) model->settings.fullscreen = lm_clamp(v, 0, 2);
}

int launcher_model_toggle_fullscreen(LauncherModel* model) {
  if (!model) return 0;
  // Any full-screen mode goes back to a window, and from a window the result is borderless.
  // Exclusive mode is reached only by the cycle or the setter.
  return model->settings.fullscreen = model->settings.fullscreen == 0 ? 1 : 0;
}

void launcher_model_cycle_language(LauncherModel* model) {
  if (model && has_languages(model))
    model->settings.language = next_index(model->settings.language, model->language_count);
}

const char* launcher_model_language_label(const LauncherModel* model) {
  if (!model || !has_languages(model)) return "";
  const char* l = model->languages[lm_clamp(model->settings.language, 0, model->language_count - 1)];
  return l ? l : "";
}

int launcher_model_cycle_deadzone_pct(LauncherModel* model) {
  if (!model) return 0;
  // Rounds down to a multiple of 5 before adding 5: 12 gives 10 + 5 = 15, and 50 gives 55, which
  // wraps to 0 below.
  int v = lm_clamp(model->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
  if (v > 50) v = 0;
  // Both entries are written, so two different dead zones become equal on the first press, based
  // on the first one.
  model->settings.deadzone[0] = model->settings.deadzone[1] = v;
  return v;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* model) {
  static char buf[16];
  if (!model) return "";
  return fmt(buf, sizeof buf, "%d%%", lm_clamp(model->settings.deadzone[0], 0, 50));
}

void launcher_model_volume_delta(LauncherModel* model, int d) {
  // The sum is clamped, so a large step stops at 0 or 100: volume 95 with +10 gives 100.
  if (model) model->settings.volume = lm_clamp(model->settings.volume + d, 0, 100);
}

void launcher_model_cycle_freq(LauncherModel* model) {
  if (model)
    model->settings.audio_freq = next_in(model->settings.audio_freq, {32000, 44100, 48000, 32040}, 32000);
}

const char* launcher_model_freq_label(const LauncherModel* model) {
  static char buf[16];
  if (!model) return "";
  return fmt(buf, sizeof buf, "%d Hz", model->settings.audio_freq);
}

// ---------------------------------------------------------------------------------------------
// Renderer

int launcher_model_renderer_offered(const LauncherModel* model) {
  if (!model || !model->offers_renderer) return 0;
  // A game without an id list still has a choice, by labels or the built-in pair. An id list with
  // no entries leaves nothing to choose.
  return !model->renderer_ids || model->renderer_count > 0 ? 1 : 0;
}

int launcher_model_renderer_count(const LauncherModel* model) {
  if (!model) return 0;
  // An id list decides the count even when it is empty, and only without one do labels count. The
  // final 2 is the pair of profile or built-in names.
  if (model->renderer_ids) return model->renderer_count > 0 ? model->renderer_count : 0;
  if (has_labels(model)) return model->renderer_count;
  return 2;
}

const char* launcher_model_renderer_label_at(const LauncherModel* model, int i) {
  if (!model) return "";
  // Names are looked up in the order ids, labels, profile pair, built-in pair. With ids, a missing
  // label is replaced by the id itself.
  if (has_ids(model)) {
    if (i < 0 || i >= model->renderer_count) return "";
    if (model->renderer_labels && !lm_empty(model->renderer_labels[i])) return model->renderer_labels[i];
    return model->renderer_ids[i] ? model->renderer_ids[i] : "";
  }
  if (has_labels(model)) {
    if (i < 0 || i >= model->renderer_count || !model->renderer_labels[i]) return "";
    return model->renderer_labels[i];
  }
  if (model->profile && model->profile->renderer_labels[0])
    return i == 0 ? model->profile->renderer_labels[0] : model->profile->renderer_labels[1];
  return i == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* model) {
  if (!model) return "";
  int i = model->settings.renderer_index;
  // Only a plain label list is clamped here. With ids, an index out of range gives an empty label.
  if (!has_ids(model) && has_labels(model)) i = lm_clamp(i, 0, model->renderer_count - 1);
  return launcher_model_renderer_label_at(model, i);
}

const char* launcher_model_renderer_id(const LauncherModel* model) {
  return model ? model->settings.renderer_id : "";
}

// The result is null without a model, where the other texts are empty strings, so callers must
// test it before use.
const char* launcher_model_renderer_note(const LauncherModel* model) {
  return model ? model->renderer_note : nullptr;
}

void launcher_model_set_renderer(LauncherModel* model, int i) {
  if (!model || !model->offers_renderer) return;
  LauncherSettings& s = model->settings;
  if (has_ids(model)) {
    s.renderer_index = i < 0 ? 0 : i < model->renderer_count ? i : model->renderer_count - 1;
    // Index and id are stored as a pair, so the choice can be found by id if the list order
    // changes.
    lm_copy(s.renderer_id, model->renderer_ids[s.renderer_index]);
    return;
  }
  if (i < 0)
    s.renderer_index = 0;
  else if (has_labels(model))
    s.renderer_index = i < model->renderer_count ? i : model->renderer_count - 1;
  else
    s.renderer_index = i > 0 ? 1 : 0;
  // Without an id list an old id has no meaning, so it is cleared.
  s.renderer_id[0] = 0;
}

void launcher_model_set_renderer_id(LauncherModel* model, const char* id) {
  // An unknown id leaves the present renderer as it is, unlike the apply step, which falls back to
  // the first entry.
  if (!model || !model->offers_renderer || !has_ids(model) || lm_empty(id)) return;
  for (int i = 0; i < model->renderer_count; ++i) {
    if (model->renderer_ids[i] && strcmp(model->renderer_ids[i], id) == 0) {
      model->settings.renderer_index = i;
      lm_copy(model->settings.renderer_id, model->renderer_ids[i]);
      return;
    }
  }
}

void launcher_model_toggle_renderer(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  if (has_ids(model)) {
    // Clamping first keeps a stale index in range: with 3 renderers, 7 becomes 2, then (2 + 1) % 3
    // gives 0.
    s.renderer_index = (lm_clamp(s.renderer_index, 0, model->renderer_count - 1) + 1) %
                       model->renderer_count;
    lm_copy(s.renderer_id, model->renderer_ids[s.renderer_index]);
  } else if (has_labels(model)) {
    s.renderer_index = (lm_clamp(s.renderer_index, 0, model->renderer_count - 1) + 1) %
                       model->renderer_count;
  } else {
    s.renderer_index = s.renderer_index ? 0 : 1;
  }
}

// Meant for settings that were stored under another renderer list: it picks a valid entry and
// rewrites the index, and with ids the id too.
void launcher_model_apply_renderer_settings(LauncherModel* model) {
  if (!model || !model->offers_renderer) return;
  LauncherSettings& s = model->settings;
  if (has_ids(model)) {
    // The stored id decides and the stored index is ignored. An empty or unknown id selects entry
    // 0, whose id is then stored.
    int found = 0;
    if (s.renderer_id[0]) {
      for (int i = 0; i < model->renderer_count; ++i) {
        if (model->renderer_ids[i] && strcmp(model->renderer_ids[i], s.renderer_id) == 0) {
          found = i;
          break;
        }
      }
    }
    s.renderer_index = found;
    lm_copy(s.renderer_id, model->renderer_ids[found]);
  } else if (has_labels(model)) {
    // An index within the list is trusted as it stands. Otherwise the first label containing
    // OpenGL is chosen, or entry 0 if there is none.
    if (s.renderer_index < 0 || s.renderer_index >= model->renderer_count) {
      s.renderer_index = 0;
      for (int i = 0; i < model->renderer_count; ++i) {
        if (model->renderer_labels[i] && strstr(model->renderer_labels[i], "OpenGL")) {
          s.renderer_index = i;
          break;
        }
      }
    }
  } else {
    s.renderer_index = s.renderer_index != 0 ? 1 : 0;
  }
}
