/*
 * Runs the launcher window with ImGui over SDL2 and OpenGL, from loading its fonts to returning
 * the exit action. Each frame drains the SDL events, rebuilds the font atlas if the scale or the
 * emoji sprites changed, polls the pads, draws the whole UI from the model and presents it. Pages
 * answer through the model: a non-zero exit_action, or the platform's quit request, ends the loop.
 * A running job is then waited for while the window still draws, and the font buffers are released
 * after the ImGui context, since the atlas points into them.
 */
#include "launcher/frame/launcher_backend.h"
#include "launcher/pages/launcher_pages_setup.h"

#include "launcher/emoji/launcher_emoji_text.h"
#include "launcher/mods/launcher_imgui_mods.h"
#include "launcher/netplay/launcher_imgui_netplay.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/netplay/launcher_netplay.h"

#include <GL/gl.h>
#include <SDL.h>
#include <stb_truetype.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_io.h"

#include "launcher/binds/launcher_binds_snes.h"
#include "launcher/platform/launcher_boot_timing.h"
#include "launcher/binds/launcher_capture.h"
#include "launcher/platform/launcher_debug.h"
#include "launcher/ui/launcher_dialogs.h"
#include "launcher/platform/launcher_gl.h"
#include "launcher/util/launcher_i18n.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/launcher_panels.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/platform/launcher_platform_sdl2.h"
#include "launcher/platform/launcher_textures.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/emoji/recomp_emoji.h"
#include "launcher/emoji/recomp_emoji_flags.h"
#include "launcher/netplay/recomp_moderation.h"

