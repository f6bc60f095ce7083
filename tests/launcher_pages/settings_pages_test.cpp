/*
 * Checks which panels the launcher registers and offers, then draws the settings page without a
 * display and reads back what was drawn. A descriptor goes through launcher_model_init into a
 * model, draw_ui draws that model, and the tests find or click rows by their label in the frame's
 * journal. What a game offers is read at the init, so a test that changes config_ runs the init
 * and selects the view again. Panels are laid out with heights measured in earlier frames, so
 * tests of position draw more than one frame. Some tests build a HeadlessImGui of their own size,
 * and the helpers that read ImGui's internals look at whichever context is current.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/frame/launcher_backend.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_panels.h"
#include "launcher/model/launcher_settings.h"
#include "support/gba_descriptor.h"
#include "support/imgui_headless.h"

namespace {

using halvern::test::HeadlessImGui;

TEST(PanelRegistry, RowsAndAvailabilityForThisGame) {
  int rows = 0;
  // The registry is an array ended by an entry whose id is null, so its length has to be counted.
  for (const LauncherPanel* p = launcher_panels_all(); p->id; ++p) ++rows;
  EXPECT_EQ(rows, 12);
  EXPECT_EQ(launcher_panel_find("none"), nullptr);
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  auto model = std::make_unique<LauncherModel>();
  // Makes the system panel available. Nothing in this model offers the solar panel, which serves
  // as the registered but unavailable case.
  model->bios_required = 1;
  EXPECT_EQ(launcher_panel_available(launcher_panel_find("system"), model.get()), 1);
  EXPECT_EQ(launcher_panel_available(launcher_panel_find("solar"), model.get()), 0);
  EXPECT_EQ(launcher_panel_available(launcher_panel_find("video"), model.get()), 1);
  EXPECT_EQ(launcher_panel_available(nullptr, model.get()), 0);
  // The list ends with a null pointer. A panel is found only if it is both in the list and
  // available, and the checks below break one condition at a time.
  const char* const list[] = {"video", "solar", nullptr};
  EXPECT_EQ(find_composed(list, "video", model.get()), launcher_panel_find("video"));
  EXPECT_EQ(find_composed(list, "solar", model.get()), nullptr) << "listed but not available";
  EXPECT_EQ(find_composed(list, "audio", model.get()), nullptr) << "available but not listed";
  EXPECT_EQ(find_composed(nullptr, "video", model.get()), nullptr);
}

// This game's settings page, from its descriptor.
class SettingsPage : public ::testing::Test {
 protected:
  // The descriptor must be complete before the init reads it. View 1 is the settings page.
  void SetUp() override {
    config_ = gba_descriptor();
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
    launcher_model_set_view(model_.get(), 1);
  }
  // The width given here is that of the default window; tests with another size call draw_ui
  // themselves.
  void draw() { draw_ui(model_.get(), ui_.theme(), 1100); }
  bool has(const char* label) const { return ui_.journal().find(label) != nullptr; }

  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_;
};

TEST_F(SettingsPage, ShowsWhatTheGameOffersOnly) {
  ui_.frame([&] { draw(); });
  for (const char* row : {"Window scale", "Fullscreen", "Linear filtering", "Screen model", "Sample rate", "Volume +",
                          "Fullscreen", "FPS readout"})
    EXPECT_TRUE(has(row)) << row;
  for (const char* row : {"Renderer", "Aspect ratio", "VSync", "Rewind buffer", "Run-ahead", "Integer scaling", "Multitap",
                          "Scaling filter", "Output device", "Language", "Window size"})
    EXPECT_FALSE(has(row)) << row;
  // Set by the drawing code, so it is only meaningful after a frame.
  EXPECT_TRUE(g_settings_two_col);
  // Audio sits beside the display panel in two columns.
  EXPECT_GT(ui_.journal().find("Sample rate")->x0, 550.0f);
  // 550 is half of the 1100 wide page, so the two checks put the rows on opposite sides of the
  // middle.
  EXPECT_LT(ui_.journal().find("Window scale")->x0, 550.0f);
}

TEST_F(SettingsPage, WindowScaleIsKeptWithinOneToSix) {
  // Drawing the page is what corrects the value: 9 becomes 6, 0 becomes 1, and a fullscreen mode
  // of 7 becomes 2.
  model_->settings.window_scale = 9;
  ui_.frame([&] { draw(); });
  EXPECT_EQ(model_->settings.window_scale, 6);
  model_->settings.window_scale = 0;
  ui_.frame([&] { draw(); });
  EXPECT_EQ(model_->settings.window_scale, 1);
  model_->settings.fullscreen = 7;
  ui_.frame([&] { draw(); });
  EXPECT_EQ(model_->settings.fullscreen, 2);
}

TEST_F(SettingsPage, VolumeStepsAndScreenModelCycles) {
  model_->settings.volume = 50;
  ASSERT_TRUE(ui_.click("Volume +", [&] { draw(); }));
  // One click is a step of 5, so 50 goes up to 55 and two clicks down bring it to 45.
  EXPECT_EQ(model_->settings.volume, 55);
  ASSERT_TRUE(ui_.click("Volume -", [&] { draw(); }));
  ASSERT_TRUE(ui_.click("Volume -", [&] { draw(); }));
  EXPECT_EQ(model_->settings.volume, 45);
  const int kind = model_->settings.screen_kind;
  ASSERT_TRUE(ui_.click("Screen model", [&] { draw(); }));
  // Only a change is required, so models can be added or reordered without touching this test.
  EXPECT_NE(model_->settings.screen_kind, kind);
}

TEST_F(SettingsPage, AHotkeyButtonStartsItsCapture) {
  // Growing panels take their measured heights in the first frame.
  ui_.frame([&] { draw(); });
  ASSERT_TRUE(ui_.click("Pause", [&] { draw(); }));
  EXPECT_EQ(model_->hotkey_capture, 1);
  EXPECT_EQ(model_->hotkey_row, 2);
}

// The hotkey table's rows: the names of 130-wide binding buttons, in drawing order.
std::vector<std::string> hotkey_rows(const LauncherJournal& j) {
  std::vector<std::string> rows;
  for (const LauncherJournalItem& it : j.items) {
    bool hotkey = false;
    for (int i = 0; i < 18; ++i) hotkey = hotkey || it.label == launcher_hotkey_name(i);
    // The width tells the binding buttons from other items with the same label: "Fullscreen" is
    // also a setting on this page, and its row must not be counted.
    if (hotkey && it.x1 - it.x0 == 130.0f) rows.push_back(it.label);
  }
  return rows;
}

TEST_F(SettingsPage, HotkeyTableListsTheProfilesEightAndTheOfferedExtras) {
  const std::vector<std::string> eight = {"Fullscreen",     "Pause",     "Fast-forward", "Window bigger",
                                          "Window smaller", "Volume up", "Volume down",  "FPS readout"};
  ImGui::GetIO().DisplaySize = ImVec2(1100, 1800);  // the solar panel pushes the table down
  // Growing panels take their measured heights in the first frame.
  ui_.frame([&] { draw(); });
  // The journal of this second frame is the one compared, as its layout uses the heights measured
  // in the first.
  ui_.frame([&] { draw(); });
  EXPECT_EQ(hotkey_rows(ui_.journal()), eight);

  // The solar keys come with the sensor, "Open launcher" when the game asks for it.
  config_.offers_solar = 1;
  config_.offers_launcher_hotkey = 1;
  // The new offers take effect only through another init, and the view is chosen again after it.
  launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
  launcher_model_set_view(model_.get(), 1);
  ui_.frame([&] { draw(); });
  ui_.frame([&] { draw(); });
  std::vector<std::string> more = eight;
  more.insert(more.end(), {"Solar level up", "Solar level down", "Resume live solar", "Open launcher"});
  // Compares the order as well as the content: the extras come after the eight common rows.
  EXPECT_EQ(hotkey_rows(ui_.journal()), more);
}

TEST_F(SettingsPage, RowsThatDependOnOtherSettings) {
  config_.offers_antialiasing = 1;
  config_.offers_fmv_filter = 1;
  config_.offers_frame_interp = 1;
  launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
  launcher_model_set_view(model_.get(), 1);
  // Set after the init, so that the values under test are the ones in place when the frame is
  // drawn.
  model_->settings.antialiasing = 0;
  model_->settings.renderer_index = 0;
  ui_.frame([&] { draw(); });
  // Two kinds of dependence are told apart here: FMV filtering stays on the page but is disabled,
  // while frame interpolation isn't drawn at all.
  const LauncherJournalItem* fmv = ui_.journal().find("FMV filtering");
  ASSERT_NE(fmv, nullptr);
  EXPECT_FALSE(fmv->enabled) << "no filter to choose without antialiasing";
  EXPECT_FALSE(has("Frame interpolation")) << "hidden for renderer 0";

  model_->settings.antialiasing = 1;
  model_->settings.renderer_index = 1;
  ui_.frame([&] { draw(); });
  // Looked up again, because the earlier pointer belongs to the journal of the previous frame.
  ASSERT_NE(ui_.journal().find("FMV filtering"), nullptr);
  EXPECT_TRUE(ui_.journal().find("FMV filtering")->enabled);
  EXPECT_TRUE(has("Frame interpolation"));
}

// Columns of the hotkey table this frame: the smallest live table around the "Pause" row.
int hotkey_columns(const LauncherJournal& journal) {
  const LauncherJournalItem* pause = journal.find("Pause");
  // Without the row there is no table to measure, and 0 matches none of the expected counts.
  if (!pause) return 0;
  ImGuiContext& g = *GImGui;
  const ImGuiTable* best = nullptr;
  // ImGui keeps tables in a pool whose slots can be empty and whose tables stay after they are
  // last drawn, hence the null and the frame checks. The point is moved 1 inwards so that it
  // doesn't sit on the table's edge.
  for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
    const ImGuiTable* t = g.Tables.TryGetMapData(n);
    if (!t || t->LastFrameActive != g.FrameCount || !t->OuterRect.Contains(ImVec2(pause->x0 + 1, pause->y0 + 1)))
      continue;
    // Tables can be nested, and each one around the row contains the point. The one with the
    // smallest area is the innermost, the hotkey table itself.
    if (!best || t->OuterRect.GetArea() < best->OuterRect.GetArea()) best = t;
  }
  return best ? best->ColumnsCount : 0;
}

TEST_F(SettingsPage, HotkeyColumnsFollowThePanelWidth) {
  // The panel's inside is the window less the window's and the panel's padding (24 each side).
  const struct {
    float window;
    int columns;
  } cases[] = {{96 + 559, 1}, {96 + 560, 2}, {96 + 839, 2}, {96 + 840, 3}, {1400, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    HeadlessImGui ui(c.window, 1400);
    for (int i = 0; i < 2; ++i) ui.frame([&] { draw_ui(model_.get(), ui.theme(), int(c.window)); });
    EXPECT_EQ(hotkey_columns(ui.journal()), c.columns);
  }
}

// Whether a tooltip window is showing this frame.
bool tooltip_shown() {
  // ImGui's internal name for the first tooltip window. The window stays in ImGui's list once
  // created, so finding it isn't enough and Active has to be checked.
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  return tip && tip->Active;
}

TEST_F(SettingsPage, TooltipsWaitForTheHoverDelayUnlessShownAtOnce) {
  const struct {
    const char* row;
    bool frame_blend, perspective;
    int frames_hidden;  // frames hovered without a tooltip (60 a second)
  } cases[] = {
      {"Frame blending", true, false, 20},
      {"Perspective textures", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Each case offers only its own row, and the init below carries that into the model.
    config_.offers_frame_blend = c.frame_blend;
    config_.offers_perspective = c.perspective;
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
    launcher_model_set_view(model_.get(), 1);
    HeadlessImGui ui;
    auto frame = [&] { draw_ui(model_.get(), ui.theme(), 1100); };
    ui.frame(frame);
    const LauncherJournalItem* row = ui.journal().find(c.row);
    ASSERT_NE(row, nullptr);
    ImGui::GetIO().MousePos = ImVec2((row->x0 + row->x1) * 0.5f, (row->y0 + row->y1) * 0.5f);
    // Frame blending must show nothing for 20 frames, about 0.33 s, and its tooltip within 12
    // more, at about 0.53 s. Perspective textures has just those 12 frames, 0.2 s, which is less
    // than the time the other row stays hidden.
    for (int i = 0; i < c.frames_hidden; ++i) {
      ui.frame(frame);
      ASSERT_FALSE(tooltip_shown()) << "frame " << i;
    }
    for (int i = 0; i < 12; ++i) ui.frame(frame);
    EXPECT_TRUE(tooltip_shown());
  }
}

TEST_F(SettingsPage, NarrowWindowStacksTheColumns) {
  HeadlessImGui narrow(560, 880);
  narrow.frame([&] { draw_ui(model_.get(), narrow.theme(), 560); });
  EXPECT_FALSE(g_settings_two_col);
  const LauncherJournalItem* scale = narrow.journal().find("Window scale");
  const LauncherJournalItem* rate = narrow.journal().find("Sample rate");
  ASSERT_NE(scale, nullptr);
  ASSERT_NE(rate, nullptr);
  EXPECT_GT(rate->y0, scale->y1) << "audio below video";
  // The system panel follows in the audio column, gap_m below it.
  ImGuiWindow* audio = nullptr;
  ImGuiWindow* system = nullptr;
  for (ImGuiWindow* w : GImGui->Windows) {
    const std::string name = w->Name;
    // A child window's full name is the path of its parents, so only the part after the last slash
    // identifies the panel.
    const std::string last = name.substr(name.find_last_of('/') + 1);  // "<id>_<hash>"
    // The system panel's name also starts with "set_r_", so the length decides: 6 characters for
    // the prefix and 8 for the hash leave no room for a further id.
    if (last.size() == 6 + 8 && last.rfind("set_r_", 0) == 0) audio = w;
    if (last.rfind("set_r_system_", 0) == 0) system = w;
  }
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(system, nullptr);
  EXPECT_FLOAT_EQ(system->Pos.y - (audio->Pos.y + audio->Size.y), narrow.theme().gap_m);
  EXPECT_FLOAT_EQ(system->Pos.x, audio->Pos.x);
}

}  // namespace

namespace {

// Despite its name this compares the beginning of the last path part: "body_" finds a window whose
// path ends in "body_" and a hash. It gives the first match in ImGui's list, or null.
ImGuiWindow* window_ending(const char* suffix_prefix) {
  for (ImGuiWindow* w : GImGui->Windows) {
    const std::string name = w->Name;
    const std::string last = name.substr(name.find_last_of('/') + 1);
    if (last.rfind(suffix_prefix, 0) == 0) return w;
  }
  return nullptr;
}

}  // namespace

// One column: the page's height must settle, so the wheel can bring the lower panels into view.
TEST_F(SettingsPage, OneColumnPageHeightSettlesAndScrollsToHotkeys) {
  // Both sizes are narrow enough for one column and low enough for the page to need scrolling,
  // which the checks below confirm.
  for (const auto& size : {ImVec2(768, 568), ImVec2(820, 560)}) {
    SCOPED_TRACE(size.x);
    HeadlessImGui small(size.x, size.y);
    auto frame = [&] { draw_ui(model_.get(), small.theme(), static_cast<int>(size.x)); };
    std::vector<float> maxima;
    for (int i = 0; i < 8; ++i) {
      small.frame(frame);
      ImGuiWindow* body = window_ending("body_");
      ASSERT_NE(body, nullptr);
      // Records how far the page can scroll in each frame. If the measured heights kept changing
      // the layout, these values would go on moving.
      maxima.push_back(body->ScrollMax.y);
    }
    EXPECT_FALSE(g_settings_two_col);
    // The first frame lays out with no measurements; the height is settled two frames later.
    for (size_t i = 3; i < maxima.size(); ++i) EXPECT_FLOAT_EQ(maxima[i], maxima[2]) << "frame " << i;
    EXPECT_GT(maxima.back(), 0.0f);
    // The wheel over the page, held a while: the page stays down and HOTKEYS comes into view.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(size.x * 0.5f, size.y * 0.5f);
    for (int i = 0; i < 60; ++i) {
      // ImGui clears the wheel at the end of a frame, so it is set again for each one.
      io.MouseWheel = -5.0f;
      small.frame(frame);
    }
    io.MouseWheel = 0.0f;
    // A few frames without the wheel, so that the position checked is one the page keeps and not
    // one it passes through.
    for (int i = 0; i < 4; ++i) small.frame(frame);
    ImGuiWindow* body = window_ending("body_");
    EXPECT_FLOAT_EQ(body->Scroll.y, body->ScrollMax.y);
    const LauncherJournalItem* hk = small.journal().find("FPS readout");
    ASSERT_NE(hk, nullptr);
    // Together with the next check this puts the whole row between the top and bottom edges of the
    // scrolling window.
    EXPECT_LT(hk->y1, body->Pos.y + body->Size.y) << "the last hotkey row is visible";
    EXPECT_GT(hk->y0, body->Pos.y);
  }
}
