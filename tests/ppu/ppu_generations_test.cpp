// With the bus's write counts connected, the picture unit's caches skip comparing palette and
// OAM and keep each line's row across frames; every way a store reaches palette, OAM or VRAM
// must still show in the next row drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "common/snapshot.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "gba/ppu/ppu_render.h"

namespace ppu_test {
namespace {

using gba::GbaBus;
using gba::GbaPpu;

constexpr u32 kPal = 0x05000000;
constexpr u32 kVram = 0x06000000;
constexpr u32 kOam = 0x07000000;

// Passes stores on, or swallows them and stores them itself.
class StoringObserver : public gba::BusWriteObserver {
 public:
  StoringObserver(GbaBus& bus, bool swallow) : bus_(bus), swallow_(swallow) {}
  bool on_bus_write(u8 memory, u32 offset, u32, u8 width, u32, u32 value) override {
    if (!swallow_) return false;
    u8* mem = memory == kPalette ? bus_.pal : memory == kOam ? bus_.oam : memory == kVram ? bus_.vram : nullptr;
    if (mem) std::memcpy(mem + offset, &value, width);
    return true;
  }

 private:
  GbaBus& bus_;
  bool swallow_;
};

void put16(u8* mem, u32 off, u16 v) { std::memcpy(mem + off, &v, 2); }

// Every row from line 1 on the same in colour 1: BG0 of one solid tile, or the mode-4 bitmap;
// and sprite 0 (an 8x8 solid tile in sprite colour 1, a tile the bitmap modes show too)
// placed below the screen.
// With `second_sprite`, sprite 1 (tile 514, solid) covers lines 0-7 at column 200.
void build_scene(GbaBus& bus, u16 dispcnt, bool second_sprite = false) {
  put16(bus.pal, 2, 0x001F);
  put16(bus.pal, 512 + 2, 0x03E0);
  for (u32 i = 0; i < 32; ++i) bus.vram[32 + i] = 0x11;                  // BG tile 1
  std::memset(bus.vram + 240, 1, 240 * 159);                             // bitmap lines 1-159
  for (u32 i = 0; i < 32; ++i) bus.vram[0x10000 + 513 * 32 + i] = 0x11;  // sprite tile 513
  for (u32 e = 0; e < 1024; ++e) put16(bus.vram, 0xF800 + e * 2, 1);
  for (u32 i = 0; i < 128; ++i) put16(bus.oam, i * 8, 0x200);  // hidden
  put16(bus.oam, 0, 160);                                      // on no visible line
  put16(bus.oam, 2, 16);
  put16(bus.oam, 4, 513);
  if (second_sprite) {
    for (u32 i = 0; i < 32; ++i) bus.vram[0x10000 + 514 * 32 + i] = 0x11;
    put16(bus.oam, 8, 0);
    put16(bus.oam, 10, 200);
    put16(bus.oam, 12, 514);
  }
  bus.generations.bump_all();
  bus.write16(0x04000008, 0x1F00);  // BG0: tiles at 0, map at 0xF800
  bus.write16(0x04000040, 0x00F0);  // WIN0 over the whole screen, everything inside
  bus.write16(0x04000044, 0x00A0);
  bus.write16(0x04000048, 0x003F);
  bus.write16(0x04000020, 0x0100);  // BG2 unscaled
  bus.write16(0x04000026, 0x0100);
  bus.write16(0x04000000, dispcnt);
}

// The memory image that holds `address`.
u8* memory_of(GbaBus& bus, u32 address) {
  switch (address >> 24) {
    case 5: return bus.pal + (address & 0x3FF);
    case 6: return bus.vram + (address & 0x1FFFF);
    default: return bus.oam + (address & 0x3FF);
  }
}

// Store `value` at `address` (a halfword) by one of the ways a store can reach the memory.
using Path = std::function<void(GbaBus& bus, u32 address, u16 value)>;

struct PathCase {
  const char* name;
  Path store;
};

const std::vector<PathCase>& paths() {
  static const std::vector<PathCase> cases = {
      {"halfword store", [](GbaBus& bus, u32 a, u16 v) { bus.write16(a, v); }},
      {"word store",
       [](GbaBus& bus, u32 a, u16 v) {
         const u32 shift = (a & 2) * 8;
         bus.write32(a & ~3u, (bus.read32(a & ~3u) & ~(0xFFFFu << shift)) | static_cast<u32>(v) << shift);
       }},
      {"store seen by an observer",
       [](GbaBus& bus, u32 a, u16 v) {
         StoringObserver o(bus, false);
         bus.write_observer = &o;
         bus.write16(a, v);
         bus.write_observer = nullptr;
       }},
      {"store an observer makes itself",
       [](GbaBus& bus, u32 a, u16 v) {
         StoringObserver o(bus, true);
         bus.write_observer = &o;
         bus.write16(a, v);
         bus.write_observer = nullptr;
       }},
      {"state load",
       [](GbaBus& bus, u32 a, u16 v) {
         auto source = std::make_unique<GbaBus>();
         halvern::debug::SnapshotWriter w;
         bus.serialize(w);
         halvern::debug::SnapshotReader r0(w.buffer.data(), w.buffer.size());
         source->deserialize(r0);
         put16(memory_of(*source, a), 0, v);
         halvern::debug::SnapshotWriter w2;
         source->serialize(w2);
         halvern::debug::SnapshotReader r(w2.buffer.data(), w2.buffer.size());
         bus.deserialize(r);
         ASSERT_TRUE(r.ok);
       }},
      {"immediate DMA",
       [](GbaBus& bus, u32 a, u16 v) {
         bus.io.bus = &bus;
         put16(bus.ewram, 0x100, v);
         bus.write32(0x040000D4, 0x02000100);  // DMA3: one halfword from EWRAM
         bus.write32(0x040000D8, a);
         bus.write16(0x040000DC, 1);
         bus.write16(0x040000DE, 0x8000);
         bus.io.bus = nullptr;
       }},
  };
  return cases;
}

std::vector<u8> row_of(const GbaPpu& ppu, u32 line) {
  const u8* p = ppu.working_frame.get() + line * 720;
  return std::vector<u8>(p, p + 720);
}

// Lines 0-6 are drawn twice and lines 0-5 once more before the change, enough equal rows that
// every cache holds a row and the memories' counts, and line 6 its row of the frame before; the
// change shows on line 6 drawn again.
constexpr u32 kChangedLine = 6;

struct Change {
  const char* what;
  u32 address;         // with a background of tiles
  u32 bitmap_address;  // with the mode-4 bitmap
  u16 value;
  bool second_sprite = false;  // the scene has sprite 1
};

// A new background colour, sprite 0 moved onto the changed line, and new pixels in the
// changed line's texels: tile 1's row 6 or the map's entry for column 40 (now the empty tile 0),
// or the bitmap's line 6; and sprite 1's row 6 made transparent.
const Change kChanges[] = {{"palette", kPal + 2, kPal + 2, 0x7C00},
                           {"oam", kOam, kOam, kChangedLine},
                           {"vram", kVram + 32 + 4 * kChangedLine, kVram + 240 * kChangedLine + 8, 0x0202},
                           {"vram map", kVram + 0xF800 + 2 * 5, kVram + 240 * kChangedLine + 230, 0x0000},
                           {"vram sprite tile", kVram + 0x10000 + 514 * 32 + 4 * kChangedLine,
                            kVram + 0x10000 + 514 * 32 + 4 * kChangedLine, 0x0000, true}};

// Without windows the rows take the plain paths, with them the compositor's: all keep rows or
// tables made from the palette.
const u16 kModes[] = {0x1100, 0x3100, 0x1404, 0x3404};

// Rows 5 and 6 of a scene changed before line 6, drawn by a unit with the counts or by one that
// compares the memories.
struct Rows {
  std::vector<u8> before, after;
};
u32 address_for(const Change& change, u16 dispcnt) { return (dispcnt & 7) == 4 ? change.bitmap_address : change.address; }

Rows draw(u16 dispcnt, const Change& change, const Path& store, bool counted) {
  auto bus = std::make_unique<GbaBus>();
  build_scene(*bus, dispcnt, change.second_sprite);
  GbaPpu ppu;
  if (counted) ppu.generations = &bus->generations;
  // Two whole frames of lines 0-6 (line 0 loads the bitmap's reference point), then the third
  // up to the change.
  for (u32 line = 0; line < 3 * (kChangedLine + 1) - 1; ++line)
    ppu.render_scanline(line % (kChangedLine + 1), dispcnt, bus->io.regs, bus->vram, bus->oam, bus->pal);
  store(*bus, address_for(change, dispcnt), change.value);
  ppu.render_scanline(kChangedLine, dispcnt, bus->io.regs, bus->vram, bus->oam, bus->pal);
  return {row_of(ppu, kChangedLine - 1), row_of(ppu, kChangedLine)};
}

TEST(PpuGenerations, EveryStorePathShowsInTheNextRow) {
  for (const Change& change : kChanges)
    for (const u16 dispcnt : kModes)
      for (const PathCase& path : paths()) {
        SCOPED_TRACE(testing::Message() << change.what << " by " << path.name << ", DISPCNT " << dispcnt);
        // The compared rows first: the caches then hold only what the counted unit left.
        const Rows want = draw(dispcnt, change, path.store, false);
        const Rows got = draw(dispcnt, change, path.store, true);
        EXPECT_NE(want.after, want.before) << "the change must show in the row";
        EXPECT_EQ(got.before, want.before);
        EXPECT_EQ(got.after, want.after);
      }
}

// A line's key moves to other registers without a VRAM store in between (BG0's map from screen
// block 31 to 30, the old one stored into more often), then a store into the new map: the row
// must follow it, whatever the old registers' counts were.
TEST(PpuGenerations, KeptRowsFollowAStoreAfterTheRegistersMoved) {
  const auto frames = [](bool counted) {
    auto bus = std::make_unique<GbaBus>();
    build_scene(*bus, 0x1100);
    for (u32 e = 0; e < 1024; ++e) put16(bus->vram, 0xF000 + e * 2, 1);
    bus->generations.bump_all();
    bus->write16(kVram + 0xF800, 1);  // block 31 one store ahead of block 30
    GbaPpu ppu;
    if (counted) ppu.generations = &bus->generations;
    const auto frame = [&]() {
      for (u32 line = 0; line <= kChangedLine; ++line)
        ppu.render_scanline(line, 0x1100, bus->io.regs, bus->vram, bus->oam, bus->pal);
    };
    frame();
    frame();
    bus->write16(0x04000008, 0x1E00);  // BG0's map at screen block 30
    frame();
    bus->write16(kVram + 0xF000 + 2 * 5, 0);  // column 40 of every line 0-7: the empty tile
    frame();
    return row_of(ppu, kChangedLine);
  };
  const std::vector<u8> want = frames(false);
  EXPECT_EQ(frames(true), want);
}

TEST(PpuGenerations, CountsOfOneBusNeverMatchAnothers) {
  {
    auto a = std::make_unique<GbaBus>();
    auto b = std::make_unique<GbaBus>();
    EXPECT_NE(a->generations.pal, b->generations.pal);
    EXPECT_NE(a->generations.oam, b->generations.oam);
    EXPECT_NE(a->generations.vram, b->generations.vram);
  }
  for (const Change& change : kChanges)
    for (const u16 dispcnt : kModes) {
      SCOPED_TRACE(testing::Message() << change.what << ", DISPCNT " << dispcnt);
      auto a = std::make_unique<GbaBus>();
      auto b = std::make_unique<GbaBus>();
      build_scene(*a, dispcnt, change.second_sprite);
      build_scene(*b, dispcnt, change.second_sprite);
      // Other memories on b but as many stores counted as on a: were the counts not apart,
      // b's row would come from what a left.
      put16(memory_of(*b, address_for(change, dispcnt)), 0, change.value);
      GbaPpu expected;  // b's rows, drawn first so that the caches then hold a's
      for (u32 line = 0; line <= kChangedLine; ++line)
        expected.render_scanline(line, dispcnt, b->io.regs, b->vram, b->oam, b->pal);
      GbaPpu ppu;
      ppu.generations = &a->generations;
      for (u32 line = 0; line < 2 * (kChangedLine + 1) - 1; ++line)
        ppu.render_scanline(line % (kChangedLine + 1), dispcnt, a->io.regs, a->vram, a->oam, a->pal);
      // The unit that drew a's rows goes on with b's memories.
      ppu.generations = &b->generations;
      ppu.render_scanline(kChangedLine, dispcnt, b->io.regs, b->vram, b->oam, b->pal);
      EXPECT_EQ(row_of(ppu, kChangedLine), row_of(expected, kChangedLine));
    }
}

}  // namespace
}  // namespace ppu_test