namespace {

// The main loop treats an event of this type exactly like SDL_QUIT.
constexpr Uint32 kPrivateQuitEvent = 0x7FFFFFF0u;
// Set by the first controller or joystick button press and cleared when a run starts; gamepad
// navigation stays off until then.
bool s_pad_nav_armed = false;
// Controller buttons pressed since the last frame that the footer's focus shortcut reads (bit =
// SDL game-controller button); ImGui 1.86 has no gamepad keys of its own.
unsigned s_footer_pad_presses = 0;

// The four font files of a run, read once when the run starts; an empty buffer is a file that
// is missing or that stb_truetype cannot read, which the font build skips.
struct FontFile {
  std::string path;
  std::vector<u8> data;
};
// The order is fixed: launcher_fonts_use fills the slots by position and launcher_apply_scale
// reads them the same way.
FontFile s_fonts[4];  // main, Japanese, symbols, monochrome emoji
constexpr size_t kMaxFontBytes = size_t{64} << 20;

// Empties the slot before anything can fail, so each early return leaves a face that font_add
// skips. A null path is the way to release a slot.
void font_read(FontFile& font, const char* path) {
  font.path = path ? path : "";
  font.data.clear();
  if (font.path.empty()) return;
  std::vector<u8> data;
  if (halvern::read_regular_file(font.path, kMaxFontBytes, data) != halvern::FileRead::Ok || data.size() < 16) return;
  // ImGui asserts on a file it cannot parse: only faces stb_truetype opens reach it.
  stbtt_fontinfo info;
  // Finds the first face, which also covers font collections; a negative offset means the data is
  // no font.
  const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
  if (offset < 0 || size_t(offset) >= data.size() || !stbtt_InitFont(&info, data.data(), offset)) return;
  font.data = std::move(data);
}

// Adds one face, or returns null when its buffer is empty. The config comes by value, so the
// changes here do not reach the caller's copy, which it reuses for other faces.
ImFont* font_add(ImFontAtlas* atlas, FontFile& font, ImFontConfig cfg, const ImWchar* ranges) {
  if (font.data.empty()) return nullptr;
  // Otherwise the atlas would try to free memory that belongs to the vector.
  cfg.FontDataOwnedByAtlas = false;  // the buffer lives as long as the run
  const size_t slash = font.path.find_last_of('/');
  // The name is the part after the last slash, or the whole path without one, and is cut to the
  // size of the config's field.
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s", font.path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  return atlas->AddFontFromMemoryTTF(font.data.data(), int(font.data.size()), cfg.SizePixels, &cfg, ranges);
}

// Range lists are inclusive pairs ended by a zero. ImGui keeps the pointer until the atlas is
// built, so these lists have static lifetime.
const ImWchar kRanges[] = {0x20, 0xFF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// The emoji blocks lie above U+FFFF: an ImWchar of 16 bits holds none of them, so such a build
// merges no monochrome emoji (the list is empty and the face is skipped).
const std::vector<ImWchar>& emoji_ranges() {
  // Built once and kept, because the atlas holds a pointer into this list until it is built.
  static const std::vector<ImWchar> ranges = [] {
    static const unsigned kEmojiRanges[][2] = {{0x1F300, 0x1F5FF}, {0x1F600, 0x1F64F}, {0x1F680, 0x1F6FF},
                                               {0x1F900, 0x1F9FF}};
    std::vector<ImWchar> out;
    for (const auto& r : kEmojiRanges) {
      if (r[0] > IM_UNICODE_CODEPOINT_MAX) continue;
      out.push_back(ImWchar(r[0]));
      // The upper end is clamped before the cast, so it cannot wrap round in a narrower ImWchar.
      out.push_back(ImWchar(std::min<unsigned>(r[1], IM_UNICODE_CODEPOINT_MAX)));
    }
    out.push_back(0);
    return out;
  }();
  return ranges;
}

ImVec4 alpha_times(const ImVec4& c, float f) { return ImVec4(c.x, c.y, c.z, c.w * f); }

// Starts from a fresh style and not from the current one, so applying it again after a scale
// change does not pile up. Colours not named here keep the dark style's values.
void apply_style(const LauncherTheme& t) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowRounding = style.ChildRounding = t.radius_panel;
  style.FrameRounding = style.GrabRounding = t.radius_control;
  style.WindowPadding = ImVec2(t.gap_l, t.gap_l);
  style.FramePadding = ImVec2(t.gap_m, t.gap_s);
  style.ItemSpacing = ImVec2(t.gap_m, t.gap_s);
  style.ChildBorderSize = style.FrameBorderSize = 1.0f;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = t.text;
  c[ImGuiCol_TextDisabled] = t.text_muted;
  c[ImGuiCol_WindowBg] = t.bg;
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = t.panel;
  c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = t.border;
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = t.control;
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
      c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = t.control_hover;
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = t.accent;
  c[ImGuiCol_NavHighlight] = t.focus;  // 1.86's name for the navigation cursor
  // What the dark style would otherwise leave in its own blue: title bars of the modals,
  // slider grabs, selections, grips, tabs and table borders.
  c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = t.panel;
  c[ImGuiCol_TitleBgActive] = t.panel_hover;
  c[ImGuiCol_SliderGrab] = t.accent_deep;
  c[ImGuiCol_SliderGrabActive] = c[ImGuiCol_ScrollbarGrabActive] = c[ImGuiCol_SeparatorActive] =
      c[ImGuiCol_ResizeGripActive] = t.accent;
  c[ImGuiCol_SeparatorHovered] = c[ImGuiCol_ResizeGripHovered] = t.control_hover;
  c[ImGuiCol_ResizeGrip] = alpha_times(t.border, 0.5f);
  c[ImGuiCol_Tab] = c[ImGuiCol_TabUnfocused] = t.control;
  c[ImGuiCol_TabHovered] = t.control_hover;
  c[ImGuiCol_TabActive] = c[ImGuiCol_TabUnfocusedActive] = t.accent_deep;
  c[ImGuiCol_TextSelectedBg] = alpha_times(t.accent, 0.35f);
  c[ImGuiCol_TableHeaderBg] = t.panel_hover;
  c[ImGuiCol_TableBorderStrong] = t.border;
  c[ImGuiCol_TableBorderLight] = alpha_times(t.border, 0.6f);
  c[ImGuiCol_PlotLines] = c[ImGuiCol_PlotHistogram] = t.accent_alt;
  c[ImGuiCol_PlotLinesHovered] = c[ImGuiCol_PlotHistogramHovered] = t.accent;
  c[ImGuiCol_DragDropTarget] = c[ImGuiCol_NavWindowingHighlight] = t.focus;
  c[ImGuiCol_ModalWindowDimBg] = alpha_times(t.bg, 0.7f);
  ImGui::GetStyle() = style;
}

// Compares the driver name by prefix. With other drivers frame_begin leaves the mouse position
// alone.
bool sdl_has_global_mouse() {
  static const char* const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  for (const char* w : kWhitelist)
    if (std::strncmp(driver, w, std::strlen(w)) == 0) return true;
  return false;
}

void draw_backdrop(const LauncherTheme& t) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  const ImVec2 p0 = vp->Pos;
  const ImVec2 p1(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
  // The two gradients meet at 42 percent of the height, for instance at 420 in a window 1000 high,
  // and both have the band colour there, so no seam shows.
  const float band_y = p0.y + vp->Size.y * 0.42f;
  const ImU32 top = ImGui::ColorConvertFloat4ToU32(t.bg);
  const ImU32 band = ImGui::ColorConvertFloat4ToU32(t.bg_band);
  bg->AddRectFilledMultiColor(p0, ImVec2(p1.x, band_y), top, top, band, band);
  bg->AddRectFilledMultiColor(ImVec2(p0.x, band_y), p1, band, band, top, top);
  const ImU32 glow = ImGui::ColorConvertFloat4ToU32(alpha_times(t.accent, 0.1f));
  // The same colour with zero alpha, so the glow fades out without shifting its hue.
  const ImU32 none = ImGui::ColorConvertFloat4ToU32(alpha_times(t.accent, 0.0f));
  bg->AddRectFilledMultiColor(p0, ImVec2(p1.x, p0.y + 90.0f), glow, glow, none, none);
  if (t.scanlines) {
    // The foreground list is drawn over the windows, so the lines cover the pages too: one pixel
    // in every three.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImU32 line = ImGui::ColorConvertFloat4ToU32(t.scanline);
    for (float y = p0.y; y < p1.y; y += 3.0f) fg->AddRectFilled(ImVec2(p0.x, y), ImVec2(p1.x, y + 1.0f), line);
  }
}

// Draws the brand image, the title and wordmark, and the navigation that fits the current view. It
// places items by absolute cursor positions and finally sets the cursor below the header for
// whatever follows.
void draw_header(LauncherModel* model, const LauncherTheme& t) {
  const float line = ImGui::GetTextLineHeight();
  // Room for the enlarged title, one spacing and one more line: with a line of 20 and a spacing of
  // 8 this is 31 + 8 + 20 = 59.
  const float header_h = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + line;
  const ImVec2 top = ImGui::GetCursorPos();
  if (g_brand.id != 0 && g_brand.width > 0) {
    const bool own = model && model->profile && model->profile->brand_image && *model->profile->brand_image;
    // A profile's own image keeps its proportions at height 32 up to a width of 130: 200 x 50
    // gives 128, while 300 x 50 would give 192 and is capped.
    const float box_w = own ? std::min(130.0f, g_brand.width * 32.0f / g_brand.height) : 44.0f;
    const float box_h = own ? 32.0f : 33.0f;
    ImGui::SetCursorPosY(top.y + (header_h - box_h) * 0.5f);
    image_fit(g_brand, box_w, box_h);
    ImGui::SameLine(0, 12.0f);
    // The image was centred in the header by moving the cursor down; the title has to start at the
    // top again.
    ImGui::SetCursorPosY(top.y);
  }
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(model && model->title ? model->title : "(null)");
  // The font scale belongs to the window, so without this reset everything drawn after the title
  // would be enlarged as well.
  ImGui::SetWindowFontScale(1.0f);
  if (g_wordmark.id != 0 && g_wordmark.width > 0) {
    ImGui::Dummy(ImVec2(0, 2.0f));
    image_fit(g_wordmark, 240.0f, 20.0f);
  }
  ImGui::EndGroup();

  // Navigation, right-aligned, 6 px below the header's top.
  const float right = ImGui::GetWindowContentRegionMax().x;
  const float bw = 110.0f, bh = 34.0f, gap = 6.0f;
  const int view = model ? model->view : 0;
  if (view == 0) {
    const char* labels[4];
    int targets[4];
    int n = 0;
    // The label is stored before n advances in the target's index, so both land in the same slot.
    // The optional entries below follow the same pattern, which leaves no gaps.
    labels[n] = "Settings", targets[n++] = 1;
    if (model && model->mods) labels[n] = "Mods", targets[n++] = 4;
    if (model && model->offers_assist) labels[n] = "Assist Tools", targets[n++] = 5;
    if (model && model->credits_given) labels[n] = "Credits", targets[n++] = 6;
    // The row ends at the right edge: three buttons take 3 * 110 + 2 * 6 = 342 pixels, so the
    // first starts that far to the left.
    float x = right - (n * bw + (n - 1) * gap);
    for (int i = 0; i < n; ++i) {
      ImGui::SetCursorPos(ImVec2(x, top.y + 6.0f));
      if (launcher_button(labels[i], ImVec2(bw, bh))) launcher_model_set_view(model, targets[i]);
      x += bw + gap;
    }
  } else if (view == 7) {
    // This view gets a caption where the others have navigation buttons, so the header offers no
    // way back from it.
    const char* lobby = launcher_i18n_text("LOBBY");
    const ImVec2 size = ImGui::CalcTextSize(lobby);
    ImGui::SetCursorPos(ImVec2(right - size.x, top.y + 6.0f + (bh - size.y) * 0.5f));
    ImGui::TextColored(t.accent_alt, "%s", lobby);
    launcher_journal_item("LOBBY");
  } else {
    if (view == 3 || view == 8) {
      // Leaves 170 pixels for the name button and one gap to the left of Back.
      ImGui::SetCursorPos(ImVec2(right - bw - 170 - gap, top.y + 6.0f));
      draw_netplay_name_button(model, t);
    }
    ImGui::SetCursorPos(ImVec2(right - bw, top.y + 6.0f));
    // Views 3 and 9 go back to view 8, the others to the dashboard.
    if (launcher_button("< Back", ImVec2(bw, bh))) launcher_model_set_view(model, (view == 3 || view == 9) ? 8 : 0);
  }
  // The navigation moved the cursor up to the right; the body has to begin below the header at the
  // left edge.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + header_h));
}

void draw_rule(const LauncherTheme& t) {
  ImGui::Dummy(ImVec2(0, 8.0f));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 left = ImGui::ColorConvertFloat4ToU32(alpha_times(t.accent_alt, 0.9f));
  const ImU32 right = ImGui::ColorConvertFloat4ToU32(alpha_times(t.accent_alt, 0.15f));
  // Three ever larger rectangles make a soft glow behind the left half: they spread 2, 4 and 6
  // pixels, with alpha falling from 0.05 through 0.033 to 0.017.
  for (int i = 1; i <= 3; ++i) {
    const float spread = 2.0f * i;
    dl->AddRectFilled(ImVec2(p.x - spread, p.y - spread), ImVec2(p.x + w * 0.5f + spread, p.y + 2.0f + spread),
                      ImGui::ColorConvertFloat4ToU32(alpha_times(t.accent_alt, 0.05f * (4 - i) / 3.0f)), spread);
  }
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), left, right, right, left);
  // Shapes in a draw list take no layout space, so this reserves the height of the rule.
  ImGui::Dummy(ImVec2(w, 2.0f));
  ImGui::Dummy(ImVec2(0, 12.0f));
}

}  // namespace

