// The settings view: display, audio, input and hotkey panels laid out in one or two columns.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/util/launcher_i18n.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/launcher_panels.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/pages/launcher_shader_presets.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

// Recomputed by draw_settings from the current width before it draws a panel. panel_video_draw and
// panel_audio_draw read it to choose between a growing box and a fixed one, so they depend on that
// order.
bool g_settings_two_col = false;

namespace {

// Set by draw_settings before the panels draw. Both it and the panel functions combine these with
// g_settings_two_col, so the outer column child and the box inside it agree on growing or staying
// fixed. If they disagreed, a growing box could be cut off by a fixed child.
bool s_video_tall = false;
bool s_audio_tall = false;

struct Item {
  int value;
  const char* text;
};
constexpr Item kScaleItems[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Item kFullscreenItems[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Item kRunAheadItems[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The value is what the settings store and it is not the position in the list: the first entry,
// Off, is 2. Code that tests vsync_mode has to compare with these values.
constexpr Item kVsyncItems[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

// A value missing from the list gives an empty text, so a combo shows a blank preview instead of a
// wrong entry.
const char* item_text(const Item* items, size_t n, int value) {
  for (size_t i = 0; i < n; ++i)
    if (items[i].value == value) return items[i].text;
  return "";
}

// The label in text_muted, then the cursor moved so a control of width w ends at the right edge.
void row_label(const char* label, float w, const LauncherTheme& t) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text(label));
  ImGui::SameLine();
  const float avail = ImGui::GetContentRegionAvail().x;
  // With room to spare the control is pushed right by what its width leaves over. In a narrow
  // panel avail - w falls below gap_m and the floor takes over: the control then starts gap_m
  // after the label, because the item spacing SameLine added is taken off again below. It may run
  // past the edge but does not cover the label.
  const float move = std::max(t.gap_m, avail - w);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + move - ImGui::GetStyle().ItemSpacing.x);
}

// The button's text is the current value, so two rows can both read "Off"; the pushed id keeps
// their ImGui ids apart. A null or empty value is replaced by a space. The press is only reported,
// and the caller changes the model.
bool row_button(const char* label, const char* id, const char* value, float w, const LauncherTheme& t) {
  row_label(label, w, t);
  ImGui::PushID(id);
  const bool pressed = ImGui::Button(value && *value ? value : " ", ImVec2(w, 30));
  ImGui::PopID();
  launcher_journal_item(label);
  return pressed;
}

// Reports a click without storing it: v is a local copy that is dropped on return. The caller has
// to toggle the model, and the box shows the new state from the model on the next frame. The
// control width is the frame height because a checkbox is square.
bool row_check(const char* label, const char* id, bool on, const LauncherTheme& t) {
  row_label(label, ImGui::GetFrameHeight(), t);
  bool v = on;
  const bool changed = ImGui::Checkbox(id, &v);
  launcher_journal_item(label);
  return changed;
}

// Seconds an item is hovered before its tooltip shows; 1.86 has no hover delay of its own.
constexpr double kHoverDelay = 0.40;

// Returns the picked value, or current when nothing was picked, so a caller can store the result
// on every frame. A current value that is not in the list shows blank and comes back unchanged,
// which is why the callers that write settings directly clamp it.
int combo_row(const char* label, const char* id, const Item* items, size_t n, int current, const LauncherTheme& t) {
  row_label(label, 150, t);
  ImGui::SetNextItemWidth(150);
  int value = current;
  if (ImGui::BeginCombo(id, item_text(items, n, current))) {
    for (size_t i = 0; i < n; ++i)
      if (ImGui::Selectable(items[i].text, items[i].value == current)) value = items[i].value;
    ImGui::EndCombo();
  }
  launcher_journal_item(label);
  return value;
}

void row_window_scale(LauncherModel* m, const LauncherTheme& t) {
  // Zero and negative scales are shown as 1x. The result is written back even without a pick, so
  // merely drawing the row repairs the setting: a stored 0 becomes 1, and a stored 9 shows blank
  // and is clamped to 6.
  const int shown = std::max(m->settings.window_scale, 1);
  const int v = combo_row("Window scale", "##window_scale", kScaleItems, std::size(kScaleItems), shown, t);
  m->settings.window_scale = std::clamp(v, 1, 6);
}

void row_fullscreen(LauncherModel* m, const LauncherTheme& t) {
  const int v = combo_row("Fullscreen", "##fullscreen", kFullscreenItems, std::size(kFullscreenItems),
                          m->settings.fullscreen, t);
  m->settings.fullscreen = std::clamp(v, 0, 2);
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& t) {
  const int v =
      combo_row("Run-ahead", "##run_ahead", kRunAheadItems, std::size(kRunAheadItems), m->settings.run_ahead, t);
  launcher_tooltip(
      "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\n"
      "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\nwhere a "
      "peer's input cannot be predicted.", kHoverDelay);
  // Runs on each frame the row is drawn, with the stored depth when nothing was picked, so the
  // setter has to cope with being given the value it already holds.
  launcher_model_set_run_ahead(m, v);
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& t) {
  // With no view modes and an empty aspect mask there is nothing to cycle through, so the row is
  // left out.
  if (m->view_mode_count <= 0 && m->aspect_mask == 0) return;
  const char* label = m->aspect_label && *m->aspect_label ? m->aspect_label : "Aspect ratio";
  // The tag's width and the 8 pixels in front of it are reserved along with the button's 180, so
  // the button shifts left and the tag ends where a button alone would have ended.
  const float extra = m->view_mode_experimental ? ImGui::CalcTextSize("EXPERIMENTAL").x + 8 : 0.0f;
  row_label(label, 180 + extra, t);
  ImGui::PushID("aspect_ratio");
  if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(180, 30))) launcher_model_cycle_aspect(m);
  launcher_journal_item(label);
  if (m->aspect_tooltip && *m->aspect_tooltip) launcher_tooltip(m->aspect_tooltip, kHoverDelay);
  ImGui::PopID();
  if (m->view_mode_experimental) {
    ImGui::SameLine(0, 8);
    ImGui::TextColored(t.warn, "EXPERIMENTAL");
  }
}

