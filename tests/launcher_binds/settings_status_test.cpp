// The status line says when this game's config.ini or keybinds.ini cannot be read or kept, with
// the file and the reason; an unreadable file is left as it is.
//
// Tests run as root in CI, where chmod does not stop reads or writes. An unreadable file is a
// folder in its place or a file over the 1 MiB cap; a folder that takes no new file is one
// where the writers' temporary name (<file>.tmp) is a folder that cannot be removed, which
// stops every crash-safe writer at its first step as a read-only folder does.
#include <SDL.h>

#include <string>

#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

enum class Fault { None, Folder, TooLarge, NoNewFile };

class SettingsStatus : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    lanternui_keybinds_reset_player(1);
    lanternui_keybinds_reset_player(2);
    fs::create_directory(dir() / "exe");
    binds_ = path("exe") + "/keybinds.ini";
    config_ = path("exe") + "/config.ini";
    model_ = model_for(&kSystemProfileGba);
  }
  void TearDown() override {
    g_launcher_config_path = nullptr;
    g_launcher_keybinds_path = nullptr;
    BindsTest::TearDown();
  }
  static void make(const std::string& file, Fault fault, const std::string& text) {
    switch (fault) {
      case Fault::None: put(file, text); break;
      case Fault::Folder: fs::create_directories(fs::path(file) / "inside"); break;
      case Fault::TooLarge: put(file, text + std::string((1u << 20) + 1, '#')); break;
      case Fault::NoNewFile:
        put(file, text);
        fs::create_directories(fs::path(file + ".tmp") / "inside");
        break;
    }
  }
  std::string binds_;
  std::string config_;
  std::unique_ptr<LauncherModel> model_;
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
      {Fault::NoNewFile, Fault::None, "config.ini cannot be saved (cannot create: Is a directory)" + kKept},
      {Fault::None, Fault::NoNewFile, "keybinds.ini cannot be saved (cannot create: Is a directory)" + kKept},
      {Fault::NoNewFile, Fault::NoNewFile,
       "config.ini cannot be saved (cannot create: Is a directory)" + kKept +
           " keybinds.ini cannot be saved (cannot create: Is a directory)" + kKept},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir() / "exe");
    fs::create_directory(dir() / "exe");
    model_ = model_for(&kSystemProfileGba);
    make(config_, c.config, "[KeyMap]\nPause = F2\n");
    make(binds_, c.binds, "[player1]\na = Q\n");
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
  fs::create_directories(fs::path(binds_ + ".tmp") / "inside");
  fs::create_directories(fs::path(config_ + ".tmp") / "inside");

  launcher_binds_set_button(model_.get(), 1, 6, SDL_SCANCODE_W);
  EXPECT_STREQ(model_->status_text,
               "keybinds.ini could not be saved (cannot create: Is a directory); the change was not written.");
  EXPECT_EQ(slurp(binds_), "[player1]\na = Q\n");

  model_->status_text[0] = 0;
  launcher_binds_set_hotkey(model_.get(), 2, SDLK_F3, 0);
  EXPECT_STREQ(model_->status_text,
               "config.ini could not be saved (cannot create: Is a directory); the change was not written.");
  EXPECT_STREQ(model_->hotkey_cells[2], "F2");  // the cell shows what the game will read
  EXPECT_EQ(slurp(config_), "[KeyMap]\nPause = F2\n");
}

}  // namespace
}  // namespace launcher_binds_test
