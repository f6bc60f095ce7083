// The status line says when this game's config.ini or keybinds.ini cannot be read or kept, with
// the file and the reason; an unreadable file is left as it is.
//
// Tests run as root in CI, where chmod does not stop reads or writes. An unreadable file is a
// folder in its place or a file over the 1 MiB cap; a folder that takes no new file is a
// read-only one, looked at from a child that has become the ordinary user "nobody".
#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher_binds/binds_fixture.h"
#include "support/as_nobody.h"

namespace launcher_binds_test {
namespace {

enum class Fault { None, Folder, TooLarge, NoNewFile };

class SettingsStatus : public GbaBindsTest {
 protected:
  static void make(const std::string& file, Fault fault, const std::string& text) {
    switch (fault) {
      case Fault::None:
      case Fault::NoNewFile: put(file, text); break;
      case Fault::Folder: fs::create_directories(fs::path(file) / "inside"); break;
      case Fault::TooLarge: put(file, text + std::string((1u << 20) + 1, '#')); break;
    }
  }
  // The program folder made read-only, and step run in a child as "nobody" (root writes through
  // any mode); the child's exit code, or -1 when it did not exit.
  int in_read_only_folder(const std::function<int()>& step) {
    if (chmod(dir().c_str(), 0755) != 0 || chmod((dir() / "exe").c_str(), 0555) != 0) return -1;
    const auto run = test_support::run_as_nobody([&](std::string&) { return step(); });
    chmod((dir() / "exe").c_str(), 0755);
    return run.exit_code;
  }
  // 0 when text is want; otherwise both go to standard error.
  static int same(const char* text, const std::string& want) {
    if (want == text) return 0;
    std::fprintf(stderr, "status: \"%s\"\nwanted: \"%s\"\n", text, want.c_str());
    return 1;
  }
};

TEST_F(SettingsStatus, UnreadableAndUnwritableFilesAreNamedWithTheirReason) {
  const std::string kRead = "; the defaults are shown and the file is left as it is.";
  const std::string kKept = "; changes made here will not be kept.";
  const struct {
    Fault config, binds;
    std::string status;
  } cases[] = {
      {Fault::None, Fault::None, ""},
      {Fault::Folder, Fault::None, "config.ini could not be read (not a regular file)" + kRead},
      {Fault::TooLarge, Fault::None, "config.ini could not be read (file too large)" + kRead},
      {Fault::None, Fault::Folder, "keybinds.ini could not be read (not a regular file)" + kRead},
      {Fault::None, Fault::TooLarge, "keybinds.ini could not be read (file too large)" + kRead},
      // One folder holds both files, so neither takes a new file.
      {Fault::NoNewFile, Fault::NoNewFile,
       "config.ini cannot be saved (cannot create: Permission denied)" + kKept +
           " keybinds.ini cannot be saved (cannot create: Permission denied)" + kKept},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir() / "exe");
    fs::create_directory(dir() / "exe");
    model_ = model_for(&kSystemProfileGba);
    make(config_, c.config, "[KeyMap]\nPause = F2\n");
    make(binds_, c.binds, "[player1]\na = Q\n");
    if (c.config == Fault::NoNewFile || c.binds == Fault::NoNewFile) {
      EXPECT_EQ(in_read_only_folder([&] {
                  launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
                  return same(model_->status_text, c.status);
                }),
                0)
          << int(c.config) << " " << int(c.binds);
      continue;
    }
    launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
    EXPECT_EQ(std::string(model_->status_text), c.status) << int(c.config) << " " << int(c.binds);
    // What could not be read stays as it was.
    if (c.config == Fault::Folder) {
      EXPECT_TRUE(fs::is_directory(fs::path(config_) / "inside"));
    }
    if (c.binds == Fault::Folder) {
      EXPECT_TRUE(fs::is_directory(fs::path(binds_) / "inside"));
    }
    if (c.config == Fault::TooLarge) {
      EXPECT_EQ(fs::file_size(config_), 20u + (1u << 20) + 1);
    }
  }
}

TEST_F(SettingsStatus, ABindingOrHotkeyThatCannotBeWrittenSaysSo) {
  put(config_, "[KeyMap]\nPause = F2\n");
  put(binds_, "[player1]\na = Q\n");
  launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
  ASSERT_STREQ(model_->status_text, "");
  // The folder stops taking new files after the launcher opened.
  EXPECT_EQ(in_read_only_folder([&] {
              launcher_binds_set_button(model_.get(), 1, 6, SDL_SCANCODE_W);
              int bad = same(model_->status_text,
                             "keybinds.ini could not be saved (cannot create: Permission denied); the change was not "
                             "written.");
              bad |= same(slurp(binds_).c_str(), "[player1]\na = Q\n");
              model_->status_text[0] = 0;
              launcher_binds_set_hotkey(model_.get(), 2, SDLK_F3, 0);
              bad |= same(model_->status_text,
                          "config.ini could not be saved (cannot create: Permission denied); the change was not "
                          "written.");
              bad |= same(model_->hotkey_cells[2], "F2");  // the cell shows what the game will read
              bad |= same(slurp(config_).c_str(), "[KeyMap]\nPause = F2\n");
              return bad;
            }),
            0);
}

}  // namespace
}  // namespace launcher_binds_test
