// The config.ini key table of the settings block: reading, writing only what changed, and the
// lines of the file that the table does not own.
#include <functional>

#include "sandbox.h"

namespace {

// Checks how the settings block moves between config.ini and a LauncherSettings. The fixture aims
// the descriptor at a config.ini in the sandbox folder, and load() writes text there and reads it
// over known starting values, so a value that has not moved shows that its line was refused. The
// save tests take such a loaded struct as baseline, change a copy, save with both and search the
// file's text. What the descriptor offers decides which rows are read and written, so a test sets
// those fields before it calls load() or saves.
class SettingsBlock : public LauncherSandbox {
 protected:
  // The base SetUp has to run first, because path() builds on root_, which is filled there.
  void SetUp() override {
    LauncherSandbox::SetUp();
    cfg_.platform = "Super Quorvane";
    ini_ = path("config.ini");
    // config_path borrows the buffer of ini_, so ini_ must not be changed while cfg_ is in use.
    cfg_.config_path = ini_.c_str();
  }
  // Starts window_scale at 2 and vsync_mode at 1, so a refused line leaves a value that differs
  // from the zero of an untouched struct. The other fields start at zero.
  LauncherSettings load(const std::string& text) {
    write("config.ini", text);
    LauncherSettings s{};
    s.window_scale = 2;
    s.vsync_mode = 1;
    launcher_settings_load(&s, &cfg_);
    return s;
  }
  RecompLauncherCConfig cfg_{};
  std::string ini_;
};

TEST_F(SettingsBlock, OnlyTheSnesConsoleKeepsItsBlockHere) {
  EXPECT_EQ(launcher_settings_supported(&cfg_), 1);
  EXPECT_EQ(launcher_settings_supported(nullptr), 0);
  RecompLauncherCConfig gba = gba_descriptor();
  gba.config_path = ini_.c_str();
  EXPECT_EQ(launcher_settings_supported(&gba), 0);
  write("config.ini", "[Graphics]\nWindowScale = 5\n");
  // Starts from zero without load(), so a 0 afterwards means the loader wrote nothing, although
  // the file holds a scale of 5.
  LauncherSettings s{};
  launcher_settings_load(&s, &gba);
  EXPECT_EQ(s.window_scale, 0);
  LauncherSettings changed = s;
  // Gives the save a real difference, volume 0 to 50. Without it the unchanged file would prove
  // only that there was nothing to write.
  changed.volume = 50;
  launcher_settings_save(&changed, &s, &gba);
  EXPECT_EQ(read(ini_), "[Graphics]\nWindowScale = 5\n");
}

// The check sees what load() returns, so a refused line is expected as 2 for the scale, 1 for
// vsync and zero or empty elsewhere.
struct LoadCase {
  const char* name;
  bool offered;  // the descriptor offers every conditional row
  const char* text;
  std::function<void(const LauncherSettings&)> check;
};

// SettingsBlock is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SettingsLoad : public SettingsBlock, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, ReadsTheTable) {
  if (GetParam().offered) {
    cfg_.offers_shader = cfg_.offers_frame_blend = cfg_.offers_vsync = cfg_.offers_renderer = 1;
    cfg_.offers_msu1 = cfg_.offers_run_ahead = cfg_.offers_rewind = 1;
    cfg_.aspect_mask = 6;
  }
  GetParam().check(load(GetParam().text));
}

