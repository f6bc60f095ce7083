// The config.ini key writer and the [KeyMap] hotkey map, and the game's reader of what they write.
#include "launcher/binds/launcher_binds.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "host/input_config.h"
#include "launcher/model/launcher_model.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file that is absent or cannot be read gives "", because the stream starts out failed and its
// iterator equals the end at once. Whether a file exists therefore needs its own check. Binary
// mode leaves CR and LF as they are on disk.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole file. The stream closes on return, so the text is on disk before the code
// under test opens the path.
void put(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class IniKeyWriter : public launcher_services::TempDirTest {};

// A live line of the key is rewritten where it stands, whatever its case or indent, and the
// caller's spelling of the key replaces the file's. With no live line, one commented out with # is
// taken over; with neither, the setting goes after the section's last non-blank line. A section
// the file lacks is added at the end, after one blank line unless the file is empty or already
// ends in one.
TEST_F(IniKeyWriter, SetsOneKeyKeepingTheRest) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    const char* section;
    const char* key;
    const char* value;
    // Compared byte for byte, so it also pins down blank lines and line ends.
    std::string after;
  };
  // In the case where later copies go, the first Turbo = Q becomes Turbo = Tab, while "turbo = R"
  // and "Turbo=T" under later headers of the same name are deleted and their headers stay. The
  // commented Turbo = S and the Turbo under [Other] are left alone. A header counts without its ],
  // but [KeyMapX] is another section. A replaced line is written anew as "Key = value", so its
  // indent and trailing comment are lost.
  const Case cases[] = {
      {"missing file", std::nullopt, "KeyMap", "Fullscreen", "F11", "[KeyMap]\nFullscreen = F11\n"},
      {"empty file", "", "KeyMap", "Fullscreen", "F11", "[KeyMap]\nFullscreen = F11\n"},
      {"last line a setting without LF", "[Launcher]\nscale = 2", "KeyMap", "Fullscreen", "F11",
       "[Launcher]\nscale = 2\n\n[KeyMap]\nFullscreen = F11\n"},
      {"last line already empty", "[Launcher]\nscale = 2\n\n", "KeyMap", "Fullscreen", "F11",
       "[Launcher]\nscale = 2\n\n[KeyMap]\nFullscreen = F11\n"},
      {"key replaced in place, CR LF become LF", "# top\r\n[keymap]\r\nTurbo = Tab\r\nfullscreen=Tab\r\n; note\r\n",
       "KeyMap", "Fullscreen", "F11", "# top\n[keymap]\nTurbo = Tab\nFullscreen = F11\n; note\n"},
      {"indented key with trailing comment", "[KeyMap]\n  FULLSCREEN\t =Tab # old\n", "KeyMap", "Fullscreen", "F11",
       "[KeyMap]\nFullscreen = F11\n"},
      {"revives a setting commented with #", "[KeyMap]\nTurbo = Tab\n# Pause = Shift+P\n[Touch]\nx = 1\n", "KeyMap",
       "Pause", "P", "[KeyMap]\nTurbo = Tab\nPause = P\n[Touch]\nx = 1\n"},
      {"live line wins over a commented one", "[KeyMap]\n#Pause = Q\nPause = Shift+P\n", "KeyMap", "Pause", "P",
       "[KeyMap]\n#Pause = Q\nPause = P\n"},
      {"a ; comment is never revived", "[KeyMap]\n; Pause = Shift+P\nTurbo = Tab\n\n", "KeyMap", "Pause", "P",
       "[KeyMap]\n; Pause = Shift+P\nTurbo = Tab\nPause = P\n\n"},
      {"inserted before the blank lines ending the section", "[KeyMap]\nTurbo = Tab\n\n\n[Touch]\nx = 1\n", "KeyMap",
       "Pause", "P", "[KeyMap]\nTurbo = Tab\nPause = P\n\n\n[Touch]\nx = 1\n"},
      {"Turbo is not TurboToggle", "[KeyMap]\nTurboToggle = F9\n", "KeyMap", "Turbo", "Tab",
       "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n"},
      {"empty section gets the line after its header", "[KeyMap]\n\n[Touch]\n", "KeyMap", "Turbo", "Tab",
       "[KeyMap]\nTurbo = Tab\n\n[Touch]\n"},
      {"set in the first section of the name, gone from later ones", "[KeyMap]\nA = 1\n[Other]\n[KEYMAP]\nTurbo = Q\n",
       "KeyMap", "Turbo", "Tab", "[KeyMap]\nA = 1\nTurbo = Tab\n[Other]\n[KEYMAP]\n"},
      {"replaced in the first, every later copy goes",
       "[KeyMap]\nTurbo = Q\n[keymap]\n  turbo = R\nB = 2\n# Turbo = S\n[Other]\nTurbo = 1\n  [KeyMap]\nTurbo=T\n",
       "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n[keymap]\nB = 2\n# Turbo = S\n[Other]\nTurbo = 1\n  [KeyMap]\n"},
      {"section name must match in length", "[KeyMapX]\nTurbo = Q\n", "KeyMap", "Turbo", "Tab",
       "[KeyMapX]\nTurbo = Q\n\n[KeyMap]\nTurbo = Tab\n"},
      {"header without ]", "[KeyMap\nTurbo = Q\n", "KeyMap", "Turbo", "Tab", "[KeyMap\nTurbo = Tab\n"},
      {"unclosed headers ending in a blank or a tab, as the readers trim them",
       "[KeyMap \nTurbo = Q\n[Other]\n[KeyMap\t\nTurbo = R\n[Touch]\n[keymap \t\nturbo = S\n", "KeyMap", "Turbo", "Tab",
       "[KeyMap \nTurbo = Tab\n[Other]\n[KeyMap\t\n[Touch]\n[keymap \t\n"},
      {"null value written empty", "[KeyMap]\nTurbo = Q\n", "KeyMap", "Turbo", nullptr, "[KeyMap]\nTurbo = \n"},
      {"lone CR at the very end dropped", "[A]\nx = 1\r", "A", "y", "2", "[A]\nx = 1\ny = 2\n"},
      {"later copies of the key in the section go", "[KeyMap]\nTurbo = Q\nPause = P\n turbo=R\n#Turbo = S\n[Touch]\nTurbo = 1\n",
       "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\nPause = P\n#Turbo = S\n[Touch]\nTurbo = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir() / "config.ini";
    // The previous case leaves its result here; without the removal the missing file case would
    // not start from nothing if it were moved down the table.
    fs::remove(file);
    // Tests whether there is a text, not whether it is empty: "" still creates an empty file.
    if (c.before) put(file, *c.before);
    launcher_ini_kv_write(file.c_str(), c.section, c.key, c.value);
    EXPECT_EQ(slurp(file), c.after);
  }
}

