/*
 * Shows open, save and folder dialogs by running zenity or kdialog and copies the chosen path into
 * the caller's buffer. The pick functions all lead to try_pick, which has run_dialog find a
 * program, build its arguments and turn the exit status into an answer; open picks are then
 * checked against the patterns. The plain variants fold cancelled and failed into 0, so a caller
 * that needs its own browser as a fallback must use the try variants.
 */
#include "launcher/platform/launcher_files.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/desktop_tool.h"

namespace {

constexpr const char* kRejectText =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

enum class Kind { Open, Save, Folder };

// An empty program means no dialog can be shown; the zenity flag matters only when a program is
// set.
struct Tool {
  std::string program;
  bool zenity = false;
};

// The display is checked first because both programs need one; zenity is preferred when both are
// installed.
Tool find_tool() {
  Tool t;
  if (!halvern::display_present()) return t;
  t.program = halvern::find_in_path("zenity");
  if (!t.program.empty()) {
    t.zenity = true;
    return t;
  }
  t.program = halvern::find_in_path("kdialog");
  return t;
}

// Null and empty patterns are skipped, so "*.glsl", "" and "*.glslp" become "*.glsl *.glslp" with
// no doubled space.
std::string joined_patterns(const char* const* patterns, int count) {
  std::string all;
  if (!patterns) return all;
  for (int i = 0; i < count; ++i) {
    if (!patterns[i] || !*patterns[i]) continue;
    if (!all.empty()) all += ' ';
    all += patterns[i];
  }
  return all;
}

// The first argument is the program's own name, as argv expects. The filter order differs: zenity
// takes "description | patterns", kdialog "patterns|description".
std::vector<std::string> dialog_args(const Tool& tool, Kind kind, const std::string& title, const char* const* patterns,
                                     int count, const char* description) {
  const std::string pats = count > 0 ? joined_patterns(patterns, count) : std::string();
  const std::string desc = description ? description : "";
  std::vector<std::string> args;
  if (tool.zenity) {
    args = {"zenity", "--file-selection", "--title=" + title};
    if (kind == Kind::Save) {
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
    } else if (kind == Kind::Folder) {
      args.push_back("--directory");
    }
    if (!pats.empty()) args.push_back("--file-filter=" + (desc.empty() ? pats : desc + " | " + pats));
  } else {
    const char* verb = kind == Kind::Open ? "--getopenfilename"
                       : kind == Kind::Save ? "--getsavefilename"
                                            : "--getexistingdirectory";
    // The last element fills the start folder's place, so that the filter added below lands in the
    // argument after it.
    args = {"kdialog", "--title", title, verb, ""};
    if (kind != Kind::Folder && !pats.empty()) args.push_back(desc.empty() ? pats : pats + "|" + desc);
  }
  return args;
}

// 1 chosen (path in chosen), 0 cancelled, -1 the dialog program did not run properly.
int run_dialog(Kind kind, const std::string& title, const char* const* patterns, int count, const char* description,
               std::string* chosen) {
  const Tool tool = find_tool();
  if (tool.program.empty()) return -1;
  std::string out;
  const int status = halvern::run_desktop_tool(tool.program, dialog_args(tool, kind, title, patterns, count, description), &out);
  // Both programs exit with 1 when the user cancels; any other nonzero status means the dialog
  // itself failed.
  if (status == 1) return 0;
  if (status != 0) return -1;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // Success without a path counts as cancelled. The line end the programs print after the path has
  // to go first, or it would become part of the file name.
  if (out.empty()) return 0;
  *chosen = out;
  return 1;
}

void warn_rejected(const char* title) {
  const std::string caption = title && *title ? title : "Select file";
  const Tool tool = find_tool();
  // Without a dialog program the warning goes to standard error, so the rejection is still
  // reported.
  if (tool.program.empty()) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), kRejectText);
    return;
  }
  if (tool.zenity)
    halvern::run_desktop_tool(tool.program, {"zenity", "--warning", "--no-markup", "--title=" + caption,
                                             std::string("--text=") + kRejectText},
                              nullptr);
  else
    halvern::run_desktop_tool(tool.program, {"kdialog", "--title", caption, "--sorry", kRejectText}, nullptr);
}

