// The Transfer Pak panel with the per-port pak-kind combo, and the solar sensor panel.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/util/launcher_i18n.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/platform/launcher_textures.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

// Draws two launcher panels with immediate-mode ImGui: one box per port that holds a Transfer Pak,
// and the solar sensor settings. Each frame the widgets are rebuilt from the model's settings, and
// clicks go back through launcher_model_ setters, so the model stays the source of truth. This
// table ties a pak kind to its label and body drawer; a null body means the port has nothing to
// show, which is how ports are filtered for the Transfer Pak panel. The only state kept here
// between frames is the edit flags and text buffers of the two solar text rows.
const PakKind kPakKinds[2] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

namespace {

// Passes the text through "%s", so a percent sign in a title or file name is not read as a format.
void text_colored(const ImVec4& c, const char* text) {
  ImGui::TextColored(c, "%s", text);
  launcher_journal_item(text);
}

bool ok(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// The texture scaled into w x h keeping its aspect; the bare space without it.
void fit_image(const LauncherTexture& t, float w, float h) {
  // The placeholder takes the full w x h, so a missing texture leaves its space reserved.
  if (!ok(t)) {
    ImGui::Dummy(ImVec2(w, h));
    return;
  }
  // The smaller ratio wins so both sides fit: a 176x112 texture in an 88x112 box gives k =
  // min(0.5, 1) = 0.5 and is drawn at 88x56.
  const float k = std::min(w / t.width, h / t.height);
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)), ImVec2(t.width * k, t.height * k));
}

