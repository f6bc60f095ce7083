/*
 * Covers the game panel, the BIOS panel, the save and password rows, the memory card panel and the
 * text helpers that shorten labels. Tests work on real files in a temporary folder and draw panels
 * in a headless window, reading the results from the journal, the model and the files. File
 * choices take one of two paths: with no desktop dialog, Browse opens the built-in browser in
 * g_picker, whose completion a test can call itself; fake_dialog() instead supplies a script that
 * answers at once. Descriptor fields must be set before init().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "launcher/services/crc32.h"
#include "launcher/frame/launcher_backend.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/launcher_panels.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/platform/launcher_textures.h"
#include "support/gba_descriptor.h"
#include "support/imgui_headless.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

using halvern::test::HeadlessImGui;

// A file that cannot be opened reads as an empty string, so a comparison with expected contents
// fails instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces an existing file. The stream is a temporary that closes at the end of the statement, so
// the contents are written out before the next line of a test. The folder has to exist.
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// This game's model over a folder of our own, with no desktop dialog on PATH unless a test puts
// a fake zenity there.
class GamePages : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/halvern_pages_XXXXXX";
    root_ = mkdtemp(tmpl);
    // This folder is not created, so a search of PATH finds no dialog program, whatever the
    // machine has installed.
    env_.set("PATH", (root_ / "nobin").c_str());
    env_.set("HOME", root_.c_str());
    env_.set("DISPLAY", nullptr);
    env_.set("WAYLAND_DISPLAY", nullptr);
    env_.set("RECOMP_DISC_HINT", nullptr);
    // The browser's state and the failure flag are global. A browser left open or a failure
    // remembered from another test would change which path Browse takes.
    g_picker = BuiltinPicker{};
    g_native_picker_failed = false;
    g_boxart = LauncherTexture{};
    // The descriptor gets a plain pointer to the path, so the string lives in the fixture.
    save_ = (root_ / "orvikan.sav").string();
    config_ = gba_descriptor();
    config_.save_path = save_.c_str();
    rom_good_ = root_ / "orvikan.gba";
    spit(rom_good_, "GOOD CARTRIDGE");
    // 14 is the length of the text without its terminator, the same bytes that spit() put into the
    // file. That makes this image the one that verifies.
    config_.rom_crc32 = lanternui_crc32_compute("GOOD CARTRIDGE", 14);
    config_.has_rom_crc32 = 1;
  }
  void TearDown() override {
    g_picker = BuiltinPicker{};
    g_native_picker_failed = false;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void init() { launcher_model_init(model_.get(), settings_.get(), &config_, nullptr); }

  // A fake desktop dialog that answers with reply.
  void fake_dialog(const std::string& reply) {
    // The reply travels in an environment variable and not in the script, so a path needs no shell
    // quoting. Exit status 0 means that the user accepted.
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    spit(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$FAKE_REPLY\"\nexit 0\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    // PATH holds just this folder. The script still runs because its shell is named by an absolute
    // path and printf is built into the shell.
    env_.set("PATH", bin.c_str());
    // SetUp removed both display variables. One has to be present for the launcher to try a
    // desktop dialog; the script does not connect to it.
    env_.set("DISPLAY", ":93");
    env_.set("FAKE_REPLY", reply.c_str());
  }

  std::function<void()> in_window(void (*panel)(LauncherModel*, const LauncherTheme&), float w = 540) {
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

  fs::path root_;
  ScopedEnv env_;
  std::string save_;
  fs::path rom_good_;
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_;
};

// ---------------------------------------------------------------------------------------------
// Game panel

TEST_F(GamePages, VerdictLineFollowsTheLoadedImage) {
  init();
  const fs::path other = root_ / "other.gba";
  spit(other, "SOME OTHER GAME");
  // The order matters: a fresh model has no image, so that case comes first and the later ones
  // load theirs over it. The good image verifies by its checksum, the other one differs.
  struct Case {
    const char* rom;  // null: none loaded
    const char* line;
    const char* absent[2];
  } cases[] = {
      {nullptr, "No ROM loaded", {"ROM verified", "ROM not recognized"}},
      {"orvikan.gba", "ROM verified", {"No ROM loaded", "ROM not recognized"}},
      {"other.gba", "ROM not recognized", {"ROM verified", "No ROM loaded"}},
  };
  for (const Case& c : cases) {
    if (c.rom) launcher_model_set_rom(model_.get(), (root_ / c.rom).c_str());
    ui_.frame(in_window(panel_game_draw));
    EXPECT_TRUE(has(c.line)) << c.line;
    for (const char* a : c.absent) EXPECT_FALSE(has(a)) << c.line << " / " << a;
    if (c.rom) {
      EXPECT_TRUE(has(c.rom)) << "the File row shows the image's name";
    }
    EXPECT_TRUE(has("[placeholder cartridge]")) << "no box art: the drawn cartridge";
  }
}

TEST_F(GamePages, BrowseOpensThePickerWithTheProfilesPatterns) {
  init();
  // Browse leaves the request in g_picker: title, patterns and filter text come from the console's
  // profile, as the checks below show.
  ASSERT_TRUE(ui_.click("Browse For ROM", in_window(panel_game_draw)));
  ASSERT_TRUE(g_picker.open) << "no desktop dialog: the built-in browser";
  EXPECT_STREQ(g_picker.title, "Select ROM");
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.gba", "*.agb", "*.bin"}));
  EXPECT_EQ(g_picker.filter_label, "Game Boy Advance ROM (.gba)");
  // No desktop dialog: the hint and the built-in button are offered under Browse.
  EXPECT_TRUE(has("No desktop file picker (zenity/kdialog) found."));
  EXPECT_TRUE(has("Browse For ROM (built-in)"));
  // The completion loads what was chosen and ignores a cancel.
  g_picker.completion(nullptr);
  // The completion is called directly, as the browser would do. A null path stands for a cancel
  // and must leave the model without an image.
  EXPECT_FALSE(model_->rom_loaded);
  g_picker.completion(rom_good_.c_str());
  EXPECT_TRUE(model_->rom_loaded);
  EXPECT_TRUE(launcher_model_rom_verified(model_.get()));
}

TEST_F(GamePages, LabelsAreCutAtTheirLengthsWithoutSplittingCharacters) {
  init();
  // 40 bytes of noun plus UTF-8 so a cut lands inside a character.
  const std::string noun = std::string(36, 'N') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  model_->media_noun = noun.c_str();
  // A converter makes the Browse button offer SBI files too, which adds the suffix to its label.
  // The unary plus turns the lambda into a plain function pointer.
  model_->sbi_convert = +[](const char*, const char*, char*, size_t, char*, size_t) { return 0; };
  ui_.frame(in_window(panel_game_draw));
  const LauncherJournalItem* browse = nullptr;
  const LauncherJournalItem* builtin = nullptr;
  // Both labels share a beginning. The main button is drawn first, so the first match is that one
  // and the next is the built-in button.
  for (const LauncherJournalItem& it : ui_.journal().items) {
    if (it.label.rfind("Browse For ", 0) != 0) continue;
    (browse ? builtin : browse) = &it;
  }
  ASSERT_NE(browse, nullptr);
  ASSERT_NE(builtin, nullptr);
  // "Browse For " takes 11 bytes, so a limit of 47 leaves 36 for the noun, which is just the run
  // of N's. The built-in label has room for 52 and takes the accented part as well.
  EXPECT_LE(browse->label.size(), 47u);
  EXPECT_LE(builtin->label.size(), 63u);
  EXPECT_EQ(browse->label.find(" / SBI"), std::string::npos) << "no room left for the suffix";
  EXPECT_EQ(builtin->label.find("SBI"), std::string::npos) << "never on the built-in button";
  for (const std::string* l : {&browse->label, &builtin->label}) {
    ASSERT_FALSE(l->empty());
    const unsigned char last = static_cast<unsigned char>(l->back());
    EXPECT_FALSE(last >= 0xC0) << "a lead byte without its continuation: " << *l;
    // The label ends in a continuation byte. The accented letter is C3 A9, so the byte before it
    // must be its lead byte C3.
    if ((last & 0xC0) == 0x80) {
      EXPECT_EQ(static_cast<unsigned char>((*l)[l->size() - 2]), 0xC3);
    }
  }
  // A short noun keeps the whole suffix.
  model_->media_noun = nullptr;
  // Without a noun the text falls back to "ROM", in the headline as well as on the buttons.
  ui_.frame(in_window(panel_game_draw));
  EXPECT_TRUE(has("Browse For ROM / SBI"));
  EXPECT_TRUE(has("Browse For ROM (built-in)"));
  EXPECT_TRUE(has("No ROM loaded"));
}

TEST_F(GamePages, RomPickRequestPatternsAndStartPath) {
  init();
  // The null entry in the middle is skipped and does not end the list, so the pattern behind it
  // survives. The empty title is replaced by a default.
  const char* pats[] = {"*.gba", nullptr, "*.bin"};
  PickRequest r = rom_pick_request(model_.get(), "", pats, 3, "Label", true);
  EXPECT_EQ(r.title, "Select game file");
  EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.gba", "*.bin"}));
  EXPECT_EQ(r.filter_label, "Label");
  EXPECT_TRUE(r.embedded);
  EXPECT_EQ(r.start_folder, "");
  // The count still says 3, but a null array must not be read.
  r = rom_pick_request(model_.get(), "T", nullptr, 3, nullptr, false);
  EXPECT_TRUE(r.patterns.empty());
  EXPECT_TRUE(r.filter_label.empty());

  const fs::path hint = root_ / "hint.gba";
  spit(hint, "x");
  // The start path is the first of these that is an existing file: the remembered image, then the
  // hint from the environment. If neither is, it stays empty and the browser picks its own folder.
  struct Case {
    std::string rom_path, env;
    std::string want;
  } cases[] = {
      {rom_good_.string(), hint.string(), rom_good_.string()},
      {(root_ / "gone.gba").string(), hint.string(), hint.string()},
      {"", hint.string(), hint.string()},
      {"", root_.string(), ""},  // a folder is no hint
      {(root_ / "gone.gba").string(), "", ""},
  };
  for (const Case& c : cases) {
    // Written into the model directly, because a path to a file that is gone is just what some
    // cases need.
    std::snprintf(model_->rom_path, sizeof model_->rom_path, "%s", c.rom_path.c_str());
    env_.set("RECOMP_DISC_HINT", c.env.empty() ? nullptr : c.env.c_str());
    EXPECT_EQ(rom_pick_request(model_.get(), "T", pats, 3, nullptr, false).start_folder, c.want)
        << c.rom_path << " / " << c.env;
  }
}

TEST_F(GamePages, BoxArtWiderThanThePanelKeepsItsAspect) {
  init();
  // A texture twice as wide as it is high, and much wider than the panel.
  g_boxart = LauncherTexture{7, 1000, 500};
  ui_.frame(in_window(panel_game_draw, 420));
  const LauncherJournalItem* art = find("[box art]");
  ASSERT_NE(art, nullptr);
  EXPECT_FALSE(has("[placeholder cartridge]"));
  const float w = art->x1 - art->x0, h = art->y1 - art->y0;
  EXPECT_LT(w, 420.0f);
  // The height has to shrink along with the width. In a 420 pixel window the art is narrower than
  // 420, so at 2 to 1 it is less than 210 high.
  EXPECT_NEAR(w / h, 2.0f, 0.02f);
  EXPECT_LT(h, 248.0f) << "scaled down below the reserved height";
  // TearDown does not reset this global, so the test does it here.
  g_boxart = LauncherTexture{};
}

// ---------------------------------------------------------------------------------------------
// System (BIOS) panel

TEST_F(GamePages, SystemPanelAsksForTheRetailBios) {
  init();
  ui_.frame(in_window(panel_system_draw));
  EXPECT_TRUE(has("Retail GBA BIOS required"));
  EXPECT_FALSE(has("Clear")) << "nothing to clear";
  ASSERT_TRUE(ui_.click("Browse", in_window(panel_system_draw)));
  ASSERT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Select Game Boy Advance BIOS (gba_bios.bin)");
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
  EXPECT_EQ(g_picker.filter_label, "BIOS image (.bin .rom)");
  g_picker.completion(nullptr);
  EXPECT_EQ(model_->settings.bios_path[0], 0) << "a cancel chooses nothing";

  const fs::path bios = root_ / "gba_bios.bin";
  // 16384 bytes are 16 KB, the size of a Game Boy Advance BIOS. The contents do not matter, as
  // this descriptor has no check of its own set by the test.
  spit(bios, std::string(16384, '\0'));
  launcher_model_request_bios_path(model_.get(), bios.c_str());
  ASSERT_STREQ(model_->settings.bios_path, bios.c_str());
  ui_.frame(in_window(panel_system_draw));
  EXPECT_FALSE(has("Retail GBA BIOS required"));
  // A long path may lose its beginning to fit the row, so the test looks for a label that ends in
  // the 12 characters of the file name.
  bool shown = false;
  for (const LauncherJournalItem& it : ui_.journal().items)
    shown |= it.label.size() > 12 && it.label.compare(it.label.size() - 12, 12, "gba_bios.bin") == 0;
  EXPECT_TRUE(shown) << "the chosen path";
  ASSERT_TRUE(ui_.click("Clear", in_window(panel_system_draw)));
  EXPECT_EQ(model_->settings.bios_path[0], 0);
  ui_.frame(in_window(panel_system_draw));
  EXPECT_TRUE(has("Retail GBA BIOS required"));
}

// The BIOS browser opens at the BIOS's own path, or at a folder with nothing chosen: never at
// the cartridge, which Enter would then take as the BIOS (a ".bin" cartridge passes the filter).
TEST_F(GamePages, BiosPickerNeverStartsAtTheCartridge) {
  init();
  const fs::path cart = root_ / "cart" / "orvikan.bin";
  const fs::path bios = root_ / "bios" / "gba_bios.bin";
  fs::create_directories(cart.parent_path());
  fs::create_directories(bios.parent_path());
  spit(cart, "GOOD CARTRIDGE");
  spit(bios, std::string(16384, '\0'));
  // The folder falls back in steps: the BIOS's own folder while it exists, even if the file is
  // gone, and after that the cartridge's folder. The name field is filled just in the first case,
  // where the BIOS itself exists.
  const struct {
    const char* name;
    fs::path bios_path;  // the remembered BIOS
    fs::path folder;
    std::string chosen;  // the name field
  } cases[] = {
      {"BIOS chosen", bios, bios.parent_path(), bios.string()},
      {"BIOS gone", root_ / "bios" / "gone.bin", bios.parent_path(), ""},
      {"BIOS and its folder gone", root_ / "gone" / "gba_bios.bin", cart.parent_path(), ""},
      {"no BIOS", "", cart.parent_path(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcher_model_set_rom(model_.get(), cart.c_str());
    ASSERT_STREQ(model_->rom_path, cart.c_str());
    // Set directly, since a missing file could not be chosen through the panel.
    std::snprintf(model_->settings.bios_path, sizeof model_->settings.bios_path, "%s", c.bios_path.c_str());
    request_bios_picker(model_.get(), "Select Game Boy Advance BIOS (gba_bios.bin)", false);
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(fs::path(g_picker.folder), c.folder);
    EXPECT_EQ(std::string(g_picker.name), c.chosen);
    if (c.chosen.empty()) {
      // Enter in the opened browser chooses nothing, and least of all the cartridge.
      auto modal = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 860));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_builtin_picker_modal(model_.get(), ui_.theme());
        ImGui::End();
      };
      // The modal needs to be open and drawn before it can react to a key.
      for (int i = 0; i < 2; ++i) ui_.frame(modal);
      HeadlessImGui::key(SDL_SCANCODE_RETURN, true);
      ui_.frame(modal);
      HeadlessImGui::key(SDL_SCANCODE_RETURN, false);
      ui_.frame(modal);
      // With an empty name field Enter keeps the browser open and shows a message instead of
      // completing, so the BIOS path keeps the value it had.
      EXPECT_TRUE(g_picker.open);
      EXPECT_STREQ(g_picker.message, "Select an existing file matching: BIOS image (.bin .rom)");
      EXPECT_STRNE(model_->settings.bios_path, cart.c_str());
    }
    // The next case must start with a closed browser, or its check that the request opened one
    // would prove nothing.
    g_picker = BuiltinPicker{};
  }
}

// The game's check: a file named *good* is the retail BIOS, any other is refused with a reason.
int verify_named_good(const char* path, RecompLauncherCBiosVerify* out) {
  *out = RecompLauncherCBiosVerify{};
  // With no path the result is not accepted and carries a message. The panel must not show that as
  // a refusal, because nothing was chosen.
  if (!path || !*path) {
    std::snprintf(out->message, sizeof out->message, "Retail Game Boy Advance BIOS required (16 KB).");
    return 1;
  }
  // The return value is 1 on each path through this function. The verdict itself travels in
  // accepted, and the reason in message.
  out->accepted = std::strstr(path, "good") != nullptr;
  std::snprintf(out->message, sizeof out->message, "%s",
                out->accepted ? "Retail Game Boy Advance BIOS verified (16 KB)." : "BIOS SHA-1 mismatch: got 1234");
  return 1;
}

TEST_F(GamePages, ARefusedBiosSaysWhyUntilAnotherChoice) {
  config_.verify_bios = &verify_named_good;
  init();
  const fs::path wrong = root_ / "wrong.bin", good = root_ / "good.bin";
  spit(wrong, std::string(16384, '\1'));
  spit(good, std::string(16384, '\0'));
  const LauncherTheme& t = ui_.theme();
  // Clicks Browse as a user would, then calls the completion in place of choosing in the browser.
  // The reset closes the browser, so the next pick starts from the panel again.
  auto pick = [&](const fs::path& file) {
    ASSERT_TRUE(ui_.click("Browse", in_window(panel_system_draw)));
    ASSERT_TRUE(g_picker.open);
    g_picker.completion(file.c_str());
    g_picker = BuiltinPicker{};
  };
  // Finding the text is not enough: it also has to be drawn in the theme's warning colour. The
  // frame comes first because the journal may still hold the state before the pick.
  auto reason_shown = [&](const char* text) {
    ui_.frame(in_window(panel_system_draw));
    const LauncherJournalItem* item = find(text);
    return item && HeadlessImGui::drew_colour(item, t.warn);
  };
  ui_.frame(in_window(panel_system_draw));
  EXPECT_FALSE(has("Retail Game Boy Advance BIOS required (16 KB).")) << "nothing chosen is no refusal";

  pick(wrong);
  // A refused file does not get into the settings, so the panel goes on asking for a BIOS and
  // shows the reason beside the request.
  EXPECT_EQ(model_->settings.bios_path[0], 0);
  EXPECT_TRUE(has("Retail GBA BIOS required"));
  EXPECT_TRUE(reason_shown("wrong.bin: BIOS SHA-1 mismatch: got 1234"));
  // A cancelled pick is no choice: the reason stays.
  ASSERT_TRUE(ui_.click("Browse", in_window(panel_system_draw)));
  g_picker.completion(nullptr);
  g_picker = BuiltinPicker{};
  EXPECT_TRUE(reason_shown("wrong.bin: BIOS SHA-1 mismatch: got 1234"));

  pick(good);
  ASSERT_STREQ(model_->settings.bios_path, good.c_str());
  // Accepting a file removes the old reason, and the message of the successful check is not shown
  // either.
  ui_.frame(in_window(panel_system_draw));
  EXPECT_FALSE(has("wrong.bin: BIOS SHA-1 mismatch: got 1234"));
  EXPECT_FALSE(has("Retail Game Boy Advance BIOS verified (16 KB).")) << "an accepted BIOS needs no note";

  // Refused over a good one: the good one stays, the reason shows under it.
  pick(wrong);
  ASSERT_STREQ(model_->settings.bios_path, good.c_str());
  EXPECT_TRUE(reason_shown("wrong.bin: BIOS SHA-1 mismatch: got 1234"));
  // Clear removes the chosen BIOS and the reason that belonged to the refused pick.
  ASSERT_TRUE(ui_.click("Clear", in_window(panel_system_draw)));
  ui_.frame(in_window(panel_system_draw));
  EXPECT_FALSE(has("wrong.bin: BIOS SHA-1 mismatch: got 1234"));
}

TEST_F(GamePages, AWrongRememberedBiosIsMarkedWithItsReason) {
  config_.verify_bios = &verify_named_good;
  const fs::path wrong = root_ / "wrong.bin";
  spit(wrong, std::string(16384, '\1'));
  // Filled in before init(), this is a path remembered in the settings from an earlier run. It
  // goes through no pick, so its check happens without one.
  std::snprintf(settings_->bios_path, sizeof settings_->bios_path, "%s", wrong.c_str());
  init();
  ASSERT_STREQ(model_->settings.bios_path, wrong.c_str());
  ui_.frame(in_window(panel_system_draw));
  // The path stays in the settings and is marked in place. The reason has no file name in front,
  // unlike the one for a refused pick.
  const LauncherJournalItem* item = find("BIOS SHA-1 mismatch: got 1234");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(HeadlessImGui::drew_colour(item, ui_.theme().warn));
}

TEST_F(GamePages, LongBiosPathLosesItsBeginning) {
  init();
  // Over 300 characters, more than the row can hold. The file does not need to exist for its path
  // to be shown.
  const std::string path = "/very/" + std::string(300, 'd') + "/gba_bios.bin";
  std::snprintf(model_->settings.bios_path, sizeof model_->settings.bios_path, "%s", path.c_str());
  ui_.frame(in_window(panel_system_draw));
  // The shown label starts with an ellipsis, the three bytes E2 80 A6. It replaces the front of
  // the path, so the file name at the end stays readable and the text stops before the Browse
  // button.
  const LauncherJournalItem* shown = nullptr;
  for (const LauncherJournalItem& it : ui_.journal().items)
    if (it.label.rfind("\xE2\x80\xA6", 0) == 0) shown = &it;
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown->label.find("gba_bios.bin"), std::string::npos);
  EXPECT_LT(shown->x1, find("Browse")->x0);
}

TEST_F(GamePages, SettingsViewShowsTheSystemPanel) {
  init();
  // View 1 is the settings page. draw_ui() draws the launcher by the current view, which shows
  // that the panel is reachable there and not just when called directly.
  launcher_model_set_view(model_.get(), 1);
  ui_.frame([&] { draw_ui(model_.get(), ui_.theme(), 1100); });
  EXPECT_TRUE(has("Retail GBA BIOS required"));
}

// ---------------------------------------------------------------------------------------------
// Save row

TEST_F(GamePages, SaveRowWithoutASave) {
  init();
  ui_.frame(in_window(panel_game_draw));
  EXPECT_TRUE(has("no save yet"));
  ASSERT_TRUE(has("Clear"));
  // There is nothing to delete, but an import can create the save, so that button stays enabled.
  EXPECT_FALSE(find("Clear")->enabled);
  EXPECT_TRUE(find("Import")->enabled);
}

// The save row is drawn every frame: a FIFO at the save path must not freeze the window, and
// neither it nor a folder is a save.
TEST_F(GamePages, SaveRowShowsNoSaveForAFifoOrAFolder) {
  init();
  // Opening a FIFO for reading waits until something opens it for writing. The size therefore has
  // to be found without such an open, or this test would hang here.
  ASSERT_EQ(mkfifo(save_.c_str(), 0600), 0);
  EXPECT_EQ(save_file_size(save_.c_str()), -1);
  ui_.frame(in_window(panel_game_draw));
  EXPECT_TRUE(has("no save yet"));
  // The same path serves for all three cases, so the old entry goes before the next is created.
  fs::remove(save_);
  fs::create_directory(save_);
  EXPECT_EQ(save_file_size(save_.c_str()), -1);
  ui_.frame(in_window(panel_game_draw));
  EXPECT_TRUE(has("no save yet"));
  // A device exists but is not a regular file, and gets the same -1 as a missing save.
  EXPECT_EQ(save_file_size("/dev/null"), -1);
  fs::remove(save_);
  spit(save_, "12345");
  EXPECT_EQ(save_file_size(save_.c_str()), 5);
}

TEST_F(GamePages, EmptySaveFileCountsAsASave) {
  init();
  spit(save_, "");
  ui_.frame(in_window(panel_game_draw));
  // Size 0 is a valid result, distinct from the -1 for no save. The row must test for a negative
  // size and not for zero.
  EXPECT_TRUE(has("orvikan.sav"));
  EXPECT_TRUE(find("Clear")->enabled);
}

TEST_F(GamePages, ClearKeepsABackupAndRemovesTheSave) {
  init();
  spit(save_, "OLD SAVE");
  // The old contents have to be in the backup by the time the save is gone, so a click by mistake
  // can be undone by hand.
  ASSERT_TRUE(ui_.click("Clear", in_window(panel_game_draw)));
  EXPECT_FALSE(fs::exists(save_));
  EXPECT_EQ(slurp(save_ + ".bak"), "OLD SAVE");
  ui_.frame(in_window(panel_game_draw));
  EXPECT_TRUE(has("no save yet"));
}

TEST_F(GamePages, ImportReplacesTheSaveAndNumbersItsBackups) {
  init();
  spit(save_, "FIRST");
  const fs::path a = root_ / "a.srm", b = root_ / "b.srm";
  spit(a, "SECOND");
  spit(b, "THIRD");
  // With a desktop dialog available the click runs it and finishes the import, so the files can be
  // checked right after, without another frame.
  fake_dialog(a.string());
  ASSERT_TRUE(ui_.click("Import", in_window(panel_game_draw)));
  EXPECT_EQ(slurp(save_), "SECOND");
  EXPECT_EQ(slurp(save_ + ".bak"), "FIRST");
  fake_dialog(b.string());
  ASSERT_TRUE(ui_.click("Import", in_window(panel_game_draw)));
  EXPECT_EQ(slurp(save_), "THIRD");
  EXPECT_EQ(slurp(save_ + ".bak"), "FIRST") << "an older backup is never overwritten";
  // The second import finds .bak taken by FIRST and moves on to .bak.1 for SECOND. Backups
  // therefore run from oldest to newest.
  EXPECT_EQ(slurp(save_ + ".bak.1"), "SECOND");
}

TEST_F(GamePages, ImportRefusesTheSaveItself) {
  init();
  spit(save_, "PRECIOUS");
  // Copying a file onto itself could truncate it before it is read. The refusal comes before the
  // backup step, as the missing .bak shows.
  fake_dialog(save_);
  ASSERT_TRUE(ui_.click("Import", in_window(panel_game_draw)));
  EXPECT_EQ(slurp(save_), "PRECIOUS");
  EXPECT_FALSE(fs::exists(save_ + ".bak"));
  // A link to the save is the save too.
  const fs::path link = root_ / "link.sav";
  // The link has a path of its own, so comparing the two path texts would not catch it. The files
  // behind the paths have to be compared.
  fs::create_symlink(save_, link);
  fake_dialog(link.string());
  ASSERT_TRUE(ui_.click("Import", in_window(panel_game_draw)));
  EXPECT_EQ(slurp(save_), "PRECIOUS");
}

TEST_F(GamePages, ImportCreatesAMissingSave) {
  init();
  const fs::path a = root_ / "a.sav";
  spit(a, "NEW");
  fake_dialog(a.string());
  ASSERT_TRUE(ui_.click("Import", in_window(panel_game_draw)));
  EXPECT_EQ(slurp(save_), "NEW");
  // There was nothing to preserve, so no backup appears.
  EXPECT_FALSE(fs::exists(save_ + ".bak"));
}

TEST_F(GamePages, LongSaveNameIsShortenedFromTheEnd) {
  save_ = (root_ / (std::string(90, 'x') + "_long_name.sav")).string();
  // The string was assigned anew, which can move its buffer, so the pointer in the descriptor is
  // taken again before init().
  config_.save_path = save_.c_str();
  init();
  spit(save_, "S");
  ui_.frame(in_window(panel_game_draw, 540));
  // The row shows the file name without its folder, hence the search for a label that starts with
  // the x's. Here the end is cut, unlike the BIOS path, and the last three bytes are the ellipsis.
  const LauncherJournalItem* name = nullptr;
  for (const LauncherJournalItem& it : ui_.journal().items)
    if (it.label.rfind("xxx", 0) == 0) name = &it;
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->label.substr(name->label.size() - 3), "\xE2\x80\xA6");
  EXPECT_LT(name->x1, find("Import")->x0);
}

TEST_F(GamePages, PasswordRowEditsAndCancels) {
  const std::string pw = (root_ / "password.txt").string();
  config_.password_text_path = pw.c_str();
  // Without a save path there is no save row, so the panel's row for text is the one under test.
  // pw is a local that lives until the model is no longer drawn.
  config_.save_path = nullptr;
  init();
  ui_.frame(in_window(panel_game_draw));
  EXPECT_TRUE(has("Password"));
  EXPECT_TRUE(has("(Not set)"));
  EXPECT_FALSE(has("Import")) << "no save-file row without a save";
  ASSERT_TRUE(ui_.click("Edit", in_window(panel_game_draw)));
  // Editing swaps the Edit button for Cancel on the next draw, and Cancel swaps it back.
  ui_.frame(in_window(panel_game_draw));
  EXPECT_TRUE(has("Cancel"));
  EXPECT_FALSE(has("Edit"));
  ASSERT_TRUE(ui_.click("Cancel", in_window(panel_game_draw)));
  ui_.frame(in_window(panel_game_draw));
  EXPECT_TRUE(has("Edit"));
  EXPECT_FALSE(has("Cancel"));
}

// ---------------------------------------------------------------------------------------------
// Save panel with memory cards (a PlayStation descriptor)

class MemcardPanel : public GamePages {
 protected:
  // Takes the folder and the globals from the base fixture but replaces its GBA descriptor. Unlike
  // the base it also calls init(), so its tests start with a finished model.
  void SetUp() override {
    GamePages::SetUp();
    config_ = RecompLauncherCConfig{};
    config_.title = "Disc game";
    config_.system_id = "psx";
    config_.platform = "PLAYSTATION";
    config_.players = 2;
    init();
    ASSERT_NE(model_->profile, nullptr);
    // Kind 2 is the memory card panel. If the profile had another kind, the tests below would look
    // for columns that are not drawn.
    ASSERT_EQ(model_->profile->save_kind, 2);
  }
  int count(const char* label) const {
    int n = 0;
    for (const LauncherJournalItem& it : ui_.journal().items) n += it.label == label;
    return n;
  }
};

TEST_F(MemcardPanel, ColumnsSitSideBySideOnlyWhenTheyFit) {
  EXPECT_EQ(avail_save(model_.get()), 1);
  ui_.frame(in_window(panel_save_draw, 700));
  // The second frame uses the sizes measured in the first, so the positions compared below are
  // settled.
  ui_.frame(in_window(panel_save_draw, 700));
  ASSERT_EQ(count("Enabled"), 2);
  const LauncherJournalItem* first = find("Enabled");
  // Just a start value that is not null; the loop replaces it with the other "Enabled" box.
  const LauncherJournalItem* second = &ui_.journal().items.back();
  for (const LauncherJournalItem& it : ui_.journal().items)
    if (it.label == "Enabled" && &it != first) second = &it;
  EXPECT_GT(second->x0, first->x0 + 250) << "side by side";
  EXPECT_NEAR(second->y0, first->y0, 1.0f);
  EXPECT_TRUE(has("Memory Card 1"));
  EXPECT_TRUE(has("Memory Card 2"));

  ui_.frame(in_window(panel_save_draw, 560));
  ui_.frame(in_window(panel_save_draw, 560));
  // The journal has been filled again, so the items are looked up anew and not reused from the
  // wide layout. At 560 pixels the columns go below each other: same x, larger y.
  first = find("Enabled");
  for (const LauncherJournalItem& it : ui_.journal().items)
    if (it.label == "Enabled" && &it != first) second = &it;
  EXPECT_NEAR(second->x0, first->x0, 1.0f) << "stacked";
  EXPECT_GT(second->y0, first->y1);
}

TEST_F(MemcardPanel, EnabledTogglesTheCard) {
  const int before = model_->settings.memcard_enabled[0];
  ASSERT_TRUE(ui_.click("Enabled", in_window(panel_save_draw, 700)));
  // Compared as yes or no, since any nonzero value means enabled.
  EXPECT_NE(model_->settings.memcard_enabled[0] != 0, before != 0);
}

TEST_F(MemcardPanel, CardNameAndUsageComeFromTheCardFile) {
  // A card image whose directory marks blocks 1 and 3 used.
  std::string card(128 * 1024, '\0');
  // The image starts with the letters MC. Directory entry n, for block n, begins at n * 128, and
  // its first byte tells whether the block is used: 0x51 and 0x53 both count, the zeros elsewhere
  // do not.
  card[0] = 'M';
  card[1] = 'C';
  card[1 * 128] = 0x51;
  card[3 * 128] = 0x53;
  const fs::path path = root_ / "slot1.mcd";
  spit(path, card);
  launcher_model_set_memcard_path(model_.get(), 0, path.c_str());
  model_->settings.memcard_enabled[0] = 1;
  ui_.frame(in_window(panel_save_draw, 700));
  EXPECT_TRUE(has("slot1.mcd"));
  // Blocks 1 and 3 are used out of 15. The card has 16 blocks, and the first holds the directory.
  EXPECT_TRUE(has("2 / 15"));
  EXPECT_TRUE(has("0 / 15")) << "the second, empty card";
}

// ---------------------------------------------------------------------------------------------
// Text helpers

TEST(PageText, Utf8CopyNeverSplitsACharacter) {
  // size counts the terminator, so a buffer of 4 has room for three bytes. A character that would
  // not fit whole is dropped with all its bytes, even if that leaves the text empty.
  struct Case {
    const char* in;
    size_t size;
    const char* want;
  } cases[] = {
      {"abc", 8, "abc"},
      {"abcdef", 4, "abc"},
      {"ab\xC3\xA9", 4, "ab"},              // é would need bytes 3 and 4
      {"ab\xE2\x80\xA6z", 5, "ab"},         // … cut after its second byte
      {"ab\xE2\x80\xA6z", 6, "ab\xE2\x80\xA6"},
      {"\xF0\x9F\x98\x80x", 4, ""},         // a four-byte character that does not fit
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    // Filling the buffer first means that a missing terminator would show up as trailing Q's.
    std::memset(out, 'Q', sizeof out);
    utf8_copy_cut(out, c.size, c.in);
    EXPECT_STREQ(out, c.want) << c.in << " in " << c.size;
  }
}

TEST(PageText, ElideRightFitsOrShowsTheEllipsisAlone) {
  HeadlessImGui ui;
  // Text can be measured just while ImGui has a current font, so the checks run inside a frame.
  ui.frame([] {
    EXPECT_EQ(elide_right("short", 1000), "short");
    const std::string cut = elide_right("a rather long file name.sav", 120);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, 120.0f);
    // The cut must not take off far more than needed: one more character has to bring the text to
    // within 30 pixels of the limit.
    EXPECT_GT(ImGui::CalcTextSize((cut.substr(0, cut.size() - 3) + "x\xE2\x80\xA6").c_str()).x, 120.0f - 30);
    EXPECT_EQ(cut.rfind("a r", 0), 0u) << cut;
    // Not even the ellipsis fits into one pixel. It is returned all the same, so a shortened name
    // does not vanish.
    EXPECT_EQ(elide_right("wide", 1), "\xE2\x80\xA6");
    // Multi-byte names are cut between characters.
    const std::string u = elide_right("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 30);
    // The characters take two bytes, so one starts at each even offset, where C3 must stand. The
    // bound leaves out the three bytes of the ellipsis at the end.
    for (size_t i = 0; i + 3 < u.size(); i += 2) EXPECT_EQ(static_cast<unsigned char>(u[i]), 0xC3) << u;
  });
}

}  // namespace
