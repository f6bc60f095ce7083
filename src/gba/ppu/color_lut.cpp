/*
 * Builds a table that turns each 15-bit colour into the RGB888 triple imitating a chosen screen,
 * then applies it to whole images. The panel models work in linear light: decode with a power
 * curve, change primaries through CIE XYZ, lift the black level, and encode again for the display.
 * The classic kind uses a fixed channel mix instead, and raw builds no table, so mapping becomes a
 * plain copy. The costly pow calls happen once, in the constructor.
 */
#include "gba/ppu/color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvern::runtime {
namespace {

struct Primaries {
  double rx, ry, gx, gy, bx, by, wx, wy;
};

struct Mat3 {
  double m[9];
};

constexpr Primaries kSrgb{0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329};
constexpr Primaries kDisplayP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

// gain scales each linear channel before the primaries are converted; black is the linear light
// left in a fully dark pixel.
struct PanelModel {
  Primaries primaries;
  double gain;
  double black;
};

constexpr PanelModel kUnlitPanel{{0.4925, 0.31, 0.315, 0.4825, 0.1625, 0.1925, 0.3127, 0.329}, 0.91, 0.055};
constexpr PanelModel kFrontlitPanel{{0.4925, 0.31, 0.315, 0.4825, 0.1625, 0.1925, 0.3127, 0.329}, 0.91, 0.03};
constexpr PanelModel kBacklitPanel{{0.6191, 0.3454, 0.3269, 0.6003, 0.1436, 0.0893, 0.3127, 0.329}, 0.935, 0.002};

Mat3 mat_mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i * 3 + j] += a.m[i * 3 + k] * b.m[k * 3 + j];
  return r;
}