// The launcher's reader takes a key's last line in any section it names [KeyMap]: after a write,
// it finds the value written, whatever the later header's trailing blanks.
TEST_F(IniKeyWriter, TheReaderFindsTheValueWrittenPastUnclosedLaterHeaders) {
  const fs::path file = dir() / "config.ini";
  // None of these headers has a ], and they differ in case and trailing blanks. If the writer
  // failed to see one as [KeyMap], Turbo = R below it would survive and, as the last line of the
  // key, win over the F8 just written.
  for (const char* later : {"[KeyMap ", "[KeyMap\t", "[KEYMAP \t ", "[KeyMap\r"}) {
    SCOPED_TRACE(later);
    put(file, std::string("[KeyMap]\nTurbo = Q\n[Other]\n") + later + "\nTurbo = R\n");
    launcher_ini_kv_write(file.c_str(), "KeyMap", "Turbo", "F8");
    char cells[kLauncherHotkeyCount][kHotkeyCellSize];
    launcher_hotkey_cells_load(file.c_str(), cells);
    // Row 4 of the hotkey table is Turbo.
    EXPECT_STREQ(cells[4], "F8") << slurp(file);
  }
}

// The header and the setting line are each cut to a fixed length, and the line feed is added after
// the cut, so an overlong text cannot run into the next line.
TEST_F(IniKeyWriter, LongTextsAreCut) {
  const fs::path file = dir() / "config.ini";
  const std::string section(200, 's');
  const std::string value(1000, 'v');
  launcher_ini_kv_write(file.c_str(), section.c_str(), "k", value.c_str());
  const std::string text = slurp(file);
  const std::string header = text.substr(0, text.find('\n'));
  // The header would need 202 characters and keeps 95: the [ and 94 of the name. The closing ] is
  // among what is cut.
  EXPECT_EQ(header, "[" + std::string(94, 's'));
  // Skips the header and its line feed. A new file has no blank line before its first section, so
  // the setting follows directly.
  const std::string line = text.substr(header.size() + 1);
  // "k = " takes 4 of the 767 characters kept, which leaves 763 for the value.
  EXPECT_EQ(line, "k = " + std::string(763, 'v') + "\n");
}

