// The game panel (picture, verdict, meta table, Browse, save row), the system (BIOS) panel and
// the save panel with its save row and memory-card columns.
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/file_io.h"
#include "launcher/platform/launcher_files.h"
#include "launcher/util/launcher_i18n.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/platform/launcher_textures.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// UTF-8 bytes of the one-character ellipsis. elide_right adds it to shortened text, and returns it
// alone when not even one character fits beside it.
const char kEllipsis[] = "\xE2\x80\xA6";

// Null and empty paths give false without a stat call. stat follows symbolic links, so a link to a
// file passes, while a folder, a device or a dangling link does not.
bool is_regular_file(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

const char* noun_of(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// Kind 1 switches the game panel to its disc layout: the verdict block with its checklist, more
// reserved height and no separate Region row. A model without a profile gets the cartridge layout.
bool disc_based(const LauncherModel* m) { return m->profile && m->profile->kind == 1; }

// Must hold before a texture's sides are used in a ratio, since the fitting code here divides by
// width and height. An id with no known size fails the test as well.
bool texture_ok(const LauncherTexture& t) { return t.id != 0 && t.width >= 1 && t.height >= 1; }

ImTextureID tex_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

ImU32 col(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

// Text drawn and recorded in the journal, so pages can be checked for what they say.
void text_colored(const ImVec4& c, const char* text) {
  ImGui::TextColored(c, "%s", text);
  launcher_journal_item(text);
}

void vgap(float h) { ImGui::Dummy(ImVec2(0, h)); }

}  // namespace

// Both flags tell a panel to fill the height it is given, but they live differently.
// panel_game_draw just reads g_game_fill_h, while panel_save_draw sets g_save_fill_h back to false
// on every path, so the latter has to be set again before each draw that should fill.
bool g_game_fill_h = false;
bool g_save_fill_h = false;

namespace {

// Right edge of the current content region, in window coordinates (table cells included).
float content_right() { return ImGui::GetContentRegionMax().x; }

// The placeholder cartridge: shell, label, contact strips and window, drawn with primitives so
// no picture file is needed.
void draw_placeholder_cart(const LauncherTheme& t, float w, float h) {
  // The shell is as wide as 0.72 of its height unless the room is narrower. With w = 300 and h =
  // 300, c is 216 and the shell starts 42 pixels in, which centres it.
  const float c = std::min(w, 0.72f * h);
  ImVec2 p = ImGui::GetCursorScreenPos();
  p.x += (w - c) * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + c, p.y + h), col(t.panel_hover), 6);
  dl->AddRect(p, ImVec2(p.x + c, p.y + h), col(t.border), 6, 0, 1);
  const float f = 0.52f * c, g = 1.04f * f;
  const float lx = p.x + (c - f) * 0.5f, ly = p.y + (h - g) * 0.5f;
  dl->AddRectFilled(ImVec2(lx, ly), ImVec2(lx + f, ly + g), col(t.accent_deep), 0.1f * f);
  for (int i = 0; i < 3; ++i) {
    // The strips start at 0.20, 0.44 and 0.68 of the label width and are 0.12 wide, so the last
    // ends at 0.80 and the row sits evenly between the label's edges.
    const float sx = lx + (0.2f + 0.24f * i) * f;
    dl->AddRectFilled(ImVec2(sx, ly - 0.05f * g), ImVec2(sx + 0.12f * f, ly + 0.1f * g), col(t.accent), 0.03f * f);
  }
  dl->AddRectFilled(ImVec2(lx + 0.16f * f, ly + 0.3f * g), ImVec2(lx + f - 0.16f * f, ly + g - 0.16f * g),
                    col(t.panel), 0.04f * f);
  // Draw-list shapes do not move the layout cursor. The same centring offset is applied again here
  // and a Dummy of the shell's size takes up the space, or the next item would be drawn over the
  // cartridge.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - c) * 0.5f);
  ImGui::Dummy(ImVec2(c, h));
  launcher_journal_item("[placeholder cartridge]");
}

void draw_picture(const LauncherTheme& t, float w, float h) {
  if (!texture_ok(g_boxart)) {
    draw_placeholder_cart(t, w, h);
    return;
  }
  // Fits the height first, then falls back to the width if the result is too wide. A 400x200
  // picture in w = 300, h = 248 would need 496 across, so it becomes 300 wide and 150 high with
  // its proportions kept.
  float aw = h * g_boxart.width / static_cast<float>(g_boxart.height);
  if (aw > w) {
    aw = w;
    h = w / g_boxart.width * g_boxart.height;
  }
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - aw) * 0.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddImageRounded(tex_id(g_boxart), p, ImVec2(p.x + aw, p.y + h), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
  dl->AddRect(p, ImVec2(p.x + aw, p.y + h), col(t.border), 4, 0, 1);
  ImGui::Dummy(ImVec2(aw, h));
  launcher_journal_item("[box art]");
}

void draw_rom_verdict(LauncherModel* m, const LauncherTheme& t, float w) {
  const char* noun = noun_of(m);
  // The model's check counts only while an image is loaded, so the tick and the good colour cannot
  // appear beside "No ... loaded".
  const bool v = m->rom_loaded && launcher_model_rom_verified(m);
  char line[64];
  if (m->rom_loaded)
    std::snprintf(line, sizeof line, v ? "%s verified" : "%s not recognized", noun);
  else
    std::snprintf(line, sizeof line, "No %s loaded", noun);
  const float lh = ImGui::GetTextLineHeight();
  const float tw = ImGui::CalcTextSize(line).x;
  // Centres mark, 6-pixel gap and text as one group, counting the mark as one line height wide.
  // The floor at zero makes a line wider than the panel start at the left edge instead of being
  // pushed out of it.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - (lh + 6 + tw)) * 0.5f));
  state_mark(v, t);
  ImGui::SameLine(0, 6);
  text_colored(v ? t.good : t.warn, line);
  // Why the game would not start, why the image is refused, and a build that cannot accept any:
  // said where the verdict stands.
  const char* reason = launcher_model_rom_reason(m);
  for (const char* note : {m->start_refusal, reason, m->unknown_image_note}) {
    if (!note || !*note) continue;
    // The wrap position is a window coordinate, not a width, so the cursor's x is added. It is
    // pushed anew for each note and popped straight after, which keeps the wrap stack balanced
    // when empty notes are skipped.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    text_colored(t.warn, note);
    ImGui::PopTextWrapPos();
  }
}

// Adds one row to the table that is open at the time, so calls belong between BeginTable and
// EndTable. The key goes through translation, the value is shown as it is, and a null value leaves
// the cell empty.
void meta_row(const LauncherTheme& t, const char* key, const char* value) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  text_colored(t.text_muted, launcher_i18n_text(key));
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(value ? value : "");
  launcher_journal_item(value ? value : "");
}

