// Random scenes through the renderer and through the reference renderer of commit 0284f75
// (ppu_reference_render.h): every row must come out byte for byte the same. The scenes cover
// every mode, text, affine and bitmap backgrounds, both windows and the sprite window, every
// colour effect with weights past 16, regular, affine, double-size, semi-transparent, window and
// prohibited-mode sprites, flips, both tile mappings, tiles past the end of VRAM, memories
// with transparent tile rows, and still text screens whose rows come again from what they kept.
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

// The reference points as the unit keeps them: loaded at line 0 and after a write notice,
// handed to the line's renderer as the point minus line * PB (PD), then advanced by PB (PD).
struct ReferencePoint {
  s32 x = 0, y = 0;
  bool loaded = false, x_written = false, y_written = false;

  void step(const Scene& s, u32 line, u32 param_base, u32 ref_base, std::vector<u8>& regs) {
    const auto reg28 = [&](u32 off) {
      return static_cast<s32>((static_cast<u32>(s.reg_value(off)) | static_cast<u32>(s.reg_value(off + 2)) << 16) << 4) >> 4;
    };
    if (line == 0 || !loaded || x_written) x = reg28(ref_base);
    if (line == 0 || !loaded || y_written) y = reg28(ref_base + 4);
    loaded = true;
    x_written = y_written = false;
    const u32 pb = static_cast<u32>(static_cast<s16>(s.reg_value(param_base + 2)));
    const u32 pd = static_cast<u32>(static_cast<s16>(s.reg_value(param_base + 6)));
    const u32 hx = (static_cast<u32>(x) - line * pb) & 0x0FFFFFFF, hy = (static_cast<u32>(y) - line * pd) & 0x0FFFFFFF;
    for (u32 i = 0; i < 4; ++i) {
      regs[ref_base + i] = static_cast<u8>(hx >> (8 * i));
      regs[ref_base + 4 + i] = static_cast<u8>(hy >> (8 * i));
    }
    x = static_cast<s32>(static_cast<u32>(x) + pb);
    y = static_cast<s32>(static_cast<u32>(y) + pd);
  }
};

// Frames through GbaPpu::render_scanline, which draws a plain bitmap row without the register
// copy: every row must match the reference renderer given the registers as the line saw them.
// Bitmap screens with and without sprites, windows, effects, mosaic, scaling and the second
// frame, and between rows now and then a change that takes rows on or off the plain path:
// DISPCNT (mode, sprites, windows, forced blank, frame), the effects, the affine parameters or
// a reference point written with or without the notice. With `counted`, lines keep their rows.
void scanline_frames(bool counted, u32 seed) {
  Random r{seed};
  gba::MemoryGenerations gens;
  for (int scene = 0; scene < 50; ++scene) {
    SCOPED_TRACE(scene);
    Scene s = bitmap_or_affine_scene(r);
    if (r.chance(50)) {
      // Most often plain: BG2's bitmap alone.
      s.reg(0, static_cast<u16>((s.dispcnt() & 0x0FFF & ~0x80) | 0x0400));
      if (r.chance(50)) s.reg(0x50, 0);
    }
    gba::GbaPpu ppu;
    if (counted) ppu.generations = &gens;
    gens.bump_all();
    ReferencePoint bg2, bg3;
    const auto write_point = [&](u32 off, u16 v) {
      s.write_reg(ppu, off, v);
      ReferencePoint& p = off < 0x30 ? bg2 : bg3;
      (off & 4 ? p.y_written : p.x_written) = true;
    };
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      for (u32 line = 0; line < 160; ++line) {
        std::vector<u8> regs = s.io;
        bg2.step(s, line, 0x20, 0x28, regs);
        bg3.step(s, line, 0x30, 0x38, regs);
        ppu.render_scanline(line, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        u8 want[720];
        reference::render_row_internal(want, line, s.dispcnt(), regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
        const u8* got = ppu.working_frame.get() + line * 720;
        for (u32 i = 0; i < 720; ++i)
          ASSERT_EQ(int(got[i]), int(want[i])) << "line " << line << " column " << i / 3 << " byte " << i % 3
                                               << " dispcnt " << std::hex << s.dispcnt();
        if (!r.chance(10)) continue;
        switch (r.below(7)) {
          case 0: {
            static constexpr u16 kBits[] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0080, 0x0010, 0x0400};
            s.reg(0, static_cast<u16>(s.dispcnt() ^ kBits[r.below(7)]));
            break;
          }
          case 1:
            s.reg(0, static_cast<u16>((s.dispcnt() & ~7) | (3 + r.below(3))));
            break;
          case 2:
            s.reg(0x50, static_cast<u16>(r.next() & 0x3FFF));
            s.reg(0x54, static_cast<u16>(r.below(20)));
            break;
          case 3:
            s.reg(0x20 + 2 * r.below(4), static_cast<u16>(affine_param(r)));
            break;
          case 4:
            write_point(0x28 + 2 * r.below(4), static_cast<u16>(r.next()));
            break;
          case 5:
            write_point(0x38 + 2 * r.below(4), static_cast<u16>(r.next()));
            break;
          default:
            s.reg(0x28 + 2 * r.below(4), static_cast<u16>(r.next()));  // no notice: the running point stays
            break;
        }
      }
      ppu.mark_framebuffer_latched();
      // Between frames a counted store into the bitmap or the palette.
      if (r.chance(50)) {
        store_vram(s, &gens, r.below(0x14000), static_cast<u8>(r.next()));
      } else {
        s.pal[r.below(0x400)] ^= static_cast<u8>(1 + r.below(255));
        ++gens.pal;
      }
    }
  }
}

