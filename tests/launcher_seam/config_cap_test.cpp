// The one size cap of the small text files (config.ini and the other INI stores, the path files):
// each reader takes a file up to it and none past it, and a file past it is never rewritten.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/file_io.h"
#include "game/game_boot.h"
#include "game/game_launcher_boot.h"
#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/netplay/launcher_netplay.h"
#include "launcher/util/launcher_ini_kv.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Read in binary, so the bytes compare exactly; a file that can't be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// head, then comment lines up to exactly size bytes.
std::string padded(const std::string& head, size_t size) {
  std::string text = head;
  while (text.size() < size) {
    const size_t room = size - text.size();
    // A line takes up to 80 bytes: "#", at most 78 times "x" and the line end. With 100 bytes to
    // fill, the first line takes 80 and the second 1 + 18 + 1 = 20. A single byte left over
    // becomes an empty line.
    text += room > 1 ? "#" + std::string(std::min<size_t>(room - 2, 78), 'x') + "\n" : "\n";
  }
  return text;
}

class ConfigCap : public launcher_services::TempDirTest {};

TEST_F(ConfigCap, StoresPastTheCapAreNeverRewritten) {
  struct Store {
    const char* name;  // also the file's
    void (*write)(const std::string& path);
  };
  // config.ini stands here twice because two separate writers change it: the one for single keys
  // and the one that saves the launcher's settings.
  const Store stores[] = {
      {"config.ini", [](const std::string& p) { launcher_ini_kv_write(p.c_str(), "KeyMap", "Pause", "F9"); }},
      {"config.ini", [](const std::string& p) {
         halvern_seam::seam_config_save(p, halvern_seam::seam_config_initial());
       }},
      {"keybinds.ini", [](const std::string& p) {
         lanternui_keybinds_init(p.c_str());
         lanternui_keybinds_save();
       }},
      {"input.ini", [](const std::string& p) { ltx_psx_pad_binds_remember(p.c_str(), "03000000abcd", "Pad", 20); }},
  };
  // One byte past the cap, the smallest size that has to be refused. The [KeyMap] head is valid,
  // so only the size can stop a writer.
  const std::string big = padded("[KeyMap]\nPause = P\n", halvern::kMaxConfigFileBytes + 1);
  for (const Store& s : stores) {
    SCOPED_TRACE(s.name);
    const fs::path file = dir() / s.name;
    std::ofstream(file, std::ios::binary) << big;
    s.write(file.string());
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both big texts on a failure.
    EXPECT_TRUE(slurp(file) == big);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  }
}

TEST_F(ConfigCap, ReadersTakeAFileUpToTheCapAndNonePastIt) {
  // The cap itself is still accepted and one byte more is not. The three readers take turns on one
  // file, which is replaced before each of them.
  for (const size_t size : {halvern::kMaxConfigFileBytes, halvern::kMaxConfigFileBytes + 1}) {
    const bool within = size <= halvern::kMaxConfigFileBytes;
    SCOPED_TRACE(size);
    const fs::path file = dir() / "config.ini";

    std::ofstream(file, std::ios::binary) << padded("[KeyMap]\nPause = F7\n", size);
    char cells[kLauncherHotkeyCount][kHotkeyCellSize];
    launcher_hotkey_cells_load(file.c_str(), cells);
    // Cell 2 is the one for Pause. Past the cap it holds the built-in default, just as the lobby
    // address and the path below come back empty.
    EXPECT_STREQ(cells[2], within ? "F7" : kHotkeyDef[2]);

    std::ofstream(file, std::ios::binary) << padded("lobby_url=https://lobby.example\n", size);
    auto model = std::make_unique<LauncherModel>();
    np_load_network_settings(model.get(), file.c_str());
    EXPECT_STREQ(model->np_lobby_url, within ? "https://lobby.example" : "");

    std::ofstream(file, std::ios::binary) << padded("/roms/game.gba\n", size);
    EXPECT_EQ(ovk::first_line(file.string()), within ? "/roms/game.gba" : "");
  }
}

}  // namespace
