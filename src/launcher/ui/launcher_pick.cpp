/*
 * Asks the user for a file, a save target or a folder and hands the path to the request's
 * completion, or null when the user cancels. The platform's native picker is tried first; when it
 * gives no answer, a browser drawn with ImGui takes over. That browser keeps its state in one
 * global, so it serves a single pick at a time: opening fills the state, each drawn frame edits
 * it, and confirming or cancelling resets it before the completion runs. A refused choice leaves a
 * message and keeps the browser open.
 */
#include "launcher/ui/launcher_pick.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "launcher/platform/launcher_files.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/util/launcher_paths.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

namespace fs = std::filesystem;

BuiltinPicker g_picker;
// Set when ui_pick falls through to the built-in browser although a native picker is available;
// ui_pick does not reset it.
bool g_native_picker_failed = false;

namespace {

// Receives the native picker's path and is passed to the completion as it is. The next native pick
// reuses it, so a completion that keeps the path must copy it.
char g_pick_buf[512];

// Cuts at size - 1 bytes and terminates, so a path whose full length matters is checked before it
// comes here.
void copy_text(char* dst, size_t size, const std::string& s) { std::snprintf(dst, size, "%s", s.c_str()); }

std::string lowered(std::string s) {
  // The cast matters: tolower on a negative char is undefined, and bytes above 127 are negative
  // where char is signed. Folding goes byte by byte, so multi-byte letters are not folded as
  // characters.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The error_code overload turns a failed lookup into false instead of an exception, which matters
// because the path may be half-typed text.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

// A path that does not fit the field is refused with its length, never cut.
bool fits_field(const std::string& path, size_t field) {
  // Strictly less, to leave room for the terminator: a field of 512 bytes takes a path of at most
  // 511.
  if (path.size() < field) return true;
  std::snprintf(g_picker.message, sizeof g_picker.message, "%s", launcher_path_too_long(path).c_str());
  return false;
}

void set_folder(const fs::path& p) {
  if (!fits_field(p.string(), sizeof g_picker.folder)) return;
  copy_text(g_picker.folder, sizeof g_picker.folder, p.string());
  // The name may hold a full path from the folder being left, so it goes along with any old
  // message.
  g_picker.name[0] = '\0';
  g_picker.message[0] = '\0';
}

// Checks the choice by kind: 2 takes the folder field, 1 a save target, anything else an existing
// file. Each refusal returns early with a message and leaves the pick open; the popup closes and
// the completion runs only after the last check.
void confirm(bool in_modal) {
  std::string chosen;
  switch (g_picker.kind) {
    case 2:
      if (!is_dir(g_picker.folder)) {
        copy_text(g_picker.message, sizeof g_picker.message, "Open an existing folder first.");
        return;
      }
      chosen = g_picker.folder;
      break;
    case 1: {
      const fs::path name(g_picker.name);
      // A name such as "saves/" has an empty filename part and is refused like a blank one.
      if (!g_picker.name[0] || name.filename().empty()) {
        copy_text(g_picker.message, sizeof g_picker.message, "Type a file name to save as.");
        return;
      }
      // An absolute name replaces the folder when joined: "/tmp/x.sav" stays itself, while
      // "sub/x.sav" under "/home/a" becomes "/home/a/sub/x.sav". The folder check below therefore
      // looks at the target's own parent, not at the folder field.
      const fs::path target = fs::path(g_picker.folder) / name;
      const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(g_picker.folder);
      if (!is_dir(parent)) {
        copy_text(g_picker.message, sizeof g_picker.message, "That folder does not exist.");
        return;
      }
      std::error_code ec;
      const bool exists = fs::exists(target, ec) && !ec;
      // The first confirmation of an existing file only arms the flag and returns, which also
      // turns the button into "Overwrite"; the next one finds it armed and goes on.
      if (exists && !g_picker.overwrite_armed) {
        g_picker.overwrite_armed = true;
        copy_text(g_picker.message, sizeof g_picker.message,
                  "That file already exists. Press Overwrite to replace it.");
        return;
      }
      chosen = target.string();
      break;
    }
    default:
      // Clicking an entry stores its full path, so the name is used without joining the folder.
      // The patterns are tested again because the name can also be typed.
      if (!is_file(g_picker.name) || !builtin_picker_matches(g_picker.name)) {
        if (!g_picker.filter_label.empty())
          std::snprintf(g_picker.message, sizeof g_picker.message, "Select an existing file matching: %s",
                        g_picker.filter_label.c_str());
        else
          copy_text(g_picker.message, sizeof g_picker.message, "Select an existing file of the right type.");
        return;
      }
      chosen = g_picker.name;
      break;
  }
  // What the launcher keeps of a choice holds 511 bytes.
  if (const std::string too_long = launcher_path_too_long(chosen); !too_long.empty()) {
    copy_text(g_picker.message, sizeof g_picker.message, too_long);
    return;
  }
  if (in_modal) ImGui::CloseCurrentPopup();
  // chosen is a copy of its own because finishing resets g_picker, which would wipe a pointer into
  // its name or folder field before the completion read it.
  builtin_picker_finish(chosen.c_str());
}

}  // namespace

// Compares the file name alone, ignoring case. No patterns, an empty pattern, "*" and "*.*" accept
// everything. Otherwise a leading star means "ends with", so "*.GBA" accepts "Game.gba"; a star
// elsewhere is an ordinary character, so "rom*.bin" accepts just that literal name.
bool builtin_picker_matches(const fs::path& path) {
  if (g_picker.patterns.empty()) return true;
  const std::string name = lowered(path.filename().string());
  for (const std::string& raw : g_picker.patterns) {
    const std::string p = lowered(raw);
    if (p.empty() || p == "*" || p == "*.*" || p == name) return true;
    if (p[0] == '*') {
      const std::string rest = p.substr(1);
      if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0) return true;
    }
  }
  return false;
}

