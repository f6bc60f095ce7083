// Guest fixtures for the finder tests: the image, its labels, and comparisons against them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "armv4t/finder/function_finder.h"
#include "support/guest_image.h"

namespace halvern::test {

inline constexpr u32 kRomBase = 0x08000000;

// One function as the labels describe it or as the finder reports it.
struct Extent {
  u32 start = 0;
  CpuMode mode = CpuMode::ARM;
  u32 end = 0;
  auto operator<=>(const Extent&) const = default;
};

inline std::string describe(const Extent& e) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08X %s end %08X", e.start, e.mode == CpuMode::THUMB ? "T" : "A",
                e.end);
  return buf;
}

class GuestFixture {
 public:
  explicit GuestFixture(const std::string& program)
      : rom_(load_guest_rom(program)), syms_(program) {}

  FunctionFinder finder() const { return FunctionFinder(rom_.data(), rom_.size(), kRomBase); }
  const std::vector<u8>& rom() const { return rom_; }
  const GuestSymbols& syms() const { return syms_; }

  // A FUNC label: bit 0 of its value gives the mode.
  Extent func(const std::string& name) const {
    const GuestSymbol& s = syms_.get(name);
    EXPECT_EQ(s.type, "FUNC") << name;
    const CpuMode m = (s.value & 1u) ? CpuMode::THUMB : CpuMode::ARM;
    const u32 start = s.value & ~1u;
    return {start, m, start + s.size};
  }
  u32 addr(const std::string& name) const { return syms_.at(name) & ~1u; }
  u32 size(const std::string& name) const { return syms_.get(name).size; }

  FunctionSeed seed(const std::string& name) const {
    const Extent e = func(name);
    return {e.start, e.mode, std::string(), 0, false, false};
  }

  // Every FUNC label, except those whose start is in `skip`.
  std::set<Extent> all_funcs(const std::set<u32>& skip = {}) const {
    std::set<Extent> out;
    for (const auto& [name, s] : syms_.all()) {
      if (s.type != "FUNC") continue;
      const Extent e = func(name);
      if (!skip.count(e.start)) out.insert(e);
    }
    return out;
  }

  // Words of an OBJECT label (a table of code addresses).
  std::vector<u32> words(const std::string& name) const {
    std::vector<u32> out;
    const u32 a = addr(name);
    for (u32 i = 0; i < size(name) / 4; ++i) {
      const u32 o = a - kRomBase + 4 * i;
      out.push_back(u32(rom_[o]) | u32(rom_[o + 1]) << 8 | u32(rom_[o + 2]) << 16 |
                    u32(rom_[o + 3]) << 24);
    }
    return out;
  }

 private:
  std::vector<u8> rom_;
  GuestSymbols syms_;
};

inline std::set<Extent> found(const FunctionFinder& f) {
  std::set<Extent> out;
  for (const Function& fn : f.functions) out.insert({fn.start, fn.mode, fn.end});
  return out;
}

inline const Function* function_at(const FunctionFinder& f, u32 start, CpuMode mode) {
  for (const Function& fn : f.functions) {
    if (fn.start == start && fn.mode == mode) return &fn;
  }
  return nullptr;
}

// Equality of two function lists, with the differences spelled out.
inline ::testing::AssertionResult same_functions(const std::set<Extent>& want,
                                                 const std::set<Extent>& got) {
  std::string diff;
  for (const Extent& e : want) {
    if (!got.count(e)) diff += "  missing " + describe(e) + "\n";
  }
  for (const Extent& e : got) {
    if (!want.count(e)) diff += "  unexpected " + describe(e) + "\n";
  }
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "function lists differ:\n" << diff;
}

}  // namespace halvern::test
