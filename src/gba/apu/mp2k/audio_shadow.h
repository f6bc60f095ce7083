// Judges the sound-driver shadow: it takes over the Direct Sound part only while its
// canonical mix follows what the driver really writes into the FIFOs.
#pragma once
#include <memory>

#include "common/types.h"

namespace gba {

// Loudness envelopes of the FIFO levels and of the canonical mix, compared once per window.
struct ShadowSelfCheck {
  static constexpr u32 kDecimation = 64;     // samples per series value
  static constexpr u32 kWindow = 1024;       // series values per window
  static constexpr u32 kMaxDelay = 56;       // series values the canonical mix may lead by
  static constexpr float kEnvelopeRate = 0.0075f;

  ShadowSelfCheck();

  // Returns true when a window was evaluated, with its correlation and level ratio.
  bool push(float a, float b, float c, float d, float& correlation, float& ratio);

  float env[4] = {};  // FIFO A, FIFO B, canonical right, canonical left
  // Four series of up to kWindow values each, series k at k * kWindow.
  std::unique_ptr<float[]> series;
  u32 length = 0;  // values held in each series
  u32 count = 0;   // samples since the last series value, 0-63

 private:
  float best_correlation() const;
};

class ShadowVerifier {
 public:
  enum Verdict : int { kNone = 0, kAccept = 1, kDegrade = 2 };
  static constexpr u32 kReasonSize = 160;

  int judge(float a, float b, float c, float d);
  // Withdraws acceptance for the given reason.
  void pause(const char* why);

  ShadowSelfCheck check;
  u32 strikes = 0;
  float gain = 1.0f;
  u8 calibrated = 0;
  float ratio_samples[3] = {};
  u32 calibration_count = 0;
  u8 accepted = 0;
  u32 required_windows = 1;
  u32 accept_count = 0;
  u64 degrades = 0;
  char reason[kReasonSize] = {};  // empty once the shadow took it
  float last_correlation = 0.0f;
  float last_ratio = 0.0f;
  u8 low_correlation = 0;

 private:
  int good();
  int bad(bool flag, float c, float r);
  int calibration_sample(float r);
  void withdraw();
};

}  // namespace gba
