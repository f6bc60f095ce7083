/*
 * Turns a system id into a complete LauncherTheme. The first characters of the id pick a palette,
 * whose value is a row number in the colour table; that row fills the first 13 colours, and the
 * remaining colours and the metrics are the same for each palette. The palette is consulted once
 * more at the end, to decide the scanline switch. Nothing is kept between calls, and the theme is
 * returned by value, so the caller owns it.
 */
#include "launcher/ui/launcher_theme.h"

#include <cctype>

namespace {

// The values index kColours, so their order must match its rows, and kPaletteCount must stay last
// because it sizes the table. A palette added here without a row would get zeros, which is black
// throughout.
enum Palette { kDefault, kPs, kGba, kGbc, kGb, kGe, kNds, kN64, kNes, kPaletteCount };

// Carries no alpha; colour() adds an opaque one when a row is copied into a theme.
struct Rgb {
  float r, g, b;
};

// The first 13 colours of each palette, in field order.
constexpr Rgb kColours[kPaletteCount][13] = {
    {{0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
     {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.0f},
     {0.431f, 0.247f, 0.812f}, {1.0f, 1.0f, 1.0f}, {0.604f, 0.361f, 1.0f}, {0.925f, 0.933f, 0.965f},
     {0.529f, 0.565f, 0.659f}},
    {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.11f, 0.153f, 0.251f},
     {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1.0f},
     {0.102f, 0.353f, 0.839f}, {1.0f, 1.0f, 1.0f}, {0.18f, 0.49f, 1.0f}, {0.91f, 0.925f, 0.961f},
     {0.494f, 0.541f, 0.639f}},
    {{0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
     {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
     {0.325f, 0.29f, 0.741f}, {1.0f, 1.0f, 1.0f}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
     {0.525f, 0.51f, 0.647f}},
    {{0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
     {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
     {0.643f, 0.157f, 0.451f}, {1.0f, 1.0f, 1.0f}, {0.604f, 0.361f, 1.0f}, {0.937f, 0.918f, 0.945f},
     {0.596f, 0.541f, 0.62f}},
    {{0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
     {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f},
     {0.376f, 0.51f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.0f}, {0.914f, 0.929f, 0.878f},
     {0.545f, 0.573f, 0.475f}},
    {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
     {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f},
     {0.055f, 0.451f, 0.702f}, {1.0f, 1.0f, 1.0f}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
     {0.498f, 0.545f, 0.643f}},
    {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
     {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
     {0.047f, 0.553f, 0.667f}, {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
     {0.557f, 0.596f, 0.639f}},
    {{0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
     {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
     {0.686f, 0.145f, 0.114f}, {1.0f, 1.0f, 1.0f}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
     {0.541f, 0.557f, 0.596f}},
    {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.18f},
     {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
     {0.659f, 0.118f, 0.09f}, {1.0f, 1.0f, 1.0f}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
     {0.541f, 0.557f, 0.588f}},
};

// Only c is folded, so letter must be given in lower case. The cast matters because tolower is
// undefined for negative char values. A terminating zero matches no letter.
bool is(char c, char letter) { return std::tolower(static_cast<unsigned char>(c)) == letter; }

// Matches a prefix and ignores the rest of the id. Each character is read only after the one
// before it proved not to be the terminator, so ids shorter than three characters stay within
// bounds.
Palette palette_for(const char* id) {
  if (!id || !id[0]) return kDefault;
  if (is(id[0], 'p') && is(id[1], 's')) return kPs;
  if (is(id[0], 'g') && is(id[1], 'b')) {
    if (is(id[2], 'a')) return kGba;
    if (is(id[2], 'c')) return kGbc;
    // Reached by "gb" itself and by an id with another third character, so "gbx" lands here too.
    return kGb;
  }
  if (is(id[0], 'g') && is(id[1], 'e')) return kGe;
  // The test of id[1] keeps a lone "n" from having id[2] read past its end.
  if (is(id[0], 'n') && id[1]) {
    if (is(id[1], 'd') && is(id[2], 's')) return kNds;
    if (id[1] == '6' && id[2] == '4') return kN64;
    if (is(id[1], 'e') && is(id[2], 's')) return kNes;
  }
  return kDefault;
}

ImVec4 colour(const Rgb& c) { return ImVec4(c.r, c.g, c.b, 1.0f); }

}  // namespace

LauncherTheme launcher_theme_for(const char* system_id) {
  const Palette p = palette_for(system_id);
  const Rgb* c = kColours[p];
  LauncherTheme t{};
  // Pairs each theme field with a column of the row, so the order here is the order of the table.
  // For kPs, column 7 (0.18, 0.49, 1.0) becomes accent. Swapping two entries would still compile
  // and silently swap two colours.
  ImVec4* first[13] = {&t.bg,     &t.bg_band,     &t.panel,     &t.panel_hover, &t.control,
                       &t.control_hover, &t.border, &t.accent, &t.accent_deep, &t.on_accent,
                       &t.accent_alt, &t.text, &t.text_muted};
  for (int i = 0; i < 13; ++i) *first[i] = colour(c[i]);
  t.good = ImVec4(0.275f, 0.89f, 0.608f, 1.0f);
  t.warn = ImVec4(0.961f, 0.698f, 0.235f, 1.0f);
  t.focus = ImVec4(0.22f, 0.882f, 0.902f, 1.0f);
  // Black at 18 % opacity, which darkens what lies beneath. It is set apart from the table because
  // colour() would make it opaque.
  t.scanline = ImVec4(0.0f, 0.0f, 0.0f, 0.18f);
  t.gap_xs = 4.0f;
  t.gap_s = 8.0f;
  t.gap_m = 16.0f;
  t.gap_l = 24.0f;
  t.radius_control = 6.0f;
  t.radius_panel = 14.0f;
  t.metric_7 = 44.0f;
  t.font_px = 18.0f;
  t.metric_9 = 34.0f;
  t.metric_10 = 13.0f;
  t.focus_width = 2.5f;
  t.scanlines = (p == kDefault || p == kGe || p == kNes) ? 1 : 0;
  return t;
}
