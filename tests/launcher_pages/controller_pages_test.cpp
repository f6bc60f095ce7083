/*
 * Exercises the controller cards with their source list, the binding editor, the text for
 * controller codes and the assist page. A click in the headless window starts a capture in the
 * model, key() hands the capture an SDL event, and the next frame redraws the cells from the
 * model. Bindings are also written to files in a temporary folder, which the tests read back.
 * Auto-map progress, the pad list and the key tables are global, so the fixture resets them.
 * Descriptor changes must come before init().
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/keybinds.h"
#include "launcher/frame/launcher_backend.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_capture.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/model/launcher_settings.h"
#include "support/gba_descriptor.h"
#include "support/imgui_headless.h"
#include "support/synthetic_input.h"

namespace fs = std::filesystem;

namespace {

using halvern::test::HeadlessImGui;

// Reads in binary mode, so the line ends in the expected text match the file byte for byte. A file
// that cannot be opened gives an empty string, which makes a search in it fail.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A name or GUID too long for its field is cut by snprintf, and the other fields stay zero.
LauncherGamepadInfo pad(int id, const char* name, const char* guid) {
  LauncherGamepadInfo p{};
  p.instance_id = id;
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

// Derived fixtures call this SetUp first and then change config_. That works because SetUp does
// not build the model; the test does so later with init().
class ControllerPages : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/halvern_ctrl_XXXXXX";
    root_ = mkdtemp(tmpl);
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    g_pad_count = 0;
    // -1 means that no auto-map is running. A value left over from another test would make the
    // editor start in the middle of one.
    s_automap_i = s_automap_player = -1;
    // The key tables number players from 1, while the model's arrays such as key_cells and
    // input_source start at 0.
    lanternui_keybinds_reset_player(1);
    lanternui_keybinds_reset_player(2);
    config_ = gba_descriptor();
  }
  void TearDown() override {
    g_pad_count = 0;
    s_automap_i = s_automap_player = -1;
    // The global paths are dropped before the folder goes, so that nothing in a later test can use
    // the files of this one.
    g_launcher_config_path = nullptr;
    g_launcher_keybinds_path = nullptr;
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
    fs::remove_all(root_, ec);
  }
  // The bindings are loaded into the model, so it has to be initialised first. Neither file exists
  // in the fresh folder, which leaves the default keys in place. binds_ keeps the path for tests
  // that read the file back.
  void init() {
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
    binds_ = (root_ / "keybinds.ini").string();
    launcher_binds_load(model_.get(), (root_ / "config.ini").c_str(), binds_.c_str());
  }
  std::function<void()> in_window(void (*panel)(LauncherModel*, const LauncherTheme&), float w = 1000) {
    return [this, panel, w] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(w, 860));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      panel(model_.get(), ui_.theme());
      ImGui::End();
    };
  }
  const LauncherJournalItem* find(const char* label) const { return ui_.journal().find(label); }
  bool has(const char* label) const { return find(label) != nullptr; }
  // Gathers repeated labels, such as one Configure per card, in journal order. The pointers lead
  // into the journal, so use them before the next frame is drawn.
  std::vector<const LauncherJournalItem*> all(const char* label) const {
    std::vector<const LauncherJournalItem*> v;
    for (const LauncherJournalItem& it : ui_.journal().items)
      if (it.label == label) v.push_back(&it);
    return v;
  }
  // Goes straight to the model's capture and does not touch ImGui's key state. A test that needs
  // the page itself to see the key must send it through HeadlessImGui::key() too.
  void key(SDL_Scancode code) { launcher_capture_event(model_.get(), halvern::test::key_down(code), g_pads, g_pad_count); }

  fs::path root_, old_cwd_;
  std::string binds_;
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_;
};

// ---------------------------------------------------------------------------------------------
// Cards and sources

TEST_F(ControllerPages, GbaCardListsNoneKeyboardAndNoGamepad) {
  init();
  // Source 0 is None, set by hand so the test does not depend on the source that init() chooses.
  model_->settings.input_source[0] = 0;
  ui_.frame(in_window(panel_controller_draw));
  EXPECT_TRUE(has("PLAYER 1"));
  EXPECT_FALSE(has("PLAYER 2"));
  EXPECT_EQ(all("Configure").size(), 1u);
  EXPECT_TRUE(has("not assigned"));
  ASSERT_TRUE(ui_.click("[source]", in_window(panel_controller_draw)));
  // The click opens the list, and its entries can be looked up once a further frame has drawn
  // them.
  ui_.frame(in_window(panel_controller_draw));
  ASSERT_TRUE(has("None"));
  ASSERT_TRUE(has("Keyboard"));
  ASSERT_TRUE(has("(no gamepad connected)"));
  EXPECT_FALSE(find("(no gamepad connected)")->enabled);
  // Smaller y is higher on the screen: None, then Keyboard, then the disabled line that stands in
  // for the pads.
  EXPECT_LT(find("None")->y0, find("Keyboard")->y0);
  EXPECT_LT(find("Keyboard")->y0, find("(no gamepad connected)")->y0);
  ASSERT_TRUE(ui_.click("Keyboard", in_window(panel_controller_draw)));
  EXPECT_EQ(model_->settings.input_source[0], 1);
  ui_.frame(in_window(panel_controller_draw));
  EXPECT_TRUE(has("connected"));
  EXPECT_FALSE(has("not assigned"));
}

TEST_F(ControllerPages, ConfigureOpensTheBindingEditor) {
  init();
  ASSERT_TRUE(ui_.click("Configure", in_window(panel_controller_draw)));
  // View 2 is the binding editor, and config_player is the index from 0 of the card whose button
  // was clicked.
  EXPECT_EQ(model_->view, 2);
  EXPECT_EQ(model_->config_player, 0);
}

TEST_F(ControllerPages, ControllersAreListedAndAGamepadNameReadsController) {
  init();
  // A pad whose name is just "Gamepad" is listed as "Controller"; a specific name such as the
  // second one is shown unchanged.
  g_pads[0] = pad(3, "Gamepad", "03000000aaaa0000bbbb000000000000");
  g_pads[1] = pad(4, "Arcade Stick", "03000000cccc0000dddd000000000000");
  g_pad_count = 2;
  ASSERT_TRUE(ui_.click("[source]", in_window(panel_controller_draw)));
  ui_.frame(in_window(panel_controller_draw));
  EXPECT_TRUE(has("Controller"));
  EXPECT_TRUE(has("Arcade Stick"));
  EXPECT_FALSE(has("Gamepad"));
  EXPECT_FALSE(has("(no gamepad connected)"));
  ASSERT_TRUE(ui_.click("Arcade Stick", in_window(panel_controller_draw)));
  EXPECT_EQ(model_->settings.input_source[0], 2);
  // The stored GUID has to be that of the clicked entry, the second in g_pads, and not of the
  // first pad found.
  EXPECT_STREQ(model_->settings.pad_guid[0], "03000000cccc0000dddd000000000000");
}

// A four-player descriptor of another console.
class FourPlayers : public ControllerPages {
 protected:
  void SetUp() override {
    ControllerPages::SetUp();
    // Replaces the whole descriptor, so no option of the GBA one carries over into the four-player
    // console.
    config_ = RecompLauncherCConfig{};
    config_.title = "Four";
    config_.system_id = "genesis";
    config_.platform = "SEGA GENESIS";
    config_.players = 4;
  }
};

TEST_F(FourPlayers, CardsWrapTwoPerRowIn700Pixels) {
  init();
  ASSERT_EQ(launcher_model_visible_player_count(model_.get()), 4);
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // The window padding is added on both sides, which leaves exactly 700 pixels for the cards.
    ImGui::SetNextWindowSize(ImVec2(700 + 2 * ImGui::GetStyle().WindowPadding.x, 860));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    panel_controller_draw(model_.get(), ui_.theme());
    ImGui::End();
  };
  ui_.frame(draw);
  const auto cfg = all("Configure");
  ASSERT_EQ(cfg.size(), 4u);
  const float gap = ui_.theme().gap_m;
  // With a gap of 16, a card is (700 - 16) / 2 = 342 wide, so the second one starts 358 to the
  // right of the first. The Configure buttons stand in for the cards, since they sit at the same
  // place in each.
  EXPECT_NEAR(cfg[1]->x0 - cfg[0]->x0, (700 - gap) / 2 + gap, 1.0f) << "two cards of 342 side by side";
  EXPECT_NEAR(cfg[2]->x0, cfg[0]->x0, 1.0f) << "the third card starts the second row";
  EXPECT_GT(cfg[2]->y0, cfg[0]->y1);
  EXPECT_NEAR(cfg[3]->y0, cfg[2]->y0, 1.0f);
}

TEST_F(FourPlayers, AControllerTakenByAnotherPlayerIsDisabled) {
  init();
  g_pads[0] = pad(7, "Pad One", "0300000011110000222200000000aaaa");
  g_pad_count = 1;
  // Player index 0 takes the pad. The list below is drawn for index 1, where the same pad must
  // stay visible but disabled.
  launcher_model_set_source(model_.get(), 0, 2, 7, "Pad One", g_pads[0].guid);
  ASSERT_EQ(model_->settings.input_source[0], 2);
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 860));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    // draw_source_selectables() emits just the entries, so the test supplies the combo that holds
    // them.
    if (ImGui::BeginCombo("##p2", "p2", 0)) {
      draw_source_selectables(model_.get(), 1);
      ImGui::EndCombo();
    }
    // Records the combo under a label, which gives click() a place to aim at.
    launcher_journal_item("[p2]");
    ImGui::End();
  };
  ASSERT_TRUE(ui_.click("[p2]", draw));
  ui_.frame(draw);
  ASSERT_TRUE(has("Pad One"));
  EXPECT_FALSE(find("Pad One")->enabled);
}

// ---------------------------------------------------------------------------------------------
// Binding editor

TEST_F(ControllerPages, GbaEditorShowsKeyCellsEvenWithAControllerSource) {
  init();
  // Source 2 is a gamepad. The editor must still show the key cells and leave out the controller
  // column, whose empty cells would read "(unbound)".
  model_->settings.input_source[0] = 2;
  ui_.frame(in_window(panel_controller_config_draw));
  EXPECT_TRUE(has("KEYBOARD BINDINGS - PLAYER 1"));
  EXPECT_FALSE(has("INPUT BINDINGS - PLAYER 1"));
  EXPECT_TRUE(has("CONTROLLER - PLAYER 1"));
  EXPECT_FALSE(has("(unbound)")) << "no controller column";
  for (const char* cell : {"X", "Z", "C", "V", "Return", "Right Shift"}) EXPECT_TRUE(has(cell)) << cell;
  EXPECT_TRUE(has("Auto Map All"));
  EXPECT_TRUE(has("Reset to Defaults"));
}

TEST_F(ControllerPages, AutoMapCapturesTheTenButtonsInOrderAndSavesEach) {
  init();
  ASSERT_TRUE(ui_.click("Auto Map All", in_window(panel_controller_config_draw)));
  ui_.frame(in_window(panel_controller_config_draw));
  ASSERT_TRUE(model_->capturing);
  EXPECT_EQ(model_->capture_row, 0);
  EXPECT_TRUE(has("Auto Map 1/10 - press Up"));
  EXPECT_TRUE(has("Cancel Auto Map"));
  // None of these letters is a key that the editor shows by default, so a match in a cell proves a
  // new capture and not an old binding.
  const SDL_Scancode keys[10] = {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T,
                                 SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P};
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(model_->capturing) << i;
    EXPECT_EQ(model_->capture_row, i);
    key(keys[i]);
    EXPECT_STREQ(model_->key_cells[0][i], SDL_GetScancodeName(keys[i])) << i;
    // A key ends its own capture. The editor has to be drawn again before auto-map listens for the
    // next row, as the check at the top of the loop expects.
    ui_.frame(in_window(panel_controller_config_draw));
  }
  ui_.frame(in_window(panel_controller_config_draw));
  EXPECT_FALSE(model_->capturing);
  EXPECT_EQ(s_automap_i, -1);
  EXPECT_TRUE(has("Auto Map All"));
  // Written at once: GBA A (display row 4) is keybinds.ini's "a", Up (row 0) its "up".
  const std::string text = slurp(binds_);
  // keys[4] is T and keys[0] is Q. The spaces that align the equals signs are part of the match.
  EXPECT_NE(text.find("a       = T\n"), std::string::npos) << text;
  EXPECT_NE(text.find("up      = Q\n"), std::string::npos) << text;
}

TEST_F(ControllerPages, EscapeStopsAutoMapAndKeepsTheBindings) {
  init();
  ASSERT_TRUE(ui_.click("Auto Map All", in_window(panel_controller_config_draw)));
  ui_.frame(in_window(panel_controller_config_draw));
  key(SDL_SCANCODE_Q);  // Up
  ui_.frame(in_window(panel_controller_config_draw));
  ASSERT_EQ(model_->capture_row, 1);
  key(SDL_SCANCODE_ESCAPE);  // the capture ends without a binding
  // A real key press reaches both the capture and ImGui. key() served the first, and this sends
  // the same press to the page, which has to stop the whole run and not go on to row 2.
  HeadlessImGui::key(SDL_SCANCODE_ESCAPE, true);
  ui_.frame(in_window(panel_controller_config_draw));
  HeadlessImGui::key(SDL_SCANCODE_ESCAPE, false);
  ui_.frame(in_window(panel_controller_config_draw));
  EXPECT_EQ(s_automap_i, -1);
  EXPECT_FALSE(model_->capturing);
  // Stopping does not roll back: Up keeps the Q it already got, and Down, which was being
  // captured, keeps its default.
  EXPECT_STREQ(model_->key_cells[0][0], "Q");
  EXPECT_STREQ(model_->key_cells[0][1], "Down");
  EXPECT_TRUE(has("Auto Map All"));
}

TEST_F(ControllerPages, ResetToDefaultsRestoresTheFile) {
  init();
  // The call counts players from 1, so player 1 lands in key_cells[0]. Row 4 is the A button,
  // whose default key is X.
  launcher_binds_set_button(model_.get(), 1, 4, SDL_SCANCODE_K);
  ASSERT_STREQ(model_->key_cells[0][4], "K");
  ASSERT_TRUE(ui_.click("Reset to Defaults", in_window(panel_controller_config_draw)));
  EXPECT_STREQ(model_->key_cells[0][4], "X");
  EXPECT_NE(slurp(binds_).find("a       = X\n"), std::string::npos);
}

// input.cfg binds each N64 input to two keys: the editor shows both and captures either.
TEST_F(ControllerPages, N64EditorShowsAndCapturesTheSecondKey) {
  // Changing the platform text alone is enough to select the N64 profile, as the check after
  // init() confirms.
  config_.platform = "QUORVANE 64";
  init();
  ASSERT_EQ(model_->profile, &kSystemProfileN64);
  const std::string cfg = (root_ / "input.cfg").string();
  // init() has loaded keybinds.ini. N64 bindings live in input.cfg, so they are loaded again from
  // there.
  launcher_binds_load(model_.get(), (root_ / "config.ini").c_str(), cfg.c_str());
  ui_.frame(in_window(panel_controller_config_draw));
  EXPECT_TRUE(has("Space"));         // Z's second key
  EXPECT_TRUE(has("Keypad Enter"));  // Start's second key
  ASSERT_TRUE(ui_.click("Space", in_window(panel_controller_config_draw)));
  ASSERT_TRUE(model_->capturing);
  // Row 2 is Z and slot 1 its second key. The slot matters because the captured key must replace
  // Space and not the key in front of it.
  EXPECT_EQ(model_->capture_row, 2);
  EXPECT_EQ(model_->capture_slot, 1u);
  key(SDL_SCANCODE_G);
  EXPECT_FALSE(model_->capturing);
  // In SDL's scancodes 225 is left Shift and 10 is G. Matching the two lines together shows that
  // slot 0 kept its key while slot 1 changed.
  EXPECT_NE(slurp(cfg).find("kb.Z.0=key:225\nkb.Z.1=key:10\n"), std::string::npos) << slurp(cfg);
  ui_.frame(in_window(panel_controller_config_draw));
  EXPECT_TRUE(has("G"));
  EXPECT_FALSE(has("Space"));
}

// keybinds.ini holds one key per SNES button: one key button each, and a capture lands there.
TEST_F(ControllerPages, SnesEditorHasOneKeyButtonPerButton) {
  config_.platform = "SUPER QUORVANE";
  init();
  ASSERT_EQ(model_->profile, &kSystemProfileSnes);
  model_->settings.input_source[0] = 1;
  ui_.frame(in_window(panel_controller_config_draw));
  EXPECT_TRUE(has("Right Shift"));
  // A second button without a key would be in the journal with an empty label.
  EXPECT_FALSE(has("")) << "no empty second button beside a row";
  ASSERT_TRUE(ui_.click("Z", in_window(panel_controller_config_draw)));  // B's key
  ASSERT_TRUE(model_->capturing);
  key(SDL_SCANCODE_K);
  EXPECT_STREQ(model_->key_cells[0][5], "K");
  // Row 5 is B. Its line changes to K while A's line just above keeps X, so the capture touched
  // one entry.
  EXPECT_NE(slurp(root_ / "keybinds.ini").find("[player1]\na       = X\nb       = K\n"), std::string::npos);
}

TEST(BindingEditor, DeadZoneSliderRange) {
  struct Case {
    int dz, top;
  } cases[] = {{0, 50}, {25, 50}, {50, 50}, {51, 100}, {60, 100}, {100, 100}};
  // A value up to 50 gets the finer range. A stored value above it, from 51 on, widens the range
  // to 100 so the slider can still show it.
  for (const Case& c : cases) EXPECT_EQ(deadzone_slider_max(c.dz), c.top) << c.dz;
}

TEST(BindingEditor, GridColumnsLabelWidthAndOrder) {
  BindGrid g = binding_grid(100, 10, 1, nullptr, 0, 0, 10);
  EXPECT_EQ(g.columns, 1) << "too narrow still gets one column";
  // A label of width 10 is raised to the minimum of 70.
  EXPECT_FLOAT_EQ(g.label_width, 70);
  EXPECT_FLOAT_EQ(g.button_width, 160);
  g = binding_grid(5000, 10, 1, nullptr, 0, 0, 10);
  EXPECT_EQ(g.columns, 4) << "at most four";
  g = binding_grid(1000, 90, 1, nullptr, 0, 0, 10);
  // 90 is over the minimum and gets 20 added. With one key button of 160 and 16 of spacing, a
  // column takes 110 + 160 + 16 = 286. Three take 858 of the 1000, and a fourth would need 1144.
  EXPECT_FLOAT_EQ(g.label_width, 110);
  EXPECT_FLOAT_EQ(g.column_width, 286);
  EXPECT_EQ(g.columns, 3);
  g = binding_grid(1000, 10, 2, nullptr, 0, 0, 10);
  // With two keys per input the buttons shrink to 118. Two of them make 236, and the spacing
  // brings the part beside the label to 258.
  EXPECT_FLOAT_EQ(g.column_width, 70 + 258);
  EXPECT_FLOAT_EQ(g.button_width, 118);
  // An order table of 2 columns x 3 rows: cells read down the columns.
  const int32_t order[6] = {5, 4, 3, 2, 1, 0};
  g = binding_grid(1000, 10, 1, order, 2, 3, 6);
  EXPECT_EQ(g.columns, 2);
  // The table's columns are 5, 4, 3 and 2, 1, 0. The grid is filled row by row, so the order
  // becomes 5 2, then 4 1, then 3 0.
  EXPECT_EQ(g.order, (std::vector<int>{5, 2, 4, 1, 3, 0}));
  // 2 x 3 cells cannot hold 7 buttons. The table is dropped as a whole, and the fallback order
  // still contains all seven.
  g = binding_grid(1000, 10, 1, order, 2, 3, 7);  // table does not cover the buttons
  EXPECT_EQ(g.order_table, nullptr);
  EXPECT_EQ(g.order.size(), 7u);
}

// ---------------------------------------------------------------------------------------------
// Controller labels and the assist page

TEST(PadLabels, ButtonsAxesAndChords) {
  // The expected text for the right trigger is built from SDL's own axis name, the left one is
  // spelled out in the table.
  char right_trigger[96];
  std::snprintf(right_trigger, sizeof right_trigger, "%s+",
                SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  // One number encodes three kinds of input. Below 100 it is the SDL button plus 1. From 100 it is
  // 100 + 2 * axis, plus 1 for the positive direction, so 109 is axis 4 upwards. From 1000 the
  // rest is a mask of buttons: 1000 + 5 has bits 0 and 2, which are a and x. Zero, negative codes
  // and an empty mask are unbound.
  struct Case {
    int code;
    std::string want;
  } cases[] = {
      {0, "(unbound)"},
      {-3, "(unbound)"},
      {1, "a"},
      {5, "select"},  // button 4, back
      {8, "l3"},
      {9, "r3"},
      {10, "l1"},
      {11, "r1"},
      {99, "button"},  // SDL names no button 98
      {109, "lefttrigger+"},
      {111, right_trigger},
      {100, "leftx-"},
      {101, "leftx+"},
      {1000 + 5, "a + x"},
      {1000, "(unbound)"},
      {1000 + (1 << 4) + (1 << 6), "select + start"},
  };
  for (const Case& c : cases) {
    char out[96];
    settings_pad_label(c.code, out, sizeof out);
    EXPECT_EQ(std::string(out), c.want) << c.code;
  }
  // Five bytes hold four characters and the terminator, so "a + x" loses its last letter.
  char small[5];
  settings_pad_label(1000 + 5, small, sizeof small);
  EXPECT_STREQ(small, "a + ");
}

class AssistPage : public ControllerPages {
 protected:
  void SetUp() override {
    ControllerPages::SetUp();
    config_.offers_assist = 1;
    // The descriptor holds a pointer to the labels, so they are static and outlive the model.
    config_.assist_labels = kLabels;
    config_.assist_count = 2;
    config_.bindings_in_settings = 1;
    config_.fast_forward_min = 2;
    config_.fast_forward_max = 10;
  }
  static constexpr const char* kLabels[2] = {"Rewind", "Fast-forward"};
};

TEST_F(AssistPage, SwitchSliderAndBindings) {
  init();
  model_->settings.assist_keys[0] = SDL_SCANCODE_1;
  // 111 is the positive direction of axis 5, the right trigger. The two actions each get one
  // binding, which leaves the other cells unbound.
  model_->settings.assist_pads[1] = 111;
  ui_.frame(in_window(draw_assist_tools));
  EXPECT_TRUE(has("ASSIST CONTROLS"));
  EXPECT_TRUE(has("[fast-forward speed]"));
  EXPECT_TRUE(has("1"));
  EXPECT_TRUE(has("(unbound)"));
  ASSERT_TRUE(ui_.click("Enable Assist Tools / Cheats", in_window(draw_assist_tools)));
  EXPECT_EQ(model_->settings.assist_tools, 1);
  ASSERT_TRUE(ui_.click("1", in_window(draw_assist_tools)));
  EXPECT_TRUE(model_->capturing);
  // This flag sets a shortcut capture apart from the capture of a console button, which uses
  // capturing as well.
  EXPECT_TRUE(model_->assist_capture);
  ui_.frame(in_window(draw_assist_tools));
  EXPECT_TRUE(has("[ press a key... ]"));
  EXPECT_TRUE(has("Listening... (Esc cancels, Backspace unbinds)"));
}

TEST_F(AssistPage, EqualSpeedLimitsHideTheSlider) {
  // Minimum and maximum are both 2 now, which leaves no speed to choose.
  config_.fast_forward_max = 2;
  init();
  ui_.frame(in_window(draw_assist_tools));
  EXPECT_FALSE(has("[fast-forward speed]"));
}

TEST_F(AssistPage, TheEditorEndsWithTheShortcutBox) {
  init();
  ui_.frame(in_window(panel_controller_config_draw));
  EXPECT_TRUE(has("ASSIST SHORTCUTS"));
  EXPECT_TRUE(has("(global; requires Assist Tools)"));
  EXPECT_GT(find("ASSIST SHORTCUTS")->y0, find("Auto Map All")->y0);
}

TEST_F(ControllerPages, ThisGameShowsNoAssistBox) {
  init();
  ui_.frame(in_window(panel_controller_config_draw));
  EXPECT_FALSE(has("ASSIST SHORTCUTS"));
  EXPECT_FALSE(has("HOST SHORTCUTS"));
}

TEST_F(AssistPage, PlayStationKeyboardPlayerHidesTheControllerColumn) {
  config_.system_id = "psx";
  config_.platform = "PLAYSTATION";
  init();
  model_->settings.input_source[0] = 1;
  EXPECT_FALSE(assist_pad_column_available(model_.get()));
  // Without a model there is no player source to go by, and the column counts as available.
  EXPECT_TRUE(assist_pad_column_available(nullptr));
  ui_.frame(in_window(draw_assist_tools));
  EXPECT_TRUE(has("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

}  // namespace
