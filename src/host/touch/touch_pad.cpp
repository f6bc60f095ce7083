/*
 * Turns window geometry into on-screen pad shapes, and finger positions into key bits or moves of
 * the toggle button. A finger passes through down, motion and up; down picks its route, which
 * holds until the finger lifts, and pressed() merges the keys of the fingers routed to the pad.
 * The finger methods read Context::layout but write just the settings and their slots, so the
 * caller has to recompute the layout after a toggle drag or a geometry change. Settings reach
 * config.ini when a drag ends or the pad's visibility is set.
 */
#include "host/touch/touch_pad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "common/file_io.h"

namespace halvern {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_right(std::string_view v) {
  while (!v.empty() && (is_blank(v.back()) || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  return v;
}

std::string_view trim_left(std::string_view v) {
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  return v;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string config_path(const std::string& dir) { return dir + "/config.ini"; }

// Control bytes never reach the file; a tab is kept as ordinary white space.
std::string clean_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace

PadLayout compute_pad_layout(const PadGeometry& g, const TouchPadSettings& st) {
  const f32 W = g.drawable_w, H = g.drawable_h;
  const f32 Lx = static_cast<f32>(g.inset_left), Rx = W - static_cast<f32>(g.inset_right);
  const f32 T = static_cast<f32>(g.inset_top), By = H - static_cast<f32>(g.inset_bottom);
  const f32 s = std::max(1.0f, g.px_per_mm);
  const f32 Bi = g.layout_y + g.layout_h;
  const f32 room = By - Bi;
  const bool portrait = H > W;

  f32 k = 1.0f;
  if (portrait) {
    // At full scale the margins (4 + 4), the d-pad (23) and the A/B pair (4.3 * 6.5 = 27.95) take
    // 58.95 mm of width, so 63.95 leaves a 5 mm gap. Narrower screens shrink the pad, down to
    // 0.65.
    const f32 k0 = std::clamp((Rx - Lx) / s / 63.95f, 0.65f, 1.0f);
    // The pad block is 50 units high. With 40 mm below the image, k is at most 0.8 and the block
    // just fits. Below 32.5 mm (0.65 * 50) fitting would take k under 0.65, so the height is
    // ignored and the block overlaps the image instead.
    k = room / s >= 32.5f ? std::min(k0, (room / s) / 50.0f) : k0;
  }
  const f32 u = k * s;
  const f32 m = 4 * u, D = 11.5f * u, R = 6.5f * u;
  PadLayout L;
  L.dpad_half = D;
  L.dpad_bar = 9 * u;
  L.a_radius = L.b_radius = R;
  L.l.w = L.r.w = 18 * u;
  L.l.h = L.r.h = 7.5f * u;
  L.select.w = L.start.w = 11 * u;
  L.select.h = L.start.h = 4.5f * u;

  if (!portrait) {
    const f32 left_room = std::max(0.0f, g.layout_x - Lx);
    const f32 right_room = std::max(0.0f, Rx - (g.layout_x + g.layout_w));
    // The d-pad is centred in the side bar when it fits there with a margin on both sides (31 mm);
    // otherwise it keeps to the screen edge and may cover the image.
    L.dpad_x = left_room >= 2 * (m + D) ? Lx + left_room / 2 : Lx + m + D;
    // 13.975 is half the width of the A/B pair, 4.3 * 6.5 / 2. Using s here matches u because k
    // stays 1 in landscape.
    const f32 fx = right_room >= 2 * (13.975f * s + m) ? Rx - right_room / 2 : Rx - m - 13.975f * s;
    // The extra 6 mm lifts the d-pad's lower edge to 10 mm above the safe bottom, clear of the
    // Select/Start row, whose top is at 8.5 mm.
    const f32 fy = By - m - D - 6 * s;
    L.dpad_y = fy;
    L.a_x = fx + 0.5f * 2.3f * R;
    L.a_y = fy - 0.9f * R;
    L.b_x = fx - 0.5f * 2.3f * R;
    L.b_y = fy + 0.9f * R;
    L.l.x = Lx + m;
    L.l.y = T + m;
    L.r.x = Rx - m - 18 * u;
    L.r.y = T + m;
    L.select.y = L.start.y = By - m - 4.5f * u;
  } else {
    const f32 Bt = room < 50 * u ? By - 50 * u : Bi;
    L.l.x = Lx + m;
    L.l.y = Bt;
    L.r.x = Rx - m - 18 * u;
    L.r.y = Bt;
    L.select.y = L.start.y = By - 0.75f * m - 4.5f * u;
    // Centres the d-pad and A/B between the bottom of the shoulder buttons and the top of the
    // Select/Start row, so both Y values must be set first.
    const f32 c = (Bt + 7.5f * u + L.select.y) / 2;
    L.dpad_x = Lx + m + D;
    L.dpad_y = c;
    L.a_x = Rx - m - R;
    L.a_y = c - 0.9f * R;
    L.b_x = Rx - m - R - 2.3f * R;
    L.b_y = c + 0.9f * R;
  }
  const f32 mid = (Lx + Rx) / 2;
  L.select.x = mid - 11 * u - 3 * s;
  L.start.x = mid + 3 * s;

  // The toggle is sized in s, not u, so it stays 8 by 5.76 mm even when a portrait pad is scaled
  // down.
  const f32 tw = 8 * s, th = 0.72f * 8 * s, hw = tw / 2, hh = th / 2;
  f32 cx, cy;
  if (st.toggle_custom) {
    // The saved position is a fraction of the safe area, so it carries over to another window size
    // or rotation.
    cx = Lx + st.toggle_x * (Rx - Lx);
    cy = T + st.toggle_y * (By - T);
  } else {
    cx = Rx - 3 * s - hw;
    cy = By - 3 * s - hh;
  }
  // The inner max keeps the upper bound from falling below the lower one when the safe area is
  // smaller than the toggle; std::clamp is undefined for reversed bounds.
  cx = std::clamp(cx, Lx + hw, std::max(Lx + hw, Rx - hw));
  cy = std::clamp(cy, T + hh, std::max(T + hh, By - hh));
  L.toggle = PadRect{cx - hw, cy - hh, tw, th};
  return L;
}

bool pad_rect_hit(const PadRect& r, f32 x, f32 y, f32 grow) {
  return r.x - grow <= x && x <= r.x + r.w + grow && r.y - grow <= y && y <= r.y + r.h + grow;
}

// One finger gives at most one d-pad direction, the axis with the larger offset, and an exact
// diagonal counts as vertical. With D = 69 px the d-pad reacts up to 93.15 px from its centre on
// either axis and ignores offsets up to 12.42 px, so (40, -30) gives Right alone.
u16 pad_buttons_at(const PadLayout& L, f32 x, f32 y, f32 p) {
  u16 keys = 0;
  const f32 D = L.dpad_half;
  const f32 dx = x - L.dpad_x, dy = y - L.dpad_y;
  if (std::fabs(dx) <= 1.35f * D && std::fabs(dy) <= 1.35f * D) {
    const f32 z = 0.18f * D;
    if (std::fabs(dx) > std::fabs(dy)) {
      if (dx > z) keys |= kPadRight;
      else if (dx < -z) keys |= kPadLeft;
    } else {
      if (dy < -z) keys |= kPadUp;
      else if (dy > z) keys |= kPadDown;
    }
  }
  // In a computed layout the A and B centres are about 2.92 radii apart while the two enlarged
  // circles reach 2.6, so one finger cannot press both.
  const f32 ar = 1.3f * L.a_radius, br = 1.3f * L.b_radius;
  if ((x - L.a_x) * (x - L.a_x) + (y - L.a_y) * (y - L.a_y) <= ar * ar) keys |= kPadA;
  if ((x - L.b_x) * (x - L.b_x) + (y - L.b_y) * (y - L.b_y) <= br * br) keys |= kPadB;
  if (pad_rect_hit(L.select, x, y, 2 * p)) keys |= kPadSelect;
  if (pad_rect_hit(L.start, x, y, 2 * p)) keys |= kPadStart;
  if (pad_rect_hit(L.r, x, y, 2 * p)) keys |= kPadR;
  if (pad_rect_hit(L.l, x, y, 2 * p)) keys |= kPadL;
  return keys;
}

// The views given to the handler point into the local text and die with this call, so the handler
// must copy what it keeps. A section that occurs twice is scanned twice, in file order. For
// example, "toggle_x = 0.25 # note" arrives as "toggle_x" and "0.25".
bool ini_scan_section(const std::string& path, std::string_view section,
                      const std::function<void(std::string_view key, std::string_view value)>& handler) {
  std::string text;
  if (read_regular_file(path, kMaxConfigFileBytes, text, nullptr) != FileRead::Ok) return false;
  bool inside = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line = trim_right(trim_left(std::string_view(text).substr(at, end - at)));
    at = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      const size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      inside = iequals(name, section);
      continue;
    }
    if (!inside) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim_right(line.substr(0, eq));
    std::string_view value = trim_left(line.substr(eq + 1));
    const size_t hash = value.find('#');
    if (hash != std::string_view::npos) value = value.substr(0, hash);
    value = trim_right(value);
    handler(key, value);
  }
  return true;
}

// Set touch_controls before calling this, since a stored pad_visible is combined with it while
// loading. A null or empty folder turns off both loading and later saving.
void set_touch_config_dir(TouchPadSettings& s, const char* dir) {
  s.touch_config_dir = dir ? dir : "";
  if (s.touch_config_dir.empty()) return;
  ini_scan_section(config_path(s.touch_config_dir), "Touch", [&s](std::string_view key, std::string_view value) {
    // atoi and atof need a terminated string, which a view into the file text is not.
    const std::string v(value);
    if (iequals(key, "pad_visible")) {
      s.pad_visible = s.touch_controls && std::atoi(v.c_str()) != 0;
      s.pad_saved = true;
    } else if (iequals(key, "toggle_x")) {
      s.toggle_x = std::clamp(static_cast<f32>(std::atof(v.c_str())), 0.0f, 1.0f);
      s.toggle_custom = true;
    } else if (iequals(key, "toggle_y")) {
      s.toggle_y = std::clamp(static_cast<f32>(std::atof(v.c_str())), 0.0f, 1.0f);
      s.toggle_custom = true;
    }
  });
}

void save_touch_config(const TouchPadSettings& s) {
  if (s.touch_config_dir.empty()) return;
  const std::string path = config_path(s.touch_config_dir);
  std::vector<std::string> kept;
  {
    // A config.ini that is there but cannot be read is left alone rather than replaced.
    std::string current;
    const FileRead r = read_regular_file(path, kMaxConfigFileBytes, current, nullptr);
    if (r != FileRead::Ok && r != FileRead::Missing) return;
    std::istringstream in(current);
    std::string line;
    bool in_touch = false;
    while (std::getline(in, line)) {
      // Dropped before the line is kept, so that a blank CRLF line counts as empty when trailing
      // blanks are trimmed.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string_view head = trim_left(line);
      if (!head.empty() && head.front() == '[') {
        // The old section is skipped from its header to the next header; its replacement is
        // appended at the end of the file.
        in_touch = head.substr(0, 7) == "[Touch]";
        if (in_touch) continue;
      } else if (in_touch) {
        continue;
      }
      kept.push_back(line);
    }
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();

  std::ostringstream out;
  for (const std::string& l : kept) out << clean_line(l) << "\n";
  // Trailing blanks were trimmed above, so this separator does not pile up with repeated saves.
  if (!kept.empty()) out << "\n";
  out << "[Touch]\n";
  // Left out until a visibility has been loaded or set, so a mere default is not recorded as a
  // choice.
  if (s.pad_saved) out << "pad_visible = " << (s.pad_visible ? 1 : 0) << "\n";
  if (s.toggle_custom) {
    out << "toggle_x = " << static_cast<double>(s.toggle_x) << "\n";
    out << "toggle_y = " << static_cast<double>(s.toggle_y) << "\n";
  }
  const std::string text = out.str();

  // Written beside the target and moved over it, so a crash never leaves a cut config.ini.
  write_file_atomic(path, text.data(), text.size(), nullptr);
}

bool touch_pad_set_visible(TouchPadSettings& s, bool visible) {
  if (!s.touch_controls) visible = false;
  // The first call writes even if the value is unchanged, because pad_saved is still false; later
  // repeats skip the file.
  if (visible == s.pad_visible && s.pad_saved) return false;
  s.pad_visible = visible;
  s.pad_saved = true;
  save_touch_config(s);
  return true;
}

}  // namespace halvern

namespace halvern {

namespace {

bool toggle_shown(const TouchPadFingers::Context& c) {
  return c.touch_policy && (c.settings->touch_controls || c.mouse_emulation);
}

}  // namespace

// The active test matters: a cleared slot has finger 0, which could also be a real id.
TouchPadFingers::Slot* TouchPadFingers::find(s64 finger) {
  for (Slot& s : slots)
    if (s.active && s.finger == finger) return &s;
  return nullptr;
}

TouchPadFingers::Route TouchPadFingers::down(s64 finger, f32 x, f32 y, Context& c) {
  Slot* s = find(finger);
  if (!s) {
    for (Slot& free : slots) {
      if (!free.active) {
        s = &free;
        break;
      }
    }
  }
  // With ten fingers held, another one gets no slot, and its later motion and up are ignored too.
  if (!s) return kIgnored;
  *s = Slot{};
  s->active = true;
  s->finger = finger;
  s->down_x = x;
  s->down_y = y;
  const f32 p = c.geometry.px_per_mm;
  const PadRect& t = c.layout.toggle;
  // Tested before the pad, so the toggle wins where the two overlap.
  if (toggle_shown(c) && pad_rect_hit(t, x, y, 2 * p)) {
    s->route = kToggle;
    // Keeps the offset from finger to toggle centre, so a drag moves the button without a jump.
    s->grab_x = t.x + t.w / 2 - x;
    s->grab_y = t.y + t.h / 2 - y;
    return kToggle;
  }
  if (c.settings->pad_visible && c.settings->touch_controls) {
    const u16 keys = pad_buttons_at(c.layout, x, y, p);
    if (keys != 0) {
      s->route = kPad;
      s->buttons = keys;
      return kPad;
    }
  }
  s->route = kForward;
  return kForward;
}

// Inverse of the custom toggle placement in compute_pad_layout: with no insets and a width of
// 1000, x = 480 and grab_x = 20 store 0.5. The max avoids dividing by zero when the safe area is
// empty.
void TouchPadFingers::drag_toggle(Slot& s, f32 x, f32 y, Context& c) {
  const PadGeometry& g = c.geometry;
  const f32 Lx = static_cast<f32>(g.inset_left), Rx = g.drawable_w - static_cast<f32>(g.inset_right);
  const f32 T = static_cast<f32>(g.inset_top), By = g.drawable_h - static_cast<f32>(g.inset_bottom);
  c.settings->toggle_x = std::clamp((x + s.grab_x - Lx) / std::max(1.0f, Rx - Lx), 0.0f, 1.0f);
  c.settings->toggle_y = std::clamp((y + s.grab_y - T) / std::max(1.0f, By - T), 0.0f, 1.0f);
  c.settings->toggle_custom = true;
}

TouchPadFingers::Route TouchPadFingers::motion(s64 finger, f32 x, f32 y, Context& c) {
  Slot* s = find(finger);
  if (!s) return kIgnored;
  if (s->route == kPad) {
    // Tested again on each move, so a finger can slide from key to key, or off them all, and still
    // belong to the pad.
    s->buttons = pad_buttons_at(c.layout, x, y, c.geometry.px_per_mm);
  } else if (s->route == kToggle) {
    const f32 lim = 2.5f * c.geometry.px_per_mm;
    const f32 dx = x - s->down_x, dy = y - s->down_y;
    // Once set, dragging stays set even if the finger returns. At 6 px per mm the limit is 15 px:
    // a move of (9, 12) is exactly 15 and still counts as a tap.
    if (!s->dragging && dx * dx + dy * dy > lim * lim) s->dragging = true;
    if (s->dragging) drag_toggle(*s, x, y, c);
  }
  return s->route;
}

TouchPadFingers::Route TouchPadFingers::up(s64 finger, f32 x, f32 y, Context& c) {
  Slot* s = find(finger);
  if (!s) return kIgnored;
  const Route route = s->route;
  if (route == kPad) {
    s->buttons = pad_buttons_at(c.layout, x, y, c.geometry.px_per_mm);
  } else if (route == kToggle) {
    const f32 lim = 2.5f * c.geometry.px_per_mm;
    const f32 dx = x - s->down_x, dy = y - s->down_y;
    // Checked again here because the lift may be the first event to report the distance.
    if (!s->dragging && dx * dx + dy * dy > lim * lim) s->dragging = true;
    if (s->dragging) {
      drag_toggle(*s, x, y, c);
      // Saved once at the end of the drag, which spares a file write for each motion.
      save_touch_config(*c.settings);
    } else if (pad_rect_hit(c.layout.toggle, x, y, 2 * c.geometry.px_per_mm)) {
      *s = Slot{};
      if (touch_pad_set_visible(*c.settings, !c.settings->pad_visible)) release_buttons();
      return route;
    }
  }
  *s = Slot{};
  return route;
}

// Merging per finger keeps a key down while a second finger still holds it.
u16 TouchPadFingers::pressed() const {
  u16 keys = 0;
  for (const Slot& s : slots)
    if (s.active && s.route == kPad) keys |= s.buttons;
  return keys;
}

bool TouchPadFingers::toggle_pressed() const {
  for (const Slot& s : slots)
    if (s.active && s.route == kToggle) return true;
  return false;
}

// Slots stay active and keep their routes; just the key bits are cleared.
void TouchPadFingers::release_buttons() {
  for (Slot& s : slots) s.buttons = 0;
}

}  // namespace halvern
