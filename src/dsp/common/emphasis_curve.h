#pragma once
// The per-bin gain of the emphasis filters: FM pre-/de-emphasis
// |H(f)| = sqrt(1 + u f^2) / sqrt(1 + v f^2), and a loudness weighting close
// to the K-weighting made of two piecewise-linear tables (a bass roll-off
// below 300 Hz and a treble lift from 400 Hz up).

#include <cstdint>

namespace kalvora {

struct EmphasisConstants {
  float u;  // (2 pi tau)^2 of the zero
  float v;  // of the pole; 0 without one
  float corner_hz;  // 0 when no phase response applies
};

// Emphasis modes of the curve slot.
inline constexpr int32_t kEmphasis50us = 0;
inline constexpr int32_t kEmphasis75us = 1;

// First match wins: the modified 75 us form, a custom time constant, the
// slot's 50 us or 75 us, else none.
EmphasisConstants emphasis_constants(bool am_emphasis, bool custom_emphasis, float time_constant_us, int32_t mode);
float emphasis_magnitude(const EmphasisConstants& k, float hz);

// The weighting tables at a frequency in Hz (1.0 outside their ranges).
float bass_weight(float hz);
float treble_weight(float hz);

struct EmphasisCurveOptions {
  bool loudness_weighting = false;
  bool head_weighting = false;
  bool bass_weighting = false;
  bool deemphasise_weighting = false;
  bool emphasise = true;        // response as is; false: inverted
  bool phase_response = false;  // the complex response carries the emphasis
};

// Fills bins 0 .. n/2 - 1 of `bin_gain` for an n-point transform at `rate`
// Hz; `curve_db` (may be null) adds an equaliser curve in dB per bin.
void build_emphasis_gains(const EmphasisConstants& k, const EmphasisCurveOptions& options, float rate, int32_t n,
                          const float* curve_db, float* bin_gain);

}  // namespace kalvora
