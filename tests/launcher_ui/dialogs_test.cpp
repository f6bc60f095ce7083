// The rebuild confirmations of a disc-based console, drawn by the whole frame: each opens from
// its model flag, its buttons run the model's operations, and it closes once the flag clears.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/frame/launcher_backend.h"
#include "launcher/ui/launcher_dialogs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/launcher_settings.h"
#include "support/imgui_headless.h"

namespace {

using halvern::test::HeadlessImGui;

// Draws the launcher frame in a headless ImGui over a real model and finds controls in the journal
// by their drawn text. A test changes the model, draws some frames, then clicks or hovers and
// reads both the journal and the model. Since the dialogs follow model flags, frames must be drawn
// after a change before the journal shows it. DiscDialogs holds the model and its scratch folder,
// and FmvRebuild runs one script over a table of similar dialogs. The operations are a stub that
// counts its calls and builds nothing.
constexpr const char* kGenerate = "Generate & rebuild\xE2\x80\xA6";
constexpr const char* kNoProject =
    "Generate is unavailable (project/SDK not found).\nLaunch from Velmar Launcher, or run the game from its source "
    "tree (src/current).";

// Every BIOS is accepted; one whose name holds "rebuild" is usable only after a rebuild.
int verify_bios(const char* path, RecompLauncherCBiosVerify* out) {
  // Clearing the result first leaves needs_rebuild at 0 for a path such as /bios/good.bin.
  std::memset(out, 0, sizeof *out);
  out->accepted = 1;
  // The search covers the whole path, so a folder name holding "rebuild" would match too.
  if (std::strstr(path, "rebuild")) {
    out->needs_rebuild = 1;
    std::snprintf(out->message, sizeof out->message, "Needs a rebuild.");
  }
  return 1;
}

// Set back to 0 in SetUp, so a count belongs to one test.
int g_job_calls = 0;
// One stub serves the rebuild, prepare and both FMV operations, as they share a signature. It
// reports success at once.
int job(const char*, char*, size_t, char*, size_t, LauncherProgressFn, void*) {
  ++g_job_calls;
  return 1;
}

// The path files the BIOS operations write land in a scratch folder (working and program folder).
class DiscDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/halvern_dialogs_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Saved before the change of folder, so that TearDown can go back.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    g_lm_exe_dir_override = root_.string();
    g_job_calls = 0;
    config_.title = "Disc Test";
    config_.platform = "PLAYSTATION";
    config_.system_id = "psx";
    config_.bios_required = 1;
    config_.verify_bios = verify_bios;
    config_.setup_enabled = 1;
    config_.rebuild = job;
    config_.fmv_optimize = job;
    config_.fmv_timing = job;
    // The configuration must be filled in before this call, which builds the model from it.
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
    m()->setup_open = 0;  // no wizard over the dialogs
    // Every test starts from a BIOS that needs no rebuild, which is also the one Cancel has to
    // keep.
    launcher_model_set_bios_path(m(), "/bios/good.bin");
  }
  void TearDown() override {
    g_lm_exe_dir_override.clear();
    // Leaves the scratch folder before deleting it, so the process does not stay in a removed
    // folder.
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    // With an error code the removal reports failure instead of throwing out of the teardown.
    std::filesystem::remove_all(root_, ec);
  }
  LauncherModel* m() { return model_.get(); }
  // Sets the model fields directly, so no disc image has to exist at that path.
  void load_disc() {
    m()->rom_loaded = 1;
    std::snprintf(m()->rom_path, sizeof m()->rom_path, "/discs/game.cue");
    std::snprintf(m()->rom_size_label, sizeof m()->rom_size_label, "650 MB");
    m()->disc_info.verdict = 1;
  }
  void draw() { draw_ui(model_.get(), ui_.theme(), 1100); }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) ui_.frame([&] { draw(); });
  }
  // A modal settles its size and place over its first frames before a click can find it.
  bool click(const char* label) {
    frames();
    return ui_.click(label, [&] { draw(); });
  }
  // Null when no control with that text was drawn, which is how the tests tell a closed dialog
  // from an open one.
  const LauncherJournalItem* item(const char* label) const { return ui_.journal().find(label); }
  bool has(const char* label) const { return item(label) != nullptr; }
  // The label must be on screen, since a missing one would be read through a null pointer.
  float width(const char* label) const { return item(label)->x1 - item(label)->x0; }
  // Hovers the control; true when the tooltip text was drawn.
  bool hover_shows(const char* label, const char* tip) {
    frames();
    const LauncherJournalItem* it = item(label);
    if (!it) return false;
    // The centre of the control, from the corners the journal recorded.
    ImGui::GetIO().MousePos = ImVec2((it->x0 + it->x1) * 0.5f, (it->y0 + it->y1) * 0.5f);
    frames();
    const bool shown = has(tip);
    // Moves the pointer away so that the tooltip does not carry over into the next check.
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    return shown;
  }

  std::filesystem::path root_, old_cwd_;
  // The empty braces zero the struct, so operations that SetUp does not assign, such as preparing
  // a disc, are null.
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_;
};