// Draws the patch box from the model's settings and changes them through the model's functions.
// Without a model or the patch feature nothing is drawn, not even the empty box.
void draw_rom_patch(LauncherModel* m, const LauncherTheme& t) {
  if (!m || !m->offers_rom_patch) return;
  ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
  eyebrow_tracked(launcher_i18n_text("ROM PATCH"));
  const float x0 = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;
  // A copy for the checkbox to flip; the setting itself changes through the toggle call.
  bool on = m->settings.rom_patch_enabled != 0;
  if (launcher_checkbox("Enable ROM patch", &on)) launcher_model_toggle_rom_patch(m);
  // Places the two buttons at the right edge: 95 for Browse, 70 for Clear and 8 between them.
  ImGui::SameLine(x0 + avail - 95 - 70 - 8);
  // The callback captures the raw model pointer, so the model has to live until it has run. A null
  // path leaves the chosen patch as it was.
  if (launcher_button("Browse...", ImVec2(95, 28)))
    ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char* path) {
      if (path) launcher_model_set_rom_patch(m, path);
    });
  ImGui::SameLine(0, 8);
  const bool has_path = m->settings.rom_patch_path[0] != 0;
  ImGui::BeginDisabled(!has_path);
  if (launcher_button("Clear", ImVec2(70, 28)) && has_path) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  char shown[384];
  // The path is shortened to the width left in the box; the tooltip below carries it in full.
  elide_left(has_path ? m->settings.rom_patch_path : "No patch selected", ImGui::GetContentRegionAvail().x, shown,
             sizeof shown);
  ImGui::TextColored(t.text_muted, "%s", shown);
  launcher_journal_item(shown);
  if (has_path) launcher_tooltip(m->settings.rom_patch_path);
  // One status line serves both outcomes: what was prepared, or why it could not be.
  if (m->rom_patch_status[0]) {
    ImGui::TextWrapped("%s", m->rom_patch_status);
    launcher_journal_item(m->rom_patch_status);
  }
  ImGui::EndChild();
}

