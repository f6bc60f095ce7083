// The controller cards with their input-source list, the controller configuration view (binding
// editor with auto map) and the assist tools page with its shortcut bindings.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_snes.h"
#include "launcher/util/binds_ini.h"
#include "launcher/util/launcher_i18n.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_callbacks.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/launcher_pages_config_boxes.h"
#include "launcher/pages/launcher_pages_psx_binds.h"
#include "launcher/platform/launcher_textures.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/binds/psx_pad_binds.h"

// Builds the controller cards, the configuration view and the assist tools page with Dear ImGui,
// redrawn from LauncherModel on every frame. A card's Configure button opens the configuration
// view for m->config_player, and both places fill their source combo through
// draw_source_selectables. A click on a binding cell just begins a capture in the model; following
// frames show the waiting text for as long as the model says it is capturing. Auto map strings
// such captures together through the two variables here, so it advances only while the binding box
// of its player is being drawn.
int s_automap_i = -1;
// The player the run belongs to, 0-based. It is set and cleared together with s_automap_i, the
// next position to capture; -1 in both means no run. With another player's view open, the run
// waits.
int s_automap_player = -1;

namespace {

// system_id steps in only when id is null; an empty id is compared as it is. Without a profile no
// console matches.
bool is_id(const LauncherModel* m, const char* id) {
  const char* s = m->profile ? (m->profile->id ? m->profile->id : m->profile->system_id) : nullptr;
  return s && std::strcmp(s, id) == 0;
}

ImU32 col(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

void text_colored(const ImVec4& c, const char* text) {
  ImGui::TextColored(c, "%s", text);
  launcher_journal_item(text);
}

// A button whose label may repeat across rows: the id keeps it apart, the journal records the
// visible text.
bool cell_button(const char* label, const char* id, ImVec2 size, const ImVec4* colour = nullptr) {
  if (colour) ImGui::PushStyleColor(ImGuiCol_Button, *colour);
  // ImGui hashes the whole string, visible part included, so a cell's id changes along with its
  // text, for instance when a capture starts.
  const bool pressed = ImGui::Button((std::string(label) + "##" + id).c_str(), size);
  if (colour) ImGui::PopStyleColor();
  launcher_journal_item(label);
  return pressed;
}

// A null, empty or generic "Gamepad" name becomes "Controller". Otherwise the argument itself is
// returned, so the result lives no longer than the string passed in.
const char* pad_display_name(const char* name) {
  return !name || !*name || std::strcmp(name, "Gamepad") == 0 ? "Controller" : name;
}

// The sizes are checked too because the card divides by them to scale the picture.
bool texture_ok(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// One row of the source list. It owns copies of its texts, so rows can mix stored and connected
// pads. A stored pad that is not plugged in has instance_id -1, while the player's own selection
// keeps the model's device number.
struct SourceEntry {
  std::string guid;
  std::string name;
  int instance_id;
  bool connected;
};

// The result points into g_pads. Pads of the same model can share a GUID; the first one in the
// list is returned then.
const LauncherGamepadInfo* connected_with_guid(const char* guid) {
  if (!guid || !*guid) return nullptr;
  for (int i = 0; i < g_pad_count; ++i)
    if (std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  return nullptr;
}

// Applying the profile comes before the refresh, so that the refreshed cells show the new pad's
// mapping. The PlayStation refreshes even without a pad. Note the numbering: the PlayStation call
// takes the 0-based player, the SNES call player + 1.
void after_source_change(LauncherModel* m, int player, bool pad) {
  if (is_id(m, "psx")) {
    if (pad) launcher_binds_apply_psx_pad_profile(m, player);
    launcher_binds_refresh(m);
  } else if (pad && is_id(m, "n64")) {
    launcher_binds_refresh(m);
  } else if (pad && is_id(m, "snes")) {
    launcher_binds_apply_snes_pad_profile(m, player + 1);
    launcher_binds_refresh(m);
  }
}

// The local seat of a netplay match: the match record, else the local name among the members.
int netplay_seat(LauncherModel* m) {
  // Tries three sources in turn: the seat in the match record, the local name among the members,
  // and finally 1. The result counts from 1, ready for the card's title.
  const RecompLauncherCNetplayCallbacks* cb = m->netplay;
  if (!cb) return 1;
  if (cb->get_match_start) {
    RecompLauncherCNetplayMatchStart ms{};
    if (cb->get_match_start(cb->user_data, &ms) && ms.valid && ms.local_seat >= 0) return ms.local_seat + 1;
  }
  std::string local = m->settings.netplay_player_name;
  // The configured name wins; the host's default name is asked for only when that is empty, and a
  // null answer becomes an empty string.
  if (local.empty() && cb->default_player_name) {
    const char* d = cb->default_player_name(cb->user_data);
    local = d ? d : "";
  }
  if (cb->member_count && cb->get_member) {
    const int n = cb->member_count(cb->user_data);
    for (int i = 0; i < n; ++i) {
      RecompLauncherCNetplayMember mem{};
      if (!cb->get_member(cb->user_data, i, &mem)) continue;
      // A member with slot 2 sits at seat 3. A negative slot falls back to the place in the member
      // list.
      if (local == mem.name) return mem.slot >= 0 ? mem.slot + 1 : i + 1;
    }
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Controller labels

const char* settings_pad_button_label(int button) {
  // Renames five SDL button names to the PlayStation style; other names pass through unchanged.
  // The result is non-empty in each case, so callers can join it without checks.
  const char* s = binds_pad_button_name(button);
  if (!s || !*s) return "button";
  if (!std::strcmp(s, "back")) return "select";
  if (!std::strcmp(s, "leftstick")) return "l3";
  if (!std::strcmp(s, "rightstick")) return "r3";
  if (!std::strcmp(s, "leftshoulder")) return "l1";
  if (!std::strcmp(s, "rightshoulder")) return "r1";
  return s;
}

void settings_pad_label(int code, char* out, size_t size) {
  if (!out || size == 0) return;
  std::string text;
  // One number holds three kinds of binding: 1 to 99 is a single button, 100 to 999 an axis
  // direction, and from 1000 on a set of buttons held together. Zero and below mean unbound.
  if (code <= 0) {
    text = "(unbound)";
  } else if (code < 100) {
    text = settings_pad_button_label(code - 1);
  } else if (code < 1000) {
    // Two codes per axis: 100 is axis 0 minus, 101 axis 0 plus, and 105 gives 105 / 2 - 50 = 2, so
    // axis 2 plus.
    const char* axis = binds_pad_axis_name(code / 2 - 50);
    text = std::string(axis && *axis ? axis : "axis") + (code % 2 ? '+' : '-');
  } else {
    // After taking off 1000, bit i stands for button i: 1003 leaves 3 and names buttons 0 and 1,
    // joined by " + ". Unsigned, so that bit 31 can be tested by shifting.
    const unsigned bits = static_cast<unsigned>(code - 1000);
    for (int i = 0; i < 32; ++i) {
      if (!((bits >> i) & 1u)) continue;
      if (!text.empty()) text += " + ";
      text += settings_pad_button_label(i);
    }
    // Code 1000 has no bit set and reads as unbound.
    if (text.empty()) text = "(unbound)";
  }
  utf8_copy_cut(out, size, text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Controller cards

void draw_source_selectables(LauncherModel* m, int player) {
  if (player < 0 || player > 7) return;
  LauncherSettings& s = m->settings;
  // Taken once, so a pick made in this pass does not change which of the later rows counts as
  // selected until the next frame.
  const int src = s.input_source[player];
  if (ImGui::Selectable(launcher_i18n_text("None"), src == 0)) {
    launcher_model_set_source(m, player, 0, 0, nullptr, nullptr);
    // Source 0 is none, 1 the keyboard and 2 a gamepad. Only the PlayStation needs its binding
    // cells refreshed for a change without a pad.
    if (is_id(m, "psx")) launcher_binds_refresh(m);
  }
  launcher_journal_item("None");
  // For the first player of a game with mouse support the keyboard row splits in two. Both rows
  // are source 1 and differ in mouse_enabled.
  if (player == 0 && m->offers_mouse) {
    if (ImGui::Selectable(launcher_i18n_text("Keyboard + Mouse"), src == 1 && s.mouse_enabled))
      launcher_model_set_mouse_source(m, 1);
    launcher_journal_item("Keyboard + Mouse");
    if (ImGui::Selectable(launcher_i18n_text("Keyboard"), src == 1 && !s.mouse_enabled))
      launcher_model_set_mouse_source(m, 0);
    launcher_journal_item("Keyboard");
  } else {
    if (ImGui::Selectable(launcher_i18n_text("Keyboard"), src == 1)) {
      launcher_model_set_source(m, player, 1, 0, nullptr, nullptr);
      if (is_id(m, "psx")) launcher_binds_refresh(m);
    }
    launcher_journal_item("Keyboard");
  }

  bool any = false;
  // On the NES each connected device has its own row, even when two share a GUID. The other
  // consoles go by GUID, so identical pads merge into one row.
  if (is_id(m, "nes")) {
    for (int i = 0; i < g_pad_count; ++i) {
      const LauncherGamepadInfo& p = g_pads[i];
      bool sel = false;
      if (src == 2) {
        // pad_device_index holds the instance id plus 1, so that 0 can mean not set: instance 0 is
        // stored as 1. When it is not set, the GUID decides.
        if (s.pad_device_index[player] > 0)
          sel = s.pad_device_index[player] == p.instance_id + 1;
        else
          sel = s.pad_guid[player][0] && p.guid[0] && std::strcmp(s.pad_guid[player], p.guid) == 0;
      }
      // Two pads may carry the same name, so the index goes into the id.
      ImGui::PushID(i);
      if (ImGui::Selectable(p.name, sel)) launcher_model_set_source(m, player, 2, p.instance_id, p.name, p.guid);
      ImGui::PopID();
      launcher_journal_item(p.name);
      any = true;
    }
  } else {
    std::vector<SourceEntry> list;
    // Keeps a GUID from entering the list twice, whichever of the steps below finds it first.
    auto listed = [&](const char* guid) {
      for (const SourceEntry& e : list)
        if (e.guid == guid) return true;
      return false;
    };
    // The PlayStation list starts with the pads in its store, so one that is unplugged can still
    // be chosen.
    if (is_id(m, "psx")) {
      const int known = launcher_binds_psx_known_count();
      for (int k = 0; k < known && list.size() < 32; ++k) {
        char guid[40] = "", name[64] = "";
        // Entries that cannot be read, have no GUID or are already listed are skipped.
        if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name) || !guid[0] || listed(guid)) continue;
        SourceEntry e{guid, name, -1, false};
        if (const LauncherGamepadInfo* p = connected_with_guid(guid)) {
          e.instance_id = p->instance_id;
          e.connected = true;
          // A connected pad's own name replaces the stored one, unless the stored name is custom
          // or the device reports nothing better than "Gamepad".
          if (!launcher_binds_psx_name_is_custom(guid) && p->name[0] && std::strcmp(p->name, "Gamepad") != 0)
            e.name = p->name;
        }
        e.name = pad_display_name(e.name.c_str());
        list.push_back(e);
      }
      // Keeps the player's current pad in the list even when the store does not know it and it is
      // not connected.
      if (src == 2 && s.pad_guid[player][0] && !listed(s.pad_guid[player]) && list.size() < 32) {
        SourceEntry e{s.pad_guid[player], pad_display_name(m->pad_name[player]), m->pad_device[player], false};
        if (const LauncherGamepadInfo* p = connected_with_guid(s.pad_guid[player])) {
          e.instance_id = p->instance_id;
          e.connected = true;
        }
        list.push_back(e);
      }
    }
    // Adds connected pads not listed so far. For consoles other than the NES and PlayStation this
    // is the whole list.
    for (int i = 0; i < g_pad_count && list.size() < 32; ++i) {
      const LauncherGamepadInfo& p = g_pads[i];
      if (!p.guid[0] || listed(p.guid)) continue;
      list.push_back({p.guid, pad_display_name(p.name), p.instance_id, true});
    }
    // Only the players on show can claim a pad, so a selection left behind by a hidden player does
    // not block it.
    const int visible = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    for (size_t k = 0; k < list.size(); ++k) {
      const SourceEntry& e = list[k];
      const std::string label = e.connected ? e.name : e.name + " " + "(disconnected)";
      bool taken = false;
      for (int q = 0; q < visible; ++q)
        if (q != player && s.input_source[q] == 2 && e.guid == s.pad_guid[q]) taken = true;
      const bool sel = src == 2 && e.guid == s.pad_guid[player];
      ImGui::PushID(static_cast<int>(k) + 100);
      // A pad claimed by another visible player is shown but cannot be picked.
      ImGui::BeginDisabled(taken);
      if (ImGui::Selectable(label.c_str(), sel)) {
        // The model gets the new pad first, because after_source_change then works on that
        // player's current selection.
        launcher_model_set_source(m, player, 2, e.instance_id, e.name.c_str(), e.guid.c_str());
        after_source_change(m, player, true);
      }
      launcher_journal_item(label.c_str());
      ImGui::EndDisabled();
      ImGui::PopID();
      any = true;
    }
  }
  if (!any) {
    ImGui::BeginDisabled();
    ImGui::Selectable("(no gamepad connected)", false);
    launcher_journal_item("(no gamepad connected)");
    ImGui::EndDisabled();
  }
}

void draw_player_panel(LauncherModel* m, const LauncherTheme& t, int player, float width) {
  const LauncherSystemProfile* pr = m->profile;
  const LauncherSettings& s = m->settings;
  char id[16];
  std::snprintf(id, sizeof id, "player%d", player);
  const GrowBox box = grow_box_begin(id, width, true);
  const float cw = ImGui::GetContentRegionAvail().x;
  char title[64];
  // In netplay the first card belongs to the local player, so it shows the seat in the match
  // instead of 1.
  if (player == 0 && m->netplay_enabled)
    std::snprintf(title, sizeof title, "%s %d / %s", launcher_i18n_text("PLAYER"), netplay_seat(m),
                  launcher_i18n_text("NETPLAY"));
  else
    std::snprintf(title, sizeof title, "%s %d", launcher_i18n_text("PLAYER"), player + 1);
  eyebrow_tracked(title);
  launcher_journal_item(title);

  // A profile with its own pictures replaces the general one. The digital picture appears for pad
  // mode 2, and for the keyboard when the profile lists no modes.
  const bool pictures = pr && (pr->pad_analog_image || pr->pad_digital_image);
  const bool has_modes = pr && pr->pad_modes && pr->pad_mode_count > 0;
  const LauncherTexture* pic = &g_pad;
  if (pictures)
    pic = ((s.input_source[player] == 1 && !has_modes) || s.pad_mode[player] == 2) ? &g_pad_digital : &g_pad_analog;
  if (texture_ok(*pic)) {
    // The smaller factor fits the picture into 120 by 78 without distortion: 240 by 100 gives 0.5
    // and 0.78, so it is drawn at 120 by 50.
    const float k = std::min(120.0f / pic->width, 78.0f / pic->height);
    const ImVec2 sz(pic->width * k, pic->height * k);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (cw - sz.x) * 0.5f));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pic->id)), sz);
  } else {
    // Reserves the full picture area, so the controls below do not move up when there is no
    // texture.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (cw - 120) * 0.5f));
    ImGui::Dummy(ImVec2(120, 78));
  }
  ImGui::Dummy(ImVec2(0, 6));

  if (m->offers_pad_modes && m->pad_mode_per_player) {
    // Used when the profile lists no modes of its own; the ids 1 and 2 are what pad_mode stores.
    static const LauncherPadMode kPair[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const LauncherPadMode* modes = has_modes ? pr->pad_modes : kPair;
    const int count = has_modes ? std::min(8, static_cast<int>(pr->pad_mode_count)) : 2;
    // The gaps of 4 come off before the width is shared: 300 wide with 3 modes gives (300 - 8) /
    // 3, about 97. The count is at least 1, since has_modes demands a positive one.
    const float bw = (cw - (count - 1) * 4) / count;
    for (int i = 0; i < count; ++i) {
      if (i) ImGui::SameLine(0, 4);
      const bool current = s.pad_mode[player] == modes[i].id;
      // With the built-in pair, a keyboard cannot choose Analog. Modes from a profile are not
      // restricted this way.
      const bool off = !has_modes && s.input_source[player] == 1 && modes[i].id == 1;
      const ImVec4 n = current ? t.accent : t.control, h = off ? t.control : current ? t.accent : t.control_hover,
                   a = off ? t.control : t.accent;
      ImGui::PushStyleColor(ImGuiCol_Button, n);
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, h);
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, a);
      ImGui::PushStyleColor(ImGuiCol_Text, off ? t.text_muted : current ? t.on_accent : t.text);
      ImGui::BeginDisabled(off);
      if (cell_button(launcher_i18n_text(modes[i].label), ("mode" + std::to_string(i)).c_str(), ImVec2(bw, 28)))
        launcher_model_set_pad_mode(m, player, modes[i].id);
      ImGui::EndDisabled();
      // Must match the four colours pushed above.
      ImGui::PopStyleColor(4);
    }
    ImGui::Dummy(ImVec2(0, 6));
  }

