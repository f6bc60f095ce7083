// The PlayStation binding tables of the controller configuration view, drawn headless for a
// PlayStation test descriptor: layout, duplicate colours, tooltips, captures and what they store.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/frame/launcher_backend.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_capture.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/launcher_pages_psx_binds.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "support/imgui_headless.h"
#include "support/synthetic_input.h"

namespace fs = std::filesystem;

namespace {

using halvern::test::HeadlessImGui;

// The id that gamepad_player stores by default and that the profile save test expects back. It has
// to be non-empty, since an empty id sends a player to the keyboard table.
const char kGuid[] = "030000005e040000ea02000000007801";
// Closing line of the cell tooltips. The tests put the bind line, and for a shared key the "Also
// bound to" line, in front of it and look up the whole text as one label.
const char* const kTip = "Click to rebind (key or mouse button), right-click to clear";

// Reads in binary so that the newlines in the expected text are compared byte for byte. A file
// that can't be opened gives an empty string, so a search in it fails instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class PsxTables : public ::testing::Test {
 protected:
  // After a fatal failure here gtest skips the test body but still runs TearDown, which must
  // therefore cope with empty paths.
  void SetUp() override {
    char tmpl[] = "/tmp/halvern_psxtables_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    // The pad count, the pad stores and the tables' state are shared by the whole process, so they
    // are reset before and after each test. Otherwise the result would depend on the order of the
    // tests.
    g_pad_count = 0;
    ltx_pad_binds_forget_stores();
    psx_binding_tables_reset();
    config_.title = "Disc Game";
    config_.system_id = "psx";
    config_.platform = "PLAYSTATION";
    config_.players = 2;
  }
  void TearDown() override {
    g_pad_count = 0;
    ltx_pad_binds_forget_stores();
    psx_binding_tables_reset();
    // These globals outlive the fixture, while the path strings and the scratch folder do not, so
    // nothing may be left set for the next test.
    g_launcher_config_path = nullptr;
    g_launcher_keybinds_path = nullptr;
    std::error_code ec;
    // The working directory is inside the tree about to be deleted, so it is left first. The
    // error_code overloads keep a failure from throwing out of TearDown.
    fs::current_path(old_cwd_, ec);
    fs::remove_all(root_, ec);
  }
  // Each test calls this itself, so that it can change config_ beforehand or settings afterwards.
  // The path in binds_ is filled before the load because the tests later read the same file
  // through it.
  void init() {
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
    binds_ = (root_ / "keybinds.ini").string();
    launcher_binds_load(model_.get(), (root_ / "config.ini").c_str(), binds_.c_str());
    // Source 1 is the keyboard and source 2, set by gamepad_player, a controller. Players count
    // from 0 here, so this is the one titled PLAYER 1.
    model_->settings.input_source[0] = 1;
  }
  // The player index counts from 0. Only the settings change, so a frame has to be drawn before
  // the journal shows the other table.
  void gamepad_player(int player, const char* guid = kGuid) {
    model_->settings.input_source[player] = 2;
    std::snprintf(model_->settings.pad_guid[player], sizeof model_->settings.pad_guid[player], "%s", guid);
  }
  // The same closure serves plain frames and clicks, so that a click lands on the layout the test
  // has just looked at. It captures this and must not outlive the fixture.
  std::function<void()> view() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1100, 860));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      panel_controller_config_draw(model_.get(), ui_.theme());
      ImGui::End();
    };
  }
  // Two frames by default: the first takes in a changed setting or mouse position, and the second
  // is drawn with that already known, which is the one the journal is then read from.
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) ui_.frame(view());
  }
  const LauncherJournalItem* find(const char* label) const { return ui_.journal().find(label); }
  bool has(const char* label) const { return find(label) != nullptr; }
  // The journal items of a table cell: its name, then its button(s) (a hover tooltip, the only
  // text of several lines, may sit between them).
  const LauncherJournalItem* after_name(const char* name, int k) const {
    // Finds the first item with this label and counts k single-line items on from it. For "Up"
    // that first item is the name, and the button behind it, also labelled "Up" after its key, is
    // k = 1. A gamepad cell has one button, so k = 2 would run into the next cell there. The
    // result points into the journal, so look it up again after drawing.
    const auto& items = ui_.journal().items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].label != name) continue;
      for (size_t j = i + 1; j < items.size(); ++j)
        if (items[j].label.find('\n') == std::string::npos && --k == 0) return &items[j];
      return nullptr;
    }
    return nullptr;
  }
  const LauncherJournalItem* primary(const char* name) const { return after_name(name, 1); }
  const LauncherJournalItem* alternate(const char* name) const { return after_name(name, 2); }
  static bool drew_colour(const LauncherJournalItem* it, const ImVec4& colour) {
    return HeadlessImGui::drew_colour(it, colour);
  }
  // Distance between two fixed columns of this width: the width and the cell padding either side.
  static float pitch(float width) { return width + 2 * ImGui::GetStyle().CellPadding.x; }
  // The label width: 90, or the widest button name plus 20.
  float label_width() const {
    // With a widest name of 60 the result is 90, since 60 + 20 stays below the minimum; a widest
    // name of 80 gives 100.
    float widest = 0;
    for (int b = 0; b < 24; ++b) widest = std::max(widest, ImGui::CalcTextSize(model_->profile->button_names[b]).x);
    return std::max(90.0f, widest + 20);
  }
  void hover(const LauncherJournalItem* it) {
    // The centre is worked out before the frames are drawn, because the item belongs to the
    // journal of the frame already shown.
    ImGui::GetIO().MousePos = ImVec2((it->x0 + it->x1) * 0.5f, (it->y0 + it->y1) * 0.5f);
    frames(2);
  }
  // Clicks the cell drawn at it (its label may repeat elsewhere), then leaves it so that it
  // shows its resting colour.
  void click_at(const LauncherJournalItem* it, int button = 0) {
    ui_.click_at(*it, view(), button);
    // No frame is drawn here. The cell gets its resting colour in the next frames() call, which a
    // test must make before checking it.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
  }
  void right_click(const LauncherJournalItem* it) { click_at(it, 1); }
  // Goes straight to the capture code and not through ImGui, so it has an effect without a frame
  // being drawn. The journal shows the result only after the next frame.
  void key(SDL_Scancode code) { launcher_capture_event(model_.get(), halvern::test::key_down(code), g_pads, g_pad_count); }

  fs::path root_, old_cwd_;
  std::string binds_;
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_{1100, 880};
};

