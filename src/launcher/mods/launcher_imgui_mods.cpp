// The mod pages. Texts of mod packages are cleaned before they are shown and are only ever
// arguments of "%s".
#include "launcher/mods/launcher_imgui_mods.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/util/launcher_i18n.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/mods/launcher_mod_visibility.h"
#include "launcher/model/launcher_model.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/util/launcher_text.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// Draws the mod pages afresh each frame from data supplied by the host's callback table, and sends
// the user's changes back through it. draw_mods_view is the top level: it reports packages that
// failed to load, then shows either the feature page or the package page, each with a searchable
// list on the left and the selected entry's details on the right. Both pages draw options through
// option_row, which receives the choice and store calls as functions. Selection, search text and
// status live in the model, while unfinished option edits are kept in globals here.
const char* tr(const char* s) { return launcher_i18n_text(s); }
const ImVec4& heading(const LauncherTheme& t) { return t.text; }
const ImVec4& muted(const LauncherTheme& t) { return t.text_muted; }

// A game's text made safe to show.
template <size_t N>
struct Clean {
  // The copy lives inside the object, so s may be used only while the Clean is in scope.
  char s[N];
  explicit Clean(const char* t) { launcher_text_copy_clean(s, N, t); }
};

void text(const ImVec4& c, const char* s) { ImGui::TextColored(c, "%s", s ? s : ""); }
void wrapped(const ImVec4& c, const char* s) {
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextWrapped("%s", s ? s : "");
  ImGui::PopStyleColor();
}

// Shared editor state of text and integer options.
char g_text_edit[128];
// ID of the text field being edited, or 0. While it is set, that field does not reload g_text_edit
// from its option.
ImGuiID g_text_owner = 0;
// The number being edited, and in from the option text it was taken from. A difference between
// from and the option's current text means the host's value has changed and the edit is out of
// date.
struct IntegerEdit {
  int64_t value = 0;
  std::string from;
};
// Keyed by widget ID, so each integer field keeps its own unfinished number. Created on first use.
std::unordered_map<ImGuiID, IntegerEdit>* g_integer_edits = nullptr;

using StoreFn = std::function<int(const RecompLauncherCModOption&, const char*)>;
using ChoiceFn = std::function<int(int, RecompLauncherCModChoice*)>;

