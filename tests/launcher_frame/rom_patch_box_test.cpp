// View 4's ROM PATCH box and the PLAY path through it: a patch that cannot be prepared sends the
// user to the box, a mod plan that fails keeps the launcher where it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/frame/launcher_backend.h"
#include "launcher/model/launcher_mod_callbacks.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/services/sha1.h"
#include "support/gba_descriptor.h"
#include "support/imgui_headless.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

using halvern::test::HeadlessImGui;

// SHA-1 gives 20 bytes, which become 40 hex digits, so the text buffer holds 41 characters with
// the terminator.
std::string sha1_of(const std::string& bytes) {
  u8 digest[20];
  char hex[41];
  lanternui_sha1_compute(bytes.data(), bytes.size(), digest);
  lanternui_sha1_hex(digest, hex);
  return hex;
}

// A ROM whose digest the descriptor accepts, one IPS patch for it and the patch cache folder;
// no desktop dialog program, so choosing a file opens the built-in browser.
class RomPatchBox : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/halvern_patchbox_XXXXXX";
    root_ = mkdtemp(tmpl);
    // The folder nobin is never created, so a search of PATH finds no program at all, whatever the
    // machine has installed.
    env_.set("PATH", (root_ / "nobin").c_str());
    // The picker is one global shared by every test in the program, so it is reset here and again
    // in TearDown; otherwise a browser left open by one test would still be open in the next.
    g_picker = BuiltinPicker{};
    const std::string rom_bytes(64 * 1024, '\x11');
    rom_ = write("orvikan.gba", rom_bytes);
    rom_sha1_ = sha1_of(rom_bytes);
    // The descriptor's list holds a bare pointer into rom_sha1_, and rom_patch_cache_dir below
    // points into cache_ the same way. Neither string may be changed once the configuration is in
    // use.
    sha1_list_[0] = rom_sha1_.c_str();
    // The length is given because the patch contains zero bytes, where a plain C string would end.
    // It adds up as 5 for PATCH, 3 for the offset, 2 for the size, 5 for HELLO and 3 for EOF, 18
    // in all. The single record writes 5 bytes at offset 0x10, so bytes 16 to 20 of the ROM become
    // HELLO.
    patch_ = write("translation.ips", std::string("PATCH\x00\x00\x10\x00\x05HELLOEOF", 18));
    cache_ = (root_ / "cache").string();
    fs::create_directories(cache_);
    config_ = gba_descriptor();
    // With no BIOS required, what PLAY does in these tests depends on the ROM, the patch and the
    // mods.
    config_.bios_required = 0;
    config_.rom_sha1 = sha1_list_;
    config_.rom_sha1_count = 1;
    config_.offers_rom_patch = 1;
    config_.rom_patch_cache_dir = cache_.c_str();
  }
  void TearDown() override {
    g_picker = BuiltinPicker{};
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be removed does not fail the
    // test.
    fs::remove_all(root_, ec);
  }
  std::string write(const char* name, const std::string& bytes) {
    const fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // Tests change config_ before calling this, because the model is set up from it here. The mod
  // table is the exception: tests put it into the model afterwards.
  void init(const char* rom) { launcher_model_init(model_.get(), settings_.get(), &config_, rom); }
  void draw() { draw_ui(model_.get(), ui_.theme(), 1100); }
  // Draws a new frame before looking, so the answer reflects the model as it is now. To compare
  // positions, take the other items from ui_.journal() without another find or click, so that all
  // of them belong to the same frame.
  const LauncherJournalItem* find(const char* label) {
    ui_.frame([&] { draw(); });
    return ui_.journal().find(label);
  }
  bool click(const char* label) { return ui_.click(label, [&] { draw(); }); }

  ScopedEnv env_;
  fs::path root_;
  std::string rom_, rom_sha1_, patch_, cache_;
  const char* sha1_list_[1] = {nullptr};
  RecompLauncherCConfig config_{};
  HeadlessImGui ui_;
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
};

TEST_F(RomPatchBox, OnlyForGamesThatOfferPatches) {
  config_.offers_rom_patch = 0;
  init(rom_.c_str());
  // The view itself still opens with patches switched off; what must be missing is the box and its
  // controls.
  launcher_model_set_view(model_.get(), 4);
  EXPECT_EQ(find("Enable ROM patch"), nullptr);
  EXPECT_EQ(find("Browse..."), nullptr);
}

TEST_F(RomPatchBox, SwitchBrowseAndClearRow) {
  init(rom_.c_str());
  launcher_model_set_view(model_.get(), 4);
  const LauncherJournalItem* enable = find("Enable ROM patch");
  ASSERT_NE(enable, nullptr);
  const LauncherJournal& j = ui_.journal();
  const LauncherJournalItem* browse = j.find("Browse...");
  const LauncherJournalItem* clear = j.find("Clear");
  ASSERT_NE(browse, nullptr);
  ASSERT_NE(clear, nullptr);
  EXPECT_FLOAT_EQ(browse->x1 - browse->x0, 95);
  EXPECT_FLOAT_EQ(browse->y1 - browse->y0, 28);
  EXPECT_FLOAT_EQ(clear->x1 - clear->x0, 70);
  EXPECT_FLOAT_EQ(clear->x0 - browse->x1, 8);
  EXPECT_FLOAT_EQ(browse->y0, enable->y0) << "on the checkbox's line";
  EXPECT_FALSE(clear->enabled) << "nothing to clear yet";
  EXPECT_NE(j.find("No patch selected"), nullptr);

  // The switch cannot go on without a patch file; the box says so.
  ASSERT_TRUE(click("Enable ROM patch"));
  // The click reaches the switch, but the model puts the setting back to 0 because rom_patch_path
  // is empty.
  EXPECT_EQ(model_->settings.rom_patch_enabled, 0);
  EXPECT_NE(find("Select a patch file first."), nullptr);

  // Browse asks for a patch file with the patch patterns.
  ASSERT_TRUE(click("Browse..."));
  ASSERT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Select ROM patch");
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
  EXPECT_EQ(g_picker.filter_label, "ROM patches");
  // Stands in for the user picking a file in the browser: the open request is completed with this
  // path and its result goes to the model.
  builtin_picker_finish(patch_.c_str());
  EXPECT_STREQ(model_->settings.rom_patch_path, patch_.c_str());
  // Choosing a file also turns the patch on, so the switch that refused a moment ago needs no
  // second click.
  EXPECT_EQ(model_->settings.rom_patch_enabled, 1);

  ASSERT_NE(find(patch_.c_str()), nullptr) << "the chosen file is shown";
  EXPECT_TRUE(ui_.journal().find("Clear")->enabled);
  ASSERT_TRUE(click("Clear"));
  EXPECT_STREQ(model_->settings.rom_patch_path, "");
  EXPECT_EQ(model_->settings.rom_patch_enabled, 0);
}

