// The open-file dialog and message box on Linux: a desktop picker run as a child process with an
// argument array (never through a shell), or nothing at all when no display is present.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/frontend/asset_resolution.h"

extern char** environ;

namespace halvern {

namespace {

bool display_present() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

std::string find_in_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string all = path;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Runs the program and returns its exit status (-1 when it could not run) and its standard output.
int run_child(const std::string& program, const std::vector<std::string>& args, std::string* out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char buf[512];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      if (out) out->append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string patterns_spaced(std::string patterns) {
  for (char& c : patterns)
    if (c == ';') c = ' ';
  return patterns;
}

class DesktopPicker final : public FilePicker {
 public:
  std::optional<std::string> open_file(const std::string& title, const DialogFilter& filter) override {
    if (!display_present()) return std::nullopt;
    std::vector<std::string> args;
    std::string program = find_in_path("zenity");
    if (!program.empty()) {
      args = {"zenity", "--file-selection", "--title=" + title};
      for (const auto& [description, patterns] : filter)
        args.push_back("--file-filter=" + description + " | " + patterns_spaced(patterns));
    } else if (!(program = find_in_path("kdialog")).empty()) {
      std::string filters;
      for (const auto& [description, patterns] : filter) {
        if (!filters.empty()) filters += '\n';
        filters += patterns_spaced(patterns) + "|" + description;
      }
      args = {"kdialog", "--title", title, "--getopenfilename", ".", filters};
    } else {
      return std::nullopt;
    }
    std::string out;
    if (run_child(program, args, &out) != 0) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.empty()) return std::nullopt;
    return out;
  }

  void message_box(const std::string& caption, const std::string& text, MessageIcon icon) override {
    bool warning = icon == MessageIcon::Warning;
    if (display_present()) {
      std::string program = find_in_path("zenity");
      if (!program.empty()) {
        if (run_child(program, {"zenity", warning ? "--warning" : "--error", "--no-markup", "--title=" + caption,
                                "--text=" + text},
                      nullptr) >= 0)
          return;
      } else if (!(program = find_in_path("kdialog")).empty()) {
        if (run_child(program, {"kdialog", "--title", caption, warning ? "--sorry" : "--error", text}, nullptr) >= 0)
          return;
      }
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
};

}  // namespace

FilePicker& desktop_file_picker() {
  static DesktopPicker picker;
  return picker;
}

}  // namespace halvern