// Picks the widget by kind: 0 is a checkbox, 1 a combo, 3 a text field and the rest an integer
// field. Each branch leaves the new text in value and sets changed, and one store call at the end
// serves them all. The caller must push an ID for the option first, because the combo, text and
// integer widgets use the same fixed labels for each option.
void option_row(LauncherModel* model, const RecompLauncherCModOption& option, bool honour_disabled,
                const ChoiceFn& choice, const StoreFn& store) {
  char value[128];
  launcher_text_copy_clean(value, sizeof value, option.value);
  bool changed = false;
  // Package options pass false for honour_disabled, so their disabled flag has no effect.
  const bool disabled = honour_disabled && option.disabled;
  if (disabled) ImGui::BeginDisabled();
  const Clean<128> label(option.label);
  switch (option.kind) {
    case 0: {
      // Only the exact text "true" counts as on; "True" or "1" shows as off.
      bool on = std::strcmp(option.value, "true") == 0;
      char id[160];
      std::snprintf(id, sizeof id, "%s##bool", label.s);
      if (ImGui::Checkbox(id, &on)) {
        std::snprintf(value, sizeof value, "%s", on ? "true" : "false");
        changed = true;
      }
      launcher_journal_item(label.s);
      break;
    }
    case 1: {
      ImGui::TextUnformatted(label.s);
      ImGui::SameLine(260);
      ImGui::SetNextItemWidth(230);
      // Stays on the stored value when no choice matches it, so a value that is not among the
      // choices is still visible.
      std::string preview = value;
      for (int i = 0; choice && i < option.choice_count; ++i) {
        RecompLauncherCModChoice c;
        std::memset(&c, 0, sizeof c);
        if (!choice(i, &c)) continue;
        c.value[127] = c.label[127] = '\0';
        if (std::strcmp(c.value, option.value) == 0) {
          preview = c.label[0] ? c.label : c.value;
          break;
        }
      }
      const Clean<128> shown(preview.c_str());
      if (ImGui::BeginCombo("##choice", shown.s)) {
        for (int i = 0; choice && i < option.choice_count; ++i) {
          RecompLauncherCModChoice c;
          std::memset(&c, 0, sizeof c);
          if (!choice(i, &c)) continue;
          c.value[127] = c.label[127] = '\0';
          const bool selected = std::strcmp(c.value, option.value) == 0;
          const Clean<128> cl(c.label);
          // Two choices may carry the same label; the index keeps their ImGui IDs apart.
          ImGui::PushID(i);
          if (ImGui::Selectable(cl.s, selected)) {
            launcher_text_copy_clean(value, sizeof value, c.value);
            changed = true;
          }
          if (selected) ImGui::SetItemDefaultFocus();
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      launcher_journal_item(label.s);
      break;
    }
    case 3:
      changed = draw_mod_text_option(option, value, sizeof value);
      break;
    default:
      changed = draw_mod_integer_option(option, value, sizeof value);
      break;
  }
  if (option.description[0]) {
    const Clean<512> d(option.description);
    launcher_tooltip(d.s);
  }
  if (disabled) ImGui::EndDisabled();
  // A missing store function counts as a failed save. The option record is not changed here, so
  // the next frame shows whatever the host then reports.
  if (changed && !disabled && (!store || !store(option, value))) mod_set_failure(model);
}

// last carries the previous option's group from call to call. Only neighbours are compared, so
// groups in the order A, B, A draw three headings.
bool group_heading(std::string& last, const char* group, const char* empty_name, const LauncherTheme& theme) {
  if (last == group) return false;
  last = group;
  ImGui::Spacing();
  const Clean<96> g(group[0] ? group : empty_name);
  text(theme.accent, g.s);
  ImGui::Separator();
  return true;
}

// label_format must hold exactly two %s, for the translated word and the package extension. The
// picker's callback keeps the model as a pointer, so the model has to outlive the dialog.
void install_button(LauncherModel* model, const char* label_format) {
  const RecompLauncherCModCallbacks* t = model->mods;
  const Clean<32> ext(mod_package_extension(t));
  char label[96];
  std::snprintf(label, sizeof label, label_format, tr("Install"), ext.s);
  if (!launcher_button(label)) return;
  char pattern[40];
  // An extension of ".zip" gives the pattern "*.zip"; the dot has to be part of the extension.
  std::snprintf(pattern, sizeof pattern, "*%s", ext.s);
  const Clean<128> desc(mod_package_file_description(t));
  ui_pick_file(model, "Install Mod Package", {pattern}, desc.s,
               [model](const char* path) { if (path) mod_install_package(model, path); });
}

}  // namespace

// Draws plain text and turns it into a link through the state of that text item: hand cursor,
// underline and address tooltip on hover, opening on click. Another ImGui item drawn between the
// text and these tests would take over that state.
void launcher_link(const char* label, const char* url, const LauncherTheme& theme) {
  const Clean<256> l(label);
  ImGui::PushStyleColor(ImGuiCol_Text, theme.accent_alt);
  ImGui::TextUnformatted(l.s);
  ImGui::PopStyleColor();
  launcher_journal_item(l.s);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(theme.accent_alt));
    if (url && url[0]) {
      const Clean<256> u(url);
      launcher_tooltip(u.s);
    }
  }
  if (ImGui::IsItemClicked()) launcher_open_url(url);
}

// Returns true only in the frame where the field stops being active after an edit, with the new
// text in out. Nothing is reported while typing, so half-typed text is not stored.
bool draw_mod_text_option(const RecompLauncherCModOption& option, char* out, size_t out_size) {
  const Clean<128> label(option.label);
  ImGui::TextUnformatted(label.s);
  ImGui::SameLine(260);
  ImGui::SetNextItemWidth(230);
  const ImGuiID id = ImGui::GetID("##text");
  // Text fields share one buffer, so a field that does not own it loads its own option just before
  // drawing.
  if (id != g_text_owner) launcher_text_copy_clean(g_text_edit, sizeof g_text_edit, option.value);
  ImGui::InputText("##text", g_text_edit, sizeof g_text_edit);
  launcher_journal_item(label.s);
  // Claims the buffer from the moment the field becomes active, so the next frame does not reload
  // it from the option.
  if (ImGui::IsItemActivated()) g_text_owner = id;
  bool done = false;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    if (out && out_size) std::snprintf(out, out_size < 128 ? out_size : 128, "%s", g_text_edit);
    done = true;
  }
  // Released after the commit above has read the buffer. From the next frame on the field shows
  // the stored option again, which also undoes an edit the host refused.
  if (ImGui::IsItemDeactivated() && g_text_owner == id) g_text_owner = 0;
  return done;
}