// Ends the pick with a path, or null for a cancel. The completion is moved out and the state reset
// before the call, so a completion may open another pick at once; resetting afterwards would erase
// the new one.
void builtin_picker_finish(const char* path) {
  std::function<void(const char*)> completion = std::move(g_picker.completion);
  g_picker = BuiltinPicker{};
  if (completion) completion(path);
}

void open_builtin_picker(LauncherModel* model, PickRequest request) {
  g_picker = BuiltinPicker{};
  g_picker.open = true;
  g_picker.kind = request.kind;
  g_picker.embedded = request.embedded;
  g_picker.patterns = std::move(request.patterns);
  g_picker.filter_label = std::move(request.filter_label);
  g_picker.completion = std::move(request.completion);
  const char* fallback = request.kind == 2 ? "Select folder" : request.kind == 1 ? "Save file" : "Select file";
  copy_text(g_picker.title, sizeof g_picker.title, request.title.empty() ? fallback : request.title);

  std::error_code ec;
  fs::path start;
  // The starting place is the first that applies: the requested path, the loaded ROM, the folder
  // of the AppImage, the home folder, the current directory. The request may name a file as well
  // as a folder.
  if (!request.start_folder.empty() && (is_file(request.start_folder) || is_dir(request.start_folder))) {
    start = request.start_folder;
  } else if (model && model->rom_path[0] && is_file(model->rom_path)) {
    start = model->rom_path;
  } else if (const char* app = std::getenv("RECOMP_APPIMAGE_PATH"); app && is_dir(fs::path(app).parent_path())) {
    start = fs::path(app).parent_path();
  } else if (const char* home = std::getenv("HOME")) {
    start = home;
  } else {
    start = fs::current_path(ec);
  }
  // Starting from "/roms/a.gba" opens "/roms" with the full path already in the name field; a
  // folder pick leaves the name empty.
  if (is_file(start)) {
    if (request.kind != 2) copy_text(g_picker.name, sizeof g_picker.name, start.string());
    start = start.parent_path();
  }
  // HOME is taken above without a check, so a value that is no folder is replaced here.
  if (!is_dir(start)) start = fs::current_path(ec);
  copy_text(g_picker.folder, sizeof g_picker.folder, start.string());
  g_picker.focus_name = true;
}

// The native picker answers 1 for a path and 0 for a cancel, and both end the pick here. Any other
// result, or a kind outside 0 to 2, falls through to the built-in browser.
void ui_pick(LauncherModel* model, PickRequest request) {
  if (launcher_native_file_picker_available() && request.kind >= 0 && request.kind <= 2) {
    std::vector<const char*> pats;
    // These pointers refer to the strings inside request, so request must stay intact until the
    // native call returns; it is moved away only for the fallback.
    for (const std::string& p : request.patterns) pats.push_back(p.c_str());
    const char* const* pat_array = pats.empty() ? nullptr : pats.data();
    const int count = static_cast<int>(pats.size());
    const char* title = request.title.empty() ? nullptr : request.title.c_str();
    const char* label = request.filter_label.empty() ? nullptr : request.filter_label.c_str();
    int r = -1;
    if (request.kind == 0)
      r = launcher_try_pick_file(title, pat_array, count, label, g_pick_buf, sizeof g_pick_buf);
    else if (request.kind == 1)
      r = launcher_try_pick_save_file(title, pat_array, count, label, g_pick_buf, sizeof g_pick_buf);
    else
      r = launcher_try_pick_folder(title, g_pick_buf, sizeof g_pick_buf);
    if (r == 1 || r == 0) {
      if (request.completion) request.completion(r == 1 ? g_pick_buf : nullptr);
      return;
    }
  }
  if (launcher_native_file_picker_available()) g_native_picker_failed = true;
  open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* label,
                  std::function<void(const char*)> completion) {
  PickRequest r;
  r.kind = 0;
  // A std::string cannot be built from null, so null becomes empty here; ui_pick turns empty back
  // into null for the native picker, and the built-in browser puts its default title in its place.
  r.title = title ? title : "";
  r.patterns = std::move(patterns);
  r.filter_label = label ? label : "";
  r.completion = std::move(completion);
  ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> completion) {
  PickRequest r;
  r.kind = 2;
  r.title = title ? title : "";
  r.completion = std::move(completion);
  ui_pick(model, std::move(r));
}

