/*
 * Fits the emulated view to the window and feeds touch to the game once per VBlank.
 * update_resize_driven_view takes a size from resized_view and carries it to the window, the PPU,
 * the g_ws globals and the game, in that order. install_touch_policy publishes a first
 * presentation and then hooks vblank_input, which turns the touch service's frame into key bits.
 * Both halves work on the same RunSession, and the PPU's margins are what the touch handler is
 * told.
 */
#include "runtime/frontend/view_touch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gba/ppu/gba_ppu.h"
#include "gba/ppu/ppu_wide.h"
#include "runtime/core/clock.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/run_session.h"

namespace halvern {

// The view never gets smaller than 240x160. Without view_density it grows along one axis only;
// with it, both axes may grow.
ResizedView resized_view(const RunSession& s, s32 W, s32 H, float px_per_mm, bool native_view) {
  ResizedView v;
  const RunOptions& o = s.options;
  u32 w = 240, h = 160;
  if (native_view || W < 1 || H < 1) {
    // the native view
  } else if (s.args.view_density) {
    const double maxw = std::clamp<double>(o.resize_max_width, 240, 576);
    const double maxh = std::clamp<double>(o.resize_max_height, 160, 864);
    const double density = std::max<double>(o.view_density_factor, 0.05) * (px_per_mm > 0.25f ? px_per_mm : 0.25) *
                           (s.args.view_zoom > 0.25f ? s.args.view_zoom : 0.25);
    // scale is drawable pixels per view pixel. It is at least large enough to respect both maxima,
    // but never so large that 240x160 no longer fits. For 1920x1080 with maxima 576x864 and a
    // density of 4, max(3.33, 4, 1.25) = 4 is below 6.75 and 8, giving 480x270.
    const double scale = std::min({H / 160.0, W / 240.0, std::max({W / maxw, density, H / maxh})});
    w = static_cast<u32>(std::min(maxw, std::max(240.0, std::floor(W / scale + 0.5))));
    h = static_cast<u32>(std::min(maxh, std::max(160.0, std::floor(H / scale + 0.5))));
  } else {
    const u32 maxw = std::clamp<u32>(o.resize_max_width, 240, 576);
    const u32 uw = static_cast<u32>(W), uh = static_cast<u32>(H);
    // Adding half the divisor rounds to nearest: 1920x1080 gives 307740 / 1080 = 284, if the
    // maximum allows it.
    w = std::min(maxw, std::max(240u, (uw * 160 + uh / 2) / uh));
    // Height grows only when the width stayed at 240: 1080x1920 gives 461340 / 1080 = 427.
    if (w == 240) {
      const u32 maxh = std::clamp<u32>(o.resize_max_height, 160, 864);
      h = std::min(maxh, std::max(160u, (uh * 240 + uw / 2) / uw));
    }
  }
  v.width = w;
  v.height = h;
  // An odd remainder goes to the right or bottom: a height of 427 leaves 267 rows, 133 above and
  // 134 below.
  v.left = (w - 240) / 2;
  v.right = w - 240 - v.left;
  v.top = (h - 160) / 2;
  v.bottom = h - 160 - v.top;
  return v;
}

bool update_resize_driven_view(RunSession& s, HostWindow& window, std::vector<u8>& frame) {
  ViewPolicy policy{};
  if (s.options.view_policy) s.options.view_policy(&policy);
  // Set ahead of the early returns, so the anchor follows the policy even when the size does not
  // change.
  window.set_presentation_anchor_top(policy.anchor_top != 0);
  if (!s.resize_driven) return false;
  s32 W = 0, H = 0;
  if (!window.drawable_size(&W, &H)) return false;
  const ResizedView v = resized_view(s, W, H, window.px_per_mm(), policy.native_view != 0);
  gba::GbaPpu& ppu = *s.ppu;
  if (v.width == ppu.view_width() && v.height == ppu.view_height()) return false;
  // The window goes first: if it refuses, the PPU keeps its old size and the next call sees the
  // difference and tries again.
  if (!window.set_surface_size(static_cast<s32>(v.width), static_cast<s32>(v.height))) return false;
  ppu.set_view_margins(v.left, v.right, v.top, v.bottom);
  window.set_view_margins(ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom);
  s.args.view_width = static_cast<s32>(240 + v.left + v.right);
  g_ws_extra_left = v.left;
  g_ws_extra_right = v.right;
  g_ws_extra = std::max(v.left, v.right);
  g_ws_view_width = 240 + v.left + v.right;
  if (v.left || v.right || v.top || v.bottom) {
    g_ws_active = 1;
    // Reported once per session, at the first view with margins; later sizes reach the game
    // through the frame-start record below.
    if (s.options.on_view_margins && !s.view_margins_reported) {
      s.view_margins_reported = true;
      s.options.on_view_margins(v.left, v.right);
    }
  } else {
    g_ws_active = 0;
  }
  if (s.options.on_frame_start) {
    const FrameStartRecord record{ppu.frame_count,  ppu.view_width(), ppu.margin_left, ppu.margin_right,
                                  ppu.view_height(), ppu.margin_top,  ppu.margin_bottom, s.bus->io.regs,
                                  gba::GbaIo::kSize,  g_runtime_state_epoch};
    s.options.on_frame_start(&record);
  }
  // Three bytes per pixel, so 284x160 takes 136320. The row length may have changed, so old pixels
  // are cleared.
  frame.assign(static_cast<size_t>(v.width) * v.height * 3, 0);
  if (!s.args.quiet)
    std::fprintf(stderr, "[halvern:runtime] resize-driven view: drawable=%dx%d logical=%ux%u margins=%u/%u\n", W, H,
                 v.width, v.height, v.left, v.right);
  return true;
}

// A 240x160 view becomes a 960x640 drawable that the layout fills from the origin.
void publish_headless_presentation(const gba::GbaPpu& ppu) {
  TouchPresentation p;
  p.view_w = static_cast<s32>(ppu.view_width());
  p.view_h = static_cast<s32>(ppu.view_height());
  p.drawable_w = p.layout_w = 4 * p.view_w;
  p.drawable_h = p.layout_h = 4 * p.view_h;
  p.layout_x = p.layout_y = 0;
  p.scale = 4;
  p.margin_left = ppu.margin_left;
  p.margin_right = ppu.margin_right;
  p.margin_top = ppu.margin_top;
  p.margin_bottom = ppu.margin_bottom;
  p.px_per_mm = 16.0f;
  p.inset_left = p.inset_top = p.inset_right = p.inset_bottom = 0;
  TouchHub::instance().set_presentation(p);
}

namespace {

void vblank_input(RunSession& s) {
  gba::GbaPpu& ppu = *s.ppu;
  gba::GbaIo& io = s.bus->io;
  const u64 f = ppu.frame_count;
  TouchHub& hub = TouchHub::instance();
  // Drained during a replay too, though the handler is not called then.
  const TouchFrame drained = hub.drain(f, touch_clock_ms());
  const u16 host = static_cast<u16>(io.host_keys & 0x3FF);
  // Key bits are active low, so 0x3FF means that none of the ten keys is pressed.
  u16 synth = 0x3FF;
  if (!s.replay_requested) {
    const TouchPresentation p = hub.presentation();
    TouchInputFrame t{};
    t.frame = f;
    t.clock_ms = drained.clock_ms;
    t.host_keys = host;
    t.view_width = static_cast<u32>(p.view_w);
    t.view_height = static_cast<u32>(p.view_h);
    t.margin_left = ppu.margin_left;
    t.margin_right = ppu.margin_right;
    t.margin_top = ppu.margin_top;
    t.margin_bottom = ppu.margin_bottom;
    t.drawable_width = p.drawable_w;
    t.drawable_height = p.drawable_h;
    t.layout_x = p.layout_x;
    t.layout_y = p.layout_y;
    t.layout_width = p.layout_w;
    t.layout_height = p.layout_h;
    t.integer_scale = p.scale;
    t.px_per_mm = p.px_per_mm;
    // View pixels per millimetre: 240 * 16 / 960 = 4. Without a layout width, scale 4 is assumed.
    t.view_px_per_mm = p.layout_w > 0 ? static_cast<f32>(p.view_w) * p.px_per_mm / static_cast<f32>(p.layout_w)
                                      : p.px_per_mm * 0.25f;
    t.inset_left = p.inset_left;
    t.inset_top = p.inset_top;
    t.inset_right = p.inset_right;
    t.inset_bottom = p.inset_bottom;
    t.pad_visible = s.window && s.window->touch_pad_visible() ? 1 : 0;
    // These pointers reach into drained, which lives until this function returns; the handler must
    // not keep them.
    t.events = drained.events.data();
    t.event_count = drained.events.size();
    t.gestures = drained.gestures.data();
    t.gesture_count = drained.gestures.size();
    t.points = drained.points.data();
    t.point_count = drained.points.size();
    synth = static_cast<u16>(s.options.touch_handler(&t) & 0x3FF);
  }
  // Set anew at each VBlank, so a key the handler no longer presses is released.
  io.set_synthesized_keyinput(synth);
  KeySynthSample sample;
  sample.frame = f;
  sample.host = host;
  sample.synth = synth;
  // With active-low bits, AND presses a key when either side does: 0x3FE & 0x3F7 = 0x3F6.
  sample.composed = static_cast<u16>(host & synth & 0x3FF);
  hub.record_key_synth(sample);
}

}  // namespace

void install_touch_policy(RunSession& s) {
  const RunOptions& o = s.options;
  if (!o.touch_handler) return;
  TouchHub::instance().set_claims(o.touch_claims);
  publish_headless_presentation(*s.ppu);
  // The hook holds s by reference, so the session must outlive it. vblank_input calls
  // touch_handler unchecked, relying on the early return above.
  runtime_set_vblank_input_hook([&s] { vblank_input(s); });
  s.hooks.vblank_input = true;
  if (!s.args.quiet)
    std::printf("touch_policy=ENABLED claims=0x%x%s\n", o.touch_claims,
                s.replay_requested ? " (suspended: input replay)" : "");
}

}  // namespace halvern