// Draws one of two controls for the same purpose: a button that cycles through named filters when
// the sharp filter is offered, otherwise a plain on/off box. The width w applies to the button
// alone.
void row_filter(LauncherModel* m, const LauncherTheme& t, float w) {
  if (m->offers_sharp_filter) {
    if (row_button("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), w, t))
      launcher_model_cycle_scaling_filter(m);
  } else if (row_check("Linear filtering", "##filter", m->settings.linear_filter != 0, t)) {
    launcher_model_toggle_filter(m);
  }
}

void row_frame_blend(LauncherModel* m, const LauncherTheme& t) {
  if (!m->offers_frame_blend) return;
  if (row_check("Frame blending", "##frame_blend", m->settings.frame_blend != 0, t))
    launcher_model_toggle_frame_blend(m);
  launcher_tooltip(
      "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
      "explosions) as a CRT would; costs a\nlittle motion ghosting.", kHoverDelay);
}

void row_affine(LauncherModel* m, const LauncherTheme& t) {
  // The offer is tested first, and the short circuit keeps row_check from drawing when the feature
  // is not offered. row_layout and row_integer_scale rely on the same order; swapping the operands
  // would draw the row regardless.
  if (m->offers_affine_filter &&
      row_check("Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0, t))
    launcher_model_toggle_affine_filter(m);
}

void row_layout(LauncherModel* m, const LauncherTheme& t) {
  if (m->display_layout_count > 0 &&
      row_button("Screen layout", "screen_layout", launcher_model_display_layout_label(m), 180, t))
    launcher_model_cycle_display_layout(m);
}

void row_integer_scale(LauncherModel* m, const LauncherTheme& t) {
  if (m->offers_integer_scale && row_check("Integer scaling", "##intscale", m->settings.integer_scale != 0, t))
    launcher_model_toggle_integer_scale(m);
}

// The short form, used when full_form finds none of the larger options. Row order here is screen
// order, and rows without an offer leave no gap.
void draw_compact(LauncherModel* m, const LauncherTheme& t) {
  row_window_scale(m, t);
  row_fullscreen(m, t);
  row_layout(m, t);
  draw_aspect_row(m, t);
  row_integer_scale(m, t);
  row_filter(m, t, 180);
  row_affine(m, t);
  row_frame_blend(m, t);
  if (m->offers_run_ahead) row_run_ahead(m, t);
  if (m->offers_vsync) {
    // One box stands for three modes: whatever is not 2 counts as on, so a stored 3, Adaptive,
    // shows as checked.
    if (row_check("VSync", "##vsync", m->settings.vsync_mode != 2, t)) launcher_model_toggle_vsync(m);
    launcher_tooltip(
        "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
        "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
        "run the game fast.", kHoverDelay);
  }
  draw_shader_row(m, t);
  if (m->offers_hdpack) {
    bool on = m->settings.hdpack_enabled != 0;
    if (launcher_checkbox("HD texture pack", &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    // Leaves 78 pixels for the Browse button plus a small gap, and the path gets the rest. The
    // floor of 50 keeps the width positive in a narrow panel: with 100 pixels left, 100 - 78 is
    // already 22 before the gap comes off, so 50 is used.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t.gap_s);
    char shown[384];
    elide_left(m->settings.hdpack_dir[0] ? m->settings.hdpack_dir : "(not set)", room, shown, sizeof shown);
    ImGui::TextColored(t.text_muted, "%s", shown);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
    // The callback holds the bare model pointer, so the model has to live until the callback has
    // run. A null path leaves the stored folder as it was.
    if (launcher_button("Browse", ImVec2(78, 30)))
      ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char* path) {
        if (path) launcher_model_set_hdpack_dir(m, path);
      });
  }
}

void draw_full(LauncherModel* m, const LauncherTheme& t) {
  if (m->offers_window_size) {
    if (row_button("Window size", "window_size", launcher_model_window_size_label(m), 150, t))
      launcher_model_cycle_window_size(m);
  } else {
    row_window_scale(m, t);
  }
  row_integer_scale(m, t);
  if (launcher_model_renderer_offered(m)) {
    row_label("Renderer", 150, t);
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##renderer", launcher_model_renderer_label(m))) {
      // Entries with an empty label are skipped but keep their number. If entry 1 is blank,
      // picking the next visible one still stores 2, which is the index the other renderer calls
      // use.
      for (int i = 0; i < m->renderer_count; ++i) {
        const char* label = launcher_model_renderer_label_at(m, i);
        if (!label || !*label) continue;
        if (ImGui::Selectable(label, i == m->settings.renderer_index)) launcher_model_set_renderer(m, i);
      }
      ImGui::EndCombo();
    }
    launcher_tooltip(launcher_model_renderer_label(m), kHoverDelay);
    if (m->renderer_note && *m->renderer_note) ImGui::TextColored(t.text_muted, "%s", m->renderer_note);
  }
  if (m->offers_supersampling) {
    if (row_button("Supersampling", "supersampling", launcher_model_supersampling_label(m), 150, t))
      launcher_model_cycle_supersampling(m);
    launcher_tooltip(
        "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via "
        "GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.", kHoverDelay);
  }
  row_fullscreen(m, t);
  row_layout(m, t);
  draw_aspect_row(m, t);
  // Exactly one filter control is drawn. A sharp filter wins even if texture filtering is offered
  // too, texture filtering alone gets its own button, and with neither offered the linear
  // filtering box appears.
  if (m->offers_sharp_filter || !m->offers_texture_filter) {
    row_filter(m, t, 150);
  } else if (row_button("Texture filtering", "texture_filter", launcher_model_texture_filter_label(m), 150, t)) {
    launcher_model_toggle_texture_filter(m);
  }
  row_frame_blend(m, t);
  if (m->offers_antialiasing && row_button("Antialiasing", "aa", launcher_model_aa_label(m), 150, t))
    launcher_model_cycle_aa(m);
  if (m->offers_fmv_filter) {
    // Read after the antialiasing row, so a change made there counts in this same frame. While it
    // holds, the row reads Nearest and cannot be pressed, but the stored FMV choice is not touched
    // and shows again once antialiasing is on. Where antialiasing is not offered, its stored value
    // is ignored.
    const bool hard = m->offers_antialiasing && m->settings.antialiasing == 0;
    if (hard) ImGui::BeginDisabled();
    if (row_button("FMV filtering", "fmv_filter", hard ? launcher_i18n_text("Nearest") : launcher_model_fmv_filter_label(m),
                   150, t))
      launcher_model_cycle_fmv_filter(m);
    if (hard) {
      launcher_tooltip("Antialiasing is off, so video is presented with hard pixels.", kHoverDelay);
      ImGui::EndDisabled();
    }
  }
  row_affine(m, t);
  draw_shader_row(m, t);
  if (m->offers_perspective) {
    if (row_check("Perspective textures", "##persptex", m->settings.perspective_texturing != 0, t))
      launcher_model_toggle_perspective_texturing(m);
    launcher_tooltip(
        "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
        "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
        "left alone.");
  }
  if (m->offers_screen_kind && row_button("Screen model", "screen_kind", launcher_model_screen_kind_label(m), 220, t))
    launcher_model_cycle_screen_kind(m);
  if (m->offers_scanlines) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Scanlines"));
    ImGui::SameLine(0, t.gap_m);
    bool on = m->settings.scanlines_on != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    launcher_journal_item("Scanlines");
    launcher_tooltip(
        "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
        "cleanest when the\nwindow is at least twice the console's line count tall.", kHoverDelay);
    // The slider exists only while scanlines are on, and its range starts at 1, so switching the
    // effect off is left to the box above. The strength is kept while the slider is hidden.
    if (m->settings.scanlines_on) {
      row_label("Scanline strength", 150, t);
      ImGui::SetNextItemWidth(150);
      int pct = m->settings.scanline_strength;
      if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, pct);
    }
  }
  // Hidden while renderer index 0 is selected. Hiding does not clear frame_interp, so the earlier
  // choice is back when another renderer is picked.
  if (m->offers_frame_interp && m->settings.renderer_index != 0) {
    if (row_check("Frame interpolation", "##fi", m->settings.frame_interp != 0, t)) launcher_model_toggle_frame_interp(m);
    if (m->settings.frame_interp &&
        row_button("Presentation target", "interp_fps", launcher_model_interp_fps_label(m), 150, t))
      launcher_model_cycle_interp_fps(m);
  }
  if (m->offers_vsync) {
    row_label("VSync", 150, t);
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##vsync_mode", launcher_model_vsync_label(m))) {
      // Passes the entry's value and not its position: picking the first entry, Off, stores 2 and
      // picking the second, On, stores 1.
      for (const Item& it : kVsyncItems)
        if (ImGui::Selectable(it.text, it.value == m->settings.vsync_mode)) launcher_model_set_vsync(m, it.value);
      ImGui::EndCombo();
    }
    launcher_tooltip(
        "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
        "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
        "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
        "fast.", kHoverDelay);
  }
  if (m->offers_skip_fmv && row_check("Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0, t))
    launcher_model_toggle_skip_fmv(m);
  if (m->offers_rewind) {
    if (row_check("Rewind", "##rewind_enabled", m->settings.rewind_enabled != 0, t))
      launcher_model_toggle_rewind_enabled(m);
    launcher_tooltip(
        "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
        "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.",
        kHoverDelay);
    // Taken after the Rewind box, so a click there greys or frees the two rows below in the same
    // frame. Holding it in a local also keeps BeginDisabled and EndDisabled paired whatever the
    // buttons between them do to the model.
    const bool off = m->settings.rewind_enabled == 0;
    if (off) ImGui::BeginDisabled();
    if (row_button("Rewind buffer", "rewind_depth", launcher_model_rewind_depth_label(m), 150, t))
      launcher_model_cycle_rewind_depth(m);
    launcher_tooltip(
        "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
        "state.\nTakes effect on the next launch.", kHoverDelay);
    if (row_button("Rewind interval", "rewind_interval", launcher_model_rewind_interval_label(m), 150, t))
      launcher_model_cycle_rewind_interval(m);
    launcher_tooltip(
        "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
        "sparser.\nTakes effect on the next launch.", kHoverDelay);
    if (off) ImGui::EndDisabled();
  }
  if (m->offers_run_ahead) row_run_ahead(m, t);
  if (m->offers_hdpack) {
    bool on = m->settings.hdpack_enabled != 0;
    if (launcher_checkbox("HD textures", &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hdpack_dir;
    // Ends up just past the last separator, so "/packs/hd" is shown as "hd", and a name without a
    // separator is shown whole. Both slash kinds count, whatever the platform. The full path is
    // still available in the tooltip.
    const char* base = dir;
    for (const char* c = dir; *c; ++c)
      if (*c == '/' || *c == '\\') base = c + 1;
    char shown[384];
    elide_left(dir[0] ? base : "(none selected)", ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(t.text_muted, "%s", shown);
    if (dir[0]) launcher_tooltip(dir, kHoverDelay);
  }
}

// Picks between draw_full and draw_compact. An option that only draw_full can show has to be
// listed here, or a launcher offering nothing else from this list gets the compact form and the
// option does not appear.
bool full_form(const LauncherModel* m) {
  return m->offers_window_size || launcher_model_renderer_offered(m) || m->offers_supersampling ||
         m->offers_antialiasing || m->offers_texture_filter || m->offers_screen_kind || m->offers_scanlines ||
         m->offers_fmv_filter || m->offers_frame_interp || m->offers_skip_fmv || m->offers_perspective ||
         m->offers_rewind;
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& t) {
  eyebrow_tracked(launcher_i18n_text("DISPLAY"));
  if (full_form(m))
    draw_full(m, t);
  else
    draw_compact(m, t);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& t) {
  eyebrow_tracked(launcher_i18n_text("AUDIO"));
  // Without a profile the row is shown; a profile has to ask for it to be hidden.
  if (!(m->profile && m->profile->sample_rate_hidden) &&
      row_button("Sample rate", "freq", launcher_model_freq_label(m), 150, t))
    launcher_model_cycle_freq(m);
  row_label("Volume", 150, t);
  ImGui::PushID("vol");
  if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
  launcher_journal_item("Volume -");
  ImGui::SameLine(0, 6);
  char vol[16];
  std::snprintf(vol, sizeof vol, "%d%s", m->settings.volume, "%");
  const float x = ImGui::GetCursorPosX();
  // Centres the number in a slot 74 pixels wide: a text 28 wide starts 23 in. The plus button is
  // then placed from x and not from the text's end, so it stays put as the volume goes from one
  // digit to three. The parts add up to 32 + 6 + 74 + 6 + 32 = 150, the width given to row_label.
  ImGui::SetCursorPosX(x + (74 - ImGui::CalcTextSize(vol).x) * 0.5f);
  ImGui::TextUnformatted(vol);
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(x + 74 + 6);
  if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
  launcher_journal_item("Volume +");
  ImGui::PopID();
  if (m->audio_device_count > 0) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Output device"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
      // An empty stored name stands for the system default, and choosing that entry passes null to
      // the setter. Devices are matched by name, so a stored device that is not in the present
      // list leaves no entry highlighted.
      if (ImGui::Selectable(launcher_i18n_text("(system default)"), m->settings.audio_device[0] == '\0'))
        launcher_model_set_audio_device(m, nullptr);
      for (int i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_devices[i];
        if (!name || !*name) continue;
        if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
          launcher_model_set_audio_device(m, name);
      }
      ImGui::EndCombo();
    }
  }
  if (m->offers_spu_hq && row_check("High-quality SPU", "##spuhq", m->settings.spu_hq != 0, t))
    launcher_model_toggle_spu_hq(m);
  if (m->offers_msu1) {
    bool on = m->settings.msu1_enabled != 0;
    if (launcher_checkbox("Enable MSU-1 music", &on)) launcher_model_toggle_msu1(m);
    ImGui::SameLine(0, 14);
    char shown[384];
    elide_left(m->settings.msu1_dir[0] ? m->settings.msu1_dir : "(not set)",
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t.gap_s), shown, sizeof shown);
    ImGui::TextColored(t.text_muted, "%s", shown);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
    if (launcher_button("Browse", ImVec2(78, 30)))
      ui_pick_folder(m, "Select MSU-1 music folder", [m](const char* path) {
        if (path) launcher_model_set_msu1_dir(m, path);
      });
  }
  if (m->language_count > 0) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked(launcher_i18n_text("LOCALIZATION"));
    if (row_button("Language", "language", launcher_model_language_label(m), 150, t)) launcher_model_cycle_language(m);
  }
}

// Decides whether the display panel grows or keeps the fixed 240 pixels in two columns. The
// children have no scrollbar and ignore the wheel, so an optional row whose flag is absent here
// could be cut off at the bottom.
bool video_tall(const LauncherModel* m) {
  return full_form(m) || m->view_mode_count > 0 || m->aspect_mask != 0 || m->offers_shader ||
         m->offers_sharp_filter || m->offers_affine_filter || m->offers_frame_blend || m->offers_vsync ||
         m->offers_run_ahead || m->offers_integer_scale || m->offers_hdpack || m->display_layout_count > 0;
}

// The same choice for the audio column. It is separate from video_tall, so one column can grow
// while the other stays fixed.
bool audio_tall(const LauncherModel* m) {
  return m->offers_spu_hq || m->language_count > 0 || m->audio_device_count > 0;
}

// A child of the given width. Growing children are measured groups (1.86 has no auto-resizing
// child): the child takes the height its contents had when it was last drawn. A child scrolled
// wholly out of view skips its items, so it keeps the height it had; measuring it then would
// shrink it, change the page's height and pull the scroll back.
void measured_child(const char* id, float width, bool grow, float fixed_h, bool border, LauncherModel* m,
                    const LauncherTheme& t, void (*body)(LauncherModel*, const LauncherTheme&)) {
  // The key and the storage are taken before BeginChild, so both belong to the parent window and
  // the height can be read before the child exists. The first frame has no measurement and uses
  // 240; the measured height takes effect on the next draw.
  const ImGuiID key = ImGui::GetID(id);
  ImGuiStorage* st = ImGui::GetStateStorage();
  const float h = grow ? st->GetFloat(key, 240.0f) : fixed_h;
  // Layout children are bare frames; the bordered panels inside keep the theme's padding.
  if (!border) ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool shown =
      ImGui::BeginChild(id, ImVec2(width, h), border, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // Popped before the body runs: BeginChild has already used the zero padding, and leaving it in
  // force would strip the padding from the bordered panels inside.
  if (!border) ImGui::PopStyleVar();
  ImGui::BeginGroup();
  body(m, t);
  ImGui::EndGroup();
  // The group gives the height of the contents alone, so a bordered child adds its padding at top
  // and bottom: contents of 200 with a padding of 8 need 216.
  const float content = ImGui::GetItemRectSize().y + (border ? 2.0f * ImGui::GetStyle().WindowPadding.y : 0.0f);
  // Has to be read before EndChild, while the current window is still the child. EndChild itself
  // is called even if BeginChild returned false, as ImGui requires.
  const bool skipped = !shown || ImGui::GetCurrentWindow()->SkipItems;
  ImGui::EndChild();
  if (grow && !skipped) st->SetFloat(key, content);
}

// A growing panel is a box that takes its contents' height in the same frame, so the page's
// height settles at once; a fixed one fills the column's child.
void bordered_panel(const char* id, bool grow, LauncherModel* m, const LauncherTheme& t,
                    void (*body)(LauncherModel*, const LauncherTheme&)) {
  if (!grow) {
    measured_child(id, 0.0f, false, 0.0f, true, m, t, body);
    return;
  }
  const GrowBox box = grow_box_begin(id, 0.0f, true);
  if (box.open) body(m, t);
  grow_box_end(box);
}

void panel_child(const char* id, float width, float fixed_h, bool grow, LauncherModel* m, const LauncherTheme& t,
                 void (*draw)(LauncherModel*, const LauncherTheme&)) {
  // Stays pushed while the panel's body runs, so a child window opened inside without a colour of
  // its own is transparent as well.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  measured_child(id, width, grow, fixed_h, false, m, t, draw);
  ImGui::PopStyleColor();
}

}  // namespace

// Mirrors the availability tests of the rows in panel_input_draw. A row added there needs its test
// here too, otherwise the panel stays hidden when that row is the only one available.
int avail_input(const LauncherModel* m) {
  return (launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
          launcher_model_virtual_stylus_available(m))
             ? 1
             : 0;
}

void panel_video_draw(LauncherModel* m, const LauncherTheme& t) {
  bordered_panel("disp", s_video_tall || !g_settings_two_col, m, t, draw_display_controls);
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme& t) {
  bordered_panel("audio", s_audio_tall || !g_settings_two_col, m, t, draw_audio_controls);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme& t) {
  // The body is passed as a plain function pointer, so the lambda cannot capture and gets the
  // model and theme as parameters.
  bordered_panel("input", true, m, t, [](LauncherModel* model, const LauncherTheme& th) {
    eyebrow_tracked(launcher_i18n_text("INPUT"));
    const struct {
      int (*available)(const LauncherModel*);
      int (*enabled)(const LauncherModel*);
      void (*toggle)(LauncherModel*);
      const char* label;
      const char* tip;
    } rows[] = {
        {launcher_model_multitap_available, launcher_model_multitap_enabled, launcher_model_toggle_multitap,
         "Multitap",
         "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
         "Netplay lobbies with 3 or more players always use multitap."},
        {launcher_model_multitap_analog_available, launcher_model_multitap_analog_enabled,
         launcher_model_toggle_multitap_analog, "Multitap analog (hack)",
         "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
         "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby."},
        {launcher_model_virtual_stylus_available, launcher_model_virtual_stylus_enabled,
         launcher_model_toggle_virtual_stylus, "Virtual Stylus", nullptr},
    };
    bool first = true;
    for (const auto& r : rows) {
      if (!r.available(model)) continue;
      // The gap goes in front of each shown row except the first, so unavailable rows leave no
      // empty space.
      if (!first) ImGui::Dummy(ImVec2(0, th.gap_s));
      first = false;
      bool on = r.enabled(model) != 0;
      ImGui::Checkbox(r.label, &on);
      launcher_journal_item(r.label);
      launcher_tooltip(r.tip);
      // The box edits a local copy and the model offers only a toggle, so the toggle runs just
      // when the two differ. The next frame reads the state from the model again.
      if (on != (r.enabled(model) != 0)) r.toggle(model);
    }
  });
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme& t) {
  bordered_panel("hotkeys", true, m, t, [](LauncherModel* model, const LauncherTheme& th) {
    eyebrow_tracked(launcher_i18n_text("HOTKEYS"));
    // Bit i stands for hotkey i. Without a profile the default 0x7FF sets bits 0 to 10, the first
    // eleven. The lines below add 11 to 13 for solar titles and 16 for the launcher key, so 14, 15
    // and 17 appear only if the profile's mask has them.
    uint32_t mask = model->profile ? model->profile->hotkey_mask : 0x7FFu;
    if (model->solar_available) mask |= (1u << 11) | (1u << 12) | (1u << 13);
    if (model->offers_launcher_hotkey) mask |= 1u << 16;
    float widest = 0.0f;
    // A first pass over the shown names finds the widest, so the key buttons line up in the second
    // pass. Both loops have to cover the same 18 bits.
    for (int i = 0; i < 18; ++i)
      if (mask & (1u << i)) widest = std::max(widest, ImGui::CalcTextSize(launcher_hotkey_name(i)).x);
    // The box's outer border lines sit inside it, a pixel each side, where a child's border
    // takes no room: the columns follow the panel's padded width.
    const float inner = ImGui::GetContentRegionAvail().x + 2.0f;
    // One column for each full 280 pixels, from one to three: a width of 600 gives 2, and 200
    // would give 0 but is raised to 1, since a table needs at least one column.
    const int columns = std::clamp(static_cast<int>(inner / 280.0f), 1, 3);
    // Leaves the lambda alone, so bordered_panel still closes its box. EndTable must be called
    // only when BeginTable returned true.
    if (!ImGui::BeginTable("hk", columns)) return;
    for (int i = 0; i < 18; ++i) {
      if (!(mask & (1u << i))) continue;
      ImGui::TableNextColumn();
      const float x0 = ImGui::GetCursorPosX();
      const char* name = launcher_hotkey_name(i);
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(th.text_muted, "%s", name);
      ImGui::SameLine();
      ImGui::SetCursorPosX(x0 + widest + 16);
      // Read once for the row, because the button below can start a capture between the colour
      // push and its pop. Testing the model again at the pop could unbalance the colour stack.
      const bool capturing = model->hotkey_capture && model->hotkey_row == i;
      const char* cell = model->hotkey_cells[i];
      const char* text = capturing ? launcher_i18n_text("[ press... ]")
                         : cell[0] ? cell
                                   : launcher_i18n_text("(unbound)");
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, th.accent);
      // Unbound rows share the same button text, so the row number keeps their ids apart.
      ImGui::PushID(i);
      if (ImGui::Button(text, ImVec2(130, 0))) launcher_model_begin_hk_capture(model, i);
      ImGui::PopID();
      launcher_journal_item(name);
      if (capturing) ImGui::PopStyleColor();
    }
    ImGui::EndTable();
  });
}

