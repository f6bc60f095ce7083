#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "apu_rig.h"

using apu_test::Rig;
using gba::GbaAudio;

namespace {

// Noise plus a square give a stream whose samples rarely repeat in runs.
void busy_tone(Rig& r) {
  r.psg_full(0x99);
  r.w8(0x79, 0xF0);
  r.w8(0x7C, 0x01);
  r.w8(0x7D, 0x80);
  r.w8(0x63, 0xA0);
  r.w16(0x64, 0x8000 | 1900);
}

std::vector<s16> captured(const GbaAudio& a, u64 start, u64 n, u64& first) {
  std::vector<GbaAudio::CapSample> caps(n ? n : 1);
  const u64 got = a.query_capture(start, n, caps.data(), first);
  std::vector<s16> out;
  for (u64 i = 0; i < got; ++i) out.push_back(caps[i].sample);
  return out;
}

}  // namespace

TEST(OutputRing, OverflowDropsOldestAndDrainKeepsOrder) {
  Rig r;
  busy_tone(r);
  for (int e = 0; e < 10000; ++e) r.a->tick(1024);  // 20000 samples, never drained
  const u64 head = r.a->samples_generated;
  std::vector<s16> out(20000);
  const u64 got = r.a->drain_samples(out.data(), out.size());
  ASSERT_EQ(got, GbaAudio::kRingSize - 1);
  out.resize(got);
  u64 first = 0;
  EXPECT_EQ(out, captured(*r.a, head - got, got, first));
  EXPECT_EQ(first, head - got);
  EXPECT_EQ(r.a->drain_samples(out.data(), out.size()), 0u);
}

TEST(OutputRing, DrainInPiecesMatchesOneDrain) {
  Rig one, pieces;
  busy_tone(one);
  busy_tone(pieces);
  for (int e = 0; e < 50; ++e) {
    one.a->tick(1024);
    pieces.a->tick(1024);
  }
  std::vector<s16> all(2048), parts;
  EXPECT_EQ(one.a->drain_samples(all.data(), 2048), 100u);
  all.resize(100);
  s16 buf[7];
  for (u64 n; (n = pieces.a->drain_samples(buf, 7)) > 0;) parts.insert(parts.end(), buf, buf + n);
  EXPECT_EQ(parts, all);
  EXPECT_EQ(one.a->drain_samples(all.data(), 0), 0u);
  EXPECT_EQ(one.a->drain_samples(all.data(), 2048), 0u);
}

TEST(OutputRing, ResetEmptiesTheRingButKeepsTheCapture) {
  Rig r;
  busy_tone(r);
  for (int e = 0; e < 10; ++e) r.a->tick(1024);
  GbaAudio::CapSample before;
  u64 first = 0;
  ASSERT_EQ(r.a->query_capture(5, 1, &before, first), 1u);
  r.a->reset();
  s16 out[64];
  r.a->tick(0);
  EXPECT_EQ(r.a->drain_samples(out, 64), 2u);
  EXPECT_EQ(r.a->samples_generated, 2u);
  EXPECT_EQ(r.a->capture[5].sample, before.sample);
  EXPECT_EQ(r.a->capture[5].tap.ch4, before.tap.ch4);
}

TEST(CaptureRing, TapsCarryEachChannelAndDirectLevels) {
  Rig r;
  r.psg_full(0x01);  // channel 1 routed; the others still report their outputs
  r.w8(0x63, 0xF0);
  r.w16(0x64, 0x8000);
  r.w8(0x69, 0x70);
  r.w16(0x6C, 0x8000);
  r.w8(0x79, 0x30);
  r.w8(0x7D, 0x80);
  r.w8(0x83, 0x40);
  r.w32(0xA0, 0xFFFFFF9C);  // -100
  r.w32(0xA4, 0x00000021);
  r.a->timer_overflow(0);
  r.a->timer_overflow(1);
  r.a->tick(1024);
  GbaAudio::CapSample c[2];
  u64 first = 0;
  ASSERT_EQ(r.a->query_capture(r.a->samples_generated - 2, 2, c, first), 2u);
  EXPECT_EQ(c[1].tap.ch1, 15);  // duty 2 starts high; frequency 0 holds it for 64 samples
  EXPECT_EQ(c[1].tap.ch2, 7);
  EXPECT_EQ(c[1].tap.ch3, 0);
  EXPECT_EQ(std::abs(c[1].tap.ch4), 3);
  EXPECT_EQ(c[1].tap.direct_a, -100);
  EXPECT_EQ(c[1].tap.direct_b, 0x21);
  EXPECT_EQ(c[1].sample, 15 * 600);  // FIFOs not routed
}

