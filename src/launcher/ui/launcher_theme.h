// The per-console look of the launcher: 17 colours, 11 metrics and the scanline switch, built
// once per launcher run from the descriptor's system id and read by every page.
#pragma once
#include <imgui.h>

struct LauncherTheme {
  ImVec4 bg;             // window background, backdrop ends, GL clear colour
  ImVec4 bg_band;        // middle stop of the backdrop gradient
  ImVec4 panel;          // child windows, popups, scrollbar track, resting cards
  ImVec4 panel_hover;    // hovered or focused cards, raised boxes
  ImVec4 control;        // frames and buttons, unlit level cells
  ImVec4 control_hover;  // hovered frames and buttons, headers
  ImVec4 border;         // borders, separators, scrollbar grab
  ImVec4 accent;         // check marks, pressed buttons, lit cells, call-to-action end
  ImVec4 accent_deep;    // call-to-action start, illustration fills
  ImVec4 on_accent;      // text on accent fills
  ImVec4 accent_alt;     // links, section headings and rules
  ImVec4 text;
  ImVec4 text_muted;     // disabled and secondary text, hints
  ImVec4 good;
  ImVec4 warn;
  ImVec4 focus;          // focus ring and navigation cursor
  ImVec4 scanline;
  float gap_xs;
  float gap_s;
  float gap_m;
  float gap_l;
  float radius_control;
  float radius_panel;
  float metric_7;  // read by no page
  float font_px;
  float metric_9;   // read by no page
  float metric_10;  // read by no page
  float focus_width;
  int scanlines;  // 1: scanline overlay over the whole window
};

// The palette chosen by the system id's first characters ("gba" -> GBA); null or unknown ids
// get the default palette.
LauncherTheme launcher_theme_for(const char* system_id);