// Lists the folder named in the field, filtered by kind and patterns. failed reports only that the
// folder could not be opened; with skip_permission_denied, one the user may not read comes back as
// an empty list instead.
std::vector<PickerEntry> builtin_picker_list(bool* failed) {
  std::vector<PickerEntry> out;
  if (failed) *failed = false;
  std::error_code ec;
  fs::directory_iterator it(fs::path(g_picker.folder), fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    if (failed) *failed = true;
    return out;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // a read error part-way: keep what was listed
    const fs::directory_entry& e = *it;
    // Dot names are hidden, as desktop dialogs hide them, until asked for.
    if (!g_picker.show_hidden && e.path().filename().string().rfind('.', 0) == 0) continue;
    std::error_code sec;
    // The entry's own type comes first, and only a link or an unknown type is followed to its
    // target. A linked folder or file is thus listed as what it points to, while a broken link is
    // dropped.
    fs::file_type type = e.symlink_status(sec).type();
    if (sec || type == fs::file_type::symlink || type == fs::file_type::unknown) {
      type = e.status(sec).type();
      if (sec) continue;
    }
    // Only folders and regular files are choices: a FIFO, socket or device would stall or
    // mislead whatever reads it.
    if (type != fs::file_type::directory && type != fs::file_type::regular) continue;
    const bool folder = type == fs::file_type::directory;
    if (g_picker.kind == 2 && !folder) continue;
    // Folders skip the patterns, since hiding them would leave no way to browse into them.
    if (!folder && !builtin_picker_matches(e.path())) continue;
    out.push_back({e.path(), folder});
  }
  std::sort(out.begin(), out.end(), [](const PickerEntry& a, const PickerEntry& b) {
    // Folders come before files, and names within each group sort without regard to case.
    if (a.folder != b.folder) return a.folder;
    return lowered(a.path.filename().string()) < lowered(b.path.filename().string());
  });
  return out;
}

// Builds the filter line from the label and the patterns in force: "ROM (.gba)" with "*.gba" and
// "*.zip" becomes "ROM (*.gba, *.zip)". Without patterns the label is returned unchanged.
std::string builtin_picker_showing() {
  std::string name = g_picker.filter_label;
  // A label that lists its own extensions ("ROM (.gba)") is named without them: the list
  // shown is the one applied.
  if (!g_picker.patterns.empty() && !name.empty() && name.back() == ')') {
    const size_t open = name.rfind(" (");
    if (open != std::string::npos) name.erase(open);
  }
  std::string pats;
  for (const std::string& p : g_picker.patterns) {
    if (p.empty()) continue;
    if (!pats.empty()) pats += ", ";
    pats += p;
  }
  if (pats.empty()) return name;
  return name.empty() ? pats : name + " (" + pats + ")";
}