// Screens of text backgrounds as games draw them: maps of a few tiles with flips and palette
// banks over tile data with transparent rows, both bit depths, every map size, priorities,
// scroll and mosaic bits, mostly without windows or effects and with at most one sprite, so that
// most rows take the plain text path and come again from what their line kept.
Scene text_scene(Random& r) {
  Scene s;
  random_vram(s, r);
  for (u8& b : s.pal) b = static_cast<u8>(r.next());
  u16 dispcnt = static_cast<u16>(r.chance(80) ? 0 : 1);
  for (u32 n = 0; n < 4; ++n) {
    if (r.chance(50)) dispcnt |= static_cast<u16>(0x100 << n);
    const u16 cnt = static_cast<u16>(r.below(4) | r.below(4) << 2 | (r.chance(20) ? 0x40 : 0) |
                                     (r.chance(30) ? 0x80 : 0) | r.below(32) << 8 | r.below(4) << 14);
    s.reg(0x08 + 2 * n, cnt);
    s.reg(0x10 + 4 * n, static_cast<u16>(r.next()));
    s.reg(0x12 + 4 * n, static_cast<u16>(r.next()));
    // The map: a few tiles, each with random flips and bank, a third of them transparent tile 0.
    const u32 blocks = (cnt >> 14) == 0 ? 1 : (cnt >> 14) == 3 ? 4 : 2;
    const u32 tiles = 1 + r.below(12);
    for (u32 e = 0; e < 1024 * blocks; ++e) {
      const u32 at = ((cnt >> 8) & 31) * 0x800 + e * 2;
      if (at + 1 >= s.vram.size()) break;
      const u16 tile = r.chance(33) ? 0 : static_cast<u16>(r.below(tiles) * 7 + (r.chance(5) ? 1000 : 0));
      s.vram16(at, static_cast<u16>(tile | (r.below(4) << 10) | (r.below(16) << 12)));
    }
  }
  if (dispcnt == 1 && r.chance(50)) dispcnt |= 0x400;  // BG2 affine: not a text row
  if (r.chance(40)) dispcnt |= 0x1000;
  if (r.chance(50)) dispcnt |= 0x40;
  if (r.chance(10)) dispcnt |= static_cast<u16>(r.next() & 0xE000);
  s.reg(0, dispcnt);
  s.reg(0x4C, static_cast<u16>(r.next()));
  // No effect, or one that changes no pixel of these layers, or now and then one that does.
  const u32 effects = r.below(10);
  if (effects < 5) s.reg(0x50, 0);
  else if (effects < 7) s.reg(0x50, static_cast<u16>(0x40 | (r.next() & 0x3F)));  // alpha, no second target
  else if (effects < 9) s.reg(0x50, static_cast<u16>(0x80 | (r.next() & 0x3F3F)));  // brightness, evy 0
  else s.reg(0x50, static_cast<u16>(r.next()));
  s.reg(0x52, static_cast<u16>(r.next() & 0x1F1F));
  s.reg(0x54, static_cast<u16>(effects == 9 ? r.below(17) : 0));
  if (r.chance(50)) {
    const u16 size = static_cast<u16>(r.below(2));
    s.sprite(0, static_cast<u16>(r.below(160) | (r.chance(30) ? 0x2000 : 0)), static_cast<u16>(r.below(240) | size << 14),
             static_cast<u16>(r.below(1024)));
  }
  return s;
}

