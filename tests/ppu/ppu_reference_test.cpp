// Random scenes through the renderer and through the reference renderer of commit 0284f75
// (ppu_reference_render.h): every row must come out byte for byte the same. The scenes cover
// every mode, text, affine and bitmap backgrounds, both windows and the sprite window, every
// colour effect with weights past 16, regular, affine, double-size, semi-transparent, window and
// prohibited-mode sprites, flips, both tile mappings, tiles past the end of VRAM, and memories
// with transparent tile rows.
#include <gtest/gtest.h>

#include <vector>

#include "gba/ppu/ppu_render.h"
#include "ppu_reference_render.h"
#include "ppu_scene.h"

namespace ppu_test {
namespace {

// VRAM in 32-byte blocks that are empty, sparse or dense, so that whole tile rows are
// transparent as often as not.
void random_vram(Scene& s, Random& r) {
  for (u32 block = 0; block < 0x18000 / 32; ++block) {
    const u32 kind = r.below(4);
    for (u32 i = 0; i < 32; ++i) {
      u8 v = 0;
      if (kind == 1)
        v = r.below(4) == 0 ? static_cast<u8>(r.next()) : 0;
      else if (kind >= 2)
        v = static_cast<u8>(r.next());
      s.vram[block * 32 + i] = v;
    }
  }
}

s16 affine_param(Random& r) {
  switch (r.below(4)) {
    case 0:
      return 256;
    case 1:
      return 0;
    case 2:
      return static_cast<s16>(r.below(1024)) - 512;  // scaled or rotated
    default:
      return static_cast<s16>(r.next());
  }
}

void random_sprites(Scene& s, Random& r) {
  const u32 shown = r.chance(20) ? r.below(8) : r.below(129);
  for (u32 i = 0; i < 128; ++i) {
    if (r.below(128) >= shown) {
      s.sprite(i, 0x200, 0, 0);
      continue;
    }
    u16 a0 = static_cast<u16>(r.below(256));
    if (r.chance(30)) a0 |= 0x100;  // affine
    if (r.chance(20)) a0 |= 0x200;  // double size or hidden
    const u32 mode = r.chance(55) ? 0 : r.chance(60) ? 1 : r.chance(70) ? 2 : 3;
    a0 |= static_cast<u16>(mode << 10);
    if (r.chance(10)) a0 |= 0x1000;  // mosaic
    if (r.chance(35)) a0 |= 0x2000;  // 8 bits per pixel
    a0 |= static_cast<u16>((r.chance(5) ? 3 : r.below(3)) << 14);
    u16 a1 = static_cast<u16>(r.chance(80) ? r.below(240 + 64) - 0 : r.below(512));
    if (r.chance(20)) a1 = static_cast<u16>((512 - r.below(64)) & 511);  // just off the left edge
    a1 |= static_cast<u16>(r.below(32) << 9);                            // affine group or flips
    a1 |= static_cast<u16>(r.below(4) << 14);
    u16 a2 = static_cast<u16>(r.chance(10) ? 1024 - r.below(64) : r.below(1024));
    a2 |= static_cast<u16>(r.below(4) << 10 | r.below(16) << 12);
    s.sprite(i, a0, a1, a2);
  }
  for (u32 g = 0; g < 32; ++g) s.obj_affine(g, affine_param(r), affine_param(r), affine_param(r), affine_param(r));
}

void random_registers(Scene& s, Random& r) {
  for (u32 n = 0; n < 4; ++n) {
    s.reg(0x08 + 2 * n, static_cast<u16>(r.next()));
    s.reg(0x10 + 4 * n, static_cast<u16>(r.next()));
    s.reg(0x12 + 4 * n, static_cast<u16>(r.next()));
  }
  for (u32 base : {0x20u, 0x30u}) {
    s.reg(base + 0, static_cast<u16>(affine_param(r)));
    s.reg(base + 2, static_cast<u16>(affine_param(r)));
    s.reg(base + 4, static_cast<u16>(affine_param(r)));
    s.reg(base + 6, static_cast<u16>(affine_param(r)));
    const bool near = r.chance(70);
    const u32 rx = near ? static_cast<u32>(static_cast<s32>(r.below(512 * 256)) - 128 * 256) : r.next();
    const u32 ry = near ? static_cast<u32>(static_cast<s32>(r.below(512 * 256)) - 128 * 256) : r.next();
    s.reg32(base + 8, rx & 0x0FFFFFFF);
    s.reg32(base + 12, ry & 0x0FFFFFFF);
  }
  // Windows: mostly inside the screen, sometimes reversed or past the edge.
  const auto edge = [&](u32 limit) { return static_cast<u16>(r.chance(85) ? r.below(limit + 1) : r.below(256)); };
  for (u32 w = 0; w < 2; ++w) {
    s.reg(0x40 + 2 * w, static_cast<u16>(edge(240) << 8 | edge(240)));
    s.reg(0x44 + 2 * w, static_cast<u16>(edge(160) << 8 | edge(160)));
  }
  s.reg(0x48, static_cast<u16>(r.next()));
  s.reg(0x4A, static_cast<u16>(r.next()));
  s.reg(0x4C, static_cast<u16>(r.next()));  // mosaic
  s.reg(0x50, static_cast<u16>(r.next()));
  const u32 eva = r.chance(80) ? r.below(17) : r.below(32), evb = r.chance(80) ? r.below(17) : r.below(32);
  s.reg(0x52, static_cast<u16>(eva | evb << 8 | (r.next() & 0xE0E0)));
  s.reg(0x54, static_cast<u16>(r.chance(80) ? r.below(17) : r.next()));
  const u32 mode = r.chance(90) ? r.below(6) : r.below(8);
  u16 dispcnt = static_cast<u16>((r.next() & 0xFFF8) | mode);
  if (r.chance(90)) dispcnt &= ~0x80;  // forced blank now and then
  if (r.chance(40)) dispcnt &= ~0xE000;
  if (r.chance(30)) dispcnt = static_cast<u16>((dispcnt & ~0x1F00) | 0x1F00);
  s.reg(0, dispcnt);
}

Scene random_scene(Random& r) {
  Scene s;
  random_vram(s, r);
  for (u8& b : s.pal) b = static_cast<u8>(r.next());
  random_sprites(s, r);
  random_registers(s, r);
  return s;
}

// Renders `line` with both renderers; false (with a message) at the first byte that differs, or
// where the renderer wrote past the row's 720 bytes (its wide stores may only overlap pixels
// still to come). With `gens` (the scene's write counts) the renderer may keep rows across calls.
::testing::AssertionResult same_row(const Scene& s, u32 line, const gba::MemoryGenerations* gens = nullptr) {
  u8 got[720 + 64], want[720];
  std::memset(got, 0xA5, sizeof got);
  std::memset(want, 0x5A, sizeof want);
  gba::render_row_internal(got, line, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data(), gens);
  reference::render_row_internal(want, line, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  for (u32 i = 720; i < sizeof got; ++i)
    if (got[i] != 0xA5) return ::testing::AssertionFailure() << "line " << line << ": byte " << i << " written past the row";
  for (u32 i = 0; i < 720; ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure()
             << "line " << line << " column " << i / 3 << " byte " << i % 3 << ": got " << int(got[i]) << " want "
             << int(want[i]) << " (dispcnt " << std::hex << s.dispcnt() << " bldcnt " << s.reg_value(0x50) << ")";
  return ::testing::AssertionSuccess();
}

// A VRAM store as the bus counts it.
void store_vram(Scene& s, gba::MemoryGenerations* gens, u32 at, u8 v) {
  s.vram[at] = v;
  if (gens) gens->note_vram_store(at, 1);
}

// The layered compositor has a baseline copy, an AVX2 copy and one with AVX-512 gathers; the
// tests run each that the processor can.
class PpuReference : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { gba::render_internal::force_layered_simd(GetParam()); }
  void TearDown() override { gba::render_internal::force_layered_simd(-1); }
};

INSTANTIATE_TEST_SUITE_P(Simd, PpuReference, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int>& info) {
  return info.param == 0 ? "Baseline" : info.param == 1 ? "Avx2" : "Avx512";
});

TEST_P(PpuReference, RandomRowsMatchTheReferenceRenderer) {
  Random r{2024};
  for (int scene = 0; scene < 3000; ++scene) {
    SCOPED_TRACE(scene);
    Scene s = random_scene(r);
    // A few lines in order, some of them twice, as the cached state between rows would see them.
    u32 line = r.below(20);
    for (int k = 0; k < 8 && line < 160; ++k) {
      ASSERT_TRUE(same_row(s, line));
      if (r.chance(25)) {
        ASSERT_TRUE(same_row(s, line));
      }
      line += 1 + r.below(30);
    }
  }
}

TEST_P(PpuReference, WholeFramesMatchTheReferenceRenderer) {
  Random r{77};
  for (int scene = 0; scene < 60; ++scene) {
    SCOPED_TRACE(scene);
    Scene s = random_scene(r);
    for (u32 line = 0; line < 160; ++line) ASSERT_TRUE(same_row(s, line));
  }
}

// Bitmap and affine screens as games use them: mostly unscaled bitmaps scrolled a little off
// any edge, sometimes scaled or rotated, both frames, with and without sprites, windows and
// effects, so that rows take the plain paths as well as the compositor.
Scene bitmap_or_affine_scene(Random& r) {
  Scene s = random_scene(r);
  const u32 mode = r.chance(75) ? 3 + r.below(3) : 1 + r.below(2);
  u16 dispcnt = static_cast<u16>(mode | (r.next() & 0x0050) | 0x0400);
  if (mode != 3 && r.chance(30)) dispcnt |= 0x0800;  // BG3, which only mode 2 draws
  if (mode == 1 && r.chance(50)) dispcnt |= 0x0300;
  if (r.chance(40)) dispcnt |= 0x1000;
  if (r.chance(25)) dispcnt |= static_cast<u16>(r.next() & 0xE000);
  if (r.chance(5)) dispcnt &= ~0x0400;
  s.reg(0, dispcnt);
  if (r.chance(70)) {
    s.reg(0x20, 256);
    s.reg(0x24, 0);
  }
  if (r.chance(60)) {
    s.reg(0x22, 0);
    s.reg(0x26, 256);
  }
  const auto near = [&](u32 span) {
    return static_cast<u32>(static_cast<s32>(r.below(2 * span)) - static_cast<s32>(span / 2));
  };
  if (r.chance(60)) {
    s.reg32(0x28, (r.chance(50) ? 0 : near(64) << 8 | r.below(256)) & 0x0FFFFFFF);
    s.reg32(0x2C, (r.chance(50) ? 0 : near(40) << 8 | r.below(256)) & 0x0FFFFFFF);
  }
  if (r.chance(50)) s.reg(0x50, static_cast<u16>(r.next() & 0x3F3F));  // no effect or alpha
  if (r.chance(30)) s.hide_all_sprites();
  return s;
}

TEST_P(PpuReference, BitmapAndAffineRowsMatchTheReferenceRenderer) {
  Random r{4103};
  for (int scene = 0; scene < 400; ++scene) {
    SCOPED_TRACE(scene);
    Scene s = bitmap_or_affine_scene(r);
    for (u32 line = r.below(4); line < 160; line += 1 + r.below(12)) ASSERT_TRUE(same_row(s, line));
  }
}

// Affine sprites only, with parameters of few bits, so that a sprite's first and last columns
// often fall exactly on its edge, where the clipping of its columns must be exact.
TEST_P(PpuReference, AffineSpriteEdgesMatchTheReferenceRenderer) {
  Random r{8191};
  for (int scene = 0; scene < 40; ++scene) {
    SCOPED_TRACE(scene);
    Scene s = random_scene(r);
    s.reg(0, static_cast<u16>(0x1040 | (r.next() & 0x8000)));  // mode 0, sprites only
    s.reg(0x50, 0);
    const auto param = [&]() {
      const s32 size = r.chance(20) ? static_cast<s32>(r.below(3) * 128) : static_cast<s32>(1 + r.below(r.chance(50) ? 63 : 1023));
      return static_cast<s16>(r.chance(50) ? size : -size);
    };
    for (u32 g = 0; g < 32; ++g) s.obj_affine(g, param(), param(), param(), param());
    for (u32 i = 0; i < 128; ++i) {
      const u16 a0 = static_cast<u16>(r.below(256) | 0x100 | (r.chance(50) ? 0x200 : 0) | (r.chance(30) ? 0x2000 : 0) |
                                      r.below(3) << 14);
      const u16 a1 = static_cast<u16>(r.below(512) | r.below(32) << 9 | r.below(4) << 14);
      s.sprite(i, a0, a1, static_cast<u16>(r.below(1024)));
    }
    for (u32 line = 0; line < 160; ++line) ASSERT_TRUE(same_row(s, line));
  }
}

// A row with every layer on and the effects switched per scene, one register changed between
// rows, so that a row must not reuse what it cached for the row before. With `gens`, each store
// into a memory is counted as the bus counts it.
void rows_after_one_change(gba::MemoryGenerations* gens) {
  Random r{99};
  Scene s = random_scene(r);
  s.reg(0, static_cast<u16>(0x1F40 | r.below(3)));
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    const u32 line = r.below(160);
    ASSERT_TRUE(same_row(s, line, gens));
    switch (r.below(6)) {
      case 0:
        s.reg(0x50, static_cast<u16>(r.next()));
        break;
      case 1:
        s.reg(0x48 + 2 * r.below(2), static_cast<u16>(r.next()));
        break;
      case 2:
        s.reg(0, static_cast<u16>((r.next() & 0xFF78) | r.below(6)));
        break;
      case 3:
        s.oam[r.below(0x400)] = static_cast<u8>(r.next());
        if (gens) ++gens->oam;
        break;
      case 4:
        s.pal[r.below(0x400)] = static_cast<u8>(r.next());
        if (gens) ++gens->pal;
        break;
      default:
        store_vram(s, gens, r.below(0x18000), static_cast<u8>(r.next()));
        break;
    }
  }
}

TEST_P(PpuReference, RowsAfterOneRegisterChangeMatch) { rows_after_one_change(nullptr); }

// The compositor keeps the bytes of a row that repeats the one before, and with the write counts
// each line keeps its own row: one row rendered again and again, with any one input changed in
// between (a memory's change counted in `gens`), must still match every time.
void repeated_rows(gba::MemoryGenerations* gens) {
  Random r{31};
  Scene s = random_scene(r);
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE(step);
    if (step % 100 == 0) {
      s = random_scene(r);
      if (gens) gens->bump_all();
    }
    const u32 line = r.below(160);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(same_row(s, line, gens));
    switch (r.below(6)) {
      case 0:
        s.io[r.below(0x56)] = static_cast<u8>(r.next());
        break;
      case 1: {
        // The window switches, the windows and the colour effects, which change no layer buffer.
        static constexpr u8 kRegs[] = {0x01, 0x40, 0x41, 0x42, 0x43, 0x48, 0x49,
                                       0x4A, 0x4B, 0x50, 0x51, 0x52, 0x53, 0x54};
        s.io[kRegs[r.below(sizeof kRegs)]] = static_cast<u8>(r.next());
        break;
      }
      case 2:
        // Every colour a little, so that the row's own colours change.
        for (u32 i = 0; i < 0x400; i += 2) s.pal[i] ^= 1;
        if (gens) ++gens->pal;
        break;
      case 3:
        s.oam[r.below(0x400)] = static_cast<u8>(r.next());
        if (gens) ++gens->oam;
        break;
      case 4:
        store_vram(s, gens, r.below(0x18000), static_cast<u8>(r.next()));
        break;
      default:
        break;  // nothing: the row must come from the kept bytes
    }
  }
}

