/*
 * Compares the loudness of the shadow's mix with that of the hardware FIFOs and turns each full
 * window into a verdict. Samples enter through judge, which passes them to push; after 65536 of
 * them push hands back a correlation and a level ratio. judge then either takes the ratio as a
 * calibration sample for gain, or counts the window for or against acceptance.
 */
#include "gba/apu/mp2k/audio_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace gba {

ShadowSelfCheck::ShadowSelfCheck() : series(new float[4 * kWindow]()) {}

bool ShadowSelfCheck::push(float a, float b, float c, float d, float& correlation, float& ratio) {
  const float in[4] = {a, b, c, d};
  // Each envelope moves 0.75% of the way to the rectified input per sample, so the series follow
  // loudness and ignore polarity.
  for (int k = 0; k < 4; ++k) env[k] += (std::fabs(in[k]) - env[k]) * kEnvelopeRate;
  if (++count < kDecimation) return false;
  count = 0;
  for (u32 k = 0; k < 4; ++k) series[k * kWindow + length] = env[k];
  if (++length < kWindow) return false;

  double mean[4];
  for (u32 k = 0; k < 4; ++k) {
    double sum = 0.0;
    for (u32 i = 0; i < kWindow; ++i) sum += series[k * kWindow + i];
    mean[k] = sum / kWindow;
  }
  const double s = (mean[0] + mean[1]) * 0.5;
  if (s < 0.002) {
    // Hardware silence says nothing about the shadow.
    length = 0;
    return false;
  }
  // Above 1 the shadow is louder than the hardware.
  ratio = static_cast<float>(((mean[2] + mean[3]) * 0.5) / s);

  double spread = 0.0;
  for (u32 i = 0; i < kWindow; ++i) {
    const double da = series[i] - mean[0];
    const double db = series[kWindow + i] - mean[1];
    spread += da * da + db * db;
  }
  // Flat hardware envelopes have no shape to correlate, so a steady tone gets 1 and is judged by
  // its level alone.
  correlation = spread / kWindow <= 1e-10 ? 1.0f : best_correlation();
  length = 0;
  return true;
}

float ShadowSelfCheck::best_correlation() const {
  constexpr u32 n = kWindow - kMaxDelay;
  bool any = false;
  double best = 0.0;
  // Both stretches are 968 values long, so at the largest lag, 56, y starts exactly at index 0 of
  // its series.
  for (u32 k = 0; k <= kMaxDelay; k += 2) {
    double total = 0.0;
    int valid = 0;
    // FIFO A against canonical right, FIFO B against canonical left; the canonical series
    // is read k values earlier than the hardware series.
    for (u32 pair = 0; pair < 2; ++pair) {
      const float* x = series.get() + pair * kWindow + kMaxDelay;
      const float* y = series.get() + (pair + 2) * kWindow + kMaxDelay - k;
      double mx = 0.0, my = 0.0;
      for (u32 i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
      }
      mx /= n;
      my /= n;
      double sxx = 0.0, syy = 0.0, sxy = 0.0;
      for (u32 i = 0; i < n; ++i) {
        const double dx = x[i] - mx;
        const double dy = y[i] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
      }
      if (sxx > 1e-12 && syy > 1e-12) {
        total += sxy / std::sqrt(sxx * syy);
        ++valid;
      }
    }
    if (valid == 0) continue;
    const double value = total / valid;
    if (!any || value > best) best = value;
    any = true;
  }
  return any ? static_cast<float>(best) : 0.0f;
}

int ShadowVerifier::judge(float a, float b, float c, float d) {
  float corr = 0.0f, r = 0.0f;
  if (!check.push(a, b, c, d, corr, r)) return kNone;
  last_correlation = corr;
  last_ratio = r;
  if (!calibrated && corr >= 0.7f) {
    if (r >= 0.85f && r <= 1.15f) return good();
    if (r > 1.15f && r <= 5.0f) {
      // A window that correlates well at the wrong level supplies a gain sample, six times at
      // most; after that the ratio decides as usual.
      if (calibration_count <= 5) return calibration_sample(r);
      return r <= 1.6f ? good() : bad(false, corr, r);
    }
    if (r >= 0.2f && r < 0.85f) {
      if (calibration_count <= 5) return calibration_sample(r);
      return r >= 0.55f ? good() : bad(false, corr, r);
    }
    return bad(false, corr, r);
  }
  if (r >= 0.55f && r <= 1.6f) return corr >= 0.5f ? good() : bad(true, corr, r);
  return bad(false, corr, r);
}

int ShadowVerifier::good() {
  if (accepted) {
    if (strikes > 0) --strikes;
  } else if (++accept_count >= required_windows) {
    accepted = 1;
    strikes = 0;
  }
  low_correlation = 0;
  return kAccept;
}

// Once accepted, the third outstanding strike withdraws acceptance, and each good window takes one
// strike back. Before acceptance a bad window restarts the count.
int ShadowVerifier::bad(bool flag, float c, float r) {
  if (!accepted) {
    accept_count = 0;
  } else if (++strikes > 2) {
    std::snprintf(reason, sizeof reason,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                  static_cast<double>(c), static_cast<double>(r));
    withdraw();
  }
  // Set when the level fitted but the shape did not; Mp2kShadow::render reads it to try another
  // start position.
  low_correlation = flag && c < 0.5f;
  return kDegrade;
}

// Keeps the last three ratios and sets the gain once all lie within 10% of their mean. With gain
// 1, ratios 1.9, 2.0 and 2.1 have mean 2.0, so gain becomes 0.5.
int ShadowVerifier::calibration_sample(float r) {
  ratio_samples[calibration_count % 3] = r;
  ++calibration_count;
  if (calibration_count < 3) return kNone;
  const float m = (ratio_samples[0] + ratio_samples[1] + ratio_samples[2]) / 3.0f;
  bool close = true;
  for (float s : ratio_samples) close = close && std::fabs(s / m - 1.0f) < 0.1f;
  if (close) {
    float g = gain / m;
    if (g < 0.25f) g = 0.25f;
    if (g > 4.0f) g = 4.0f;
    gain = g;
    calibrated = 1;
    strikes = 0;
  }
  return kNone;
}

void ShadowVerifier::withdraw() {
  // Successive withdrawals raise the demand from 1 to 2, 4, 8 and 16 windows, where it stays.
  required_windows = required_windows * 2 > 16 ? 16 : required_windows * 2;
  accepted = 0;
  accept_count = 0;
  strikes = 0;
  ++degrades;
}

void ShadowVerifier::pause(const char* why) {
  withdraw();
  std::snprintf(reason, sizeof reason, "%s", why ? why : "");
}

}  // namespace gba
