// keybinds.ini: the generic keyboard store, its byte-exact writer and the game's reader of it.
#include "launcher/binds/keybinds.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstring>

#include "host/input_config.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

// Checks the keyboard store shared by both players: the text it writes, the lines it accepts, its
// accessors, and the halvern parser that reads the same file. The store is one table of 16 rows
// per player that outlives a test, so the fixture resets both players first.
// lanternui_keybinds_init picks the path and loads the file, or writes one if there is none;
// setters change only the table until lanternui_keybinds_save. This text and the rows below are
// the expected output, character for character.
const char* const kHeader =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// The order is the row number used by the get and set calls, a being 0 and r3 being 15. Names are
// padded to eight characters before the equals sign.
const char* const kDefaultRows =
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n";

std::string fresh_file() {
  return std::string(kHeader) + "[player1]\n" + kDefaultRows + "\n[player2]\n" + kDefaultRows + "\n";
}

class Keybinds : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    lanternui_keybinds_reset_player(1);
    lanternui_keybinds_reset_player(2);
  }
  // Finds the row by its name, so the cases do not depend on row numbers. An unknown name fails
  // the test and returns -1, which is no scancode.
  int cell(int player, const char* key) {
    for (unsigned r = 0; r < 16; ++r)
      if (std::strcmp(lanternui_keybinds_button_name(r), key) == 0) return lanternui_keybinds_get_button(player, r);
    ADD_FAILURE() << key;
    return -1;
  }
};

