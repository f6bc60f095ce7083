// Screen colour correction: one RGB888 triple for every 15-bit console colour.
#pragma once
#include <memory>
#include <string_view>

#include "common/types.h"

namespace halvern::runtime {

enum ScreenKind : s32 {
  kRaw = 0,
  kUnlit = 1,
  kFrontlit = 2,
  kBacklit = 3,
  kClassic = 4,
};

struct ColorSettings {
  ScreenKind kind = kRaw;
  double darken = -1.0;  // negative: the model's default
  s32 target = 0;        // 1 Display P3, anything else sRGB
};

bool screen_kind_from_name(std::string_view name, ScreenKind& kind);

class ColorLut {
 public:
  static constexpr u32 kEntries = 32768;

  explicit ColorLut(const ColorSettings& settings);
  ~ColorLut();
  ColorLut(const ColorLut&) = delete;
  ColorLut& operator=(const ColorLut&) = delete;

  // src and dst may be the same buffer.
  void map_rgb888(const u8* src, u8* dst, int width, int height) const;

  u8* table = nullptr;  // kEntries x (red, green, blue); null for raw
  bool identity = false;
};

}  // namespace halvern::runtime