// Returns true when a number is committed, with its decimal text in out. Until then the number
// exists only in this widget's IntegerEdit.
bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* out, size_t out_size) {
  const Clean<128> label(option.label);
  ImGui::TextUnformatted(label.s);
  ImGui::SameLine(260);
  ImGui::SetNextItemWidth(230);
  const int64_t parsed = mod_integer_parse(option.value, option.min);
  if (!g_integer_edits) g_integer_edits = new std::unordered_map<ImGuiID, IntegerEdit>();
  IntegerEdit& e = (*g_integer_edits)[ImGui::GetID("##integer")];
  // Reloading in each frame would overwrite the number being typed, so it happens only when the
  // option's text has changed. The number is clamped on the way in: with a range of 0 to 10, a
  // stored 25 shows as 10. from keeps the unclamped text, so the comparison holds next time.
  if (e.from != option.value) {
    int64_t v = parsed < option.max ? parsed : option.max;
    e.value = v > option.min ? v : option.min;
    e.from = option.value;
  }
  // A step of 0 would leave the plus and minus buttons without effect and a negative one would
  // swap them, so both become 1.
  const int64_t step = option.step > 0 ? option.step : 1;
  const int64_t before = e.value;
  ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, nullptr, nullptr, 0);
  launcher_journal_item(label.s);
  // Commits when an edited field is left, or when this call changed the value while the widget is
  // not active.
  const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (e.value != before && !ImGui::IsItemActive());
  if (!commit) return false;
  e.value = mod_integer_commit(e.value, option.min, option.max, option.step);
  char text_value[32];
  std::snprintf(text_value, sizeof text_value, "%lld", static_cast<long long>(e.value));
  // If the host stores this same text, nothing reloads. If it refuses or rewrites it, option.value
  // differs in the next frame and the field returns to the host's value.
  e.from = text_value;
  if (out && out_size) std::snprintf(out, out_size, "%s", text_value);
  return true;
}

