// The shader row over a scratch asset folder: what is listed and how it is named, which stored
// paths match a preset, what a chosen preset is stored as, and the row's controls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/frame/launcher_backend.h"
#include "launcher/model/launcher_model.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/pages/launcher_shader_presets.h"
#include "support/imgui_headless.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

using halvern::test::HeadlessImGui;

// Targets passed to the opener, in order. It is global because the opener is a plain function with
// no access to the fixture, so SetUp has to empty it.
std::vector<std::string> g_opened;

// Takes the place of the real opener, so that no test starts a file manager, and returns 1 to
// report success.
int record_open(const char* target) {
  g_opened.push_back(target);
  return 1;
}

// A program folder of our own ("exe", where asset() looks) under a scratch root that is also the
// working directory.
class ShaderPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/halvern_shaders_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    exe_ = root_ / "exe";
    fs::create_directories(exe_);
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    // Points asset() at the scratch folder. The preset folder is forgotten after this, not before,
    // so that the next lookup starts from the new base.
    g_asset_base_override = exe_.string();
    shader_preset_folder_forget();
    g_opened.clear();
    launcher_set_url_opener(record_open);
    g_picker = BuiltinPicker{};
    env_.set("PATH", (root_ / "nobin").c_str());  // no desktop dialog unless a test adds one
  }
  void TearDown() override {
    launcher_set_url_opener(nullptr);
    g_picker = BuiltinPicker{};
    // Cleared together with the picker, so that a dialog that failed in one test does not change
    // what Browse does in the next.
    g_native_picker_failed = false;
    g_asset_base_override.clear();
    shader_preset_folder_forget();
    g_shader_presets.clear();
    // Leaves the scratch folder before it is deleted.
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path shaders() const { return exe_ / "assets" / "shaders"; }
  // Takes a path relative to the shader folder and creates the folders on the way, so the shader
  // folder itself exists only once a test has touched a file or made it. The content is the same
  // for every file.
  fs::path touch(const std::string& rel) const {
    const fs::path p = shaders() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "void main() {}\n";
    return p;
  }
  // Keeps the order of the list, so that a comparison checks the sorting too.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const ShaderPresetEntry& e : g_shader_presets) out.push_back(e.name);
    return out;
  }

  // A console that offers shader presets, on its settings page.
  void open_page(const char* platform = "PLAYSTATION") {
    // Starts from an empty descriptor, so offers a test added earlier do not carry over. Settings
    // and model are new as well, which leaves no stored shader path.
    config_ = RecompLauncherCConfig{};
    config_.title = "Shader Test";
    config_.platform = platform;
    config_.offers_shader = 1;
    settings_ = std::make_unique<LauncherSettings>();
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
    launcher_model_set_view(model_.get(), 1);
  }
  void draw() { draw_ui(model_.get(), ui_.theme(), 1100); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ui_.frame([&] { draw(); });
  }
  bool click(const char* label) {
    // Lets the page take in what the test has just changed before the label is looked for.
    frames(2);
    return ui_.click(label, [&] { draw(); });
  }
  // The combo's entries as the open list draws them.
  std::vector<std::string> open_list() {
    // The marker fits no expected list, so a missing combo shows up as a readable difference.
    if (!click("Shader")) return {"(no combo)"};
    frames(2);
    // The list's entries are recorded where the combo stands, before the row's buttons.
    std::vector<std::string> out;
    bool in_list = false;
    for (const LauncherJournalItem& item : ui_.journal().items) {
      // "None" heads the list and "Browse" is the first button after it, so the entries are what
      // lies between the two. Disabled ones are marked so that one comparison covers that as well.
      if (item.label == "None") in_list = true;
      if (item.label == "Browse") break;
      if (in_list) out.push_back(item.label + (item.enabled ? "" : " (disabled)"));
    }
    return out;
  }
  const char* stored() const { return model_->settings.shader_path; }

  fs::path root_, exe_, old_cwd_;
  ScopedEnv env_;
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_;
  std::unique_ptr<LauncherModel> model_;
  HeadlessImGui ui_;
};