struct CaptureCase {
  s64 start_from_oldest;  // start = oldest + this (may reach past the head)
  u64 max;
  u64 want_count;
  s64 want_first_from_oldest;
};

class CaptureQuery : public ::testing::TestWithParam<CaptureCase> {};

// After 262144 + 1010 samples the ring keeps 1010..head-1.
TEST_P(CaptureQuery, ServesTheKeptWindow) {
  static std::vector<s16> all;
  static std::unique_ptr<Rig> r;
  if (!r) {
    r = std::make_unique<Rig>();
    r->set_bias(0xC000);  // 16 samples an event
    busy_tone(*r);
    const u64 want = GbaAudio::kCaptureSize + 1008;  // whole events
    all = r->produce(want);  // every sample since the rig's first event, drained as produced
    all.insert(all.begin(), 2, 0);
    ASSERT_EQ(r->a->samples_generated, want + 2);
    all.resize(want + 2);
  }
  const CaptureCase c = GetParam();
  const u64 head = r->a->samples_generated;
  const u64 oldest = head - GbaAudio::kCaptureSize;
  const u64 start = static_cast<u64>(static_cast<s64>(oldest) + c.start_from_oldest);
  u64 first = 12345;
  const auto got = captured(*r->a, start, c.max, first);
  ASSERT_EQ(got.size(), c.want_count);
  EXPECT_EQ(first, static_cast<u64>(static_cast<s64>(oldest) + c.want_first_from_oldest));
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], all[first + i]) << i;
}

constexpr s64 kKept = GbaAudio::kCaptureSize;
INSTANTIATE_TEST_SUITE_P(Windows, CaptureQuery,
                         ::testing::Values(CaptureCase{-1000, 10, 10, 0},           // older than kept
                                           CaptureCase{-5000, 0, 0, -5000},         // max 0: start unchanged
                                           CaptureCase{500, 300, 300, 500},         // inside
                                           CaptureCase{kKept - 5, 10, 5, kKept - 5},  // cut at the head
                                           CaptureCase{kKept, 10, 0, kKept},        // at the head
                                           CaptureCase{kKept + 7, 10, 0, kKept + 7},  // beyond it
                                           CaptureCase{0, 300000, GbaAudio::kCaptureSize, 0}));

TEST(CaptureRing, EmptyBeforeAnySample) {
  GbaAudio a;
  GbaAudio::CapSample c;
  u64 first = 99;
  EXPECT_EQ(a.query_capture(0, 10, &c, first), 0u);
  EXPECT_EQ(first, 0u);
}

// The guest thread pushing into a ring that keeps overflowing while two other threads drain
// it: every drain takes a run of samples in the order they went in, never one that a push
// wrote over it while it read.
TEST(OutputRing, PushesBesideTwoDrainingThreadsKeepTheRunsWhole) {
  GbaAudio a;
  a.share_ring();  // other threads drain: the front end says so before they start
  constexpr int kSamples = 2000000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<u64> drained{0};
  auto drain = [&] {
    s16 buf[16];
    while (!done) {
      const u64 n = a.drain_samples(buf, 16);
      for (u64 k = 1; k < n; ++k) torn += static_cast<u16>(buf[k] - buf[k - 1]) != 1;
      drained += n;
    }
  };
  std::thread first(drain);
  std::thread second(drain);
  for (int i = 0; i < kSamples; ++i) a.ring_push(static_cast<s16>(i));
  done = true;
  first.join();
  second.join();
  EXPECT_GT(drained.load(), 0u);
  EXPECT_EQ(torn.load(), 0);
}
