/*
 * Parses one JSON request line, carries it out on the shared TouchHub and writes a JSON reply. Raw
 * pointer commands are stamped with the touch clock and submitted at once. Taps, drags and scripts
 * become frame-numbered steps that the hub plays in later drain calls, so their reply confirms
 * only the queueing, not the outcome. Query commands pass their paging arguments on to the hub's
 * report methods.
 */
#include <cmath>
#include <cstdio>

#include "host/json/json.h"
#include "host/touch/touch_input.h"

namespace halvern {

namespace {

std::string queued_reply(size_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{\"ok\":true,\"queued_steps\":%zu}", n);
  return buf;
}

// Zero is raised to 1, so a tap's up falls at least one frame after its down and drag points do
// not share a frame.
u32 count_arg(const json::Value& req, const char* key, s64 fallback) {
  const u32 v = static_cast<u32>(req.integer(key, fallback));
  return v == 0 ? 1 : v;
}

TouchScriptStep make_step(u32 frame, u8 phase, s32 pointer, f32 x, f32 y, bool drawable) {
  TouchScriptStep s;
  s.frame = frame;
  s.phase = phase;
  s.pointer = pointer;
  s.x = x;
  s.y = y;
  s.drawable = drawable ? 1 : 0;
  return s;
}

// A coordinate that does not fit a float would put inf or nan into every later report, which
// then stops being JSON; it takes the fallback like any unusable value.
f32 coord(double v) {
  const f32 f = static_cast<f32>(v);
  return std::isfinite(f) ? f : 0.0f;
}

// The array index is the phase value itself, so the order has to match TouchPhase. An unknown name
// leaves *phase untouched.
bool phase_from_name(const std::string& name, u8* phase) {
  static const char* const names[] = {"down", "move", "up", "cancel"};
  for (u8 i = 0; i < 4; ++i) {
    if (name == names[i]) {
      *phase = i;
      return true;
    }
  }
  return false;
}

}  // namespace

bool touch_tcp_command(const std::string& line, std::string& reply) {
  // A cheap text test spares unrelated lines the JSON parse. It can match anywhere in the line,
  // which is why cmd itself is checked again after parsing.
  if (line.find("\"touch_") == std::string::npos && line.find("\"key_synth\"") == std::string::npos) return false;
  json::Value req;
  std::string error;
  if (!json::parse(line, req, error)) return false;
  if (req.kind != json::Kind::object) return false;
  const std::string cmd = req.str("cmd", "");
  if (cmd.rfind("touch_", 0) != 0 && cmd != "key_synth") return false;

  TouchHub& hub = TouchHub::instance();
  // Any value other than "drawable", or none at all, selects view coordinates.
  const bool drawable = req.str("space", "view") == "drawable";
  const s32 pointer = static_cast<s32>(req.integer("pointer", 0));
  const f32 x = coord(req.num("x", 0));
  const f32 y = coord(req.num("y", 0));

  if (cmd == "touch_status") {
    reply = hub.status_json();
  } else if (cmd == "touch_events") {
    reply = hub.events_json(static_cast<u64>(req.integer("since", 0)), static_cast<u64>(req.integer("limit", 512)));
  } else if (cmd == "touch_gestures") {
    reply =
        hub.gestures_json(static_cast<u64>(req.integer("since", 0)), static_cast<u64>(req.integer("limit", 512)));
  } else if (cmd == "key_synth") {
    reply = hub.key_synth_json(static_cast<u64>(req.integer("since_frame", 0)),
                               static_cast<u64>(req.integer("limit", 1024)));
  } else if (cmd == "touch_back") {
    // Back has no pointer behind it, so it skips the recognizer and goes straight into the gesture
    // queues.
    Gesture g;
    g.kind = kGestureBack;
    g.t_ms = touch_clock_ms();
    g.fingers = 1;
    g.source = kSourceTcp;
    hub.submit_gesture(g);
    reply = "{\"ok\":true}";
  } else if (cmd == "touch_down" || cmd == "touch_move" || cmd == "touch_up" || cmd == "touch_cancel") {
    TouchEvent ev;
    ev.t_ms = touch_clock_ms();
    ev.pointer = pointer;
    ev.phase = cmd == "touch_down" ? kTouchDown : cmd == "touch_move" ? kTouchMove : cmd == "touch_up" ? kTouchUp : kTouchCancel;
    ev.source = kSourceTcp;
    if (drawable) {
      ev.dx = x;
      ev.dy = y;
      ev.in_view = hub.drawable_to_view(x, y, &ev.vx, &ev.vy) ? 1 : 0;
    } else {
      ev.vx = x;
      ev.vy = y;
      hub.view_to_drawable(x, y, &ev.dx, &ev.dy);
      const TouchPresentation p = hub.presentation();
      // Half-open bounds, the same rule as in the drawable conversion: in a view 240 wide, x =
      // 239.9 is inside and 240 is not.
      ev.in_view = x >= 0 && y >= 0 && x < static_cast<f32>(p.view_w) && y < static_cast<f32>(p.view_h) ? 1 : 0;
    }
    hub.submit(ev);
    reply = "{\"ok\":true}";
  } else if (cmd == "touch_tap" || cmd == "touch_long_press") {
    // At about 16.74 ms per frame, 4 frames last 67 ms. The 40 frames of a long press last 670 ms,
    // and the default threshold of 450 ms is passed at frame 27, well before the up.
    const u32 hold = count_arg(req, "hold_frames", cmd == "touch_tap" ? 4 : 40);
    std::vector<TouchScriptStep> steps{make_step(0, kTouchDown, pointer, x, y, drawable),
                                       make_step(hold, kTouchUp, pointer, x, y, drawable)};
    hub.queue_script(std::move(steps));
    reply = queued_reply(2);
  } else if (cmd == "touch_two_finger_tap" || cmd == "touch_three_finger_tap") {
    const int n = cmd == "touch_two_finger_tap" ? 2 : 3;
    std::vector<TouchScriptStep> steps;
    // All downs share frame 0 and so one timestamp, which keeps them inside the multi-finger
    // window. The ups follow 4 frames later, about 67 ms, within the default limit of 450 ms.
    for (int i = 0; i < n; ++i)
      steps.push_back(make_step(0, kTouchDown, 100 + i, x + 12.0f * static_cast<f32>(i), y, drawable));
    for (int i = 0; i < n; ++i)
      steps.push_back(make_step(4, kTouchUp, 100 + i, x + 12.0f * static_cast<f32>(i), y, drawable));
    // Read before the move, after which steps can no longer be relied on for its size.
    const size_t count = steps.size();
    hub.queue_script(std::move(steps));
    reply = queued_reply(count);
  } else if (cmd == "touch_drag") {
    const json::Value* pts = req.get("points");
    if (!pts || pts->kind != json::Kind::array || pts->items.size() < 2) {
      // Still returns true, because the line was a touch request and reply holds the error.
      reply = json::error_reply("touch_drag needs points:[[x,y],...] (>=2)");
      return true;
    }
    const u32 f = count_arg(req, "frames_per_point", 2);
    const u32 h = count_arg(req, "hold_end_frames", 1);
    std::vector<TouchScriptStep> steps;
    for (size_t i = 0; i < pts->items.size(); ++i) {
      // Points are checked while the steps are built, so one bad point rejects the drag before
      // anything reaches the hub.
      const json::Value& pt = pts->items[i];
      if (pt.kind != json::Kind::array || pt.items.size() < 2 || pt.items[0].kind != json::Kind::number ||
          pt.items[1].kind != json::Kind::number) {
        reply = json::error_reply("touch_drag point must be [x,y]");
        return true;
      }
      // Three points with f = 2 and h = 1 give a down at frame 0, moves at 2 and 4, and the up at
      // 5.
      steps.push_back(make_step(static_cast<u32>(i) * f, i == 0 ? kTouchDown : kTouchMove, pointer,
                                coord(pt.items[0].number), coord(pt.items[1].number),
                                drawable));
    }
    const TouchScriptStep& lastp = steps.back();
    // lastp refers into steps. Its values are copied into the new step before push_back can
    // reallocate, so lastp must not be used after this call.
    steps.push_back(make_step(static_cast<u32>(pts->items.size() - 1) * f + h, kTouchUp, pointer, lastp.x, lastp.y,
                              drawable));
    const size_t count = steps.size();
    hub.queue_script(std::move(steps));
    reply = queued_reply(count);
  } else if (cmd == "touch_script") {
    const json::Value* list = req.get("steps");
    if (!list || list->kind != json::Kind::array) {
      reply = json::error_reply("touch_script needs steps:[{f,phase,pointer,x,y}]");
      return true;
    }
    std::vector<TouchScriptStep> steps;
    // An empty list is accepted and still replaces whatever script is waiting.
    for (const json::Value& s : list->items) {
      u8 phase = 0;
      if (s.kind != json::Kind::object || !phase_from_name(s.str("phase", ""), &phase)) {
        reply = json::error_reply("touch_script step needs phase down|move|up|cancel");
        return true;
      }
      // A missing f, pointer or coordinate counts as 0. Steps may come in any order since
      // queue_script sorts them, and the request's single space setting applies to the whole list.
      steps.push_back(make_step(static_cast<u32>(s.integer("f", 0)), phase, static_cast<s32>(s.integer("pointer", 0)),
                                coord(s.num("x", 0)), coord(s.num("y", 0)), drawable));
    }
    const size_t count = steps.size();
    hub.queue_script(std::move(steps));
    reply = queued_reply(count);
  } else {
    reply = json::error_reply("unknown touch command");
  }
  return true;
}

}  // namespace halvern