TEST_F(PsxTables, KeyboardTableLaysTheButtonsOutInThreeColumnsOfEight) {
  init();
  frames();
  EXPECT_TRUE(has("KEYBOARD BINDINGS - PLAYER 1"));
  EXPECT_TRUE(has("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  EXPECT_FALSE(has("GAMEPAD BINDINGS - PLAYER 1"));
  EXPECT_FALSE(has("Auto Map All")) << "the generic editor is not drawn";
  // Indexed by column, then row. This is drawing order and not the button number used for storing:
  // Cross heads the second column but is button 6, and Triangle, below it in the fourth row, is
  // button 4.
  const char* const columns[3][8] = {
      {"Up", "Down", "Left", "Right", "LS Up", "LS Down", "LS Left", "LS Right"},
      {"Cross", "Circle", "Square", "Triangle", "RS Up", "RS Down", "RS Left", "RS Right"},
      {"L1", "L2", "R1", "R2", "Start", "Select", "L3", "R3"}};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 3; ++c) {
      const LauncherJournalItem* name = find(columns[c][r]);
      ASSERT_NE(name, nullptr) << columns[c][r];
      const LauncherJournalItem* first = find(columns[0][r]);
      EXPECT_NEAR(name->y0, first->y0, 1.0f) << columns[c][r] << " shares row " << r;
      if (c > 0) {
        // The 246 is made up of two buttons of 112 and the gap of 6 between them, which is 230,
        // and 16 more before the next name.
        EXPECT_NEAR(name->x0 - find(columns[c - 1][r])->x0, pitch(label_width() + 246), 1.0f) << columns[c][r];
      }
      if (r > 0) {
        EXPECT_GT(name->y0, find(columns[c][r - 1])->y0) << columns[c][r];
      }
      const LauncherJournalItem* p = primary(columns[c][r]);
      const LauncherJournalItem* a = alternate(columns[c][r]);
      EXPECT_NEAR(p->x1 - p->x0, 112, 1.0f);
      EXPECT_NEAR(a->x0 - p->x1, 6, 1.0f);
      EXPECT_NEAR(a->x1 - a->x0, 112, 1.0f);
    }
  }
  // These are default keys: a primary slot without a key reads "(unbound)", while an empty
  // alternate is only a dash.
  EXPECT_EQ(primary("Cross")->label, "X");
  EXPECT_EQ(alternate("Cross")->label, "-");
  EXPECT_EQ(primary("RS Up")->label, "(unbound)");
  EXPECT_EQ(primary("Select")->label, "Right Shift");
  for (const char* b : {"Map All Bindings", "Reset to Defaults", "Save Profile"}) EXPECT_TRUE(has(b)) << b;
  // The button is 120 wide unless its text and the frame padding on both sides need more, which
  // depends on the font.
  const float save_w = std::max(120.0f, ImGui::CalcTextSize("Save Profile").x + 2 * ImGui::GetStyle().FramePadding.x);
  EXPECT_NEAR(find("Save Profile")->x1 - find("Save Profile")->x0, save_w, 1.0f);
  EXPECT_GT(find("Save Profile")->x0, find("Reset to Defaults")->x1 + 100) << "against the right edge";
}

