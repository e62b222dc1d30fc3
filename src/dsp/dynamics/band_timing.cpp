/*
 * Turns times in milliseconds, levels and ratios into the per-sample steps, factors and window
 * lengths that a sample loop can apply without further powers or logarithms. Nothing is kept
 * between calls, so the functions can run in any order. Converting the main and fast release, both
 * attacks and the limiter release goes through the two helpers at the top. The level correction
 * reaches the combined computation as a ready input.
 */
#include "dsp/dynamics/band_timing.h"

#include <algorithm>
#include <cmath>

namespace kalvora {

namespace {

// -3 dB as a factor: the detector times are given to the half-power point.
constexpr float kHalfPower = 0.70710677f;

}  // namespace

float release_step_for(float time_ms, float sample_rate) {
  const double q = 1000.0 / std::max(1.0, static_cast<double>(sample_rate));
  // The exponent in float, the two powers in double.
  const float exponent = 0.5f / std::max(time_ms, 1e-10f);
  // For a tiny time this power overflows to infinity, which the minimum below turns into a step of
  // 1. At 75 ms and 44100 Hz the step is about 0.00035, and 3307 such rises multiply up to 10 dB.
  const double per_ms = std::pow(10.0, static_cast<double>(exponent));
  const double step = std::pow(per_ms, q) - 1.0;
  return static_cast<float>(std::min(1.0, step));
}

float attack_coefficient_for(float samples) {
  return static_cast<float>(1.0 - std::pow(0.17, 1.0 / static_cast<double>(std::max(0.001f, samples))));
}

float limiter_envelope_factor(float attack_distortion, float sample_rate) {
  return std::pow(1.0f - attack_distortion, 44100.0f / std::max(1.0f, sample_rate));
}

PeakDetectorTiming peak_detector_timing(float peak_smoothing_ms, float peak_bass_hz, float sample_rate) {
  PeakDetectorTiming t;
  t.smoothing = std::pow(kHalfPower, 1.0f / (0.001f * peak_smoothing_ms * sample_rate));
  t.coefficient_cap = 1.0f - t.smoothing;
  t.coefficient_step = 0.005f * t.coefficient_cap;
  // A quarter period of the bass frequency decays to half power: 100 Hz at 48000 Hz takes 120
  // samples.
  t.bass = std::pow(kHalfPower, 4.0f * peak_bass_hz / sample_rate);
  return t;
}

int rms_half_window(float rms_block_ms, float sample_rate, int block_length) {
  float h = rms_block_ms * 0.0005f * sample_rate;
  if (!(h >= 1.0f)) h = 1.0f;  // NaN too
  const float limit = static_cast<float>(block_length / 2);
  // Rounded up to a multiple of 8, and clamped in float before the conversion.
  const float rounded = std::min(h + 7.0f, limit + 8.0f);
  // Adding 7 and clearing the low three bits rounds up: 5 ms at 44100 Hz gives 110.25, then 117,
  // then 112.
  const int window = static_cast<int>(rounded) & ~7;
  return std::min(window, block_length / 2);
}

float compressor_level_correction(float density, float ratio, float feedback) {
  const float d = std::max(0.01f, density);
  const float r = ratio;
  float g;
  if (r < 2.0f) {
    g = (r - 1.0f) * 0.16666667f;
  } else if (r < 4.0f) {
    g = (r - 2.0f) * 0.083333336f + 0.16666667f;
  } else if (r < 8.0f) {
    g = (r - 4.0f) * 0.025f + 0.33333334f;
  } else {
    g = 0.5f - 0.5f / r;
  }
  const float e = 1.0f / std::max(1.0f, r) + g * feedback * feedback;
  // 0.05 x 8.685889 turns the natural logarithm into log10, so this is d^e. Ratio 4 with feedback
  // 1 gives e = 0.25 + 0.333, and density 2 then returns about 0.67.
  const float level = std::pow(10.0f, 0.05f * std::log(d) * 8.685889f * e);
  return 1.0f / level;
}

BandKernelTiming compute_band_kernel_timing(const BandKernelTimingSettings& s) {
  BandKernelTiming t;
  const float rate = s.sample_rate;
  const float d = std::max(s.aggressiveness, 0.01f);
  const float release = s.release_ms * s.release_time_factor * (1.0f / d);
  const float fast_release = release / s.fast_release_speedup;
  const float hold = s.soft_release_start_ms * s.hold_time_factor * (1.0f / d);
  const float attack_samples =
      std::max(0.001f, (s.attack_ms / std::max(s.attack_time_divisor, 0.01f)) * s.attack_time_factor * 0.001f * rate);
  t.main_attack_coeff = attack_coefficient_for(attack_samples);
  const float fast_attack_samples = std::max(0.001f, s.fast_attack_ms * 0.001f * rate);
  t.fast_attack_coeff = attack_coefficient_for(fast_attack_samples);
  const float knee = std::pow(10.0f, 0.05f * std::max(0.0f, s.knee_db));
  const float m = std::max(0.01f, s.threshold) * s.threshold_scale * s.detection_scale;
  // The knee edges lie equally far from the threshold in dB: 0.5 dB around 8192 gives about 7734
  // and 8677.
  t.knee_low = m * (1.0f / knee);
  t.knee_high = m / (1.0f / knee);
  t.threshold = m;
  const float c = s.continuous_release;
  const float main_step = release_step_for(release, rate);
  // The continuous share and the remainder always add up to the full release step, so this setting
  // moves release between them without changing its total speed.
  t.main_continuous_step = c * main_step;
  t.main_release_step = main_step * (1.0f - c);
  const float fast_step = release_step_for(fast_release, rate);
  t.fast_continuous_step = c * fast_step;
  t.fast_release_step = fast_step * (1.0f - c);
  t.limiter_release_factor = 1.0f + release_step_for(s.limiter_max_release_ms, rate);
  t.output_gain = s.density * s.drive * s.output_level * s.level_correction;
  t.gate_scale = s.gate_level > 0.0f ? 1.0f / s.gate_level : 1e12f;
  // Steps of this size reach 1 after the hold time, 1102.5 samples for 25 ms at 44100 Hz; a zero
  // hold gets there in one.
  t.hold_step = hold == 0.0f ? 1.0f : (1000.0f / hold) / rate;
  return t;
}

}  // namespace kalvora
