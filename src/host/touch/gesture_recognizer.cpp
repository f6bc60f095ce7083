/*
 * Turns the down, move, up and cancel events of up to ten pointers, plus the passing of time, into
 * gestures appended to the caller's vector. A lone pointer ends as a tap, long press, drag or
 * swipe; once a second one joins, the group can only end as one multi-finger tap or as nothing.
 * The multi flag and the group fields are shared by all pointers, and multi stays set until the
 * last pointer is gone. Time arrives with the calls, so on_event and advance must be fed from the
 * same clock.
 */
#include <algorithm>
#include <cmath>

#include "host/touch/touch_input.h"

namespace halvern {

namespace {

// Samples older than this do not count towards the release velocity.
constexpr u32 kVelocityWindowMs = 100;

}  // namespace

GestureRecognizer::Pointer* GestureRecognizer::find(s32 id) {
  for (Pointer& p : pointers)
    if (p.active && p.id == id) return &p;
  return nullptr;
}

GestureRecognizer::Pointer* GestureRecognizer::allocate(s32 id) {
  if (Pointer* p = find(id)) return p;
  for (Pointer& p : pointers) {
    if (!p.active) {
      // Wipes the flags and history of the touch that last used the slot; a leftover moved or
      // long_pressed would swallow the new touch's tap.
      p = Pointer{};
      p.active = true;
      p.id = id;
      return &p;
    }
  }
  return nullptr;
}

size_t GestureRecognizer::active_count() const {
  size_t n = 0;
  for (const Pointer& p : pointers) n += p.active ? 1 : 0;
  return n;
}

void GestureRecognizer::snapshot(std::vector<TouchPointSnapshot>& out) const {
  out.clear();
  for (const Pointer& p : pointers) {
    if (!p.active) continue;
    TouchPointSnapshot s;
    s.pointer = p.id;
    s.x = p.view[0];
    s.y = p.view[1];
    s.drawable_x = p.drawable[0];
    s.drawable_y = p.drawable[1];
    s.start_x = p.start_view[0];
    s.start_y = p.start_view[1];
    s.down_ms = p.down_ms;
    s.moved = p.moved ? 1 : 0;
    s.long_pressed = p.long_pressed ? 1 : 0;
    out.push_back(s);
  }
}

Gesture GestureRecognizer::make(const Pointer& p, GestureKind kind, u32 t) const {
  Gesture g;
  g.kind = kind;
  g.pointer = p.id;
  g.t_ms = t;
  g.x = p.view[0];
  g.y = p.view[1];
  g.start_x = p.start_view[0];
  g.start_y = p.start_view[1];
  g.drawable_x = p.drawable[0];
  g.drawable_y = p.drawable[1];
  g.start_drawable_x = p.start_drawable[0];
  g.start_drawable_y = p.start_drawable[1];
  // Unsigned subtraction stays correct when the u32 millisecond clock wraps between the down and
  // t.
  g.duration_ms = t - p.down_ms;
  g.fingers = 1;
  g.start_in_view = p.start_in_view ? 1 : 0;
  g.source = p.source;
  return g;
}

void GestureRecognizer::on_event(const TouchEvent& ev, std::vector<Gesture>& out) {
  const u32 t = ev.t_ms;
  if (ev.phase == kTouchDown) {
    Pointer* p = allocate(ev.pointer);
    if (!p) return;
    p->source = ev.source;
    p->start_drawable[0] = p->drawable[0] = ev.dx;
    p->start_drawable[1] = p->drawable[1] = ev.dy;
    p->start_view[0] = p->view[0] = ev.vx;
    p->start_view[1] = p->view[1] = ev.vy;
    p->start_in_view = ev.in_view != 0;
    p->down_ms = p->last_ms = t;
    p->hist_x[0] = ev.dx;
    p->hist_y[0] = ev.dy;
    p->hist_t[0] = t;
    p->hist_count = 1;
    p->hist_head = 0;
    const s32 n = static_cast<s32>(active_count());
    // The first pointer opens the group. Multi-finger timing is measured from this down, not from
    // the later ones.
    if (!group_active) {
      group_active = true;
      group_start_ms = t;
      group_invalid = false;
      multi = false;
      group_max = std::max(1, n);
    } else if (n > 1) {
      if (!multi) {
        // The second finger ends single-finger handling. An open drag or long press gets its
        // cancel here, and since multi is set right after, the other cancel paths do not send it
        // again.
        for (Pointer& o : pointers) {
          if (!o.active || &o == p) continue;
          if (o.dragging || o.long_pressed) out.push_back(make(o, kGestureCancel, t));
          o.dragging = false;
        }
      }
      multi = true;
      // With the default window of 200 ms, a second finger landing 200 ms after the first still
      // counts, while one at 201 ms rules out the group's tap.
      if (t - group_start_ms > config.multi_window_ms) group_invalid = true;
      group_max = std::max(group_max, n);
    }
    return;
  }

  if (ev.phase == kTouchCancel) {
    Pointer* p = find(ev.pointer);
    if (!p) return;
    if (!multi && (p->dragging || p->long_pressed)) out.push_back(make(*p, kGestureCancel, t));
    p->active = false;
    if (active_count() == 0) {
      group_active = false;
      multi = false;
    }
    return;
  }

  if (ev.phase != kTouchMove && ev.phase != kTouchUp) return;
  Pointer* p = find(ev.pointer);
  if (!p) return;
  p->drawable[0] = ev.dx;
  p->drawable[1] = ev.dy;
  p->view[0] = ev.vx;
  p->view[1] = ev.vy;
  p->last_ms = t;
  // Advancing before writing keeps hist_head on the newest sample, which is where the velocity
  // search starts.
  p->hist_head = (p->hist_head + 1) % kHistory;
  p->hist_x[p->hist_head] = ev.dx;
  p->hist_y[p->hist_head] = ev.dy;
  p->hist_t[p->hist_head] = t;
  p->hist_count = std::min(p->hist_count + 1, kHistory);

  const f32 mm = config.px_per_mm;
  const f32 ddx = ev.dx - p->start_drawable[0];
  const f32 ddy = ev.dy - p->start_drawable[1];
  const f32 dist2 = ddx * ddx + ddy * ddy;
  if (!p->moved) {
    const f32 slop = config.slop_mm * mm;
    // At 2.5 mm and 6 px per mm the slop is 15 px: exactly 15 is still a tap, anything more is
    // movement. Moving back to the start does not clear moved.
    if (dist2 > slop * slop) {
      p->moved = true;
      group_invalid = true;
    }
  }

  const bool up = ev.phase == kTouchUp;
  if (!multi) {
    if (p->moved && !p->long_pressed) {
      if (!p->dragging) {
        // An up that is itself the first event past the slop begins the drag here and ends it
        // below, so a drag end has a begin before it.
        p->dragging = true;
        out.push_back(make(*p, kGestureDragBegin, t));
      } else if (!up) {
        out.push_back(make(*p, kGestureDragMove, t));
      }
    }
    if (!up) return;

    if (p->dragging) {
      // Oldest sample within the window before the up; the up itself when none is.
      int ref = p->hist_head;
      // With samples at 0, 40 and 80 ms and the up at 120, the walk accepts 80 and 40 and stops at
      // 0, which is 120 ms old. The velocity then spans 80 ms, and 40 px of travel gives 500 px/s.
      for (int k = 1; k < p->hist_count; ++k) {
        const int idx = (p->hist_head - k + kHistory) % kHistory;
        if (t - p->hist_t[idx] > kVelocityWindowMs) break;
        ref = idx;
      }
      const u32 age = t - p->hist_t[ref];
      f32 vdx = 0, vdy = 0;
      // Age is 0 when no earlier sample fits the window or when it shares the up's timestamp; the
      // velocity then stays 0 instead of dividing by zero.
      if (age != 0) {
        vdx = (p->drawable[0] - p->hist_x[ref]) * 1000.0f / static_cast<f32>(age);
        vdy = (p->drawable[1] - p->hist_y[ref]) * 1000.0f / static_cast<f32>(age);
      }
      Gesture end = make(*p, kGestureDragEnd, t);
      end.velocity_x = vdx * config.view_per_px;
      end.velocity_y = vdy * config.view_per_px;
      out.push_back(end);
      const f32 adx = std::fabs(ddx), ady = std::fabs(ddy);
      const f32 min_dist = config.swipe_min_mm * mm;
      const f32 min_speed = config.swipe_min_speed * mm;
      // The defaults at 6 px per mm ask for 48 px of travel and 720 px/s.
      const bool far = dist2 >= min_dist * min_dist;
      const bool fast = vdx * vdx + vdy * vdy >= min_speed * min_speed;
      // One axis must be at least twice the other: 100 by 50 px passes, 100 by 51 does not.
      const bool one_axis = 2 * ady <= adx || 2 * adx <= ady;
      if (far && fast && one_axis) {
        // The swipe follows the drag end rather than replacing it, and carries the same velocity.
        Gesture sw = end;
        sw.kind = kGestureSwipe;
        if (adx > ady)
          sw.swipe = ddx < 0 ? kSwipeLeft : kSwipeRight;
        else
          sw.swipe = ddy < 0 ? kSwipeUp : kSwipeDown;
        out.push_back(sw);
      }
    } else if (!p->moved && !p->long_pressed) {
      out.push_back(make(*p, kGestureTap, t));
    }
  } else if (!up) {
    return;
  }

  // Release.
  const Pointer last = *p;
  // Must come before the count, or the group would never be seen as empty.
  p->active = false;
  if (active_count() == 0) {
    if (multi && !group_invalid && t - group_start_ms <= config.multi_tap_max_ms) {
      // group_max is the most fingers down at once, so four fingers give the three-finger kind
      // with fingers set to 4. The position is that of the last finger lifted.
      Gesture g = make(last, group_max <= 2 ? kGestureTwoFingerTap : kGestureThreeFingerTap, t);
      g.fingers = static_cast<u8>(group_max & 0xFF);
      g.duration_ms = t - group_start_ms;
      out.push_back(g);
    }
    group_active = false;
    multi = false;
  }
}

void GestureRecognizer::advance(u32 now, std::vector<Gesture>& out) {
  if (multi) return;
  for (Pointer& p : pointers) {
    if (!p.active || p.moved || p.long_pressed) continue;
    const u32 held = now - p.down_ms;
    // A now earlier than the down wraps to a huge value: down at 1000 and now at 990 gives
    // 4294967286, which must not pass for a long hold.
    if (held >= 0x80000000u || held < config.long_press_ms) continue;
    // Makes the long press fire once per touch and keeps the up from also counting as a tap.
    p.long_pressed = true;
    out.push_back(make(p, kGestureLongPress, now));
  }
}

void GestureRecognizer::cancel_all(u32 now, std::vector<Gesture>& out) {
  for (Pointer& p : pointers) {
    if (!p.active) continue;
    if (!multi && (p.dragging || p.long_pressed)) out.push_back(make(p, kGestureCancel, now));
    p.active = false;
  }
  group_active = false;
  multi = false;
}

}  // namespace halvern