const char* const* profile_patterns(const LauncherModel* m, int* count) {
  *count = 0;
  // The count was zeroed beforehand and is set only once the list is known to be usable, so a null
  // result comes with a count of 0. The returned array still belongs to the profile.
  if (!m->profile || !m->profile->media_patterns || m->profile->media_pattern_count <= 0) return nullptr;
  *count = m->profile->media_pattern_count;
  return m->profile->media_patterns;
}

// A filter label is given only together with patterns, so a picker does not name a filter that it
// has no patterns for.
const char* profile_label(const LauncherModel* m) {
  int n = 0;
  return profile_patterns(m, &n) ? m->profile->media_filter_label : nullptr;
}

// Appends suffix to buf (capacity size) only as far as the room allows.
void append_cut(char* buf, size_t size, const char* suffix) {
  const size_t used = std::strlen(buf);
  // Stops when just the terminator's byte is left. With 45 bytes used of 48, three remain and " /
  // SBI" is cut to " /" plus its terminator. The buffer must already hold a terminated string.
  if (used + 1 >= size) return;
  utf8_copy_cut(buf + used, size - used, suffix);
}

void draw_browse(LauncherModel* m, const LauncherTheme& t, float w) {
  const char* noun = noun_of(m);
  int number = 0;
  // The number stays 0 for a single image, and the label and title below then leave it out. With
  // two or more discs they name the selected one, so the user knows which disc the file will be
  // set for.
  if (launcher_model_disc_count(m) >= 2) number = launcher_model_disc_number(m, launcher_model_disc_selected(m));
  const char* sbi = m->sbi_convert ? " / SBI" : "";
  const char* browse_for = launcher_i18n_text("Browse For");
  char label[48];
  if (number > 0)
    std::snprintf(label, sizeof label, "%s %s %d", browse_for, noun, number);
  else {
    label[0] = 0;
    utf8_copy_cut(label, sizeof label, (std::string(browse_for) + " " + noun).c_str());
  }
  append_cut(label, sizeof label, sbi);
  int count = 0;
  const char* const* pats = profile_patterns(m, &count);
  // ImGui hides the text from "##" on but hashes the whole string into the widget's ID. The suffix
  // therefore tells apart buttons whose visible words are the same, and a change of label also
  // changes the ID.
  if (ImGui::Button((std::string(label) + "##browse").c_str(), ImVec2(w, 34))) {
    char title[64];
    if (number > 0)
      std::snprintf(title, sizeof title, "Select %s %d", noun, number);
    else
      std::snprintf(title, sizeof title, "Select %s%s", noun, sbi);
    request_rom_picker(m, title, pats, count, profile_label(m), false);
  }
  launcher_journal_item(label);

  const char* hint = nullptr;
  // A picker that was tried and failed is reported ahead of one that is not installed. If neither
  // applies the function ends here, so the built-in button appears only when the desktop picker
  // cannot serve.
  if (g_native_picker_failed)
    hint = "The desktop file picker could not run.";
  else if (!launcher_native_file_picker_available())
    hint = "No desktop file picker (zenity/kdialog) found.";
  if (!hint) return;
  ImGui::PushTextWrapPos(0);
  text_colored(t.text_muted, hint);
  ImGui::PopTextWrapPos();
  char builtin[64];
  builtin[0] = 0;
  utf8_copy_cut(builtin, sizeof builtin, (std::string(browse_for) + " " + noun).c_str());
  append_cut(builtin, sizeof builtin, " (built-in)");
  if (ImGui::Button((std::string(builtin) + "##browse_builtin").c_str(), ImVec2(w, 28))) {
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", noun);
    // Same request as the main button makes, but handed straight to the built-in browser instead
    // of going through ui_pick, which request_rom_picker uses. A null path leaves the model
    // untouched.
    PickRequest r = rom_pick_request(m, title, pats, count, profile_label(m), false);
    r.completion = [m](const char* path) {
      if (path) launcher_model_set_rom(m, path);
    };
    open_builtin_picker(m, std::move(r));
  }
  launcher_journal_item(builtin);
}

void draw_msu1_offer(LauncherModel* m, const LauncherTheme& t, float w) {
  vgap(10);
  // The child box takes its background and border colours when it begins, so both are pushed
  // before grow_box_begin. They stay in force until the box has ended and are then popped
  // together.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, t.panel_hover);
  ImGui::PushStyleColor(ImGuiCol_Border, t.warn);
  const GrowBox block = grow_box_begin("msu1_patch_block", w, true);
  text_colored(t.warn, launcher_i18n_text("MSU-1 patch available"));
  const float iw = ImGui::GetContentRegionAvail().x;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + iw);
  // The prompt is passed as an argument to "%s", so a percent sign in it is printed and not read
  // as a format. This text bypasses text_colored and is not entered in the journal.
  ImGui::TextColored(t.text_muted, "%s",
                     m->msu1_prompt && *m->msu1_prompt
                         ? m->msu1_prompt
                         : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is never "
                           "modified)?");
  ImGui::PopTextWrapPos();
  vgap(8);
  if (launcher_button("Patch ROM", ImVec2(iw, 32))) launcher_model_apply_msu1_patch(m);
  vgap(t.gap_xs);
  if (launcher_button("Skip (Play Unpatched)", ImVec2(iw, 32))) launcher_model_skip_msu1_patch(m);
  grow_box_end(block);
  ImGui::PopStyleColor(2);
}