TEST_F(RomPatchBox, PlayWithAPatchThatCannotBePreparedShowsTheBox) {
  config_.rom_sha1_count = 0;  // an image that cannot verify cannot be patched
  init(rom_.c_str());
  launcher_model_set_rom_patch(model_.get(), patch_.c_str());
  ASSERT_NE(find("PLAY"), nullptr);
  // PLAY stays enabled although this image cannot verify. The patch is prepared only on the click,
  // so that is when the failure shows.
  ASSERT_TRUE(ui_.journal().find("PLAY")->enabled);
  ASSERT_TRUE(click("PLAY"));
  // An exit_action of 0 means the launcher stays open; a PLAY that goes through sets it to 1.
  EXPECT_EQ(model_->exit_action, 0);
  EXPECT_EQ(model_->view, 4);
  EXPECT_NE(find("The source ROM must verify before applying a patch."), nullptr);
}

// The fake mod table's answer to the apply call.
int g_apply_rc = 0;

TEST_F(RomPatchBox, PlayWithAPreparedPatchButFailingModsStaysPut) {
  init(rom_.c_str());
  launcher_model_set_rom_patch(model_.get(), patch_.c_str());
  RecompLauncherCModCallbacks table;
  // Zeroing leaves each callback that the test does not supply null.
  std::memset(&table, 0, sizeof table);
  // The table holds plain function pointers, so these lambdas cannot capture anything. The answer
  // goes through a global instead, where 0 means the mods failed and 1 means they were applied.
  table.apply_for_play = [](void*, const char*) { return g_apply_rc; };
  table.last_error = [](void*) { return "Mod conflict"; };
  // The model gets a pointer to a table on this test's stack, and the fixture outlives the table.
  // It is set back to null at the end so the model is not left with a dangling pointer.
  model_->mods = &table;
  g_apply_rc = 0;
  ASSERT_NE(find("PLAY"), nullptr);
  ASSERT_TRUE(click("PLAY"));
  EXPECT_EQ(model_->exit_action, 0);
  EXPECT_EQ(model_->view, 0) << "the patch was fine; the mods are what failed";
  EXPECT_STREQ(model_->mod_status, "Mod conflict");
  // The patch status reports success even though PLAY stopped, which shows that the patch had been
  // prepared before the mods failed.
  EXPECT_STREQ(model_->rom_patch_status, "Patch prepared and checksum-verified.");

  // Only the mods' answer changes, so the second click shows that the earlier failure does not
  // block a retry.
  g_apply_rc = 1;
  ASSERT_TRUE(click("PLAY"));
  EXPECT_EQ(model_->exit_action, 1);
  model_->mods = nullptr;
}

TEST_F(RomPatchBox, FailedModPackagesAreListedUnderTheBox) {
  init(rom_.c_str());
  RecompLauncherCModCallbacks table;
  std::memset(&table, 0, sizeof table);
  table.broken_package_count = [](void*) { return 2; };
  table.get_broken_package = [](void*, int i, RecompLauncherCModDiagnostic* out) {
    // Entry 0 is an ordinary name with a message. Entry 1 has the byte 0x01 inside its name and an
    // empty message, so it covers both the name cleanup and a package without an error text.
    std::snprintf(out->resource, sizeof out->resource, i == 0 ? "wide-hud.brevmod" : "bad\x01name.brevmod");
    std::snprintf(out->message, sizeof out->message, "%s", i == 0 ? "manifest.toml: missing id" : "");
    return 1;
  };
  model_->mods = &table;
  launcher_model_set_view(model_.get(), 4);
  const LauncherJournalItem* box = find("Enable ROM patch");
  ASSERT_NE(box, nullptr);
  const LauncherJournal& j = ui_.journal();
  const LauncherJournalItem* header = j.find("2 mod packages could not be loaded");
  const LauncherJournalItem* first = j.find("wide-hud.brevmod");
  const LauncherJournalItem* error = j.find("manifest.toml: missing id");
  ASSERT_NE(header, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(j.find("badname.brevmod"), nullptr) << "control characters removed";
  // The measurement starts at the checkbox and not at the bottom of the box, so 100 pixels is a
  // loose lower bound that leaves room for the box's inner spacing.
  EXPECT_GT(header->y0, box->y1 + 100) << "below the 170-high patch box";
  EXPECT_GT(first->y0, header->y1);
  EXPECT_GT(error->y0, first->y0);

  // The header folds the list away.
  ASSERT_TRUE(click("2 mod packages could not be loaded"));
  EXPECT_EQ(find("wide-hud.brevmod"), nullptr);
  model_->mods = nullptr;
}

}  // namespace