  ImGui::SetNextItemWidth(cw);
  if (ImGui::BeginCombo("##src", launcher_i18n_text(launcher_model_player_src_label(m, player)))) {
    draw_source_selectables(m, player);
    ImGui::EndCombo();
  }
  launcher_journal_item("[source]");
  ImGui::Dummy(ImVec2(0, 4));
  const float bw = (cw - t.gap_s) / 2;
  if (cell_button(launcher_i18n_text("Configure"), "configure", ImVec2(bw, 32))) launcher_model_open_config(m, player);
  ImGui::SameLine(0, t.gap_s);
  const bool assigned = s.input_source[player] != 0;
  const char* status = launcher_i18n_text(assigned ? "connected" : "not assigned");
  const ImVec2 tl = ImGui::GetCursorScreenPos();
  const float half = std::max(0.0f, cw - bw - t.gap_s);
  const ImVec2 ts = ImGui::CalcTextSize(status);
  // Centres the dot and text as one piece in the right half: 10 for the dot, 8 for the gap, then
  // the text, which is why it starts at x0 + 18. If the half is too narrow, the piece starts at
  // its left edge.
  const float x0 = tl.x + std::max(0.0f, (half - (10 + 8 + ts.x)) * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec4 mc = assigned ? t.good : t.text_muted;
  // 16 is half the height of the Configure button, so the dot lines up with its middle.
  const ImVec2 c(x0 + 5, tl.y + 16);
  if (assigned)
    dl->AddCircleFilled(c, 5, col(mc));
  else
    dl->AddCircle(c, 5, col(mc), 0, 1.5f);
  ImGui::SetCursorScreenPos(ImVec2(x0 + 18, tl.y + (32 - ts.y) * 0.5f));
  text_colored(mc, status);
  if (player < launcher_model_pak_ports(m)) {
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(m, player, cw);
  }
  grow_box_end(box);
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme& t) {
  if (m->hide_controller_panel) return;
  const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
  const float gap = t.gap_m;
  const float w = ImGui::GetContentRegionAvail().x;
  // The gap is added to the width because the last card in a row has none after it. With 1000 wide
  // and a gap of 12, 1012 / 312 gives 3 cards of about 325 each. The clamp keeps at least one per
  // row and no more than there are players.
  const int per_row = std::clamp(static_cast<int>((w + gap) / (300 + gap)), 1, n);
  float cw = (w - (per_row - 1) * gap) / per_row;
  if (cw < 1) cw = w;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // An index divisible by per_row starts a new row. The spacer there is shortened by the item
      // spacing, which ImGui adds by itself.
      if (i % per_row)
        ImGui::SameLine(0, gap);
      else
        ImGui::Dummy(ImVec2(0, gap - ImGui::GetStyle().ItemSpacing.y));
    }
    char id[8];
    std::snprintf(id, sizeof id, "pc%d", i);
    // The cards repeat widget ids such as "configure", so each needs its own scope.
    ImGui::PushID(id);
    ImGui::BeginGroup();
    draw_player_panel(m, t, i, cw);
    ImGui::EndGroup();
    ImGui::PopID();
  }
  ImGui::PopStyleColor();
}

