/*
 * Draws the launcher's shared controls on top of ImGui. The custom ones read the cursor position,
 * draw into the window's draw list and claim the same space with an invisible button or a Dummy,
 * so that layout continues after them; the others wrap stock ImGui items. Most colours come from
 * the theme behind g_th, with a fallback while it is null, though state_mark is handed its theme.
 * Buttons, check boxes and tooltips also pass their text to the journal. A grow box is a begin and
 * end pair, with contents drawn between them only when it is open.
 */
#include "launcher/ui/launcher_widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/util/launcher_i18n.h"
#include "launcher/util/launcher_journal.h"

// Not owned here: whoever sets it must keep the theme alive for as long as widgets are drawn.
const LauncherTheme* g_th = nullptr;

namespace {

// The default palette stands in while g_th is null, so widgets can be drawn before a theme is set.
// It is built once, on the first call.
const LauncherTheme& theme() {
  static const LauncherTheme fallback = launcher_theme_for(nullptr);
  return g_th ? *g_th : fallback;
}

// Scales the colour's own alpha rather than replacing it. For an opaque palette colour the factor
// is therefore the final alpha; for one with alpha 0.18 a factor of 0.5 gives 0.09.
ImU32 with_alpha(const ImVec4& c, float factor) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x, c.y, c.z, c.w * factor)); }

}  // namespace

// The invisible button comes first because it supplies the hover, focus and press state that the
// drawing depends on. The label is only shown and journalled; id alone identifies the item to
// ImGui, so it must be unique in its window.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool icon) {
  const LauncherTheme& t = theme();
  const float r = t.radius_control;
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 p1(p0.x + size.x, p0.y + size.y);
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, size);
  const bool hovered = enabled && ImGui::IsItemHovered();
  // Hover and focus refer to ImGui's last item, so they are read before another item is submitted.
  const bool focused = ImGui::IsItemFocused();
  launcher_journal_item(label);
  if (!enabled) ImGui::EndDisabled();

  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A disabled button is dimmed: no glow, a faint body and muted text, so it does not invite
  // a press it would refuse.
  const float fill = enabled ? 1.0f : 0.28f;
  if (enabled) {
    const float k = hovered ? 0.16f : 0.10f;
    // Six stacked rectangles make the glow, the widest and faintest first. At k = 0.10 the one
    // reaching 12 pixels out has alpha 0.017 and the one reaching 2 pixels has 0.10; as they
    // overlap, the glow thickens towards the button. The corner radius grows along with them to
    // keep the outlines parallel.
    for (int n = 6; n >= 1; --n) {
      const float grow = 2.0f * n;
      dl->AddRectFilled(ImVec2(p0.x - grow, p0.y - grow), ImVec2(p1.x + grow, p1.y + grow),
                        with_alpha(t.accent, (7 - n) * k / 6.0f), r + grow);
    }
  }
  dl->AddRectFilled(p0, p1, with_alpha(t.accent_deep, fill), r);
  dl->PushClipRect(p0, p1, true);
  // The corner colours run clockwise from the top left, so this fades from accent at the top to
  // accent_deep at the bottom.
  dl->AddRectFilledMultiColor(p0, p1, with_alpha(t.accent, fill), with_alpha(t.accent, fill),
                              with_alpha(t.accent_deep, fill), with_alpha(t.accent_deep, fill));
  dl->PopClipRect();
  dl->AddRect(p0, p1, with_alpha(t.accent, hovered ? 0.9f : enabled ? 0.5f : 0.3f), r, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p1.x + 2, p1.y + 2), with_alpha(t.focus, 1.0f), r + 2, 0,
                t.focus_width);

  const char* text = launcher_i18n_text(label);
  const ImVec2 ts = ImGui::CalcTextSize(text);
  // The icon takes 21 pixels: a triangle 11 wide and a gap of 10. Icon and text are centred as one
  // block, so a button 200 wide with text 79 wide starts its content 50 pixels in.
  const float content = ts.x + (icon ? 21.0f : 0.0f);
  const float x0 = p0.x + (size.x - content) * 0.5f;
  const float cy = p0.y + size.y * 0.5f;
  const ImU32 ink = enabled ? with_alpha(t.on_accent, 1.0f) : with_alpha(t.text_muted, 1.0f);
  if (icon) dl->AddTriangleFilled(ImVec2(x0, cy - 6.05f), ImVec2(x0, cy + 6.05f), ImVec2(x0 + 11, cy), ink);
  dl->AddText(ImVec2(x0 + (icon ? 21.0f : 0.0f), cy - ImGui::GetTextLineHeight() * 0.5f), ink, text);
  return enabled && pressed;
}