TEST_F(ShaderPresets, ListsGlslFilesByNameAndSkipsTheRest) {
  // Names come from the path below the shader folder without its extension. In "lcd/grid_v2.Glslp"
  // the slash and the underscore become blanks and the first letter of each word is raised, giving
  // "Lcd Grid V2". Files or folders starting with an underscore or a dot are left out.
  const struct {
    const char* file;
    const char* name;  // null: not listed
  } files[] = {
      {"crt-geom.glslp", "Crt Geom"},
      {"crt/zfast_crt.GLSL", "Crt Zfast Crt"},  // the extension test ignores case
      {"CRT-x.glsl", "CRT X"},                   // only a letter after a blank is raised
      {"lcd/grid_v2.Glslp", "Lcd Grid V2"},
      {"_wip/draft.glsl", nullptr},
      {".cache/crt.glsl", nullptr},
      {"crt/_old.glsl", nullptr},
      {"crt/.hidden.glsl", nullptr},
      {"notes.txt", nullptr},
      {"crt-geom.glslp.bak", nullptr},
      {"glsl", nullptr},
  };
  for (const auto& f : files) touch(f.file);
  fs::create_directories(shaders() / "folder.glsl");                  // a folder is not a preset
  fs::create_symlink(shaders() / "crt-geom.glslp", shaders() / "link.glsl");  // a link to a file is
  // Starts with the symbolic link's name, which has no row in the table above.
  std::vector<std::string> want = {"Link"};
  for (const auto& f : files)
    if (f.name) want.push_back(f.name);
  // std::sort compares bytes, the order expected of the list: "CRT X" comes before "Crt Geom"
  // because a capital R sorts before a small r.
  std::sort(want.begin(), want.end());

  refresh_shader_presets();
  EXPECT_EQ(names(), want);
  EXPECT_EQ(names().front(), "CRT X") << "byte order puts capitals first";
  for (const ShaderPresetEntry& e : g_shader_presets) {
    EXPECT_EQ(e.path.rfind(shaders().string() + "/", 0), 0u) << e.path;
    EXPECT_TRUE(fs::exists(e.path)) << e.path;
  }
  const auto zfast = std::find_if(g_shader_presets.begin(), g_shader_presets.end(),
                                  [](const ShaderPresetEntry& e) { return e.name == "Crt Zfast Crt"; });
  ASSERT_NE(zfast, g_shader_presets.end());
  EXPECT_EQ(zfast->path, (shaders() / "crt/zfast_crt.GLSL").string());

  // Every refresh starts again from the folder.
  fs::remove(shaders() / "CRT-x.glsl");
  refresh_shader_presets();
  // Just the deleted file's entry is gone; the link and the others are listed again.
  EXPECT_EQ(names().size(), want.size() - 1);
  fs::remove_all(shaders());
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty());
}

TEST_F(ShaderPresets, StoredPathMatchesDirectlyOrThroughTheProgramFolder) {
  const std::string preset = touch("crt-geom.glslp").string();
  const std::string other = touch("lcd.glsl").string();
  const struct {
    const char* stored;
    bool match;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"exe/assets/shaders/crt-geom.glslp", true},        // relative to the working directory
      {"assets/shaders/crt-geom.glslp", true},            // relative to the program folder
      {"exe/assets/shaders/../shaders/crt-geom.glslp", true},
      {"assets/shaders/lcd.glsl", false},
      {"assets/shaders/missing.glsl", false},
      {"/nowhere/crt-geom.glslp", false},
  };
  // The working directory is the scratch root, so the same file can be reached from there or from
  // the program folder. The file decides and not its name: "/nowhere/crt-geom.glslp" ends like the
  // preset but doesn't match.
  for (const auto& c : cases)
    EXPECT_EQ(shader_path_matches(preset.c_str(), c.stored), c.match) << (c.stored ? c.stored : "(null)");
  EXPECT_TRUE(shader_path_matches(preset.c_str(), preset.c_str()));
  EXPECT_FALSE(shader_path_matches(other.c_str(), preset.c_str()));
  // A null on either side is simply no match.
  EXPECT_FALSE(shader_path_matches(nullptr, preset.c_str()));
}

TEST_F(ShaderPresets, ChosenPresetIsStoredRelative) {
  const std::string preset = touch("crt/zfast_crt.GLSL").string();
  fs::create_directories(root_ / "elsewhere");
  const struct {
    const char* platform;
    const char* cwd;  // under the scratch root
    const char* want;
  } cases[] = {
      {"PLAYSTATION", "exe", "assets/shaders/crt/zfast_crt.GLSL"},
      {"PLAYSTATION", "elsewhere", "../exe/assets/shaders/crt/zfast_crt.GLSL"},
      {"PLAYSTATION", "", "exe/assets/shaders/crt/zfast_crt.GLSL"},
      {"SUPER QUORVANE", "elsewhere", "assets/shaders/crt/zfast_crt.GLSL"},
      {"SUPER QUORVANE", "exe", "assets/shaders/crt/zfast_crt.GLSL"},
      {"Super Quorvane", "elsewhere", "../exe/assets/shaders/crt/zfast_crt.GLSL"},  // exactly that label
  };
  // The path is normally written relative to the working directory, so from "elsewhere" it starts
  // with "../exe/". For the platform label "SUPER QUORVANE" it is relative to the program folder
  // wherever the launcher runs; the mixed-case label falls back to the normal rule.
  for (const auto& c : cases) {
    fs::current_path(root_ / c.cwd);
    // A bare model is enough, with only the platform label filled in.
    LauncherModel m{};
    m.platform = c.platform;
    EXPECT_EQ(shader_preset_stored_path(&m, preset), c.want) << c.platform << " from " << c.cwd;
  }
}

