/*
 * Scans the asset folder for shader files into one sorted global list and draws the settings row
 * that picks from it. Each time the row is drawn it rescans, marks the entry that is the same file
 * as the stored path, and writes a choice back through the model, in relative form where one
 * exists. The list and the cached folder text are plain globals without a lock, so scanning and
 * drawing must stay on one thread.
 */
#include "launcher/pages/launcher_shader_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/util/launcher_paths.h"
#include "launcher/util/launcher_i18n.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

namespace fs = std::filesystem;

std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

// A separate flag marks the cache as filled, so forgetting the folder only drops the flag and the
// old text stays until the next lookup.
bool s_folder_known = false;
std::string s_folder;

bool hidden_name(const std::string& s) { return !s.empty() && (s[0] == '_' || s[0] == '.'); }

// Expects a path relative to the preset folder: "crt/_old/a.glsl" is hidden by its middle part,
// while a dot folder above the preset folder must not hide everything.
bool hidden_component(const fs::path& rel) {
  for (const fs::path& part : rel)
    if (hidden_name(part.string())) return true;
  return false;
}

bool shader_extension(const fs::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".glsl" || ext == ".glslp";
}

// "crt/zfast_crt.GLSL" -> "Crt Zfast Crt".
std::string preset_name(const fs::path& rel) {
  // Works on a copy; replace_extension without an argument removes the extension.
  std::string name = fs::path(rel).replace_extension().generic_string();
  for (char& c : name)
    if (c == '-' || c == '/' || c == '_') c = ' ';
  // Relies on the separators already being spaces: "crt geom" becomes "Crt Geom", and a word
  // starting with a digit stays as it is.
  for (size_t i = 0; i < name.size(); ++i)
    if ((i == 0 || name[i - 1] == ' ') && name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
  return name;
}

}  // namespace

const std::string& shader_preset_folder() {
  if (!s_folder_known) {
    s_folder = asset("assets/shaders");
    s_folder_known = true;
  }
  return s_folder;
}

void shader_preset_folder_forget() { s_folder_known = false; }

void refresh_shader_presets() {
  g_shader_presets.clear();
  const fs::path folder = shader_preset_folder();
  std::error_code ec;
  if (!fs::exists(folder, ec) || ec) return;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // increment(ec) reports a failure instead of throwing; the walk then ends and the entries found
  // so far are kept.
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec so that one unreadable entry is skipped without ending the whole walk.
    std::error_code fe;
    if (it->is_directory(fe) && hidden_name(it->path().filename().string())) {
      it.disable_recursion_pending();  // nothing below it is listed
      continue;
    }
    if (!it->is_regular_file(fe) || fe || !shader_extension(it->path())) continue;
    const fs::path rel = it->path().lexically_relative(folder);
    // Hidden folders were pruned above, so this mainly drops hidden files such as "_draft.glsl".
    if (rel.empty() || hidden_component(rel)) continue;
    g_shader_presets.push_back({preset_name(rel), it->path().generic_string()});
  }
  // The path breaks ties, since "a-b.glsl" and "a_b.glsl" are both shown as "A B" and would
  // otherwise have no fixed order.
  std::sort(g_shader_presets.begin(), g_shader_presets.end(), [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) {
    return a.name != b.name ? a.name < b.name : a.path < b.path;
  });
}

// Compares file identity rather than text, so different spellings of one file match and a missing
// file does not.
bool shader_path_matches(const char* preset, const char* stored) {
  if (!preset || !*preset || !stored || !*stored) return false;
  std::error_code ec;
  if (fs::equivalent(preset, stored, ec) && !ec) return true;
  ec.clear();
  const bool same = fs::equivalent(preset, asset(stored), ec);
  return same && !ec;
}