TEST_F(DiscDialogs, SwitchBiosShowsThePendingBiosAndCancelKeepsTheOldOne) {
  frames();
  EXPECT_FALSE(has("Use OpenBIOS")) << "closed while no switch is pending";
  // The new path is held as pending while the dialog is open. The setting still names the old
  // BIOS, so Cancel has nothing to restore and just drops the pending path.
  launcher_model_request_bios_path(m(), "/bios/scph-rebuild.bin");
  ASSERT_EQ(m()->bios_confirm_open, 1);
  frames();
  // The journal is searched by the whole text, so this must match the drawn string byte for byte,
  // including the UTF-8 dash.
  const char* text =
      "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
      "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 "
      "use Use OpenBIOS instead.";
  ASSERT_TRUE(has(text));
  EXPECT_LE(width(text), 420.0f) << "wrapped at 420";
  EXPECT_TRUE(has("Selected:"));
  EXPECT_TRUE(has("/bios/scph-rebuild.bin"));
  EXPECT_TRUE(has("Needs a rebuild.")) << "the BIOS status";
  EXPECT_FLOAT_EQ(width(kGenerate), 200);
  EXPECT_FLOAT_EQ(width("Use OpenBIOS"), 130);
  EXPECT_FLOAT_EQ(width("Cancel"), 100);
  EXPECT_FALSE(item(kGenerate)->enabled) << "no disc loaded";
  EXPECT_TRUE(hover_shows(kGenerate, "Select a disc image first"));

  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(m()->bios_confirm_open, 0);
  EXPECT_STREQ(m()->bios_pending_path, "");
  EXPECT_STREQ(m()->settings.bios_path, "/bios/good.bin");
  frames();
  EXPECT_FALSE(has("Use OpenBIOS")) << "closed";
}

TEST_F(DiscDialogs, SwitchBiosUseOpenBiosClearsTheBios) {
  launcher_model_request_bios_path(m(), "/bios/scph-rebuild.bin");
  ASSERT_TRUE(click("Use OpenBIOS"));
  EXPECT_EQ(m()->bios_confirm_open, 0);
  // An empty path is how the settings select OpenBIOS.
  EXPECT_STREQ(m()->settings.bios_path, "");
  frames();
  EXPECT_FALSE(has("Use OpenBIOS"));
}

TEST_F(DiscDialogs, SwitchBiosGenerateAcceptsWithADiscLoaded) {
  load_disc();
  launcher_model_request_bios_path(m(), "/bios/scph-rebuild.bin");
  frames();
  ASSERT_TRUE(item(kGenerate)->enabled);
  ASSERT_TRUE(click(kGenerate));
  EXPECT_EQ(m()->bios_confirm_open, 0);
  // With only a rebuild operation the generate step goes back to the setup window.
  EXPECT_EQ(m()->setup_open, 1);
  frames();
  EXPECT_FALSE(has("Selected:")) << "closed";
}

