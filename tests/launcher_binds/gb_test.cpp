// Game Boy: the keyboard lines of runtime_prefs.ini and the dispatch's Game Boy branch.
#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/binds/gb_binds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

// Checks the Game Boy key store on a real file, first through its own functions and then through
// the launcher_binds calls that fill the model's cells. A binding is addressed by button, 0 to 7
// for up, down, left, right, a, b, start and select, and by slot 0 or 1; a slot value of 0 means
// no key. Tests write the file, open it with ltx_gb_binds_init, change slots and compare both the
// slots and the exact text.
class GameBoy : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    file_ = path("runtime_prefs.ini");
  }
  void TearDown() override {
    g_launcher_keybinds_path = nullptr;
    BindsTest::TearDown();
  }
  int slot(unsigned button, unsigned s) { return ltx_gb_binds_get_slot(file_.c_str(), button, s); }
  std::string file_;
};

TEST_F(GameBoy, KeysBoundTwiceAreResolvedOnOpen) {
  struct Case {
    const char* name;
    const char* file;
    unsigned keep_button, keep_slot, lose_button, lose_slot;
  };
  // Three rules apply in this order: a key from the file beats a default, slot 0 beats slot 1, and
  // the lower button number wins. In the last case start's slot 1 takes key 29 (Z) from a's slot
  // 0, because a holds it only by default.
  const Case cases[] = {
      {"custom slot before the default", "keyboard.up.0=key:29\n", 0, 0, 4, 0},
      {"slot 0 before the earlier button", "keyboard.up.1=key:9\nkeyboard.b.0=key:9\n", 5, 0, 0, 1},
      {"earlier button among equals", "keyboard.left.0=key:9\nkeyboard.b.0=key:9\n", 2, 0, 5, 0},
      {"custom slot 1 before a default slot 0", "  keyboard.start.1 = key:29 \n", 6, 1, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file_, c.file);
    ltx_gb_binds_init(file_.c_str());
    EXPECT_NE(slot(c.keep_button, c.keep_slot), 0);
    EXPECT_EQ(slot(c.lose_button, c.lose_slot), 0);
    EXPECT_EQ(slurp(file_), c.file);  // repaired in memory only
  }
}

TEST_F(GameBoy, ReaderValues) {
  // Only "none" is taken from these lines. The button: value, the capital K, the commented line
  // and the non-numeric key each leave the default in place, so a keeps J in slot 1 and b keeps X.
  put(file_, "# prefs\nkeyboard.a.0=none\nkeyboard.a.1=button:3\nKeyboard.b.0=key:5\n;keyboard.up.0=key:5\n"
             "keyboard.down.1=key:x\n");
  ltx_gb_binds_init(file_.c_str());
  EXPECT_EQ(slot(4, 0), 0);
  EXPECT_EQ(slot(4, 1), SDL_SCANCODE_J);
  EXPECT_EQ(slot(5, 0), SDL_SCANCODE_X);
  EXPECT_EQ(slot(0, 0), SDL_SCANCODE_UP);
  EXPECT_EQ(slot(1, 1), SDL_SCANCODE_S);
  // Button 8 and slot 2 are one past the end and read as unbound.
  EXPECT_EQ(slot(8, 0), 0);
  EXPECT_EQ(slot(0, 2), 0);
}