TEST_F(Keybinds, FreshFileIsByteExact) {
  // Guards the expected text itself against an accidental edit.
  EXPECT_EQ(std::strlen(kHeader), 638u);
  testing::internal::CaptureStdout();
  ASSERT_NE(lanternui_keybinds_init(nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
  EXPECT_STREQ(lanternui_keybinds_path(), "keybinds.ini");
  EXPECT_EQ(slurp(dir() / "keybinds.ini"), fresh_file());
  // No temporary file may stay behind after the write.
  EXPECT_FALSE(fs::exists(dir() / "keybinds.ini.tmp"));
}

TEST_F(Keybinds, PathFollowsTheHintsFolder) {
  fs::create_directory(dir() / "game");
  // Only the folder of the hint counts: settings.cfg is dropped and keybinds.ini takes its place.
  const std::string hint = path("game") + "/settings.cfg";
  ASSERT_NE(lanternui_keybinds_init(hint.c_str()), 0);
  EXPECT_EQ(std::string(lanternui_keybinds_path()), path("game") + "/keybinds.ini");
  EXPECT_TRUE(fs::exists(dir() / "game" / "keybinds.ini"));
  EXPECT_FALSE(fs::exists(dir() / "keybinds.ini"));

  // No separator, or a folder too long for the path buffer: the working directory.
  ASSERT_NE(lanternui_keybinds_init("plain.ini"), 0);
  EXPECT_STREQ(lanternui_keybinds_path(), "keybinds.ini");
  // With the slash and keybinds.ini the path would be 498 + 1 + 12 = 511 characters, which is
  // already refused.
  const std::string long_hint = std::string(498, 'd') + "/x.ini";
  lanternui_keybinds_init(long_hint.c_str());
  EXPECT_STREQ(lanternui_keybinds_path(), "keybinds.ini");
}

TEST_F(Keybinds, ReaderTakesNamesAliasesAndSections) {
  struct Case {
    const char* name;
    const char* file;
    int player;
    const char* key;
    int expect;
  };
  // The number 27 is X, the default for a, so a case that expects it shows that its line was
  // ignored. An unknown value is different: the line counts and leaves the button at 0.
  const Case cases[] = {
      {"key in any case, value through SDL", "[player1]\nA = x\n", 1, "a", 27},
      {"alias enter", "[player1]\nstart = enter\n", 1, "start", 40},
      {"alias rshift", "[player2]\nselect=rshift\n", 2, "select", 229},
      {"None unbinds", "[player1]\nl3 = None\n", 1, "l3", 0},
      {"empty value unbinds", "[player1]\nr2 =\n", 1, "r2", 0},
      {"unknown value unbinds", "[player1]\nx = Foo\n", 1, "x", 0},
      {"last value wins", "[player1]\na = Q\n[player1]\na = W\n", 1, "a", 26},
      {"capital section selects nothing", "[Player1]\na = Q\n", 1, "a", 27},
      {"blanks inside the brackets select nothing", "[ player1 ]\na = Q\n", 1, "a", 27},
      {"keys before any section are ignored", "a = Q\n[player1]\n", 1, "a", 27},
      {"comments with # and ;", "[player1]\n# a = Q\n; a = W\n", 1, "a", 27},
      {"CR LF lines", "[player2]\r\nup = W\r\n", 2, "up", 26},
      {"other player untouched", "[player2]\na = Q\n", 1, "a", 27},
      {"line without = skipped", "[player1]\na Q\nb = K\n", 1, "b", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file sets very few keys, so every case has to start from the defaults rather than from
    // the case before.
    lanternui_keybinds_reset_player(1);
    lanternui_keybinds_reset_player(2);
    put(dir() / "keybinds.ini", c.file);
    testing::internal::CaptureStdout();
    ASSERT_NE(lanternui_keybinds_init(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded keybinds.ini\n");
    EXPECT_EQ(cell(c.player, c.key), c.expect);
    // Reading never rewrites the file.
    EXPECT_EQ(slurp(dir() / "keybinds.ini"), c.file);
  }
}

TEST_F(Keybinds, OneLineChangesOneCellAndSaveWritesNone) {
  put(dir() / "keybinds.ini", "[player1]\na = Q\nl3 = Foo\n");
  ASSERT_NE(lanternui_keybinds_init(nullptr), 0);
  const int32_t* t = lanternui_keybinds_get();
  // Player 1's 16 rows come first, then player 2's. Q (20) stands at both a and l2, because this
  // store, unlike the Game Boy one, lets two buttons share a key.
  const int32_t expect[32] = {20, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0,
                              27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(t[i], expect[i]) << i;
  ASSERT_NE(lanternui_keybinds_save(), 0);
  const std::string text = slurp(dir() / "keybinds.ini");
  EXPECT_NE(text.find("[player1]\na       = Q\n"), std::string::npos);
  // Foo was read as unbound, so saving turns it into None.
  EXPECT_NE(text.find("l3      = None\n"), std::string::npos);
}

TEST_F(Keybinds, ChunksOfALongLineAreLinesOfTheirOwn) {
  // 300 blanks then "a = Q": the first 255 characters are a blank piece, the rest a key line.
  put(dir() / "keybinds.ini", "[player1]\n" + std::string(300, ' ') + "a = Q\n");
  ASSERT_NE(lanternui_keybinds_init(nullptr), 0);
  EXPECT_EQ(cell(1, "a"), 20);
}

TEST_F(Keybinds, AccessorsAtTheirEdges) {
  EXPECT_EQ(lanternui_keybinds_button_count(), 16);
  EXPECT_STREQ(lanternui_keybinds_button_name(15), "r3");
  EXPECT_STREQ(lanternui_keybinds_button_name(16), "?");
  // 44 is the space bar.
  lanternui_keybinds_set_button(2, 0, 44);
  EXPECT_EQ(lanternui_keybinds_get_button(3, 0), 27);  // any player but 2 reads player 1
  EXPECT_EQ(lanternui_keybinds_get_button(2, 0), 44);
  EXPECT_EQ(lanternui_keybinds_get_button(1, 16), 0);
  lanternui_keybinds_set_button(1, 16, 44);  // ignored
  lanternui_keybinds_reset_player(2);
  EXPECT_EQ(lanternui_keybinds_get_button(2, 0), 27);
}

TEST_F(Keybinds, ReadPlayerMask) {
  uint8_t keys[512] = {};
  EXPECT_EQ(lanternui_keybinds_read_player(nullptr, 1), 0);
  keys[SDL_SCANCODE_X] = 1;
  keys[SDL_SCANCODE_UP] = 1;
  // X is a and Up is up by default; they give one bit each, 128 + 8 = 136.
  EXPECT_EQ(lanternui_keybinds_read_player(keys, 1), 136);
  keys[SDL_SCANCODE_X] = keys[SDL_SCANCODE_UP] = 0;
  keys[SDL_SCANCODE_Z] = 1;       // b -> bit 11
  keys[SDL_SCANCODE_V] = 1;       // r -> bit 0
  keys[SDL_SCANCODE_RSHIFT] = 1;  // select -> bit 9
  EXPECT_EQ(lanternui_keybinds_read_player(keys, 2), (1 << 11) | (1 << 0) | (1 << 9));
  // Row 1 is b. Z is still held, but bit 11 drops out of the mask, and the unbound row's scancode
  // 0 must not be looked up in the key array.
  lanternui_keybinds_set_button(1, 1, 0);  // an unbound row never counts, even with key 0 "held"
  keys[0] = 1;
  EXPECT_EQ(lanternui_keybinds_read_player(keys, 1), (1 << 0) | (1 << 9));
}

TEST_F(Keybinds, SomethingUnreadableInItsPlaceIsNeverReplaced) {
  // A directory under the file's name can be neither read nor replaced, so both calls report 0 and
  // it stays.
  fs::create_directory(dir() / "keybinds.ini");
  EXPECT_EQ(lanternui_keybinds_init(nullptr), 0);
  EXPECT_EQ(lanternui_keybinds_save(), 0);
  EXPECT_TRUE(fs::is_directory(dir() / "keybinds.ini"));
  fs::remove(dir() / "keybinds.ini");

  if (geteuid() != 0) {  // root reads anything
    put(dir() / "keybinds.ini", "[player1]\na = Q\n");
    // Write-only: the file could be overwritten but not read. Saving has to fail here, or the
    // table would replace bindings that were never loaded.
    chmod(path("keybinds.ini").c_str(), 0200);
    EXPECT_EQ(lanternui_keybinds_init(nullptr), 0);
    EXPECT_EQ(lanternui_keybinds_save(), 0);
    // Gives back read access so that the content can be compared.
    chmod(path("keybinds.ini").c_str(), 0600);
    EXPECT_EQ(slurp(dir() / "keybinds.ini"), "[player1]\na = Q\n");
  }
}

// The host window reads [player1] of the file the launcher writes, through its own parser.
TEST_F(Keybinds, GameWindowReadsWhatTheStoreWrites) {
  ASSERT_NE(lanternui_keybinds_init(nullptr), 0);
  lanternui_keybinds_set_button(1, 0, SDL_SCANCODE_K);       // a
  lanternui_keybinds_set_button(1, 7, SDL_SCANCODE_LSHIFT);  // select
  lanternui_keybinds_set_button(1, 4, 0);                    // l unbound
  // A key whose SDL name has more than one word has to survive being written by one parser and
  // read by the other.
  lanternui_keybinds_set_button(1, 8, SDL_SCANCODE_KP_8);    // up
  // Row 5 is r; if the game took player 2's section, M would appear where 25 (V) is expected
  // below.
  lanternui_keybinds_set_button(2, 5, SDL_SCANCODE_M);       // player 2 is not the game's
  ASSERT_NE(lanternui_keybinds_save(), 0);

  halvern::InputConfig cfg = halvern::default_input_config();
  halvern::load_input_config_files(cfg, dir().c_str(), true, 4);
  // KEYINPUT order: a, b, select, start, right, left, up, down, r, l.
  const int32_t expect[10] = {SDL_SCANCODE_K, 29, SDL_SCANCODE_LSHIFT, 40, 79, 80, SDL_SCANCODE_KP_8, 81, 25, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cfg.keymap[i], expect[i]) << halvern::kBindKeys[i];
}

}  // namespace
}  // namespace launcher_binds_test
