// Emulated BIOS calls. Every guest access goes through the bus bridge so that I/O
// side effects and video-memory rules hold as on hardware; every call charges a
// modelled cycle count through the clock before it returns.
#include "runtime/bios_hle/bios_hle.h"

#include <cmath>

#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"

namespace gba {
namespace {

// Only the answer for bios_hle_mode; the installed hook decides whether calls are emulated, so
// both change together.
BiosHleMode g_mode = BiosHleMode::LLE;

// Flat charge for the calls without a cost formula, whatever the size of their data.
constexpr u32 kDefaultCycles = 45;

// __builtin_clz is undefined for 0, so zero is answered here.
u32 clz32(u32 v) { return v == 0 ? 32u : static_cast<u32>(__builtin_clz(v)); }

s32 as_s32(u32 v) { return static_cast<s32>(v); }
u32 as_u32(s32 v) { return static_cast<u32>(v); }

// Products and shifts of the BIOS's fixed-point code: 32-bit wrap-around products,
// arithmetic right shifts.
s32 mul32(s32 a, s32 b) { return as_s32(as_u32(a) * as_u32(b)); }
s32 asr(s32 v, u32 n) { return v >> n; }

// Float to integer by truncation toward zero, without undefined behaviour for
// values outside the target range (they saturate).
s64 trunc_to_s64(float v) {
  // NaN fails both comparisons below, so it is caught first. The limits stay just under 2^63,
  // because INT64_MAX has no exact float.
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18f) return INT64_MAX;
  if (v <= -9.2e18f) return INT64_MIN;
  return static_cast<s64>(v);
}
// Keeps the low 32 bits: -1.5 truncates to -1 and gives 0xFFFFFFFF.
u32 trunc_to_u32_bits(float v) { return static_cast<u32>(trunc_to_s64(v)); }
u32 trunc_to_u32_saturating(float v) {
  const s64 t = trunc_to_s64(v);
  if (t < 0) return 0;
  if (t > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<u32>(t);
}

// ---- Division ---------------------------------------------------------------

u32 div_cycles(s32 n, u32 l) {
  if (n == 0) return 24;
  // The difference in bit length, at least 1: for 100 / 7, l is 29 and clz32(100) is 25, so k = 4
  // and the cost is 63.
  s32 k = static_cast<s32>(l) - static_cast<s32>(clz32(as_u32(n)));
  if (k < 1) k = 1;
  return 13u * static_cast<u32>(k) + 11u;
}

// Leaves the quotient in R0, the remainder with the sign of n in R1 and the quotient's magnitude
// in R3: -7 / 2 gives -3, -1 and 3.
u32 do_div(s32 n, s32 d) {
  if (d == 0) {
    g_cpu.R[0] = n < 0 ? 0xFFFFFFFFu : 1u;
    g_cpu.R[1] = as_u32(n);
    g_cpu.R[3] = 1;
    return n < 0 ? 427u : div_cycles(n, 32);
  }
  // The quotient 2^31 does not fit s32 and the C++ division is undefined, so the wrapped result is
  // written by hand.
  if (d == -1 && n == INT32_MIN) {
    g_cpu.R[0] = 0x80000000u;
    g_cpu.R[1] = 0;
    g_cpu.R[3] = 0x80000000u;
    return 24;
  }
  const s32 q = n / d;
  const s32 r = n % d;
  g_cpu.R[0] = as_u32(q);
  g_cpu.R[1] = as_u32(r);
  // Negated as unsigned, since -q overflows for INT32_MIN.
  g_cpu.R[3] = q < 0 ? 0u - as_u32(q) : as_u32(q);
  return div_cycles(n, clz32(as_u32(d)));
}

// ---- Square root --------------------------------------------------------------

u32 do_sqrt() {
  // Newton's method: divide x by the guess s, average the two, and stop when the average no longer
  // falls. For x = 100 the guesses are 16, 11 and 10. c grows with each loop pass, so the cost
  // depends on x.
  const u32 x = g_cpu.R[0];
  if (x == 0) return 53;
  u32 c = 15;
  u64 s = 1;
  // Ends with a power of two not below the root's integer part, as the descent needs.
  if (x > 1) {
    u64 t = x;
    do {
      t >>= 1;
      s <<= 1;
      c += 6;
    } while (s < t);
  }
  const u64 half = x >> 1;
  for (;;) {
    c += 6;
    // Shifts the divisor up until twice u exceeds x, so each step below yields one quotient bit.
    u64 u = s;
    for (;;) {
      c += 5;
      if (u > half) break;
      if (u == half) {
        u <<= 1;
        break;
      }
      u <<= 1;
    }
    // Long division back down to s: for x = 100 and s = 16, u runs 64, 32, 16 and q becomes 1, 3,
    // 6.
    u64 q = 0;
    u64 r = x;
    for (;;) {
      c += 8;
      const bool ge = r >= u;
      q = 2 * q + (ge ? 1 : 0);
      if (ge) r -= u;
      if (u == s) break;
      u >>= 1;
    }
    const u64 next = (s + q) >> 1;
    if (next < s) {
      s = next;
      continue;
    }
    break;
  }
  g_cpu.R[0] = static_cast<u32>(s);
  return c;
}

// ---- Arctangent ---------------------------------------------------------------

u32 product_weight(s32 p) {
  // A product in -256..255 costs 1, and each further byte of size adds 1, up to 4.
  if (asr(p, 8) == 0 || asr(p, 8) == -1) return 1;
  if (asr(p, 16) == 0 || asr(p, 16) == -1) return 2;
  if (asr(p, 24) == 0 || asr(p, 24) == -1) return 3;
  return 4;
}

// a and b travel with the angle because callers leave them in guest registers.
struct ArcTanResult {
  u32 r0;  // 16-bit result, sign-extended
  s32 a;
  s32 b;
  u32 cycles;
};

// Horner evaluation of a polynomial in -i*i, with 14 fraction bits in i. The result counts 0x10000
// to the turn: i = 0x4000 (1.0) gives a = -0x4000, b = 0x8000 and r = 0x2000, an eighth of a turn.
ArcTanResult arctan(s32 i) {
  static constexpr s32 kTerms[6] = {0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9};
  u32 c = 37;
  const s32 p0 = mul32(i, i);
  c += product_weight(p0);
  const s32 a = -asr(p0, 14);
  const s32 p1 = mul32(0xA9, a);
  c += product_weight(p1);
  s32 b = asr(p1, 14) + 0x390;
  for (s32 k : kTerms) {
    const s32 p = mul32(b, a);
    c += product_weight(p);
    b = asr(p, 14) + k;
  }
  const s32 r = asr(mul32(i, b), 16);
  return {as_u32(static_cast<s32>(static_cast<s16>(r))), a, b, c};
}

u32 do_arctan() {
  const ArcTanResult t = arctan(as_s32(g_cpu.R[0]));
  g_cpu.R[0] = t.r0;
  g_cpu.R[1] = as_u32(t.a);
  g_cpu.R[3] = as_u32(t.b);
  return t.cycles;
}

// num / den with 14 fraction bits: 1 / 2 gives 0x2000. The shift wraps at 32 bits. den must not be
// zero, which do_arctan2 ensures by answering points on the axes first.
s32 quotient14(s32 num, s32 den) {
  const s32 shifted = as_s32(as_u32(num) << 14);
  if (den == -1 && shifted == INT32_MIN) return INT32_MIN;
  return shifted / den;
}

// Angle of the point (x, y) over the full circle. The coordinate of smaller magnitude is divided
// by the other: near the x axis the angle is base + T(y/x), near the y axis base - T(x/y).
u32 do_arctan2() {
  const s32 x = as_s32(g_cpu.R[0]);
  const s32 y = as_s32(g_cpu.R[1]);
  // Set on every path; unlike do_arctan, b is not returned here.
  g_cpu.R[3] = 0x170;
  if (y == 0 || x == 0) {
    // The point (0, 0) takes this branch and gets angle 0.
    if (y == 0) {
      g_cpu.R[0] = x >= 0 ? 0u : 0x8000u;
    } else {
      g_cpu.R[0] = y > 0 ? 0x4000u : 0xC000u;
    }
    g_cpu.R[1] = as_u32(y);
    return 11;
  }
  // Which angle to evaluate and where to put it: base +/- T(quotient).
  u32 base = 0;
  bool subtract = false;
  bool y_over_x = true;
  // Magnitudes compared in 64 bits: -x overflows for x = INT32_MIN.
  const s64 x64 = x;
  const s64 y64 = y;
  if (y > 0) {
    if (x > 0) {
      if (y64 <= x64) {
        base = 0;
      } else {
        base = 0x4000, subtract = true, y_over_x = false;
      }
    } else {
      if (y64 > -x64) {
        base = 0x4000, subtract = true, y_over_x = false;
      } else {
        base = 0x8000;
      }
    }
  } else {
    if (x > 0) {
      if (x64 >= -y64) {
        base = 0;
      } else {
        base = 0xC000, subtract = true, y_over_x = false;
      }
    } else {
      if (x64 < y64) {
        base = 0x8000;
      } else {
        base = 0xC000, subtract = true, y_over_x = false;
      }
    }
  }
  const s32 arg = y_over_x ? quotient14(y, x) : quotient14(x, y);
  const ArcTanResult t = arctan(arg);
  // r0 is sign-extended, so the sum may wrap before the mask: x = -1, y = 1 gives 0x8000 +
  // 0xFFFFE000, masked to 0x6000.
  const u32 angle = subtract ? base - t.r0 : base + t.r0;
  g_cpu.R[0] = angle & 0xFFFFu;
  g_cpu.R[1] = as_u32(t.a);
  return t.cycles;
}

// ---- Copies ------------------------------------------------------------------

u32 do_cpu_set(bool fast) {
  const u32 src = g_cpu.R[0];
  const u32 dst = g_cpu.R[1];
  const u32 control = g_cpu.R[2];
  // A count of units, not bytes. Bit 24 fills from one source unit and bit 26 selects words, which
  // the fast call uses regardless.
  const u32 count = control & 0x1FFFFFu;
  const bool fill = (control & (1u << 24)) != 0;
  const bool words = fast || (control & (1u << 26)) != 0;
  const u32 unit = words ? 4u : 2u;
  // Ascending order matters when ranges overlap: a destination just above the source repeats units
  // already written. A fill reads its source again for each unit.
  for (u32 i = 0; i < count; ++i) {
    const u32 from = fill ? src : src + i * unit;
    const u32 to = dst + i * unit;
    if (words) {
      bus_write_u32(to, bus_read_u32(from));
    } else {
      bus_write_u16(to, bus_read_u16(from));
    }
  }
  return 2u * count + 10u;
}

// ---- Affine set-ups ----------------------------------------------------------

struct Affine {
  float a, b, c, d;
};

// Scales have 8 fraction bits (0x100 is 1.0). Only the angle's high byte counts: 0x4000 gives 64 /
// 128 of pi, a quarter turn.
Affine affine_from(s16 scale_x, s16 scale_y, u16 angle) {
  const float theta = static_cast<float>(angle >> 8) * (1.0f / 128.0f) * 3.1415927f;
  const float sn = std::sin(theta);
  const float cs = std::cos(theta);
  const float sx = static_cast<float>(scale_x) / 256.0f;
  const float sy = static_cast<float>(scale_y) / 256.0f;
  return {sx * cs, -sx * sn, sy * sn, sy * cs};
}

// Truncates toward zero: -1.0 becomes 0xFF00, and the tiny cosine float pi leaves at a quarter
// turn becomes 0.
u16 fixed16(float v) { return static_cast<u16>(trunc_to_u32_bits(v * 256.0f)); }

u32 do_bg_affine_set() {
  const s32 count = as_s32(g_cpu.R[2]);
  // The count is signed, so a value with the top bit set also does nothing.
  if (count < 1) return 10;
  u32 src = g_cpu.R[0];
  u32 dst = g_cpu.R[1];
  for (s32 n = 0; n < count; ++n, src += 20, dst += 16) {
    const s32 centre_x = as_s32(bus_read_u32(src + 0));
    const s32 centre_y = as_s32(bus_read_u32(src + 4));
    const s16 disp_x = static_cast<s16>(bus_read_u16(src + 8));
    const s16 disp_y = static_cast<s16>(bus_read_u16(src + 10));
    const s16 scale_x = static_cast<s16>(bus_read_u16(src + 12));
    const s16 scale_y = static_cast<s16>(bus_read_u16(src + 14));
    const u16 angle = bus_read_u16(src + 16);
    const Affine m = affine_from(scale_x, scale_y, angle);
    const float dx = static_cast<float>(disp_x);
    const float dy = static_cast<float>(disp_y);
    // The centre minus the displacement put through the matrix. Scale 1.0, angle 0, centre 0x8000
    // (128.0) and displacement 120 give 8.0, written as 0x800.
    const float start_x = (static_cast<float>(centre_x) / 256.0f - (dx * m.a + dy * m.b)) * 256.0f;
    const float start_y = (static_cast<float>(centre_y) / 256.0f - (dx * m.c + dy * m.d)) * 256.0f;
    bus_write_u16(dst + 0, fixed16(m.a));
    bus_write_u16(dst + 2, fixed16(m.b));
    bus_write_u16(dst + 4, fixed16(m.c));
    bus_write_u16(dst + 6, fixed16(m.d));
    bus_write_u32(dst + 8, trunc_to_u32_bits(start_x));
    bus_write_u32(dst + 12, trunc_to_u32_bits(start_y));
  }
  return static_cast<u32>(60ull * static_cast<u64>(count) + 10u);
}

u32 do_obj_affine_set() {
  const s32 count = as_s32(g_cpu.R[2]);
  if (count < 1) return 10;
  u32 src = g_cpu.R[0];
  u32 dst = g_cpu.R[1];
  const u32 stride = g_cpu.R[3];
  // R3 is the distance in bytes between the four values of a matrix: 2 packs them, 8 puts them at
  // +0, +8, +16 and +24 with the next matrix at +32.
  for (s32 n = 0; n < count; ++n, src += 8, dst += 4 * stride) {
    const s16 scale_x = static_cast<s16>(bus_read_u16(src + 0));
    const s16 scale_y = static_cast<s16>(bus_read_u16(src + 2));
    const u16 angle = bus_read_u16(src + 4);
    const Affine m = affine_from(scale_x, scale_y, angle);
    bus_write_u16(dst, fixed16(m.a));
    bus_write_u16(dst + stride, fixed16(m.b));
    bus_write_u16(dst + 2 * stride, fixed16(m.c));
    bus_write_u16(dst + 3 * stride, fixed16(m.d));
  }
  return static_cast<u32>(40ull * static_cast<u64>(count) + 10u);
}

// ---- Bit unpacking -----------------------------------------------------------

void do_bit_unpack() {
  const u32 rec = g_cpu.R[2];
  const u32 length = bus_read_u16(rec);
  const u32 src_width = bus_read_u8(rec + 2);
  const u32 dst_width = bus_read_u8(rec + 3);
  const u32 offset_word = bus_read_u32(rec + 4);
  const bool src_ok = src_width == 1 || src_width == 2 || src_width == 4 || src_width == 8;
  const bool dst_ok = dst_width == 1 || dst_width == 2 || dst_width == 4 || dst_width == 8 ||
                      dst_width == 16 || dst_width == 32;
  // Refused parameters leave memory and registers untouched. Accepted target widths divide 32, so
  // each field position lies within one word and the shift by out_bits stays below 32.
  if (!src_ok || !dst_ok || length == 0) return;
  const bool zero_data = (offset_word & 0x80000000u) != 0;
  const u32 offset = offset_word & 0x7FFFFFFFu;
  const u32 mask = (1u << src_width) - 1u;
  u32 src = g_cpu.R[0];
  u32 dst = g_cpu.R[1];
  u32 out = 0;
  u32 out_bits = 0;
  for (u32 n = 0; n < length; ++n) {
    const u32 byte = bus_read_u8(src++);
    for (u32 bit = 0; bit < 8; bit += src_width) {
      const u32 v = (byte >> bit) & mask;
      // Zero stays zero unless the top bit of the offset word is set. With widths 1 and 4 and
      // offset 1, byte 0x05 unpacks to 0x00000202.
      if (v != 0 || zero_data) out |= (offset + v) << out_bits;
      out_bits += dst_width;
      // Only full words are written, so the output should fill its last one.
      if (out_bits >= 32) {
        bus_write_u32(dst, out);
        dst += 4;
        out = 0;
        out_bits = 0;
      }
    }
  }
  g_cpu.R[0] = src;
  g_cpu.R[1] = dst;
}

// ---- Byte output to bytes or to paired halfwords -----------------------------

// The halfword form holds the byte for an even address and writes it with the
// next byte, since video memory takes no byte writes.
struct ByteSink {
  u32 pos;
  bool halfwords;
  u32 held = 0;

  void put(u8 v) {
    if (!halfwords) {
      bus_write_u8(pos, v);
    } else if ((pos & 1u) == 0) {
      // Reaches memory only with the next put.
      held = v;
    } else {
      bus_write_u16(pos - 1, static_cast<u16>(held | (static_cast<u32>(v) << 8)));
    }
    ++pos;
  }
};

// Fetches earlier output for LZ77 copies. It sees memory alone, so a byte still held in ByteSink
// is not visible here.
u8 read_back(u32 address, bool halfwords) {
  if (!halfwords) return bus_read_u8(address);
  const u16 pair = bus_read_u16(address & ~1u);
  return static_cast<u8>((address & 1u) ? pair >> 8 : pair);
}

// do_un_lz77 does not align its source, so an unaligned header is built from bytes, lowest first.
u32 read_header(u32 address) {
  if ((address & 3u) == 0) return bus_read_u32(address);
  u32 v = 0;
  for (u32 i = 0; i < 4; ++i) v |= static_cast<u32>(bus_read_u8(address + i)) << (8 * i);
  return v;
}

// ---- LZ77 ----------------------------------------------------------------------

u32 do_un_lz77(bool halfwords) {
  u32 src = g_cpu.R[0];
  const u32 header = read_header(src);
  src += 4;
  u32 remaining = header >> 8;
  u32 cycles = 20;
  if (remaining == 0) {
    g_cpu.R[0] = src;
    return cycles;
  }
  ByteSink out{g_cpu.R[1], halfwords};
  const u32 per_byte = halfwords ? 14u : 10u;
  while (remaining > 0) {
    // One flag byte covers up to eight blocks, highest bit first: 0 is a literal byte, 1 a
    // two-byte copy.
    const u8 flags = bus_read_u8(src++);
    cycles += 14;
    for (int bit = 7; bit >= 0 && remaining > 0; --bit) {
      if ((flags & (1u << bit)) == 0) {
        out.put(bus_read_u8(src++));
        --remaining;
        cycles += 32;
        continue;
      }
      const u32 b0 = bus_read_u8(src++);
      const u32 b1 = bus_read_u8(src++);
      // Lengths run from 3 to 18 and distances from 1 to 4096: bytes 0x20, 0x03 copy 5 bytes from
      // 4 back.
      const u32 length = (b0 >> 4) + 3;
      const u32 distance = (((b0 & 0x0Fu) << 8) | b1) + 1;
      // Going byte by byte lets a copy longer than its distance repeat its own output. It runs to
      // its end even when the size is reached midway; the test keeps remaining from wrapping.
      for (u32 i = 0; i < length; ++i) {
        out.put(read_back(out.pos - distance, halfwords));
        if (remaining > 0) --remaining;
      }
      cycles += per_byte * length + 32;
    }
  }
  g_cpu.R[0] = src;
  g_cpu.R[1] = out.pos;
  g_cpu.R[3] = 0;
  return cycles;
}

// ---- Huffman ---------------------------------------------------------------------

void do_huff_uncomp() {
  const u32 base = g_cpu.R[0] & ~3u;
  const u32 header = bus_read_u32(base);
  u32 width = header & 0x0Fu;
  if (width == 0) width = 8;
  // Widths 2, 4 and 8 pass, so symbols fill a word exactly and out_bits reaches 32.
  if (width == 1 || 32u % width != 0) return;
  // Signed because the last word may take it below zero: size 6 goes to 2, then -2, and 8 bytes
  // are written.
  s64 remaining = header >> 8;
  const u32 tree_size = bus_read_u8(base + 4);
  const u32 root = base + 5;
  // The size byte and the tree take 2 * tree_size + 2 bytes from base + 4; the bit stream follows.
  u32 stream = base + 6 + 2 * tree_size;
  u32 dst = g_cpu.R[1];
  const u32 mask = (1u << width) - 1u;
  u32 node_addr = root;
  u32 node = bus_read_u8(root);
  u32 out = 0;
  u32 out_bits = 0;
  while (remaining > 0) {
    const u32 bits = bus_read_u32(stream);
    stream += 4;
    for (int b = 31; b >= 0 && remaining > 0; --b) {
      const u32 bit = (bits >> b) & 1u;
      // The low six bits lead to a pair of children and the stream bit picks one; bits 7 and 6
      // mark child 0 and child 1 as leaves. From the root at base + 5, distance 0 leads to base +
      // 6 or base + 7.
      const u32 child = (node_addr & ~1u) + (node & 0x3Fu) * 2 + 2 + bit;
      const bool leaf = (node & (bit ? 0x40u : 0x80u)) != 0;
      if (!leaf) {
        node_addr = child;
        node = bus_read_u8(child);
        continue;
      }
      out |= (bus_read_u8(child) & mask) << out_bits;
      out_bits += width;
      if (out_bits == 32) {
        bus_write_u32(dst, out);
        dst += 4;
        remaining -= 4;
        out = 0;
        out_bits = 0;
      }
      node_addr = root;
      node = bus_read_u8(root);
    }
  }
  g_cpu.R[0] = stream;
  g_cpu.R[1] = dst;
}

// ---- Run-length -------------------------------------------------------------------

void do_un_rl(bool halfwords) {
  const u32 base = g_cpu.R[0] & ~3u;
  const u32 size = bus_read_u32(base) >> 8;
  u32 src = base + 4;
  u32 remaining = size;
  ByteSink out{g_cpu.R[1], halfwords};
  while (remaining > 0) {
    const u32 flag = bus_read_u8(src++);
    // Top bit set repeats one byte 3 to 130 times, clear copies 1 to 128 literals; both stop at
    // the declared size.
    if (flag & 0x80u) {
      const u32 n = (flag & 0x7Fu) + 3;
      const u8 v = bus_read_u8(src++);
      for (u32 i = 0; i < n && remaining > 0; ++i, --remaining) out.put(v);
    } else {
      const u32 n = (flag & 0x7Fu) + 1;
      for (u32 i = 0; i < n && remaining > 0; ++i, --remaining) out.put(bus_read_u8(src++));
    }
  }
  // Zero bytes up to the next multiple of four: size 5 needs 3, size 8 none.
  u32 zeros = (0u - size) & 3u;
  if (!halfwords) {
    for (; zeros > 0; --zeros) out.put(0);
  } else {
    if (out.pos & 1u) {
      // The held byte goes out with the first zero byte as its high half, so the
      // last data byte is not lost.
      out.put(0);
      --zeros;
    }
    for (; zeros >= 2; zeros -= 2) {
      bus_write_u16(out.pos, 0);
      out.pos += 2;
    }
  }
  g_cpu.R[0] = src;
  g_cpu.R[1] = out.pos;
}

// ---- Differential filters ---------------------------------------------------------

void do_un_filter8(bool halfwords) {
  const u32 base = g_cpu.R[0] & ~3u;
  const u32 size = bus_read_u32(base) >> 8;
  u32 src = base + 4;
  u32 dst = g_cpu.R[1];
  // Starting from 0 takes the first byte as it is. Sums wrap at 8 bits: 0x10, 0xFF become 0x10,
  // 0x0F.
  u8 sum = 0;
  if (!halfwords) {
    for (u32 i = 0; i < size; ++i) {
      sum = static_cast<u8>(sum + bus_read_u8(src++));
      bus_write_u8(dst++, sum);
    }
  } else {
    // Works in pairs, so size 3 reads and writes 4 bytes. lo comes before hi because each sum
    // builds on the last.
    for (u32 i = 0; i < size; i += 2) {
      const u8 lo = sum = static_cast<u8>(sum + bus_read_u8(src++));
      const u8 hi = sum = static_cast<u8>(sum + bus_read_u8(src++));
      bus_write_u16(dst, static_cast<u16>(lo | (hi << 8)));
      dst += 2;
    }
  }
  g_cpu.R[0] = src;
  g_cpu.R[1] = dst;
}

void do_un_filter16() {
  const u32 base = g_cpu.R[0] & ~3u;
  const u32 size = bus_read_u32(base) >> 8;
  u32 src = base + 4;
  u32 dst = g_cpu.R[1];
  if (size != 0) {
    // Rounds bytes up to halfwords: 5 gives 3. Size 0 is kept out because size - 1 would wrap.
    const u32 count = ((size - 1) & ~1u) / 2 + 1;
    u16 sum = 0;
    for (u32 i = 0; i < count; ++i) {
      sum = static_cast<u16>(sum + bus_read_u16(src));
      bus_write_u16(dst, sum);
      src += 2;
      dst += 2;
    }
  }
  g_cpu.R[0] = src;
  g_cpu.R[1] = dst;
}

// ---- Sound -------------------------------------------------------------------------

void do_sound_bias() { bus_write_u16(0x04000088u, g_cpu.R[0] != 0 ? 0x200 : 0); }

void do_midi_key_to_freq() {
  const float f = static_cast<float>(bus_read_u32(g_cpu.R[0] + 4));
  const float key = static_cast<float>(g_cpu.R[1]);
  const float fine = static_cast<float>(g_cpu.R[2]);
  // Key 180 with fine 0 returns f itself; twelve keys lower halve it, and 256 fine steps equal one
  // key.
  const float exponent = (180.0f - key - fine / 256.0f) / 12.0f;
  // For huge keys pow underflows to 0: the infinite quotient saturates to 0xFFFFFFFF, and 0 / 0
  // gives 0.
  g_cpu.R[0] = trunc_to_u32_saturating(f / std::pow(2.0f, exponent));
}

// ---- The hook -----------------------------------------------------------------------

u32 emulate(u32 swi) {
  switch (swi) {
    case 6:
      return do_div(as_s32(g_cpu.R[0]), as_s32(g_cpu.R[1]));
    case 7:
      // The same division as call 6 with the operand registers swapped.
      return do_div(as_s32(g_cpu.R[1]), as_s32(g_cpu.R[0]));
    case 8:
      return do_sqrt();
    case 9:
      return do_arctan();
    case 10:
      return do_arctan2();
    case 11:
      return do_cpu_set(false);
    case 12:
      return do_cpu_set(true);
    case 13:
      // A fixed answer; no memory is read.
      g_cpu.R[0] = 0xBAAE187Fu;
      g_cpu.R[1] = 1;
      g_cpu.R[3] = 0x4000;
      return kDefaultCycles;
    case 14:
      return do_bg_affine_set();
    case 15:
      return do_obj_affine_set();
    case 16:
      do_bit_unpack();
      return kDefaultCycles;
    case 17:
      return do_un_lz77(false);
    case 18:
      return do_un_lz77(true);
    case 19:
      do_huff_uncomp();
      return kDefaultCycles;
    case 20:
      do_un_rl(false);
      return kDefaultCycles;
    case 21:
      do_un_rl(true);
      return kDefaultCycles;
    case 22:
      do_un_filter8(false);
      return kDefaultCycles;
    case 23:
      do_un_filter8(true);
      return kDefaultCycles;
    case 24:
      do_un_filter16();
      return kDefaultCycles;
    case 25:
      do_sound_bias();
      return kDefaultCycles;
    case 31:
      do_midi_key_to_freq();
      return kDefaultCycles;
    default:
      return 0;
  }
}

// Must match the cases in emulate: a number let through without one would be reported as done at 0
// cycles.
bool handled(u32 swi) { return (swi >= 6 && swi <= 25) || swi == 31; }

int dispatch(u32 swi, u32 /*comment*/) {
  if (!handled(swi)) return 0;
  // The call's results are in place before its cycles are charged. Returning 0 above leaves the
  // call to the translated BIOS.
  runtime_tick(emulate(swi));
  return 1;
}

}  // namespace

void bios_hle_set_mode(BiosHleMode mode) {
  g_mode = mode;
  g_bios_hle_hook = mode == BiosHleMode::HLE ? &dispatch : nullptr;
}

BiosHleMode bios_hle_mode() { return g_mode; }

const char* bios_hle_mode_name(BiosHleMode mode) {
  switch (mode) {
    case BiosHleMode::LLE:
      return "LLE (recompiled BIOS)";
    case BiosHleMode::HLE:
      return "HLE (with LLE fallback)";
  }
  return "unknown";
}

// Needs an active bus, since the bridge drops writes without one.
void bios_hle_boot_skip(u32 entry) {
  for (u32 i = 0; i <= 12; ++i) g_cpu.R[i] = 0;
  g_cpu.R[13] = 0x03007F00u;
  g_cpu.R[14] = 0;
  g_cpu.R[15] = entry;
  // System mode in ARM state, with both interrupt masks clear.
  g_cpu.cpsr = 0x1F;
  g_cpu.r13_bank[0] = 0x03007F00u;
  g_cpu.r13_bank[2] = 0x03007FA0u;
  g_cpu.r13_bank[3] = 0x03007FE0u;
  g_cpu.r14_bank[2] = 0;
  g_cpu.r14_bank[3] = 0;
  // The BIOS takes the game's interrupt handler address from this word, so it stays zero until the
  // game sets one.
  bus_write_u32(0x03007FFCu, 0);
  // The BIOS marks the boot as done; a game tells a soft reset from power-on by it.
  bus_write_u8(0x04000300u, 1);
}

}  // namespace gba
