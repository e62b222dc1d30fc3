#pragma once
// Lifts the limits of weak bins between stronger neighbours in the upper
// spectrum toward a level measured on the curve itself, so that noise-like
// distortion may stay in the gaps of the highs ("air") while tonal bins keep
// their limits. The curve holds each bin's limit twice (CCS layout).

#include <vector>

namespace kalvora {

struct AiryHighsSettings {
  float airy_short = 0.0f;        // multiplier for frames and short blocks
  float airy_long = 0.0f;         // multiplier for whole blocks of 4096 points or more
  float tone_sensitivity = 0.0f;  // lowers the level of segments dominated by a tone
  float fs = 44100.0f;
};

class AiryHighsLift {
 public:
  static constexpr int kMaxEnd = 2048;  // half the largest block
  static constexpr int kMaxSegments = 256;

  AiryHighsLift();

  // start: first analysed bin; end: half the transform length; ramp_step: how
  // fast the lift grows in from start; width: 2 or 8 neighbours considered.
  void lift(int start, int end, float ramp_step, int width, float* curve, float multiplier,
            const AiryHighsSettings& settings);

 private:
  int measure_segments(int start, int end, float tone_sensitivity);
  void smooth_levels(int count);

  std::vector<float> entry_;   // the curve's limits on entry, one per bin
  std::vector<float> levels_;  // per segment
};

}  // namespace kalvora