// Falls back in steps: a texture of known size keeps its proportions, one with an id but no size
// is drawn square, and without a texture a loaded image gets the drawn mark. With nothing loaded
// an empty square holds the place, so the text beside it does not shift.
void verdict_icon(const LauncherTexture& icon, bool loaded, bool ok) {
  const float h = 1.35f * ImGui::GetTextLineHeight();
  if (texture_ok(icon)) {
    ImGui::Image(tex_id(icon), ImVec2(h * icon.width / icon.height, h));
  } else if (icon.id != 0) {
    ImGui::Image(tex_id(icon), ImVec2(h, h));
  } else if (loaded) {
    state_mark(ok, *g_th);
  } else {
    ImGui::Dummy(ImVec2(h, h));
  }
}

}  // namespace

// Copies as much of the text as fits, always terminated and never ending inside a character of
// valid UTF-8. A null text counts as empty, and a null or zero-sized buffer is left alone. Source
// and destination must not overlap, because the bytes go through memcpy.
void utf8_copy_cut(char* out, size_t out_size, const char* text) {
  if (!out || out_size == 0) return;
  const char* s = text ? text : "";
  size_t n = std::strlen(s);
  if (n >= out_size) {
    // n indexes the first byte that will be dropped. For "ab" followed by a three-byte ellipsis
    // and out_size 4, n starts at 3, a continuation byte, and backs up to the lead byte at 2, so
    // the result is "ab" and not half a character.
    n = out_size - 1;
    // Back off continuation bytes, then the lead byte whose character would be cut.
    size_t k = n;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    n = k;
  }
  std::memcpy(out, s, n);
  out[n] = 0;
}

// Text that fits comes back unchanged. Otherwise the end is cut one character at a time and each
// candidate is measured with its ellipsis, since glyph widths vary and the byte count says little
// about the width. The last resort, a lone ellipsis, may still be wider than max_width.
std::string elide_right(const char* text, float max_width) {
  const std::string s = text ? text : "";
  if (ImGui::CalcTextSize(s.c_str()).x <= max_width) return s;
  // Every UTF-8 character boundary after the first character, longest first.
  for (size_t n = s.size(); n > 0; --n) {
    // Skips lengths at which the next byte continues a character. Cutting there would leave a
    // broken sequence in front of the ellipsis.
    if (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) continue;
    const std::string cand = s.substr(0, n) + kEllipsis;
    if (ImGui::CalcTextSize(cand.c_str()).x <= max_width) return cand;
  }
  return kEllipsis;
}

// ---------------------------------------------------------------------------------------------
// Game panel

PickRequest rom_pick_request(const LauncherModel* m, const char* title, const char* const* patterns, int pattern_count,
                             const char* filter_label, bool embedded) {
  PickRequest r;
  r.kind = 0;
  r.title = title && *title ? title : "Select game file";
  if (patterns)
    for (int i = 0; i < pattern_count; ++i)
      if (patterns[i]) r.patterns.emplace_back(patterns[i]);
  if (filter_label) r.filter_label = filter_label;
  r.embedded = embedded;
  // start_folder receives a file's full path here, not its folder. The loaded image comes first,
  // then the file named by the environment variable. Each must exist as a regular file at this
  // moment, otherwise the field keeps its default.
  if (m && m->rom_path[0] && is_regular_file(m->rom_path))
    r.start_folder = m->rom_path;
  else if (const char* hint = std::getenv("RECOMP_DISC_HINT"); hint && is_regular_file(hint))
    r.start_folder = hint;
  return r;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int pattern_count,
                        const char* filter_label, bool embedded) {
  PickRequest r = rom_pick_request(m, title, patterns, pattern_count, filter_label, embedded);
  // The completion may run after this call has returned, so it captures the model pointer by
  // value, and the model has to outlive the request. A null path means nothing was chosen and
  // keeps the current image.
  r.completion = [m](const char* path) {
    if (path) launcher_model_set_rom(m, path);
  };
  ui_pick(m, std::move(r));
}

void panel_game_draw(LauncherModel* m, const LauncherTheme& t) { draw_game_panel(m, t, g_game_fill_h); }