// Returns a pointer into path, not a copy, so it lives only as long as path. Both slash kinds
// count; a path ending in a slash gives an empty string.
const char* base_name(const char* path) {
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

// The result serves both as an index into kPakKinds and as a value compared with PakKind::kind, so
// each entry's kind must equal its position.
int current_kind(const LauncherModel* m, int port) { return launcher_model_tpak_enabled(m, port) ? 1 : 0; }

// Edit state outlives the frame, since the widgets are redrawn each time. Each row has its own
// flag and buffer, so both can be open at once.
bool s_zip_editing = false;
char s_zip_buf[16] = "";
bool s_cc_editing = false;
char s_cc_buf[8] = "";

void row_label(const char* label, const LauncherTheme& t) {
  ImGui::AlignTextToFramePadding();
  text_colored(t.text_muted, launcher_i18n_text(label));
  ImGui::SameLine(0, t.gap_m);
}

void right_align(float w) {
  // The max keeps the cursor from moving back over what is already on the line when the panel is
  // narrow.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - w));
}

// One editable text row: the value (or its placeholder), Edit; or the field with Save/Cancel.
void edit_row(LauncherModel* m, const LauncherTheme& t, const char* label, const char* value, const char* empty,
              bool* editing, char* buf, size_t size, const char* field, float min_w, const char* suffix,
              void (*save)(LauncherModel*, const char*)) {
  row_label(label, t);
  // ImGui hides the text after "##" but hashes it into the ID, so the Edit, Save and Cancel
  // buttons of two rows in one panel don't collide.
  const std::string edit = std::string(launcher_i18n_text("Edit")) + "##" + suffix;
  const std::string sv = std::string(launcher_i18n_text("Save")) + "##" + suffix;
  const std::string cancel = std::string(launcher_i18n_text("Cancel")) + "##" + suffix;
  if (!*editing) {
    if (value[0])
      text_colored(t.text, value);
    else
      text_colored(t.text_muted, empty);
    ImGui::SameLine();
    right_align(78);
    if (ImGui::Button(edit.c_str(), ImVec2(78, 28))) {
      // Editing works on a copy seeded here; the setting stays as it was until save is called.
      utf8_copy_cut(buf, size, value);
      *editing = true;
    }
    launcher_journal_item(edit.c_str());
    return;
  }
  // Leaves room for two 78 px buttons and two gaps: with 400 px free and a gap of 8, the field
  // gets 400 - 156 - 16 = 228. min_w is the floor.
  ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * t.gap_s));
  const bool enter = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
  launcher_journal_item((std::string("[") + suffix + " field]").c_str());
  ImGui::SameLine(0, t.gap_s);
  const bool pressed = ImGui::Button(sv.c_str(), ImVec2(78, 28));
  launcher_journal_item(sv.c_str());
  if (enter || pressed) {
    save(m, buf);
    *editing = false;
  }
  ImGui::SameLine(0, t.gap_s);
  // Cancel only drops the flag; the leftover text in buf is overwritten the next time Edit is
  // pressed.
  if (ImGui::Button(cancel.c_str(), ImVec2(78, 28))) *editing = false;
  launcher_journal_item(cancel.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Transfer Pak

int avail_tpak(const LauncherModel* m) {
  const int ports = launcher_model_pak_ports(m);
  for (int p = 0; p < ports; ++p)
    if (kPakKinds[current_kind(m, p)].body) return 1;
  return 0;
}

void pak_kind_picker(LauncherModel* m, int port, float width) {
  ImGui::PushID("pak");
  // The port in the ID stack keeps the combos of different ports apart, as they share one label.
  ImGui::PushID(port);
  const int cur = current_kind(m, port);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", launcher_i18n_text(kPakKinds[cur].label))) {
    for (const PakKind& k : kPakKinds) {
      // Toggling can stand for choosing because there are just two kinds. Picking the current one
      // again must do nothing, or the toggle would switch to the other.
      if (ImGui::Selectable(launcher_i18n_text(k.label), k.kind == cur) && k.kind != cur)
        launcher_model_toggle_tpak(m, port);
      launcher_journal_item(k.label);
    }
    ImGui::EndCombo();
  }
  launcher_journal_item("[pak kind]");
  ImGui::PopID();
  ImGui::PopID();
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme& t, int port) {
  const LauncherSettings& s = m->settings;
  // Everything down to the save section is placed by offsets from this origin, with a 100 px
  // picture column on the left and text from xt on.
  const ImVec2 o = ImGui::GetCursorPos();
  const float d = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
  // With 300 px available, d is 300 and the text column 200; with 150 px it stays at 80 instead of
  // shrinking to 50.
  const float a = std::max(80.0f, d - 100);
  const float xt = o.x + 100;
  // Taken once per frame, so after Remove is clicked the rest of this frame still draws the layout
  // for an inserted cartridge.
  const bool cart = s.tpak_rom[port][0] != 0;
  const bool inspected = m->pak_inspected[port] != 0;
  const LauncherPakInfo& info = m->pak_info[port];
  fit_image(g_tpak, 88, 112);
  ImGui::SetCursorPos(ImVec2(xt, o.y));
  const unsigned kind = info.cart_kind;
  // Kinds 1 to 4 index g_cart directly; the range check sends any other value, or a cartridge not
  // yet inspected, to the generic icon in slot 0.
  fit_image(cart && inspected && kind >= 1 && kind <= 4 ? g_cart[kind] : g_cart[0], 28, 28);
  launcher_journal_item(cart && inspected && kind >= 1 && kind <= 4 ? "[cartridge icon]" : "[generic cartridge icon]");
  char line[192];
  ImGui::SetCursorPos(ImVec2(xt + 32, o.y + 2));
  if (cart) {
    // The file name stands in until inspection yields a title.
    elide_left(inspected && info.title[0] ? info.title : base_name(s.tpak_rom[port]), a - 32, line, 128);
    text_colored(t.text, line);
  } else {
    elide_left(launcher_i18n_text("Empty"), a - 32, line, 128);
    text_colored(t.text_muted, line);
  }
  ImGui::SetCursorPos(ImVec2(xt + 32, o.y + 2 + ImGui::GetTextLineHeight() + 4));
  char detail[96];
  if (cart && inspected && info.detail[0]) {
    if (info.cart_id[0])
      std::snprintf(detail, sizeof detail, "%s  \xC2\xB7  ID %s", info.detail, info.cart_id);
    else
      utf8_copy_cut(detail, sizeof detail, info.detail);
  } else {
    std::snprintf(detail, sizeof detail, "%s", cart ? "No save data" : "No cartridge");
  }
  elide_left(detail, a - 32, line, 128);
  text_colored(t.text_muted, line);
  ImGui::SetCursorPos(ImVec2(xt, o.y + 48));
  const char* insert = launcher_i18n_text(cart ? "Change cartridge..." : "Insert cartridge...");
  if (ImGui::Button(insert, ImVec2(a, 28)))
    ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 [m, port](const char* p) {
                   if (p) launcher_model_set_tpak_rom(m, port, p);
                 });
  launcher_journal_item(cart ? "Change cartridge..." : "Insert cartridge...");
  if (!cart) {
    ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
    return;
  }
  ImGui::SetCursorPos(ImVec2(xt, o.y + 80));
  if (ImGui::Button(launcher_i18n_text("Remove"), ImVec2(a, 26))) {
    launcher_model_clear_tpak(m, port);
    // The port keeps its Transfer Pak, now empty.
    if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
  }
  launcher_journal_item("Remove");
  ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
  text_colored(t.text_muted, launcher_i18n_text("Battery save"));
  elide_left(s.tpak_save[port][0] ? base_name(s.tpak_save[port]) : "Default (runtime chooses)", d, line, 160);
  text_colored(t.text, line);
  // Two buttons and the gap fill d: 300 wide with a gap of 8 gives 146 each.
  const float bw = (d - t.gap_s) / 2;
  if (ImGui::Button(launcher_i18n_text("Browse save..."), ImVec2(bw, 26)))
    ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, port](const char* p) {
      if (p) launcher_model_set_tpak_save(m, port, p);
    });
  launcher_journal_item("Browse save...");
  ImGui::SameLine(0, t.gap_s);
  // An empty path stands for the default, which the line above the buttons then shows.
  if (ImGui::Button(launcher_i18n_text("Use default"), ImVec2(bw, 26))) launcher_model_set_tpak_save(m, port, "");
  launcher_journal_item("Use default");
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme& t) {
  int ports[4];
  int n = 0;
  const int count = launcher_model_pak_ports(m);
  for (int p = 0; p < count && n < 4; ++p)
    if (kPakKinds[current_kind(m, p)].body) ports[n++] = p;
  // Besides skipping an empty panel, this keeps n at 1 or more, which the clamp below needs for a
  // valid range.
  if (n == 0) return;
  const float w = ImGui::GetContentRegionAvail().x, gap = t.gap_m;
  // Fits as many 300 px columns as possible: w = 640 and gap = 10 give 650 / 310, so 2 columns of
  // 315 px. A width under 300 still gives 1.
  const int cols = std::clamp(static_cast<int>((w + gap) / (300 + gap)), 1, n);
  float cw = (w - (cols - 1) * gap) / cols;
  if (cw < 1) cw = w;
  for (int k = 0; k < n; ++k) {
    if (k > 0) {
      // With 2 columns and 3 ports, box 1 goes beside box 0 and box 2 starts a new row.
      if (k % cols)
        ImGui::SameLine(0, gap);
      else
        ImGui::Dummy(ImVec2(0, gap - ImGui::GetStyle().ItemSpacing.y));
    }
    const int port = ports[k];
    char id[8];
    std::snprintf(id, sizeof id, "pak%d", port);
    ImGui::PushID(port);
    // Grouping makes the whole box one layout item, so SameLine can set the next box beside it.
    ImGui::BeginGroup();
    const GrowBox box = grow_box_begin(id, cw, true);
    const PakKind& kind = kPakKinds[current_kind(m, port)];
    char title[64];
    std::snprintf(title, sizeof title, "%s %d - %s", launcher_i18n_text("PLAYER"), port + 1,
                  launcher_i18n_text(kind.label));
    // Changes ASCII letters only; the bytes of multi-byte UTF-8 characters lie outside a to z, so
    // translated labels stay intact.
    for (char* c = title; *c; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    eyebrow_tracked(title);
    launcher_journal_item(title);
    // Safe to call without a null check, as only ports whose kind has a body were collected.
    kind.body(m, t, port);
    grow_box_end(box);
    ImGui::EndGroup();
    ImGui::PopID();
  }
}

// ---------------------------------------------------------------------------------------------
// Solar sensor

void panel_solar_draw(LauncherModel* m, const LauncherTheme& t) {
  const LauncherSettings& s = m->settings;
  const GrowBox box = grow_box_begin("solar", 0, true);
  eyebrow_tracked(launcher_i18n_text("SOLAR SENSOR"));
  row_label("Light source", t);
  const bool live = s.solar_source == 0;
  // Room for two 96 px buttons and the gap between them.
  right_align(192 + t.gap_s);
  if (ImGui::Button(live ? "Live \xE2\x9C\x93##solarlive" : "Live##solarlive", ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 0);
  launcher_journal_item(live ? "Live \xE2\x9C\x93" : "Live");
  launcher_tooltip("Read the current sunlight where you are.");
  ImGui::SameLine(0, t.gap_s);
  if (ImGui::Button(!live ? "Fixed \xE2\x9C\x93##solarfixed" : "Fixed##solarfixed", ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 1);
  launcher_journal_item(!live ? "Fixed \xE2\x9C\x93" : "Fixed");
  launcher_tooltip("Hold a chosen level. Makes no network request.");
  ImGui::Dummy(ImVec2(0, 4));
  if (s.solar_source == 1) {
    row_label("Level", t);
    right_align(200);
    ImGui::SetNextItemWidth(200);
    // The slider edits a local copy, and the setter runs only in frames where the value changes.
    int v = s.solar_manual_step;
    if (ImGui::SliderInt("##solarlevel", &v, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, v);
    launcher_journal_item("[solar level]");
  } else {
    edit_row(m, t, "Postal code", s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", &s_zip_editing, s_zip_buf,
             sizeof s_zip_buf, "##solarzip", 80, "zip", launcher_model_set_solar_zip);
    ImGui::Dummy(ImVec2(0, 4));
    edit_row(m, t, "Country", s.solar_country, "us", &s_cc_editing, s_cc_buf, sizeof s_cc_buf, "##solarcc", 60, "cc",
             launcher_model_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    row_label("Full sun", t);
    right_align(200);
    ImGui::SetNextItemWidth(200);
    // Zero or less counts as unset and shows as 900, but that figure is not stored until the
    // slider is moved.
    int v = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
    if (ImGui::SliderInt("##solarfullsun", &v, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, v);
    launcher_journal_item("[full sun]");
    launcher_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
  }
  grow_box_end(box);
}
