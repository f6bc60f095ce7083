// Small hand-encoded images for rules that need exact instruction sequences.
#pragma once
#include <initializer_list>
#include <vector>

#include "armv4t/finder/function_finder.h"

namespace halvern::test {

class SyntheticImage {
 public:
  explicit SyntheticImage(u32 base = 0, u32 size = 0x1000) : base_(base), bytes_(size, 0) {}

  void word(u32 addr, u32 v) {
    for (u32 i = 0; i < 4; ++i) bytes_.at(addr - base_ + i) = u8(v >> (8 * i));
  }
  void half(u32 addr, u16 v) {
    bytes_.at(addr - base_) = u8(v);
    bytes_.at(addr - base_ + 1) = u8(v >> 8);
  }
  void arm(u32 addr, std::initializer_list<u32> words) {
    for (u32 w : words) word(addr, w), addr += 4;
  }
  void thumb(u32 addr, std::initializer_list<u16> halves) {
    for (u16 h : halves) half(addr, h), addr += 2;
  }
  // Fill with a harmless instruction so that code tests see decodable bytes.
  void fill_arm(u32 from, u32 to, u32 w = 0xE1A00000) {
    for (u32 a = from; a < to; a += 4) word(a, w);
  }

  FunctionFinder finder() const { return FunctionFinder(bytes_.data(), bytes_.size(), base_); }
  u32 base() const { return base_; }
  u32 end() const { return base_ + u32(bytes_.size()); }

 private:
  u32 base_;
  std::vector<u8> bytes_;
};

// A few encodings used throughout.
namespace enc {
inline constexpr u32 kArmNop = 0xE1A00000;         // MOV R0, R0
inline constexpr u32 kArmBxLr = 0xE12FFF1E;
inline constexpr u32 kArmUndefined = 0xE7F000F0;
inline constexpr u32 kArmPushR4Lr = 0xE92D4010;    // STMDB SP!, {R4, LR}
inline constexpr u32 kArmPopR4Pc = 0xE8BD8010;     // LDMIA SP!, {R4, PC}
inline constexpr u32 arm_b(u32 at, u32 to, u32 cond = 0xE) {
  return (cond << 28) | 0x0A000000u | (((to - at - 8) >> 2) & 0xFFFFFFu);
}
inline constexpr u32 arm_ldr_pc_rel(u32 rd, u32 imm) { return 0xE59F0000u | (rd << 12) | imm; }
inline constexpr u16 kThumbBxLr = 0x4770;
inline constexpr u16 kThumbPushR4Lr = 0xB510;
inline constexpr u16 kThumbPopR4Pc = 0xBD10;
inline constexpr u16 thumb_mov(u32 rd, u32 imm) { return u16(0x2000u | (rd << 8) | imm); }
inline constexpr u16 thumb_cmp(u32 rn, u32 imm) { return u16(0x2800u | (rn << 8) | imm); }
inline constexpr u16 thumb_ldr_pc(u32 rd, u32 words) { return u16(0x4800u | (rd << 8) | words); }
}  // namespace enc

}  // namespace halvern::test
