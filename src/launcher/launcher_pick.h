// Choosing files and folders: the desktop's own dialog first, the launcher's built-in browser
// when there is none or it cannot run. Every request completes once, with a path or null.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct PickRequest {
  int kind = 0;  // 0 open a file, 1 save a file, 2 choose a folder
  std::string title;
  std::vector<std::string> patterns;  // "*.ips" ...; empty: every file
  std::string filter_label;
  std::string start_folder;  // folder or file to start in
  bool embedded = false;     // drawn inside the setup wizard instead of as a modal
  std::function<void(const char* path)> completion;  // null path: cancelled
};

struct PickerEntry {
  std::filesystem::path path;
  bool folder;
};

struct BuiltinPicker {
  bool open = false;
  bool embedded = false;
  bool focus_name = false;
  int kind = 0;
  char title[96] = "Select file";
  char folder[1024] = "";
  char name[1024] = "";
  char message[256] = "";
  bool overwrite_armed = false;
  bool show_hidden = false;  // list names that begin with a dot
  std::vector<std::string> patterns;
  std::string filter_label;
  std::function<void(const char*)> completion;
};

extern BuiltinPicker g_picker;
extern bool g_native_picker_failed;

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* label,
                  std::function<void(const char*)> completion);
void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> completion);
void open_builtin_picker(LauncherModel* model, PickRequest request);
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool in_modal);
// The modal host of the browser, offered every frame by the launcher frame.
void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme);
// The "Showing:" line: the filter label's name with the patterns the listing applies; empty
// when there is neither.
std::string builtin_picker_showing();
bool builtin_picker_matches(const std::filesystem::path& path);
void builtin_picker_finish(const char* path);
// The listing the browser shows for its folder: folders first, then by lowered name.
std::vector<PickerEntry> builtin_picker_list(bool* failed);