void draw_game_panel(LauncherModel* m, const LauncherTheme& t, bool fill_height) {
  GrowBox grow{};
  // A panel that grows with its contents takes the picture height from the room it is given.
  const float parent_h = ImGui::GetContentRegionAvail().y - 2.0f * ImGui::GetStyle().WindowPadding.y;
  if (fill_height) {
    // EndChild is required even when BeginChild returns false for a clipped or collapsed child.
    // Without it ImGui's window stack would be unbalanced after the early return.
    if (!ImGui::BeginChild("game", ImVec2(0, 0), true)) {
      ImGui::EndChild();
      return;
    }
  } else {
    grow = grow_box_begin("game", 0, true);
  }
  const float avail_h = fill_height ? ImGui::GetContentRegionAvail().y : parent_h;
  const float w = ImGui::GetContentRegionAvail().x;
  // An estimate of the height that everything except the picture needs. A disc game with several
  // discs and a save reserves 318 + 62 + 96 = 476, so 800 pixels of room leave 324 for the
  // picture.
  float reserve = disc_based(m) ? 318 : 198;
  if (launcher_model_disc_count(m) > 1) reserve += 62;
  if (m->has_save) reserve += 96;
  if (m->password_text_path) reserve += 96;
  if (m->msu1_offer) reserve += 198;
  const float h = std::clamp(avail_h - reserve, 248.0f, 368.0f);
  // With no room for the picture and the rest, the way to choose the image comes first, where
  // the user sees it without scrolling.
  // The verdict follows it for the same reason.
  const bool browse_first = avail_h - reserve < 248.0f;
  // Both lambdas are called from two places, and browse_first picks one of them, so verdict and
  // status are each drawn once per frame whichever order is used.
  auto verdict = [&] {
    if (disc_based(m))
      draw_verdict_block(m, t, w);
    else
      draw_rom_verdict(m, t, w);
    vgap(10);
  };
  auto status = [&] {
    if (!m->status_text[0]) return;
    ImGui::PushTextWrapPos(0);
    text_colored(t.warn, m->status_text);
    ImGui::PopTextWrapPos();
  };
  if (browse_first) {
    draw_browse(m, t, w);
    vgap(10);
    verdict();
    // A word on the settings files goes where the user reads, not below the picture.
    status();
  }
  draw_picture(t, w, h);
  vgap(10);
  if (!browse_first) verdict();

  if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    // Disc games skip this row because the checklist in draw_verdict_block already has a Region
    // line.
    if (!disc_based(m) && m->region && *m->region) meta_row(t, "Region", m->region);
    meta_row(t, "File", m->rom_name);
    ImGui::EndTable();
  }
  vgap(12);
  if (!browse_first) {
    draw_browse(m, t, w);
    status();
  }
  if (m->msu1_offer) draw_msu1_offer(m, t, w);
  // A game with a password but no battery save still gets this section. draw_save_row decides for
  // itself which of its two rows to draw.
  if (m->has_save || m->password_text_path || m->password_save_path) {
    vgap(8);
    ImGui::PushStyleColor(ImGuiCol_Separator, t.border);
    ImGui::Separator();
    ImGui::PopStyleColor();
    vgap(6);
    draw_save_row(m, t);
  }
  if (fill_height)
    ImGui::EndChild();
  else
    grow_box_end(grow);
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme& t, float width) {
  const bool loaded = m->rom_loaded != 0;
  const LauncherDiscInfo& d = m->disc_info;
  const char* text;
  const LauncherTexture* icon;
  ImVec4 c;
  // The loaded test comes before any look at the verdict, so a value still held in disc_info
  // cannot show without an image. Verdicts other than 1, 2 and 3 end up as "not recognized".
  if (!loaded) {
    text = "No disc selected", icon = &g_verdict_none, c = t.text_muted;
  } else if (d.verdict == 1) {
    text = "Disc verified", icon = &g_verdict_ok, c = t.good;
  } else if (d.verdict == 2) {
    text = "Disc verified (warnings)", icon = &g_verdict_warn, c = t.warn;
  } else if (d.verdict == 3) {
    text = "Disc verification failed", icon = &g_verdict_bad, c = ImVec4(0.945f, 0.322f, 0.322f, 1.0f);
  } else {
    text = "Disc not recognized", icon = &g_verdict_none, c = t.warn;
  }
  // Translation has to come before CalcTextSize below, since the translated words can have another
  // width and the centring depends on it.
  text = launcher_i18n_text(text);
  const float ih = 1.35f * ImGui::GetTextLineHeight();
  // Repeats the size arithmetic of verdict_icon, because the group must be centred before the icon
  // is drawn. Change both together or the line will sit off centre.
  const float iw = texture_ok(*icon) ? ih * icon->width / icon->height : ih;
  const float tw = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - (iw + 6 + tw)) * 0.5f));
  // Only verdict 1 counts as good for the drawn fallback mark. A disc verified with warnings gets
  // the other mark when its icon texture is missing.
  verdict_icon(*icon, loaded, d.verdict == 1);
  ImGui::SameLine(0, 6);
  text_colored(c, text);
  vgap(8);

  const int discs = launcher_model_disc_count(m);
  if (discs > 1) {
    text_colored(t.text_muted, launcher_i18n_text("Disc Selection"));
    vgap(4);
    const int sel = launcher_model_disc_selected(m);
    // A negative selection means that no disc is chosen. It gives an empty preview, and no entry
    // in the list is highlighted.
    const char* preview = sel >= 0 ? launcher_model_disc_label(m, sel) : "";
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##disc_selection", preview ? preview : "")) {
      for (int i = 0; i < discs; ++i) {
        const char* l = launcher_model_disc_label(m, i);
        // The index in the suffix keeps entries apart when two discs have the same label or none.
        // Otherwise their IDs would clash and clicks could not be told apart.
        if (ImGui::Selectable((std::string(l ? l : "") + "##disc" + std::to_string(i)).c_str(), i == sel))
          launcher_model_select_disc(m, i);
        if (i == sel) ImGui::SetItemDefaultFocus();
      }
      ImGui::EndCombo();
    }
    launcher_journal_item("##disc_selection");
    vgap(10);
  }

  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    // mark: -1 none, 0 cross, 1 tick
    auto row = [&](const char* key, const char* value, int mark) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      text_colored(t.text_muted, launcher_i18n_text(key));
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(value);
      launcher_journal_item(value);
      ImGui::TableSetColumnIndex(2);
      if (loaded && mark >= 0) state_mark(mark == 1, t);
    };
    const char* dash = "\xE2\x80\x94";
    if (!loaded) {
      // The same four rows are drawn with dashes when nothing is loaded, so the checklist keeps
      // its shape when an image is chosen.
      for (const char* k : {"Serial", "Region", "ISO header", "SBI File"}) row(k, dash, -1);
    } else {
      row("Serial", d.serial[0] ? d.serial : dash, d.serial[0] ? 1 : -1);
      row("Region", d.region[0] ? d.region : dash, d.region[0] ? 1 : -1);
      row("ISO header", d.identified ? "OK" : "Mismatch", d.identified ? 1 : 0);
      row("SBI File", d.sbi_state == 2 ? "OK" : d.sbi_state == 1 ? "Missing" : "N/A",
          d.sbi_state == 2 ? 1 : d.sbi_state == 1 ? 0 : -1);
      // The track row needs netplay. A positive count is shown as a number and marked by
      // track_check; without a count, a message alone still brings up the row, with a dash. If
      // both are missing the row is left out.
      if (m->netplay_enabled) {
        char n[16];
        std::snprintf(n, sizeof n, "%d", d.track_count);
        if (d.track_count > 0)
          row("Tracks", n, d.track_check ? 1 : 0);
        else if (d.message[0])
          row("Tracks", dash, d.track_check ? 1 : 0);
      }
    }
    ImGui::EndTable();
  }
  // The message explains a failed track check, so it is shown only when track_check is 0. It
  // stands outside the table, where it can wrap across the full width.
  if (m->netplay_enabled && loaded && d.message[0] && d.track_check == 0) {
    vgap(4);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    text_colored(t.warn, d.message);
    ImGui::PopTextWrapPos();
  }
}