int try_pick(Kind kind, const char* title, const char* default_title, const char* const* patterns, int count,
             const char* description, char* out, size_t size) {
  if (!out || size == 0) return -1;
  // Emptied before anything can fail, so the buffer holds a valid string on cancel and failure
  // too.
  out[0] = '\0';
  std::string chosen;
  // Only a null title gets the default; an empty one is passed on as it is.
  const int r = run_dialog(kind, title ? title : default_title, patterns, count, description, &chosen);
  if (r != 1) return r;
  // A mismatch answers 0 rather than -1, so the caller does not open its own browser after the
  // warning. Save and folder choices skip the check.
  if (kind == Kind::Open && count > 0 && patterns &&
      !launcher_file_matches_patterns(chosen.c_str(), patterns, count)) {
    warn_rejected(title);
    out[0] = '\0';
    return 0;
  }
  // The buffer must have room for the whole path and its terminator, since snprintf writes no more
  // than size bytes.
  std::snprintf(out, size, "%s", chosen.c_str());
  return 1;
}

}  // namespace

bool launcher_file_matches_patterns(const char* path, const char* const* patterns, int count) {
  // Comes before the null path test, so without patterns even a null path is accepted.
  if (!patterns || count <= 0) return true;
  if (!path) return false;
  const char* base = path;
  // Finds the name after the last separator, so the dot in "disc.v1/game" is not mistaken for an
  // extension.
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  // Only the last dot counts: "a.tar.gz" has the extension ".gz", so "*.tar.gz" does not match it.
  const char* ext = std::strrchr(base, '.');
  for (int i = 0; i < count; ++i) {
    const char* p = patterns[i];
    if (!p || !*p) continue;
    if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return true;
    // Skips the star and compares from the dot: "*.cue" against "game.CUE" compares ".cue" with
    // ".CUE" and matches. A file without an extension matches only the catch-all patterns above.
    if (p[0] == '*' && p[1] == '.' && p[2] != '\0' && ext && strcasecmp(p + 1, ext) == 0) return true;
  }
  return false;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* out, size_t size) {
  return try_pick(Kind::Open, title, "Select file", patterns, count, description, out, size);
}

int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                       size_t size) {
  return launcher_try_pick_file(title, patterns, count, description, out, size) == 1;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* out, size_t size) {
  return try_pick(Kind::Save, title, "Save file", patterns, count, description, out, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* out, size_t size) {
  return launcher_try_pick_save_file(title, patterns, count, description, out, size) == 1;
}

int launcher_try_pick_folder(const char* title, char* out, size_t size) {
  return try_pick(Kind::Folder, title, "Select folder", nullptr, 0, nullptr, out, size);
}

int launcher_pick_folder(const char* title, char* out, size_t size) {
  return launcher_try_pick_folder(title, out, size) == 1;
}

// Passes no patterns, so whatever file is chosen is accepted.
int launcher_pick_rom(char* out, size_t size) {
  return launcher_try_pick_file("Select game file", nullptr, 0, nullptr, out, size) == 1;
}

bool launcher_native_file_picker_available() { return !find_tool().program.empty(); }

int launcher_file_picker_selftest() {
  const char* v = std::getenv("LANTERN_UI_PICKER_SELFTEST");
  // Unset, empty, "0" and lower-case "false" leave the test off; any other value runs it.
  if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
  const bool available = launcher_native_file_picker_available();
  std::printf("[picker-selftest] native_available=%d\n", available ? 1 : 0);
  char path[4096];
  // A missing program gives the same -1 as a failed dialog, so both report the fallback below as
  // "yes", while a cancel reports "no".
  const int r = available ? launcher_try_pick_file("Select game file", nullptr, 0, nullptr, path, sizeof path) : -1;
  const bool chosen = r == 1;
  std::printf("[picker-selftest] result=%d path=[%s]\n", chosen ? 1 : 0, chosen ? path : "");
  // Without a dialog program the launcher would offer its own browser instead.
  std::printf("[picker-selftest] builtin_fallback=%s\n", r == -1 ? "yes" : "no");
  std::fflush(stdout);
  return 1;
}