// Both marks are laid out in fractions of the line height, so they scale with the font. At a
// height of 20 the tick runs from (3.2, 10) down to (8, 15.2) and up to (16.8, 4.8), measured from
// the cursor.
void state_mark(bool ok, const LauncherTheme& t) {
  const float b = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float m = p.y + 0.5f * b;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (ok) {
    const ImU32 c = with_alpha(t.good, 1.0f);
    const ImVec2 corner(p.x + 0.4f * b, m + 0.26f * b);
    dl->AddLine(ImVec2(p.x + 0.16f * b, m), corner, c, 2.0f);
    dl->AddLine(corner, ImVec2(p.x + 0.84f * b, m - 0.26f * b), c, 2.0f);
  } else {
    const ImU32 c = with_alpha(t.warn, 1.0f);
    dl->AddLine(ImVec2(p.x + 0.22f * b, m - 0.24f * b), ImVec2(p.x + 0.78f * b, m + 0.24f * b), c, 2.0f);
    dl->AddLine(ImVec2(p.x + 0.78f * b, m - 0.24f * b), ImVec2(p.x + 0.22f * b, m + 0.24f * b), c, 2.0f);
  }
  ImGui::Dummy(ImVec2(b, b));
}

void eyebrow_tracked(const char* text) {
  const LauncherTheme& t = theme();
  const char* s = text ? text : "";
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 c = with_alpha(t.accent_alt, 1.0f);
  dl->AddRectFilled(ImVec2(p.x, p.y + h * 0.12f), ImVec2(p.x + 3, p.y + h * 0.9f), c, 1.5f);
  float x = p.x + 10;
  const float tracking = 2.2f;
  // ImGui has no letter spacing, so each character is drawn and measured by itself. The step over
  // continuation bytes stops at the terminator, which is not one.
  for (const char* c8 = s; *c8;) {
    const char* next = c8 + 1;
    while ((*next & 0xC0) == 0x80) ++next;  // one UTF-8 character at a time
    dl->AddText(ImVec2(x, p.y), c, c8, next);
    x += ImGui::CalcTextSize(c8, next).x + tracking;
    c8 = next;
  }
  // The text was drawn without submitting an item, so its width, including the bar and the
  // spacing, is claimed here.
  ImGui::Dummy(ImVec2(x - p.x, h));
  ImGui::Spacing();
}

void elide_left(const char* text, float max_width, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  const char* s = text ? text : "";
  if (ImGui::CalcTextSize(s).x <= max_width) {
    std::snprintf(out, out_size, "%s", s);
    return;
  }
  static const char kEllipsis[] = "\xE2\x80\xA6";
  const float ew = ImGui::CalcTextSize(kEllipsis).x;
  const char* tail = s + std::strlen(s);
  // Grow the tail backwards one UTF-8 character at a time while it still fits.
  const char* best = tail;
  // With an ellipsis 10 wide, letters 8 wide and a limit of 40, "abcdefgh" gives "…fgh": three
  // letters make 34, a fourth would make 42. If not even one character fits, the ellipsis stands
  // alone.
  while (tail > s) {
    const char* prev = tail - 1;
    while (prev > s && (*prev & 0xC0) == 0x80) --prev;
    if (ew + ImGui::CalcTextSize(prev).x > max_width) break;
    best = tail = prev;
  }
  std::snprintf(out, out_size, "%s%s", kEllipsis, best);
}

