// Genesis: the input sections of settings.ini and the dispatch's Genesis branch.
#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

// Checks how the Genesis bindings are read from and written back into an INI file that also holds
// other sections. This helper builds a complete section in the writer's form, twelve key lines and
// then twelve pad lines, for comparison with a file that had none. The store's functions count
// players from 0, so player 1 there is [input.p2], while the launcher_binds calls count from 1.
// Most tests write a file, open it, change one binding and then compare the text or open it again.
std::string section(int player, const char* const keys[12], const char* const pads[12]) {
  std::string out = "[input.p" + std::to_string(player) + "]\n";
  for (int b = 0; b < 12; ++b) out += std::string("key.") + kGenKeyName[b] + " = " + keys[b] + "\n";
  for (int b = 0; b < 12; ++b) out += std::string("pad.") + kGenKeyName[b] + " = " + pads[b] + "\n";
  return out;
}

// Scancodes in button order. Entry 0 is 12, SDL_SCANCODE_I, the key that MissingSectionIsAppended
// sets for up.
const char* const kP2Keys[12] = {"12", "14", "13", "15", "17", "16", "54", "229", "24", "18", "19", "56"};
const char* const kPads[12] = {"button:11", "button:12", "button:13", "button:14", "button:1", "button:0",
                               "button:2",  "button:6",  "button:3",  "button:9",  "button:10", "button:4"};

class Genesis : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    file_ = path("settings.ini");
  }
  void TearDown() override {
    g_launcher_keybinds_path = nullptr;
    BindsTest::TearDown();
  }
  std::string file_;
};