const char* launcher_backend_name() { return "Dear ImGui"; }

// Mouse coordinates from the window into logical units.
void launcher_scale_mouse_event(SDL_Event& e, float ratio) {
  if (ratio == 1.0f) return;
  if (e.type == SDL_MOUSEMOTION) {
    // The casts drop the fraction: at ratio 2 an x of 301 becomes 150, and a relative step of 1
    // becomes 0.
    e.motion.x = static_cast<Sint32>(e.motion.x / ratio);
    e.motion.y = static_cast<Sint32>(e.motion.y / ratio);
    e.motion.xrel = static_cast<Sint32>(e.motion.xrel / ratio);
    e.motion.yrel = static_cast<Sint32>(e.motion.yrel / ratio);
  } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
    e.button.x = static_cast<Sint32>(e.button.x / ratio);
    e.button.y = static_cast<Sint32>(e.button.y / ratio);
  }
}

// Gives the reason why Play is disabled, trying the causes in the order the user has to solve
// them: a build that takes no image, the image, the BIOS, then a running job. draw_footer asks for
// it only when the button is disabled.
std::string launcher_play_tooltip(const LauncherModel* model) {
  // No image and no BIOS can help a build that accepts no image: the way out is a build for it.
  if (model->unknown_image_note && *model->unknown_image_note) return model->unknown_image_note;
  const char* noun = model->media_noun && *model->media_noun ? model->media_noun : "ROM";
  const bool disc = model->profile && model->profile->verify_kind == 1;
  // A size label of "--" counts as no image, even with rom_loaded set.
  const bool sized = model->rom_loaded && std::strcmp(model->rom_size_label, "--") != 0;
  const char* format = "Select a valid %s first";
  // The image is chosen first, so what is missing there is named before the BIOS.
  const bool digest_refused = (model->has_rom_crc32 && !model->crc32_ok) ||
                              (model->rom_sha256 && model->rom_sha256_count > 0 && !model->sha256_ok) ||
                              (model->rom_sha1 && model->rom_sha1_count > 0 && !model->sha1_ok);
  // A disc is judged by its verdict and other media by their digests. A disc with another verdict
  // therefore reaches the BIOS reasons even when a digest did not match.
  if (sized && disc && (model->disc_info.verdict == 0 || model->disc_info.verdict == 3))
    format = "Select a verified %s first";
  else if (sized && (disc || !digest_refused) && model->bios_required &&
           (!model->bios_ok || model->bios_needs_rebuild)) {
    // Without another BIOS to offer, the reason this one was refused is what helps.
    if (model->bios_status[0] && !launcher_model_bios_play_offers(model)) return model->bios_status;
    return "Select a valid BIOS first (or Use OpenBIOS when this build allows it).";
  } else if (sized && !digest_refused && model->job_running) {
    return "Wait for the current setup job to finish";
  }
  // snprintf cuts a long noun to the buffer and still terminates the text.
  char text[256];
  std::snprintf(text, sizeof text, format, noun);
  return text;
}

