// UI room: the theme, the shared widgets, dialogs and the file picker every page draws with.
// It may use the rooms below it (utilities to platform), never a page.
//
// Small drawing widgets the launcher's pages share. Colours come from g_th, the theme of the
// running launcher.
#pragma once
#include <imgui.h>

#include <cstddef>

#include "launcher/platform/launcher_gl.h"
#include "launcher/ui/launcher_theme.h"

extern const LauncherTheme* g_th;

// The glowing call-to-action button; true only when enabled and pressed this frame.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool icon);
// A tick in good (ok) or a cross in warn, one text line square.
void state_mark(bool ok, const LauncherTheme& theme);
// Section heading: a small bar and letter-spaced text in accent_alt.
void eyebrow_tracked(const char* text);
// text, or "…" and the longest tail of text that fits in max_width with the current font.
void elide_left(const char* text, float max_width, char* out, size_t out_size);
// The texture scaled to fit the box, or the empty box when it is not loaded.
void image_fit(const LauncherTexture& texture, float max_width, float max_height);

// ImGui's button and check box with the label through the text lookup, recorded in the journal.
bool launcher_button(const char* label, ImVec2 size = ImVec2(0, 0));
bool launcher_checkbox(const char* label, bool* value);
// Hover text of the last item, also over a disabled one, wrapped to fit the window; recorded in
// the journal so tests can see which text was shown. With a delay (seconds) it shows only once
// the item has been hovered that long; 1.86 has no hover delay of its own.
void launcher_tooltip(const char* text, double delay = 0.0);
// The widest a tooltip's text runs before it wraps: the window's width less the margins.
float launcher_tooltip_wrap_width();

// A bordered box that grows with its contents in the same frame (a one-cell table: 1.86 cannot
// size a child window to its contents). width 0 takes the available width.
struct GrowBox {
  bool open;
  bool border;
};
GrowBox grow_box_begin(const char* id, float width, bool border);
void grow_box_end(const GrowBox& box);