TEST_F(IniKeyWriter, UnreadableFileIsNeverReplaced) {
  // A folder where config.ini should be stands for a file that exists but cannot be read.
  const fs::path file = dir() / "config.ini";
  fs::create_directory(file);
  launcher_ini_kv_write(file.c_str(), "KeyMap", "Turbo", "Tab");
  EXPECT_TRUE(fs::is_directory(file));
  // A write given up must not leave its temporary file behind either.
  EXPECT_FALSE(fs::exists(dir() / "config.ini.tmp"));
}

// The value of key in text ("key = value" lines; keys unique in the file), or "" when absent.
std::string value_of(const std::string& text, const std::string& key) {
  // The " = " is part of the match, so Key1 does not match a line of Key10. It also means that
  // only lines spaced as the writer spaces them are found.
  const std::string head = key + " = ";
  for (size_t at = 0; at < text.size();) {
    // A last line without LF gives npos, which is clamped to the end of the text; the next start
    // is then past the end and the loop stops.
    const size_t end = std::min(text.find('\n', at), text.size());
    // at is the start of a line each time, so a key inside a comment or a value does not match.
    if (text.compare(at, head.size(), head) == 0) return text.substr(at + head.size(), end - at - head.size());
    at = end + 1;
  }
  return "";
}

// Processes setting keys of their own in one file, each a loop of writes: none loses another's
// change, so each finds its own last value still there before its next write, and at the end.
TEST_F(IniKeyWriter, ConcurrentWritersKeepEveryKeysLastValue) {
  const fs::path file = dir() / "config.ini";
  put(file, "# mine\n[KeyMap]\nTurbo = Tab\n");
  constexpr int kWriters = 3;
  constexpr int kRounds = 150;
  pid_t pids[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    // The child inherits path and key number by copy; nothing but the file is shared between the
    // writers.
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      // SIGALRM ends a child stuck for two minutes, for instance waiting on another writer, so the
      // parent's waitpid returns and reports it.
      alarm(120);
      const std::string key = "Key" + std::to_string(w);
      int lost = 0;
      for (int n = 0; n < kRounds; ++n) {
        // No other process writes this key, so a different value means that a writer put back a
        // copy of the file it had read earlier. The first round has no earlier value to look for.
        if (n > 0 && value_of(slurp(file), key) != "v" + std::to_string(n - 1)) ++lost;
        const std::string value = "v" + std::to_string(n);
        // Both readers' forms, in two sections.
        const bool ok = w == 0 ? launcher_ini_kv_write_exact(file.c_str(), "Launcher", key.c_str(), value.c_str())
                               : launcher_ini_kv_write(file.c_str(), "KeyMap", key.c_str(), value.c_str());
        if (!ok) ++lost;
      }
      // _exit leaves without running the fixture's teardown or the tests that follow in the child.
      // The count can reach 299, one for round 0 and two for each later round, but an exit status
      // keeps 8 bits and 256 would read as success, hence the cap of 100.
      _exit(std::min(lost, 100));
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by a signal can still show 0 in its exit status bits, so a normal exit is
    // checked on its own.
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writes lost or failed";
  }
  const std::string text = slurp(file);
  // Rounds count from 0, so the last value of each key is v149.
  for (int w = 0; w < kWriters; ++w)
    EXPECT_EQ(value_of(text, "Key" + std::to_string(w)), "v" + std::to_string(kRounds - 1)) << text;
  // rfind from position 0 can match only there, which makes this a test of how the text starts.
  EXPECT_EQ(text.rfind("# mine\n", 0), 0u) << text;
  EXPECT_EQ(value_of(text, "Turbo"), "Tab") << text;
}

