// PlayStation binding tables. The texts, duplicate marks and capture lines come from the
// PlayStation bindings logic; this unit only lays them out and turns clicks into captures.
#include "launcher/pages/launcher_pages_psx_binds.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_capture.h"
#include "launcher/util/launcher_i18n.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/binds/psx_pad_binds.h"

namespace {

// ImGui times until which "Input Profile Saved!" shows under each table.
double s_profile_saved_until = 0;
double s_kb_profile_saved_until = 0;

constexpr double kSavedShowSeconds = 2.5;

const char* button_name(const LauncherModel* m, int b) {
  const LauncherSystemProfile* p = m->profile;
  if (p && p->button_names && b < p->button_count && p->button_names[b]) return p->button_names[b];
  return "?";
}

// 90 pixels, widened to the widest button name plus 20.
float label_width(const LauncherModel* m) {
  float widest = 0;
  for (int b = 0; b < 24; ++b) widest = std::max(widest, ImGui::CalcTextSize(button_name(m, b)).x);
  return std::max(90.0f, widest + 20);
}

void text(const ImVec4& c, const char* s) {
  ImGui::TextColored(c, "%s", s);
  launcher_journal_item(s);
}

// A cell button whose visible text may repeat across rows: the id keeps them apart, the journal
// records the text.
bool cell(const char* label, const char* id, float width, const ImVec4* fill, const ImVec4* ink) {
  if (fill) ImGui::PushStyleColor(ImGuiCol_Button, *fill);
  if (ink) ImGui::PushStyleColor(ImGuiCol_Text, *ink);
  const bool pressed = ImGui::Button((std::string(label) + "##" + id).c_str(), ImVec2(width, 0));
  ImGui::PopStyleColor((fill ? 1 : 0) + (ink ? 1 : 0));
  launcher_journal_item(label);
  return pressed;
}

// The name of a cell, its width L and the gap to the cell's first button.
void cell_name(const LauncherTheme& t, const char* name, float label_w) {
  ImGui::AlignTextToFramePadding();
  text(t.text_muted, name);
  ImGui::SameLine(0, std::max(6.0f, label_w - ImGui::CalcTextSize(name).x));
}

// A capture that starts while the controller still holds an input waits for it to be let go.
void wait_for_release(LauncherModel* m, int player) {
  if (m->capturing && !launcher_input_gamepad_at_rest(m->pad_device[player])) m->release_pending = 1;
}

// "Save Profile" against the right edge of the box, or on the same line when already past it;
// 120 pixels, wider only when the font needs more for the label.
bool save_profile_button() {
  ImGui::SameLine();
  const float w = std::max(120.0f, ImGui::CalcTextSize(launcher_i18n_text("Save Profile")).x +
                                       2 * ImGui::GetStyle().FramePadding.x);
  const float x = ImGui::GetContentRegionMax().x - w;
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
  return launcher_button("Save Profile", ImVec2(w, 0));
}

// The buttons under a table, the capture line and the saved notice.
void table_footer(LauncherModel* m, const LauncherTheme& t, int player, bool pad) {
  ImGui::Spacing();
  if (launcher_button("Map All Bindings")) {
    launcher_model_begin_map_all(m);
    if (pad) wait_for_release(m, player);
  }
  ImGui::SameLine();
  if (launcher_button("Reset to Defaults")) launcher_binds_reset_player(m, player + 1);
  double& saved_until = pad ? s_profile_saved_until : s_kb_profile_saved_until;
  if (save_profile_button()) {
    if (pad)
      launcher_binds_save_psx_gamepad(m, player + 1);
    else
      launcher_binds_save_psx_keyboard(m, player + 1);
    saved_until = ImGui::GetTime() + kSavedShowSeconds;
  }
  char line[160];
  if (pad)
    psx_bind_pad_status(m, line, sizeof line);
  else
    psx_bind_key_status(m, line, sizeof line);
  if (line[0]) text(t.warn, line);
  if (ImGui::GetTime() < saved_until) text(t.text, "Input Profile Saved!");
}

// Every table cell in row-by-row order: the column c entry r of the layout.
template <typename Cell>
void layout_rows(const char* id, float column_width, Cell&& draw_cell) {
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings)) return;
  for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_width);
  for (int r = 0; r < 8; ++r) {
    ImGui::TableNextRow();
    for (int c = 0; c < 3; ++c) {
      ImGui::TableSetColumnIndex(c);
      const int b = kPsxGamepadBindOrder[c][r];
      ImGui::PushID(b);
      draw_cell(b);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

void gamepad_table(LauncherModel* m, const LauncherTheme& t, int player) {
  char line[160];
  std::snprintf(line, sizeof line, "GAMEPAD BINDINGS - PLAYER %d", player + 1);
  text(t.text, line);
  ImGui::Spacing();
  const float label_w = label_width(m);
  layout_rows("psx_pad_binds", label_w + 156, [&](int b) {
    cell_name(t, button_name(m, b), label_w);
    const bool cap = m->capturing && m->capture_pad && !m->assist_capture && m->capture_row == b;
    char label[64];
    psx_bind_pad_button_text(m, player, b, label, sizeof label);
    if (cell(label, "pad", 140, cap ? &t.accent : nullptr, nullptr)) {
      m->map_all = 0;
      launcher_model_begin_pad_capture(m, b);
      wait_for_release(m, player);
    }
  });
  table_footer(m, t, player, true);
}

bool key_capturing(const LauncherModel* m, int b, int slot) {
  return m->capturing && !m->capture_pad && !m->assist_capture && m->capture_row == b && m->capture_slot == slot;
}

bool bound(const char* cell_text) { return cell_text[0] && std::strcmp(cell_text, "(unbound)") != 0; }

void key_slot(LauncherModel* m, const LauncherTheme& t, int player, int b, int slot) {
  const char* stored = slot == 0 ? m->key_cells[player][b] : m->key_cells_alt[player][b];
  const bool cap = key_capturing(m, b, slot);
  const ImVec4* ink = nullptr;
  const char* label = cap ? "[ press... ]" : stored;
  if (!cap) {
    if (!bound(stored)) {
      label = slot == 0 ? "(unbound)" : "-";
      if (slot == 1) ink = &t.text_muted;
    } else if (psx_bind_cell_duplicate(m, player, stored)) {
      ink = &t.warn;
    }
  }
  if (cell(label, slot == 0 ? "key0" : "key1", 112, cap ? &t.accent : nullptr, ink)) {
    // A single rebind ends a "Map All Bindings" run.
    m->map_all = 0;
    launcher_model_begin_capture_slot(m, b, slot);
  }
  if (!launcher_capture_active(m) && bound(stored) && ImGui::IsItemClicked(ImGuiMouseButton_Right))
    launcher_binds_set_button_slot(m, player + 1, b, slot, 0);
  if (!cap) {
    char hint[320];
    psx_bind_slot_tooltip(m, player, b, slot, hint, sizeof hint);
    launcher_tooltip(hint);
  }
}

void keyboard_table(LauncherModel* m, const LauncherTheme& t, int player) {
  char line[160];
  std::snprintf(line, sizeof line, "KEYBOARD BINDINGS - PLAYER %d", player + 1);
  text(t.text, line);
  ImGui::SameLine(0, 0);
  text(t.text_muted, "  (click to rebind, right-click to clear; yellow = bound more than once)");
  ImGui::Spacing();
  const float label_w = label_width(m);
  layout_rows("psx_key_binds", label_w + 246, [&](int b) {
    cell_name(t, button_name(m, b), label_w);
    key_slot(m, t, player, b, 0);
    ImGui::SameLine(0, 6);
    key_slot(m, t, player, b, 1);
  });
  table_footer(m, t, player, false);
}

}  // namespace

void draw_psx_binding_tables(LauncherModel* m, const LauncherTheme& t, int player) {
  if (!m || player < 0 || player > 7) return;
  launcher_binds_refresh(m);
  const GrowBox box = grow_box_begin("cfg_binds", 0, true);
  if (psx_bind_pad_ready(m, player))
    gamepad_table(m, t, player);
  else
    keyboard_table(m, t, player);
  grow_box_end(box);
}

void psx_binding_tables_reset() { s_profile_saved_until = s_kb_profile_saved_until = 0; }