// ---------------------------------------------------------------------------------------------
// System (BIOS) panel

namespace {

// The last picked BIOS that the model refused, with the reason, shown until another choice is
// made: the model keeps the previous choice and only its status says why.
struct BiosRefusal {
  std::string kept;  // the BIOS path in force when the pick was refused
  std::string text;
} s_bios_refusal;

}  // namespace

// Call this after the model has handled the pick, with the path that was in force before it. Any
// earlier refusal is dropped first, so a null or empty pick, as the Clear button passes, simply
// forgets it.
void launcher_bios_choice_made(LauncherModel* m, const char* picked, const std::string& before) {
  s_bios_refusal = BiosRefusal{};
  if (!m || !picked || !*picked) return;
  const bool kept = before == m->settings.bios_path;
  const bool parked = m->bios_confirm_open || m->bios_pending_path[0];
  // With an error_code, a path that cannot be made absolute yields an empty result instead of an
  // exception, which would otherwise escape into the drawing code.
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(picked, ec).string();
  // An unchanged path alone does not prove a refusal. The pick may be waiting for the user's
  // confirmation, or it may be the BIOS already in use. Without a status there is no reason to
  // show, so nothing is recorded then either.
  if (!kept || parked || absolute == before || !m->bios_status[0]) return;
  s_bios_refusal.kept = before;
  s_bios_refusal.text = std::filesystem::path(picked).filename().string() + ": " + m->bios_status;
}

const char* launcher_bios_refusal(const LauncherModel* m) {
  // The refusal holds only while the path kept at that time is still in force. If the BIOS changes
  // by another route, the old message disappears without a reset. The returned pointer is good
  // until the next launcher_bios_choice_made.
  if (!m || s_bios_refusal.text.empty() || s_bios_refusal.kept != m->settings.bios_path) return nullptr;
  return s_bios_refusal.text.c_str();
}

namespace {

// The BIOS's own path, else the folder it was in, else the cartridge's folder: a request without
// a start the browser can open would start at the cartridge itself, filled in as the choice.
std::string bios_picker_start(const LauncherModel* m) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path bios = m->settings.bios_path;
  if (!bios.empty() && fs::is_regular_file(bios, ec)) return bios.string();
  fs::path folders[2] = {bios.parent_path()};
  // Made absolute first because a bare name such as "game.gba" has an empty parent path, and the
  // loop below would skip it. Without a ROM this entry stays empty and is skipped too.
  if (m->rom_path[0]) folders[1] = fs::absolute(m->rom_path, ec).parent_path();
  for (const fs::path& folder : folders)
    if (!folder.empty() && fs::is_directory(folder, ec)) return folder.string();
  return {};
}

}  // namespace

void request_bios_picker(LauncherModel* m, const char* title, bool embedded) {
  PickRequest r;
  r.kind = 0;
  r.title = title && *title ? title : "Select BIOS file";
  r.patterns = {"*.bin", "*.rom"};
  r.filter_label = "BIOS image (.bin .rom)";
  r.start_folder = bios_picker_start(m);
  r.embedded = embedded;
  r.completion = [m](const char* path) {
    if (!path) return;
    // The old path is copied before the request, since the model may overwrite that buffer.
    // launcher_bios_choice_made compares the two to see whether the pick was taken. A cancelled
    // pick returns earlier and leaves a shown refusal in place.
    const std::string before = m->settings.bios_path;
    launcher_model_request_bios_path(m, path);
    launcher_bios_choice_made(m, path, before);
  };
  ui_pick(m, std::move(r));
}

void panel_system_draw(LauncherModel* m, const LauncherTheme& t) {
  const GrowBox g = grow_box_begin("system", 0, true);
  draw_system_controls(m, t);
  grow_box_end(g);
}