// ---------------------------------------------------------------------------------------------
// Assist shortcuts

bool assist_pad_column_available(const LauncherModel* m) {
  // Consoles other than the PlayStation show the column in all cases. The PlayStation needs player
  // 1 on a gamepad that is in the connected list, matched by instance id or by non-empty GUID.
  if (!m || !m->profile || !is_id(m, "psx")) return true;
  const LauncherSettings& s = m->settings;
  if (s.input_source[0] != 2 || g_pad_count <= 0) return false;
  for (int i = 0; i < g_pad_count; ++i) {
    if (g_pads[i].instance_id == m->pad_device[0]) return true;
    if (g_pads[i].guid[0] && s.pad_guid[0][0] && std::strcmp(g_pads[i].guid, s.pad_guid[0]) == 0) return true;
  }
  return false;
}

void draw_assist_pad_chord_hint(LauncherModel* m, const LauncherTheme& t) {
  if (!is_id(m, "psx")) return;
  // The first shortcut bound to a single button or axis, codes 1 to 999, brings up the hint once.
  // Combinations start at 1000 and need no hint.
  const int n = std::clamp(static_cast<int>(m->assist_count), 0, 8);
  for (int i = 0; i < n; ++i) {
    const int c = m->settings.assist_pads[i];
    if (c >= 1 && c <= 999) {
      ImGui::PushTextWrapPos(0);
      text_colored(t.text_muted,
                   "Single-button shortcuts fire with Select held; capture two buttons together for a chord without "
                   "Select.");
      ImGui::PopTextWrapPos();
      return;
    }
  }
}

