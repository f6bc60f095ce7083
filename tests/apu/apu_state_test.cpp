/*
 * Checks that the sound unit's snapshot payload survives a save and load byte for byte, and that a
 * bad payload is refused without changing the unit. The tests compare whole payloads as byte
 * vectors, and make_busy supplies a state with sound in progress. A good payload is judged by
 * saving the loaded unit again and, for the busy state, by playing both units on. Bad payloads are
 * good ones patched or cut, with the target saved before and after the attempt. State that the
 * payload leaves out, such as the wave channel's, is read from the unit directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "apu_rig.h"
#include "common/snapshot.h"

using apu_test::Rig;
using gba::GbaAudio;
using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;

namespace {

std::vector<u8> save(const GbaAudio& a) {
  SnapshotWriter w;
  a.serialize(w);
  return w.buffer;
}

bool load(GbaAudio& a, const std::vector<u8>& bytes) {
  SnapshotReader r(bytes.data(), bytes.size());
  a.deserialize(r);
  return r.ok;
}

// Square channels, both FIFOs half full, a partly drained ring and a half-mixed event.
void make_busy(Rig& r) {
  r.set_bias(0x4200);
  r.psg_full(0x33);
  r.w8(0x60, 0x5B);
  r.w8(0x62, 0xC5);
  r.w8(0x63, 0xB3);
  r.w16(0x64, 0xC000 | 1700);
  r.w8(0x68, 0x4A);
  r.w8(0x69, 0x6E);
  r.w16(0x6C, 0x8000 | 1850);
  r.w8(0x82, 0x0D);  // ratio 1, both FIFOs at full volume
  r.w8(0x83, 0x57);
  for (u32 i = 0; i < 5; ++i) r.w32(0xA0, 0x10203040u + i);
  for (u32 i = 0; i < 3; ++i) r.w32(0xA4, 0xF0E0D0C0u - i);
  // Each pass is 300 + 724 = 1024 cycles, one whole event, or four samples at a period of 256. The
  // 300 passes give 1200 samples, so draining 100 afterwards leaves the read index well behind the
  // write index.
  for (int e = 0; e < 300; ++e) {
    r.a->tick(300);
    r.a->timer_overflow(0);
    r.a->tick(724);
    r.a->timer_overflow(1);
  }
  s16 out[100];
  r.a->drain_samples(out, 100);
  // 600 cycles cover two whole 256-cycle slots and part of a third, which is why event_produced is
  // 2 in the saved state.
  r.a->tick(600);
  r.a->timer_overflow(0);
  r.w8(0x80, 0x75);  // mixes two slots ahead
}

}  // namespace

TEST(Aud0, FreshUnitSizeAndRoundTrip) {
  GbaAudio a, b;
  const auto bytes = save(a);
  EXPECT_EQ(bytes.size(), 33042u);
  EXPECT_EQ(bytes.size(), GbaAudio::kPayloadBytes);
  ASSERT_TRUE(load(b, bytes));
  EXPECT_EQ(save(b), bytes);
}

// Equal bytes alone would miss a field that both saving and loading leave out, so the units also
// play on and their samples are compared.
TEST(Aud0, BusyStateRoundTripsAndPlaysOnIdentically) {
  Rig src, dst;
  make_busy(src);
  ASSERT_EQ(src.a->event_produced, 2u);
  const auto bytes = save(*src.a);
  ASSERT_TRUE(load(*dst.a, bytes));
  EXPECT_EQ(save(*dst.a), bytes);

  // Both units continue with the same samples; the routing of the untouched channels
  // (3 and 4, silent here) does not matter.
  std::vector<s16> a(16384), b(16384);
  for (int e = 0; e < 40; ++e) {
    src.a->tick(512);
    dst.a->tick(512);
    src.a->timer_overflow(0);
    dst.a->timer_overflow(0);
    src.a->tick(512);
    dst.a->tick(512);
  }
  const u64 na = src.a->drain_samples(a.data(), a.size());
  const u64 nb = dst.a->drain_samples(b.data(), b.size());
  ASSERT_EQ(na, nb);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(na), b.begin()));
  // Two empty outputs would compare equal, so this makes sure there was something to compare.
  EXPECT_GT(na, 100u);
}

TEST(Aud0, LoadSilencesWaveAndNoiseButKeepsTheirRouting) {
  Rig src, dst;
  src.psg_full(0xCC);
  src.w8(0x70, 0x80);
  src.w8(0x73, 0x20);
  src.w8(0x90, 0x5A);
  src.w16(0x74, 0x8000 | 1000);
  src.w8(0x79, 0xF0);
  src.w8(0x7D, 0x80);
  src.produce(100);
  ASSERT_EQ(src.a->ch3.on, 1);
  ASSERT_EQ(src.a->ch4.on, 1);

  dst.w8(0x81, 0x48);  // channel 3 left, channel 4 right
  // The target gets a noise envelope of its own, so env_initial reads 0 below only if the load
  // cleared it.
  dst.w8(0x79, 0xF0);
  dst.w8(0x7D, 0x80);
  ASSERT_TRUE(load(*dst.a, save(*src.a)));
  EXPECT_EQ(dst.a->ch3.on, 0);
  EXPECT_EQ(dst.a->ch3.length, 256);
  EXPECT_EQ(dst.a->ch3.wave_ram[16], 0);
  EXPECT_EQ(dst.a->ch4.on, 0);
  EXPECT_EQ(dst.a->ch4.length, 64);
  EXPECT_EQ(dst.a->ch4.lfsr, 0x7FFF);
  EXPECT_EQ(dst.a->ch4.env_initial, 0);
  EXPECT_TRUE(dst.a->psg_left[2]);
  EXPECT_FALSE(dst.a->psg_right[2]);
  EXPECT_FALSE(dst.a->psg_left[3]);
  EXPECT_TRUE(dst.a->psg_right[3]);
}

TEST(Aud0, PeriodComesFromThePayload) {
  Rig src;
  src.set_bias(0x4000);
  // dst never gets a set_bias call. A period of 256 gives 1024 / 256 = 4 samples per event, and
  // one event's worth of cycles must then produce exactly 4.
  GbaAudio dst;
  ASSERT_TRUE(load(dst, save(*src.a)));
  EXPECT_EQ(dst.sample_period, 256u);
  EXPECT_EQ(dst.samples_per_event(), 4u);
  const u64 before = dst.samples_generated;
  dst.tick(1024);
  EXPECT_EQ(dst.samples_generated - before, 4u);
}

// One field value that must be refused, stored little-endian: {0x00, 0x08} at offset 8 is
// frequency 2048, one past the highest accepted value.
struct BadField {
  const char* what;
  size_t offset;
  std::vector<u8> bytes;  // written at offset
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in BadField's
// namespace.
void PrintTo(const BadField& b, std::ostream* os) { *os << b.what; }

class Aud0Rejects : public ::testing::TestWithParam<BadField> {};

// Payload offsets: channel 1 at 0, channel 2 at 36, FIFO A at 72, FIFO B at 132, soundbias
// at 200, period 202, accumulator 206, ring length 210, ring 214, then the indices.
constexpr size_t kRingEnd = 214 + 2 * 16384;

TEST_P(Aud0Rejects, RefusedAndNothingChanges) {
  const BadField& c = GetParam();
  Rig src, dst;
  make_busy(src);
  auto bytes = save(*src.a);
  std::memcpy(bytes.data() + c.offset, c.bytes.data(), c.bytes.size());

  // The target plays the wave channel, which a successful load would silence.
  dst.psg_full(0x44);
  dst.w8(0x70, 0x80);
  dst.w16(0x74, 0x8000 | 1000);
  dst.produce(10);
  const auto before = save(*dst.a);

  EXPECT_FALSE(GbaAudio::payload_acceptable(SnapshotReader(bytes.data(), bytes.size())));
  EXPECT_FALSE(load(*dst.a, bytes)) << c.what;
  EXPECT_EQ(save(*dst.a), before) << c.what;
  // The wave channel is not in the payload, so the byte comparison above cannot show whether it
  // was silenced.
  EXPECT_EQ(dst.a->ch3.on, 1) << c.what;
  EXPECT_EQ(dst.a->psg_ratio, 2) << c.what;
}

// Many values sit one step past a limit, such as accumulator 0x0401 = 1025. The ring read index is
// 2^32, whose low 32 bits are zero, so a check on a truncated index would let it through.
INSTANTIATE_TEST_SUITE_P(
    Fields, Aud0Rejects,
    ::testing::Values(BadField{"ch1 duty", 1, {4}}, BadField{"ch1 frequency", 8, {0x00, 0x08}},
                      BadField{"ch1 duty_pos", 16, {8}}, BadField{"ch1 sweep shift", 28, {8}},
                      BadField{"ch2 duty", 37, {0xFF}}, BadField{"ch2 frequency", 44, {0xFF, 0xFF}},
                      BadField{"ch2 duty_pos", 52, {9}}, BadField{"A write index", 104, {8}},
                      BadField{"A read index", 105, {200}}, BadField{"A count", 106, {9}},
                      BadField{"A bytes left", 112, {5}}, BadField{"B count", 166, {0xFF}},
                      BadField{"period 0", 202, {0, 0, 0, 0}}, BadField{"period 100", 202, {100, 0, 0, 0}},
                      BadField{"period 1024", 202, {0, 4, 0, 0}}, BadField{"accumulator", 206, {0x01, 0x04, 0, 0}},
                      BadField{"ring length short", 210, {0xFF, 0x3F, 0, 0}},
                      BadField{"ring length long", 210, {0x01, 0x40, 0, 0}},
                      BadField{"ring length huge", 210, {0xFF, 0xFF, 0xFF, 0xFF}},
                      BadField{"ring write index", kRingEnd, {0x00, 0x40, 0, 0, 0, 0, 0, 0}},
                      BadField{"ring read index", kRingEnd + 8, {0, 0, 0, 0, 1, 0, 0, 0}},
                      BadField{"event produced", kRingEnd + 24 + 32, {17, 0, 0, 0}}));

TEST(Aud0, TruncatedPayloadIsRefused) {
  Rig src, dst;
  make_busy(src);
  const auto full = save(*src.a);
  dst.psg_full(0x11);
  const auto before = save(*dst.a);
  // The cuts fall before the first field, inside FIFO A, right after the ring length, inside the
  // ring samples and one byte short of the end.
  for (size_t keep : {size_t{0}, size_t{100}, size_t{214}, full.size() / 2, full.size() - 1}) {
    std::vector<u8> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_FALSE(load(*dst.a, cut)) << keep;
    EXPECT_EQ(save(*dst.a), before) << keep;
  }
}

TEST(Aud0, ConsistentShortRingIsRefused) {
  // A payload describing a smaller ring, complete in itself, still does not fit the unit.
  Rig src, dst;
  auto bytes = save(*src.a);
  std::vector<u8> shorter(bytes.begin(), bytes.begin() + 210);
  const u8 n[4] = {0x00, 0x01, 0, 0};  // 256 samples
  shorter.insert(shorter.end(), n, n + 4);
  shorter.insert(shorter.end(), 512, 0);
  // The result is 210 + 4 + 512 + 60 = 786 bytes, and its length field agrees with its samples, so
  // a check for running out of data would not catch it.
  shorter.insert(shorter.end(), bytes.begin() + kRingEnd, bytes.end());
  const auto before = save(*dst.a);
  EXPECT_FALSE(load(*dst.a, shorter));
  EXPECT_EQ(save(*dst.a), before);
}

TEST(Aud0, AcceptsEveryPeriodAndTheLimitsThemselves) {
  // The top two bits of the bias choose the periods 512, 256, 128 and 64.
  for (u16 bias : {0x0000, 0x4000, 0x8000, 0xC000}) {
    Rig src;
    src.set_bias(bias);
    auto bytes = save(*src.a);
    bytes[1] = 3;                // duty
    bytes[8] = 0xFF;             // frequency 2047
    bytes[9] = 0x07;
    bytes[16] = 7;               // duty_pos
    bytes[28] = 7;               // sweep shift
    bytes[106] = 8;              // FIFO A count
    bytes[112] = 4;              // FIFO A bytes left
    bytes[206] = 0;              // accumulator 1024
    bytes[207] = 4;
    // 16 is the sample count of an event at period 64. It is accepted at the longer periods too,
    // even at 512, where an event has only 2 samples.
    bytes[kRingEnd + 56] = 16;   // event produced
    GbaAudio dst;
    EXPECT_TRUE(load(dst, bytes)) << bias;
    EXPECT_EQ(save(dst), bytes) << bias;
  }
}