// Replaces all four faces. The run also calls it with nulls at its end, which empties the buffers.
void launcher_fonts_use(const char* main, const char* japanese, const char* symbols, const char* emoji) {
  font_read(s_fonts[0], main);
  font_read(s_fonts[1], japanese);
  font_read(s_fonts[2], symbols);
  font_read(s_fonts[3], emoji);
}

// Rebuilds the whole atlas for a UI scale and applies the theme. The texture on the GPU is not
// touched, so the caller must recreate it afterwards, as the main loop does.
void launcher_apply_scale(const LauncherTheme& theme, float scale) {
  // The scale is divided by below, so zero and negative values become 1.
  if (scale <= 0.0f) scale = 1.0f;
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* atlas = io.Fonts;
  atlas->Clear();
  // 1.86 has no rasteriser density: the atlas is built at the UI scale and drawn at 1 / scale.
  ImFontConfig cfg;
  cfg.OversampleH = cfg.OversampleV = 2;
  // With an 18 pixel font at scale 1.5, glyphs are rasterised at 27 pixels and drawn at 1 / 1.5,
  // which is 18 logical pixels with sharper detail.
  cfg.SizePixels = theme.font_px * scale;
  ImFont* main = font_add(atlas, s_fonts[0], cfg, kRanges);
  // A main font has to exist in any case: merging adds glyphs to the font added before, and the
  // emoji sprites need one to attach to.
  if (!main) main = atlas->AddFontDefault(&cfg);
  // Merged into the main font: glyphs it lacks come from these faces.
  ImFontConfig japanese = cfg;
  japanese.MergeMode = true;
  font_add(atlas, s_fonts[1], japanese, atlas->GetGlyphRangesJapanese());
  // A new config instead of a copy of the main one, so these faces use ImGui's default
  // oversampling and not 2 x 2.
  ImFontConfig symbols;
  symbols.SizePixels = cfg.SizePixels;
  symbols.MergeMode = true;
  symbols.PixelSnapH = true;
  font_add(atlas, s_fonts[2], symbols, kSymbolRanges);
  // A size of 1 means the list holds nothing but its closing zero.
  if (emoji_ranges().size() > 1) font_add(atlas, s_fonts[3], symbols, emoji_ranges().data());
  io.FontGlobalScale = 1.0f / scale;
  // The sprites must be reserved before Build, which lays out the texture, and filled after it,
  // when there are pixels to write to.
  emoji_fonts_add(atlas, main, cfg.SizePixels);
  io.Fonts->Build();
  emoji_fonts_fill(io.Fonts);
  // Static, so the message appears once per process and not at each scale change or new sprite.
  static bool s_logged = false;
  if (!s_logged) {
    s_logged = true;
    std::fprintf(stderr, "[ltx] color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
                 recomp_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  apply_style(theme);
}

void launcher_footer_pad_press(int button) {
  // The check keeps the shift within the 32 bits of the mask; other button numbers are ignored.
  if (button >= 0 && button < 32) s_footer_pad_presses |= 1u << button;
}

// Draws the bottom rule and the buttons of the current view, and turns a press of Play into an
// exit action, a BIOS prompt or a jump to the patch page. Unlike the header it reads the model
// without a null check, so a model is required.
void draw_footer(LauncherModel* model, const LauncherTheme& t) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 left = ImGui::ColorConvertFloat4ToU32(alpha_times(t.border, 0.2f));
  const ImU32 right = ImGui::ColorConvertFloat4ToU32(alpha_times(t.accent_alt, 0.7f));
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 1.5f), left, right, right, left);
  // Taken and cleared before any early return, so a press in a view without the shortcut is
  // dropped and does not move the focus in a later frame.
  const unsigned presses = s_footer_pad_presses;  // this frame's, whichever view reads them
  s_footer_pad_presses = 0;
  const float row_y = p.y + 1.5f + 22.25f;
  const int view = model->view;
  if (view == 0) {
    bool skip = model->settings.skip_launcher != 0;
    // Centres the checkbox on the 46 pixel row of the big buttons: a frame height of 26 puts it 10
    // pixels down.
    ImGui::SetCursorScreenPos(ImVec2(p.x, row_y + (46.0f - ImGui::GetFrameHeight()) * 0.5f));
    if (launcher_checkbox("Skip launcher on boot", &skip)) launcher_model_request_skip_toggle(model);
  } else if (view == 1 && launcher_model_can_restore_defaults(model)) {
    ImGui::SetCursorScreenPos(ImVec2(p.x, row_y + 6.0f));
    if (launcher_button("Restore Defaults", ImVec2(150, 34))) launcher_model_request_restore_defaults(model);
  }
  if (view == 3 || view == 7) {
    ImGui::SetCursorScreenPos(ImVec2(p.x, row_y));
    if (view == 3)
      draw_netplay_browser_footer(model, t, w);
    else
      draw_lobby_footer(model, t, w);
    // These views draw their own footer, so the focus shortcut and the Play button below do not
    // apply to them.
    return;
  }
  // A press of B, Start or Backspace, while nothing else takes input, puts the keyboard focus on
  // the next control drawn: the first footer button.
  if (!ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup) &&
      ((presses & (1u << SDL_CONTROLLER_BUTTON_B)) || (presses & (1u << SDL_CONTROLLER_BUTTON_START)) ||
       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false)))
    ImGui::SetKeyboardFocusHere();
  if (model->opened_in_game) {
    // Keeps this button left of the 210 wide Play button with a gap of 12: in a region 1000 wide
    // it starts at 608.
    ImGui::SetCursorScreenPos(ImVec2(p.x + w - 210 - 170 - 12, row_y));
    if (launcher_button("QUIT GAME", ImVec2(170, 46))) model->exit_action = 2;
  } else if (model->netplay_enabled && view <= 2) {
    ImGui::SetCursorScreenPos(ImVec2(p.x + w - 210 - 170 - 12, row_y));
    if (launcher_button("NETPLAY", ImVec2(170, 46))) launcher_model_set_view(model, 8);
  }
  // View 8 ends here and has no Play button.
  if (view == 8) return;
  // A blocking BIOS opens the play prompt only where the console has something to offer there.
  const bool blocked = launcher_model_bios_blocks_play(model) != 0;
  const bool prompt = blocked && launcher_model_bios_play_offers(model);
  // A blocking BIOS normally disables the button, but when the prompt can help, it stays enabled
  // and a press opens the prompt instead of starting.
  const bool enabled = (launcher_model_can_launch(model) && !blocked) || prompt;
  ImGui::SetCursorScreenPos(ImVec2(p.x + w - 210, row_y));
  const bool pressed = neon_cta("##play", model->opened_in_game ? "RESUME" : "PLAY", ImVec2(210, 46), enabled, true);
  ImGui::SetItemDefaultFocus();  // marks the item just drawn
  if (!enabled) launcher_tooltip(launcher_play_tooltip(model).c_str());
  if (pressed) {
    // The order matters: the BIOS prompt comes first, then the ROM patch is prepared, and mods are
    // applied only after that succeeded. exit_action is set last, so a failure at any step leaves
    // the launcher running.
    if (prompt) {
      launcher_model_bios_play_prompt(model);
    } else if (launcher_model_prepare_rom_patch(model)) {
      // A mod plan that cannot be applied keeps the launcher open with its error text.
      if (mod_apply_for_play(model)) model->exit_action = 1;
    } else if (model->offers_rom_patch && model->settings.rom_patch_enabled) {
      launcher_model_set_view(model, 4);  // where the ROM PATCH box shows the patch error
    }
  }
}