namespace {

std::string assist_pad_text(const LauncherModel* m, int code) {
  char buf[96];
  settings_pad_label(code, buf, sizeof buf);
  // Single inputs work with Select held on the PlayStation, so the label says so: code 1 becomes
  // "select + " and the name of button 0. Code 1003 shows its two buttons without the prefix.
  if (is_id(m, "psx") && code >= 1 && code <= 999) return std::string("select + ") + buf;
  return buf;
}

std::string key_name(int code) {
  // A scancode with no name, null or empty, reads as unbound.
  const char* n = binds_scancode_name(code);
  return n && *n ? n : "(unbound)";
}

bool assist_capturing(const LauncherModel* m, int action, bool pad) {
  // The row number alone is not enough: ordinary bindings use capture_row as well, and the
  // keyboard and controller cells of one action share it.
  return m->capturing && m->assist_capture && m->capture_row == action && (m->capture_pad != 0) == pad;
}

void hidden_controller_line(const LauncherModel* m, const LauncherTheme& t) {
  text_colored(t.text_muted, m->settings.input_source[0] == 2
                                 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                 : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
}

int assist_actions(const LauncherModel* m) {
  // Without labels the count is 0, which hides the shortcut tables. The limit of 8 bounds the
  // loops over labels and bindings.
  return m->assist_labels ? std::clamp(static_cast<int>(m->assist_count), 0, 8) : 0;
}

}  // namespace

void draw_assist_tools(LauncherModel* m, const LauncherTheme& t) {
  const GrowBox box = grow_box_begin("assist_tools_page", 0, true);
  eyebrow_tracked(launcher_i18n_text("ASSIST TOOLS / CHEATS"));
  bool on = m->settings.assist_tools != 0;
  if (launcher_checkbox("Enable Assist Tools / Cheats", &on)) m->settings.assist_tools = on ? 1 : 0;
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushTextWrapPos(0);
  text_colored(t.text_muted, m->assist_note && *m->assist_note
                                 ? m->assist_note
                                 : "This optional host mode enables game-specific convenience features. The game "
                                   "window should disclose when it is active.");
  ImGui::PopTextWrapPos();
  // The slider starts at 2x or higher: a minimum of 0 or 1 becomes 2, while 3 stays 3.
  const int lo = m->fast_forward_min > 0 ? std::max(2, static_cast<int>(m->fast_forward_min)) : 2;
  const int hi = m->fast_forward_max;
  // With no more than one speed to choose from, the whole section is left out.
  if (lo < hi) {
    ImGui::Dummy(ImVec2(0, 8));
    text_colored(t.text, "FAST-FORWARD SPEED");
    text_colored(t.text_muted, "Target emulation speed while Fast-forward is held or latched.");
    ImGui::SetNextItemWidth(360);
    int v = m->settings.fast_forward_multiplier;
    if (ImGui::SliderInt("##assist_fast_forward_speed", &v, lo, hi, "%dx", ImGuiSliderFlags_AlwaysClamp))
      m->settings.fast_forward_multiplier = v;
    launcher_journal_item("[fast-forward speed]");
  }
  const int n = assist_actions(m);
  if (m->bindings_in_settings) {
    ImGui::Dummy(ImVec2(0, 8));
    if (n > 0) {
      // This changes the wording only; the same bindings are edited either way.
      const bool assist = m->offers_assist != 0;
      text_colored(t.text, assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
      text_colored(t.text_muted, assist ? "Global controls; they only operate while Assist Tools is enabled."
                                        : "Press a controller button or chord.");
      // Asked once per draw, because the column count, the headers, the cells and the note below
      // the table must all agree.
      const bool pad_col = assist_pad_column_available(m);
      if (ImGui::BeginTable("assist_binds", pad_col ? 3 : 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad_col) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        for (int i = 0; i < n; ++i) {
          ImGui::TableNextRow();
          ImGui::TableSetColumnIndex(0);
          ImGui::TextUnformatted(m->assist_labels[i] ? m->assist_labels[i] : "");
          ImGui::TableSetColumnIndex(1);
          const std::string k = assist_capturing(m, i, false) ? "[ press a key... ]" : key_name(m->settings.assist_keys[i]);
          // Unbound rows show the same text, so the action number goes into the id.
          if (cell_button(k.c_str(), ("ak" + std::to_string(i)).c_str(), ImVec2(170, 0)))
            launcher_model_begin_assist_capture(m, i, 0);
          if (pad_col) {
            ImGui::TableSetColumnIndex(2);
            const std::string p =
                assist_capturing(m, i, true) ? "[ press a button... ]" : assist_pad_text(m, m->settings.assist_pads[i]);
            if (cell_button(p.c_str(), ("ap" + std::to_string(i)).c_str(), ImVec2(170, 0)))
              launcher_model_begin_assist_capture(m, i, 1);
          }
        }
        ImGui::EndTable();
      }
      if (pad_col)
        draw_assist_pad_chord_hint(m, t);
      else
        hidden_controller_line(m, t);
      if (launcher_button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))
        launcher_model_reset_assist_bindings(m);
      if (m->capturing && m->assist_capture) text_colored(t.warn, "Listening... (Esc cancels, Backspace unbinds)");
    }
  }
  grow_box_end(box);
}

void draw_assist_shortcut_box(LauncherModel* m, const LauncherTheme& t) {
  // The same bindings as on the assist tools page, edited from the configuration view. A capture
  // begun in one shows its waiting text in the other too, since the state lives in the model.
  const int n = assist_actions(m);
  if (n <= 0) return;
  const bool assist = m->offers_assist != 0;
  const GrowBox box = grow_box_begin("cfg_assist_binds", 0, true);
  text_colored(t.text, assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
  ImGui::SameLine();
  text_colored(t.text_muted, assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
  // Fixed for this draw, so the table's columns and the note under it stay in step.
  const bool pad_col = assist_pad_column_available(m);
  if (ImGui::BeginTable("controller_assist_binds", pad_col ? 3 : 2,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad_col) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int i = 0; i < n; ++i) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted(m->assist_labels[i] ? m->assist_labels[i] : "");
      ImGui::TableSetColumnIndex(1);
      const std::string k = assist_capturing(m, i, false) ? "[ key... ]" : key_name(m->settings.assist_keys[i]);
      if (cell_button(k.c_str(), ("cak" + std::to_string(i)).c_str(), ImVec2(-1, 0)))
        launcher_model_begin_assist_capture(m, i, 0);
      if (pad_col) {
        ImGui::TableSetColumnIndex(2);
        const std::string p = assist_capturing(m, i, true) ? "[ button... ]" : assist_pad_text(m, m->settings.assist_pads[i]);
        if (cell_button(p.c_str(), ("cap" + std::to_string(i)).c_str(), ImVec2(-1, 0)))
          launcher_model_begin_assist_capture(m, i, 1);
      }
    }
    ImGui::EndTable();
  }
  if (pad_col)
    draw_assist_pad_chord_hint(m, t);
  else
    hidden_controller_line(m, t);
  if (m->capturing && m->assist_capture) text_colored(t.warn, "Listening... (Esc cancels, Backspace unbinds)");
  grow_box_end(box);
}

// ---------------------------------------------------------------------------------------------
// Controller configuration view

namespace {

void draw_source_box(LauncherModel* m, const LauncherTheme& t, int player) {
  const GrowBox box = grow_box_begin("cfg_src", 0, true);
  char title[64];
  std::snprintf(title, sizeof title, "%s %d", launcher_i18n_text("CONTROLLER - PLAYER"), player + 1);
  text_colored(t.text, title);
  ImGui::Spacing();
  ImGui::AlignTextToFramePadding();
  text_colored(t.text_muted, launcher_i18n_text("Input source"));
  ImGui::SameLine(0, t.gap_m);
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", launcher_i18n_text(launcher_model_player_src_label(m, player)))) {
    draw_source_selectables(m, player);
    ImGui::EndCombo();
  }
  launcher_journal_item("[input source]");
  // These buttons continue the combo's line with SameLine, so no other widget may be drawn in
  // between.
  draw_config_profile_buttons(m, t, player);
  ImGui::AlignTextToFramePadding();
  text_colored(t.text_muted, launcher_i18n_text("Deadzone"));
  ImGui::SameLine(0, t.gap_m);
  ImGui::SetNextItemWidth(240);
  int dz = m->settings.deadzone[player];
  // The range follows the stored value before the slider moves it, so a deadzone above 50 can
  // still be shown and edited.
  const int top = deadzone_slider_max(dz);
  if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, player, dz);
  launcher_journal_item("[deadzone]");
  grow_box_end(box);
}

