/*
 * Checks the launcher's screens and helpers without a real window. The screen tests build a
 * LauncherModel, draw it through a HeadlessImGui and look up what was drawn by its label in the
 * journal, which gives each item's rectangle and enabled state. A click goes in by label or mouse
 * position, changes the model, and a further frame is drawn where the test needs to see the result
 * on screen. Other tests call path, text, tooltip, event and end-of-run functions directly, often
 * from a table of cases with SCOPED_TRACE naming the failing one. The globals g_wordmark and
 * s_automap_i outlive a test, so whoever sets them puts them back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/frame/launcher_backend.h"
#include "launcher/model/launcher_mod_callbacks.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/platform/launcher_textures.h"
#include "launcher/services/sha1.h"
#include "launcher/ui/launcher_widgets.h"
#include "support/gba_descriptor.h"
#include "support/imgui_headless.h"

#include <imgui_internal.h>

namespace {

using halvern::test::HeadlessImGui;

// Backslashes become slashes in every result, and a missing slash after the base is added:
// "/opt/game" with "assets\\img\\pad.tga" gives "/opt/game/assets/img/pad.tga". A leading slash, a
// leading backslash or a drive letter makes the path absolute, so the base is dropped. A null or
// empty path yields the base itself, and a null or empty base leaves the path alone.
TEST(AssetPath, AbsoluteKeptRelativeUnderTheProgramFolder) {
  const struct {
    const char* base;
    const char* rel;
    const char* want;
  } cases[] = {
      {"/opt/game/", "assets/img/pad.tga", "/opt/game/assets/img/pad.tga"},
      {"/opt/game", "assets\\img\\pad.tga", "/opt/game/assets/img/pad.tga"},
      {"/opt/game/", "/abs/file.png", "/abs/file.png"},
      {"/opt/game/", "\\abs\\file.png", "/abs/file.png"},
      {"/opt/game/", "C:\\games\\x.tga", "C:/games/x.tga"},
      {"/opt/game/", "c:/x.tga", "c:/x.tga"},
      {"/opt/game", "", "/opt/game/"},
      {"/opt/game/", nullptr, "/opt/game/"},
      {nullptr, "assets/x", "assets/x"},
      {"", "assets/x", "assets/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_under(c.base, c.rel), c.want) << (c.rel ? c.rel : "(null)");
}

TEST(Widgets, ElideLeftKeepsTheLongestTailThatFits) {
  HeadlessImGui ui;
  // The text measurements need a current font, which ImGui only has inside a frame, so all the
  // checks run in the frame's callback.
  ui.frame([] {
    char out[64];
    elide_left("/short", 1000.0f, out, sizeof out);
    EXPECT_STREQ(out, "/short");
    const char* path = "/home/user/games/Orvikan (USA).gba";
    // Exactly the room for the ellipsis (three bytes in UTF-8) plus "(USA).gba", so this tail fits
    // with nothing to spare and the next longer one does not.
    const float tail_w = ImGui::CalcTextSize("\xE2\x80\xA6").x + ImGui::CalcTextSize("(USA).gba").x;
    elide_left(path, tail_w, out, sizeof out);
    EXPECT_STREQ(out, "\xE2\x80\xA6(USA).gba");
    // One pixel less costs one more character from the left: the opening bracket goes and
    // "USA).gba" stays.
    elide_left(path, tail_w - 1.0f, out, sizeof out);
    EXPECT_STREQ(out, "\xE2\x80\xA6USA).gba");
    // The width would allow the whole tail, but 8 bytes hold the 3-byte ellipsis, the 4 characters
    // "(USA" and the terminating zero. The cut therefore takes the end of the tail, not its start.
    elide_left(path, tail_w, out, 8);  // the output buffer cuts it
    EXPECT_STREQ(out, "\xE2\x80\xA6(USA");
    // The same path and width as before the short buffer: a result cut to 8 bytes must not carry
    // over to a caller with more room.
    elide_left(path, tail_w, out, sizeof out);
    EXPECT_STREQ(out, "\xE2\x80\xA6(USA).gba");
    // When no character of the path fits, the ellipsis is still written, so the user can tell that
    // something was left out.
    elide_left(path, 1.0f, out, sizeof out);
    EXPECT_STREQ(out, "\xE2\x80\xA6");
    // A null path must leave an empty string in the buffer and not the ellipsis of the previous
    // call.
    elide_left(nullptr, 10.0f, out, sizeof out);
    EXPECT_STREQ(out, "");
  });
}

TEST(Widgets, CallToActionPressesOnlyWhenEnabled) {
  HeadlessImGui ui;
  bool enabled = false;
  int presses = 0;
  // Captures by reference, so changing enabled between frames changes the same button, and presses
  // adds up over all frames drawn, including those that click runs.
  auto draw = [&] {
    // Position and size are fixed so that the rectangle checks below can use plain numbers.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("cta");
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    if (neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true)) ++presses;
    ImGui::End();
  };
  ui.frame(draw);
  const LauncherJournalItem* play = ui.journal().find("PLAY");
  ASSERT_NE(play, nullptr);
  EXPECT_FALSE(play->enabled);
  // Dimmed: muted label, no full-strength fill.
  EXPECT_TRUE(HeadlessImGui::drew_colour(play, ui.theme().text_muted));
  // These two colours are the ones the enabled button is required to use further down, so the pair
  // of checks tells the two looks apart.
  EXPECT_FALSE(HeadlessImGui::drew_colour(play, ui.theme().on_accent));
  EXPECT_FALSE(HeadlessImGui::drew_colour(play, ui.theme().accent_deep));
  EXPECT_FLOAT_EQ(play->x0, 100);
  EXPECT_FLOAT_EQ(play->y1 - play->y0, 46);
  // The click itself succeeds on the dimmed button too, so only the count shows whether it was
  // taken as a press.
  ASSERT_TRUE(ui.click("PLAY", draw));
  EXPECT_EQ(presses, 0);
  enabled = true;
  ui.frame(draw);
  // Looked up again because the journal describes the latest frame, and the pointer taken earlier
  // belongs to an older one.
  EXPECT_TRUE(ui.journal().find("PLAY")->enabled);
  EXPECT_TRUE(HeadlessImGui::drew_colour(ui.journal().find("PLAY"), ui.theme().on_accent));
  EXPECT_TRUE(HeadlessImGui::drew_colour(ui.journal().find("PLAY"), ui.theme().accent_deep));
  ASSERT_TRUE(ui.click("PLAY", draw));
  EXPECT_EQ(presses, 1);
}

// The whole frame on a bare model: header, navigation and footer.
class Frame : public ::testing::Test {
 protected:
  // Only the title is set. Tests that need a profile, settings or an image call
  // launcher_model_init themselves; the others rely on drawing working without it.
  void SetUp() override {
    model_->title = "Orvikan";
  }
  // The width given here is the one the right-edge checks count from: 1100 less 24 of padding puts
  // a right-aligned item's edge at 1076.
  void draw() { draw_ui(model_.get(), ui_.theme(), 1100); }

  // GoogleTest builds a new fixture for each test, so views, prompts and focus do not leak from
  // one to the next. Members are destroyed in reverse order, so the model goes before the ImGui
  // state that drew it.
  HeadlessImGui ui_;
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
};

TEST_F(Frame, DashboardHeaderSettingsButtonAndPlay) {
  ui_.frame([&] { draw(); });
  const LauncherJournal& j = ui_.journal();
  const LauncherJournalItem* settings = j.find("Settings");
  ASSERT_NE(settings, nullptr);
  // Right-aligned against the content region: window padding 24 on a 1100-wide window.
  EXPECT_FLOAT_EQ(settings->x1, 1100 - 24);
  EXPECT_FLOAT_EQ(settings->x1 - settings->x0, 110);
  EXPECT_FLOAT_EQ(settings->y1 - settings->y0, 34);
  // A model with only a title has neither mods nor credits text, so their buttons must not take up
  // header space. The dashboard is the start page, so there is nothing to go back to either.
  EXPECT_EQ(j.find("Mods"), nullptr);
  EXPECT_EQ(j.find("Credits"), nullptr);
  EXPECT_EQ(j.find("< Back"), nullptr);
  const LauncherJournalItem* play = j.find("PLAY");
  ASSERT_NE(play, nullptr);
  EXPECT_FLOAT_EQ(play->x1, 1100 - 24);
  EXPECT_FLOAT_EQ(play->x1 - play->x0, 210);
  EXPECT_NE(j.find("Skip launcher on boot"), nullptr);

  // The click changes model_->view while a frame is being drawn. That is why the view can be
  // checked at once but the journal needs one more frame.
  ASSERT_TRUE(ui_.click("Settings", [&] { draw(); }));
  EXPECT_EQ(model_->view, 1);
  ui_.frame([&] { draw(); });  // the new page shows from the next frame
  EXPECT_NE(ui_.journal().find("< Back"), nullptr);
  EXPECT_EQ(ui_.journal().find("Skip launcher on boot"), nullptr);
  ASSERT_TRUE(ui_.click("< Back", [&] { draw(); }));
  EXPECT_EQ(model_->view, 0);
}

TEST_F(Frame, SkipOnBootAsksFirstAndCancelKeepsItOff) {
  auto frame = [&] { draw(); };
  // The first click only raises the prompt: skip_launcher has to stay 0 until the dialog is
  // confirmed, as the user would otherwise lose the launcher by one stray click.
  ASSERT_TRUE(ui_.click("Skip launcher on boot", frame));
  EXPECT_EQ(model_->skip_prompt, 1);
  EXPECT_EQ(model_->settings.skip_launcher, 0);
  ASSERT_TRUE(ui_.click("Cancel", frame));
  EXPECT_EQ(model_->skip_prompt, 0);
  EXPECT_EQ(model_->settings.skip_launcher, 0);
  // Cancel clears skip_prompt in the frame that handles the click, a frame in which the dialog was
  // still drawn. Its absence can only be seen in the next one.
  ui_.frame(frame);
  EXPECT_EQ(ui_.journal().find("Skip on Boot"), nullptr) << "the dialog closed";

  ASSERT_TRUE(ui_.click("Skip launcher on boot", frame));
  // "Skip on Boot" is the dialog's confirming button and "Skip launcher on boot" the footer
  // switch. The labels differ, so each can be clicked by name.
  ASSERT_TRUE(ui_.click("Skip on Boot", frame));
  EXPECT_EQ(model_->settings.skip_launcher, 1);
  ASSERT_TRUE(ui_.click("Skip launcher on boot", frame));
  EXPECT_EQ(model_->settings.skip_launcher, 0) << "turning it off needs no question";
  EXPECT_EQ(model_->skip_prompt, 0);
}

// The question names the switch where the console keeps it: this game's seam reads [Launcher]
// skip_launcher, the console whose settings the launcher stores itself [General] SkipLauncher.
TEST_F(Frame, SkipQuestionNamesTheConsolesOwnSwitch) {
  const struct {
    uint8_t launcher_keeps_settings;
    const char* text;
  } cases[] = {
      {0, "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
          "\"skip_launcher = 0\" in the [Launcher] section of config.ini to bring it back."},
      {1, "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
          "\"SkipLauncher = 0\" in config.ini to bring it back."},
  };
  auto frame = [&] { draw(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    model_->snes_title = c.launcher_keeps_settings;
    // Cancel at the end of each round leaves the setting off, so this click asks again in the next
    // round instead of switching something off.
    ASSERT_TRUE(ui_.click("Skip launcher on boot", frame));
    // The click only raises the prompt; the dialog's text is in the journal once a further frame
    // has drawn it.
    ui_.frame(frame);
    EXPECT_NE(ui_.journal().find(c.text), nullptr);
    // Closes the modal, which would otherwise swallow the next round's click on the footer switch.
    ASSERT_TRUE(ui_.click("Cancel", frame));
  }
}

TEST_F(Frame, RestoreDefaultsAsksFirstFromTheSettingsFooter) {
  auto frame = [&] { draw(); };
  // View 1 is the settings page, the same value a click on "Settings" stores.
  launcher_model_set_view(model_.get(), 1);
  ui_.frame(frame);
  EXPECT_EQ(ui_.journal().find("Restore Defaults"), nullptr) << "nothing to restore to";

  // has_defaults is what brings the button into the footer. The two volumes differ, 80 against 35,
  // so a restore can be told from no change.
  model_->has_defaults = 1;
  model_->defaults_copy.volume = 80;
  model_->settings.volume = 35;
  ui_.frame(frame);
  const LauncherJournalItem* footer = ui_.journal().find("Restore Defaults");
  ASSERT_NE(footer, nullptr);
  EXPECT_FLOAT_EQ(footer->x1 - footer->x0, 150);
  EXPECT_FLOAT_EQ(footer->y1 - footer->y0, 34);
  ASSERT_TRUE(ui_.click("Restore Defaults", frame));
  EXPECT_EQ(model_->restore_prompt, 1);
  EXPECT_EQ(model_->settings.volume, 35) << "only asked so far";
  ASSERT_TRUE(ui_.click("Cancel", frame));
  EXPECT_EQ(model_->restore_prompt, 0);
  EXPECT_EQ(model_->settings.volume, 35);
  ui_.frame(frame);
  // Asks ImGui for the open modal instead of looking for the label, because the footer has a
  // "Restore Defaults" button of its own and finding it would prove nothing about the dialog.
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << "the dialog closed";

  // Asked again, the dialog's own "Restore Defaults" (the last one drawn) restores.
  ASSERT_TRUE(ui_.click("Restore Defaults", frame));
  ui_.frame(frame);
  // Footer and dialog share one label, so a lookup by label is not enough. The loop has no break
  // on purpose: items are in drawing order and the dialog comes last, so the last match is its
  // button.
  const LauncherJournalItem* confirm = nullptr;
  for (const LauncherJournalItem& it : ui_.journal().items)
    if (it.label == "Restore Defaults") confirm = &it;
  ASSERT_NE(confirm, nullptr);
  ASSERT_NE(confirm->y0, footer->y0) << "the dialog's button, not the footer's";
  EXPECT_FLOAT_EQ(confirm->x1 - confirm->x0, 150);
  ImGuiIO& io = ImGui::GetIO();
  // The mouse is driven by hand here because a click by label cannot choose between the two
  // buttons. The position is the middle of the dialog's button.
  io.MousePos = ImVec2((confirm->x0 + confirm->x1) * 0.5f, (confirm->y0 + confirm->y1) * 0.5f);
  // One frame to hover, one with the button held, one with it released: ImGui's normal button
  // fires on the release, and only if the press began on it. Merging these steps would lose the
  // click.
  ui_.frame(frame);
  io.MouseDown[0] = true;
  ui_.frame(frame);
  io.MouseDown[0] = false;
  ui_.frame(frame);
  EXPECT_EQ(model_->restore_prompt, 0);
  EXPECT_EQ(model_->settings.volume, 80);
  ui_.frame(frame);
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
}

TEST_F(Frame, TheNetplayModePageHasNoPlayButQuitGameStays) {
  // opened_in_game turns PLAY into RESUME and adds QUIT GAME, so both launch labels have to be
  // looked for to show that this page offers no way to start.
  model_->view = 8;
  model_->opened_in_game = 1;
  ui_.frame([&] { draw(); });
  EXPECT_NE(ui_.journal().find("QUIT GAME"), nullptr);
  EXPECT_EQ(ui_.journal().find("RESUME"), nullptr);
  EXPECT_EQ(ui_.journal().find("PLAY"), nullptr);
  EXPECT_NE(ui_.journal().find("< Back"), nullptr);
}

TEST_F(Frame, TheLobbyViewNamesItselfInsteadOfNavigation) {
  model_->view = 7;
  ui_.frame([&] { draw(); });
  const LauncherJournalItem* lobby = ui_.journal().find("LOBBY");
  ASSERT_NE(lobby, nullptr);
  EXPECT_FLOAT_EQ(lobby->x1, 1100 - 24) << "right-aligned";
  // The middle lies at 24 of window padding, 6 more, and half of the 34-pixel row: 24 + 6 + 17 =
  // 47. Half a pixel is allowed because text may be rounded to whole pixels.
  EXPECT_NEAR((lobby->y0 + lobby->y1) * 0.5f, 24 + 6 + 17, 0.5f) << "centred in the 34-pixel row";
  EXPECT_EQ(ui_.journal().find("< Back"), nullptr);
  EXPECT_EQ(ui_.journal().find("Settings"), nullptr);
}

TEST_F(Frame, PlayNeedsAnImageAndThenEndsTheRunWithPlay) {
  // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/halvern_frame_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string rom = dir + "/orvikan.gba";
  std::FILE* f = std::fopen(rom.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string bytes(1024, '\0');
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // This config lists no accepted digests and gives no note for unknown images, so any readable
  // file can do as the image; 1024 zero bytes are enough.
  RecompLauncherCConfig config{};
  config.title = "Orvikan";
  config.system_id = "gba";
  config.platform = "GAME BOY ADVANCE";
  auto settings = std::make_unique<LauncherSettings>();
  auto frame = [&] { draw(); };

  launcher_model_init(model_.get(), settings.get(), &config, nullptr);
  ui_.frame(frame);
  ASSERT_NE(ui_.journal().find("PLAY"), nullptr);
  EXPECT_FALSE(ui_.journal().find("PLAY")->enabled) << "no image yet";
  ASSERT_TRUE(ui_.click("PLAY", frame));
  // 0 means the run goes on. A press on PLAY stores 1 and QUIT GAME stores 2.
  EXPECT_EQ(model_->exit_action, 0);
  // Hovering the disabled PLAY says what is missing.
  ui_.frame(frame);
  const LauncherJournalItem* play = ui_.journal().find("PLAY");
  ImGui::GetIO().MousePos = ImVec2((play->x0 + play->x1) * 0.5f, (play->y0 + play->y1) * 0.5f);
  // ImGui works out hovering from the position at the start of a frame and keeps a new tooltip
  // hidden while it measures it, so one frame would not be enough.
  for (int i = 0; i < 3; ++i) ui_.frame(frame);
  // The name ImGui itself gives to the first tooltip window. It is an internal name and may change
  // with the library.
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  // Active is for the frame in progress and WasActive for the one before. Accepting either makes
  // the check independent of whether the next frame has begun. The window object alone is no
  // proof, as ImGui keeps closed windows.
  EXPECT_TRUE(tip->Active || tip->WasActive);
  EXPECT_NE(ui_.journal().find("Select a valid ROM first"), nullptr);

  // Choosing the file on a model already in use has to light PLAY by itself, without another
  // launcher_model_init.
  launcher_model_set_rom(model_.get(), rom.c_str());
  ui_.frame(frame);
  EXPECT_TRUE(ui_.journal().find("PLAY")->enabled);
  ASSERT_TRUE(ui_.click("PLAY", frame));
  EXPECT_EQ(model_->exit_action, 1);
  EXPECT_STREQ(launcher_model_effective_rom_path(model_.get()), rom.c_str());
  // The file goes first, since rmdir only removes an empty folder.
  std::remove(rom.c_str());
  rmdir(dir.c_str());
}

// Screen rectangle of what the frame drew with a texture: min x, min y, max x, max y.
std::array<float, 4> drawn_with(ImTextureID texture) {
  // Starts inside out, so the first vertex sets all four sides. If nothing used the texture the
  // box stays inverted and its width is negative, which fails the size checks.
  std::array<float, 4> box{1e9f, 1e9f, -1e9f, -1e9f};
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // ImGui starts a new draw command whenever the texture changes, so a whole command either
      // belongs to the image or does not.
      if (cmd.TextureId != texture) continue;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // The index is relative to the command's VtxOffset, and the command's own indices start at
        // IdxOffset. Leaving out either offset would read another command's vertices. Clip
        // rectangles are not applied, so the box is the full size even of a partly hidden image.
        const ImDrawVert& v = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)])];
        box = {std::min(box[0], v.pos.x), std::min(box[1], v.pos.y), std::max(box[2], v.pos.x),
               std::max(box[3], v.pos.y)};
      }
    }
  }
  return box;
}

TEST_F(Frame, AWordmarkSitsUnderTheTitleFittedInto240By20) {
  // An id of 77 only marks the draw commands so that drawn_with can find them. The picture is 480
  // by 30: width allows a factor of 240 / 480 = 0.5 and height 20 / 30 = 0.67. The smaller one
  // wins, which gives 240 by 15.
  g_wordmark = LauncherTexture{77, 480, 30};
  ui_.frame([&] { draw(); });
  // Reset before the first check, so the wordmark does not show up in later tests. The finished
  // draw data stays readable until the next frame begins.
  g_wordmark = LauncherTexture{};
  const auto box = drawn_with(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(77)));
  EXPECT_FLOAT_EQ(box[0], 24);
  EXPECT_FLOAT_EQ(box[2] - box[0], 240);
  EXPECT_FLOAT_EQ(box[3] - box[1], 15);
  // The title starts at the 24-pixel padding and is drawn at 1.55 times the normal line height.
  // The wordmark has to begin between 2 and 20 pixels below it.
  const float title_bottom = 24 + ImGui::GetTextLineHeight() * 1.55f;
  EXPECT_GE(box[1], title_bottom + 2);
  EXPECT_LT(box[1], title_bottom + 20);
}

TEST_F(Frame, CreditsOnlyWhenTheGameGivesThem) {
  RecompLauncherCConfig config = gba_descriptor();
  auto settings = std::make_unique<LauncherSettings>();
  launcher_model_init(model_.get(), settings.get(), &config, nullptr);
  ui_.frame([&] { draw(); });
  EXPECT_NE(ui_.journal().find("Settings"), nullptr);
  EXPECT_EQ(ui_.journal().find("Credits"), nullptr) << "this game gives no credits text";

  config.credits = "Made by the Orvikan team.";
  // The text is only put into the config, so the model has to be initialised again to take it up.
  launcher_model_init(model_.get(), settings.get(), &config, nullptr);
  ui_.frame([&] { draw(); });
  const LauncherJournalItem* settings_button = ui_.journal().find("Settings");
  const LauncherJournalItem* credits = ui_.journal().find("Credits");
  ASSERT_NE(credits, nullptr);
  EXPECT_FLOAT_EQ(credits->x1, 1100 - 24);
  // Credits takes the outer place at the right edge and Settings moves inwards, 6 pixels away from
  // it.
  EXPECT_FLOAT_EQ(credits->x0 - settings_button->x1, 6);
  ASSERT_TRUE(ui_.click("Credits", [&] { draw(); }));
  EXPECT_EQ(model_->view, 6);
}

TEST_F(Frame, ResumeModeOffersQuitGame) {
  model_->opened_in_game = 1;
  ui_.frame([&] { draw(); });
  EXPECT_NE(ui_.journal().find("RESUME"), nullptr);
  EXPECT_EQ(ui_.journal().find("PLAY"), nullptr);
  ASSERT_TRUE(ui_.click("QUIT GAME", [&] { draw(); }));
  EXPECT_EQ(model_->exit_action, 2);
}

TEST(PlayTooltip, WhatTheImageLacksFirstThenTheBios) {
  // A copy of the cartridge profile that differs only in verify_kind, so any difference in the
  // answers comes from the image being checked as a disc.
  LauncherSystemProfile disc_profile = kSystemProfileGba;
  disc_profile.verify_kind = 1;
  const struct {
    const char* name;
    bool bios_missing, rom, sized, disc, job;
    int verdict;
    const char* noun;
    const char* want;
  } cases[] = {
      // What is missing is named in the order the user chooses: the image, then the BIOS.
      {"BIOS missing, ROM too", true, false, false, false, false, 0, nullptr, "Select a valid ROM first"},
      {"BIOS missing, ROM chosen", true, true, true, false, false, 0, nullptr,
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
      {"BIOS missing, disc not identified", true, true, true, true, false, 3, "disc", "Select a verified disc first"},
      {"no ROM", false, false, false, false, false, 0, nullptr, "Select a valid ROM first"},
      {"ROM of unknown size", false, true, false, true, false, 3, "disc", "Select a valid disc first"},
      {"disc not identified", false, true, true, true, false, 3, "disc", "Select a verified disc first"},
      {"disc state 0, no noun", false, true, true, true, false, 0, nullptr, "Select a verified ROM first"},
      {"disc identified, job running", false, true, true, true, true, 1, "disc",
       "Wait for the current setup job to finish"},
      {"cartridge, job running", false, true, true, false, true, 0, nullptr, "Wait for the current setup job to finish"},
      {"cartridge, nothing running", false, true, true, false, false, 0, "cartridge", "Select a valid cartridge first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = std::make_unique<LauncherModel>();
    // The rows together fix the order of the questions: is there an image, is its size known, is a
    // disc identified (verdict 1), is the BIOS accepted, and only after the image whether a job is
    // running. A disc of unknown size with verdict 3 is therefore told "valid" and not "verified".
    m->profile = c.disc ? &disc_profile : &kSystemProfileGba;
    m->bios_required = 1;
    m->bios_ok = c.bios_missing ? 0 : 1;
    m->rom_loaded = c.rom;
    // "--" is the label of a size that is not known. The tooltip takes it as an unusable image
    // even though rom_loaded is set.
    std::snprintf(m->rom_size_label, sizeof m->rom_size_label, "%s", c.sized ? "16 MB" : "--");
    m->disc_info.verdict = c.verdict;
    m->job_running = c.job;
    // The noun goes into the sentence as it is; with null the text says "ROM".
    m->media_noun = c.noun;
    EXPECT_EQ(launcher_play_tooltip(m.get()), c.want);
  }
  // A cartridge of the wrong digest is named before a missing BIOS.
  auto m = std::make_unique<LauncherModel>();
  m->profile = &kSystemProfileGba;
  m->bios_required = 1;
  m->rom_loaded = 1;
  std::snprintf(m->rom_size_label, sizeof m->rom_size_label, "8 MB");
  // The digest result counts only with has_rom_crc32 set, which is why the rows above need not set
  // crc32_ok. The BIOS is missing throughout, so switching crc32_ok from 0 to 1 moves the message
  // from the image to the BIOS.
  m->has_rom_crc32 = 1;
  m->crc32_ok = 0;
  EXPECT_EQ(launcher_play_tooltip(m.get()), "Select a valid ROM first");
  m->crc32_ok = 1;
  EXPECT_EQ(launcher_play_tooltip(m.get()), "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
}

// A build without the cartridge's digest would refuse every image once the launcher is gone:
// PLAY stays dark whatever BIOS is chosen, and says where the way out is written.
TEST(Play, ABuildThatKnowsNoCartridgeNeverLightsIt) {
  char tmpl[] = "/tmp/halvern_nodigest_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string rom = dir + "/game.gba";
  const std::string bytes(4096, '\x2A');
  std::FILE* f = std::fopen(rom.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  u8 digest[20];
  // A SHA-1 is 20 bytes, written as 40 hex digits plus the terminating zero.
  char hex[41];
  // Taken from the very bytes written to the file, so the one row with a known cartridge accepts
  // exactly this image.
  lanternui_sha1_compute(bytes.data(), bytes.size(), digest);
  lanternui_sha1_hex(digest, hex);
  const char* const accepted[] = {hex};
  const char* const note =
      "This build does not know your cartridge yet: build it for your own image first (README, "
      "\"Translating your game\").";
  // Static because the callback below has to become a plain function pointer. Such a lambda cannot
  // capture anything, but it may use a static variable.
  static int bios_answer;  // 1 accepted, 0 refused
  const struct {
    const char* name;
    bool knows_cartridge;
    const char* bios;  // null: none chosen
    int bios_answer;
    bool lit;
  } cases[] = {
      {"no BIOS", false, nullptr, 0, false},
      {"BIOS refused", false, "/bios/wrong.bin", 0, false},
      {"BIOS accepted", false, "/bios/retail.bin", 1, false},
      {"a build for the cartridge, BIOS accepted", true, "/bios/retail.bin", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessImGui ui(1100, 700);
    RecompLauncherCConfig config = gba_descriptor();
    if (c.knows_cartridge) {
      // config keeps pointers to this list and to hex, so both are declared outside the loop and
      // outlive every model made in it.
      config.rom_sha1 = accepted;
      config.rom_sha1_count = 1;
    } else {
      config.unknown_image_note = note;
    }
    // Set before the model is initialised, as the callback reads it whenever the launcher asks.
    bios_answer = c.bios_answer;
    // The answer is in out->accepted, while the return value is 1 even for a refused BIOS. A null
    // or empty path counts as refused.
    config.verify_bios = [](const char* path, RecompLauncherCBiosVerify* out) {
      *out = RecompLauncherCBiosVerify{};
      out->accepted = path && *path ? bios_answer : 0;
      std::snprintf(out->message, sizeof out->message, "%s", out->accepted ? "BIOS verified." : "BIOS refused.");
      return 1;
    };
    auto settings = std::make_unique<LauncherSettings>();
    if (c.bios) std::snprintf(settings->bios_path, sizeof settings->bios_path, "%s", c.bios);
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings.get(), &config, rom.c_str());
    ui.frame([&] { draw_ui(model.get(), ui.theme(), 1100); });
    const LauncherJournalItem* play = ui.journal().find("PLAY");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->enabled, c.lit);
    EXPECT_EQ(launcher_model_can_launch(model.get()), c.lit ? 1 : 0);
    if (!c.lit) {
      // The note has to win over the BIOS messages: it is expected with no BIOS, with a refused
      // one and with an accepted one, since no choice of BIOS helps such a build.
      EXPECT_EQ(launcher_play_tooltip(model.get()), note);
      EXPECT_NE(ui.journal().find(note), nullptr) << "the verdict says it too";
    }
  }
  std::remove(rom.c_str());
  rmdir(dir.c_str());
}

TEST(MouseScale, EventsReachImGuiInLogicalPixels) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 200;
  motion.motion.y = 100;
  motion.motion.xrel = 9;
  motion.motion.yrel = -4;
  // Positions and relative movement are divided by the ratio and cut towards zero: 200 / 2 = 100,
  // 9 / 2 = 4.5 gives 4, and -4 / 2 = -2.
  launcher_scale_mouse_event(motion, 2.0f);
  EXPECT_EQ(motion.motion.x, 100);
  EXPECT_EQ(motion.motion.y, 50);
  EXPECT_EQ(motion.motion.xrel, 4) << "truncated";
  EXPECT_EQ(motion.motion.yrel, -2);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONUP;
  button.button.x = 201;
  button.button.y = 99;
  // Button events have a position of their own: 201 / 2 = 100.5 gives 100 and 99 / 2 = 49.5 gives
  // 49.
  launcher_scale_mouse_event(button, 2.0f);
  EXPECT_EQ(button.button.x, 100);
  EXPECT_EQ(button.button.y, 49);
  launcher_scale_mouse_event(button, 1.0f);
  EXPECT_EQ(button.button.x, 100) << "a ratio of exactly 1 changes nothing";
  // SDL_Event is a union, so a key event treated as a mouse event would have its key data
  // rewritten. Other event types have to pass through untouched.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_A;
  launcher_scale_mouse_event(key, 2.0f);
  EXPECT_EQ(key.key.keysym.scancode, SDL_SCANCODE_A);
}

// The child of the current frame whose id is id, or null.
ImGuiWindow* child_named(const char* id) {
  // ImGui names a child window "parent/id_" followed by the id as 8 hex digits. For "dash_l" the
  // last part therefore starts with "dash_l_" and is 7 + 8 = 15 characters long.
  const std::string want = std::string(id) + "_";
  for (ImGuiWindow* w : GImGui->Windows) {
    const std::string name = w->Name;
    // For a name without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole
    // name is kept.
    const std::string last = name.substr(name.find_last_of('/') + 1);
    // The length check keeps a longer id with the same beginning from matching. Active leaves out
    // children that ImGui remembers but that were not drawn in this frame.
    if (last.size() == want.size() + 8 && last.rfind(want, 0) == 0 && w->Active) return w;
  }
  return nullptr;
}

TEST(Dashboard, ColumnsFromWidth820AndTheGameColumnFillsOnlyWithoutASavePanel) {
  // The panel lists end with a null pointer instead of carrying a count.
  static const char* const kWithSave[] = {"game", "controller", "save", nullptr};
  static const char* const kWithoutSave[] = {"game", "controller", nullptr};
  const struct {
    const char* name;
    int width;
    const char* const* panels;
    bool columns, fills;
  } cases[] = {
      {"819 wide: one column", 819, kWithoutSave, false, false},
      {"820 wide: two columns, the game column fills", 820, kWithoutSave, true, true},
      {"with a save panel the game column takes its content's height", 1100, kWithSave, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessImGui ui(float(c.width), 880);
    RecompLauncherCConfig config = gba_descriptor();
    auto settings = std::make_unique<LauncherSettings>();
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings.get(), &config, nullptr);
    // The built-in profile is shared, so the panels are changed in a copy. The model only points
    // to it, so the copy has to live until the last frame of the round is drawn.
    LauncherSystemProfile profile = *model->profile;
    profile.dashboard_panels = c.panels;
    profile.save_kind = 2;
    model->profile = &profile;
    auto frame = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_dashboard(model.get(), ui.theme(), c.width);
      ImGui::End();
    };
    // ImGui sizes a window to its content from what the frame before measured, so the heights need
    // a few frames to settle.
    for (int i = 0; i < 3; ++i) ui.frame(frame);
    ImGuiWindow* left = child_named("dash_l");
    // The left child exists only in the two-column layout, so its absence at 819 pixels is the
    // whole check for that row.
    ASSERT_EQ(left != nullptr, c.columns);
    if (!left) continue;
    EXPECT_FLOAT_EQ(left->Size.x, 400);
    // The window height less one large gap above and one below. The row with a save panel has to
    // stay at least 100 pixels short of it, so a rounding difference cannot pass for the content's
    // own height.
    const float full = 880 - 2 * ui.theme().gap_l;
    if (c.fills)
      EXPECT_FLOAT_EQ(left->Size.y, full);
    else
      EXPECT_LT(left->Size.y, full - 100);
    ImGuiWindow* right = child_named("dash_r");
    ASSERT_NE(right, nullptr);
    EXPECT_FLOAT_EQ(right->Pos.x - (left->Pos.x + 400), ui.theme().gap_m);
  }
}

// The footer's focus shortcut: B, Start or Backspace puts the focus on the first footer button.
TEST(FooterShortcut, FocusMovesToTheFirstFooterButton) {
  enum Press { kNone, kPadB, kPadStart, kPadA, kBackspace };
  const struct {
    const char* name;
    Press press;
    bool popup;
    bool want_quit_focus;
  } cases[] = {
      {"no press", kNone, false, false},       {"pad B", kPadB, false, true},
      {"pad Start", kPadStart, false, true},   {"Backspace", kBackspace, false, true},
      {"pad A is not a shortcut", kPadA, false, false}, {"a dialog is open", kPadStart, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessImGui ui;
    auto model = std::make_unique<LauncherModel>();
    model->title = "Orvikan";
    model->opened_in_game = 1;  // QUIT GAME comes first, RESUME has the default focus
    // The skip prompt opens a modal dialog, during which the shortcut must not pull the focus out
    // to the footer.
    model->skip_prompt = c.popup ? 1 : 0;
    auto frame = [&] { draw_ui(model.get(), ui.theme(), 1100); };
    for (int i = 0; i < 3; ++i) ui.frame(frame);
    ImGuiWindow* window = ImGui::FindWindowByName("##launcher");
    ASSERT_NE(window, nullptr);
    // The launch button keeps the id "##play" under either label, while QUIT GAME is identified by
    // its text. GetID hashes with the window's own seed, so it gives the ids the buttons have
    // there.
    const ImGuiID resume = window->GetID("##play");
    const ImGuiID quit = window->GetID("QUIT GAME");
    // With the dialog open the focus is not expected on RESUME, so this starting point is only
    // checked without it.
    if (!c.popup) {
      ASSERT_EQ(GImGui->NavId, resume) << "RESUME is the default focus";
    }
    // Pad presses are handed directly to the footer function, whereas Backspace goes in as a key
    // event and is picked up while drawing.
    if (c.press == kPadB) launcher_footer_pad_press(SDL_CONTROLLER_BUTTON_B);
    if (c.press == kPadStart) launcher_footer_pad_press(SDL_CONTROLLER_BUTTON_START);
    if (c.press == kPadA) launcher_footer_pad_press(SDL_CONTROLLER_BUTTON_A);
    if (c.press == kBackspace) HeadlessImGui::key(SDL_SCANCODE_BACKSPACE, true);
    ui.frame(frame);
    HeadlessImGui::key(SDL_SCANCODE_BACKSPACE, false);
    // A focus request in ImGui takes effect after the frame that made it, so the result is read
    // one frame later.
    ui.frame(frame);
    EXPECT_EQ(GImGui->NavId == quit, c.want_quit_focus);
    EXPECT_EQ(model->exit_action, 0) << "focus only, nothing pressed";
  }
}

TEST(GamepadNav, OnlyAfterAPadPressAndNeverWhileThePadIsTaken) {
  const struct {
    const char* name;
    bool pressed;
    int capturing, hotkey, camera, automap;
    bool want;
  } cases[] = {
      {"no controller button yet", false, 0, 0, 0, -1, false}, {"after a press", true, 0, 0, 0, -1, true},
      {"binding capture", true, 1, 0, 0, -1, false},          {"hotkey capture", true, 0, 1, 0, -1, false},
      {"camera capture", true, 0, 0, 1, -1, false},           {"auto-map running", true, 0, 0, 0, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = std::make_unique<LauncherModel>();
    model->capturing = uint8_t(c.capturing);
    model->hotkey_capture = uint8_t(c.hotkey);
    model->camera_capture = uint8_t(c.camera);
    // A global, not a model field: -1 means that no auto-map is running, and the row with 3 is one
    // in progress.
    s_automap_i = c.automap;
    EXPECT_EQ(launcher_gamepad_nav_allowed(model.get(), c.pressed), c.want);
  }
  // Back to idle, or the tests that follow would find the pad still taken.
  s_automap_i = -1;
}

// The end of a run: what a closed window means, with a fake mod table.
struct FakeApply {
  int rc = 1;
  int calls = 0;
  std::string rom;
  const char* error = "";
};

TEST(RunEnd, ClosingQuitsOrResumesWithTheModsApplied) {
  const struct {
    const char* name;
    bool resume, quit, table;
    int action_before, rc;
    const char* error;
    int want_action, want_calls;
    const char* want_status;
  } cases[] = {
      {"closed", false, true, true, 0, 1, "", 2, 0, ""},
      {"closed in resume mode", true, true, true, 0, 1, "", 1, 1, ""},
      {"mods fail: resumes anyway", true, true, true, 0, 0, "Mod conflict", 1, 1, "Mod conflict"},
      {"mods fail without a text", true, true, true, 0, 0, "", 1, 1, "The mod operation failed."},
      {"no mod table", true, true, false, 0, 1, "", 1, 0, ""},
      {"QUIT GAME chosen", true, false, true, 2, 1, "", 2, 0, ""},
      {"PLAY applied them already", true, true, true, 1, 1, "", 1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Static, so the same object is used in every round; the next line wipes the calls and path of
    // the round before.
    static FakeApply fake;
    fake = FakeApply{};
    fake.rc = c.rc;
    fake.error = c.error;
    RecompLauncherCModCallbacks table;
    // Every callback not set below is null, as in a table that supports only part of the
    // interface.
    std::memset(&table, 0, sizeof table);
    table.user_data = &fake;
    // No captures, so the lambda converts to the table's function pointer. It reaches the fake
    // only through user_data.
    table.apply_for_play = [](void* u, const char* rom) {
      auto* f = static_cast<FakeApply*>(u);
      ++f->calls;
      f->rom = rom ? rom : "";
      return f->rc;
    };
    table.last_error = [](void* u) { return static_cast<FakeApply*>(u)->error; };
    auto model = std::make_unique<LauncherModel>();
    model->opened_in_game = c.resume;
    model->exit_action = c.action_before;
    model->mods = c.table ? &table : nullptr;
    std::snprintf(model->rom_path, sizeof model->rom_path, "/games/orvikan.gba");
    // A closed window ends a normal run with 2 but resumes an opened game with 1, after applying
    // the mods once. A failure still resumes and leaves its text in mod_status, with a general
    // sentence if the table gives none. An action of 1 set earlier means PLAY has already applied
    // them, so calls stays 0.
    EXPECT_EQ(launcher_backend_finish(model.get(), c.quit), c.want_action);
    EXPECT_EQ(model->exit_action, c.want_action);
    EXPECT_EQ(fake.calls, c.want_calls);
    if (c.want_calls) {
      EXPECT_EQ(fake.rom, "/games/orvikan.gba");
    }
    EXPECT_STREQ(model->mod_status, c.want_status);
  }
}

}  // namespace

namespace {

// The innermost window drawing the item: the item is seen without scrolling when it ends
// above that window's clip edge.
bool seen_without_scrolling(const LauncherJournalItem* item) {
  // A label that was not drawn counts as not seen, so the caller needs no separate null check.
  if (!item) return false;
  const ImGuiWindow* inner = nullptr;
  for (ImGuiWindow* w : GImGui->Windows) {
    // Tested one pixel inside the corner, so an item that starts exactly on an edge is not lost or
    // given to a neighbour.
    const bool holds = w->InnerClipRect.Contains(ImVec2(item->x0 + 1, item->y0 + 1));
    if (!w->Active || (w->Flags & ImGuiWindowFlags_Tooltip) || !holds) continue;
    // A child's clip rectangle lies within its parent's, so of the windows holding the point the
    // one with the smallest area is the innermost.
    if (!inner || w->InnerClipRect.GetArea() < inner->InnerClipRect.GetArea()) inner = w;
  }
  // Both edges count: the item may neither run past the bottom nor start above the top.
  return inner && item->y1 <= inner->InnerClipRect.Max.y && item->y0 >= inner->InnerClipRect.Min.y;
}

}  // namespace

// On small windows the verdict, the cartridge's reason and the note of a build that knows no
// cartridge stand where the user sees them without scrolling.
TEST(Dashboard, TheVerdictAndItsReasonAreSeenWithoutScrollingOnSmallWindows) {
  char tmpl[] = "/tmp/halvern_verdict_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string rom = dir + "/zeros.gba";
  std::FILE* f = std::fopen(rom.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string bytes(4096, '\0');
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // Not the digest of the 4096 zero bytes written above, so a build that knows a cartridge refuses
  // this file with a mismatch.
  static const char* const kAccepted[] = {"0123456789abcdef0123456789abcdef01234567"};
  const char* const note = "This build does not know your cartridge yet.";
  const struct {
    int width, height;
    bool knows_cartridge;
    const char* says;
  } cases[] = {
      {768, 568, true, "zeros.gba: digest mismatch"},
      {820, 560, true, "zeros.gba: digest mismatch"},
      {768, 568, false, note},
      {820, 560, false, note},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.knows_cartridge ? "" : ", no digest"));
    HeadlessImGui ui(float(c.width), float(c.height));
    RecompLauncherCConfig config = gba_descriptor();
    if (c.knows_cartridge) {
      config.rom_sha1 = kAccepted;
      config.rom_sha1_count = 1;
    } else {
      config.unknown_image_note = note;
    }
    auto settings = std::make_unique<LauncherSettings>();
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings.get(), &config, nullptr);
    // The file is chosen after the start, as a user would do it, so the verdict has to appear on a
    // page that began without an image.
    launcher_model_set_rom(model.get(), rom.c_str());
    auto frame = [&] { draw_ui(model.get(), ui.theme(), c.width); };
    for (int i = 0; i < 3; ++i) ui.frame(frame);
    EXPECT_TRUE(seen_without_scrolling(ui.journal().find("ROM not recognized")));
    EXPECT_TRUE(seen_without_scrolling(ui.journal().find(c.says)));
    if (c.knows_cartridge) {
      // The note belongs only to a build without a digest; here it would contradict the mismatch
      // shown as the reason.
      EXPECT_EQ(ui.journal().find(note), nullptr);
    }
  }
  std::remove(rom.c_str());
  rmdir(dir.c_str());
}

// Every tooltip goes through one helper that wraps to the window: a long text stays inside a
// small window, PLAY's disabled reason included.
TEST(Tooltip, LongTextsWrapInsideTheWindow) {
  HeadlessImGui ui(768, 568);
  const std::string text =
      "BIOS SHA-1 mismatch: got 625a10d4184d0a81d927b24dcddf900bac090efd expected "
      "300c20df6731a33952ded8c436f7f186d25d3492, and a second sentence long enough to run across any small window.";
  auto frame = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("tips", nullptr, ImGuiWindowFlags_NoDecoration);
    // The button covers 700 to 760 across in a window 768 wide, close to the lower right corner. A
    // tooltip placed there has to be wrapped and also moved to stay inside.
    ImGui::SetCursorScreenPos(ImVec2(700, 500));
    ImGui::BeginDisabled();
    ImGui::Button("PLAY", ImVec2(60, 40));
    ImGui::EndDisabled();
    // Refers to the item drawn just before it, so it has to follow the button directly. The button
    // is disabled, which ImGui's plain hover test would not count as hovered.
    launcher_tooltip(text.c_str());
    ImGui::End();
  };
  // The middle of the button, 700 + 60 / 2 and 500 + 40 / 2, set before the first frame so that
  // every frame sees the hover.
  ImGui::GetIO().MousePos = ImVec2(730, 520);
  for (int i = 0; i < 4; ++i) ui.frame(frame);
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(tip->Active || tip->WasActive);
  EXPECT_GE(tip->Pos.x, 0);
  EXPECT_LE(tip->Pos.x + tip->Size.x, 768);
  EXPECT_GT(tip->Size.y, 2 * ImGui::GetTextLineHeight()) << "wrapped onto several lines";
  // The journal holds the text as one piece, however many lines it was wrapped onto.
  EXPECT_NE(ui.journal().find(text.c_str()), nullptr);
}
