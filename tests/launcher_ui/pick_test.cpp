/*
 * Drives the launcher's built-in file browser, and the pick calls that lead to it, over real files
 * in a temporary tree and ImGui frames drawn without a screen. A test creates files, opens a
 * request whose completion records into the fixture, then either reads and edits g_picker directly
 * or presses widgets by label, and checks what the completion received. g_picker and
 * g_native_picker_failed outlive a single test, so the fixture resets them before and after. A
 * widget is in the journal only once a frame has drawn it, so tests draw before they look there.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_pick.h"
#include "support/imgui_headless.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

using halvern::test::HeadlessImGui;

// A folder tree of our own, PATH without dialog programs, and a fresh browser.
class BuiltinBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/halvern_browser_XXXXXX";
    root_ = mkdtemp(tmpl);
    // The nobin folder is not created, so a search of PATH finds no dialog program and
    // ui_pick_file has to fall back to the built-in browser.
    env_.set("PATH", (root_ / "nobin").c_str());
    env_.set("HOME", root_.c_str());
    env_.set("RECOMP_APPIMAGE_PATH", nullptr);
    g_picker = BuiltinPicker{};
    g_native_picker_failed = false;
  }
  void TearDown() override {
    g_picker = BuiltinPicker{};
    g_native_picker_failed = false;
    // The overloads that take ec report failure through it and do not throw, so trouble in cleanup
    // cannot fail the test that just ran.
    std::error_code ec;
    fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  // Creates the parent folders too, so touch("Zeta/x") is also how tests make a folder. The
  // temporary stream closes at the end of its statement, so the byte is on disk before the path is
  // returned.
  fs::path touch(const char* rel) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  }
  // Reads the folder, patterns, kind and show_hidden that g_picker holds at the time of the call,
  // so a test can change one of them and list again without reopening. Order is kept as the
  // browser gives it.
  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const PickerEntry& e : builtin_picker_list(nullptr))
      names.push_back((e.folder ? "[D]" : "") + e.path.filename().string());
    return names;
  }
  // Kind 0 opens a file, 1 saves a file and 2 chooses a folder. The completion turns a null path
  // into an empty result_; since result_ is also empty before any answer, completions_ is what
  // tells a cancel from no answer yet. The lambda holds this, so a request must not outlive its
  // test.
  PickRequest request(int kind, std::vector<std::string> patterns = {}) {
    PickRequest r;
    r.kind = kind;
    r.patterns = std::move(patterns);
    r.completion = [this](const char* path) {
      ++completions_;
      result_ = path ? std::optional<std::string>(path) : std::nullopt;
    };
    return r;
  }
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 880));
    ImGui::Begin("##launcher");
    draw_builtin_picker_modal(model_.get(), ui_.theme());
    ImGui::End();
  }
  // Draws one frame first, so that a browser opened or edited since the last frame is on screen
  // before the label is looked for.
  bool click(const char* label) {
    ui_.frame([&] { draw(); });
    return ui_.click(label, [&] { draw(); });
  }

  ScopedEnv env_;
  fs::path root_;
  HeadlessImGui ui_;
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  int completions_ = 0;
  std::optional<std::string> result_;
};

// Plain byte order would put Zeta before alpha and b.GBA first among the files, so the expected
// list shows that case is ignored. a.gba precedes ab.gba because '.' sorts before 'b'.
TEST_F(BuiltinBrowser, FoldersFirstThenCaseInsensitiveNamesFilteredByPattern) {
  touch("b.GBA");
  touch("a.gba");
  touch("c.txt");
  touch("Zeta/x");
  touch("alpha/x");
  touch("ab.gba");
  open_builtin_picker(model_.get(), request(0, {"*.gba"}));
  EXPECT_STREQ(g_picker.folder, root_.c_str());  // HOME
  EXPECT_EQ(listing(), (std::vector<std::string>{"[D]alpha", "[D]Zeta", "a.gba", "ab.gba", "b.GBA"}));
  // A folder request lists no files at all, whatever the patterns say.
  g_picker.kind = 2;
  EXPECT_EQ(listing(), (std::vector<std::string>{"[D]alpha", "[D]Zeta"}));
}

// A leading star means "ends with", ignoring case: *.ips takes GAME.IPS but not game.ips.bak, nor
// ips, which lacks the dot. A pattern without a star must equal the whole name, so rom.bin refuses
// arom.bin. An empty list accepts every name.
TEST_F(BuiltinBrowser, PatternTest) {
  g_picker.patterns = {"*.ips", "*.ips32", "*.bps"};
  EXPECT_TRUE(builtin_picker_matches("/x/GAME.IPS"));
  EXPECT_TRUE(builtin_picker_matches("/x/a.bps"));
  EXPECT_FALSE(builtin_picker_matches("/x/game.ips.bak"));
  EXPECT_FALSE(builtin_picker_matches("/x/ips"));
  g_picker.patterns = {"*"};
  EXPECT_TRUE(builtin_picker_matches("/x/anything"));
  g_picker.patterns = {"rom.bin"};
  EXPECT_TRUE(builtin_picker_matches("/x/ROM.BIN"));
  EXPECT_FALSE(builtin_picker_matches("/x/arom.bin"));
  g_picker.patterns = {"a*.bin"};
  EXPECT_FALSE(builtin_picker_matches("/x/abc.bin")) << "a star inside has no meaning";
  g_picker.patterns.clear();
  EXPECT_TRUE(builtin_picker_matches("/x/y"));
}

TEST_F(BuiltinBrowser, StartPathFromTheRequestThenTheRom) {
  const fs::path save = touch("saves/orvikan.sav");
  PickRequest r = request(0);
  // start_folder may name a file: the browser then opens in the file's parent and puts the full
  // path in the name field.
  r.start_folder = save.string();
  open_builtin_picker(model_.get(), std::move(r));
  EXPECT_EQ(fs::path(g_picker.folder), save.parent_path());
  EXPECT_STREQ(g_picker.name, save.c_str());
  EXPECT_STREQ(g_picker.title, "Select file");

  // r was moved from above, so it is assigned afresh before its fields are set again.
  r = request(2);
  r.start_folder = save.string();
  open_builtin_picker(model_.get(), std::move(r));
  EXPECT_STREQ(g_picker.name, "") << "folder requests take no name";
  EXPECT_STREQ(g_picker.title, "Select folder");

  const fs::path rom = touch("roms/orvikan.gba");
  std::snprintf(model_->rom_path, sizeof model_->rom_path, "%s", rom.c_str());
  // This request has no start_folder, so the model's ROM path supplies both folder and name.
  open_builtin_picker(model_.get(), request(1));
  EXPECT_EQ(fs::path(g_picker.folder), rom.parent_path());
  EXPECT_STREQ(g_picker.name, rom.c_str());
  EXPECT_STREQ(g_picker.title, "Save file");
}

TEST_F(BuiltinBrowser, OpenAFileFromTheListing) {
  const fs::path rom = touch("Orvikan.gba");
  touch("notes.txt");
  ui_pick_file(model_.get(), "Choose ROM", {"*.gba"}, "GBA ROM", request(0).completion);
  ASSERT_TRUE(g_picker.open) << "no dialog program: the built-in browser";
  EXPECT_FALSE(g_native_picker_failed);
  // Nothing is selected yet, so confirming only sets a message, built from the filter label, and
  // the request stays pending.
  ASSERT_TRUE(click("Use selected file"));
  EXPECT_STREQ(g_picker.message, "Select an existing file matching: GBA ROM");
  EXPECT_EQ(completions_, 0);
  // A click in the listing only fills the name field with the full path; the completion waits for
  // the confirm button.
  ASSERT_TRUE(click("Orvikan.gba"));
  EXPECT_STREQ(g_picker.name, rom.c_str());
  ASSERT_TRUE(click("Use selected file"));
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(result_, rom.string());
  EXPECT_FALSE(g_picker.open);
}

TEST_F(BuiltinBrowser, SavingOverAFileAsksTwice) {
  const fs::path existing = touch("slot.sav");
  open_builtin_picker(model_.get(), request(1));
  // A bare name is resolved against the browser's folder, here HOME, which gives the path of the
  // existing file.
  std::snprintf(g_picker.name, sizeof g_picker.name, "slot.sav");
  ASSERT_TRUE(click("Save here"));
  EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
  EXPECT_EQ(completions_, 0);
  // The first press renamed the button from "Save here" to "Overwrite", so the second press has to
  // look for the new label.
  ASSERT_TRUE(click("Overwrite"));
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(result_, existing.string());

  open_builtin_picker(model_.get(), request(1));
  std::snprintf(g_picker.name, sizeof g_picker.name, "%s", "/elsewhere/missing/new.sav");
  ASSERT_TRUE(click("Save here"));
  EXPECT_STREQ(g_picker.message, "That folder does not exist.");
  const std::string absolute = (root_ / "new.sav").string();
  std::snprintf(g_picker.name, sizeof g_picker.name, "%s", absolute.c_str());
  // Moves the folder away from root_, so the right result can come only from the absolute name.
  std::snprintf(g_picker.folder, sizeof g_picker.folder, "/");
  ASSERT_TRUE(click("Save here"));
  EXPECT_EQ(result_, absolute) << "an absolute name stands for itself";
  open_builtin_picker(model_.get(), request(1));
  ASSERT_TRUE(click("Save here"));
  EXPECT_STREQ(g_picker.message, "Type a file name to save as.");
}

TEST_F(BuiltinBrowser, CancelCompletesOnceWithNull) {
  open_builtin_picker(model_.get(), request(2));
  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(completions_, 1);
  EXPECT_FALSE(result_.has_value());
  // One more frame after the answer shows that a closed browser neither completes again nor draws
  // its buttons.
  ui_.frame([&] { draw(); });
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(ui_.journal().find("Cancel"), nullptr) << "the browser closed";
}

TEST_F(BuiltinBrowser, AnEmbeddedBrowserIsNeverTheModal) {
  PickRequest r = request(0);
  r.embedded = true;
  open_builtin_picker(model_.get(), std::move(r));
  ASSERT_TRUE(g_picker.open);
  for (int i = 0; i < 2; ++i) ui_.frame([&] { draw(); });
  EXPECT_EQ(ui_.journal().find("Use selected file"), nullptr) << "the setup wizard draws it";
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
  // Clearing the flag on the same open request makes the modal appear, which shows that the flag
  // alone was holding it back.
  g_picker.embedded = false;
  ui_.frame([&] { draw(); });
  EXPECT_NE(ui_.journal().find("Use selected file"), nullptr);
}

TEST_F(BuiltinBrowser, UnreadableFolderListsEmptyAndUpStillWorks) {
  touch("a.gba");
  open_builtin_picker(model_.get(), request(2));
  // Neither gone nor deeper exists. Up works on the path text, so it still reaches gone, and Home
  // leads back to a folder that can be opened.
  std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (root_ / "gone" / "deeper").c_str());
  ui_.frame([&] { draw(); });
  EXPECT_STREQ(g_picker.message, "Unable to open this folder.");
  ASSERT_TRUE(click("Up"));
  EXPECT_EQ(fs::path(g_picker.folder), root_ / "gone");
  ASSERT_TRUE(click("Home"));
  EXPECT_STREQ(g_picker.folder, root_.c_str());
  ASSERT_TRUE(click("Use this folder"));
  EXPECT_EQ(result_, root_.string());
}

// The fake zenity's exit status decides the outcome: 0 completes with the printed path, 1
// completes with null as a cancel, and 5 counts as a failure, which hands the request to the
// built-in browser.
TEST_F(BuiltinBrowser, DesktopDialogFirstAndTheBrowserWhenItFails) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  {
    // The stream must be closed before the script is run, since Linux refuses to execute a file
    // that is open for writing; as a temporary it closes at the end of this statement. The script
    // names /bin/sh in full and otherwise uses shell builtins, so PATH can hold nothing but bin.
    std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$FAKE_REPLY\"\nexit \"$FAKE_STATUS\"\n";
  }
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  env_.set("PATH", bin.c_str());
  env_.set("DISPLAY", ":93");
  env_.set("FAKE_REPLY", "/roms/picked.gba");
  env_.set("FAKE_STATUS", "0");
  ui_pick(model_.get(), request(0, {"*.gba"}));
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(result_, "/roms/picked.gba");
  EXPECT_FALSE(g_picker.open);

  env_.set("FAKE_STATUS", "1");
  ui_pick(model_.get(), request(1));
  EXPECT_EQ(completions_, 2);
  EXPECT_FALSE(result_.has_value());
  EXPECT_FALSE(g_native_picker_failed);

  env_.set("FAKE_STATUS", "5");
  ui_pick(model_.get(), request(0));
  // Still 2: the failed dialog answered nothing, and the request now waits in the browser.
  EXPECT_EQ(completions_, 2);
  EXPECT_TRUE(g_native_picker_failed);
  EXPECT_TRUE(g_picker.open);
}

TEST_F(BuiltinBrowser, ListsOnlyFoldersAndRegularFilesAndHidesDotNamesUntilAsked) {
  touch("a.gba");
  touch(".hidden.gba");
  touch(".config/x");
  touch("real/x");
  // The FIFO is named .gba so that it passes the pattern and only its file type can keep it out.
  ASSERT_EQ(mkfifo((root_ / "pipe.gba").c_str(), 0600), 0);
  fs::create_symlink(root_ / "a.gba", root_ / "link.gba");
  fs::create_symlink(root_ / "pipe.gba", root_ / "pipe_link.gba");
  fs::create_symlink(root_ / "real", root_ / "real_link");
  open_builtin_picker(model_.get(), request(0, {"*.gba"}));
  EXPECT_EQ(listing(), (std::vector<std::string>{"[D]real", "[D]real_link", "a.gba", "link.gba"}))
      << "no FIFO, directly or through a link; no dot names";
  g_picker.show_hidden = true;
  EXPECT_EQ(listing(),
            (std::vector<std::string>{"[D].config", "[D]real", "[D]real_link", ".hidden.gba", "a.gba", "link.gba"}));
  // The switch is on the browser itself.
  g_picker.show_hidden = false;
  ASSERT_TRUE(click("Show hidden"));
  EXPECT_TRUE(g_picker.show_hidden);
}

// A trailing parenthesis in the label is replaced by the patterns really in force, so "(.gba)"
// becomes "(*.gba, *.agb, *.bin)". Without a label the patterns stand alone, and without patterns
// the label does.
TEST_F(BuiltinBrowser, ShowingNamesThePatternsApplied) {
  const struct {
    std::vector<std::string> patterns;
    std::string label, showing;
  } cases[] = {
      {{"*.gba", "*.agb", "*.bin"}, "Game Boy Advance ROM (.gba)", "Game Boy Advance ROM (*.gba, *.agb, *.bin)"},
      {{"*.bin", "*.rom"}, "BIOS image (.bin .rom)", "BIOS image (*.bin, *.rom)"},
      {{"*.ips"}, "", "*.ips"},
      {{}, "Folders", "Folders"},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    PickRequest r = request(0, c.patterns);
    r.filter_label = c.label;
    open_builtin_picker(model_.get(), std::move(r));
    EXPECT_EQ(builtin_picker_showing(), c.showing) << c.label;
  }
  // The last case, with neither label nor patterns, is still open here, so these frames draw it.
  ui_.frame([&] { draw(); });
  ui_.frame([&] { draw(); });
  EXPECT_EQ(ui_.journal().find("Showing: "), nullptr) << "nothing to name, no line";
}

// The modal's title bar names what is being chosen.
TEST_F(BuiltinBrowser, TitleBarNamesTheChoice) {
  PickRequest r = request(0, {"*.bin"});
  r.title = "Select Game Boy Advance BIOS (gba_bios.bin)";
  open_builtin_picker(model_.get(), std::move(r));
  for (int i = 0; i < 2; ++i) ui_.frame([&] { draw(); });
  ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
  ASSERT_NE(modal, nullptr);
  EXPECT_FALSE(modal->Flags & ImGuiWindowFlags_NoTitleBar);
  // ImGui shows the text before ### and takes the window's ID only from what follows, so the title
  // can vary while the ID stays the same. rfind with position 0 tests for a prefix.
  EXPECT_EQ(std::string(modal->Name).rfind("Select Game Boy Advance BIOS (gba_bios.bin)###", 0), 0u) << modal->Name;
}

TEST_F(BuiltinBrowser, DoubleClickChoosesEnterConfirmsEscapeCancels) {
  const fs::path rom = touch("Orvikan.gba");
  touch("other.gba");
  // A double click on a file.
  open_builtin_picker(model_.get(), request(0, {"*.gba"}));
  for (int i = 0; i < 2; ++i) ui_.frame([&] { draw(); });
  const LauncherJournalItem* item = ui_.journal().find("Orvikan.gba");
  ASSERT_NE(item, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((item->x0 + item->x1) * 0.5f, (item->y0 + item->y1) * 0.5f);
  // Lets ImGui register the hover before the button goes down.
  ui_.frame([&] { draw(); });
  // Press and release each get their own frame, because ImGui detects clicks from changes between
  // frames. The loop stops early if the browser closes.
  for (int press = 0; press < 2 && g_picker.open; ++press) {
    io.MouseDown[0] = true;
    ui_.frame([&] { draw(); });
    io.MouseDown[0] = false;
    ui_.frame([&] { draw(); });
    if (press == 0) {
      EXPECT_TRUE(g_picker.open) << "one click only selects";
    }
  }
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(result_, rom.string());
  EXPECT_FALSE(g_picker.open);

  auto press = [&](SDL_Scancode key) {
    HeadlessImGui::key(key, true);
    ui_.frame([&] { draw(); });
    HeadlessImGui::key(key, false);
    ui_.frame([&] { draw(); });
  };
  // Enter confirms what the name field holds.
  completions_ = 0;
  // Clears the double click's answer, which is the same path and would otherwise satisfy the check
  // below.
  result_.reset();
  open_builtin_picker(model_.get(), request(0, {"*.gba"}));
  std::snprintf(g_picker.name, sizeof g_picker.name, "%s", rom.c_str());
  for (int i = 0; i < 2; ++i) ui_.frame([&] { draw(); });
  press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(result_, rom.string());
  // Enter on a name that is not a choice keeps the browser open with its complaint.
  completions_ = 0;
  open_builtin_picker(model_.get(), request(0, {"*.gba"}));
  for (int i = 0; i < 2; ++i) ui_.frame([&] { draw(); });
  press(SDL_SCANCODE_KP_ENTER);
  EXPECT_EQ(completions_, 0);
  EXPECT_TRUE(g_picker.open);
  // The request has no filter label, so the message is the general one and not the "matching:"
  // form.
  EXPECT_STREQ(g_picker.message, "Select an existing file of the right type.");
  // Escape cancels once.
  press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(completions_, 1);
  EXPECT_FALSE(result_.has_value());
  EXPECT_FALSE(g_picker.open);
  ui_.frame([&] { draw(); });
  EXPECT_EQ(completions_, 1);
}

}  // namespace

namespace {

// A file whose full path is exactly `length` bytes: a short name where its folder fits the
// browser's field, in folders of at most 150 bytes.
fs::path file_of_length(const fs::path& root, size_t length) {
  // Lengths above 1000 put the excess in the file name, the others use the five bytes of "f.gba".
  // For 1100 the name takes 100 bytes and the folder 999; for 512 the name takes 5 and the folder
  // 506.
  const size_t name = length > 1000 ? length - 1000 : 5;
  std::string p = (root / ("n" + std::to_string(length))).string();
  // The 1 is the slash before the name. The subtractions below are unsigned, so this must not be
  // less than the size of p. With a 27-byte root, 512 starts at 32 of 506 bytes: three steps of
  // 151 reach 485, and a slash with 20 d's fills the last 21.
  const size_t folder = length - name - 1;
  while (folder - p.size() > 151) p += "/" + std::string(150, 'd');
  if (folder > p.size()) p += "/" + std::string(folder - p.size() - 1, 'd');
  p += "/" + std::string(name - 4, 'f') + ".gba";
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p) << "x";
  return p;
}

// 511 bytes is the longest path accepted. One byte more is refused with its true length in the
// message, and the completion is not called with a shortened path.
TEST_F(BuiltinBrowser, APathThatDoesNotFitIsRefusedWithItsLengthNeverCut) {
  const struct {
    size_t length;
    const char* message;
  } cases[] = {{511, ""},
               {512, "path too long (512 bytes, at most 511)"},
               {1100, "path too long (1100 bytes, at most 511)"}};
  for (const auto& c : cases) {
    const fs::path rom = file_of_length(root_, c.length);
    ASSERT_EQ(rom.string().size(), c.length);
    completions_ = 0;
    result_.reset();
    PickRequest r = request(0, {"*.gba"});
    r.start_folder = rom.parent_path().string();
    open_builtin_picker(model_.get(), std::move(r));
    ASSERT_TRUE(click(rom.filename().c_str())) << c.length;
    // Longer than the name field: refused at once; shorter: refused when chosen.
    const bool fits_field = c.length < sizeof g_picker.name;
    EXPECT_STREQ(g_picker.name, fits_field ? rom.c_str() : "") << c.length;
    if (!fits_field) {
      EXPECT_STREQ(g_picker.message, c.message) << c.length;
    }
    ASSERT_TRUE(click("Use selected file"));
    if (c.message[0]) {
      EXPECT_EQ(completions_, 0) << c.length;
      EXPECT_TRUE(g_picker.open);
      if (fits_field) {
        EXPECT_STREQ(g_picker.message, c.message) << c.length;
      }
      // A refusal leaves the request pending, so it is ended here as a cancel before the next case
      // opens its own. The count this adds is cleared at the top of the loop.
      builtin_picker_finish(nullptr);
    } else {
      EXPECT_EQ(completions_, 1);
      EXPECT_EQ(result_, rom.string());
    }
  }
}

}  // namespace
