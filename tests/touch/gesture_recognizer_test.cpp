/*
 * Feeds a gesture recognizer hand-made pointer events with chosen times and compares the gestures
 * it appends to a list. The down, move and up helpers go through one function that fills in an
 * event and calls the recognizer directly, so no real clock takes part and timings are exact to
 * the millisecond. Results pile up over a whole test, so later checks also see earlier gestures
 * unless the list is cleared. Long presses are driven by calling advance with a chosen time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/touch/touch_input.h"

namespace halvern {
namespace {

// Default tuning: 6 px/mm, so the slop is 15 px, a swipe needs 48 px and 720 px/s.
class Recognizer : public ::testing::Test {
 protected:
  GestureRecognizer r;
  std::vector<Gesture> out;

  // View coordinates are a quarter of the drawable ones, which explains the expected values below:
  // a drawable x of 100 is reported as a view x of 25.
  void ev(u8 phase, s32 id, f32 x, f32 y, u32 t) {
    TouchEvent e;
    e.phase = phase;
    e.pointer = id;
    e.dx = x;
    e.dy = y;
    e.vx = x * 0.25f;
    e.vy = y * 0.25f;
    e.in_view = 1;
    e.t_ms = t;
    e.source = kSourceFinger;
    r.on_event(e, out);
  }
  void down(s32 id, f32 x, f32 y, u32 t) { ev(kTouchDown, id, x, y, t); }
  void move(s32 id, f32 x, f32 y, u32 t) { ev(kTouchMove, id, x, y, t); }
  void up(s32 id, f32 x, f32 y, u32 t) { ev(kTouchUp, id, x, y, t); }

  std::vector<u8> kinds() const {
    std::vector<u8> k;
    for (const Gesture& g : out) k.push_back(g.kind);
    return k;
  }
};

TEST_F(Recognizer, ShortTouchWithinSlopIsOneTap) {
  down(1, 100, 100, 1000);
  up(1, 108, 100, 1050);
  ASSERT_EQ(kinds(), (std::vector<u8>{kGestureTap}));
  EXPECT_EQ(out[0].duration_ms, 50u);
  EXPECT_EQ(out[0].pointer, 1);
  EXPECT_FLOAT_EQ(out[0].start_x, 25.0f);
  EXPECT_FLOAT_EQ(out[0].x, 27.0f);
  EXPECT_EQ(out[0].fingers, 1);
  EXPECT_EQ(r.active_count(), 0u);
}

TEST_F(Recognizer, SlopIsStrictlyGreater) {
  down(1, 100, 100, 0);
  move(1, 115, 100, 10);  // exactly 15 px: still a touch
  EXPECT_TRUE(out.empty());
  move(1, 116, 100, 20);
  EXPECT_EQ(kinds(), (std::vector<u8>{kGestureDragBegin}));
}

// The up at 250 looks back 100 ms, to 150, so its reference is the sample at 200: 50 px in 50 ms
// is 1000 px/s, or 250 view units per second. The up adds no drag move of its own, and the drag
// end comes before the swipe.
TEST_F(Recognizer, FastDragEndsWithSwipeAndViewVelocity) {
  down(1, 100, 100, 0);
  move(1, 116, 100, 10);
  move(1, 150, 100, 200);
  up(1, 200, 100, 250);
  ASSERT_EQ(kinds(), (std::vector<u8>{kGestureDragBegin, kGestureDragMove, kGestureDragEnd, kGestureSwipe}));
  EXPECT_FLOAT_EQ(out[2].velocity_x, 250.0f);
  EXPECT_FLOAT_EQ(out[2].velocity_y, 0.0f);
  EXPECT_EQ(out[3].swipe, kSwipeRight);
  EXPECT_FLOAT_EQ(out[3].velocity_x, 250.0f);
  EXPECT_EQ(out[3].duration_ms, 250u);
}

// The same path lifted 100 ms later. The window now starts at 250, after the last move, so there
// is no reference sample, and even 100 px of travel make no swipe.
TEST_F(Recognizer, StaleHistoryGivesZeroVelocityAndNoSwipe) {
  down(1, 100, 100, 0);
  move(1, 116, 100, 10);
  move(1, 150, 100, 200);
  up(1, 200, 100, 350);
  ASSERT_EQ(kinds(), (std::vector<u8>{kGestureDragBegin, kGestureDragMove, kGestureDragEnd}));
  EXPECT_FLOAT_EQ(out[2].velocity_x, 0.0f);
}

TEST_F(Recognizer, VelocityUsesOldestSampleInsideWindow) {
  down(1, 0, 0, 0);
  move(1, 20, 0, 150);
  move(1, 40, 0, 170);
  move(1, 60, 0, 190);
  up(1, 100, 0, 250);  // window starts at 150: reference is the sample at 150
  ASSERT_EQ(out[out.size() - 2].kind, kGestureDragEnd);
  EXPECT_FLOAT_EQ(out[out.size() - 2].velocity_x, (100.0f - 20.0f) * 1000.0f / 100.0f * 0.25f);
}

struct SwipeCase {
  f32 ex, ey;
  u8 direction;  // 0: no swipe expected
};

class SwipeDirections : public Recognizer, public ::testing::WithParamInterface<SwipeCase> {};

// The half-way move is past the slop in each case, 20 px in the shortest, so a drag begins. The up
// at 80 ms makes 100 px worth 1250 px/s. The diagonal case has 60 px at 750 px/s on its longer
// axis, enough for both limits, and fails because 60 is less than twice 40.
TEST_P(SwipeDirections, DirectionFollowsDominantAxis) {
  const SwipeCase c = GetParam();
  down(1, 300, 300, 0);
  move(1, 300 + c.ex / 2, 300 + c.ey / 2, 40);
  up(1, 300 + c.ex, 300 + c.ey, 80);
  const std::vector<u8> k = kinds();
  ASSERT_GE(k.size(), 2u);
  EXPECT_EQ(k[0], kGestureDragBegin);
  if (c.direction == kSwipeNone) {
    EXPECT_EQ(k.back(), kGestureDragEnd);
  } else {
    ASSERT_EQ(k.back(), kGestureSwipe);
    EXPECT_EQ(out.back().swipe, c.direction);
    EXPECT_EQ(k[k.size() - 2], kGestureDragEnd);
  }
}

INSTANTIATE_TEST_SUITE_P(All, SwipeDirections,
                         ::testing::Values(SwipeCase{-100, 0, kSwipeLeft}, SwipeCase{100, 0, kSwipeRight},
                                           SwipeCase{0, -100, kSwipeUp}, SwipeCase{0, 100, kSwipeDown},
                                           SwipeCase{100, 50, kSwipeRight},   // exactly twice: still one axis
                                           SwipeCase{60, 40, kSwipeNone},     // diagonal
                                           SwipeCase{40, 0, kSwipeNone}));    // short of 48 px

TEST_F(Recognizer, SlowDragIsNoSwipe) {
  down(1, 0, 0, 0);
  move(1, 30, 0, 60);
  move(1, 60, 0, 120);
  up(1, 100, 0, 220);  // 40 px in the last 100 ms: below 720 px/s
  EXPECT_EQ(kinds().back(), kGestureDragEnd);
}

TEST_F(Recognizer, LongPressAtThresholdThenUpMakesNothing) {
  down(1, 100, 100, 1000);
  r.advance(1449, out);
  EXPECT_TRUE(out.empty());
  r.advance(1450, out);
  ASSERT_EQ(kinds(), (std::vector<u8>{kGestureLongPress}));
  EXPECT_EQ(out[0].duration_ms, 450u);
  EXPECT_EQ(out[0].t_ms, 1450u);
  r.advance(2000, out);  // fires once
  move(1, 200, 100, 2100);  // moving after a long press starts no drag
  up(1, 200, 100, 2200);
  EXPECT_EQ(kinds(), (std::vector<u8>{kGestureLongPress}));
}

TEST_F(Recognizer, LongPressTimerIgnoresClockBehindDown) {
  down(1, 0, 0, 5000);
  // In unsigned 32-bit arithmetic 4000 - 5000 is 4294966296, which a bare comparison with the 450
  // ms limit would accept as a very long hold.
  r.advance(4000, out);  // wraps to a huge difference: not yet
  EXPECT_TRUE(out.empty());
}

TEST_F(Recognizer, CancelAllEndsLongPressAndDragWithCancel) {
  down(1, 100, 100, 0);
  r.advance(500, out);
  // The long press has already been reported, so its end is reported too, unlike that of the plain
  // touch below.
  r.cancel_all(600, out);
  EXPECT_EQ(kinds(), (std::vector<u8>{kGestureLongPress, kGestureCancel}));
  EXPECT_EQ(r.active_count(), 0u);
  out.clear();
  down(2, 0, 0, 1000);
  r.cancel_all(1010, out);  // a plain touch ends silently
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(r.group_active);
}

TEST_F(Recognizer, CancelPhaseCancelsDragOnly) {
  down(1, 0, 0, 0);
  ev(kTouchCancel, 1, 0, 0, 10);
  EXPECT_TRUE(out.empty());
  down(1, 0, 0, 100);
  move(1, 50, 0, 110);
  ev(kTouchCancel, 1, 0, 0, 120);
  EXPECT_EQ(kinds(), (std::vector<u8>{kGestureDragBegin, kGestureCancel}));
  EXPECT_EQ(r.active_count(), 0u);
}

struct MultiCase {
  int fingers;
  u32 spacing_ms;  // between successive downs
  u32 last_up_ms;  // time of the last up
  bool move_one;
  u8 expect;  // expected kind, or 255 for nothing
};

class MultiTaps : public Recognizer, public ::testing::WithParamInterface<MultiCase> {};

TEST_P(MultiTaps, GroupRules) {
  const MultiCase c = GetParam();
  for (int i = 0; i < c.fingers; ++i) down(i, 100.0f + 40 * i, 100, c.spacing_ms * i);
  if (c.move_one) move(0, 160, 160, c.spacing_ms * c.fingers);
  // Fingers lift 1 ms apart, the last at last_up_ms: three fingers and 450 give 448, 449 and 450.
  // Finger 0 went down at 0, so the group lasts last_up_ms. In the moved case finger 0 lifts back
  // at its starting point, so the recognizer has to remember that it strayed.
  for (int i = 0; i < c.fingers; ++i) up(i, 100.0f + 40 * i, 100, c.last_up_ms - (c.fingers - 1 - i));
  if (c.expect == 255) {
    EXPECT_TRUE(out.empty()) << "got " << out.size() << " gestures";
  } else {
    ASSERT_EQ(kinds(), (std::vector<u8>{c.expect}));
    EXPECT_EQ(out[0].fingers, c.fingers);
    EXPECT_EQ(out[0].pointer, c.fingers - 1);  // the pointer lifted last
    EXPECT_EQ(out[0].duration_ms, c.last_up_ms);
  }
  EXPECT_FALSE(r.group_active);
  EXPECT_FALSE(r.multi);
}

INSTANTIATE_TEST_SUITE_P(All, MultiTaps,
                         ::testing::Values(MultiCase{2, 100, 400, false, kGestureTwoFingerTap},
                                           MultiCase{3, 50, 450, false, kGestureThreeFingerTap},
                                           MultiCase{4, 20, 300, false, kGestureThreeFingerTap},
                                           MultiCase{2, 250, 400, false, 255},  // late second finger
                                           MultiCase{2, 100, 451, false, 255},  // too long overall
                                           MultiCase{2, 50, 300, true, 255}));  // one finger moved

TEST_F(Recognizer, SecondFingerCancelsRunningDrag) {
  down(1, 0, 0, 0);
  move(1, 50, 0, 20);
  down(2, 200, 200, 40);
  // The first finger moves on, but its cancelled drag neither resumes nor ends in a swipe, and
  // neither finger taps when lifted.
  move(1, 100, 0, 60);
  up(1, 100, 0, 80);
  up(2, 200, 200, 100);
  EXPECT_EQ(kinds(), (std::vector<u8>{kGestureDragBegin, kGestureCancel}));
  EXPECT_EQ(out[1].pointer, 1);
}

TEST_F(Recognizer, EleventhPointerAndUnknownIdsAreIgnored) {
  for (int i = 0; i < 10; ++i) down(i, 10.0f * i, 0, 0);
  down(10, 500, 500, 1);
  EXPECT_EQ(r.active_count(), 10u);
  EXPECT_EQ(r.find(10), nullptr);
  move(10, 600, 600, 2);
  up(10, 600, 600, 3);
  move(77, 1, 1, 4);
  up(77, 1, 1, 5);
  EXPECT_TRUE(out.empty());
}

TEST_F(Recognizer, RepeatedDownReusesSlotAndLowestFreeSlotIsTaken) {
  down(5, 0, 0, 0);
  down(6, 0, 0, 0);
  EXPECT_EQ(r.find(6), &r.pointers[1]);
  up(5, 0, 0, 1);
  down(7, 0, 0, 2);
  EXPECT_EQ(r.find(7), &r.pointers[0]);
  // A second down for a held id restarts it in its own slot, so the count stays at 2. The snapshot
  // follows slot order, not arrival, which puts 7 ahead of 6.
  down(7, 9, 9, 3);
  EXPECT_EQ(r.active_count(), 2u);
  std::vector<TouchPointSnapshot> snap;
  r.snapshot(snap);
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[0].pointer, 7);
  EXPECT_FLOAT_EQ(snap[0].drawable_x, 9.0f);
  EXPECT_EQ(snap[1].pointer, 6);
}

TEST_F(Recognizer, ThresholdsFollowPixelsPerMillimetre) {
  // The config is read as events arrive, so a later change takes effect. 15 px at 6 px/mm are 2.5
  // mm, which at 2 px/mm are 5 px; under the default a 6 px move starts no drag.
  r.config.px_per_mm = 2.0f;  // slop now 5 px
  down(1, 0, 0, 0);
  move(1, 6, 0, 10);
  EXPECT_EQ(kinds(), (std::vector<u8>{kGestureDragBegin}));
}

}  // namespace
}  // namespace halvern