// mod_author_pieces cuts the author text up; pieces with an address become links and the others
// plain text. SameLine with zero spacing joins them into one running line.
void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme& theme) {
  if (!author || !author[0]) return;
  text(muted(theme), tr("by: "));
  for (const ModAuthorPiece& piece : mod_author_pieces(author, links, link_count)) {
    ImGui::SameLine(0, 0);
    if (piece.url.empty()) {
      const Clean<96> c(piece.text.c_str());
      text(muted(theme), c.s);
    } else {
      launcher_link(piece.text.c_str(), piece.url.c_str(), theme);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Installed packages

void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme) {
  const RecompLauncherCModCallbacks* t = model ? model->mods : nullptr;
  // Without the calls to count and fetch packages the page stays blank, install button included.
  if (!t || !t->package_count || !t->get_package) return;
  void* u = t->user_data;
  const bool features = launcher_mod_offers_features(t) != 0;
  install_button(model, "%s %s");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), model->mod_search, sizeof model->mod_search);
  launcher_journal_item("##mod_search");
  if (model->mod_status[0]) {
    ImGui::SameLine();
    text(theme.warn, model->mod_status);
  }
  ImGui::Spacing();

  // Built after the search box is drawn, so a keystroke filters the list in the same frame.
  const ModPackageList list = mod_build_package_list(model);
  ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
  for (int index : list.shown) {
    RecompLauncherCModPackage p;
    std::memset(&p, 0, sizeof p);
    if (!t->get_package(u, index, &p)) continue;
    p.name[127] = p.version[31] = p.notice[255] = '\0';
    const Clean<128> name(p.name);
    const Clean<32> version(p.version);
    char label[196];
    // When the host offers features, switching is done per feature, so the package's own state is
    // left out of the label.
    if (features)
      std::snprintf(label, sizeof label, "%s\n%s", name.s, version.s);
    else
      std::snprintf(label, sizeof label, "%s\n%s  %s", name.s, version.s, p.enabled ? "[enabled]" : "[disabled]");
    // The index keeps IDs apart when two packages share a name and version.
    ImGui::PushID(index);
    if (ImGui::Selectable(label, model->mod_selected_package == index, 0, ImVec2(0, 52)))
      model->mod_selected_package = index;
    launcher_journal_item(name.s);
    if (p.show_notice && p.notice[0]) {
      const Clean<256> n(p.notice);
      wrapped(theme.warn, n.s);
    }
    ImGui::PopID();
  }
  if (list.shown.empty()) text(muted(theme), tr("No matching packages."));
  ImGui::EndChild();

  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
  RecompLauncherCModPackage p;
  std::memset(&p, 0, sizeof p);
  bool listed = false;
  // The selection is looked up in listed, not in shown, so a package missing from the left column
  // can still have its details open.
  for (int i : list.listed) listed |= i == model->mod_selected_package;
  if (!listed || !t->get_package(u, model->mod_selected_package, &p)) {
    text(muted(theme), tr("Install or select a package to configure it."));
    // ImGui needs an EndChild for each BeginChild, on this early return too.
    ImGui::EndChild();
    return;
  }
  // The host fills these fixed arrays, so the last byte of each is set to zero to make string
  // reads stop inside the record. A further text field used below needs its own entry here.
  p.id[95] = p.version[31] = p.name[127] = p.author[95] = p.description[511] = p.license[63] = '\0';
  p.source_label[127] = p.source_url[255] = '\0';
  const Clean<128> name(p.name);
  const Clean<32> version(p.version);
  text(heading(theme), name.s);
  ImGui::SameLine();
  text(muted(theme), version.s);
  if (p.author[0]) draw_linkified_mod_author(p.author, p.author_links, p.author_link_count, theme);
  if (p.description[0]) {
    const Clean<512> d(p.description);
    ImGui::TextWrapped("%s", d.s);
  }
  if (p.source_url[0]) {
    text(muted(theme), tr("Source: "));
    ImGui::SameLine(0, 0);
    launcher_link(p.source_label[0] ? p.source_label : tr("Project page"), p.source_url, theme);
  }
  if (p.license[0]) {
    const Clean<64> l(p.license);
    char line[96];
    std::snprintf(line, sizeof line, "License: %s", l.s);
    text(muted(theme), line);
  }
  ImGui::Spacing();
  if (!features) {
    bool on = p.enabled != 0;
    // The checkbox changes a local copy, and p is fetched again in the next frame, so the box then
    // shows the state the host reports. A missing callback counts as a failure, like a refused
    // call.
    if (launcher_checkbox("Enabled", &on) &&
        (!t->set_package_enabled || !t->set_package_enabled(u, p.id, on ? 1 : 0)))
      mod_set_failure(model);
  }
  // All three version calls must exist; otherwise the count is 0 and the picker is left out. It is
  // also left out for a single version.
  const int versions = t->package_version_count && t->get_package_version && t->select_package_version
                           ? t->package_version_count(u, p.id)
                           : 0;
  if (versions > 1) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", version.s)) {
      for (int i = 0; i < versions; ++i) {
        RecompLauncherCModVersion v;
        std::memset(&v, 0, sizeof v);
        if (!t->get_package_version(u, p.id, i, &v)) continue;
        v.version[31] = '\0';
        const Clean<32> vs(v.version);
        ImGui::PushID(i);
        // Selectable is true only in the frame of the click, so the host is asked to switch once
        // per pick. The order of the two tests matters.
        if (ImGui::Selectable(vs.s, v.current != 0) && !t->select_package_version(u, p.id, &v)) mod_set_failure(model);
        if (v.current) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    launcher_tooltip(tr("Select an installed version (rollback)"));
  }
  if (p.removable) {
    ImGui::SameLine();
    if (launcher_button("Remove")) ImGui::OpenPopup("Remove mod package?");
  }
  // Must stay at the same ID level as the OpenPopup call: ImGui combines the popup name with the
  // ID stack, so a PushID around just one of them would keep the dialog from appearing.
  if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    char line[200];
    // The longest text fits: 7 characters up to the name, 127 for the name, a space, 31 for the
    // version and 24 for the ending make 190, plus the terminator.
    std::snprintf(line, sizeof line, "Remove %s %s from this installation?", name.s, version.s);
    ImGui::PushTextWrapPos(420);
    ImGui::TextUnformatted(line);
    ImGui::PopTextWrapPos();
    if (launcher_button("Cancel", ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (launcher_button("Remove", ImVec2(110, 0))) {
      mod_remove_package(model, p);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::Separator();
  if (!features && t->get_package_option) {
    std::string last;
    for (int i = 0; i < p.option_count; ++i) {
      RecompLauncherCModOption o;
      std::memset(&o, 0, sizeof o);
      if (!t->get_package_option(u, p.id, i, &o)) continue;
      o.id[95] = o.label[127] = o.description[511] = o.group[95] = o.value[127] = '\0';
      // Skipping before group_heading keeps a group whose options are all filtered out from
      // leaving an empty heading.
      if (model->mod_search[0] && !mod_option_text_matches(model->mod_search, p, o)) continue;
      group_heading(last, o.group, tr("General"), theme);
      ImGui::PushID(o.id);
      const std::string pid = p.id;
      // Both functions run before option_row returns, so they may capture the loop's locals by
      // reference. Keeping them for later would leave those references dangling.
      option_row(
          model, o, false,
          [&](int k, RecompLauncherCModChoice* c) {
            return t->get_package_option_choice ? t->get_package_option_choice(u, pid.c_str(), &o, k, c) : 0;
          },
          [&](const RecompLauncherCModOption& opt, const char* v) {
            return t->set_package_option ? t->set_package_option(u, pid.c_str(), &opt, v) : 0;
          });
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

// ---------------------------------------------------------------------------------------------
// Features

namespace {

// Tiers other than 1 and 2 have no badge and no word; callers take the null as the sign to draw
// nothing about the tier.
const char* tier_badge(int tier) { return tier == 1 ? "EXP" : tier == 2 ? "DEV" : nullptr; }
const char* tier_word(int tier) { return tier == 1 ? "EXPERIMENTAL" : tier == 2 ? "DEVELOPER" : nullptr; }
// Each tier but 1 gets the second text, so callers test tier_word or tier_badge first.
const char* tier_text(int tier) {
  return tier == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it off if something "
                     "looks wrong."
                   : "A work-in-progress instrument rather than a player feature. Released builds do not include it -- "
                     "you are seeing it because this is a local build.";
}
const ImVec4& tier_colour(int tier, const LauncherTheme& theme) { return tier == 1 ? theme.warn : heading(theme); }

// Draws one file slot with its status, chosen path and buttons. Whether a file is accepted is the
// host's verdict, carried in the slot; nothing is checked here.
void file_slot(LauncherModel* model, const LauncherTheme& theme, const RecompLauncherCModFeature& f,
               const RecompLauncherCModFileSlot& slot) {
  ImGui::PushID(slot.id);
  const Clean<128> label(slot.label);
  if (slot.required) {
    ImGui::TextUnformatted(label.s);
  } else {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s", label.s, tr("(optional)"));
    ImGui::TextUnformatted(line);
  }
  if (slot.description[0]) {
    const Clean<512> d(slot.description);
    ImGui::TextWrapped("%s", d.s);
  }
  const Clean<256> status(slot.status[0] ? slot.status : tr("Not selected"));
  // An accepted slot uses the normal colour and an optional slot without a path is muted. What
  // remains, a required empty slot or a file that is not accepted, is drawn as a warning.
  text(slot.accepted ? heading(theme) : (!slot.required && !slot.path[0]) ? muted(theme) : theme.warn, status.s);
  if (slot.path[0]) {
    // Finds the last path component and takes both separators on each platform, so
    // "data/tex\a.bin" shows as "a.bin". The tooltip carries the whole path.
    const char* base = slot.path;
    for (const char* p = slot.path; *p; ++p)
      if (*p == '/' || *p == '\\') base = p + 1;
    const Clean<1024> shown(base);
    text(muted(theme), shown.s);
    const Clean<1024> whole(slot.path);
    launcher_tooltip(whole.s);
  }
  const bool folder = mod_slot_is_folder(slot);
  const char* action = slot.path[0] ? (folder ? "Change folder" : "Change file") : (folder ? "Select folder" : "Select file");
  // f and slot belong to the caller's current frame, and the picker may answer after they are
  // gone, so the callback holds copies.
  const RecompLauncherCModFeature feature = f;
  const RecompLauncherCModFileSlot s = slot;
  auto done = [model, feature, s](const char* path) {
    // A null path leaves the current selection alone.
    if (path) mod_set_feature_file(model, feature, s, path);
  };
  if (launcher_button(action)) {
    if (folder) {
      ui_pick_folder(model, label.s, done);
    } else {
      const Clean<128> filter(slot.filter_description);
      ui_pick_file(model, label.s, mod_slot_patterns(slot.patterns), filter.s, done);
    }
  }
  // Clearing passes an empty path and is offered for optional slots only; a required one can be
  // replaced but not emptied.
  if (!slot.required && slot.path[0]) {
    ImGui::SameLine();
    if (launcher_button("Clear selection")) mod_set_feature_file(model, f, slot, "");
  }
  ImGui::Spacing();
  ImGui::PopID();
}

// Expects the strings in f to be terminated already, which draw_mod_features does before the call.
// Sections without data, or without the callbacks they need, are left out.
void feature_details(LauncherModel* model, const LauncherTheme& theme, const RecompLauncherCModFeature& f) {
  const RecompLauncherCModCallbacks* t = model->mods;
  void* u = t->user_data;
  const Clean<128> name(f.name);
  text(heading(theme), name.s);
  if (tier_word(f.tier)) {
    ImGui::SameLine();
    text(tier_colour(f.tier, theme), tier_word(f.tier));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    const Clean<96> g(f.group);
    text(muted(theme), g.s);
  }
  const Clean<128> pkg(f.package_name[0] ? f.package_name : f.package_id);
  const Clean<32> ver(f.package_version);
  char from[200];
  std::snprintf(from, sizeof from, "%s %s%s%s", tr("From"), pkg.s, ver.s[0] ? " " : "", ver.s);
  text(muted(theme), from);
  if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, theme);
  if (f.source_url[0]) {
    text(muted(theme), tr("Source: "));
    ImGui::SameLine(0, 0);
    launcher_link(f.source_label[0] ? f.source_label : tr("Project page"), f.source_url, theme);
  }
  if (tier_word(f.tier)) {
    wrapped(tier_colour(f.tier, theme), tr(tier_text(f.tier)));
    ImGui::Spacing();
  }
  if (f.description[0]) {
    const Clean<512> d(f.description);
    ImGui::TextWrapped("%s", d.s);
  }
  ImGui::Spacing();
  if (f.camera_controls) {
    ImGui::Separator();
    ImGui::Spacing();
    text(theme.accent, tr("3D camera controls"));
    if (!f.enabled) {
      ImGui::TextWrapped("%s", tr("Enable this feature to expose its camera bindings on the Controller page."));
    } else {
      ImGui::TextWrapped("%s", tr("This mod adds live camera input. Review the current right-stick and keyboard "
                                  "bindings before playing."));
      if (launcher_button("Review Camera Bindings")) launcher_model_open_config(model, 0);
    }
    ImGui::Spacing();
  }
  // A host that cannot set a file gets no Files section at all, even if it can list the slots.
  if (t->feature_file_count && t->get_feature_file && t->set_feature_file) {
    const int n = t->feature_file_count(u, f.package_id, f.id);
    if (n > 0) {
      ImGui::Spacing();
      ImGui::Separator();
      ImGui::Spacing();
      text(theme.accent, tr("Files"));
      for (int i = 0; i < n; ++i) {
        RecompLauncherCModFileSlot slot;
        std::memset(&slot, 0, sizeof slot);
        if (!t->get_feature_file(u, f.package_id, f.id, i, &slot)) continue;
        slot.id[95] = slot.label[127] = slot.description[511] = slot.path[1023] = slot.status[255] = '\0';
        slot.patterns[127] = slot.filter_description[127] = slot.kind[63] = '\0';
        file_slot(model, theme, f, slot);
      }
    }
  }
  if (f.notice[0]) {
    ImGui::Spacing();
    const Clean<256> n(f.notice);
    wrapped(f.notice_is_warning ? theme.warn : muted(theme), n.s);
  }
  if (t->feature_diagnostic_count && t->get_feature_diagnostic) {
    const int n = t->feature_diagnostic_count(u, f.package_id, f.id);
    if (n > 0) {
      ImGui::Spacing();
      text(theme.accent, tr("Validation"));
      ImGui::Separator();
      for (int i = 0; i < n; ++i) {
        RecompLauncherCModDiagnostic d;
        std::memset(&d, 0, sizeof d);
        if (!t->get_feature_diagnostic(u, f.package_id, f.id, i, &d)) continue;
        d.resource[191] = d.message[511] = d.related_package[95] = d.related_feature[95] = '\0';
        ImGui::PushID(i);
        const Clean<512> m(d.message);
        wrapped(d.severity == 2 ? theme.warn : muted(theme), m.s);
        if (d.resource[0]) {
          const Clean<192> r(d.resource);
          char line[220];
          std::snprintf(line, sizeof line, "Resource: %s", r.s);
          text(muted(theme), line);
        }
        // The related package appears only together with a related feature: "core" and "hud" give
        // "core / hud", and an empty package gives "hud" alone.
        if (d.related_feature[0]) {
          const Clean<96> rp(d.related_package), rf(d.related_feature);
          char line[240];
          std::snprintf(line, sizeof line, "Also involved: %s%s%s", rp.s, rp.s[0] ? " / " : "", rf.s);
          text(muted(theme), line);
        }
        ImGui::PopID();
      }
    }
  }
  if (f.option_count > 0) {
    ImGui::Spacing();
    ImGui::Separator();
    std::string last;
    for (int i = 0; i < f.option_count; ++i) {
      RecompLauncherCModOption o;
      std::memset(&o, 0, sizeof o);
      if (!t->get_feature_option(u, f.package_id, f.id, i, &o)) continue;
      o.id[95] = o.label[127] = o.description[511] = o.group[95] = o.value[127] = '\0';
      ImGui::PushID(o.id);
      group_heading(last, o.group, tr("Configuration"), theme);
      // Unlike package options, these honour the disabled flag: a disabled option is drawn greyed
      // out and its changes are not stored. The search text does not filter them.
      option_row(
          model, o, true,
          [&](int k, RecompLauncherCModChoice* c) {
            return t->get_feature_option_choice ? t->get_feature_option_choice(u, f.package_id, f.id, &o, k, c) : 0;
          },
          [&](const RecompLauncherCModOption& opt, const char* v) {
            return t->set_feature_option(u, f.package_id, f.id, &opt, v);
          });
      ImGui::PopID();
    }
  }
}

}  // namespace

void draw_mod_features(LauncherModel* model, const LauncherTheme& theme) {
  const RecompLauncherCModCallbacks* t = model ? model->mods : nullptr;
  if (!launcher_mod_offers_features(t)) return;
  void* u = t->user_data;
  install_button(model, "%s %s");
  ImGui::SameLine();
  if (launcher_button("Enable all")) set_all_mod_features(model, true);
  launcher_tooltip(tr("Enable every installed mod feature"));
  ImGui::SameLine();
  if (launcher_button("Disable all")) set_all_mod_features(model, false);
  launcher_tooltip(tr("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), model->mod_search,
                           sizeof model->mod_search);
  launcher_journal_item("##mod_search");
  if (model->mod_status[0]) wrapped(theme.warn, model->mod_status);
  ImGui::Spacing();

  // Built after the bulk buttons and the search box, so the list is fetched once they have acted.
  const ModFeatureList list = mod_build_feature_list(model);
  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
  size_t i = 0;
  // Each pass handles one run of neighbours with the same group: for groups A, A, B the first
  // covers items 0 and 1, the second item 2. Items of a group have to be adjacent, because a split
  // group would get two headers with the same ID.
  while (i < list.items.size()) {
    const char* group = list.items[i].feature.group;
    size_t end = i;
    while (end < list.items.size() && std::strcmp(list.items[end].feature.group, group) == 0) ++end;
    ImGui::PushID(group[0] ? group : "##general");
    // Set in each frame while searching, so a match cannot stay hidden in a collapsed group.
    if (model->mod_search[0]) ImGui::SetNextItemOpen(true);
    const Clean<96> g(group[0] ? group : tr("General"));
    char header[120];
    std::snprintf(header, sizeof header, "%s##group", g.s);
    const bool open = ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen);
    launcher_journal_item(g.s);
    for (; open && i < end; ++i) {
      const ModFeatureListItem& item = list.items[i];
      const RecompLauncherCModFeature& f = item.feature;
      // Both ids go on the stack, so features of different packages may share an id. The two PopID
      // calls at the end of the row match these.
      ImGui::PushID(f.package_id);
      ImGui::PushID(f.id);
      const Clean<128> name(f.name);
      bool on = f.enabled != 0;
      // The checkbox works on a copy of the state. The list is built again in the next frame, so
      // the box then shows what the host reports.
      if (ImGui::Checkbox("##enabled", &on) && !t->set_feature_enabled(u, f.package_id, f.id, on ? 1 : 0))
        mod_set_failure(model);
      char tip[160];
      std::snprintf(tip, sizeof tip, "%s %s", f.enabled ? tr("Disable") : tr("Enable"), name.s);
      launcher_journal_item(tip);
      launcher_tooltip(tip);
      if (f.notice_is_warning) {
        ImGui::SameLine();
        text(theme.warn, "!");
        if (f.notice[0]) {
          const Clean<256> n(f.notice);
          launcher_tooltip(n.s);
        }
      }
      if (tier_badge(f.tier)) {
        ImGui::SameLine();
        text(tier_colour(f.tier, theme), tier_badge(f.tier));
        char tt[320];
        std::snprintf(tt, sizeof tt, "%s\n%s", tier_word(f.tier), tr(tier_text(f.tier)));
        launcher_tooltip(tt);
      }
      ImGui::SameLine();
      const Clean<128> pkg(f.package_name[0] ? f.package_name : f.package_id);
      const Clean<32> ver(f.package_version);
      char label[320];
      std::snprintf(label, sizeof label, "%s\n%s%s%s", name.s, pkg.s, ver.s[0] ? "  " : "", ver.s);
      // Stores the item's own index, not its position in this list, because get_feature is called
      // with it below.
      if (ImGui::Selectable(label, item.index == model->mod_selected_feature, 0, ImVec2(0, 44)))
        model->mod_selected_feature = item.index;
      launcher_journal_item(name.s);
      ImGui::PopID();
      ImGui::PopID();
    }
    // Needed when the header is closed: the row loop has not moved i, and the outer loop would
    // repeat this group forever.
    i = end;
    ImGui::PopID();
  }
  if (list.items.empty()) text(muted(theme), list.listed == 0 ? tr("No mod features installed.") : tr("No matching features."));
  ImGui::EndChild();

  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
  RecompLauncherCModFeature f;
  std::memset(&f, 0, sizeof f);
  // The order matters: with nothing listed the stored index is not used at all, and get_feature
  // must fill f before it can be tested.
  const bool shown = list.listed > 0 && t->get_feature(u, model->mod_selected_feature, &f) &&
                     launcher_mod_feature_listed(t, &f);
  if (!shown) {
    text(muted(theme), tr("Install or select a feature to configure it."));
  } else {
    // feature_details reads these arrays as strings without further checks, so they have to be
    // terminated before the call.
    f.id[95] = f.package_id[95] = f.package_version[31] = f.package_name[127] = f.name[127] = f.author[95] = '\0';
    f.description[511] = f.source_label[127] = f.source_url[255] = f.group[95] = f.notice[255] = '\0';
    feature_details(model, theme, f);
  }
  ImGui::EndChild();
}

void draw_mods_view(LauncherModel* model, const LauncherTheme& theme) {
  const RecompLauncherCModCallbacks* t = model ? model->mods : nullptr;
  if (!t) return;
  void* u = t->user_data;
  const int broken = t->broken_package_count ? t->broken_package_count(u) : 0;
  if (broken > 0) {
    char line[128];
    std::snprintf(line, sizeof line, broken == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded",
                  broken);
    // The header text is also its ImGui ID, so a changed count makes it a different header with
    // its own open state.
    const bool open = ImGui::CollapsingHeader(line, ImGuiTreeNodeFlags_DefaultOpen);
    launcher_journal_item(line);
    if (open) {
      wrapped(muted(theme), "These are not installed. Fix the manifest and restart, or run: brevmod validate <path>");
      // A host may give a count without a way to describe the packages; the header and the hint
      // then stand alone.
      for (int i = 0; i < broken && t->get_broken_package; ++i) {
        RecompLauncherCModDiagnostic d;
        std::memset(&d, 0, sizeof d);
        if (!t->get_broken_package(u, i, &d)) continue;
        d.message[511] = d.resource[191] = '\0';
        const Clean<192> name(d.resource);
        text(theme.warn, name.s);
        launcher_journal_item(name.s);
        if (d.message[0]) {
          const Clean<512> error(d.message);
          wrapped(theme.text, error.s);
          launcher_journal_item(error.s);
        }
      }
    }
    ImGui::Separator();
  }
  if (launcher_mod_offers_features(t)) {
    // RadioButton writes the number itself, so it works on a local copy, and a nonzero mod_page
    // counts as the package page. The model is read again after the buttons, so a click switches
    // the page in the same frame.
    int page = model->mod_page ? 1 : 0;
    if (ImGui::RadioButton(tr("Features"), &page, 0)) model->mod_page = 0;
    launcher_journal_item("Features");
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Installed packages"), &page, 1)) model->mod_page = 1;
    launcher_journal_item("Installed packages");
    if (model->mod_page)
      draw_mod_packages(model, theme);
    else
      draw_mod_features(model, theme);
  } else {
    // Without features only the package page exists; setting the field keeps the model in step
    // with what is drawn.
    model->mod_page = 1;
    draw_mod_packages(model, theme);
  }
}