TEST_F(ShaderPresets, RowShowsOnlyWhenTheGameOffersPresets) {
  open_page();
  frames(1);
  ASSERT_NE(ui_.journal().find("Shader"), nullptr);
  for (const char* b : {"Browse", "Folder", "Clear"}) EXPECT_NE(ui_.journal().find(b), nullptr) << b;
  EXPECT_FALSE(ui_.journal().find("Clear")->enabled) << "nothing stored";
  const LauncherJournalItem& combo = *ui_.journal().find("Shader");
  EXPECT_GE(combo.x1 - combo.x0, 120.0f);
  const LauncherJournalItem& clear = *ui_.journal().find("Clear");
  EXPECT_FLOAT_EQ(clear.x1 - clear.x0, 64.0f);
  EXPECT_FLOAT_EQ(ui_.journal().find("Folder")->x1 - ui_.journal().find("Folder")->x0, 72.0f);

  // The full form of the page has it too.
  config_.offers_rewind = 1;
  launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
  launcher_model_set_view(model_.get(), 1);
  frames(1);
  EXPECT_NE(ui_.journal().find("Shader"), nullptr);

  config_.offers_shader = 0;
  config_.offers_rewind = 0;
  launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
  launcher_model_set_view(model_.get(), 1);
  frames(1);
  EXPECT_EQ(ui_.journal().find("Shader"), nullptr);
  EXPECT_EQ(ui_.journal().find("Folder"), nullptr);
}

TEST_F(ShaderPresets, WithoutTheFolderOnlyNoneAndCustomAndFolderCreatesIt) {
  open_page();
  EXPECT_EQ(open_list(), std::vector<std::string>{"None"});
  ASSERT_TRUE(ui_.click("None", [&] { draw(); }));
  EXPECT_STREQ(stored(), "");

  // A stored path that matches no listed preset adds a "Custom" entry. It is disabled because it
  // only reports the state and cannot be chosen.
  std::snprintf(model_->settings.shader_path, sizeof model_->settings.shader_path, "/somewhere/else.glsl");
  frames(3);  // the list closed after the choice
  EXPECT_EQ(open_list(), (std::vector<std::string>{"None", "Custom (disabled)"}));
  // Press and release fall in separate frames so that ImGui sees both. The list has to be closed
  // before the Folder button can be clicked.
  ui_.key(SDL_SCANCODE_ESCAPE, true);
  frames(1);
  ui_.key(SDL_SCANCODE_ESCAPE, false);
  frames(2);

  // Opening the page and its list must not create the folder; only the button does, and then
  // passes it to the opener.
  ASSERT_FALSE(fs::exists(shaders()));
  ASSERT_TRUE(click("Folder"));
  EXPECT_TRUE(fs::is_directory(shaders()));
  EXPECT_EQ(g_opened, std::vector<std::string>{shaders().string()});
}

TEST_F(ShaderPresets, ChoosingAPresetThenNoneAndClear) {
  touch("crt-geom.glslp");
  touch("crt/zfast_crt.GLSL");
  // Running from the program folder makes the stored path start at "assets".
  fs::current_path(exe_);
  open_page();
  EXPECT_EQ(open_list(), (std::vector<std::string>{"None", "Crt Geom", "Crt Zfast Crt"}));
  ASSERT_TRUE(ui_.click("Crt Zfast Crt", [&] { draw(); }));
  EXPECT_STREQ(stored(), "assets/shaders/crt/zfast_crt.GLSL");
  EXPECT_EQ(model_->settings.output_method, 2) << "presets run on the OpenGL output";

  // From another working directory the stored path still names the preset.
  fs::create_directories(root_ / "elsewhere");
  fs::current_path(root_ / "elsewhere");
  frames(2);
  EXPECT_TRUE(ui_.journal().find("Clear")->enabled);
  // Relative to this directory the stored path leads nowhere, so the match must come through the
  // program folder. Without it the list would show "Custom".
  EXPECT_EQ(open_list(), (std::vector<std::string>{"None", "Crt Geom", "Crt Zfast Crt"})) << "no Custom entry";
  ASSERT_TRUE(ui_.click("None", [&] { draw(); }));
  EXPECT_STREQ(stored(), "");

  frames(2);
  // Opens the list so that its entries are there to be clicked; what it returns isn't needed.
  open_list();
  ASSERT_TRUE(ui_.click("Crt Geom", [&] { draw(); }));
  // Same preset folder as before, but written from the present working directory.
  EXPECT_STREQ(stored(), "../exe/assets/shaders/crt-geom.glslp");
  ASSERT_TRUE(click("Clear"));
  EXPECT_STREQ(stored(), "");
  frames(1);
  EXPECT_FALSE(ui_.journal().find("Clear")->enabled);
}

TEST_F(ShaderPresets, BrowseStoresTheChosenFileAsChosen) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  // Acts as the desktop's file dialog: Browse runs it and reads the path it prints. The script
  // needs nothing from PATH, as the shell is named by its full path and printf is built into it.
  std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' /shaders/mine.glslp\n";
  // Without the execute permission the script could not be run.
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  env_.set("PATH", bin.c_str());
  env_.set("DISPLAY", ":93");
  open_page();
  ASSERT_TRUE(click("Browse"));
  // The line break printed after the path is not stored, and the absolute path stays as it is,
  // unlike a preset chosen from the list.
  EXPECT_STREQ(stored(), "/shaders/mine.glslp");
  frames(2);
  EXPECT_TRUE(ui_.journal().find("Clear")->enabled);
}

}  // namespace