// Works in a fixed order: first the column count and the tall flags, which the panels read, then
// video, audio, the remaining listed panels, and last the hotkeys across the page. Bottom edges
// are tracked by hand because ImGui's own cursor does not follow two independent columns.
void draw_settings(LauncherModel* m, const LauncherTheme& t) {
  if (m->snes_title) {
    ImGui::TextDisabled("Changes are saved when you press Play or close the launcher.");
    ImGui::Spacing();
  }
  const float half = (ImGui::GetContentRegionAvail().x - t.gap_m) * 0.5f;
  // Room for a long label, a 150 pixel control and three gaps. If the label is 190 wide and gap_m
  // is 12, need is 376: a page of 800 gives halves of 394 and two columns, a page of 740 gives 364
  // and one.
  const float need = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * t.gap_m;
  g_settings_two_col = half >= need;
  const float col_w = g_settings_two_col ? half : ImGui::GetContentRegionAvail().x;
  s_video_tall = video_tall(m);
  s_audio_tall = audio_tall(m);
  const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
  const bool psx = m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
  const LauncherPanel* video = find_composed(list, "video", m);
  const LauncherPanel* audio = find_composed(list, "audio", m);
  const LauncherPanel* hotkeys = find_composed(list, "hotkeys", m);

  const ImVec2 top = ImGui::GetCursorPos();
  float left_bottom = top.y, right_bottom = top.y;
  if (video) {
    panel_child("set_l", col_w, 240, s_video_tall || !g_settings_two_col, m, t, video->draw);
    // Turns the item's screen position into the scrolled window coordinates SetCursorPos expects.
    // A bottom edge at 500 in a window at 100 scrolled by 50 becomes 450. Without the scroll term
    // the panels below would shift as the page scrolls.
    left_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  }
  float right_x = top.x;
  if (audio) {
    if (g_settings_two_col && video) {
      ImGui::SameLine(0, t.gap_m);
      // Left edge of the audio column, kept for the panels stacked under it. In one column, or
      // without video, it stays at top.x.
      right_x = ImGui::GetCursorPosX();
    } else if (video) {
      ImGui::Dummy(ImVec2(0, t.gap_m - ImGui::GetStyle().ItemSpacing.y));
    }
    panel_child("set_r", col_w, 240, s_audio_tall || !g_settings_two_col, m, t, audio->draw);
    right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  }
  bool placed_right = false;
  bool hotkeys_drawn = false;
  // Follows the profile's list, so its order is the stacking order. A null list draws nothing.
  for (const char* const* l = list; l && *l; ++l) {
    const char* id = *l;
    if (!std::strcmp(id, "video") || !std::strcmp(id, "audio")) continue;
    if (!std::strcmp(id, "hotkeys") && !psx) continue;
    const LauncherPanel* row = find_composed(list, id, m);
    if (!row || !row->draw) continue;
    // Size class 1 belongs in the column. The hotkeys are class 2 and are let in for the "psx"
    // profile alone; for other profiles they are drawn after the loop.
    if (row->size_class != 1 && !(psx && !std::strcmp(id, "hotkeys"))) continue;
    if (!std::strcmp(id, "hotkeys")) hotkeys_drawn = true;
    if (audio) {  // the audio column: beside video, or below it in one column
      ImGui::SetCursorPos(ImVec2(right_x, right_bottom + t.gap_m));
      // The id has to differ for each panel because measured_child stores the height under it; a
      // shared one would mix up their heights.
      const std::string child = std::string("set_r_") + id;
      panel_child(child.c_str(), col_w, 0, true, m, t, row->draw);
      right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
      placed_right = true;
    } else {
      // Without an audio column there is nothing to stack under, so the panel is drawn at the
      // cursor without a column child.
      row->draw(m, t);
    }
  }
  // Continues below the taller column. Going by the right one alone could put the hotkeys on top
  // of a long video panel.
  if (placed_right) ImGui::SetCursorPos(ImVec2(top.x, std::max(left_bottom, right_bottom) + t.gap_m));
  if (hotkeys && !hotkeys_drawn) {
    // Repeats that move for two columns with nothing stacked under audio. In one column the cursor
    // is already below the last panel.
    if (!placed_right && g_settings_two_col && video && audio)
      ImGui::SetCursorPos(ImVec2(top.x, std::max(left_bottom, right_bottom) + t.gap_m));
    hotkeys->draw(m, t);
  }
}