void draw_system_controls(LauncherModel* m, const LauncherTheme& t) {
  eyebrow_tracked(launcher_i18n_text("SYSTEM"));
  // The system id is preferred and the profile's own id stands in when there is none. Without a
  // profile the id is null, so neither the GBA nor the PSX wording and buttons apply.
  const char* id = m->profile ? m->profile->system_id ? m->profile->system_id : m->profile->id : nullptr;
  const bool gba = id && std::strcmp(id, "gba") == 0;
  const bool psx = id && std::strcmp(id, "psx") == 0;
  const bool chosen = m->settings.bios_path[0] != 0;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));

  ImGui::AlignTextToFramePadding();
  text_colored(t.text_muted, launcher_i18n_text("BIOS"));
  ImGui::SameLine(0, t.gap_m);
  const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - t.gap_s);
  const char* value = chosen ? m->settings.bios_path
                             : launcher_i18n_text(gba ? "Retail GBA BIOS required" : "OpenBIOS");
  char shown[192];
  elide_left(value, room, shown, sizeof shown);
  text_colored(chosen ? t.text : t.text_muted, shown);
  // Turns the value's screen position into the window coordinate that SetCursorPosX expects, so
  // the refusal text can line up under the value. It has to be read here, before the Browse button
  // becomes the last item.
  const float value_x = ImGui::GetItemRectMin().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
  ImGui::SameLine();
  // Right-aligns the 96-pixel button. The max keeps it from being moved back over the value when
  // the text already reaches that far.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), content_right() - 96));
  if (ImGui::Button((std::string(launcher_i18n_text("Browse")) + "##bios_browse").c_str(), ImVec2(96, 34)))
    request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
  launcher_journal_item("Browse");

  // Why the last pick was refused, or why the BIOS in force cannot be used (a wrong one
  // remembered from an earlier run), under the value in the warning colour.
  const char* refusal = launcher_bios_refusal(m);
  // A refusal of the latest pick takes priority. Otherwise the model's status is shown, but only
  // for a chosen BIOS that is not usable, and not when the model merely asks for a rebuild.
  if (!refusal && chosen && !m->bios_ok && !m->bios_needs_rebuild && m->bios_status[0]) refusal = m->bios_status;
  if (refusal) {
    ImGui::SetCursorPosX(value_x);
    ImGui::PushTextWrapPos(content_right());
    text_colored(t.warn, refusal);
    ImGui::PopTextWrapPos();
  }

  if (psx || chosen) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize("BIOS").x + t.gap_m +
                         ImGui::GetStyle().ItemSpacing.x);
    if (!psx) {
      if (ImGui::Button((std::string(launcher_i18n_text("Clear")) + "##bios_clear").c_str(), ImVec2(0, 34))) {
        launcher_model_request_bios_path(m, "");
        // Passing no pick drops the remembered refusal, so its text does not stay on screen after
        // the selection has been cleared.
        launcher_bios_choice_made(m, nullptr, "");
      }
      launcher_journal_item("Clear");
      launcher_tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                           : "Stop using this BIOS and go back to the one included with this build.");
    } else {
      ImGui::BeginDisabled(!chosen);
      if (ImGui::Button((std::string(launcher_i18n_text("Use OpenBIOS")) + "##openbios").c_str(), ImVec2(0, 34)))
        launcher_model_request_bios_path(m, "");
      launcher_journal_item("Use OpenBIOS");
      ImGui::EndDisabled();
      launcher_tooltip(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
      if (m->fmv_optimize) {
        vgap(14);
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(t.text_muted, "%s",
                           "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                           "rollback netplay \xE2\x80\x94 each peer may optimize independently.");
        ImGui::PopTextWrapPos();
        vgap(8);
        // The button needs a loaded image with a path and a known size, and no job already
        // running. The tooltip names a running job first, because choosing a disc would not help
        // while it lasts.
        const bool off = !m->rom_loaded || !m->rom_path[0] || std::strcmp(m->rom_size_label, "--") == 0 ||
                         m->job_running;
        ImGui::BeginDisabled(off);
        if (ImGui::Button(launcher_i18n_text("Optimize FMV Playback"), ImVec2(0, 34)))
          launcher_model_request_pgo_optimize(m);
        launcher_journal_item("Optimize FMV Playback");
        ImGui::EndDisabled();
        if (off)
          launcher_tooltip(m->job_running ? "A build job is already running." : "Select a disc image first.");
        else
          launcher_tooltip(
              "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing generated "
              "C (no setup wizard).");
      }
    }
  }
  ImGui::PopStyleVar();
}

// ---------------------------------------------------------------------------------------------
// Save panel, save row, memory cards