// Builds one complete frame: backdrop, header, the page for the current view, footer and then the
// modals. It must run between frame_begin and frame_render.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, int width) {
  // A job started outside first-run setup (an FMV pass from the system page) is taken here; with
  // setup on, the wizard takes it.
  if (model->job_running && !model->setup_enabled) launcher_model_poll_prepare_disc(model);
  draw_backdrop(theme);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // A clear window background lets the backdrop show through. Begin has used the colour by the
  // time it is popped, so windows opened later get the theme's own.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  // Comes before the header, the page and the footer, which all read the view.
  np_follow_lobby_view(model);
  draw_header(model, theme);
  draw_rule(theme);
  // Stays pushed while the page is drawn, so child boxes inside it are transparent too unless a
  // page pushes its own colour.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // Keeps 92 pixels for the footer but gives the body at least 80: with 600 left it gets 508, with
  // 150 left it gets 80 and not 58.
  const float body_h = ImGui::GetContentRegionAvail().y - 92.0f;
  ImGui::BeginChild("body", ImVec2(0, body_h > 80.0f ? body_h : 80.0f), false);
  switch (model->view) {
    case 0:
      draw_dashboard(model, theme, width);
      break;
    case 1:
      draw_settings(model, theme);
      break;
    case 2: {
      const LauncherPanel* row =
          find_composed(model->profile ? model->profile->config_panels : nullptr, "controller_config", model);
      // The panel comes from the profile; without a profile, a matching row or a draw function,
      // the page stays empty.
      if (row && row->draw) row->draw(model, theme);
      break;
    }
    case 3:
      draw_netplay(model, theme);
      break;
    case 4:
      draw_rom_patch(model, theme);
      // A gap is needed only when both the patch box and the mods are on the page.
      if (model->offers_rom_patch && model->mods) ImGui::Dummy(ImVec2(0, 8));
      draw_mods_view(model, theme);
      break;
    case 7:
      draw_lobby(model, theme);
      break;
    case 8:
      draw_netplay_mode_page(model, theme);
      break;
    case 9:
      draw_netplay_sign_in_page(model, theme);
      break;
    case 6:
      ImGui::BeginChild("credits_page", ImVec2(0, 0), true);
      eyebrow_tracked("CREDITS");
      ImGui::PushStyleColor(ImGuiCol_Text, theme.text);
      ImGui::TextWrapped("%s", model->credits && *model->credits ? model->credits
                                                                  : "Credits have not been supplied for this title.");
      ImGui::PopStyleColor();
      ImGui::EndChild();
      break;
    case 5:
      draw_assist_tools(model, theme);
      break;
    default:
      break;  // the remaining views are drawn by the game and online pages
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  draw_footer(model, theme);
  // The modals come after the body's child window has ended and before End, so they belong to the
  // main window whichever page is open.
  draw_setup_wizard_modal(model, theme);
  draw_build_confirm_modals(model, theme);
  draw_builtin_picker_modal(model, theme);
  draw_skip_launcher_modal(model, theme);
  draw_netplay_modals(model, theme);
  draw_restore_defaults_modal(model, theme);
  ImGui::End();
}