void image_fit(const LauncherTexture& tex, float max_width, float max_height) {
  // A texture that is not loaded still takes up the whole box, so the layout around it holds its
  // place. The size tests also keep the divisions below from dividing by zero.
  if (tex.id == 0 || tex.width <= 0 || tex.height <= 0) {
    ImGui::Dummy(ImVec2(max_width, max_height));
    return;
  }
  float sx = max_width / static_cast<float>(tex.width);
  float sy = max_height / static_cast<float>(tex.height);
  // The smaller scale fits both ways and keeps the proportions; it may also enlarge. A 160 by 144
  // texture in a 320 by 240 box has scales 2 and 1.67, and is drawn about 267 by 240.
  const float s = sx < sy ? sx : sy;
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)),
               ImVec2(tex.width * s, tex.height * s));
}

bool launcher_button(const char* label, ImVec2 size) {
  const bool pressed = ImGui::Button(launcher_i18n_text(label), size);
  launcher_journal_item(label);
  return pressed;
}

bool launcher_checkbox(const char* label, bool* value) {
  const bool changed = ImGui::Checkbox(launcher_i18n_text(label), value);
  launcher_journal_item(label);
  return changed;
}

float launcher_tooltip_wrap_width() {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float window = ImGui::GetMainViewport()->Size.x;
  // Long texts read better in a column than across a wide window.
  const float cap = 40.0f * ImGui::GetFontSize();
  const float room = window - 2 * (st.WindowPadding.x + st.DisplaySafeAreaPadding.x);
  // The floor of four paddings keeps the width positive in a tiny window, since ImGui gives wrap
  // positions of zero or less other meanings. With a font size of 18 the cap is 720 pixels.
  return std::max(st.WindowPadding.x * 4, std::min(cap, room));
}

void launcher_tooltip(const char* text, double delay) {
  if (!text || !*text || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  if (delay > 0) {
    // The delay restarts when another item is hovered or the hover was broken for a frame.
    static ImGuiID s_item = 0;
    // One timer serves all delayed tooltips, which works as only the hovered item gets this far. A
    // repeated call in the same frame counts as unbroken hover. If the last call was in frame 100,
    // one in frame 101 continues the wait and one in frame 102 restarts it.
    static int s_frame = -1;
    static double s_since = 0.0;
    const ImGuiID item = ImGui::GetItemID();
    const int frame = ImGui::GetFrameCount();
    if (item != s_item || (frame != s_frame && frame != s_frame + 1)) {
      s_item = item;
      s_since = ImGui::GetTime();
    }
    s_frame = frame;
    if (ImGui::GetTime() - s_since < delay) return;
  }
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + launcher_tooltip_wrap_width());
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  launcher_journal_item(text);
  ImGui::EndTooltip();
}

// A bordered box that grows with its contents in the same frame (1.86 cannot auto-size a child
// window): a one-cell table with an outer border, the window padding inside and the panel colour.
GrowBox grow_box_begin(const char* id, float width, bool border) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 pad = border ? st.WindowPadding : ImVec2(0, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(pad.x, 0));
  if (g_th) ImGui::PushStyleColor(ImGuiCol_TableBorderStrong, g_th->border);
  const ImGuiTableFlags flags = (border ? ImGuiTableFlags_BordersOuter | ImGuiTableFlags_PadOuterX : 0) |
                                ImGuiTableFlags_NoSavedSettings;
  GrowBox g{ImGui::BeginTable((std::string("##") + id).c_str(), 1, flags, ImVec2(width, 0)), border};
  // BeginTable has already taken over the border colour and cell padding, so both are popped
  // before the early return; this keeps the style stacks balanced and the contents unaffected.
  if (g_th) ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (!g.open) return g;
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  if (border) {
    if (g_th) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(ImGuiCol_ChildBg));
    // ImGui adds the item spacing after this filler, so it is subtracted: a padding of 8 with a
    // spacing of 4 needs a filler of 4. Cell padding was given no vertical part, which leaves the
    // top and bottom margins to these fillers.
    ImGui::Dummy(ImVec2(0, std::max(0.0f, pad.y - st.ItemSpacing.y)));
  }
  return g;
}

void grow_box_end(const GrowBox& g) {
  // ImGui allows EndTable only after a BeginTable that returned true.
  if (!g.open) return;
  if (g.border) ImGui::Dummy(ImVec2(0, std::max(0.0f, ImGui::GetStyle().WindowPadding.y - ImGui::GetStyle().ItemSpacing.y)));
  ImGui::EndTable();
}
