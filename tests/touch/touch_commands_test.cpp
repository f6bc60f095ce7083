/*
 * Sends JSON command lines to the touch command handler and checks both the replies and what the
 * shared hub then does. A command either submits an event at once, queues a script that plays as
 * frames are drained, or returns a report, so most tests run a line, drain some frames and read
 * the result from the frame or from another command. Frame numbers and clocks are passed in by the
 * tests, which makes playback repeatable. One test drains on one thread while others send
 * commands.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/json/json.h"
#include "host/touch/touch_input.h"

namespace halvern {
namespace {

class TouchCommands : public ::testing::Test {
 protected:
  TouchHub& hub = TouchHub::instance();

  // The hub is shared by the whole process, so leftovers would leak between tests. The reset keeps
  // the presentation, hence the separate call. The default layout shows 240x160 view units on
  // 960x640 drawable pixels, the factor 4 in the expected values.
  void SetUp() override {
    hub.set_presentation(TouchPresentation{});
    hub.reset_for_tests();
  }
  void TearDown() override { hub.reset_for_tests(); }

  // For lines that must be taken as touch commands. An error reply counts as taken too, so callers
  // check ok themselves. A failed expectation is recorded but does not stop the test.
  json::Value run(const std::string& line) {
    std::string reply = "untouched";
    EXPECT_TRUE(touch_tcp_command(line, reply)) << line;
    json::Value v;
    std::string err;
    EXPECT_TRUE(json::parse(reply, v, err)) << err << " in " << reply;
    return v;
  }

  static json::Value parse_ok(const std::string& text) {
    json::Value v;
    std::string err;
    EXPECT_TRUE(json::parse(text, v, err)) << err;
    return v;
  }

  // Plays the queued script completely, returning every event it produced.
  std::vector<TouchEvent> play(u64 frames) {
    std::vector<TouchEvent> all;
    for (u64 f = 0; f <= frames; ++f) {
      TouchFrame tf = hub.drain(1000 + f, 0);
      all.insert(all.end(), tf.events.begin(), tf.events.end());
    }
    return all;
  }
};

// False means the line was not taken, and the caller's reply must then keep its text. The marker
// string reveals a write, even one that only clears it.
TEST_F(TouchCommands, DeclinedLinesLeaveReplyUntouched) {
  const char* lines[] = {
      R"({"cmd":"status"})",                    // not a touch line: not even parsed
      R"({"cmd":"touch"})",                     // no touch_ prefix (and no quote before touch_)
      R"({"cmd":"touch_status",})",             // trailing comma: not valid JSON
      R"(["touch_status"])",                    // not an object
      R"({"cmd":"peek","note":"touch_x"})",     // touch_ text but another command
      R"({"cmd":"touch_status"} x)",            // text after the value
      R"({"cmd":"key_synthx","a":"key_synth"})",
  };
  for (const char* l : lines) {
    std::string reply = "untouched";
    EXPECT_FALSE(touch_tcp_command(l, reply)) << l;
    EXPECT_EQ(reply, "untouched") << l;
  }
}

// In several cases a good point or step comes before the bad one, so a command that queued while
// still checking would leave steps for the status check at the end. Phase names are
// case-sensitive: Down is refused.
TEST_F(TouchCommands, ErrorReplies) {
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"cmd":"touch_"})", "unknown touch command"},
      {R"({"cmd":"touch_nope"})", "unknown touch command"},
      {R"({"cmd":"touch_drag","points":[[1,2]]})", "touch_drag needs points:[[x,y],...] (>=2)"},
      {R"({"cmd":"touch_drag","points":"x"})", "touch_drag needs points:[[x,y],...] (>=2)"},
      {R"({"cmd":"touch_drag","points":[[1,2],[3,"4"]]})", "touch_drag point must be [x,y]"},
      {R"({"cmd":"touch_drag","points":[[1,2],[3]]})", "touch_drag point must be [x,y]"},
      {R"({"cmd":"touch_script","steps":{}})", "touch_script needs steps:[{f,phase,pointer,x,y}]"},
      {R"({"cmd":"touch_script","steps":[{"phase":"down"},{"phase":"Down"}]})",
       "touch_script step needs phase down|move|up|cancel"},
      {R"({"cmd":"touch_script","steps":[3]})", "touch_script step needs phase down|move|up|cancel"},
  };
  for (const Case& c : cases) {
    json::Value v = run(c.line);
    EXPECT_FALSE(v.get("ok")->flag) << c.line;
    EXPECT_EQ(v.str("error", ""), c.error) << c.line;
  }
  // A rejected script or drag queued nothing.
  EXPECT_EQ(run(R"({"cmd":"touch_status"})").integer("script_pending", -1), 0);
}

// Offsets count from the first drain after queueing, here frame 500. The default hold is 4 frames,
// so the up lands on 504 with empty frames between. View x 10 becomes drawable 40.
TEST_F(TouchCommands, TapQueuesDownAndUpAtHoldFrames) {
  json::Value v = run(R"({"cmd":"touch_tap","x":10,"y":20})");
  EXPECT_TRUE(v.get("ok")->flag);
  EXPECT_EQ(v.integer("queued_steps", -1), 2);
  EXPECT_EQ(run(R"({"cmd":"touch_status"})").integer("script_pending", -1), 2);
  TouchFrame f0 = hub.drain(500, 0);
  ASSERT_EQ(f0.events.size(), 1u);
  for (u64 k = 1; k < 4; ++k) EXPECT_TRUE(hub.drain(500 + k, 0).events.empty());
  TouchFrame f4 = hub.drain(504, 0);
  ASSERT_EQ(f4.events.size(), 1u);
  EXPECT_EQ(f0.events[0].phase, kTouchDown);
  EXPECT_EQ(f4.events[0].phase, kTouchUp);
  EXPECT_EQ(f0.events[0].pointer, 0);
  EXPECT_FLOAT_EQ(f0.events[0].vx, 10);
  EXPECT_FLOAT_EQ(f0.events[0].vy, 20);
  EXPECT_FLOAT_EQ(f0.events[0].dx, 40);
  EXPECT_EQ(f0.events[0].source, kSourceTcp);
  ASSERT_EQ(f4.gestures.size(), 1u);
  EXPECT_EQ(f4.gestures[0].kind, kGestureTap);

  // A hold of 0 still puts the up one frame after the down. The pointer may also be given as a
  // string, here in hexadecimal.
  run(R"({"cmd":"touch_tap","x":1,"y":1,"hold_frames":0,"pointer":"0x7"})");
  hub.drain(600, 0);
  TouchFrame up = hub.drain(601, 0);
  ASSERT_EQ(up.events.size(), 1u);
  EXPECT_EQ(up.events[0].phase, kTouchUp);
  EXPECT_EQ(up.events[0].pointer, 7);
}

// Forty frames at 60 per second are about 667 ms, past the 450 ms limit. The long press fires
// while the finger is still held, and the up then adds nothing.
TEST_F(TouchCommands, LongPressHoldsFortyFrames) {
  run(R"({"cmd":"touch_long_press","x":100,"y":100})");
  std::vector<u8> kinds;
  for (u64 f = 0; f <= 40; ++f)
    for (const Gesture& g : hub.drain(f, 0).gestures) kinds.push_back(g.kind);
  EXPECT_EQ(kinds, (std::vector<u8>{kGestureLongPress}));
  EXPECT_EQ(run(R"({"cmd":"touch_status"})").integer("active_pointers", -1), 0);
}

// The pointer 9 in the line is ignored: fingers get ids from 100 upwards and sit 12 view units
// apart, so three of them are at x 50, 62 and 74. The frame base grows from 20 to 30 between
// rounds, so frame numbers do not run backwards.
TEST_F(TouchCommands, MultiFingerTapsSpreadPointers) {
  for (int n : {2, 3}) {
    const std::string cmd = n == 2 ? "touch_two_finger_tap" : "touch_three_finger_tap";
    json::Value v = run(R"({"cmd":")" + cmd + R"(","x":50,"y":60,"pointer":9})");
    EXPECT_EQ(v.integer("queued_steps", -1), 2 * n);
    std::vector<TouchEvent> ev;
    std::vector<Gesture> gs;
    for (u64 f = 0; f <= 4; ++f) {
      TouchFrame tf = hub.drain(f + 10 * static_cast<u64>(n), 0);
      ev.insert(ev.end(), tf.events.begin(), tf.events.end());
      gs.insert(gs.end(), tf.gestures.begin(), tf.gestures.end());
    }
    ASSERT_EQ(ev.size(), static_cast<size_t>(2 * n));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(ev[i].phase, kTouchDown);
      EXPECT_EQ(ev[i].pointer, 100 + i);
      EXPECT_FLOAT_EQ(ev[i].vx, 50.0f + 12.0f * static_cast<f32>(i));
      EXPECT_EQ(ev[n + i].phase, kTouchUp);
      EXPECT_EQ(ev[n + i].pointer, 100 + i);
    }
    ASSERT_EQ(gs.size(), 1u);
    EXPECT_EQ(gs[0].kind, n == 2 ? kGestureTwoFingerTap : kGestureThreeFingerTap);
    EXPECT_EQ(gs[0].fingers, n);
  }
  // The three-finger tap is always a host action.
  EXPECT_EQ(hub.take_host_actions().size(), 1u);
}

// Three points and an up make 4 steps. Points are two frames apart and the up follows one frame
// after the last, at the same position. The third number in [20,0,99] is ignored. Covering 80 px
// in 5 frames, about 83 ms, is some 960 px/s against the 720 needed.
TEST_F(TouchCommands, DragStepsFollowPointsAndSwipes) {
  json::Value v = run(R"({"cmd":"touch_drag","points":[[0,0],[10,0],[20,0,99]],"pointer":3})");
  EXPECT_EQ(v.integer("queued_steps", -1), 4);
  std::vector<std::pair<u64, TouchEvent>> ev;
  for (u64 f = 0; f <= 6; ++f)
    for (const TouchEvent& e : hub.drain(f, 0).events) ev.push_back({f, e});
  ASSERT_EQ(ev.size(), 4u);
  const u64 frames[] = {0, 2, 4, 5};
  const u8 phases[] = {kTouchDown, kTouchMove, kTouchMove, kTouchUp};
  const f32 xs[] = {0, 10, 20, 20};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ev[i].first, frames[i]);
    EXPECT_EQ(ev[i].second.phase, phases[i]);
    EXPECT_FLOAT_EQ(ev[i].second.vx, xs[i]);
    EXPECT_EQ(ev[i].second.pointer, 3);
  }
  // 80 drawable px in 5 frames: far and fast enough for a right swipe.
  json::Value g = run(R"({"cmd":"touch_gestures"})");
  const auto& items = g.get("gestures")->items;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().str("kind", ""), "swipe");
  EXPECT_EQ(items.back().str("swipe", ""), "right");
  EXPECT_EQ(items.back().str("source", ""), "tcp");
}

// Steps play by f, not in the order listed, and a step without f plays at 0. A step's own pointer
// 4 wins over the line's 5, while the line's space applies to both steps: drawable 480 is view
// 120.
TEST_F(TouchCommands, ScriptStepsTakeOwnFieldsAndSpace) {
  json::Value v = run(
      R"({"cmd":"touch_script","space":"drawable","pointer":5,"steps":[{"f":2,"phase":"up","pointer":4,"x":480,"y":320},{"phase":"down","pointer":4,"x":480,"y":320}]})");
  EXPECT_EQ(v.integer("queued_steps", -1), 2);
  std::vector<TouchEvent> ev = play(2);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].phase, kTouchDown);
  EXPECT_EQ(ev[0].pointer, 4);
  EXPECT_FLOAT_EQ(ev[0].vx, 120);
  EXPECT_EQ(ev[0].in_view, 1);
  EXPECT_EQ(ev[1].phase, kTouchUp);

  v = run(R"({"cmd":"touch_script","steps":[]})");
  EXPECT_EQ(v.integer("queued_steps", -1), 0);
  EXPECT_EQ(run(R"({"cmd":"touch_status"})").integer("script_pending", -1), 0);
}

// Direct events wait for the next drain, so all five come out in one frame in the order sent. The
// space name is case-sensitive: Drawable is taken as view, which turns 240 into drawable 960. That
// x is outside because the right edge is exclusive. A cancel without coordinates counts as 0, 0.
TEST_F(TouchCommands, DirectEventsInBothSpaces) {
  struct Case {
    const char* line;
    u8 phase;
    f32 dx, vx;
    bool in_view;
  } cases[] = {
      {R"({"cmd":"touch_down","x":480,"y":320,"space":"drawable","pointer":2})", kTouchDown, 480, 120, true},
      {R"({"cmd":"touch_move","x":100,"y":80,"pointer":2})", kTouchMove, 400, 100, true},
      {R"({"cmd":"touch_move","x":240,"y":80,"space":"Drawable","pointer":2})", kTouchMove, 960, 240, false},
      {R"({"cmd":"touch_up","x":-3,"y":80,"pointer":2})", kTouchUp, -12, -3, false},
      {R"({"cmd":"touch_cancel","pointer":2})", kTouchCancel, 0, 0, true},
  };
  for (const Case& c : cases) EXPECT_TRUE(run(c.line).get("ok")->flag);
  TouchFrame f = hub.drain(1, 0);
  ASSERT_EQ(f.events.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(f.events[i].phase, cases[i].phase) << i;
    EXPECT_EQ(f.events[i].pointer, 2) << i;
    EXPECT_FLOAT_EQ(f.events[i].dx, cases[i].dx) << i;
    EXPECT_FLOAT_EQ(f.events[i].vx, cases[i].vx) << i;
    EXPECT_EQ(f.events[i].in_view != 0, cases[i].in_view) << i;
    EXPECT_EQ(f.events[i].source, kSourceTcp);
  }
  // since is exclusive, so 3 leaves events 4 and 5. The drain also writes its frame number into
  // the stored events, which is why the report shows 1.
  json::Value v = run(R"({"cmd":"touch_events","since":3})");
  const auto& items = v.get("events")->items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].integer("seq", -1), 4);
  EXPECT_EQ(items[0].str("phase", ""), "up");
  EXPECT_EQ(items[0].num("dx", 0), -12.0);
  EXPECT_FALSE(items[0].get("in_view")->flag);
  EXPECT_EQ(items[1].str("phase", ""), "cancel");
  EXPECT_EQ(items[1].integer("frame", -1), 1);
}

// 1e999 is too large even for a double, and 1e39 and 1e40 exceed the largest float, about 3.4e38.
// JSON cannot express infinity, so such a value is reported as 0 and the reply still parses.
TEST_F(TouchCommands, OversizedCoordinatesKeepReportsJson) {
  run(R"({"cmd":"touch_down","x":1e999,"y":-1e39})");
  run(R"({"cmd":"touch_script","steps":[{"phase":"down","x":1e40}]})");
  run(R"({"cmd":"touch_drag","points":[[1e999,0],[0,-1e999]]})");
  for (u64 f = 0; f < 8; ++f) hub.drain(f, 0);
  json::Value v = run(R"({"cmd":"touch_events"})");
  const auto& items = v.get("events")->items;
  // One direct down plus the drag's down, move and up. The drag replaced the script before any
  // frame was drained, so that step never played.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].num("vx", -1), 0.0);
  EXPECT_EQ(items[0].num("vy", -1), 0.0);
  EXPECT_TRUE(run(R"({"cmd":"touch_gestures"})").get("ok")->flag);
}

// Debug threads inject and read while the main thread drains; every reply stays well-formed.
TEST_F(TouchCommands, ConcurrentCommandsAndDrains) {
  std::atomic<bool> stop{false};
  std::atomic<u64> drained{0};
  std::thread main_thread([&] {
    for (u64 f = 0; !stop.load(); ++f) drained += hub.drain(f, static_cast<u32>(f)).events.size();
  });
  std::vector<std::thread> debug;
  std::atomic<int> bad{0};
  for (int t = 0; t < 3; ++t) {
    debug.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string ptr = std::to_string(t);
        const char* const cmds[] = {"touch_down", "touch_move", "touch_up"};
        std::string lines[] = {
            std::string(R"({"cmd":")") + cmds[i % 3] + R"(","x":10,"y":10,"pointer":)" + ptr + "}",
            R"({"cmd":"touch_events","since":0,"limit":32})", R"({"cmd":"touch_status"})",
            R"({"cmd":"touch_gestures"})"};
        for (const std::string& l : lines) {
          std::string reply;
          json::Value v;
          std::string err;
          if (!touch_tcp_command(l, reply) || !json::parse(reply, v, err) || !v.get("ok") || !v.get("ok")->flag) ++bad;
        }
        if (i % 100 == 0) {
          std::string reply;
          touch_tcp_command(R"({"cmd":"touch_tap","x":5,"y":5,"pointer":9})", reply);
        }
      }
    });
  }
  // Workers finish before the drain loop is stopped, and the last drain collects what came after
  // its final pass. Three threads send 500 direct events each; taps add at most 30 more, fewer
  // when one script replaces another. That is well under the 8192 a single drain can hand over, so
  // nothing is dropped and the two counts must be equal.
  for (auto& d : debug) d.join();
  stop = true;
  main_thread.join();
  drained += hub.drain(1u << 30, 0).events.size();
  EXPECT_EQ(bad.load(), 0);
  const s64 total = run(R"({"cmd":"touch_status"})").integer("events", -1);
  EXPECT_GE(total, 1500);
  EXPECT_EQ(static_cast<s64>(drained.load()), total);
}

// This gesture does not come from touch events: it is recorded at once, without a drain, and
// becomes a host action because nothing has claimed it.
TEST_F(TouchCommands, BackGestureIsHostAction) {
  EXPECT_TRUE(run(R"({"cmd":"touch_back"})").get("ok")->flag);
  json::Value v = run(R"({"cmd":"touch_gestures"})");
  ASSERT_EQ(v.get("gestures")->items.size(), 1u);
  const json::Value& g = v.get("gestures")->items[0];
  EXPECT_EQ(g.str("kind", ""), "back");
  EXPECT_EQ(g.integer("fingers", -1), 1);
  EXPECT_EQ(g.str("source", ""), "tcp");
  EXPECT_EQ(g.str("swipe", ""), "none");
  EXPECT_FALSE(g.get("start_in_view")->flag);
  EXPECT_EQ(hub.take_host_actions().size(), 1u);
}

// The ring keeps 8192 events, so after 10000 the oldest is 10000 - 8192 + 1 = 1809, and a page
// asked for from further back starts there. Without a limit a page holds 512. A since of -1 gives
// nothing, not everything.
TEST_F(TouchCommands, EventsReportPagesOverRing) {
  EXPECT_EQ(hub.events_json(0, 0), R"({"ok":true,"total":0,"oldest":0,"newest":0,"events":[]})");
  TouchEvent e;
  e.phase = kTouchMove;
  for (int i = 0; i < 10000; ++i) hub.submit(e);
  json::Value v = run(R"({"cmd":"touch_events","since":9990})");
  EXPECT_EQ(v.integer("oldest", -1), 1809);
  EXPECT_EQ(v.integer("newest", -1), 10000);
  EXPECT_EQ(v.integer("total", -1), 10000);
  const auto& items = v.get("events")->items;
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items.front().integer("seq", -1), 9991);
  EXPECT_EQ(items.back().integer("seq", -1), 10000);
  v = run(R"({"cmd":"touch_events","limit":3})");
  ASSERT_EQ(v.get("events")->items.size(), 3u);
  EXPECT_EQ(v.get("events")->items[0].integer("seq", -1), 1809);
  EXPECT_EQ(run(R"({"cmd":"touch_events"})").get("events")->items.size(), 512u);
  EXPECT_TRUE(run(R"({"cmd":"touch_events","since":10000})").get("events")->items.empty());
  EXPECT_TRUE(run(R"({"cmd":"touch_events","since":-1})").get("events")->items.empty());
}

// since_frame is inclusive, unlike since for events: 12 with a limit of 2 gives frames 12 and 13,
// while total counts all 5 recorded.
TEST_F(TouchCommands, KeySynthAndStatusReports) {
  for (u64 f = 10; f < 15; ++f) {
    KeySynthSample s;
    s.frame = f;
    s.host = 0x3FF;
    s.synth = 0x3FE;
    s.composed = 0x3FE;
    hub.record_key_synth(s);
  }
  json::Value v = run(R"({"cmd":"key_synth","since_frame":12,"limit":2})");
  EXPECT_EQ(v.integer("total", -1), 5);
  ASSERT_EQ(v.get("samples")->items.size(), 2u);
  EXPECT_EQ(v.get("samples")->items[0].integer("frame", -1), 12);
  EXPECT_EQ(v.get("samples")->items[0].integer("host", -1), 0x3FF);
  EXPECT_EQ(v.get("samples")->items[1].integer("composed", -1), 0x3FE);

  TouchPresentation p;
  p.drawable_w = 1280;
  p.layout_x = 160;
  p.margin_right = 8;
  p.px_per_mm = 4.5f;
  p.inset_bottom = 3;
  hub.set_presentation(p);
  hub.set_claims(0x22);
  const std::string status = hub.status_json();
  // Comparing the whole text also fixes field order and number format. Claims are decimal, so 0x22
  // prints as 34, the right margin comes second, the bottom inset last, and px_per_mm has three
  // decimals.
  EXPECT_EQ(status,
            R"({"ok":true,"claims":34,"active_pointers":0,"script_pending":0,"script_clock":false,"events":0,)"
            R"("gestures":0,"synth_frames":5,"drawable":[1280,640],"layout":[160,0,960,640],"view":[240,160],)"
            R"("margins":[0,8,0,0],"px_per_mm":4.500,"insets":[0,0,0,3]})");

  json::Value d = parse_ok(hub.diagnostics_json());
  EXPECT_EQ(d.get("status")->integer("claims", -1), 34);
  EXPECT_EQ(d.get("key_synth")->get("samples")->items.size(), 5u);
  EXPECT_TRUE(d.get("events")->get("ok")->flag);
  EXPECT_TRUE(d.get("gestures")->get("ok")->flag);
}

}  // namespace
}  // namespace halvern
