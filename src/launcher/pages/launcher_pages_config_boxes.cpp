// Console-specific boxes of the controller configuration view. They change the model only
// through its operations and the binding stores' profile commands (which take player + 1).
#include "launcher/pages/launcher_pages_config_boxes.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_snes.h"
#include "launcher/util/launcher_i18n.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_mod_callbacks.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/binds/n64_pad_binds.h"
#include "launcher/binds/psx_pad_binds.h"

// Draws the console-dependent parts of the controller configuration view with Dear ImGui, rebuilt
// from the model on every frame. The three draw_config_ functions are the way in: they test the
// profile id, the player's input source or the offer flags, and then run the private box
// functions. A widget edits a local copy of a setting, and a change goes back through a
// launcher_model_ or launcher_binds_ call. The rename texts, the requests to open a dialog and the
// end time of the saved notice must outlive a frame, so they sit in statics that are shared by all
// players.
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;

namespace {

// One buffer per console's rename dialog. The size must stay at least the 64 that rename_modal
// passes to InputText.
char s_snes_rename_buf[64] = "";
char s_n64_rename_buf[64] = "";
char s_rename_buf[64] = "";
// Requests to open a dialog: the Rename button sets one, and rename_modal clears it when it opens
// the popup.
bool s_snes_rename_open = false;
bool s_n64_rename_open = false;
bool s_rename_open = false;
// A point on the ImGui::GetTime clock in seconds; the N64 notice shows while the clock is below
// it, so 0 hides it.
double s_n64_saved_until = 0;

// The index is the row in settings.mouse_binds.
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
// The index is the camera action: it also selects camera_cells, camera_row and kPadDefaults, so a
// reordered label needs the same move in those.
const char* const kActionLabels[12] = {"Look up",   "Look down",  "Look left",       "Look right",
                                       "Roll left", "Roll right", "Zoom in",         "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Zudad 3D"};
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};

