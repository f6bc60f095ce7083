// The open-file dialog and message box on Linux: a desktop picker run as a child process with an
// argument array (never through a shell), or nothing at all when no display is present.
#include <optional>
#include <string>
#include <vector>

#include "common/desktop_tool.h"
#include "runtime/frontend/asset_resolution.h"

namespace halvern {

namespace {

// Both desktop tools want patterns parted by spaces: "*.gba;*.GBA" becomes "*.gba *.GBA".
std::string patterns_spaced(std::string patterns) {
  for (char& c : patterns)
    if (c == ';') c = ' ';
  return patterns;
}

// Holds no state and looks the tools up afresh on each call. kdialog is tried only when zenity is
// not found; a zenity that fails does not lead on to kdialog.
class DesktopPicker final : public FilePicker {
 public:
  std::optional<std::string> open_file(const std::string& title, const DialogFilter& filter) override {
    if (!display_present()) return std::nullopt;
    std::vector<std::string> args;
    std::string program = find_in_path("zenity");
    if (!program.empty()) {
      // The first element is the child's argv[0]; the file to run is the path in program.
      args = {"zenity", "--file-selection", "--title=" + title};
      for (const auto& [description, patterns] : filter)
        args.push_back("--file-filter=" + description + " | " + patterns_spaced(patterns));
    } else if (!(program = find_in_path("kdialog")).empty()) {
      std::string filters;
      for (const auto& [description, patterns] : filter) {
        if (!filters.empty()) filters += '\n';
        // kdialog takes one argument with a filter per line, patterns first: "*.gba *.GBA|GBA ROM
        // (*.gba;*.GBA)". The break goes between filters only, so no empty filter arises.
        filters += patterns_spaced(patterns) + "|" + description;
      }
      args = {"kdialog", "--title", title, "--getopenfilename", ".", filters};
    } else {
      return std::nullopt;
    }
    std::string out;
    // Any non-zero result, a cancel included, gives no path.
    if (run_desktop_tool(program, args, &out) != 0) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.empty()) return std::nullopt;
    return out;
  }

  void message_box(const std::string& caption, const std::string& text, MessageIcon icon) override {
    bool warning = icon == MessageIcon::Warning;
    if (display_present()) {
      std::string program = find_in_path("zenity");
      if (!program.empty()) {
        // A result of zero or more counts as shown, whichever button closed the box; a negative
        // one falls through to standard error. --no-markup keeps '&' or '<' in a path from being
        // read as markup.
        if (run_desktop_tool(program, {"zenity", warning ? "--warning" : "--error", "--no-markup", "--title=" + caption,
                                "--text=" + text},
                      nullptr) >= 0)
          return;
      } else if (!(program = find_in_path("kdialog")).empty()) {
        if (run_desktop_tool(program, {"kdialog", "--title", caption, warning ? "--sorry" : "--error", text}, nullptr) >= 0)
          return;
      }
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
};

}  // namespace

FilePicker& desktop_file_picker() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static DesktopPicker picker;
  return picker;
}

}  // namespace halvern