// Sections, keys and words match in any case, and a repeated key takes its last value. A refused
// value leaves the field alone: 9 and "3x" both keep the scale at 2. A "; three" tail is dropped
// from a number but stays part of a shader path. A header without its bracket also ends the
// section before it, so the scale below "[Graphics]" and then "[Graphics" is not read.
const LoadCase kLoadCases[] = {
    {"scale_out_of_range", false, "[Graphics]\nWindowScale = 9\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.window_scale, 2); }},
    {"scale_with_comment", false, "[graphics]\n  windowscale = 3 ; three\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.window_scale, 3); }},
    {"later_line_wins", false, "[Graphics]\nWindowScale = 3\nWindowScale=4\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.window_scale, 4); }},
    {"not_a_number", false, "[Graphics]\nWindowScale = 3x\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.window_scale, 2); }},
    {"vsync_off_word_ignored", true, "[Graphics]\nVSync = off\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.vsync_mode, 1); }},
    {"vsync_false", true, "[Graphics]\nVSync = FALSE\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.vsync_mode, 2); }},
    {"vsync_adaptive", true, "[Graphics]\nVSync = Adaptive\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.vsync_mode, 3); }},
    {"switch_words", false, "[Graphics]\nLinearFiltering = TRUE\n[Sound]\nEnableAudio = 1\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.linear_filter, 1); EXPECT_EQ(s.audio_enabled, 1); }},
    {"output_method", false, "[Graphics]\nOutputMethod = sdl-software\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.output_method, 1); }},
    {"aspect_names", true, "[Graphics]\nDisplayAspect = SquarePixels\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.aspect_index, 1); }},
    {"shader_keeps_comment", true, "[Graphics]\nShader = shaders/crt.glsl ; my favourite\n",
     [](const LauncherSettings& s) { EXPECT_STREQ(s.shader_path, "shaders/crt.glsl ; my favourite"); }},
    {"key_before_any_section", false, "WindowScale = 4\n[Graphics]\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.window_scale, 2); }},
    {"section_without_bracket", false, "[Graphics\nWindowScale = 4\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.window_scale, 2); }},
    {"section_without_bracket_after_good", false, "[Graphics]\n[Graphics\nWindowScale = 4\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.window_scale, 2); }},
    {"players", false, "[Controller]\nSourceP1 = 2\nSourceP2 = 3\nGuidP2 = 030000005e04\n[GamepadMap]\nDeadzoneP2 = 40\n",
     [](const LauncherSettings& s) {
       EXPECT_EQ(s.input_source[0], 2);
       // SourceP2 = 3 is not taken, yet the GUID and dead zone of the same player are: each key
       // stands or falls alone.
       EXPECT_EQ(s.input_source[1], 0);
       EXPECT_STREQ(s.pad_guid[1], "030000005e04");
       EXPECT_EQ(s.deadzone[1], 40);
     }},
    {"guid_too_long_ignored", false, "[Controller]\nGuidP1 = 0123456789012345678901234567890123456789\n",
     [](const LauncherSettings& s) { EXPECT_STREQ(s.pad_guid[0], ""); }},
    {"condition_not_offered", false, "[General]\nRunAhead = 2\n[Rewind]\nDepth = 100\n",
     [](const LauncherSettings& s) { EXPECT_EQ(s.run_ahead, 0); EXPECT_EQ(s.rewind_depth, 0); }},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SettingsLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsBlock, LineLongerThanTheBufferIsSkippedWhole) {
  // The 3 in front of the spaces would be a valid scale, so a result of 2 shows that the head of
  // the long line is not used either. Fullscreen shows that reading picks up again at the next
  // real line.
  LauncherSettings s = load("[Graphics]\nWindowScale = 3" + std::string(3000, ' ') + "\nFullscreen = 1\n");
  EXPECT_EQ(s.window_scale, 2);
  EXPECT_EQ(s.fullscreen, 1);
}

// The counterpart of condition_not_offered: the same RunAhead and Depth lines count once the
// descriptor offers them.
TEST_F(SettingsBlock, OfferedRowsAreRead) {
  cfg_.offers_run_ahead = 1;
  cfg_.offers_rewind = 1;
  cfg_.offers_msu1 = 1;
  LauncherSettings s = load("[General]\nRunAhead = 2\n[Rewind]\nDepth = 100\n[Sound]\nMsu1Dir = /msu\n");
  EXPECT_EQ(s.run_ahead, 2);
  EXPECT_EQ(s.rewind_depth, 100);
  EXPECT_STREQ(s.msu1_dir, "/msu");
}

TEST_F(SettingsBlock, SaveWritesChangedKeysAndKeepsForeignLines) {
  const std::string original =
      "# my settings\n[Graphics]\nWindowScale = 2\nCustomKey = keep me\n\n[KeyMap]\nfullscreen = F11\n";
  LauncherSettings baseline = load(original);
  LauncherSettings now = baseline;
  now.window_scale = 4;
  now.vsync_mode = 3;  // not offered: not written
  now.volume = 80;
  now.input_source[0] = 2;
  lm_copy(now.pad_guid[0], "0300abcd");
  launcher_settings_save(&now, &baseline, &cfg_);
  const std::string text = read(ini_);
  EXPECT_NE(text.find("# my settings\n"), std::string::npos);
  EXPECT_NE(text.find("CustomKey = keep me\n"), std::string::npos);
  EXPECT_NE(text.find("fullscreen = F11\n"), std::string::npos);
  EXPECT_NE(text.find("WindowScale = 4\n"), std::string::npos);
  EXPECT_EQ(text.find("VSync"), std::string::npos);
  EXPECT_NE(text.find("Volume = 80\n"), std::string::npos);
  // Only slot 0 changed its source, from 0 to 2, so a line appears for player one and none for
  // player two.
  EXPECT_NE(text.find("EnableGamepad1 = true\n"), std::string::npos);
  EXPECT_EQ(text.find("EnableGamepad2"), std::string::npos);
  // The search is case-sensitive, so the lower-case fullscreen line under [KeyMap] does not match
  // it.
  EXPECT_EQ(text.find("Fullscreen ="), std::string::npos);  // unchanged values are not written

  // Round trip: what was saved loads back.
  LauncherSettings again{};
  // Loads over zeros instead of through load(), which would overwrite the saved file with its own
  // text.
  launcher_settings_load(&again, &cfg_);
  EXPECT_EQ(again.window_scale, 4);
  EXPECT_EQ(again.volume, 80);
  EXPECT_EQ(again.input_source[0], 2);
  EXPECT_STREQ(again.pad_guid[0], "0300abcd");
}

TEST_F(SettingsBlock, SaveNamesTheEnumeratedValues) {
  cfg_.offers_vsync = 1;
  cfg_.aspect_mask = 2;
  LauncherSettings baseline = load("");
  LauncherSettings now = baseline;
  now.vsync_mode = 2;
  now.output_method = 2;
  now.aspect_index = 2;
  // It differs from the baseline's 2, so it is the range check and not the comparison that keeps
  // it out of the file.
  now.window_scale = 12;  // out of range: never written
  launcher_settings_save(&now, &baseline, &cfg_);
  const std::string text = read(ini_);
  EXPECT_NE(text.find("VSync = 0\n"), std::string::npos);
  EXPECT_NE(text.find("OutputMethod = OpenGL\n"), std::string::npos);
  EXPECT_NE(text.find("DisplayAspect = 1:1\n"), std::string::npos);
  EXPECT_EQ(text.find("WindowScale"), std::string::npos);
  LauncherSettings again{};
  launcher_settings_load(&again, &cfg_);
  EXPECT_EQ(again.vsync_mode, 2);
  EXPECT_EQ(again.output_method, 2);
  EXPECT_EQ(again.aspect_index, 2);
}

// Written as it is, the path would put a section header and a SkipLauncher key on lines of their
// own, and the next load would read them as settings. The path is the only change, so the file has
// to stay empty.
TEST_F(SettingsBlock, ShaderPathWithLineBreakIsNeverWritten) {
  cfg_.offers_shader = 1;
  LauncherSettings baseline = load("");
  LauncherSettings now = baseline;
  lm_copy(now.shader_path, "a.glsl\n[General]\nSkipLauncher = 1");
  launcher_settings_save(&now, &baseline, &cfg_);
  EXPECT_EQ(read(ini_), "");
}

}  // namespace