TEST_F(PsxTables, KeysBoundTwiceAreMarkedAndTheirTooltipsNameTheOtherRows) {
  init();
  frames();
  // The defaults bind Up to the d-pad's up and the left stick's up.
  const LauncherJournalItem* up = primary("Up");
  // The label is the name of the keyboard's Up key here, not of the pad button, though both read
  // the same.
  ASSERT_EQ(up->label, "Up");
  EXPECT_TRUE(drew_colour(up, ui_.theme().warn));
  EXPECT_TRUE(drew_colour(primary("LS Up"), ui_.theme().warn));
  EXPECT_FALSE(drew_colour(primary("Cross"), ui_.theme().warn));
  EXPECT_TRUE(drew_colour(alternate("Cross"), ui_.theme().text_muted)) << "an empty alternate is a dim dash";

  // Looked up afresh for each hover, because every hover draws frames and the earlier pointer may
  // no longer be good.
  hover(primary("Up"));
  EXPECT_TRUE(has((std::string("Primary bind: Up\nAlso bound to: LS Up\n") + kTip).c_str()));
  hover(primary("LS Up"));
  // Seen from the stick's row the other row is the d-pad's, so a row never names itself. The empty
  // alternate below has no "Also bound to" line at all.
  EXPECT_TRUE(has((std::string("Primary bind: Up\nAlso bound to: Up\n") + kTip).c_str()));
  hover(alternate("Cross"));
  EXPECT_TRUE(has((std::string("Alternate bind: (unbound)\n") + kTip).c_str()));
}

TEST_F(PsxTables, ClickingASlotCapturesAKeyAndStoresIt) {
  init();
  frames();
  click_at(primary("Cross"));
  ASSERT_TRUE(model_->capturing);
  EXPECT_FALSE(model_->capture_pad);
  // Cross is button 6, and slot 0 is the primary, slot 1 the alternate. The store is read with the
  // same numbers further down.
  EXPECT_EQ(model_->capture_row, 6);
  EXPECT_EQ(model_->capture_slot, 0);
  frames();
  EXPECT_EQ(primary("Cross")->label, "[ press... ]");
  EXPECT_TRUE(drew_colour(primary("Cross"), ui_.theme().accent));
  EXPECT_TRUE(has("Map a key to Cross (Esc cancels, Backspace unbinds)"));
  key(SDL_SCANCODE_K);
  EXPECT_FALSE(model_->capturing);
  EXPECT_EQ(ltx_psx_binds_get(binds_.c_str(), 0, 6), uint32_t(SDL_SCANCODE_K));

  // The journal still holds the cell with its prompt, so a frame is needed before the next cell is
  // looked up.
  frames();
  click_at(alternate("Cross"));
  ASSERT_TRUE(model_->capturing);
  EXPECT_EQ(model_->capture_slot, 1);
  frames();
  EXPECT_EQ(alternate("Cross")->label, "[ press... ]");
  EXPECT_TRUE(has("Map an alternate key / mouse button to Cross (Esc cancels, Backspace unbinds)"));
  // Mouse buttons reach the capture as SDL events, and button 3 is shown and written as "Mouse3".
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = 3;
  launcher_capture_event(model_.get(), e, g_pads, g_pad_count);
  frames();
  EXPECT_EQ(primary("Cross")->label, "K");
  EXPECT_EQ(alternate("Cross")->label, "Mouse3");
  // Both slots share one line, primary first. The blanks that pad the name are part of the match,
  // so a change to the file's alignment fails here.
  EXPECT_NE(slurp(binds_).find("cross     = K, Mouse3\n"), std::string::npos) << slurp(binds_);
}

