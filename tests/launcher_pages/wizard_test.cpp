/*
 * Runs the first-run setup modal in a headless ImGui context and checks its texts, buttons and
 * effects on the launcher model. A test fills a descriptor, init() builds the model from it, and
 * frames() draws the modal so that the journal holds the labels, rectangles and enabled states to
 * look up. Many tests then write model fields directly to reach a state without doing the work
 * behind it. Clicks and hovers need frames drawn beforehand, because positions come from the
 * journal. The fixture changes process-wide state, namely the working folder, the program folder
 * override and the picker, and puts it back afterwards.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/pages/launcher_pages_setup.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/model/launcher_settings.h"
#include "support/imgui_headless.h"

namespace fs = std::filesystem;

namespace {

using halvern::test::HeadlessImGui;

// Atomic, so the count is right whichever thread runs the preparation. It is not reset between
// tests, so compare it with a value read beforehand.
std::atomic<int> g_prepared{0};

// Stands in for a game's preparation step: it ignores the input, reports "prepared.bin" as the
// result and returns 1 for success. A test can recognise that name in the model's ROM path
// afterwards.
int prepare_ok(const char*, char* out, size_t out_size, char*, size_t) {
  g_prepared.fetch_add(1);
  std::snprintf(out, out_size, "%s", "prepared.bin");
  return 1;
}

// Descriptors of consoles other than this game's, each with first-run setup on.
RecompLauncherCConfig psx_descriptor() {
  // The empty braces zero the whole descriptor, so what is not set here is null or 0;
  // build_required and prepare_disc are off until a test turns them on.
  RecompLauncherCConfig d{};
  d.title = "Disc Game";
  d.system_id = "psx";
  d.platform = "PlayStation";
  d.media_noun = "disc image";
  d.players = 2;
  d.bios_required = 1;
  d.setup_enabled = 1;
  return d;
}

// The smallest setup case: no BIOS and no media noun, so a ROM is all it asks for. Tests that are
// not about BIOS or discs start from it.
RecompLauncherCConfig n64_descriptor() {
  RecompLauncherCConfig d{};
  d.title = "Cart Game";
  d.system_id = "n64";
  d.platform = "NINTENDO 64";
  d.players = 4;
  d.setup_enabled = 1;
  return d;
}

RecompLauncherCConfig gba_setup_descriptor() {
  RecompLauncherCConfig d{};
  d.title = "Orvikan";
  d.system_id = "gba";
  d.platform = "GAME BOY ADVANCE";
  d.players = 1;
  d.bios_required = 1;
  d.setup_enabled = 1;
  return d;
}

// A scratch working folder and program folder, so finishing setup writes its path files there.
class Wizard : public ::testing::Test {
 protected:
  // The old working folder is saved before the switch, as TearDown() needs it to get back.
  // Finishing setup writes files relative to the current folder, so without the switch they would
  // land wherever the tests were started.
  void SetUp() override {
    char tmpl[] = "/tmp/halvern_wizard_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "exe");
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    g_lm_exe_dir_override = (root_ / "exe").string();
    g_picker = BuiltinPicker{};
  }
  // The working folder is restored before the scratch folder is deleted, so the process is not
  // left standing in a folder that is gone. The error_code overload keeps a failed deletion from
  // throwing.
  void TearDown() override {
    g_picker = BuiltinPicker{};
    g_lm_exe_dir_override.clear();
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The descriptor is copied into config_ first because the model is given its address, and the
  // caller's copy may be a temporary. Calling this again in the same test sets the same model up
  // anew for another descriptor.
  void init(const RecompLauncherCConfig& d) {
    config_ = d;
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
  }
  std::string file(const char* name, const std::string& bytes) {
    const fs::path p = root_ / name;
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is handed out.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  void draw() { draw_setup_wizard_modal(model_.get(), ui_.theme()); }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) ui_.frame([&] { draw(); });
  }
  // The window settles its size and place over its first frames before a click can find it.
  bool click(const char* label) {
    frames(3);
    return ui_.click(label, [&] { draw(); });
  }
  bool has(const char* label) const { return ui_.journal().find(label) != nullptr; }
  // A label that was not drawn also gives false, so a failed enabled() does not prove that the
  // control is there. Pair it with has() or hover_shows(), which need the label to be found.
  bool enabled(const char* label) const {
    const LauncherJournalItem* item = ui_.journal().find(label);
    return item && item->enabled;
  }
  // Hovers the control and reports whether the tooltip text was drawn.
  bool hover_shows(const char* label, const char* tooltip) {
    frames();
    const LauncherJournalItem* item = ui_.journal().find(label);
    if (!item) return false;
    // Points at the middle of the control: x from 100 to 300 gives 200. The position is read
    // before more frames are drawn, because drawing renews the journal that item points into.
    ImGui::GetIO().MousePos = ImVec2((item->x0 + item->x1) * 0.5f, (item->y0 + item->y1) * 0.5f);
    frames(3);
    const bool shown = has(tooltip);
    // Parks the mouse outside the window, so the tooltip does not linger in the frames that
    // follow.
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    return shown;
  }

  fs::path root_, old_cwd_;
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_;
};

// Matching ignores case and looks for a part of the label. "gba on psx" gives 1 although "gba"
// stands first in it, so the order of the checks decides and not the position in the text. Null,
// empty and unmatched labels give 0.
TEST(SetupPlatformKind, ByLabelFirstMatchWins) {
  const struct {
    const char* label;
    int kind;
  } cases[] = {{"PlayStation", 1},       {"SONY playstation 2", 1}, {"my PS1 port", 1}, {"psx", 1},
               {"GAME BOY ADVANCE", 2},  {"Gba", 2},                {"SUPER QUORVANE", 3}, {"snes", 3},
               {"NINTENDO 64", 0},       {"", 0},                   {nullptr, 0},          {"gba on psx", 1}};
  for (const auto& c : cases) EXPECT_EQ(setup_platform_kind(c.label), c.kind) << (c.label ? c.label : "(null)");
}

TEST_F(Wizard, NothingWithoutSetup) {
  RecompLauncherCConfig d = n64_descriptor();
  d.setup_enabled = 0;
  init(d);
  frames();
  EXPECT_FALSE(has("Setup required"));
  // An empty journal is the stronger check: no label of any kind was drawn, not just no heading.
  EXPECT_TRUE(ui_.journal().items.empty());
}

TEST_F(Wizard, HeadingPerState) {
  const struct {
    const char* name;
    RecompLauncherCConfig d;
    bool prepare;
    const char* heading;
    const char* explanation_start;
  } cases[] = {
      {"gba", gba_setup_descriptor(), false, "Setup required",
       "Orvikan needs a Game Boy Advance BIOS dump and a playable ROM"},
      {"psx", psx_descriptor(), false, "Setup required", "Disc Game needs a disc image to launch."},
      {"psx generated", psx_descriptor(), true, "Confirm BIOS and disc image",
       "This build is already generated. Select a PlayStation BIOS"},
      {"n64", n64_descriptor(), false, "Setup required", "Cart Game needs a playable ROM before you can launch."},
      {"n64 generated", n64_descriptor(), true, "Confirm ROM", "This build is already ready. Confirm a playable ROM"},
      {"gba generated", gba_setup_descriptor(), true, "Confirm BIOS and ROM",
       "This build is already ready. Confirm a BIOS image and a playable ROM below"},
  };
  for (const auto& c : cases) {
    RecompLauncherCConfig d = c.d;
    // A preparation function without build_required is what makes the wizard treat the build as
    // already generated, so the heading changes from "Setup required" to "Confirm ...".
    if (c.prepare) d.prepare_disc = prepare_ok;
    init(d);
    std::string explanation;
    EXPECT_EQ(setup_main_heading(model_.get(), &explanation), c.heading) << c.name;
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix without scanning the rest.
    EXPECT_EQ(explanation.rfind(c.explanation_start, 0), 0u) << c.name << ": " << explanation;
    frames();
    EXPECT_TRUE(has(c.heading)) << c.name;
    EXPECT_TRUE(has(explanation.c_str())) << c.name;
  }
}

TEST_F(Wizard, BiosNeedingARebuildOffersGenerateOrOpenBios) {
  init(psx_descriptor());
  // The path and the flag are written straight into the model, so this state needs neither a BIOS
  // file nor a check of one.
  std::snprintf(model_->settings.bios_path, sizeof model_->settings.bios_path, "%s", "/x/SCPH1001.BIN");
  model_->bios_needs_rebuild = 1;
  std::string explanation;
  EXPECT_EQ(setup_main_heading(model_.get(), &explanation), "Rebuild required for this BIOS");
  EXPECT_EQ(explanation.rfind("Disc Game was built against a different BIOS.", 0), 0u) << explanation;
  frames();
  EXPECT_TRUE(has("Rebuild required for this BIOS"));
  ASSERT_TRUE(has("Generate & rebuild"));
  EXPECT_FALSE(enabled("Generate & rebuild"));
  EXPECT_FALSE(has("Continue to launcher"));
  // The expected tooltip comes from the model's own blocker function, so this checks that the
  // button shows that reason, whatever its wording.
  EXPECT_TRUE(hover_shows("Generate & rebuild", launcher_model_setup_bios_regen_blocker(model_.get())));
  // The BIOS step has a "Use OpenBIOS" of its own above; the button row's is the last one.
  const LauncherJournalItem* row_button = nullptr;
  // No break here: a later match replaces an earlier one, which leaves the last button with this
  // label. A click by label could not tell the two apart.
  for (const LauncherJournalItem& item : ui_.journal().items)
    if (item.label == "Use OpenBIOS") row_button = &item;
  ASSERT_NE(row_button, nullptr);
  const ImVec2 at((row_button->x0 + row_button->x1) * 0.5f, (row_button->y0 + row_button->y1) * 0.5f);
  ImGui::GetIO().MousePos = at;
  frames(3);
  EXPECT_TRUE(has("Play now with the bundled OpenBIOS (no rebuild)."));
  // Press and release need a frame each, because an ImGui button fires when the mouse is let go
  // over the item it was pressed on.
  ImGui::GetIO().MouseDown[0] = true;
  frames(1);
  ImGui::GetIO().MouseDown[0] = false;
  frames(1);
  ImGui::GetIO().MousePos = ImVec2(-1, -1);
  // An empty BIOS path is how the settings express the bundled OpenBIOS, and it also ends the
  // rebuild state checked next.
  EXPECT_EQ(model_->settings.bios_path[0], 0);
  frames();
  EXPECT_FALSE(has("Rebuild required for this BIOS"));
}

TEST_F(Wizard, DiscSetListsEveryDiscAndFindsTheOthers) {
  // Static storage keeps the list alive while the descriptor points to it. Neither path exists, so
  // the count starts at 0 of 2 and only the file names are of use.
  static const RecompLauncherCDisc kDiscs[2] = {{1, "Disc 1", "/nowhere/Saga (Disc 1).cue"},
                                                {2, "Disc 2", "/nowhere/Saga (Disc 2).cue"}};
  RecompLauncherCConfig d = psx_descriptor();
  // Without a BIOS step the disc list becomes step 1, which the heading checked below relies on.
  d.bios_required = 0;
  d.discs = kDiscs;
  d.disc_count = 2;
  init(d);
  frames();
  EXPECT_TRUE(has("1. Disc images (2)"));
  EXPECT_TRUE(has("0 of 2 located"));
  EXPECT_TRUE(has("Saga (Disc 1).cue")) << "the name to look for";
  ASSERT_TRUE(has("Find other discs"));
  EXPECT_FALSE(enabled("Find other discs"));
  EXPECT_TRUE(hover_shows("Find other discs", "Pick one disc first, then this looks for the rest."));

  // Both files go into the same folder, but only the first is handed to the model. The count goes
  // from 0 to 1 by that call and from 1 to 2 by the button, which searches for the other name.
  const std::string first = file("Saga (Disc 1).cue", "FILE \"a.bin\" BINARY\n");
  file("Saga (Disc 2).cue", "FILE \"b.bin\" BINARY\n");
  launcher_model_set_disc_path(model_.get(), 0, first.c_str());
  frames();
  EXPECT_TRUE(has("1 of 2 located"));
  ASSERT_TRUE(click("Find other discs"));
  EXPECT_STREQ(model_->job_text, "Located 1 more disc image(s).");
  frames();
  EXPECT_TRUE(has("2 of 2 located"));
  EXPECT_FALSE(enabled("Find other discs")) << "every disc located";
}

TEST_F(Wizard, TrackImageOfADiscIsQuestioned) {
  RecompLauncherCConfig d = psx_descriptor();
  init(d);
  // The ROM counts as loaded without a file behind it, so the warning depends on the path's text
  // alone. The upper-case ".BIN" is matched as well.
  model_->rom_loaded = 1;
  std::snprintf(model_->rom_path, sizeof model_->rom_path, "%s", "/x/Game (Track 1).BIN");
  frames();
  EXPECT_TRUE(has("You picked a track image (.BIN). Prefer the matching .cue in the same folder so multitrack "
                  "discs are handled correctly."));
  std::snprintf(model_->rom_path, sizeof model_->rom_path, "%s", "/x/Game.cue");
  frames();
  bool warned = false;
  // Only the start of the sentence is compared, so the warning would still be noticed if its
  // ending differed.
  for (const LauncherJournalItem& item : ui_.journal().items)
    if (item.label.rfind("You picked a track image", 0) == 0) warned = true;
  EXPECT_FALSE(warned);
}

TEST_F(Wizard, SnesAndUnknownConsolesTakeTheirOwnTexts) {
  RecompLauncherCConfig d = n64_descriptor();
  d.platform = "Super Quorvane";
  init(d);
  std::string e;
  setup_main_heading(model_.get(), &e);
  EXPECT_NE(e.find("Super Quorvane ROM"), std::string::npos) << e;
  // A label that matches no known console falls back to the general wording, and bios_required
  // adds the BIOS to the sentence and a step of its own.
  d.platform = "Generic Box";
  d.bios_required = 1;
  init(d);
  setup_main_heading(model_.get(), &e);
  EXPECT_EQ(e.rfind("Cart Game needs a BIOS image and a playable ROM", 0), 0u) << e;
  frames();
  EXPECT_TRUE(has("1. BIOS"));
  EXPECT_TRUE(has("Browse for a BIOS image required by this console."));
}

// Step numbers follow the steps that are shown. The disc game has a BIOS step, so generating comes
// third; the cartridge game has none, so its ROM is step 1 and converting is step 2.
TEST_F(Wizard, StepsAreNumberedByWhatTheGameNeeds) {
  RecompLauncherCConfig d = psx_descriptor();
  d.build_required = 1;  // keeps the generate step
  d.prepare_disc = prepare_ok;
  init(d);
  frames();
  EXPECT_TRUE(has("1. PlayStation BIOS (optional)"));
  EXPECT_TRUE(has("2. disc image image"));
  EXPECT_TRUE(has("3. Generate from disc"));
  EXPECT_TRUE(has("Prepare disc\xE2\x80\xA6"));

  d = n64_descriptor();
  d.build_required = 1;
  d.prepare_disc = prepare_ok;
  init(d);
  frames();
  EXPECT_TRUE(has("1. ROM image"));
  EXPECT_TRUE(has("2. Convert raw dump (optional)"));
  EXPECT_FALSE(has("1. BIOS"));
}

TEST_F(Wizard, GbaBiosHintNamesTheRetailDigest) {
  init(gba_setup_descriptor());
  frames();
  EXPECT_TRUE(has("1. GBA BIOS (required)"));
  bool found = false;
  // The hint is matched by its beginning, so the text after the shortened digest is not checked.
  for (const LauncherJournalItem& item : ui_.journal().items)
    if (item.label.rfind("Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6", 0) == 0) found = true;
  EXPECT_TRUE(found);
  EXPECT_TRUE(has("Select your verified Game Boy Advance ROM (.gba)."));
  EXPECT_TRUE(has("Needed"));
}

// Raises one obstacle at a time and clears it before the next, so the reason returned belongs to
// the field just changed. An empty string means that setup may finish.
TEST_F(Wizard, FinishReasonsFirstMatchWins) {
  init(psx_descriptor());
  LauncherModel* m = model_.get();
  EXPECT_EQ(setup_finish_blocker(m), "Select a disc image first");
  m->rom_loaded = 1;
  std::snprintf(m->rom_path, sizeof m->rom_path, "%s", "/x/game.cue");
  m->job_running = 1;
  EXPECT_EQ(setup_finish_blocker(m), "Wait for the current job to finish");
  m->job_running = 0;
  m->bios_needs_rebuild = 1;
  EXPECT_EQ(setup_finish_blocker(m), "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
  m->bios_needs_rebuild = 0;
  m->bios_ok = 0;
  EXPECT_EQ(setup_finish_blocker(m), "BIOS check required");
  m->bios_ok = 1;
  // The track layout reason is checked with netplay on; setting track_check to 1 is then enough to
  // clear it.
  m->netplay_enabled = 1;
  m->disc_info.track_check = 0;
  EXPECT_EQ(setup_finish_blocker(m), "Disc mount / track layout not accepted");
  m->disc_info.track_check = 1;
  EXPECT_EQ(setup_finish_blocker(m), "");
}

TEST_F(Wizard, DisabledFinishShowsItsReasonOnHover) {
  init(n64_descriptor());
  frames();
  ASSERT_TRUE(has("Continue to launcher"));
  EXPECT_FALSE(enabled("Continue to launcher"));
  EXPECT_TRUE(hover_shows("Continue to launcher", "Select a ROM first"));
}

TEST_F(Wizard, ContinueFinishesOnceTheRomIsThere) {
  init(n64_descriptor());
  // The descriptor names no expected digest, so 64 arbitrary bytes are accepted as the ROM.
  launcher_model_set_rom(model_.get(), file("cart.z64", std::string(64, 'x')).c_str());
  ASSERT_TRUE(click("Continue to launcher"));
  EXPECT_EQ(model_->setup_open, 0);
  // rom.cfg appears in the scratch folder because the fixture made that the working folder.
  EXPECT_TRUE(fs::exists(root_ / "rom.cfg"));
  frames();
  EXPECT_FALSE(has("Continue to launcher"));
}

TEST_F(Wizard, BuildRequiredFinishesWithoutAClickUnlessRestarting) {
  RecompLauncherCConfig d = n64_descriptor();
  d.build_required = 1;
  init(d);
  launcher_model_set_rom(model_.get(), file("cart.z64", std::string(64, 'x')).c_str());
  // Setup is opened by hand so that the check after the frames shows the pending restart,
  // exit_action 3, keeping it open. With that cleared and build_done set, a single frame closes
  // it.
  model_->setup_open = 1;
  model_->exit_action = 3;
  frames();
  EXPECT_EQ(model_->setup_open, 1) << "a restart is pending";
  EXPECT_FALSE(has("Continue to launcher"));
  model_->exit_action = 0;
  model_->build_done = 1;
  frames(1);
  EXPECT_EQ(model_->setup_open, 0);
}

TEST_F(Wizard, QuitLeavesTheLauncher) {
  init(n64_descriptor());
  ASSERT_TRUE(click("Quit"));
  EXPECT_EQ(model_->exit_action, 2);
}

TEST_F(Wizard, ToolchainStepAndItsPinnedDownload) {
  RecompLauncherCConfig d = n64_descriptor();
  d.offers_toolchain = 1;
  init(d);
  // These fields are set after init() so that the test does not depend on which build tools the
  // machine running it has.
  model_->toolchain_step_done = 0;
  model_->toolchain_present = 0;
  model_->toolchain_download = 0;
  model_->toolchain_zip[0] = 0;
  frames();
  EXPECT_TRUE(has("Build tools"));
  EXPECT_TRUE(has("(none selected)"));
  EXPECT_FALSE(enabled("Next"));
  EXPECT_TRUE(hover_shows("Next", "Enable automatic download or select a toolchain zip"));

  // Download without a pinned digest: the step says so and starts nothing.
  model_->toolchain_download = 1;
  // An empty string means no pinned digest. The model must then stay idle, which the job_running
  // check at the end confirms.
  model_->settings.toolchain_sha256[0] = 0;
  frames();
  bool told = false;
  for (const LauncherJournalItem& item : ui_.journal().items)
    if (item.label.find("install the toolchain by hand") != std::string::npos) told = true;
  EXPECT_TRUE(told);
  EXPECT_FALSE(has("Toolchain zip"));
  EXPECT_EQ(model_->job_running, 0);
}

TEST_F(Wizard, ToolchainUpdateCanBeSkipped) {
  RecompLauncherCConfig d = n64_descriptor();
  d.offers_toolchain = 1;
  init(d);
  // A toolchain that is present but outdated shows the same step as an update. No latest version
  // is filled in here, so the line shows a dash in its place.
  model_->toolchain_step_done = 0;
  model_->toolchain_present = 1;
  model_->toolchain_update_available = 1;
  model_->toolchain_update_skipped = 0;
  std::snprintf(model_->toolchain_installed_version, 64, "%s", "v1.2");
  frames();
  EXPECT_TRUE(has("Toolchain update"));
  EXPECT_TRUE(has("Installed: v1.2   Latest: \xE2\x80\x94"));
  EXPECT_TRUE(has("Update"));
  ASSERT_TRUE(click("Skip for now"));
  EXPECT_EQ(model_->toolchain_update_skipped, 1);
}

TEST_F(Wizard, JobProgressReplacesTheWindowUntilThePollEndsIt) {
  RecompLauncherCConfig d = n64_descriptor();
  d.prepare_disc = prepare_ok;
  d.generate_needs_image = 1;
  d.build_required = 1;
  init(d);
  frames();
  EXPECT_FALSE(enabled("Convert raw dump\xE2\x80\xA6")) << "no image yet";
  EXPECT_TRUE(hover_shows("Convert raw dump\xE2\x80\xA6", "Select a verified ROM first"));
  launcher_model_set_rom(model_.get(), file("raw.iso", std::string(64, 'x')).c_str());
  // The counter is shared by the whole program, so the check below compares it with this value and
  // not with 1.
  const int before = g_prepared.load();
  ASSERT_TRUE(click("Convert raw dump\xE2\x80\xA6"));
  // At most 200 rounds of 2 ms, about 0.4 s of sleep plus drawing. A job that does not end
  // therefore fails the check after the loop and does not hang the test.
  for (int i = 0; i < 200 && model_->job_running; ++i) {
    frames(1);
    // Asked again because the job may have ended while the frame was drawn, and the wizard may
    // then rightly be back.
    if (model_->job_running) {
      EXPECT_FALSE(has("Setup required"));
    }
    usleep(2000);
  }
  EXPECT_EQ(model_->job_running, 0);
  EXPECT_EQ(g_prepared.load(), before + 1) << "the click ran the game's preparation once";
  EXPECT_EQ(model_->build_done, 1);
  frames();
  EXPECT_EQ(model_->setup_open, 0) << "a finished required build ends setup without a click";
  EXPECT_NE(std::strstr(model_->rom_path, "prepared.bin"), nullptr);
}

TEST_F(Wizard, ProgressModalTitleAndSlot) {
  init(n64_descriptor());
  model_->job_running = 1;
  model_->job_progress = -1;
  frames();
  EXPECT_TRUE(has("Setup"));
  EXPECT_TRUE(has("Please wait \xE2\x80\x94 Cart Game is working. Do not close this window."));
  EXPECT_TRUE(has("Working\xE2\x80\xA6"));
  std::snprintf(model_->job_title, sizeof model_->job_title, "%s", "Converting");
  frames();
  EXPECT_TRUE(has("Converting"));
  // The flag was raised by hand with no job behind it, so it is lowered again before the model is
  // destroyed.
  model_->job_running = 0;
}

TEST_F(Wizard, LongProgressTextIsCutOnACharacterBoundary) {
  std::string text;
  // Each round adds 6 bytes, two letters of 2 bytes plus "t" and a space, so the text has 240
  // bytes and a cut by byte count could easily split a letter.
  for (int i = 0; i < 40; ++i) text += "\xC3\xA9t\xC3\xA9 ";  // two-byte letters
  // Measuring text needs ImGui's current font, so the checks run inside a frame. A failed ASSERT
  // leaves only this lambda.
  ui_.frame([&] {
    const std::string fitted = setup_progress_fit(text.c_str(), 200);
    ASSERT_LT(fitted.size(), text.size());
    // The ellipsis takes 3 bytes in UTF-8. Without this check a shorter result would make size() -
    // 3 wrap around in the next line.
    ASSERT_GE(fitted.size(), 3u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "\xE2\x80\xA6");
    const std::string body = fitted.substr(0, fitted.size() - 3);
    EXPECT_EQ(text.compare(0, body.size(), body), 0);
    // The first byte left out must start a character. Continuation bytes have the top bits 10:
    // 0xA9 & 0xC0 is 0x80 and fails, while 0xC3 & 0xC0 is 0xC0 and passes.
    EXPECT_NE(static_cast<unsigned char>(text[body.size()]) & 0xC0, 0x80) << "cut inside a character";
    // The text may wrap to two lines at 200 pixels; the extra 1 allows for rounding.
    EXPECT_LE(ImGui::CalcTextSize(fitted.c_str(), nullptr, false, 200).y, 2 * ImGui::GetTextLineHeight() + 1);
    EXPECT_EQ(setup_progress_fit("short", 200), "short");
  });
}

}  // namespace