// The row number is the hotkey's identity: the cells and launcher_binds_set_hotkey use the same
// index, so moving a row would rebind another hotkey.
TEST(HotkeyMap, TableOrderAndDefaults) {
  EXPECT_STREQ(kHotkeyKey[0], "Fullscreen");
  EXPECT_STREQ(kHotkeyKey[10], "ToggleRenderer");
  EXPECT_STREQ(kHotkeyKey[17], "TurboToggle");
  EXPECT_STREQ(kHotkeyDef[7], "Keypad +");
  EXPECT_STREQ(kHotkeyDef[5], "");
  EXPECT_STREQ(kHotkeyDef[16], "Ctrl+L");
}

// Modifiers come out as Ctrl, Alt, Shift in that order, left and right alike. Num Lock, Caps Lock
// and the GUI key are dropped, so a lock that happens to be on does not become part of the
// binding. Keycode 0 gives None even with Ctrl held.
TEST(HotkeyMap, ValueForm) {
  struct Case {
    int keycode;
    unsigned mods;
    const char* value;
  };
  const Case cases[] = {
      {SDLK_r, KMOD_LCTRL, "Ctrl+R"},
      {SDLK_p, KMOD_LCTRL | KMOD_RSHIFT, "Ctrl+Shift+P"},
      {SDLK_RETURN, KMOD_RALT | KMOD_LSHIFT | KMOD_RCTRL, "Ctrl+Alt+Shift+Return"},
      {SDLK_F8, KMOD_NUM | KMOD_CAPS | KMOD_GUI, "F8"},
      {SDLK_KP_PLUS, 0, "Keypad +"},
      {0, KMOD_LCTRL, "None"},
  };
  for (const Case& c : cases) {
    char value[kHotkeyValueSize];
    launcher_hotkey_value(c.keycode, c.mods, value);
    EXPECT_STREQ(value, c.value);
  }
  char cell[kHotkeyCellSize];
  launcher_hotkey_cell_from_value("None", cell);
  EXPECT_STREQ(cell, "(unbound)");
  // A cell holds 31 characters and the terminator; the other 9 are cut.
  launcher_hotkey_cell_from_value(std::string(40, 'k').c_str(), cell);
  EXPECT_EQ(std::string(cell), std::string(31, 'k'));
}

class HotkeyFiles : public launcher_services::TempDirTest {
 protected:
  void TearDown() override {
    // The tests point this at a string local to their body, which is gone by now; the next test
    // must not find the old pointer.
    g_launcher_config_path = nullptr;
    TempDirTest::TearDown();
  }
};

TEST_F(HotkeyFiles, CellsLoadFromEveryKeyMapSection) {
  const fs::path file = dir() / "config.ini";
  // Key names match in any case, a trailing # comment and surrounding blanks are removed from the
  // value, and unknown keys are skipped. Values such as "none" and "(Unbound)" count as unbound in
  // any case.
  put(file,
      "[KeyMap]\r\n"
      "Pause = none\n"
      "  volumeup =   Keypad +   # louder\n"
      "# Turbo = Q\n"
      "Reset = (Unbound)\n"
      "WindowBigger =\n"
      "NotAHotkey = X\n"
      "[Launcher]\n"
      "Turbo = Q\n"
      "[keymap]\n"
      "Rewind = F1\n"
      "Rewind = F2\n"
      "SolarLive = " + std::string(40, 'z') + "\n");
  char cells[kLauncherHotkeyCount][kHotkeyCellSize];
  launcher_hotkey_cells_load(file.c_str(), cells);
  EXPECT_STREQ(cells[0], "Alt+Return");  // default
  EXPECT_STREQ(cells[1], "(unbound)");
  EXPECT_STREQ(cells[2], "(unbound)");
  EXPECT_STREQ(cells[4], "Tab");  // the [Launcher] line and the comment do not count
  // WindowBigger is present with an empty value, which means unbound. The same cell is "" when the
  // file does not name it, as the load of a missing file below shows.
  EXPECT_STREQ(cells[5], "(unbound)");
  // The file has no line for this row, so its empty default is copied as it is.
  EXPECT_STREQ(cells[6], "");
  EXPECT_STREQ(cells[7], "Keypad +");
  EXPECT_STREQ(cells[13], std::string(31, 'z').c_str());
  // Rewind stands twice in the second [keymap] section, and the last line wins.
  EXPECT_STREQ(cells[14], "F2");

  // The cells still hold the first load's values, so this also shows that each one is set back to
  // its default.
  launcher_hotkey_cells_load((dir() / "missing.ini").c_str(), cells);
  for (int i = 0; i < kLauncherHotkeyCount; ++i) EXPECT_STREQ(cells[i], kHotkeyDef[i]);
}

