// A fresh working folder per test (some stores default to the working directory), file helpers
// and a zeroed view-model on a console profile.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/model/launcher_model.h"

namespace launcher_binds_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void put(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class BindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "launcher_binds_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  // A model on a console profile, zeroed like the launcher's before init.
  static std::unique_ptr<LauncherModel> model_for(const LauncherSystemProfile* profile) {
    auto m = std::make_unique<LauncherModel>();
    m->profile = profile;
    return m;
  }

 private:
  fs::path dir_;
  fs::path old_cwd_;
};

// This game's console, its keybinds.ini and config.ini in a program folder "exe", both
// players' keys at their defaults.
class GbaBindsTest : public BindsTest {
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
  std::string binds_;
  std::string config_;
  std::unique_ptr<LauncherModel> model_;
};

}  // namespace launcher_binds_test