TEST_F(PsxTables, RightClickUnbindsABoundSlotUnlessACaptureRuns) {
  init();
  frames();
  right_click(primary("Square"));
  // An unbound slot reads back as 0, and the file says None for it.
  EXPECT_EQ(ltx_psx_binds_get(binds_.c_str(), 0, 7), 0u);
  EXPECT_NE(slurp(binds_).find("square    = None\n"), std::string::npos);
  frames();
  EXPECT_EQ(primary("Square")->label, "(unbound)");

  click_at(primary("Cross"));
  ASSERT_TRUE(model_->capturing);
  frames();
  // Triangle still has its default key A. The right click must leave it alone because the capture
  // for Cross is still open.
  right_click(primary("Triangle"));
  EXPECT_EQ(ltx_psx_binds_get(binds_.c_str(), 0, 4), uint32_t(SDL_SCANCODE_A)) << "kept while capturing";
}

TEST_F(PsxTables, MapAllRunsUntilASingleCellIsClicked) {
  init();
  // The click draws its own frames, so the table need not be drawn beforehand. The walk starts at
  // button 0, which is Up.
  ASSERT_TRUE(ui_.click("Map All Bindings", view()));
  ASSERT_TRUE(model_->capturing);
  EXPECT_TRUE(model_->map_all);
  EXPECT_EQ(model_->capture_row, 0);
  frames();
  EXPECT_TRUE(has("Map a key to Up (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All"));
  key(SDL_SCANCODE_I);  // up, then the walk moves on to down
  EXPECT_EQ(model_->capture_row, 1);
  frames();
  // Down is waiting for a key at this point. Clicking another cell drops the walk and turns the
  // capture to button 5, slot 1.
  click_at(alternate("Circle"));
  EXPECT_FALSE(model_->map_all);
  EXPECT_EQ(model_->capture_row, 5);
  key(SDL_SCANCODE_O);
  EXPECT_FALSE(model_->capturing) << "the single rebind does not continue the walk";
  // The key lands in the alternate slot that was clicked, not in the row the walk had reached.
  EXPECT_EQ(ltx_psx_binds_get_slot(binds_.c_str(), 0, 5, 1), uint32_t(SDL_SCANCODE_O));
}

TEST_F(PsxTables, SavingTheKeyboardShowsTheNoticeForTwoAndAHalfSeconds) {
  init();
  // With the file gone, finding it again after the click proves that saving writes it even though
  // no binding was changed.
  fs::remove(binds_);
  ASSERT_TRUE(ui_.click("Save Profile", view()));
  EXPECT_TRUE(fs::exists(binds_)) << "the keyboard file is written again";
  frames(1);
  ASSERT_TRUE(has("Input Profile Saved!"));
  frames(140);  // 2.33 s after the click
  EXPECT_TRUE(has("Input Profile Saved!"));
  // At 60 frames a second, 152 frames after the click are 2.53 s, just past the limit of 2.5 s.
  frames(12);
  EXPECT_FALSE(has("Input Profile Saved!"));
}