bool launcher_gamepad_nav_allowed(const LauncherModel* model, bool pad_pressed) {
  // While a binding is being captured, a pad press must not move the focus as well. The same holds
  // while s_automap_i is zero or greater.
  return pad_pressed && !launcher_capture_active(model) && s_automap_i < 0;
}

// Polling has to come first, since both calls after it read the pad list and count it stores. Up
// to 8 pads are listed.
void launcher_frame_poll_pads(LauncherModel* model) {
  g_pad_count = launcher_input_poll(g_pads, 8, model->offers_gyro);
  launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
  launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
}

// Turns the way the loop ended into the final exit action. One set by a page wins over a quit
// request; a plain quit gives 1 when the launcher was opened over a game and 2 otherwise.
int launcher_backend_finish(LauncherModel* model, bool quit_requested) {
  if (quit_requested && model->exit_action == 0) {
    if (model->opened_in_game) {
      // Closing a launcher opened over the game goes back to it, mods applied or not: a failure
      // stays in the mod status text.
      mod_apply_for_play(model);
      model->exit_action = 1;
    } else {
      model->exit_action = 2;
    }
  }
  if (model->exit_action == 1 || model->exit_action == 3) launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
  return model->exit_action;
}

namespace {

// The back ends' new frame, with the display measured in logical pixels, then ImGui's.
void frame_begin(LauncherPlatform* platform) {
  ImGuiIO& io = ImGui::GetIO();
  // The back ends write the display size and mouse into the IO first; the corrections below
  // replace those values, and ImGui::NewFrame then reads them.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  if (platform->window && platform->pixel_ratio != 1.0f && platform->window_width > 0) {
    if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
      // A zero display size tells ImGui that there is nothing to draw.
      io.DisplaySize = ImVec2(0, 0);
    } else {
      io.DisplaySize = ImVec2(static_cast<float>(platform->window_width), static_cast<float>(platform->window_height));
      io.DisplayFramebufferScale = ImVec2(platform->scale, platform->scale);
      if (sdl_has_global_mouse() && (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_INPUT_FOCUS)) {
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(platform->window, &wx, &wy);
        // Screen position minus window position, then into logical units: a pointer at 900 with
        // the window at 100 and ratio 2 gives 400.
        io.MousePos = ImVec2((gx - wx) / platform->pixel_ratio, (gy - wy) / platform->pixel_ratio);
      }
    }
  }
  launcher_journal_new_frame();
  ImGui::NewFrame();
}

// Draws the finished frame into the back buffer. It does not swap, so the caller has to present
// it.
void frame_render(LauncherPlatform* platform, const LauncherTheme& theme) {
  ImGui::Render();
  glViewport(0, 0, platform->drawable_width, platform->drawable_height);
  glClearColor(theme.bg.x, theme.bg.y, theme.bg.z, theme.bg.w);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

constexpr const char* kFinishingText = "Finishing the running job\xE2\x80\xA6";

// A job cannot be cut short, so leaving waits for it. Meanwhile the window says so instead of
// freezing, and the way out already chosen stands: a rebuild that finishes now (or finished in
// the frame the window was closed) would otherwise turn a quit into a restart.
void finish_running_job(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme) {
  // A quit request counts as no choice yet, so launcher_backend_finish can still decide how to
  // leave after the job is done.
  const int chosen = platform->quit_requested ? 0 : model->exit_action;
  while (launcher_model_job_busy(model)) {
    SDL_Event e;
    // Waits at most 16 ms for an event, so the message keeps being redrawn without a busy loop.
    if (SDL_WaitEventTimeout(&e, 16)) {
      while (SDL_PollEvent(&e)) {  // the window is closing: input changes nothing now
      }
    }
    launcher_platform_refresh_metrics(platform);
    frame_begin(platform);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##finishing", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    const ImVec2 size = ImGui::CalcTextSize(kFinishingText);
    ImGui::SetCursorPos(ImVec2((vp->Size.x - size.x) * 0.5f, (vp->Size.y - size.y) * 0.5f));
    ImGui::TextUnformatted(kFinishingText);
    launcher_journal_item(kFinishingText);
    ImGui::End();
    frame_render(platform, theme);
    launcher_platform_present(platform);
  }
  // Called even when the loop above did not run, because a job may have ended just before the
  // launcher was closed.
  launcher_model_wait_job(model);
  // Comes after the wait, so an exit action set by the finishing job is overwritten.
  model->exit_action = chosen;
}

}  // namespace

