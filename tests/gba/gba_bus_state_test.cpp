/*
 * Saves a GbaBus into a snapshot buffer and loads it, whole or cut short, into a second bus that
 * was first given different contents, so a field that was not loaded shows. The payload order
 * matters throughout: the five memories, the BIOS word, the readable flag and the access counter
 * come first, then the clock, then the mapper. Cutting the buffer at chosen points checks what an
 * incomplete payload restores, keeps or zeroes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/snapshot.h"
#include "gba/bus/gba_bus.h"

namespace gba::test {
namespace {

// The multiplier differs per memory so that swapped blocks would not compare equal, and two
// different seeds differ at each index, so no byte matches before it is restored.
void scribble(GbaBus& bus, u8 seed) {
  for (u32 i = 0; i < GbaBus::kEwramSize; ++i) bus.ewram[i] = static_cast<u8>(i * 3 + seed);
  for (u32 i = 0; i < GbaBus::kIwramSize; ++i) bus.iwram[i] = static_cast<u8>(i * 5 + seed);
  for (u32 i = 0; i < GbaBus::kPalSize; ++i) bus.pal[i] = static_cast<u8>(i * 7 + seed);
  for (u32 i = 0; i < GbaBus::kVramSize; ++i) bus.vram[i] = static_cast<u8>(i * 11 + seed);
  for (u32 i = 0; i < GbaBus::kOamSize; ++i) bus.oam[i] = static_cast<u8>(i * 13 + seed);
}

bool same_memories(const GbaBus& a, const GbaBus& b) {
  return std::memcmp(a.ewram, b.ewram, sizeof a.ewram) == 0 && std::memcmp(a.iwram, b.iwram, sizeof a.iwram) == 0 &&
         std::memcmp(a.pal, b.pal, sizeof a.pal) == 0 && std::memcmp(a.vram, b.vram, sizeof a.vram) == 0 &&
         std::memcmp(a.oam, b.oam, sizeof a.oam) == 0;
}

TEST(GbaBusStateTest, RoundTripRestoresMemoriesAndCounters) {
  auto bus = std::make_unique<GbaBus>();
  scribble(*bus, 1);
  bus->last_bios_word = 0xE129F000;
  bus->bios_readable = false;
  bus->unmapped_accesses = 0x0102030405060708ull;
  halvern::debug::SnapshotWriter w;
  bus->serialize(w);
  // The bus's own part is 395,264 bytes of memories plus 4 for the BIOS word, 1 for the flag and 8
  // for the counter, 395,277 in all. The literals below catch a layout change that moves the
  // constants along with it.
  EXPECT_EQ(w.buffer.size(), GbaBus::kOwnPayloadBytes + GbaRtc::kPayloadSize + GbaMatrixMemory::kPayloadBytes);
  EXPECT_EQ(w.buffer.size(), 395416u);
  EXPECT_EQ(GbaBus::kOwnPayloadBytes, 395277u);
  EXPECT_EQ(w.buffer[0x60804], 0);  // bios_readable sits after the memories and the BIOS word

  auto restored = std::make_unique<GbaBus>();
  scribble(*restored, 9);
  restored->unmapped_accesses = 3;
  halvern::debug::SnapshotReader r(w.buffer.data(), w.buffer.size());
  restored->deserialize(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_TRUE(same_memories(*bus, *restored));
  EXPECT_EQ(restored->last_bios_word, 0xE129F000u);
  EXPECT_FALSE(restored->bios_readable);
  EXPECT_EQ(restored->unmapped_accesses, 0x0102030405060708ull);
}

TEST(GbaBusStateTest, PayloadWithoutDevicesLeavesClockAndMapperAlone) {
  auto bus = std::make_unique<GbaBus>();
  scribble(*bus, 2);
  bus->rtc.status = 0x40;
  halvern::debug::SnapshotWriter w;
  bus->serialize(w);
  // The cut falls exactly between two parts, so the reader stays ok and the devices keep the
  // marker values set below.
  w.buffer.resize(GbaBus::kOwnPayloadBytes);

  auto restored = std::make_unique<GbaBus>();
  restored->matrix.size = 0x4321;
  restored->rtc.status = 0x02;
  halvern::debug::SnapshotReader r(w.buffer.data(), w.buffer.size());
  restored->deserialize(r);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(same_memories(*bus, *restored));
  EXPECT_EQ(restored->matrix.size, 0x4321u);
  EXPECT_EQ(restored->rtc.status, 0x02);
}

TEST(GbaBusStateTest, ClockAndMapperFollowTheCounters) {
  auto bus = std::make_unique<GbaBus>();
  bus->rtc.status = 0x40;
  bus->matrix.size = 0x600;
  halvern::debug::SnapshotWriter w;
  bus->serialize(w);

  auto restored = std::make_unique<GbaBus>();
  halvern::debug::SnapshotReader r(w.buffer.data(), w.buffer.size());
  restored->deserialize(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(restored->rtc.status, 0x40);
  // The mapper's registers only load for the same large image; its size check comes from here.
  EXPECT_FALSE(restored->matrix.enabled);

  // A clock part cut short is refused and the bytes after it are not taken for the mapper.
  std::vector<u8> cut(w.buffer.begin(), w.buffer.begin() + GbaBus::kOwnPayloadBytes + 20);
  // Twenty bytes are left for the clock, fewer than its part needs; the marker in matrix.size
  // shows that the mapper was not loaded from them.
  auto partial = std::make_unique<GbaBus>();
  partial->matrix.size = 0x4321;
  halvern::debug::SnapshotReader r2(cut.data(), cut.size());
  partial->deserialize(r2);
  EXPECT_FALSE(r2.ok);
  EXPECT_EQ(partial->matrix.size, 0x4321u);
}

TEST(GbaBusStateTest, TruncatedPayloadZeroFillsWhatIsMissing) {
  auto bus = std::make_unique<GbaBus>();
  scribble(*bus, 3);
  halvern::debug::SnapshotWriter w;
  bus->serialize(w);
  // Only EWRAM is complete. The ten bytes after it are too few for any other memory, so those
  // blocks read as zeros without consuming them. The small fields then take them in order: 78 56
  // 34 12 becomes 0x12345678, 01 the readable flag, and AA to EE the low five bytes of the
  // counter, whose upper three are zero.
  std::vector<u8> cut(w.buffer.begin(), w.buffer.begin() + GbaBus::kEwramSize);
  const u8 tail[10] = {0x78, 0x56, 0x34, 0x12, 0x01, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  cut.insert(cut.end(), tail, tail + 10);

  auto restored = std::make_unique<GbaBus>();
  scribble(*restored, 4);
  halvern::debug::SnapshotReader r(cut.data(), cut.size());
  restored->deserialize(r);
  // A short payload is reported through ok, yet the fields after the first shortage are still
  // filled in.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(std::memcmp(restored->ewram, bus->ewram, GbaBus::kEwramSize), 0);
  for (u32 i = 0; i < GbaBus::kIwramSize; ++i) ASSERT_EQ(restored->iwram[i], 0) << i;
  for (u32 i = 0; i < GbaBus::kVramSize; ++i) ASSERT_EQ(restored->vram[i], 0) << i;
  EXPECT_EQ(restored->pal[5], 0);
  EXPECT_EQ(restored->oam[5], 0);
  EXPECT_EQ(restored->last_bios_word, 0x12345678u);
  EXPECT_TRUE(restored->bios_readable);
  EXPECT_EQ(restored->unmapped_accesses, 0xEEDDCCBBAAull);
}

}  // namespace
}  // namespace gba::test
