/*
 * Tests the touch hub through its methods, on a new hub for each test that uses the fixture, so
 * numbering starts at 1. Submitted events are numbered, kept in a ring for reports and handed to
 * the next drain, together with the gestures they caused. Queued scripts are played by drain
 * itself and replace the caller's clock with one derived from frames. The tests check these paths,
 * the ring limits and the coordinate conversions, and finally use one hub from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "host/json/json.h"
#include "host/touch/touch_input.h"

namespace halvern {
namespace {

TouchEvent make_event(u8 phase, s32 pointer, f32 dx, f32 dy, u32 t) {
  TouchEvent e;
  e.phase = phase;
  e.pointer = pointer;
  e.dx = dx;
  e.dy = dy;
  // A quarter of the drawable position, which matches the default layout of 960x640 px for a
  // 240x160 view.
  e.vx = dx / 4;
  e.vy = dy / 4;
  e.in_view = 1;
  e.t_ms = t;
  return e;
}

Gesture make_gesture(u8 kind) {
  Gesture g;
  g.kind = kind;
  return g;
}

TouchScriptStep step(u32 frame, u8 phase, s32 pointer, f32 x, f32 y, u8 drawable = 0) {
  TouchScriptStep s;
  s.frame = frame;
  s.phase = phase;
  s.pointer = pointer;
  s.x = x;
  s.y = y;
  s.drawable = drawable;
  return s;
}

json::Value parse_ok(const std::string& text) {
  json::Value v;
  std::string err;
  EXPECT_TRUE(json::parse(text, v, err)) << err << " in " << text;
  return v;
}

class Hub : public ::testing::Test {
 protected:
  std::unique_ptr<TouchHub> hub = std::make_unique<TouchHub>();
};

// One event more than the ring holds, so number 1 is gone and the report starts at 2.
TEST_F(Hub, EventsAreNumberedAndRingKeepsNewest) {
  for (u32 i = 0; i < 8193; ++i) hub->submit(make_event(kTouchMove, 0, 1, 1, i));
  json::Value v = parse_ok(hub->events_json(0, 1));
  EXPECT_EQ(v.integer("total", -1), 8193);
  EXPECT_EQ(v.integer("oldest", -1), 2);
  EXPECT_EQ(v.integer("newest", -1), 8193);
  ASSERT_EQ(v.get("events")->items.size(), 1u);
  EXPECT_EQ(v.get("events")->items[0].integer("seq", -1), 2);
}

TEST_F(Hub, DrainStampsFrameAndHandsOverOnlyNewestPending) {
  hub->submit(make_event(kTouchDown, 3, 40, 40, 0));
  TouchFrame f = hub->drain(7, 5);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].seq, 1u);
  EXPECT_EQ(f.events[0].frame, 7u);
  ASSERT_EQ(f.points.size(), 1u);
  EXPECT_EQ(f.points[0].pointer, 3);
  EXPECT_EQ(f.clock_ms, 5u);
  json::Value v = parse_ok(hub->events_json(0, 0));
  EXPECT_EQ(v.get("events")->items[0].integer("frame", -1), 7);

  // With the earlier down this makes 8201 events. The drain gets the newest 8192 of the 8200
  // pending, so moves 2 to 9 are not handed over and the first is 10.
  for (u32 i = 0; i < 8200; ++i) hub->submit(make_event(kTouchMove, 3, 40, 40, 10));
  f = hub->drain(8, 20);
  ASSERT_EQ(f.events.size(), 8192u);
  EXPECT_EQ(f.events.front().seq, 8201u - 8192u + 1u);
  EXPECT_EQ(f.events.back().seq, 8201u);
  EXPECT_EQ(f.events.back().frame, 8u);
  EXPECT_TRUE(hub->drain(9, 30).events.empty());
}

// A plain tap is left out, a three-finger tap goes in regardless of the two claims, and long press
// and back go in only while unclaimed. Left-out gestures still use up a number: 8 come before the
// last batch, which is 9 to 73, and a limit of 64 leaves 10 to 73.
TEST_F(Hub, HostActionsFollowClaims) {
  const u8 kinds[] = {kGestureTap, kGestureThreeFingerTap, kGestureLongPress, kGestureBack};
  for (u8 k : kinds) hub->submit_gesture(make_gesture(k));
  std::vector<Gesture> a = hub->take_host_actions();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].kind, kGestureThreeFingerTap);
  EXPECT_EQ(a[1].kind, kGestureLongPress);
  EXPECT_EQ(a[2].kind, kGestureBack);
  EXPECT_TRUE(hub->take_host_actions().empty());

  hub->set_claims(kClaimLongPress | kClaimBack);
  for (u8 k : kinds) hub->submit_gesture(make_gesture(k));
  a = hub->take_host_actions();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].kind, kGestureThreeFingerTap);

  for (int i = 0; i < 65; ++i) hub->submit_gesture(make_gesture(kGestureThreeFingerTap));
  a = hub->take_host_actions();
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.front().seq, 8u + 2u);  // the 65th pushed out the oldest
}

TEST_F(Hub, ConversionsUseLayout) {
  f32 vx = -1, vy = -1;
  EXPECT_TRUE(hub->drawable_to_view(480, 320, &vx, &vy));
  EXPECT_FLOAT_EQ(vx, 120);
  EXPECT_FLOAT_EQ(vy, 80);
  // The far edge is outside, but the converted position is still written. Null outputs are
  // accepted when only the answer matters.
  EXPECT_FALSE(hub->drawable_to_view(960, 640, &vx, &vy));
  EXPECT_FLOAT_EQ(vx, 240);
  EXPECT_FALSE(hub->drawable_to_view(960, 640, nullptr, nullptr));

  TouchPresentation p;
  p.layout_x = 100;
  p.layout_y = 20;
  p.layout_w = 480;
  p.layout_h = 320;
  hub->set_presentation(p);
  f32 x, y;
  // The layout is now 2 px per view unit: 120 * 2 + 100 = 340 and 80 * 2 + 20 = 180.
  hub->view_to_drawable(120, 80, &x, &y);
  EXPECT_FLOAT_EQ(x, 340);
  EXPECT_FLOAT_EQ(y, 180);
  EXPECT_FLOAT_EQ(hub->gesture_config().view_per_px, 0.5f);

  // With no layout width there is no scale to divide by, so conversions give 0 and the recognizer
  // gets the default 0.25 view units per pixel. px_per_mm is raised to a minimum of 0.5.
  p.layout_w = 0;
  p.px_per_mm = 0.2f;
  hub->set_presentation(p);
  EXPECT_FALSE(hub->drawable_to_view(480, 320, &vx, &vy));
  EXPECT_EQ(vx, 0);
  EXPECT_EQ(vy, 0);
  hub->view_to_drawable(10, 10, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_FLOAT_EQ(hub->gesture_config().view_per_px, 0.25f);
  EXPECT_FLOAT_EQ(hub->gesture_config().px_per_mm, 0.5f);
}

// With a limit of 300 ms the long press is due from 1300 on. It is handed over by the drain, not
// by advance.
TEST_F(Hub, TimingReachesRecognizer) {
  hub->set_timing(200, 300);
  hub->submit(make_event(kTouchDown, 1, 100, 100, 1000));
  hub->advance(1299);
  hub->advance(1300);
  TouchFrame f = hub->drain(1, 1301);
  ASSERT_EQ(f.gestures.size(), 1u);
  EXPECT_EQ(f.gestures[0].kind, kGestureLongPress);
  EXPECT_EQ(hub->gesture_config().tap_ms, 200u);
}

// The first drain sets the start: offset 0 is frame 100 at 5000 ms. After that the caller's clock
// is ignored and time follows frames at 60 per second, so 4 frames are 66.7 ms, rounded to 67.
TEST_F(Hub, ScriptPlaysByFrameOffsetOnScriptClock) {
  hub->queue_script({step(4, kTouchUp, 0, 10, 20), step(0, kTouchDown, 0, 10, 20)});  // sorted on queueing
  EXPECT_TRUE(hub->script_active());
  TouchFrame f = hub->drain(100, 5000);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].phase, kTouchDown);
  EXPECT_EQ(f.events[0].t_ms, 5000u);
  EXPECT_EQ(f.events[0].source, kSourceTcp);
  EXPECT_FLOAT_EQ(f.events[0].dx, 40);
  EXPECT_FLOAT_EQ(f.events[0].dy, 80);
  EXPECT_EQ(f.events[0].in_view, 1);
  for (u64 fr = 101; fr < 104; ++fr) EXPECT_TRUE(hub->drain(fr, 0).events.empty());
  f = hub->drain(104, 0);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].phase, kTouchUp);
  EXPECT_EQ(f.events[0].t_ms, 5067u);
  ASSERT_EQ(f.gestures.size(), 1u);
  EXPECT_EQ(f.gestures[0].kind, kGestureTap);
  EXPECT_EQ(f.gestures[0].duration_ms, 67u);
  EXPECT_EQ(f.clock_ms, 5067u);
  // No pointer down any more: the clock steps once and stops.
  EXPECT_EQ(hub->drain(105, 9).clock_ms, 5084u);
  EXPECT_FALSE(hub->script_active());
  EXPECT_EQ(hub->drain(106, 9).clock_ms, 9u);
}

// After the last step a held pointer keeps the script clock running at 17 ms per drain. Going back
// to the caller's clock would measure the hold against unrelated times. 26 drains give 442 ms,
// just short of 450, and the next gives 459.
TEST_F(Hub, ScriptTailHoldsClockWhilePointerDownAndPumpAdvanceIsIgnored) {
  hub->queue_script({step(0, kTouchDown, 1, 10, 10)});
  hub->drain(0, 1000);
  hub->advance(100000);  // the pump's real clock must not fire a long press
  u32 clock = 0;
  for (u64 fr = 1; fr <= 26; ++fr) clock = hub->drain(fr, 0).clock_ms;
  EXPECT_EQ(clock, 1000u + 26u * 17u);
  EXPECT_TRUE(hub->script_active());
  // 442 ms after the down on the script clock: the long press fires on the next drain's 459.
  TouchFrame f = hub->drain(27, 0);
  ASSERT_EQ(f.gestures.size(), 1u);
  EXPECT_EQ(f.gestures[0].kind, kGestureLongPress);
  EXPECT_EQ(f.gestures[0].t_ms, 1000u + 27u * 17u);
}

// The new script starts where the clock stood, at 1017; neither the caller's 0 nor the skipped
// frames count. A jump to 0 would put the up before its own down at 1000.
TEST_F(Hub, RequeueContinuesScriptClock) {
  hub->queue_script({step(0, kTouchDown, 1, 10, 10)});
  hub->drain(0, 1000);
  hub->drain(1, 0);  // clock 1017
  hub->queue_script({step(0, kTouchUp, 1, 10, 10)});
  TouchFrame f = hub->drain(50, 0);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].t_ms, 1017u);
  hub->queue_script({});
  EXPECT_EQ(parse_ok(hub->status_json()).integer("script_pending", -1), 0);
}

// A final argument of 1 means drawable coordinates. View x -1 becomes drawable -4, drawable 480
// becomes view 120, and drawable 1000 lies beyond the 960 px wide layout.
TEST_F(Hub, ScriptStepSpacesAndInView) {
  hub->queue_script({step(0, kTouchDown, 1, -1, 10), step(0, kTouchDown, 2, 480, 320, 1),
                     step(0, kTouchDown, 3, 1000, 10, 1)});
  TouchFrame f = hub->drain(0, 0);
  ASSERT_EQ(f.events.size(), 3u);
  EXPECT_EQ(f.events[0].in_view, 0);
  EXPECT_FLOAT_EQ(f.events[0].dx, -4);
  EXPECT_EQ(f.events[1].in_view, 1);
  EXPECT_FLOAT_EQ(f.events[1].vx, 120);
  EXPECT_EQ(f.events[2].in_view, 0);
}

// The ring holds 16384 samples, so after 16390 the first six, frames 0 to 5, are gone.
TEST_F(Hub, KeySynthRingAndReport) {
  for (u64 i = 0; i < 16390; ++i) {
    KeySynthSample s;
    s.frame = i;
    s.host = 0x3FF;
    s.synth = static_cast<u16>(0x3FE);
    s.composed = static_cast<u16>(0x3FE);
    hub->record_key_synth(s);
  }
  json::Value v = parse_ok(hub->key_synth_json(16388, 0));
  EXPECT_EQ(v.integer("total", -1), 16390);
  const auto& items = v.get("samples")->items;
  ASSERT_EQ(items.size(), 2u);  // since_frame is inclusive
  EXPECT_EQ(items[0].integer("frame", -1), 16388);
  EXPECT_EQ(items[0].integer("synth", -1), 0x3FE);
  v = parse_ok(hub->key_synth_json(0, 3));
  ASSERT_EQ(v.get("samples")->items.size(), 3u);
  EXPECT_EQ(v.get("samples")->items[0].integer("frame", -1), 6);  // oldest retained
}

TEST_F(Hub, ResetForTestsKeepsPresentation) {
  TouchPresentation p;
  p.view_w = 300;
  hub->set_presentation(p);
  hub->set_claims(7);
  hub->submit(make_event(kTouchDown, 1, 1, 1, 0));
  hub->queue_script({step(0, kTouchDown, 1, 1, 1)});
  hub->reset_for_tests();
  json::Value v = parse_ok(hub->status_json());
  EXPECT_EQ(v.integer("claims", -1), 0);
  EXPECT_EQ(v.integer("active_pointers", -1), 0);
  EXPECT_EQ(v.integer("script_pending", -1), 0);
  EXPECT_EQ(v.integer("events", -1), 0);
  EXPECT_EQ(v.get("view")->items[0].number, 300);
  hub->submit(make_event(kTouchDown, 1, 1, 1, 0));
  EXPECT_EQ(hub->drain(0, 0).events[0].seq, 1u);
}

// Debug threads and the main thread use the service at once; every operation holds the lock,
// so counts add up and every report stays well-formed.
TEST_F(Hub, ConcurrentUseKeepsCountsAndReportsConsistent) {
  constexpr int kThreads = 4, kPerThread = 2000;
  std::atomic<bool> stop{false};
  std::atomic<u64> drained{0};
  std::thread main_thread([&] {
    u64 frame = 0;
    while (!stop.load()) {
      drained += hub->drain(frame, static_cast<u32>(frame)).events.size();
      ++frame;
      hub->take_host_actions();
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const u8 phase = i % 2 == 0 ? kTouchDown : kTouchUp;
        hub->submit(make_event(phase, t, 10, 10, static_cast<u32>(i)));
        if (i % 200 == 0) {
          json::Value v;
          std::string err;
          EXPECT_TRUE(json::parse(hub->events_json(0, 64), v, err)) << err;
          EXPECT_TRUE(json::parse(hub->status_json(), v, err)) << err;
          hub->queue_script({step(0, kTouchDown, 50 + t, 1, 1), step(1, kTouchUp, 50 + t, 1, 1)});
        }
      }
    });
  }
  // The workers send 8000 direct events and scripts add at most 80, still under the 8192 one drain
  // can hand over, so nothing is dropped even if the loop hardly runs. The status is read after
  // the final drain because that drain may itself play script steps, which must be in both counts.
  for (auto& w : workers) w.join();
  stop = true;
  main_thread.join();
  drained += hub->drain(1u << 30, 0).events.size();
  json::Value v = parse_ok(hub->status_json());
  const s64 total = v.integer("events", -1);
  EXPECT_GE(total, kThreads * kPerThread);
  EXPECT_EQ(static_cast<s64>(drained.load()), total);
  // Numbers start at 1 and have no gaps, so the newest one equals the total.
  EXPECT_EQ(parse_ok(hub->events_json(0, 0)).integer("newest", -1), total);
}

// Values past the last known name give unknown. Two clock readings may fall in the same
// millisecond, so the second need only be no smaller.
TEST(TouchNames, PhaseKindAndClock) {
  EXPECT_STREQ(touch_phase_name(TouchPhase(3)), "cancel");
  EXPECT_STREQ(touch_phase_name(TouchPhase(4)), "unknown");
  EXPECT_STREQ(gesture_kind_name(GestureKind(7)), "three_finger_tap");
  EXPECT_STREQ(gesture_kind_name(GestureKind(10)), "unknown");
  const u32 a = touch_clock_ms();
  EXPECT_GE(touch_clock_ms(), a);
  EXPECT_EQ(&TouchHub::instance(), &TouchHub::instance());
}

}  // namespace
}  // namespace halvern