// One change of the kind a text screen sees, each memory's store counted in `gens`: a tile row
// or a map entry of a background, a colour, a scroll step, a control bit, the layers, the sprite.
void change_text_scene(Scene& s, Random& r, gba::MemoryGenerations* gens) {
  const u32 n = r.below(4);
  const u16 cnt = s.reg_value(0x08 + 2 * n);
  const u32 map = ((cnt >> 8) & 31) * 0x800 + r.below(0x800) * 2 % 0x1000;
  switch (r.below(9)) {
    case 0: {
      // A byte of a tile the map shows.
      const u16 entry = static_cast<u16>(s.vram[map % 0x18000] | s.vram[(map + 1) % 0x18000] << 8);
      const u32 at = (((cnt >> 2) & 3) * 0x4000 + (entry & 0x3FF) * ((cnt & 0x80) ? 64 : 32) + r.below(64)) % 0x18000;
      store_vram(s, gens, at, static_cast<u8>(s.vram[at] ^ (1 + r.below(255))));
      break;
    }
    case 1: {
      // An entry anywhere in the map, or one in the map row a line shows, in either block of a wide map.
      u32 at = map;
      if (r.chance(50)) {
        const bool wide = cnt & 0x4000;
        const u32 my = (s.reg_value(0x12 + 4 * n) + r.below(160)) & ((cnt & 0x8000) ? 511 : 255);
        const u32 block = (my >= 256 ? (wide ? 2 : 1) : 0) + (wide ? r.below(2) : 0);
        at = ((cnt >> 8) & 31) * 0x800 + block * 0x800 + ((my >> 3) & 31) * 64 + r.below(64);
      }
      store_vram(s, gens, at % 0x18000, static_cast<u8>(r.next()));
      break;
    }
    case 2: {
      const u32 at = r.chance(50) ? r.below(32) : r.below(0x400);
      s.pal[at] ^= static_cast<u8>(1 + r.below(255));
      if (gens) ++gens->pal;
      break;
    }
    case 3:
      s.reg(0x10 + 4 * n + 2 * r.below(2), static_cast<u16>(s.reg_value(0x10 + 4 * n) + (r.chance(50) ? 1 : 511)));
      break;
    case 4:
      s.reg(0x08 + 2 * n, static_cast<u16>(cnt ^ (1u << r.below(16))));
      break;
    case 5:
      s.reg(0, static_cast<u16>(s.dispcnt() ^ (0x100 << n)));
      break;
    case 6:
      s.sprite(0, static_cast<u16>(r.below(160)), static_cast<u16>(r.below(240)), static_cast<u16>(r.below(1024)));
      if (gens) ++gens->oam;
      break;
    case 7:
      s.reg(0x4C, static_cast<u16>(r.next()));
      break;
    default:
      break;  // nothing: rows come from what their lines kept
  }
}

// Whole frames of text screens, with changes between frames and between rows: every row still
// matches, with and without the write counts.
void text_frames(gba::MemoryGenerations* gens) {
  Random r{gens ? 6161u : 1616u};
  for (int scene = 0; scene < 40; ++scene) {
    SCOPED_TRACE(scene);
    Scene s = text_scene(r);
    if (gens) gens->bump_all();
    for (int frame = 0; frame < 6; ++frame) {
      SCOPED_TRACE(frame);
      for (u32 line = 0; line < 160; ++line) {
        ASSERT_TRUE(same_row(s, line, gens));
        if (r.chance(2)) change_text_scene(s, r, gens);
      }
      change_text_scene(s, r, gens);
    }
  }
}