TEST_F(HotkeyFiles, SetHotkeyWritesKeyMapAndTheCell) {
  const fs::path file = dir() / "config.ini";
  const std::string path = file.string();
  g_launcher_config_path = path.c_str();
  put(file, "[Launcher]\nscale = 3\n");
  auto model = std::make_unique<LauncherModel>();
  launcher_binds_set_hotkey(model.get(), 1, SDLK_r, KMOD_LCTRL);
  EXPECT_STREQ(model->hotkey_cells[1], "Ctrl+R");
  // Keycode 0 unbinds. The two forms differ: the cell shows (unbound), the file gets None.
  launcher_binds_set_hotkey(model.get(), 2, 0, 0);
  EXPECT_STREQ(model->hotkey_cells[2], "(unbound)");
  // Row 18 is past the table's end, and the file below gains no third setting from it.
  launcher_binds_set_hotkey(model.get(), 18, SDLK_a, 0);
  EXPECT_EQ(slurp(file), "[Launcher]\nscale = 3\n\n[KeyMap]\nReset = Ctrl+R\nPause = None\n");
}

// What the launcher writes into [KeyMap] is what the game window's reader takes.
TEST_F(HotkeyFiles, GameWindowReadsWhatTheLauncherWrites) {
  const fs::path file = dir() / "config.ini";
  const std::string path = file.string();
  g_launcher_config_path = path.c_str();
  put(file, "[KeyMap]\n# Fullscreen = F11\nTurbo = Tab\n");
  auto model = std::make_unique<LauncherModel>();
  launcher_binds_set_hotkey(model.get(), 0, SDLK_RETURN, KMOD_RALT | KMOD_LSHIFT);
  launcher_binds_set_hotkey(model.get(), 4, 0, 0);
  // Written as "Ctrl+Keypad +". The last + belongs to the key's name, so the reader cannot simply
  // split the value at each plus sign.
  launcher_binds_set_hotkey(model.get(), 7, SDLK_KP_PLUS, KMOD_LCTRL);
  launcher_binds_set_hotkey(model.get(), 9, SDLK_F3, 0);

  halvern::InputConfig cfg = halvern::default_input_config();
  halvern::load_input_config_files(cfg, dir().c_str(), true, 4);
  EXPECT_EQ(cfg.hotkeys[halvern::kHotkeyFullscreen].key, SDLK_RETURN);
  // The launcher writes Alt+Shift+Return without saying left or right, so the reader gives back
  // both sides: 0x300 is both Alt keys and 0x3 both Shift keys in SDL's modifier bits.
  EXPECT_EQ(cfg.hotkeys[halvern::kHotkeyFullscreen].mods, 0x300 | 0x3);
  // None replaced Turbo = Tab, and the game takes it as no key rather than going back to a
  // default.
  EXPECT_EQ(cfg.hotkeys[halvern::kHotkeyTurbo].key, 0);
  EXPECT_EQ(cfg.hotkeys[halvern::kHotkeyVolumeUp].key, SDLK_KP_PLUS);
  EXPECT_EQ(cfg.hotkeys[halvern::kHotkeyVolumeUp].mods, 0xC0);
  EXPECT_EQ(cfg.hotkeys[halvern::kHotkeyDisplayPerf].key, SDLK_F3);
  EXPECT_EQ(cfg.hotkeys[halvern::kHotkeyDisplayPerf].mods, 0);
}

}  // namespace