TEST_F(DiscDialogs, GenerateSaysWhyItIsDisabled) {
  // The rows fix which reason wins. A missing operation outranks a missing disc, as the row
  // lacking both shows, and a path that is set but not loaded gets the general message.
  const struct {
    const char* name;
    bool rebuild, prepare;
    const char* path;
    bool loaded;
    const char* why;  // null: enabled
  } cases[] = {
      {"no disc", true, false, "", false, "Select a disc image first"},
      {"prepare only, no disc", false, true, "", false, "Select a disc image first"},
      {"no operation", false, false, "/discs/game.cue", true, kNoProject},
      {"no operation, no disc", false, false, "", false, kNoProject},
      {"path not loaded", true, false, "/discs/gone.cue", false, "Generate is unavailable."},
      {"ready", true, false, "/discs/game.cue", true, nullptr},
      {"ready to prepare", false, true, "/discs/game.cue", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row sets all four inputs, so nothing carries over from the row before.
    m()->rebuild = c.rebuild ? job : nullptr;
    m()->prepare_disc_progress = c.prepare ? job : nullptr;
    m()->rom_loaded = c.loaded;
    std::snprintf(m()->rom_path, sizeof m()->rom_path, "%s", c.path);
    const char* why = bios_generate_blocker(m());
    // The placeholder makes a null reason readable when the comparison fails.
    EXPECT_STREQ(why ? why : "(enabled)", c.why ? c.why : "(enabled)");
    // Opens the play prompt whatever the BIOS, so that the button is drawn in each row.
    launcher_model_bios_play_prompt(m());
    frames();
    ASSERT_TRUE(has(kGenerate));
    EXPECT_EQ(item(kGenerate)->enabled, c.why == nullptr);
    if (c.why) {
      EXPECT_TRUE(hover_shows(kGenerate, c.why));
    }
  }
  // The rows hover but never click, so no operation may have run.
  EXPECT_EQ(g_job_calls, 0);
}

TEST_F(DiscDialogs, PlayWithABiosTheBuildLacksAsksFirst) {
  load_disc();
  launcher_model_set_bios_path(m(), "/bios/scph-rebuild.bin");
  ASSERT_EQ(launcher_model_bios_blocks_play(m()), 1);
  ASSERT_TRUE(click("PLAY"));
  // The click is held back: no exit is requested and the prompt opens instead.
  EXPECT_EQ(m()->exit_action, 0);
  ASSERT_EQ(m()->bios_play_prompt, 1);
  frames();
  const char* text =
      "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
      "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.";
  ASSERT_TRUE(has(text));
  EXPECT_LE(width(text), 440.0f);
  EXPECT_TRUE(has("Current selection:"));
  EXPECT_TRUE(has("/bios/scph-rebuild.bin"));

  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(m()->bios_play_prompt, 0);
  // Here the BIOS is already the current setting, not a pending one, so Cancel leaves it selected
  // and Play would ask again.
  EXPECT_STREQ(m()->settings.bios_path, "/bios/scph-rebuild.bin");
  frames();
  EXPECT_FALSE(has("Current selection:"));

  launcher_model_bios_play_prompt(m());
  ASSERT_TRUE(click(kGenerate));
  EXPECT_EQ(m()->bios_play_prompt, 0);
  EXPECT_EQ(m()->setup_open, 1);
  // Closes the setup window that Generate opened, so it does not cover the next prompt.
  m()->setup_open = 0;

  launcher_model_bios_play_prompt(m());
  ASSERT_TRUE(click("Use OpenBIOS"));
  EXPECT_EQ(m()->bios_play_prompt, 0);
  EXPECT_STREQ(m()->settings.bios_path, "");
  launcher_model_bios_play_prompt(m());
  frames();
  // With no BIOS path the prompt uses a single combined label. The shorter label is not found
  // although the drawn text begins with it, because a label has to match in full.
  EXPECT_TRUE(has("Current selection: OpenBIOS"));
  EXPECT_FALSE(has("Current selection:"));
}

struct RebuildCase {
  const char* name;
  void (*request)(LauncherModel*);
  // A pointer to member lets one test body read and clear a different flag for each row.
  uint8_t LauncherModel::*flag;
  const char* text;
  const char* warning;
  const char* note;
  const char* start;
  float start_width;
  // The status text expected when the start button is pressed with no disc loaded.
  const char* no_disc_status;
};

const RebuildCase kRebuilds[] = {
    {"pgo", launcher_model_request_pgo_optimize, &LauncherModel::pgo_prompt,
     "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
     "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
     "the setup wizard is not run.",
     "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
     "Each peer may run this independently for rollback netplay. Digests must still match.", "Start training", 160,
     "Select a disc image before optimizing FMV."},
    {"fmv_timing", launcher_model_request_fmv_timing_optimize, &LauncherModel::fmv_timing_prompt,
     "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
     "disable load-delay and does not run PGO training.",
     "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
     "Both peers need the same load_charge_batch setting for matching rollback digests.", "Generate & rebuild", 180,
     "Select a disc image before applying FMV timing."},
};

class FmvRebuild : public DiscDialogs, public ::testing::WithParamInterface<RebuildCase> {};

// Opens the dialog three times, closing it by Cancel, by clearing the flag from outside and by the
// start button. load_disc is never called, so the last round takes the path without a disc.
TEST_P(FmvRebuild, OpensFromItsFlagAndItsButtonsCloseIt) {
  const RebuildCase& c = GetParam();
  c.request(m());
  ASSERT_EQ(m()->*c.flag, 1);
  frames();
  ASSERT_TRUE(has(c.text));
  EXPECT_LE(width(c.text), 460.0f);
  EXPECT_TRUE(has(c.warning));
  EXPECT_TRUE(has(c.note));
  EXPECT_FLOAT_EQ(width(c.start), c.start_width);
  EXPECT_FLOAT_EQ(width("Cancel"), 100);

  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(m()->*c.flag, 0);
  frames();
  EXPECT_FALSE(has(c.text));

  // A flag cleared elsewhere closes it as well.
  c.request(m());
  frames();
  ASSERT_TRUE(has(c.text));
  // Written directly to the model, with no button involved, so the dialog has to notice the change
  // by itself.
  m()->*c.flag = 0;
  frames();
  EXPECT_FALSE(has(c.text));

  // Without a disc the start button reports it and starts nothing.
  c.request(m());
  ASSERT_TRUE(click(c.start));
  EXPECT_EQ(m()->*c.flag, 0);
  EXPECT_STREQ(m()->status_text, c.no_disc_status);
  // The status text alone would not prove that no job was started.
  EXPECT_EQ(m()->job_running, 0);
  frames();
  EXPECT_FALSE(has(c.text));
}

// The row name becomes part of the test name, so it must be unique and use just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Dialogs, FmvRebuild, ::testing::ValuesIn(kRebuilds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