std::string shader_preset_stored_path(const LauncherModel* model, const std::string& preset) {
  const fs::path file = fs::path(preset).lexically_normal();
  fs::path rel;
  if (model && model->platform && std::strcmp(model->platform, "SUPER QUORVANE") == 0) {
    // With the folder "/opt/l/assets/shaders", the preset "/opt/l/assets/shaders/crt/a.glsl" gives
    // "crt/a.glsl" here and is stored as "assets/shaders/crt/a.glsl", whatever the working
    // directory is.
    const fs::path under = file.lexically_relative(fs::path(shader_preset_folder()).lexically_normal());
    if (!under.empty()) rel = fs::path("assets/shaders") / under;
  } else {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    // From "/opt/l/bin" the same preset becomes "../assets/shaders/crt/a.glsl". The step is purely
    // textual and resolves no symbolic links.
    if (!ec) rel = file.lexically_relative(cwd.lexically_normal());
  }
  return rel.empty() ? fs::path(preset).generic_string() : rel.generic_string();
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& t) {
  if (!m || !m->offers_shader) return;
  ImGui::PushID("shader_row");
  // Read once, so a change made in the list below reaches the Clear button's state on the next
  // frame.
  const bool stored = m->settings.shader_path[0] != 0;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Shader"));
  ImGui::SameLine(0, t.gap_m);

  refresh_shader_presets();
  std::string preview = stored ? "Custom" : "None";
  for (const ShaderPresetEntry& e : g_shader_presets)
    if (shader_path_matches(e.path.c_str(), m->settings.shader_path)) {
      preview = e.name;
      break;
    }
  // Leaves room for the three buttons and their gaps, so 78, 72 and 64 must follow the button
  // widths below. With 600 available and a gap of 8 the list gets 600 - 214 - 24 = 362.
  ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * t.gap_s));
  const bool open = ImGui::BeginCombo("##shader_preset", preview.c_str());
  if (!open) {
    launcher_journal_item("Shader");
    if (stored) launcher_tooltip(m->settings.shader_path);
  } else {
    refresh_shader_presets();
    // Chosen entries act after the list is drawn, so every entry is marked against one path.
    bool clear = false;
    int chosen = -1;
    bool matched = false;
    if (ImGui::Selectable("None", !stored)) clear = true;
    launcher_journal_item("None");
    for (size_t i = 0; i < g_shader_presets.size(); ++i) {
      const ShaderPresetEntry& e = g_shader_presets[i];
      const bool selected = shader_path_matches(e.path.c_str(), m->settings.shader_path);
      matched = matched || selected;
      // The index serves as the ID because two entries may show the same name.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(e.name.c_str(), selected)) chosen = static_cast<int>(i);
      launcher_journal_item(e.name.c_str());
      launcher_tooltip(e.path.c_str());
      ImGui::PopID();
    }
    // Shows that a shader outside the preset list is active; it is disabled because there is no
    // entry to choose.
    if (stored && !matched) {
      ImGui::Selectable("Custom", true, ImGuiSelectableFlags_Disabled);
      launcher_journal_item("Custom");
    }
    ImGui::EndCombo();
    if (clear) launcher_model_clear_shader_path(m);
    // The index still fits, as the list is not rebuilt between the loop and this use.
    if (chosen >= 0) {
      const std::string path = shader_preset_stored_path(m, g_shader_presets[static_cast<size_t>(chosen)].path);
      launcher_model_set_shader_path(m, path.c_str());
    }
  }

  ImGui::SameLine(0, t.gap_s);
  // The callback keeps the model pointer, so the model must outlive the picker. A null path leaves
  // the setting alone, and a picked path is passed on as it came.
  if (launcher_button("Browse", ImVec2(78, 30)))
    ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)", [m](const char* path) {
      if (path) launcher_model_set_shader_path(m, path);
    });
  ImGui::SameLine(0, t.gap_s);
  if (launcher_button("Folder", ImVec2(72, 30))) {
    // Creates the folder if needed so there is something to open; a failure is ignored and opening
    // is still tried.
    std::error_code ec;
    fs::create_directories(shader_preset_folder(), ec);
    launcher_open_folder(shader_preset_folder().c_str());
  }
  launcher_tooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0, t.gap_s);
  ImGui::BeginDisabled(!stored);
  if (launcher_button("Clear", ImVec2(64, 30)) && stored) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
  ImGui::PopID();
}