TEST_F(GameBoy, BindingMovesTheKeyAndKeepsOtherLines) {
  put(file_, "volume=80\n  keyboard.up.1 = key:26\n# note\n");
  ltx_gb_binds_init(file_.c_str());
  ltx_gb_binds_set_slot(file_.c_str(), 5, 0, SDL_SCANCODE_W);  // up's second key
  EXPECT_EQ(slot(0, 1), 0);
  EXPECT_EQ(slot(5, 0), SDL_SCANCODE_W);
  ltx_gb_binds_set_slot(file_.c_str(), 5, 0, SDL_SCANCODE_K);  // b's own second key
  EXPECT_EQ(slot(5, 1), 0);
  ltx_gb_binds_set_slot(file_.c_str(), 6, 0, 0);
  EXPECT_EQ(slot(6, 0), 0);
  EXPECT_EQ(slot(4, 0), SDL_SCANCODE_Z);
  const std::string before = slurp(file_);
  // Key 512 is past SDL's last scancode, slot 2 and button 8 do not exist; each call must leave
  // the file as it was.
  ltx_gb_binds_set_slot(file_.c_str(), 6, 0, 512);
  ltx_gb_binds_set_slot(file_.c_str(), 6, 2, 5);
  ltx_gb_binds_set(file_.c_str(), 8, 5);
  EXPECT_EQ(slurp(file_), before);
  // The existing up line is rewritten where it stands, without its indent, and the missing ones
  // follow in button and slot order. W (26) appears nowhere, since b took it from up and then gave
  // it up for K (14).
  EXPECT_EQ(before,
            "volume=80\nkeyboard.up.1=none\n# note\n"
            "keyboard.up.0=key:82\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\nkeyboard.left.0=key:80\n"
            "keyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\nkeyboard.a.0=key:29\n"
            "keyboard.a.1=key:13\nkeyboard.b.0=key:14\nkeyboard.b.1=none\nkeyboard.start.0=none\n"
            "keyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n");
  ltx_gb_binds_reset(file_.c_str());
  EXPECT_EQ(slot(0, 1), SDL_SCANCODE_W);
}

// The reader takes a key's last line: a write sets the key's first line and drops its later
// copies, as every INI writer does, or a repeated one would bring the old binding back at the
// next open.
TEST_F(GameBoy, AKeyWrittenTwiceKeepsItsFirstLineOnly) {
  put(file_, "[input]\nkeyboard.a.0 = key:29\nvolume=80\n  keyboard.a.0=key:14\n# keyboard.a.0=key:9\n");
  ltx_gb_binds_init(file_.c_str());
  ASSERT_EQ(slot(4, 0), SDL_SCANCODE_K);
  ltx_gb_binds_set_slot(file_.c_str(), 4, 0, SDL_SCANCODE_Q);
  ltx_gb_binds_init(file_.c_str());
  EXPECT_EQ(slot(4, 0), SDL_SCANCODE_Q);
  // rfind with position 0 is a starts-with test. The first line now holds 20 (Q), the indented
  // copy is gone and the commented one stays.
  EXPECT_EQ(slurp(file_).rfind("[input]\nkeyboard.a.0=key:20\nvolume=80\n# keyboard.a.0=key:9\nkeyboard.up.0=", 0), 0u)
      << slurp(file_);
}

TEST_F(GameBoy, NullPathReadsAndWritesNothing) {
  ltx_gb_binds_init(nullptr);
  // Without a path the binding still changes in memory, which the next line reads back.
  ltx_gb_binds_set(nullptr, 0, SDL_SCANCODE_K);
  EXPECT_EQ(ltx_gb_binds_get(nullptr, 0), SDL_SCANCODE_K);
  EXPECT_TRUE(fs::is_empty(dir()));
}

TEST_F(GameBoy, DispatchFillsPlayerOneOnly) {
  auto model = model_for(&kSystemProfileGbc);
  // A marker that shows whether player 2's cells are touched: load and a set for player 2 must
  // both leave it alone.
  std::strcpy(model->key_cells[1][0], "keep");
  launcher_binds_load(model.get(), nullptr, file_.c_str());
  EXPECT_STREQ(model->key_cells[0][7], "Backspace");
  EXPECT_STREQ(model->key_cells_alt[0][7], "Right Shift");
  EXPECT_STREQ(model->key_cells_alt[0][6], "(unbound)");
  EXPECT_STREQ(model->key_cells[1][0], "keep");
  // Players count from 1 in these calls but from 0 in the cells. Up moves to a's second slot, so
  // up's own first cell empties.
  launcher_binds_set_button_slot(model.get(), 1, 4, 1, SDL_SCANCODE_UP);
  EXPECT_STREQ(model->key_cells_alt[0][4], "Up");
  EXPECT_STREQ(model->key_cells[0][0], "(unbound)");  // the key left up's slot
  launcher_binds_set_button(model.get(), 2, 0, SDL_SCANCODE_UP);
  EXPECT_STREQ(model->key_cells[1][0], "keep");
  launcher_binds_reset_player(model.get(), 1);
  EXPECT_STREQ(model->key_cells[0][0], "Up");
  EXPECT_NE(slurp(file_).find("keyboard.up.0=key:82\n"), std::string::npos);
}

}  // namespace
}  // namespace launcher_binds_test