TEST_F(Genesis, MissingSectionIsAppended) {
  struct Case {
    const char* before;
    const char* kept;  // the old text as it comes back, before the new section
  };
  // One blank line separates the old text from the new section: a missing final newline is added,
  // CR LF becomes LF and extra blank lines shrink to one. An empty file gets the section with
  // nothing before it.
  const Case cases[] = {{"[video]\nscale = 2", "[video]\nscale = 2\n\n"},
                        {"[video]\r\nscale = 2\r\n\r\n", "[video]\nscale = 2\n\n"},
                        {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    put(file_, c.before);
    ltx_genesis_binds_init(file_.c_str());
    ltx_genesis_binds_set_key(file_.c_str(), 1, 0, SDL_SCANCODE_I);
    EXPECT_EQ(slurp(file_), c.kept + section(2, kP2Keys, kPads));
  }
}

// Changing one key completes the whole section: lines already there keep their place, and missing
// ones are added after the last of them, before the blank line that precedes [input.p2]. The other
// player's section stays incomplete.
TEST_F(Genesis, SectionIsRewrittenInPlace) {
  put(file_,
      "[input.p1]\n# my pad\npad.Start = button:6\nKey.Up = 10\nextra = 1\n\n[input.p2]\nkey.Up = 5\n[other]\nx = 1\n");
  ltx_genesis_binds_init(file_.c_str());
  EXPECT_EQ(ltx_genesis_binds_get_key(file_.c_str(), 0, 0), 82);  // Key.Up is not key.Up
  EXPECT_EQ(ltx_genesis_binds_get_key(file_.c_str(), 1, 0), 5);
  ltx_genesis_binds_set_key(file_.c_str(), 0, 6, SDL_SCANCODE_V);
  std::string expect = "[input.p1]\n# my pad\npad.Start = button:6\nKey.Up = 10\nextra = 1\n";
  for (int b = 0; b < 12; ++b) {
    // Defaults, except entry 6, which is the 25 (V) just set.
    static const char* const kKeys[12] = {"82", "81", "80", "79", "29", "27", "25", "40", "4", "22", "7", "42"};
    expect += std::string("key.") + kGenKeyName[b] + " = " + kKeys[b] + "\n";
  }
  for (int b = 0; b < 12; ++b)
    if (b != 7) expect += std::string("pad.") + kGenKeyName[b] + " = " + kPads[b] + "\n";
  expect += "\n[input.p2]\nkey.Up = 5\n[other]\nx = 1\n";
  EXPECT_EQ(slurp(file_), expect);
}

// A key written twice in the section: the reader takes the last line, so a change replaces
// the first and drops the others (another section's lines stay).
TEST_F(Genesis, RepeatedKeyKeepsTheValueSet) {
  put(file_, "[input.p1]\nkey.Up = 10\nextra = 1\nkey.Up = 11\n  key.Up=12\n[input.p2]\nkey.Up = 5\n");
  ltx_genesis_binds_init(file_.c_str());
  EXPECT_EQ(ltx_genesis_binds_get_key(file_.c_str(), 0, 0), 12);
  ltx_genesis_binds_set_key(file_.c_str(), 0, 0, SDL_SCANCODE_W);
  ltx_genesis_binds_init(file_.c_str());
  EXPECT_EQ(ltx_genesis_binds_get_key(file_.c_str(), 0, 0), SDL_SCANCODE_W);
  EXPECT_EQ(ltx_genesis_binds_get_key(file_.c_str(), 1, 0), 5);
  const std::string text = slurp(file_);
  // Equal positions mean that the first key.Up in the file is the new line, still ahead of extra.
  // 26 is W.
  EXPECT_EQ(text.find("key.Up = 26\nextra = 1\n"), text.find("key.Up")) << text;
  EXPECT_EQ(text.find("key.Up = 11"), std::string::npos);
  EXPECT_EQ(text.find("key.Up=12"), std::string::npos);
}

// The reader takes a key's last line in every section of the player's name, and a '[' line it
// cannot close leaves it in the section it was in.
TEST_F(Genesis, KeyInALaterSectionOfTheNameKeepsTheValueSet) {
  // In each file the 84 is read after the 83, so a writer that changed only the first line would
  // see 84 win at the next open. The three cover a section repeated at once, one repeated after
  // another player's, and a bracket line with no end.
  const char* const files[] = {
      "[input.p1]\nkey.Up = 83\n[input.p1]\nkey.Up = 84\nextra = 1\n",
      "[input.p1]\nkey.Up = 83\n[input.p2]\nkey.Up = 5\n[input.p1]\n  key.Up=84\n",
      "[input.p1]\nkey.Up = 83\n[unclosed\nkey.Up = 84\n",
  };
  for (const char* f : files) {
    SCOPED_TRACE(f);
    put(file_, f);
    ltx_genesis_binds_init(file_.c_str());
    ltx_genesis_binds_set_key(file_.c_str(), 0, 0, SDL_SCANCODE_W);
    ltx_genesis_binds_init(file_.c_str());
    EXPECT_EQ(ltx_genesis_binds_get_key(file_.c_str(), 0, 0), SDL_SCANCODE_W);
  }
  // Other players' sections and other keys stay as they were.
  const std::string text = slurp(file_);
  EXPECT_NE(text.find("[unclosed\n"), std::string::npos) << text;
  put(file_, "[input.p1]\nkey.Up = 83\n[input.p2]\nkey.Up = 5\n[input.p1]\nextra = 1\nkey.Up = 84\n");
  ltx_genesis_binds_init(file_.c_str());
  ltx_genesis_binds_set_key(file_.c_str(), 0, 0, SDL_SCANCODE_W);
  // The second [input.p1] keeps its heading and its extra line and loses only key.Up.
  EXPECT_NE(slurp(file_).find("[input.p2]\nkey.Up = 5\n[input.p1]\nextra = 1\n"), std::string::npos) << slurp(file_);
  ltx_genesis_binds_init(file_.c_str());
  EXPECT_EQ(ltx_genesis_binds_get_key(file_.c_str(), 1, 0), 5);
}

TEST_F(Genesis, PadValues) {
  // The unclosed [input.p3 does not start a section, so pad.A still belongs to player 1 and the
  // last case below expects button 9 for it.
  put(file_, "[input.p1]\npad.Up = axis:1\npad.Down = axis:0:-\npad.Left = button:13\npad.Right = wheel\n[input.p3\n"
             "pad.A = button:9\n");
  ltx_genesis_binds_init(file_.c_str());
  struct Case {
    int button, kind, code, direction;
  };
  // Kind 0 is unbound, 1 a button and 2 an axis. An axis without a sign counts as positive, so
  // axis:1 gives direction 1, and the unknown word wheel gives kind 0.
  const Case cases[] = {{0, 2, 1, 1}, {1, 2, 0, -1}, {2, 1, 13, 0}, {3, 0, 0, 0}, {4, 1, 9, 0}};
  for (const Case& c : cases) {
    // Starting values that no case expects, so an output left unset shows up as a failure.
    int kind = -1, code = -1, direction = -7;
    ltx_genesis_binds_get_pad(file_.c_str(), 0, c.button, &kind, &code, &direction);
    EXPECT_EQ(kind, c.kind) << c.button;
    EXPECT_EQ(code, c.code) << c.button;
    EXPECT_EQ(direction, c.direction) << c.button;
  }
  // Direction 0 on an axis is written as +. The same write also puts the other lines in full form:
  // axis:1 becomes axis:1:+ and wheel becomes none.
  ltx_genesis_binds_set_pad(file_.c_str(), 0, 5, 2, 3, 0);
  const std::string text = slurp(file_);
  EXPECT_NE(text.find("pad.Up = axis:1:+\n"), std::string::npos);
  EXPECT_NE(text.find("pad.Right = none\n"), std::string::npos);
  EXPECT_NE(text.find("pad.B = axis:3:+\n"), std::string::npos);
  int kind = -1;
  // Button 12 is out of range and reports unbound; null is accepted for outputs the caller does
  // not want.
  ltx_genesis_binds_get_pad(file_.c_str(), 0, 12, &kind, nullptr, nullptr);
  EXPECT_EQ(kind, 0);
}

TEST_F(Genesis, DispatchCells) {
  auto model = model_for(&kSystemProfileGenesis);
  launcher_binds_load(model.get(), nullptr, file_.c_str());
  EXPECT_FALSE(fs::exists(file_));  // nothing changed yet
  EXPECT_STREQ(model->key_cells[1][6], ",");
  EXPECT_STREQ(model->pad_cells[0][4], "b");
  EXPECT_STREQ(model->key_cells[2][0], "");  // players 1 and 2 only
  launcher_binds_set_pad_button(model.get(), 1, 2, 2, SDL_CONTROLLER_AXIS_LEFTX, -1);
  EXPECT_STREQ(model->pad_cells[0][2], "leftx-");
  EXPECT_NE(slurp(file_).find("pad.Left = axis:0:-\n"), std::string::npos);
  // Kind 0 clears the binding, whatever the code and direction.
  launcher_binds_set_pad_button(model.get(), 1, 3, 0, 0, 0);
  EXPECT_STREQ(model->pad_cells[0][3], "(unbound)");
  launcher_binds_set_button(model.get(), 2, 11, SDL_SCANCODE_F1);
  EXPECT_STREQ(model->key_cells[1][11], "F1");
  launcher_binds_reset_player(model.get(), 1);
  EXPECT_STREQ(model->pad_cells[0][2], "dpleft");
}

}  // namespace
}  // namespace launcher_binds_test