TEST_P(PpuReference, ScanlineFramesMatchTheReferenceRenderer) { scanline_frames(false, 6060); }

TEST_P(PpuReference, CountedScanlineFramesMatchTheReferenceRenderer) { scanline_frames(true, 8081); }

TEST_P(PpuReference, TextFramesFollowEveryChange) { text_frames(nullptr); }

TEST_P(PpuReference, CountedTextFramesFollowEveryChange) {
  gba::MemoryGenerations gens;
  text_frames(&gens);
}

// Text screens through the unit and its latch, which exchanges the two frame buffers: each
// buffer keeps the kept rows it was last given, and a still screen that then changes must
// still be drawn into both of them.
TEST_P(PpuReference, TextFramesThroughTheLatch) {
  for (const bool counted : {false, true}) {
    SCOPED_TRACE(counted);
    Random r{counted ? 5151u : 1515u};
    gba::MemoryGenerations gens;
    for (int scene = 0; scene < 12; ++scene) {
      SCOPED_TRACE(scene);
      Scene s = text_scene(r);
      gba::GbaPpu ppu;
      if (counted) ppu.generations = &gens;
      gens.bump_all();
      for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        for (u32 line = 0; line < 160; ++line) {
          ppu.render_scanline(line, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
          u8 want[720];
          reference::render_row_internal(want, line, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(),
                                         s.pal.data());
          ASSERT_EQ(std::memcmp(ppu.working_frame.get() + line * 720, want, 720), 0) << "line " << line;
        }
        ppu.mark_framebuffer_latched();
        // Still for three frames (both buffers hold the kept rows), then one change.
        if (frame % 4 == 3) change_text_scene(s, r, counted ? &gens : nullptr);
      }
    }
  }
}

// A still text screen scrolled one pixel at a time across both directions: each fine offset
// and each map edge, the rows of every line kept in between.
TEST_P(PpuReference, TextRowsAtEveryScrollStep) {
  Random r{808};
  for (int scene = 0; scene < 6; ++scene) {
    SCOPED_TRACE(scene);
    Scene s = text_scene(r);
    s.reg(0, static_cast<u16>((s.dispcnt() & 0x1F40) | 0x0F00));
    for (u32 step = 0; step < 20; ++step) {
      SCOPED_TRACE(step);
      for (u32 line = 0; line < 160; line += 1 + r.below(6)) {
        ASSERT_TRUE(same_row(s, line));
        ASSERT_TRUE(same_row(s, line));
      }
      const u32 n = r.below(4);
      const u32 reg = 0x10 + 4 * n + (step % 2) * 2;
      s.reg(reg, static_cast<u16>(s.reg_value(reg) + 1 + (step / 8) * 97));
    }
  }
}

// Lines that draw the same row (a sky of one tile) keep one copy of its bytes; a change that
// only some of them read (one pixel row of the tile, one colour of a bank) must leave every
// other line its own row, drawn in any order.
TEST_P(PpuReference, SharedKeptRowsFollowAChangeOfOneLine) {
  for (const bool counted : {false, true}) {
    SCOPED_TRACE(counted);
    gba::MemoryGenerations gens;
    gba::MemoryGenerations* g = counted ? &gens : nullptr;
    Scene s;
    for (u32 i = 0; i < 0x400; ++i) s.pal[i] = static_cast<u8>(i * 7 + 3);
    s.reg(0x08, 31 << 8);  // BG0: tiles at 0, map at block 31, all entries tile 0
    s.reg(0, 0x0100);
    Random r{4242};
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE(step);
      for (int pass = 0; pass < 2; ++pass)
        for (u32 line = 0; line < 160; ++line) ASSERT_TRUE(same_row(s, line, g));
      if (step % 3 == 2) {
        // Lines drawn out of order, bottom up.
        for (u32 line = 160; line-- > 0;) ASSERT_TRUE(same_row(s, line, g));
      }
      // One pixel row of tile 0 gets a pixel (lines with that row change), or loses it again;
      // row 0 first, whose first line holds the bytes the others share.
      const u32 at = (step % 8) * 4 + r.below(4);
      store_vram(s, g, at, s.vram[at] ? 0 : static_cast<u8>(1 + r.below(255)));
    }
  }
}

}  // namespace
}  // namespace ppu_test
