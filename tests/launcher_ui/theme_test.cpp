#include <gtest/gtest.h>

#include "launcher/ui/launcher_theme.h"
#include "support/imgui_headless.h"

namespace {

TEST(Theme, PaletteBySystemIdPrefix) {
  // bg red of each palette tells them apart; scanlines only for default, GE and NES.
  const struct {
    const char* id;
    float bg_r, accent_g;
    int scanlines;
  } cases[] = {
      {"gba", 0.047f, 0.427f, 0}, {"GBA", 0.047f, 0.427f, 0}, {"gbc", 0.055f, 0.239f, 0},
      {"gbx", 0.043f, 0.675f, 0}, {"gb", 0.043f, 0.675f, 0},  {"psx", 0.039f, 0.49f, 0},
      {"genesis", 0.035f, 0.635f, 1}, {"nds", 0.035f, 0.788f, 0}, {"n64", 0.075f, 0.227f, 0},
      {"N64", 0.075f, 0.227f, 0}, {"n6", 0.039f, 0.361f, 1},   {"nes", 0.051f, 0.196f, 1},
      {"snes", 0.039f, 0.361f, 1}, {"x", 0.039f, 0.361f, 1},    {"", 0.039f, 0.361f, 1},
      {nullptr, 0.039f, 0.361f, 1},
  };
  for (const auto& c : cases) {
    const LauncherTheme t = launcher_theme_for(c.id);
    EXPECT_FLOAT_EQ(t.bg.x, c.bg_r) << (c.id ? c.id : "(null)");
    EXPECT_FLOAT_EQ(t.accent.y, c.accent_g) << (c.id ? c.id : "(null)");
    EXPECT_EQ(t.scanlines, c.scanlines) << (c.id ? c.id : "(null)");
  }
}

TEST(Theme, GbaColoursAndSharedMetrics) {
  const LauncherTheme t = launcher_theme_for("gba");
  EXPECT_FLOAT_EQ(t.text_muted.z, 0.647f);
  EXPECT_FLOAT_EQ(t.accent_alt.x, 0.463f);
  EXPECT_FLOAT_EQ(t.bg.w, 1.0f);
  EXPECT_FLOAT_EQ(t.scanline.w, 0.18f);
  EXPECT_FLOAT_EQ(t.good.y, 0.89f);
  EXPECT_FLOAT_EQ(t.warn.x, 0.961f);
  EXPECT_FLOAT_EQ(t.focus.z, 0.902f);
  const float metrics[] = {t.gap_xs,   t.gap_s,   t.gap_m,    t.gap_l,     t.radius_control, t.radius_panel,
                           t.metric_7, t.font_px, t.metric_9, t.metric_10, t.focus_width};
  const float want[] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
  for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(metrics[i], want[i]) << i;
  // GB's text on accent is dark, NDS's near-black.
  EXPECT_FLOAT_EQ(launcher_theme_for("gb").on_accent.x, 0.043f);
  EXPECT_FLOAT_EQ(launcher_theme_for("nds").on_accent.x, 0.02f);
}

}  // namespace

namespace {

// Every colour that ImGui's dark style gives in its own blue is replaced by the theme's.
TEST(Theme, NoWidgetKeepsTheDefaultBlue) {
  halvern::test::HeadlessImGui ui;  // applies the GBA theme's style
  ImGuiStyle dark;
  ImGui::StyleColorsDark(&dark);
  const ImGuiStyle& ours = ImGui::GetStyle();
  int bluish = 0;
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    const ImVec4 d = dark.Colors[i];
    if (d.z < d.x + 0.25f || d.z < d.y) continue;  // not the dark style's blue
    ++bluish;
    const ImVec4 o = ours.Colors[i];
    EXPECT_FALSE(o.x == d.x && o.y == d.y && o.z == d.z && o.w == d.w) << ImGui::GetStyleColorName(i);
  }
  EXPECT_GT(bluish, 10);
  EXPECT_EQ(ours.Colors[ImGuiCol_TitleBgActive].x, ui.theme().panel_hover.x);
  EXPECT_EQ(ours.Colors[ImGuiCol_SliderGrab].z, ui.theme().accent_deep.z);
}

}  // namespace