// False without a profile or without an id. The function of the same name in the controller page
// falls back to system_id; this one does not.
bool is_id(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// Source 2 is a gamepad. Without a GUID the profile buttons stay disabled even though a gamepad is
// selected.
bool pad_ready(const LauncherModel* m, int player) {
  return m->settings.input_source[player] == 2 && m->settings.pad_guid[player][0] != 0;
}

// The text goes through "%s", so a percent sign in a name or label prints as it is.
void text(const ImVec4& c, const char* s) {
  ImGui::TextColored(c, "%s", s);
  launcher_journal_item(s);
}

// Button with the label through the text lookup; the journal keeps the visible text.
bool button(const char* label, ImVec2 size = ImVec2(0, 0), bool enabled = true) {
  // The part from "##" on belongs to the ImGui id and must stay out of the lookup: "OK##a" looks
  // up "OK", then gets "##a" appended again.
  const char* hash = std::strstr(label, "##");
  const std::string shown = hash ? std::string(label, hash) : std::string(label);
  const std::string id = launcher_i18n_text(shown.c_str()) + std::string(hash ? hash : "");
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(id.c_str(), size);
  launcher_journal_item(shown.c_str());
  ImGui::EndDisabled();
  return pressed && enabled;
}

// Puts the next 130-wide item against the right edge, or on the same line when already past it.
void right_130() {
  // SameLine comes first so that the cursor holds the place after the previous item. With a
  // content edge at 800 the target is 670: a cursor at 500 moves there, one at 700 stays where it
  // is.
  ImGui::SameLine();
  const float x = ImGui::GetWindowContentRegionMax().x - 130;
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

// A bordered box that grows with its contents in the same frame: a one-cell table.
bool box_begin(const char* id) {
  // On false no table is open, so the caller must return without calling box_end.
  if (!ImGui::BeginTable(id, 1,
                         ImGuiTableFlags_BordersOuter | ImGuiTableFlags_PadOuterX | ImGuiTableFlags_NoSavedSettings,
                         ImVec2(0, 0)))
    return false;
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::Dummy(ImVec2(0, ImGui::GetStyle().WindowPadding.y * 0.5f));
  return true;
}

void box_end() {
  ImGui::Dummy(ImVec2(0, ImGui::GetStyle().WindowPadding.y * 0.5f));
  ImGui::EndTable();
}

// One rename modal; ok runs with the typed name when confirmed.
void rename_modal(LauncherModel* m, int player, const char* title, const char* prompt, const char* field, char* buf,
                  bool* open, void (*ok)(LauncherModel*, int, const char*)) {
  // OpenPopup and BeginPopupModal have to run at the same level of the ImGui id stack, which is
  // why the button only sets a flag and both calls happen here.
  if (*open) {
    ImGui::OpenPopup(title);
    *open = false;
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // EndPopup may be called only after this returned true.
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(launcher_i18n_text(prompt));
  launcher_journal_item(prompt);
  ImGui::SetNextItemWidth(320);
  // The return value reports the Enter key, not an edit. The 64 includes the closing zero, so a
  // name has at most 63 bytes.
  const bool enter = ImGui::InputText(field, buf, 64, ImGuiInputTextFlags_EnterReturnsTrue);
  launcher_journal_item(field);
  if (button("Cancel", ImVec2(120, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  const bool filled = buf[0] != 0;
  // Enter works like OK, but the filled test applies to both, so an empty name leaves the dialog
  // open. The stores count players from 1, hence player + 1.
  if ((button("OK", ImVec2(120, 0), filled) || enter) && filled) {
    ok(m, player + 1, buf);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void pak_box(LauncherModel* m, const LauncherTheme& t, int player) {
  if (!box_begin("cfg_pak")) return;
  eyebrow_tracked(launcher_i18n_text("CONTROLLER PAK"));
  launcher_journal_item("CONTROLLER PAK");
  pak_kind_picker(m, player, ImGui::GetContentRegionAvail().x);
  // Read after the picker, so that a change it makes to the model already selects the body drawn
  // below. A kind with a null body shows the picker alone.
  const int kind = launcher_model_tpak_enabled(m, player) ? 1 : 0;
  if (kPakKinds[kind].body) {
    ImGui::Dummy(ImVec2(0, 8));
    kPakKinds[kind].body(m, t, player);
  }
  box_end();
}

void mouse_box(LauncherModel* m, const LauncherTheme& t) {
  if (!box_begin("cfg_mouse")) return;
  const LauncherSettings& s = m->settings;
  eyebrow_tracked(launcher_i18n_text("MOUSE"));
  launcher_journal_item("MOUSE");
  ImGui::AlignTextToFramePadding();
  text(t.text_muted, launcher_i18n_text("Sensitivity"));
  ImGui::SameLine(0, t.gap_m);
  float sens = s.mouse_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  launcher_journal_item("##msens");
  // Throwaway copies for the checkboxes: a click calls the model's toggle, and the new value in
  // the copy is ignored.
  bool ix = s.mouse_invert_x != 0, iy = s.mouse_invert_y != 0;
  if (launcher_checkbox("Invert X", &ix)) launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine();
  if (launcher_checkbox("Invert Y", &iy)) launcher_model_toggle_mouse_invert_y(m);
  const LauncherSystemProfile* p = m->profile;
  // Without a profile the count is 0 and the combos offer just "None".
  const int count = p ? p->button_count : 0;
  for (int row = 0; row < 3; ++row) {
    // The three combos share the id "##mbtn"; the pushed row number keeps them apart.
    ImGui::PushID(row);
    ImGui::AlignTextToFramePadding();
    text(t.text_muted, launcher_i18n_text(kMouseRows[row]));
    ImGui::SameLine(0, t.gap_m);
    const int bound = s.mouse_binds[row];
    // A bind outside the profile's buttons shows as "None": with 10 buttons both -1 and 12 do.
    // Picking "None" stores -1.
    const char* preview = bound >= 0 && bound < count && p->button_names ? p->button_names[bound] : "None";
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##mbtn", launcher_i18n_text(preview))) {
      if (ImGui::Selectable(launcher_i18n_text("None"), bound < 0 || bound >= count))
        launcher_model_set_mouse_bind(m, row, -1);
      for (int b = 0; b < count; ++b)
        if (ImGui::Selectable(launcher_i18n_text(p->button_names[b]), b == bound)) launcher_model_set_mouse_bind(m, row, b);
      ImGui::EndCombo();
    }
    launcher_journal_item(preview);
    ImGui::PopID();
  }
  box_end();
}

void motion_box(LauncherModel* m, const LauncherTheme& t) {
  if (!box_begin("cfg_motion")) return;
  const LauncherSettings& s = m->settings;
  eyebrow_tracked(launcher_i18n_text("MOTION"));
  launcher_journal_item("MOTION");
  ImGui::AlignTextToFramePadding();
  text(t.text_muted, launcher_i18n_text("Gyro sensitivity"));
  ImGui::SameLine(0, t.gap_m);
  float sens = s.gyro_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
  launcher_journal_item("##gyrosens");

  // Player 1's controller: by the instance id the player holds (0 once unplugged), or by its GUID.
  const LauncherGamepadInfo* pad = nullptr;
  // With another source for player 1, pad stays null and the meter rests at zero. The limit of 8
  // keeps the index inside g_pads.
  if (s.input_source[0] == 2)
    for (int i = 0; i < g_pad_count && i < 8; ++i) {
      const bool same_device = m->pad_device[0] != 0 && g_pads[i].instance_id == m->pad_device[0];
      // Both GUIDs must be non-empty, otherwise two pads without one would count as the same
      // device.
      const bool same_guid = g_pads[i].guid[0] && s.pad_guid[0][0] && std::strcmp(g_pads[i].guid, s.pad_guid[0]) == 0;
      if (same_device || same_guid) {
        pad = &g_pads[i];
        break;
      }
    }
  float sensor = 0, output = 0;
  const bool reading = pad && pad->gyro_valid;
  const char* caption = "No gyro controller detected";
  // Three outcomes: a pad with a valid reading shows its name and values, a pad without one shows
  // the no-sensor caption, and no pad keeps the first caption. The last two leave sensor and
  // output at 0.
  if (pad && reading) {
    sensor = pad->gyro;
    output = gyro_meter_output(sensor, s.gyro_sensitivity);
    caption = pad->name;
  } else if (pad) {
    caption = "Selected controller has no gyro sensor";
  }
  text(t.text, caption);

  const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26;
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  // Draw list calls take no room in the layout, so this invisible item reserves the meter's area.
  // The corner p0 is read before it, because the item moves the cursor.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
  launcher_journal_item("##gyro_meter");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  auto col = [](const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); };
  const ImVec2 p1(p0.x + w, p0.y + h);
  dl->AddRectFilled(p0, p1, col(t.control), t.radius_panel);
  dl->AddRect(p0, p1, col(t.border), t.radius_panel, 0, 1);
  const float cx = p0.x + w * 0.5f;
  // Five marks, a fifth of the width apart: at 360 wide they stand at -144, -72, 0, 72 and 144
  // from the centre.
  for (int k = -2; k <= 2; ++k) {
    const float x = cx + w * 0.2f * k;
    dl->AddLine(ImVec2(x, p0.y + 7), ImVec2(x, p1.y - 7), col(k == 0 ? t.text_muted : t.border), k == 0 ? 2.0f : 1.0f);
  }
  // Full output reaches the edge: at 360 wide, 768 lands 90 to the right of the centre. The clamp
  // in gyro_meter_output keeps the needle within the meter.
  const float at = cx + w * (output / 1536.0f) * 0.5f;
  if (output != 0) {
    // min and max put the corners in order, since a negative output lies left of the centre.
    dl->AddRectFilled(ImVec2(std::min(cx, at), p0.y + 9), ImVec2(std::max(cx, at), p1.y - 9), col(t.accent), 3);
    // The bar's far end, recorded so the meter can be read without pixels.
    launcher_journal_item(output > 0 ? "[gyro bar right]" : "[gyro bar left]");
  }
  dl->AddRectFilled(ImVec2(at - 1.5f, p0.y + 3), ImVec2(at + 1.5f, p1.y - 3), col(reading ? t.good : t.warn));

  char line[96];
  std::snprintf(line, sizeof line, "Output %+.0f / 1536   Sensor %+.2f rad/s", output, sensor);
  text(t.text, line);
  ImGui::PushTextWrapPos(0);
  text(t.text_muted,
       "A compatible controller motion sensor is used automatically. Mouse drag remains available as a fallback.");
  ImGui::PopTextWrapPos();
  box_end();
}

bool camera_mod_enabled(const LauncherModel* m) {
  const RecompLauncherCModCallbacks* mods = m->mods;
  // The callbacks are optional, so a missing table or function counts as no camera mod.
  if (!mods || !mods->feature_count || !mods->get_feature) return false;
  const int n = mods->feature_count(mods->user_data);
  for (int i = 0; i < n; ++i) {
    // Zeroed for each feature, so a field that the callback does not fill reads as off.
    RecompLauncherCModFeature f{};
    if (mods->get_feature(mods->user_data, i, &f) && f.enabled && f.camera_controls) return true;
  }
  return false;
}

void camera_box(LauncherModel* m, const LauncherTheme& t) {
  // Runs before the table below reads camera_cells.
  launcher_binds_refresh_camera(m);
  if (!box_begin("cfg_camera")) return;
  eyebrow_tracked(launcher_i18n_text("3D CAMERA"));
  launcher_journal_item("3D CAMERA");
  ImGui::PushTextWrapPos(0);
  text(t.text_muted, launcher_i18n_text("Active while the enabled Zudad mod is running. Right-stick look is the gamepad "
                                        "default; keyboard actions use the numpad."));
  ImGui::PopTextWrapPos();
  if (ImGui::BeginTable("camera_binds", 3,
                        ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_NoSavedSettings)) {
    ImGui::TableSetupColumn(launcher_i18n_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(launcher_i18n_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(launcher_i18n_text("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int a = 0; a < 12; ++a) {
      ImGui::PushID(a);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      text(t.text, launcher_i18n_text(kActionLabels[a]));
      ImGui::TableSetColumnIndex(1);
      // Kept in a local because the click below can start a capture. The colour pop has to follow
      // the same answer as the push, or the style stack would be unbalanced.
      const bool capturing = m->camera_capture && m->camera_row == a;
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
      const char* cell = capturing ? "[ press a key... ]" : m->camera_cells[a];
      // Several actions can show the same key text; the pushed action number keeps their ids
      // apart.
      if (ImGui::Button((std::string(cell) + "##cam").c_str(), ImVec2(-1, 0)))
        launcher_model_begin_camera_capture(m, a);
      // The journal gets the action's name instead of its key, except while the row waits for a
      // key.
      launcher_journal_item(capturing ? cell : kActionLabels[a]);
      if (capturing) ImGui::PopStyleColor();
      ImGui::TableSetColumnIndex(2);
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(t.text_muted, "%s", kPadDefaults[a]);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (button("Reset Camera Bindings")) launcher_binds_reset_camera(m);
  if (m->camera_capture) text(t.warn, "Listening... (Esc cancels, Backspace unbinds)");
  box_end();
}

void zapper_box(LauncherModel* m, const LauncherTheme& t) {
  if (!box_begin("cfg_zapper")) return;
  text(t.accent, launcher_i18n_text("ZAPPER (LIGHT GUN)"));
  ImGui::Spacing();
  ImGui::PushTextWrapPos(0);
  text(t.text_muted, launcher_i18n_text("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 4));
  // Copies again: the model flips its own flags on a click.
  bool aim = m->zapper_mouse != 0, cross = m->zapper_crosshair != 0;
  if (launcher_checkbox("Mouse acts as the Zapper", &aim)) launcher_model_toggle_zapper_mouse(m);
  if (launcher_checkbox("Show crosshair (hides the OS cursor)", &cross)) launcher_model_toggle_zapper_crosshair(m);
  box_end();
}

}  // namespace

// The sign is reversed, so a positive reading moves the bar left: 2 rad/s at 1.5 gives -384. A
// reading of -10 at 4 would give 5120 and is cut to 1536.
float gyro_meter_output(float sensor, float sensitivity) {
  return std::clamp(-128.0f * sensor * sensitivity, -1536.0f, 1536.0f);
}

void config_boxes_reset() {
  s_snes_rename_buf[0] = s_n64_rename_buf[0] = s_rename_buf[0] = 0;
  // An open request left set would bring up its dialog on the next draw.
  s_snes_rename_open = s_n64_rename_open = s_rename_open = false;
  s_n64_saved_until = 0;
}

void draw_config_profile_buttons(LauncherModel* m, const LauncherTheme& t, int player) {
  // The player indexes arrays in the model, so numbers outside 0 to 7 stop here.
  if (!m || player < 0 || player > 7) return;
  const bool ready = pad_ready(m, player);
  if (is_id(m, "snes")) {
    // Continues the line of the item drawn last, so the caller must draw the source combo directly
    // before.
    ImGui::SameLine();
    if (button("Save Profile", ImVec2(0, 0), ready)) launcher_binds_save_snes_gamepad(m, player + 1);
    launcher_tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine();
    if (button("Rename", ImVec2(0, 0), ready)) {
      // The dialog starts with the current name, cut to 63 bytes if longer.
      std::snprintf(s_snes_rename_buf, sizeof s_snes_rename_buf, "%s", m->pad_name[player]);
      s_snes_rename_open = true;
    }
    right_130();
    if (button("Delete Profile", ImVec2(130, 0), ready)) launcher_binds_delete_snes_gamepad(m, player + 1);
    launcher_tooltip("Forget this controller's saved profile. The mapping in use is not changed.");
    // Called on every frame, not just on the click, since an open modal has to be submitted each
    // time. Placed after the button, it opens in the frame of the click.
    rename_modal(m, player, "Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                 s_snes_rename_buf, &s_snes_rename_open, launcher_binds_rename_snes_gamepad);
  } else if (is_id(m, "n64")) {
    ImGui::SameLine();
    if (button("Save Profile", ImVec2(0, 0), ready)) {
      launcher_binds_save_n64_gamepad(m, player + 1);
      // A click at 10.0 s keeps the notice up until 12.5 s.
      s_n64_saved_until = ImGui::GetTime() + 2.5;
    }
    launcher_tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    if (ImGui::GetTime() < s_n64_saved_until) {
      ImGui::SameLine();
      text(t.text, "Input Profile Saved!");
    }
    ImGui::SameLine();
    if (button("Rename Gamepad", ImVec2(0, 0), ready)) {
      std::snprintf(s_n64_rename_buf, sizeof s_n64_rename_buf, "%s", m->pad_name[player]);
      s_n64_rename_open = true;
    }
    right_130();
    if (button("Delete Gamepad", ImVec2(130, 0), ready)) launcher_binds_delete_n64_gamepad(m, player + 1);
    launcher_tooltip("Forget this controller's saved mapping, name and deadzone.");
    rename_modal(m, player, "Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", s_n64_rename_buf,
                 &s_n64_rename_open, launcher_binds_rename_n64_gamepad);
  } else if (is_id(m, "psx")) {
    // An empty name is filled in before the Rename button below copies it. While the name stays
    // empty this runs again on the next frame.
    if (ready && !m->pad_name[player][0]) launcher_binds_hydrate_psx_pad_names(m);
    ImGui::SameLine();
    if (button("Rename Gamepad", ImVec2(0, 0), ready)) {
      std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_name[player]);
      s_rename_open = true;
    }
    right_130();
    if (button("Delete Gamepad", ImVec2(130, 0), ready)) launcher_binds_delete_psx_gamepad(m, player + 1);
    rename_modal(m, player, "Rename Gamepad", "Display name for this gamepad:", "##rename_pad", s_rename_buf,
                 &s_rename_open, launcher_binds_rename_psx_gamepad);
  }
}

void draw_config_console_boxes(LauncherModel* m, const LauncherTheme& t, int player) {
  if (!m || player < 0 || player > 7) return;
  // Called inside the conditions, so a box that is left out leaves no empty strip.
  auto gap = [&] { ImGui::Dummy(ImVec2(0, t.gap_s)); };
  // The 0-based player is compared with a number of ports: with 2 ports, players 0 and 1 get the
  // box.
  if (is_id(m, "n64") && player < launcher_model_pak_ports(m)) {
    gap();
    pak_box(m, t, player);
  }
  // Source 1 is the keyboard, with or without the mouse.
  if (m->offers_mouse && m->settings.input_source[player] == 1) {
    gap();
    mouse_box(m, t);
  }
  // Motion and camera settings are not kept per player, so their boxes appear in the first
  // player's view alone.
  if (m->offers_gyro && player == 0) {
    gap();
    motion_box(m, t);
  }
  if (player == 0 && camera_mod_enabled(m)) {
    gap();
    camera_box(m, t);
  }
}

void draw_config_zapper_box(LauncherModel* m, const LauncherTheme& t) {
  if (!m || !m->offers_zapper) return;
  ImGui::Dummy(ImVec2(0, t.gap_s));
  zapper_box(m, t);
}