// Owns the ImGui context from creation to destruction and returns the model's exit action. The
// platform must bring a window and a GL context, and both have to outlive the call, as do the
// model and the theme.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme) {
  launcher_boot_timing_mark("ltx:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Without a file name ImGui neither reads nor writes an ini file with window positions.
  io.IniFilename = nullptr;
  // File-level state survives a run, so it has to be reset for the next one.
  s_pad_nav_armed = false;
  const char* nav = SDL_getenv("RAZ_NAV_ALWAYS");
  const bool nav_always = nav && nav[0] == '1';
  // The global points at the caller's theme and is cleared again at the end of the run.
  g_th = &theme;
  ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_timing_mark("ltx:imgui_gl_ready");

  launcher_textures_load(model);
  if (!recomp_emoji_flags_load(asset("assets/img/flags.png").c_str()))
    std::fputs("[ltx] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n", stderr);
  launcher_boot_timing_mark("ltx:textures_loaded");
  // The files are read once here; each later atlas rebuild uses the same buffers and does not
  // touch the disk.
  launcher_fonts_use(asset("assets/fonts/LatoLatin-Regular.ttf").c_str(),
                     asset("assets/fonts/NotoSansJP-Subset.ttf").c_str(),
                     asset("assets/fonts/NotoSansSymbols2-Regular.ttf").c_str(),
                     asset("assets/fonts/OpenMoji-black-glyf.ttf").c_str());
  launcher_debug_init();
  recomp_moderation_load(asset("").c_str());
  // A limit of 3 draws three frames and quits at the start of the fourth pass. An unset variable
  // or 0 means no limit.
  const int smoke_limit = SDL_getenv("RAZ_SMOKE_FRAMES") ? SDL_atoi(SDL_getenv("RAZ_SMOKE_FRAMES")) : 0;

  // No real scale is negative, so the first pass builds the fonts before any frame is started.
  float built_scale = -1.0f;
  int frames = 0;
  bool first_swap = true;
  while (model->exit_action == 0 && !platform->quit_requested) {
    if (smoke_limit > 0 && ++frames > smoke_limit) {
      platform->quit_requested = 1;
      break;
    }
    SDL_Event e;
    // Returns as soon as there is input and after 16 ms otherwise, so an idle window keeps drawing
    // at a steady pace without spinning.
    if (SDL_WaitEventTimeout(&e, 16)) {
      do {
        launcher_scale_mouse_event(e, platform->pixel_ratio);
        // Tested before the capture check, so the window can be closed while a binding is being
        // captured.
        if (e.type == SDL_QUIT || e.type == kPrivateQuitEvent) platform->quit_requested = 1;
        // Asked again for each event, because one event may end the capture and those behind it
        // then belong to the pages.
        if (launcher_capture_active(model)) {
          launcher_capture_event(model, e, g_pads, g_pad_count);  // captures keep events from the pages
          // In a do-while loop continue jumps to the condition, so the next event is fetched and
          // this one is not handled twice.
          continue;
        }
        if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
        if (e.type == SDL_CONTROLLERBUTTONDOWN) launcher_footer_pad_press(e.cbutton.button);
        ImGui_ImplSDL2_ProcessEvent(&e);
      } while (SDL_PollEvent(&e));
    }
    launcher_platform_refresh_metrics(platform);
    // New emoji sprites (names, chat) need their glyphs in the atlas.
    if (platform->scale != built_scale || emoji_sprites_changed()) {
      const bool first = built_scale < 0.0f;
      built_scale = platform->scale;
      launcher_apply_scale(theme, built_scale);
      // The texture on the GPU still holds the old atlas, while the glyph coordinates already
      // belong to the new one; it must be replaced before anything is drawn.
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      if (first) launcher_boot_timing_mark("ltx:fonts_built");
    }
    // Polled after the events and before the UI, so the pages see the pads as they are in this
    // frame.
    launcher_frame_poll_pads(model);
    launcher_capture_frame(model);

    // Decided anew each frame, so navigation stops during a capture and comes back by itself when
    // it ends.
    if (launcher_gamepad_nav_allowed(model, s_pad_nav_armed))
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    frame_begin(platform);
    if (nav_always) GImGui->NavDisableHighlight = false;  // 1.86: the cursor stays drawn
    draw_ui(model, theme, platform->window_width);
    frame_render(platform, theme);
    launcher_debug_step(platform, model);
    launcher_platform_present(platform);
    if (first_swap) {
      launcher_boot_timing_mark("ltx:first_swap");
      first_swap = false;
    }
  }

  launcher_boot_timing_mark("ltx:action_requested");
  // Must come before the shutdown calls, as it still draws frames with the ImGui context, the back
  // ends and the window.
  finish_running_job(platform, model, theme);
  launcher_input_shutdown();
  launcher_boot_timing_mark("ltx:input_closed");
  launcher_textures_free();
  // The back ends keep their state with the ImGui context, so they are shut down before it is
  // destroyed.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(ctx);
  // Only now may the font buffers go: the atlas pointed into them until the context was destroyed.
  launcher_fonts_use(nullptr, nullptr, nullptr, nullptr);
  g_th = nullptr;
  launcher_boot_timing_mark("ltx:backend_closed");
  return launcher_backend_finish(model, platform->quit_requested != 0);
}