// Divides the cofactors by the determinant without testing for zero, so the matrix must be
// invertible; three primaries on one line would break that.
Mat3 mat_inverse(const Mat3& a) {
  const double* m = a.m;
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  Mat3 r;
  r.m[0] = c00 / det;
  r.m[1] = (m[2] * m[7] - m[1] * m[8]) / det;
  r.m[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  r.m[3] = c01 / det;
  r.m[4] = (m[0] * m[8] - m[2] * m[6]) / det;
  r.m[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  r.m[6] = c02 / det;
  r.m[7] = (m[1] * m[6] - m[0] * m[7]) / det;
  r.m[8] = (m[0] * m[4] - m[1] * m[3]) / det;
  return r;
}

// Linear RGB of these primaries to CIE XYZ, white mapping to luminance 1.
Mat3 rgb_to_xyz(const Primaries& p) {
  const double xs[3] = {p.rx, p.gx, p.bx};
  const double ys[3] = {p.ry, p.gy, p.by};
  Mat3 prim;
  for (int i = 0; i < 3; ++i) {
    prim.m[0 * 3 + i] = xs[i] / ys[i];
    prim.m[1 * 3 + i] = 1.0;
    prim.m[2 * 3 + i] = (1.0 - xs[i] - ys[i]) / ys[i];
  }
  const double w[3] = {p.wx / p.wy, 1.0, (1.0 - p.wx - p.wy) / p.wy};
  const Mat3 inv = mat_inverse(prim);
  double s[3];
  // Solves for the strength of each primary that makes red, green and blue at full add up to the
  // white point. Scaling the columns by it keeps their chromaticities.
  for (int i = 0; i < 3; ++i) s[i] = inv.m[i * 3 + 0] * w[0] + inv.m[i * 3 + 1] * w[1] + inv.m[i * 3 + 2] * w[2];
  Mat3 r = prim;
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < 3; ++i) r.m[row * 3 + i] *= s[i];
  return r;
}

u8 to_byte(double v) {
  if (v < 0) return 0;
  // Adding 0.5 rounds to nearest, so 0.5 becomes 128.
  return static_cast<u8>(static_cast<int>(std::min(v, 1.0) * 255.0 + 0.5));
}

double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// Full white mixes to 305/255 in red, about 1.085 after the gamma, which to_byte would clip.
// kScale brings it back under 1, and white comes out as 252, 238, 242.
void build_classic(u8* table) {
  constexpr double kScale = 255.0 / 280.0;
  constexpr double kInvGamma = 1.0 / 2.2;
  for (u32 j = 0; j < ColorLut::kEntries; ++j) {
    const double R = std::pow((j & 31) / 31.0, 4.0);
    const double G = std::pow(((j >> 5) & 31) / 31.0, 4.0);
    const double B = std::pow((j >> 10) / 31.0, 4.0);
    u8* e = table + j * 3;
    e[0] = to_byte(std::pow((255 * R + 50 * G + 0 * B) / 255.0, kInvGamma) * kScale);
    e[1] = to_byte(std::pow((10 * R + 230 * G + 30 * B) / 255.0, kInvGamma) * kScale);
    e[2] = to_byte(std::pow((50 * R + 10 * G + 220 * B) / 255.0, kInvGamma) * kScale);
  }
}

void build_panel(u8* table, const ColorSettings& settings) {
  const PanelModel& panel =
      settings.kind == kUnlit ? kUnlitPanel : settings.kind == kFrontlit ? kFrontlitPanel : kBacklitPanel;
  double exponent = 2.2;
  if (settings.kind != kBacklit) {
    const double darken =
        settings.darken < 0 ? (settings.kind == kUnlit ? 0.7 : 0.15) : std::min(settings.darken, 1.0);
    // A larger darken steepens the curve and deepens midtones: the defaults give 3.32 for unlit
    // and 2.44 for frontlit, and the cap at 1 gives 3.8. Backlit stays at 2.2.
    exponent = 2.2 + 1.6 * darken;
  }
  const Primaries& display = settings.target == 1 ? kDisplayP3 : kSrgb;
  // Read right to left: panel RGB to XYZ, then XYZ to display RGB. Both sides share one white
  // point, so neutral greys stay neutral.
  const Mat3 m = mat_mul(mat_inverse(rgb_to_xyz(display)), rgb_to_xyz(panel.primaries));
  for (u32 j = 0; j < ColorLut::kEntries; ++j) {
    const double in[3] = {(j & 31) / 31.0, ((j >> 5) & 31) / 31.0, (j >> 10) / 31.0};
    double lin[3];
    for (int c = 0; c < 3; ++c) lin[c] = std::min(std::pow(in[c], exponent) * panel.gain, 1.0);
    u8* e = table + j * 3;
    for (int row = 0; row < 3; ++row) {
      double v = m.m[row * 3 + 0] * lin[0] + m.m[row * 3 + 1] * lin[1] + m.m[row * 3 + 2] * lin[2];
      // Panel colours outside the display's gamut give negative or oversized channels, so they are
      // clamped before the black lift.
      v = std::clamp(v, 0.0, 1.0);
      // Squeezes 0..1 into black..1, leaving full light at 1. Black on the unlit panel becomes
      // 0.055 linear, which encodes to 66; on the backlit one it becomes 7.
      v = v * (1.0 - panel.black) + panel.black;
      e[row] = to_byte(srgb_encode(v));
    }
  }
}

}  // namespace

bool screen_kind_from_name(std::string_view name, ScreenKind& kind) {
  // The order must match the ScreenKind values, because the index is cast to the enum. Matching is
  // case-sensitive, and kind is left untouched when no name fits.
  static constexpr std::string_view kNames[] = {"raw", "unlit", "frontlit", "backlit", "classic"};
  for (s32 i = 0; i < 5; ++i) {
    if (name == kNames[i]) {
      kind = static_cast<ScreenKind>(i);
      return true;
    }
  }
  return false;
}

ColorLut::ColorLut(const ColorSettings& settings) {
  if (settings.kind == kRaw) {
    identity = true;
    return;
  }
  table = new u8[kEntries * 3]();
  if (settings.kind == kClassic)
    build_classic(table);
  else
    build_panel(table, settings);
}

ColorLut::~ColorLut() { delete[] table; }

void ColorLut::map_rgb888(const u8* src, u8* dst, int width, int height) const {
  if (width <= 0 || height <= 0) return;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (!table) {
    if (src != dst) std::memmove(dst, src, pixels * 3);
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
    // Keeps the top five bits of each channel, red lowest: 255, 128, 8 becomes 31, 16, 1, which is
    // entry 1567 at byte 4701.
    const u8* e = table + ((src[0] >> 3) | ((src[1] >> 3) << 5) | ((src[2] >> 3) << 10)) * 3;
    dst[0] = e[0];
    dst[1] = e[1];
    dst[2] = e[2];
  }
}

}  // namespace halvern::runtime