bool key_capturing(const LauncherModel* m, int button, int slot) {
  // Pad and assist captures also use capture_row; without these tests, capturing assist action 3
  // would light up button 3 as well.
  return m->capturing && !m->capture_pad && !m->assist_capture && m->capture_row == button && m->capture_slot == slot;
}

void draw_binding_box(LauncherModel* m, const LauncherTheme& t, int player) {
  const LauncherSystemProfile* pr = m->profile;
  const LauncherSettings& s = m->settings;
  // Decides where bindings live: as number codes in the model's settings, or in the binding store,
  // with their text ready in key_cells and pad_cells. The store's cells can have more than one key
  // per button.
  const bool kept = m->bindings_in_settings != 0;
  const int slots = kept ? 1 : std::max(1, pr ? static_cast<int>(pr->key_slots) : 1);
  const bool offers_pad = pr && pr->offers_controller_bindings;
  // Pad cells need a gamepad as the source in both cases; with the binding store the profile must
  // offer controller bindings too.
  const bool pad_cells = kept ? s.input_source[player] == 2 : offers_pad && s.input_source[player] == 2;
  // Has to come before the cells are read below.
  launcher_binds_refresh(m);
  const GrowBox box = grow_box_begin("cfg_binds", 0, true);
  char title[64];
  std::snprintf(title, sizeof title, kept || offers_pad ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d",
                player + 1);
  text_colored(t.text, title);
  ImGui::Spacing();

  const int count = launcher_model_active_button_count(m, player);
  std::vector<const char*> names(static_cast<size_t>(count));
  float widest = 0;
  for (int i = 0; i < count; ++i) {
    // Buttons beyond the profile's names use the general ones. A null name becomes an empty
    // string, because it is measured and drawn later.
    names[i] = pr && pr->button_names && i < pr->button_count ? pr->button_names[i] : launcher_button_name(i);
    if (!names[i]) names[i] = "";
    // Measures the translated text, as that is what the grid has to fit.
    widest = std::max(widest, ImGui::CalcTextSize(launcher_i18n_text(names[i])).x);
  }
  const BindGrid grid = binding_grid(ImGui::GetContentRegionAvail().x, widest, slots,
                                     pr ? pr->grid_order : nullptr, pr ? pr->grid_cols : 0, pr ? pr->grid_rows : 0,
                                     count);
  if (ImGui::BeginTable("binds", grid.columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < grid.columns; ++c)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, grid.column_width);
    for (size_t k = 0; k < grid.order.size(); ++k) {
      // The table fills row by row, while b is the button's index in the bindings. Pushing b as
      // the id keeps apart the cells that reuse "pad" and "key".
      const int b = grid.order[k];
      ImGui::TableNextColumn();
      ImGui::PushID(b);
      const char* name = launcher_i18n_text(names[b]);
      ImGui::AlignTextToFramePadding();
      text_colored(t.text_muted, name);
      // Pads the name to the common label width so the buttons line up: with a width of 100 and a
      // name of 60 the gap is 40. It is never below 6.
      ImGui::SameLine(0, std::max(6.0f, grid.label_width - ImGui::CalcTextSize(name).x));
      if (pad_cells) {
        const bool cap = m->capturing && m->capture_pad && !m->assist_capture && m->capture_row == b;
        std::string label;
        if (cap) {
          label = "[ press a button... ]";
        } else if (kept) {
          char buf[96];
          settings_pad_label(s.pad_binds[player][b], buf, sizeof buf);
          label = buf;
        } else {
          label = m->pad_cells[player][b][0] ? m->pad_cells[player][b] : "(unbound)";
        }
        if (cell_button(label.c_str(), "pad", ImVec2(grid.button_width, 0), cap ? &t.accent : nullptr))
          launcher_model_begin_pad_capture(m, b);
      } else if (slots == 1) {
        const bool cap = key_capturing(m, b, 0);
        std::string label;
        if (cap)
          label = "[ press a key... ]";
        else if (kept)
          label = key_name(s.key_binds[player][b]);
        else
          label = m->key_cells[player][b];
        if (cell_button(label.c_str(), "key", ImVec2(grid.button_width, 0), cap ? &t.accent : nullptr))
          launcher_model_begin_capture(m, b);
      } else {
        // Stops at two because the model has text for just a main and an alternative key.
        for (int slot = 0; slot < slots && slot < 2; ++slot) {
          if (slot) ImGui::SameLine(0, 6);
          const bool cap = key_capturing(m, b, slot);
          const char* cell = slot == 0 ? m->key_cells[player][b] : m->key_cells_alt[player][b];
          const std::string label = cap ? "[ press a key... ]" : cell;
          if (cell_button(label.c_str(), slot ? "key1" : "key0", ImVec2(grid.button_width, 0), cap ? &t.accent : nullptr))
            launcher_model_begin_capture_slot(m, b, slot);
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  // Auto map: one capture after another, in the grid's order.
  ImGui::Spacing();
  // With an order table, binding_grid has checked that columns times rows equals the button count.
  const int total = grid.order_table ? grid.columns * grid.rows : count;
  // Walks the profile's table as it is stored, column by column, so the run goes down each column,
  // although the cells are drawn row by row.
  auto button_at = [&](int p) { return grid.order_table ? grid.order_table[p] : p; };
  const int instance = m->pad_device[player];
  const bool has_pad = pad_cells && instance >= 0 && s.input_source[player] == 2;
  // The model's reset takes the 0-based player, the binding store's takes player + 1.
  auto reset = [&] {
    if (kept)
      launcher_model_reset_player_bindings(m, player);
    else
      launcher_binds_reset_player(m, player + 1);
  };
  if (s_automap_i >= 0 && s_automap_player == player) {
    // ImGui key functions that use KeyMap expect the backend's own key index, so Escape is
    // translated first. The false argument ignores key repeat.
    const int esc = ImGui::GetIO().KeyMap[ImGuiKey_Escape];
    if (ImGui::IsKeyPressed(esc, false)) {
      // Tested before the capturing state, so Escape ends the entire run and not just the current
      // step.
      s_automap_i = s_automap_player = -1;
    } else if (!m->capturing) {
      // Waits until the pad is released; otherwise a button still held from the last step would be
      // taken for the next one. Keyboard runs do not wait.
      const bool ready = !has_pad || launcher_input_gamepad_at_rest(instance);
      if (ready) {
        const int p = s_automap_i;
        if (p < total) {
          const int b = button_at(p);
          if (pad_cells)
            launcher_model_begin_pad_capture(m, b);
          else
            launcher_model_begin_capture(m, b);
          // Moves on as soon as the capture begins, so during a capture the current step is
          // s_automap_i - 1. With 12 buttons it reaches 12 while the last one is captured, and the
          // next idle frame clears the run.
          s_automap_i = p + 1;
        } else {
          s_automap_i = s_automap_player = -1;
        }
      }
    }
  }
  // Tested again, because the step above may have ended the run in this frame.
  if (s_automap_i >= 0 && s_automap_player == player) {
    if (launcher_button("Cancel Auto Map")) s_automap_i = s_automap_player = -1;
    ImGui::SameLine();
    if (launcher_button("Reset to Defaults")) reset();
    if (has_pad && !m->capturing && !launcher_input_gamepad_at_rest(instance)) {
      text_colored(t.warn, "Auto Map - release the controller to continue");
    } else {
      // Back to the step in progress: 1 shows as "1/12" and names position 0. Before the first
      // capture p is -1, and the next line uses position 0 instead.
      const int p = s_automap_i - 1;
      const int b = button_at(p >= 0 && p < total ? p : 0);
      char line[128];
      // An index outside the names leaves the button's name blank.
      std::snprintf(line, sizeof line, "Auto Map %d/%d - press %s%s", s_automap_i, total,
                    b >= 0 && b < count ? launcher_i18n_text(names[b]) : "", pad_cells ? " on the controller" : "");
      text_colored(t.accent, line);
    }
  } else {
    if (launcher_button("Auto Map All")) {
      // This only arms the run; the first capture begins when the box is next drawn.
      s_automap_i = 0;
      s_automap_player = player;
    }
    ImGui::SameLine();
    if (launcher_button("Reset to Defaults")) reset();
    if (m->capturing) text_colored(t.warn, "Listening... (Esc cancels, Backspace unbinds)");
  }
  grow_box_end(box);
}

}  // namespace

// A stored 60 opens the range up to 100, while 50 keeps it at 50. Once the value is dragged back
// to 50 or less, the next frame shrinks the range again.
int deadzone_slider_max(int deadzone) { return deadzone > 50 ? 100 : 50; }

BindGrid binding_grid(float avail_width, float widest_name, int key_slots, const int32_t* order, int order_cols,
                      int order_rows, int button_count) {
  BindGrid g;
  // A widest name of 90 gives 110, one of 30 gives the minimum of 70.
  g.label_width = std::max(70.0f, widest_name + 20);
  const bool one = key_slots <= 1;
  // Both sums leave 16 to spare beside the buttons: 160 + 16 for one key, and two of 118 with 6
  // between them plus 16 for two.
  g.column_width = g.label_width + (one ? 176 : 258);
  g.button_width = one ? 160 : 118;
  // The table is used only when it has exactly one place per button; otherwise reading it could
  // run past its end or leave buttons out.
  if (order && order_cols > 0 && order_rows > 0 && order_cols * order_rows == button_count) {
    g.columns = order_cols;
    g.rows = order_rows;
    // Keeps the caller's pointer, so the profile's table has to outlive the grid.
    g.order_table = order;
    // Turns the column-wise table into row-wise drawing order: with 2 columns and 3 rows the
    // entries are taken as 0, 3, 1, 4, 2, 5.
    for (int k = 0; k < button_count; ++k) g.order.push_back(order[k / order_cols + (k % order_cols) * order_rows]);
  } else {
    // As many columns as fit, from 1 to 4: 900 wide with columns of 286 gives 3.
    g.columns = std::clamp(static_cast<int>(avail_width / g.column_width), 1, 4);
    // Rounds up, so 14 buttons in 3 columns need 5 rows.
    g.rows = (button_count + g.columns - 1) / g.columns;
    for (int k = 0; k < button_count; ++k) g.order.push_back(k);
  }
  return g;
}

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& t) {
  // The clamp protects the per-player arrays that the boxes index with this number.
  const int player = std::clamp(static_cast<int>(m->config_player), 0, 7);
  draw_source_box(m, t, player);
  draw_config_console_boxes(m, t, player);
  // Leaves out everything below as well, the Zapper box and the assist shortcuts included.
  if (m->hide_bindings) return;
  ImGui::Dummy(ImVec2(0, t.gap_s));
  // The PlayStation has its own binding tables, so the auto map in draw_binding_box does not run
  // for it.
  if (is_id(m, "psx"))
    draw_psx_binding_tables(m, t, player);
  else
    draw_binding_box(m, t, player);
  draw_config_zapper_box(m, t);
  // Tested here as well, so that no gap is left when there are no shortcuts to show.
  if (assist_actions(m) > 0) {
    ImGui::Dummy(ImVec2(0, t.gap_s));
    draw_assist_shortcut_box(m, t);
  }
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme& t) { draw_controller_config_view(m, t); }