TEST_F(PsxTables, ResetToDefaultsRestoresThePlayersKeys) {
  init();
  // The setters count players from 1 and the getters below from 0, so both mean the same player.
  // Both slots are changed first, to show that the reset brings back X as the primary and also
  // empties the alternate.
  launcher_binds_set_button_slot(model_.get(), 1, 6, 1, SDL_SCANCODE_L);
  launcher_binds_set_button(model_.get(), 1, 6, SDL_SCANCODE_K);
  ASSERT_TRUE(ui_.click("Reset to Defaults", view()));
  EXPECT_EQ(ltx_psx_binds_get(binds_.c_str(), 0, 6), uint32_t(SDL_SCANCODE_X));
  EXPECT_EQ(ltx_psx_binds_get_slot(binds_.c_str(), 0, 6, 1), 0u);
}

TEST_F(PsxTables, AControllerWithoutAGuidGetsTheKeyboardTable) {
  init();
  // The source says controller but there is no id to look a profile up by, so the keyboard table
  // is drawn instead.
  gamepad_player(0, "");
  frames();
  EXPECT_TRUE(has("KEYBOARD BINDINGS - PLAYER 1"));
  gamepad_player(0);
  frames();
  EXPECT_TRUE(has("GAMEPAD BINDINGS - PLAYER 1"));
  EXPECT_FALSE(has("KEYBOARD BINDINGS - PLAYER 1"));
  // config_player counts from 0. Only player 1 was given a controller, so the table must follow
  // the player being configured and not the first one.
  model_->config_player = 1;
  frames();
  EXPECT_TRUE(has("KEYBOARD BINDINGS - PLAYER 2")) << "player 2 is on the keyboard";
}