namespace {
// These two outlive the frame and are shared by every draw_save_row call, so the game and save
// panels show the same edit. Typing changes only the buffer: Save hands it to the model, Cancel
// just leaves the mode, and the next Edit fills it again from the model.
bool s_pw_editing = false;
char s_pw_buf[128] = "";
// The save panel's fill decision, held for both memory-card columns of one draw.
bool s_memcard_fill = false;

// Returns a pointer into the given path, just past the last slash or backslash, so
// "saves/card1.mcd" gives "card1.mcd". A path ending in a separator gives an empty string, and
// null is not accepted.
const char* base_name(const char* path) {
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

// Counts the low fifteen bits, one for each block of a memory card; 0x0007 gives 3. Higher bits
// are ignored.
int popcount15(unsigned v) {
  int n = 0;
  for (int i = 0; i < 15; ++i) n += (v >> i) & 1;
  return n;
}
}  // namespace

// Returns -1 when there is no usable save. draw_save_row tests for a negative size, so a file of
// zero bytes still counts as present and can be cleared.
long save_file_size(const char* path) {
  // Drawn every frame: a FIFO must not block the window, and a folder or device has no save size.
  u64 size = 0;
  if (!path || !*path || !halvern::regular_file_size(path, size)) return -1;
  return static_cast<long>(size);
}

// Says whether the save panel has anything to offer: save kind 2 always does, kind 1 depends on
// has_save, and any other kind or a missing profile gives 0.
int avail_save(const LauncherModel* m) {
  if (!m->profile) return 0;
  if (m->profile->save_kind == 2) return 1;
  if (m->profile->save_kind == 1) return m->has_save ? 1 : 0;
  return 0;
}

void panel_save_draw(LauncherModel* m, const LauncherTheme& t) {
  if (!m->profile || m->profile->save_kind != 2) {
    const GrowBox g = grow_box_begin("save", 0, true);
    eyebrow_tracked(launcher_i18n_text("SAVES"));
    draw_save_row(m, t);
    grow_box_end(g);
    g_save_fill_h = false;
    return;
  }
  // A count other than 1 or 2 is treated as 2. The slot arrays are used with indexes 0 and 1, and
  // draw_memcard_slot ignores any other slot.
  const int count = (m->profile->memcard_count == 1 || m->profile->memcard_count == 2) ? m->profile->memcard_count : 2;
  const float w = ImGui::GetContentRegionAvail().x;
  // Asks whether two 300-pixel columns and the gap between them fit. With a gap of 10, a width of
  // 610 gives 620 / 310 = 2 and the cards stand side by side; at 609 the result drops to 1 and
  // they are stacked.
  const bool side = count == 2 && static_cast<int>((w + t.gap_s) / (300 + t.gap_s)) >= 2;
  const float cw = side ? 300 : std::min(w, 300.0f);
  const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180;
  // draw_memcard_slot has no parameter for this, so it reads the static. It is set before the loop
  // and cleared after it, so that a slot drawn from elsewhere does not inherit the setting.
  s_memcard_fill = fill;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (side)
        ImGui::SameLine(0, t.gap_s);
      else
        vgap(t.gap_s);
    }
    char outer[8], inner[8];
    std::snprintf(outer, sizeof outer, "mcc%d", i);
    std::snprintf(inner, sizeof inner, "mcp%d", i);
    if (fill) {
      ImGui::BeginChild(outer, ImVec2(cw, ImGui::GetContentRegionAvail().y), false);
      ImGui::BeginChild(inner, ImVec2(cw, ImGui::GetContentRegionAvail().y), true,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    } else {
      const GrowBox o = grow_box_begin(outer, cw, false);
      const GrowBox in = grow_box_begin(inner, cw, true);
      draw_memcard_slot(m, t, i);
      grow_box_end(in);
      grow_box_end(o);
      // The grow boxes are already closed at this point. Falling through would draw the slot twice
      // and call EndChild for children that were not opened.
      continue;
    }
    draw_memcard_slot(m, t, i);
    ImGui::EndChild();
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();
  s_memcard_fill = false;
  g_save_fill_h = false;
}

// Draws up to two rows: the password, when either password path is set, and the battery save, when
// has_save is set. With neither it draws nothing.
void draw_save_row(LauncherModel* m, const LauncherTheme& t) {
  if (m->password_text_path || m->password_save_path) {
    const char* label = m->password_label && *m->password_label   ? m->password_label
                        : m->password_title && *m->password_title ? m->password_title
                                                                  : "Password";
    ImGui::AlignTextToFramePadding();
    text_colored(t.text_muted, label);
    ImGui::SameLine(0, t.gap_l);
    const float right = content_right();
    if (!s_pw_editing) {
      if (m->password[0]) {
        ImGui::TextUnformatted(m->password);
        launcher_journal_item(m->password);
      } else {
        text_colored(t.text_muted, "(Not set)");
      }
      ImGui::SameLine();
      ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - 84));
      if (ImGui::Button((std::string(launcher_i18n_text("Edit")) + "##pw_edit").c_str(), ImVec2(84, 30))) {
        utf8_copy_cut(s_pw_buf, sizeof s_pw_buf, m->password);
        s_pw_editing = true;
      }
      launcher_journal_item("Edit");
    } else {
      // Leaves room for the two 84-pixel buttons and the gap before each, but keeps the field at
      // least 80 wide in a narrow panel.
      ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * t.gap_s));
      ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
      launcher_journal_item("##pwedit");
      ImGui::SameLine(0, t.gap_s);
      if (ImGui::Button((std::string(launcher_i18n_text("Save")) + "##pw_save").c_str(), ImVec2(84, 30))) {
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = false;
      }
      launcher_journal_item("Save##pw");
      ImGui::SameLine(0, t.gap_s);
      if (ImGui::Button((std::string(launcher_i18n_text("Cancel")) + "##pw_cancel").c_str(), ImVec2(84, 30)))
        s_pw_editing = false;
      launcher_journal_item("Cancel");
    }
    if (!m->has_save) return;
    vgap(4);
  }
  if (!m->has_save) return;

  const char* path = m->save_path ? m->save_path : "";
  const long size = save_file_size(path);
  const float row_x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  text_colored(t.text_muted, launcher_i18n_text("Save"));
  ImGui::SameLine();
  // Starts the value 76 pixels from the row's beginning, the same width that the game panel's meta
  // table gives its key column.
  ImGui::SetCursorPosX(row_x + 76);
  if (size < 0) {
    text_colored(t.text_muted, "no save yet");
  } else {
    char name[128];
    utf8_copy_cut(name, sizeof name, base_name(path));
    const float room = ImGui::GetContentRegionAvail().x - (t.gap_s + 168) - t.gap_m;
    // With no room at all the full name is drawn, since elide_right would reduce it to a lone
    // ellipsis and the user would see no name.
    const std::string shown = room > 0 ? elide_right(name, room) : std::string(name);
    ImGui::TextUnformatted(shown.c_str());
    launcher_journal_item(shown.c_str());
  }
  ImGui::SameLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), content_right() - (168 + t.gap_s)));
  if (ImGui::Button("Import##sram_import", ImVec2(84, 30))) {
    ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* p) {
      if (p) launcher_model_import_sram(m, p);
    });
  }
  launcher_journal_item("Import");
  ImGui::SameLine(0, t.gap_s);
  // Clearing needs an existing file, so the button is disabled while the size is negative. Import
  // stays available, as it can bring in the first save.
  ImGui::BeginDisabled(size < 0);
  if (ImGui::Button((std::string(launcher_i18n_text("Clear")) + "##sram_clear").c_str(), ImVec2(84, 30)))
    launcher_model_clear_sram(m);
  launcher_journal_item("Clear");
  ImGui::EndDisabled();
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme& t, int slot) {
  if (slot < 0 || slot > 1) return;
  // Both slots use the same labels, such as "Enabled" and "New", so the slot number is put on the
  // ID stack to keep their widgets apart. It comes after the range check, so the early return
  // leaves nothing to pop.
  ImGui::PushID(slot);
  // Two forms of the same point: SetCursorPos works in window coordinates, the draw list in screen
  // coordinates. Mixing them would misplace the card once the window is moved or scrolled.
  const ImVec2 start = ImGui::GetCursorPos();
  const ImVec2 start_screen = ImGui::GetCursorScreenPos();
  const float a = ImGui::GetContentRegionAvail().x;
  const bool enabled = m->settings.memcard_enabled[slot] != 0;
  const unsigned used = static_cast<unsigned>(launcher_model_memcard_blocks_used(m, slot)) & 0x7FFF;
  const bool fill = s_memcard_fill;
  float pw, ph;
  if (fill) {
    // The card takes at most half the width and leaves 110 pixels below for the bar and buttons.
    // With a = 300 and 400 high, the limits are 166.2 and 290, so it is 166.2 high and 150 wide.
    // The factor is the inverse of 0.902439, and the fixed sizes follow the same ratio.
    ph = std::min(a / 2 * 1.1081082f, ImGui::GetContentRegionAvail().y - 110);
    if (ph < 92) {
      pw = 83.02439f, ph = 92;
    } else {
      ph = std::min(ph, 200.0f);
      pw = 0.902439f * ph;
    }
  } else {
    pw = 97.46341f, ph = 108;
  }
  if (texture_ok(g_memcard)) {
    // A real picture keeps the chosen height but sets its own width. The text column is placed
    // from pw, so this must be settled before tx is computed.
    pw = ph * g_memcard.width / g_memcard.height;
    ImGui::Image(tex_id(g_memcard), ImVec2(pw, ph));
  } else {
    // A drawn card stands in for a missing picture.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = start_screen;
    dl->AddRectFilled(p, ImVec2(p.x + pw, p.y + ph), col(t.panel_hover), 6);
    dl->AddRect(p, ImVec2(p.x + pw, p.y + ph), col(t.border), 6, 0, 1);
    dl->AddRectFilled(ImVec2(p.x + pw * 0.15f, p.y + ph * 0.12f), ImVec2(p.x + pw * 0.85f, p.y + ph * 0.45f),
                      col(t.accent_deep), 3);
    ImGui::Dummy(ImVec2(pw, ph));
  }
  const float tx = start.x + pw + 14;
  ImGui::SetCursorPos(ImVec2(tx, start.y));
  bool on = enabled;
  // The checkbox changes just the local copy, and the model is asked to toggle the slot. The rest
  // of this draw goes on with the state read at the top, so the dimming follows on the next frame.
  if (launcher_checkbox("Enabled", &on)) launcher_model_toggle_memcard(m, slot);
  ImGui::SetCursorPos(ImVec2(tx, start.y + ImGui::GetFrameHeight() + 10));
  char name[40];
  const char* mp = m->settings.memcard_path[slot];
  const char* bn = base_name(mp);
  // A slot without a path, or whose path ends in a separator, has no file name to show and gets a
  // numbered name instead; slot 0 becomes 1.
  if (!mp[0] || !bn[0])
    std::snprintf(name, sizeof name, "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
  else
    utf8_copy_cut(name, sizeof name, bn);
  text_colored(enabled ? t.accent : t.text_muted, name);
  // ImGui has already moved the cursor down by its item spacing. Taking that off leaves a gap of 6
  // pixels whatever the style's spacing is.
  ImGui::SetCursorPos(ImVec2(tx, ImGui::GetCursorPosY() + 6 - ImGui::GetStyle().ItemSpacing.y));
  char blocks[16];
  std::snprintf(blocks, sizeof blocks, "%d / 15", popcount15(used));
  text_colored(t.text_muted, blocks);

  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  ImGui::SetCursorPos(ImVec2(start.x, start.y + ph + 14));
  // Fifteen squares have fourteen gaps of 4 pixels between them, hence the 56. A width of 300
  // gives squares of about 16.3, and from 326 on they stay at 18.
  const float b = std::min(18.0f, (a - 56) / 15);
  const ImVec2 bar = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The pushed style alpha dims widgets, but col() converts colours without it. The shapes of the
  // block bar therefore need the same factor applied by hand.
  const float alpha = enabled ? 1.0f : 0.4f;
  for (int i = 0; i < 15; ++i) {
    const ImVec2 p0(bar.x + i * (b + 4), bar.y);
    // Bit i colours square i, counted from the left, so the bar shows which blocks are in use
    // while the text above gives just their number.
    ImVec4 fillc = (used >> i) & 1 ? t.accent : t.control;
    ImVec4 bc = t.border;
    fillc.w *= alpha;
    bc.w *= alpha;
    dl->AddRectFilled(p0, ImVec2(p0.x + b, p0.y + b), col(fillc), 3);
    dl->AddRect(p0, ImVec2(p0.x + b, p0.y + b), col(bc), 3, 0, 1);
  }
  ImGui::Dummy(ImVec2(15 * b + 56, std::max(b, 1.0f)));
  // In fill mode the gap takes the remaining height less the 32-pixel buttons, which pushes them
  // toward the bottom of the column. It never falls below 16, the gap used otherwise.
  vgap(fill ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16);
  const float bw = (ImGui::GetContentRegionAvail().x - t.gap_s) / 2;
  if (launcher_button("Browse", ImVec2(bw, 32)))
    ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                 [m, slot](const char* p) {
                   if (p) launcher_model_set_memcard_path(m, slot, p);
                 });
  ImGui::SameLine(0, t.gap_s);
  if (launcher_button("New", ImVec2(bw, 32))) {
    PickRequest r;
    // Kind 1 marks a request for a file to be created, while the requests that open an existing
    // file use kind 0. The completion likewise calls launcher_model_new_memcard and not the
    // function that sets a path.
    r.kind = 1;
    r.title = "Create new memory card";
    r.patterns = {"*.mcd", "*.mcr", "*.mc"};
    r.filter_label = "PS1 memory card (.mcd)";
    r.embedded = false;
    r.completion = [m, slot](const char* p) {
      if (p) launcher_model_new_memcard(m, slot, p);
    };
    ui_pick(m, std::move(r));
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}
