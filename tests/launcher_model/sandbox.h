// A scratch folder per test: the working directory and the program folder of the path files
// both point into it, so no test sees another's rom.cfg or leaves files behind.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/services/sha1.h"
#include "support/as_nobody.h"

class LauncherSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lm_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    exe_ = root_ + "/exe";
    std::filesystem::create_directories(exe_);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    g_lm_exe_dir_override = exe_;
    model_ = std::make_unique<LauncherModel>();
  }
  void TearDown() override {
    g_lm_exe_dir_override.clear();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // Writes bytes to a file under the sandbox and returns its full path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string p = name.front() == '/' ? name : path(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static bool exists(const std::string& p) { return std::filesystem::exists(p); }

  LauncherModel* m() { return model_.get(); }

  // Runs step in a child as the ordinary user "nobody" (root reads and writes through any
  // mode), with the sandbox open to it; its exit code, or -1 when it did not exit.
  int as_nobody(const std::function<int()>& step) {
    if (chmod(root_.c_str(), 0777) != 0) return -1;
    return test_support::run_as_nobody([&](std::string&) { return step(); }).exit_code;
  }

  std::string root_;
  std::string exe_;
  std::filesystem::path old_cwd_;
  std::unique_ptr<LauncherModel> model_;
};

// A descriptor of this game's kind: GBA, one accepted SHA-1, a BIOS required.
inline RecompLauncherCConfig gba_descriptor() {
  RecompLauncherCConfig c{};
  c.title = "Orvikan";
  c.platform = "GAME BOY ADVANCE";
  c.system_id = "gba";
  c.media_noun = "ROM";
  c.players = 1;
  c.offers_screen_kind = 1;
  c.bios_required = 1;
  c.fast_forward_min = 2;
  c.fast_forward_max = 10;
  return c;
}

// SHA-1 of bytes as 40 lower-case hex digits.
inline std::string sha1_of(const std::string& bytes) {
  u8 d[20];
  char hex[41];
  lanternui_sha1_compute(bytes.data(), bytes.size(), d);
  lanternui_sha1_hex(d, hex);
  return hex;
}
