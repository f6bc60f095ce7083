// One long tick mixes its events as a block; it must leave exactly what one event per tick
// leaves: samples, capture entries, ring indices and every field of the state.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "apu_rig.h"
#include "common/snapshot.h"

using apu_test::Rig;
using gba::GbaAudio;

namespace {

std::vector<u8> state_of(const GbaAudio& a) {
  halvern::debug::SnapshotWriter w;
  a.serialize(w);
  return w.buffer;
}

std::vector<GbaAudio::CapSample> capture_of(const GbaAudio& a) {
  std::vector<GbaAudio::CapSample> caps(GbaAudio::kCaptureSize);
  u64 first = 0;
  caps.resize(a.query_capture(0, caps.size(), caps.data(), first));
  return caps;
}

bool same(const GbaAudio::CapSample& x, const GbaAudio::CapSample& y) {
  return x.sample == y.sample && x.tap.ch1 == y.tap.ch1 && x.tap.ch2 == y.tap.ch2 && x.tap.ch3 == y.tap.ch3 &&
         x.tap.ch4 == y.tap.ch4 && x.tap.direct_a == y.tap.direct_a && x.tap.direct_b == y.tap.direct_b;
}

// The sample clock event by event, each event through run_sample_event.
void reference_tick(GbaAudio& a, u64 cycles) {
  u64 acc = a.cycle_accum + cycles;
  while (acc >= GbaAudio::kCyclesPerEvent) {
    acc -= GbaAudio::kCyclesPerEvent;
    a.cycle_accum = static_cast<u32>(acc);
    a.run_sample_event();
  }
  a.cycle_accum = static_cast<u32>(acc);
}

struct Setup {
  const char* name;
  std::function<void(Rig&)> apply;
};

void all_tones(Rig& r) {
  r.psg_full(0xFF);
  r.w8(0x60, 0x2D);  // sweep up, slowly
  r.w8(0x62, 0x81);
  r.w8(0x63, 0xF2);
  r.w16(0x64, 0x8000 | 1200);
  r.w8(0x68, 0xC8);
  r.w8(0x69, 0x79);  // rising envelope
  r.w16(0x6C, 0xC000 | 1990);  // length on: stops inside the run
  r.w8(0x70, 0x40);
  for (u32 i = 0; i < 16; ++i) r.w8(0x90 + i, static_cast<u8>(i * 17 + 3));
  r.w8(0x70, 0xE0);  // two banks, playing
  r.w8(0x73, 0x20);
  r.w16(0x74, 0x8000 | 2000);
  r.w8(0x79, 0xA1);
  r.w8(0x7C, 0x2B);  // 7-bit noise
  r.w8(0x7D, 0x80);
}

// Both FIFOs routed, one level set in the middle of the event before the block.
void direct_sound(Rig& r) {
  r.psg_full(0x11);
  r.w8(0x82, 0x0E);  // PSG ratio 2, both FIFOs at full volume
  r.w8(0x83, 0x73);  // A both sides on timer 0, B left on timer 1
  r.w32(0xA0, 0x7F80C040u);
  r.w32(0xA4, 0x01FF10F0u);
  r.w16(0x64, 0x8000 | 1700);
  r.w8(0x63, 0xF0);
  r.a->tick(300);
  r.a->timer_overflow(0);
  r.a->timer_overflow(1);
}

const Setup kSetups[] = {
    {"master off", [](Rig&) {}},
    {"master off, 64-cycle samples", [](Rig& r) { r.set_bias(0xC200); }},
    {"tones off, master on", [](Rig& r) { r.psg_full(0xFF); }},
    {"all four tones", all_tones},
    {"all four tones, 256-cycle samples", [](Rig& r) {
       r.set_bias(0x4200);
       all_tones(r);
     }},
    {"PSG ratio 3 silences the tones", [](Rig& r) {
       all_tones(r);
       r.w8(0x82, 0x03);
     }},
    {"Direct Sound with a level set mid-event", direct_sound},
    {"a FIFO step at the start of a 4-sample event", [](Rig& r) {
       r.set_bias(0x4200);
       r.psg_full(0x00);
       r.w8(0x83, 0x03);
       r.w32(0xA0, 0x11223344u);
       r.a->timer_overflow(0);  // slots 0-3 of 16 take the new level
     }},
    {"Direct Sound alone at one level", [](Rig& r) {
       r.psg_full(0x00);
       r.w8(0x82, 0x0C);  // both FIFOs at full volume
       r.w8(0x83, 0x33);  // A and B on both sides, timer 0
       r.w32(0xA0, 0x80C07F40u);
       r.w32(0xA4, 0x10F001FFu);
       r.a->timer_overflow(0);  // at the event's start: every slot takes the new levels
     }},
    {"Direct Sound alone, 64-cycle samples, a level set mid-event", [](Rig& r) {
       r.set_bias(0xC200);
       r.psg_full(0x00);
       r.w8(0x83, 0x12);  // A left, B right
       r.w32(0xA0, 0x7F80C040u);
       r.w32(0xA4, 0x01FF10F0u);
       r.a->tick(500);
       r.a->timer_overflow(0);
     }},
    {"slots mixed early by a write", [](Rig& r) {
       all_tones(r);
       r.a->tick(700);
       r.w8(0x80, 0x53);  // mixes the first slot with the old volumes
     }},
    {"master turned off mid-event", [](Rig& r) {
       direct_sound(r);
       r.a->tick(200);
       r.w8(0x84, 0x00);
     }},
};

class BlockMix : public ::testing::TestWithParam<Setup> {};

TEST_P(BlockMix, OneLongTickLeavesWhatEventByEventMixingLeaves) {
  // Long enough to wrap the output ring (never drained) and to need its oldest dropped; the
  // longest wraps the capture ring too, with 16-sample events.
  for (const u32 events : {1u, 2u, 37u, 9000u, 17000u}) {
    Rig stepped, block;
    GetParam().apply(stepped);
    GetParam().apply(block);
    ASSERT_EQ(state_of(*stepped.a), state_of(*block.a));
    const u32 start = stepped.a->cycles_until_next_sample_event();
    const u32 tail = 333;
    reference_tick(*stepped.a, start + (events - 1) * GbaAudio::kCyclesPerEvent + tail);
    block.a->tick(start + (events - 1) * GbaAudio::kCyclesPerEvent + tail);

    EXPECT_EQ(block.a->samples_generated, stepped.a->samples_generated) << events << " events";
    EXPECT_EQ(state_of(*block.a), state_of(*stepped.a)) << events << " events";
    const auto want = capture_of(*stepped.a);
    const auto got = capture_of(*block.a);
    ASSERT_EQ(got.size(), want.size());
    size_t wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) wrong += !same(got[i], want[i]);
    EXPECT_EQ(wrong, 0u) << events << " events: capture entries differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Setups, BlockMix, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<Setup>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A partly drained ring that the block then overfills: the read index must follow the drops.
TEST(BlockMix, SilentBlockOverfillingADrainedRingKeepsTheNewestSamples) {
  Rig stepped, block;
  for (Rig* r : {&stepped, &block}) {
    r->a->tick(40 * GbaAudio::kCyclesPerEvent);
    s16 out[50];
    r->a->drain_samples(out, 50);
  }
  reference_tick(*stepped.a, 8190 * GbaAudio::kCyclesPerEvent);
  block.a->tick(8190 * GbaAudio::kCyclesPerEvent);
  EXPECT_EQ(state_of(*block.a), state_of(*stepped.a));
  std::vector<s16> a(GbaAudio::kRingSize), b(GbaAudio::kRingSize);
  EXPECT_EQ(block.a->drain_samples(b.data(), b.size()), stepped.a->drain_samples(a.data(), a.size()));
}

}  // namespace