TEST_P(PpuReference, RepeatedRowsFollowEveryChange) { repeated_rows(nullptr); }

TEST_P(PpuReference, CountedRepeatedRowsFollowEveryChange) {
  gba::MemoryGenerations gens;
  repeated_rows(&gens);
}

TEST_P(PpuReference, CountedRowsAfterOneRegisterChangeMatch) {
  gba::MemoryGenerations gens;
  rows_after_one_change(&gens);
}

// Whole frames with the write counts, each drawn twice (the second from the kept rows), then
// again after one store into a memory counted or after one register change: every row still
// matches, and the stores that count as changes but change no byte too.
TEST_P(PpuReference, CountedFramesFollowEveryChange) {
  Random r{515};
  gba::MemoryGenerations gens;
  for (int scene = 0; scene < 40; ++scene) {
    SCOPED_TRACE(scene);
    Scene s = scene % 2 ? random_scene(r) : bitmap_or_affine_scene(r);
    gens.bump_all();
    for (int frame = 0; frame < 8; ++frame) {
      SCOPED_TRACE(frame);
      for (u32 line = 0; line < 160; ++line) ASSERT_TRUE(same_row(s, line, &gens));
      switch (frame % 8) {
        case 0: {
          // A byte the row reads: the screen's map and tile data, the bitmap or the sprite tiles.
          const u32 at = r.chance(50) ? r.below(0x18000) : (0x800 * ((s.reg_value(0x08 + 2 * r.below(4)) >> 8) & 31) + r.below(0x800)) % 0x18000;
          store_vram(s, &gens, at, static_cast<u8>(s.vram[at] ^ (1 + r.below(255))));
          break;
        }
        case 1:
          s.pal[r.below(0x400)] ^= static_cast<u8>(1 + r.below(255));
          ++gens.pal;
          break;
        case 2:
          s.oam[r.below(0x400)] ^= static_cast<u8>(1 + r.below(255));
          ++gens.oam;
          break;
        case 3:
          s.io[0x08 + r.below(0x4E)] ^= static_cast<u8>(1 + r.below(255));
          break;
        case 4: {
          const u32 at = r.below(0x18000);
          store_vram(s, &gens, at, static_cast<u8>(s.vram[at] ^ (1 + r.below(255))));
          break;
        }
        case 5: {
          // A run of stores across a whole bitmap row or tile block.
          const u32 at = r.below(0x18000 - 512);
          for (u32 i = 0; i < 512; ++i) store_vram(s, &gens, at + i, static_cast<u8>(r.next()));
          break;
        }
        default:
          gens.bump_all();  // written with the bytes they held
          break;
      }
    }
  }
}

}  // namespace
}  // namespace ppu_test
