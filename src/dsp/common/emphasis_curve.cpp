/*
 * Turns emphasis settings into one gain per frequency bin. The settings are first reduced to the
 * coefficients of a magnitude; build_emphasis_gains then takes each bin's frequency in Hz and
 * combines that magnitude or the table weights with the optional equaliser curve. Nothing is kept
 * between calls.
 */
#include "dsp/common/emphasis_curve.h"

#include <cmath>

namespace kalvora {

namespace {

struct WeightPoint {
  float hz;
  float value;
};

constexpr WeightPoint kBassWeights[] = {
    {0.0f, 0.02f},  {10.0f, 0.063f}, {20.0f, 0.224f}, {30.0f, 0.4f},    {40.0f, 0.53f},  {50.0f, 0.631f},
    {60.0f, 0.724f}, {80.0f, 0.794f}, {100.0f, 0.861f}, {200.0f, 0.966f}, {300.0f, 1.0f},
};

constexpr WeightPoint kTrebleWeights[] = {
    {400.0f, 1.0f},   {500.0f, 1.03f},  {750.0f, 1.1f},   {1000.0f, 1.23f}, {1500.0f, 1.35f},
    {2000.0f, 1.43f}, {3000.0f, 1.51f}, {4000.0f, 1.57f},
};

// A point's frequency belongs to the segment that starts there.
template <size_t Count>
float piecewise(const WeightPoint (&table)[Count], float hz, float below) {
  if (hz < table[0].hz) return below;
  for (size_t i = 0; i + 1 < Count; ++i) {
    if (hz < table[i + 1].hz) {
      // At 25 Hz the bass table gives a slope of (0.4 - 0.224) / 10 = 0.0176, so the result is
      // 0.224 + 0.0176 x 5 = 0.312.
      const float slope = (table[i + 1].value - table[i].value) / (table[i + 1].hz - table[i].hz);
      return table[i].value + slope * (hz - table[i].hz);
    }
  }
  return table[Count - 1].value;
}

}  // namespace

EmphasisConstants emphasis_constants(bool am_emphasis, bool custom_emphasis, float time_constant_us, int32_t mode) {
  if (am_emphasis) return {2.220661e-7f, 1.3210964e-8f, 0.0f};
  if (custom_emphasis) {
    // 50 us gives w = 3.14159e-4 and w x w = 9.8696e-8, the same as the fixed 50 us value below;
    // the corner stays 0 here, so no phase response applies.
    const double w = 2.0 * 3.14159265358979 * time_constant_us * 1e-6;
    return {static_cast<float>(w * w), 0.0f, 0.0f};
  }
  if (mode == kEmphasis50us) return {9.869604e-8f, 0.0f, 3183.0989f};
  if (mode == kEmphasis75us) return {2.220661e-7f, 0.0f, 2122.066f};
  // So small that even at 20 kHz the added 4e-9 is lost in float rounding and the magnitude is 1.
  return {1e-17f, 0.0f, 0.0f};
}

float emphasis_magnitude(const EmphasisConstants& k, float hz) {
  return std::sqrt(1.0f + k.u * hz * hz) / std::sqrt(1.0f + k.v * hz * hz);
}

float bass_weight(float hz) { return piecewise(kBassWeights, hz, kBassWeights[0].value); }

float treble_weight(float hz) { return piecewise(kTrebleWeights, hz, 1.0f); }

void build_emphasis_gains(const EmphasisConstants& k, const EmphasisCurveOptions& o, float rate, int32_t n,
                          const float* curve_db, float* bin_gain) {
  const int32_t half = n / 2;
  for (int32_t i = 0; i < half; ++i) {
    const float f = static_cast<float>(i) * rate / static_cast<float>(n);
    const float x = emphasis_magnitude(k, f);
    float w;
    if (o.loudness_weighting) {
      w = 1.0f;
      if (o.bass_weighting) w = bass_weight(f);
      // Replaces the bass weight instead of multiplying it, which loses nothing, as that table has
      // reached 1 by 300 Hz.
      if (o.head_weighting && f >= 400.0f) w = treble_weight(f);
      if (o.deemphasise_weighting && !o.phase_response) w /= x;
    } else {
      w = o.phase_response ? 1.0f : (o.emphasise ? x : 1.0f / x);
    }
    // The factor 0.05 is 1/20, for decibels of amplitude: +6 dB gives 10^0.3, about 2.
    if (curve_db != nullptr) w *= std::pow(10.0f, 0.05f * curve_db[i]);
    bin_gain[i] = w;
  }
}

}  // namespace kalvora