// Draws one frame of the browser, inside the modal or embedded in another window. Buttons and keys
// only set choose or cancel; they are acted on at the end, because finishing resets the state the
// widgets are still reading.
void draw_builtin_rom_picker_contents(LauncherModel* /*model*/, const LauncherTheme& theme, bool in_modal) {
  if (!g_picker.open) return;
  ImGui::TextColored(theme.accent, "%s", g_picker.title);
  ImGui::TextColored(theme.text_muted, "Built-in browser (no desktop file-picker service required)");
  const std::string showing = builtin_picker_showing();
  if (!showing.empty()) {
    ImGui::TextColored(theme.text_muted, "Showing: %s", showing.c_str());
    launcher_journal_item(("Showing: " + showing).c_str());
  }
  ImGui::Dummy(ImVec2(0, 6));

  ImGui::TextUnformatted("Folder");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  const bool folder_entered = ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                                               ImGuiInputTextFlags_EnterReturnsTrue);
  // Enter ends the editing of the field, so the active test alone would miss that very frame and
  // the key would also confirm the dialog.
  const bool folder_editing = folder_entered || ImGui::IsItemActive();
  if (folder_entered) {
    if (is_dir(g_picker.folder))
      g_picker.message[0] = '\0';
    else
      copy_text(g_picker.message, sizeof g_picker.message, "That folder does not exist or cannot be opened.");
  }
  launcher_journal_item("##builtin_picker_directory");
  if (launcher_button("Up", ImVec2(82, 30))) {
    // The parent of a root folder is the root itself, so Up stays there; a relative path of a
    // single part has an empty parent and is left alone.
    const fs::path parent = fs::path(g_picker.folder).parent_path();
    if (!parent.empty()) set_folder(parent);
  }
  ImGui::SameLine();
  if (launcher_button("Home", ImVec2(82, 30))) {
    if (const char* home = std::getenv("HOME")) set_folder(home);
  }
  ImGui::SameLine(0, 16);
  ImGui::AlignTextToFramePadding();
  ImGui::Checkbox("Show hidden", &g_picker.show_hidden);
  launcher_journal_item("Show hidden");

  bool choose = false;
  bool failed = false;
  // Read afresh each frame, so a typed folder or the hidden switch takes effect without a refresh.
  // The list is a separate copy, so entering a folder inside the loop below does not disturb the
  // iteration.
  const std::vector<PickerEntry> entries = builtin_picker_list(&failed);
  if (failed && !g_picker.message[0]) copy_text(g_picker.message, sizeof g_picker.message, "Unable to open this folder.");
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
  for (const PickerEntry& e : entries) {
    const std::string name = e.path.filename().string();
    const std::string full = e.path.string();
    // ImGui displays the part before "##" but derives the widget's identity from the whole label,
    // so the path keeps entries distinct.
    const std::string label = (e.folder ? "[Folder] " + name : name) + "##" + full;
    const bool selected = !e.folder && full == g_picker.name;
    if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
      if (e.folder) {
        set_folder(e.path);
      } else if (fits_field(full, sizeof g_picker.name)) {
        copy_text(g_picker.name, sizeof g_picker.name, full);
        g_picker.message[0] = '\0';
        // A double click on a file chooses it, as desktop dialogs do.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) choose = true;
      }
    }
    launcher_journal_item(label.c_str());
  }
  ImGui::EndChild();

  if (g_picker.kind == 0 || g_picker.kind == 1) {
    ImGui::TextUnformatted(g_picker.kind == 0 ? "File" : "Save as");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    // Focus is requested once per opened pick; asking on each frame would keep pulling the
    // keyboard away from the folder field.
    if (g_picker.focus_name) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_name = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", g_picker.name, sizeof g_picker.name))
      g_picker.overwrite_armed = false;
    launcher_journal_item("##builtin_picker_selected");
  }
  if (g_picker.message[0]) ImGui::TextColored(theme.warn, "%s", g_picker.message);
  ImGui::Dummy(ImVec2(0, 6));

  const char* confirm_label = g_picker.kind == 2                               ? "Use this folder"
                              : g_picker.kind == 1 && g_picker.overwrite_armed ? "Overwrite"
                              : g_picker.kind == 1                             ? "Save here"
                                                                               : "Use selected file";
  if (launcher_button(confirm_label, ImVec2(180, 34))) choose = true;
  ImGui::SameLine();
  bool cancel = launcher_button("Cancel", ImVec2(110, 34));
  // As its own dialog: Enter confirms (unless it just opened a typed folder), Escape cancels.
  if (in_modal) {
    if (!folder_editing && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
      choose = true;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) cancel = true;
  }
  // Cancel wins when both were triggered in the same frame.
  if (cancel) {
    if (in_modal) ImGui::CloseCurrentPopup();
    builtin_picker_finish(nullptr);
  } else if (choose) {
    confirm(in_modal);
  }
}

void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme) {
  if (!g_picker.open || g_picker.embedded) return;
  // The title bar names what is being chosen; the popup's identity stays fixed.
  const std::string popup = std::string(g_picker.title) + "###builtin_picker_modal";
  // ImGui hashes a label from "###" onward, so this short name and the titled one below refer to
  // the same popup. Finishing clears the open flag, and the early return above then stops it from
  // being reopened.
  ImGui::OpenPopup("###builtin_picker_modal");
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // The zero height lets the window fit its contents, while the width stays at 720.
  ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
  if (ImGui::BeginPopupModal(popup.c_str(), nullptr,
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
    draw_builtin_rom_picker_contents(model, theme, true);
    ImGui::EndPopup();
  }
}