TEST_F(PsxTables, GamepadTableCellsAndTheProfileSave) {
  init();
  gamepad_player(0);
  frames();
  ASSERT_TRUE(has("GAMEPAD BINDINGS - PLAYER 1"));
  const char* const first_row[3] = {"Up", "Cross", "L1"};
  for (int c = 0; c < 3; ++c) {
    const LauncherJournalItem* cell = primary(first_row[c]);
    ASSERT_NE(cell, nullptr);
    EXPECT_NEAR(cell->x1 - cell->x0, 140, 1.0f);
    if (c) {
      // One button of 140 and the same 16 to spare make 156, against 246 for the keyboard's two
      // buttons.
      EXPECT_NEAR(find(first_row[c])->x0 - find(first_row[c - 1])->x0, pitch(label_width() + 156), 1.0f);
    }
  }
  EXPECT_EQ(primary("Cross")->label, "a");
  EXPECT_EQ(primary("Up")->label, "dpup");
  EXPECT_EQ(primary("LS Left")->label, "leftx-");
  EXPECT_FALSE(has("  (click to rebind, right-click to clear; yellow = bound more than once)"));

  click_at(primary("Circle"));
  ASSERT_TRUE(model_->capturing);
  EXPECT_TRUE(model_->capture_pad);
  EXPECT_FALSE(model_->release_pending) << "no controller holds an input";
  frames();
  EXPECT_EQ(primary("Circle")->label, "[ press a button... ]");
  EXPECT_TRUE(has("Map an input to Circle (Esc cancels, Backspace unbinds)"));
  // Ends the open capture without a new binding, so that the save below starts from an idle table.
  key(SDL_SCANCODE_ESCAPE);
  frames();

  // The saved profile pairs the player's id with this name, and both are read back below.
  std::snprintf(model_->pad_name[0], sizeof model_->pad_name[0], "%s", "Blue Pad");
  ASSERT_TRUE(ui_.click("Save Profile", view()));
  EXPECT_EQ(launcher_binds_psx_known_count(), 1);
  char guid[40], name[64];
  ASSERT_EQ(launcher_binds_psx_known_at(0, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(guid, kGuid);
  EXPECT_STREQ(name, "Blue Pad");
  frames(1);
  EXPECT_TRUE(has("Input Profile Saved!"));
}

// A synthetic controller that holds a button when a cell is clicked.
class PsxTablesVirtualPad : public PsxTables {
 protected:
  // The base runs first so that the scratch folder and the reset globals are in place before any
  // controller is polled.
  void SetUp() override {
    PsxTables::SetUp();
    ASSERT_TRUE(halvern::test::start_controllers()) << SDL_GetError();
    // The model reads instance id 0 as "no controller": let a placeholder take it.
    const int placeholder = halvern::test::attach_virtual_pad("Placeholder");
    ASSERT_GE(placeholder, 0) << SDL_GetError();
    // Instance ids are not handed out again, so the next pad gets a later one. With the
    // placeholder gone, the poll below must count exactly one pad, which the tests then use as
    // g_pads[0].
    SDL_JoystickDetachVirtual(placeholder);
    index_ = halvern::test::attach_virtual_pad("Virtual Table Pad");
    ASSERT_GE(index_, 0) << SDL_GetError();
    ASSERT_EQ(poll(), 1);
  }
  void TearDown() override {
    // The launcher's input is shut down while the devices still exist, then the devices go, then
    // SDL, and the base cleans up last.
    launcher_input_shutdown();
    // Runs downwards because detaching a device shifts the indices of those after it.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    SDL_Quit();
    PsxTables::TearDown();
  }
  // The joystick update comes first so that the poll sees devices attached or changed since the
  // last call. It refreshes g_pads, which the other helpers read.
  int poll() {
    SDL_JoystickUpdate();
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    return g_pad_count;
  }
  // Changes the state of the device itself and sends the capture nothing, the reverse of press(),
  // which sends an event and leaves the device at rest. SDL finds a joystick by instance id only
  // while it is open. The update at the end makes the new state readable.
  void hold(SDL_GameControllerButton b, bool down) {
    SDL_Joystick* j = SDL_JoystickFromInstanceID(g_pads[0].instance_id);
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualButton(j, b, down ? 1 : 0);
    SDL_JoystickUpdate();
  }
  void press(SDL_GameControllerButton b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = g_pads[0].instance_id;
    e.cbutton.button = uint8_t(b);
    launcher_capture_event(model_.get(), e, g_pads, g_pad_count);
  }
  int index_ = -1;
};

TEST_F(PsxTablesVirtualPad, AHeldButtonMustBeReleasedBeforeTheCapture) {
  init();
  gamepad_player(0, g_pads[0].guid);
  // Ties player 1 to this device, so that the capture can ask it which buttons are down.
  model_->pad_device[0] = g_pads[0].instance_id;
  frames();
  ASSERT_TRUE(has("GAMEPAD BINDINGS - PLAYER 1"));
  // Must come before the click, because it is the start of the capture that sets release_pending.
  hold(SDL_CONTROLLER_BUTTON_A, true);
  click_at(primary("Square"));
  ASSERT_TRUE(model_->capturing);
  EXPECT_TRUE(model_->release_pending);
  frames();
  EXPECT_EQ(primary("Square")->label, "[ release button... ]");
  EXPECT_TRUE(has("Release Button (Esc cancels, Backspace unbinds)"));
  // The held state is checked once per call. Nothing changes while the button is down, and the
  // call after the release lets the capture go on to wait for a press.
  launcher_capture_frame(model_.get());
  EXPECT_TRUE(model_->release_pending) << "still held";

  hold(SDL_CONTROLLER_BUTTON_A, false);
  launcher_capture_frame(model_.get());
  EXPECT_FALSE(model_->release_pending);
  frames();
  EXPECT_EQ(primary("Square")->label, "[ press a button... ]");
  EXPECT_TRUE(has("Map an input to Square (Esc cancels, Backspace unbinds)"));
  // A different button from the one that was held, so a "y" in the cell can only come from this
  // press.
  press(SDL_CONTROLLER_BUTTON_Y);
  EXPECT_FALSE(model_->capturing);
  frames();
  EXPECT_EQ(primary("Square")->label, "y");
}

TEST_F(PsxTablesVirtualPad, MapAllWaitsForTheControllerToRest) {
  init();
  gamepad_player(0, g_pads[0].guid);
  model_->pad_device[0] = g_pads[0].instance_id;
  // Held before the walk starts, so that even its first row, Up, waits for the release and does
  // not take Start as its binding.
  hold(SDL_CONTROLLER_BUTTON_START, true);
  ASSERT_TRUE(ui_.click("Map All Bindings", view()));
  ASSERT_TRUE(model_->capturing);
  EXPECT_TRUE(model_->map_all);
  EXPECT_TRUE(model_->release_pending);
  frames();
  EXPECT_TRUE(has("Release Button (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All"));
}

}  // namespace
