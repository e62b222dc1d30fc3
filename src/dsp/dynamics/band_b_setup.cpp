/*
 * Turns one block's settings into the numbers and tables that a gain loop and a limit stage read.
 * Attack and release times become per-sample steps and shape exponents; the exponents are balanced
 * against each other, and only then turned into rates and decays. The table and ramp builders work
 * from plain values such as the knee factor, release decay and ramp length, and fill arrays the
 * caller owns. Nothing is kept between calls.
 */
#include "dsp/dynamics/band_b_setup.h"

#include <algorithm>
#include <cmath>

namespace kalvora {

namespace {

struct ShapeExponents {
  float attack;
  float release;
};

// Caps the ratio of the two slope terms (attack over release at 2000, release
// over attack at 25), both tests on the values before either change.
ShapeExponents balance_shape_exponents(ShapeExponents e, float attack_step, float release_step) {
  const float x = release_step * release_step * e.release;
  const float y = attack_step * attack_step * e.attack;
  if (x != 0.0f && y / x > 2000.0f) {
    // Dividing one exponent by s and multiplying the other changes the ratio by s squared, landing
    // it on the cap: a ratio of 8000 gives s = 2 and ends at 2000.
    const float s = std::sqrt(y / x * 0.0005f);
    e.attack /= s;
    e.release *= s;
  }
  if (y != 0.0f && x / y > 25.0f) {
    const float s = std::sqrt(x / y * 0.04f);
    e.attack *= s;
    e.release /= s;
  }
  return e;
}

// Relative per-sample level step for a shaped time t (ms x factor):
// 10^(50 / (t / 6) / rate) - 1, at most 0.999, so a zero time gives 0.999.
float band_b_time_step(float time, float rate) {
  const float e = 50.0f / (time * 0.16666667f) / std::max(1.0f, rate);
  // The 0.999 cap keeps 1 - step positive, which the fractional powers taken of it in the set-up
  // rely on.
  return std::min(0.999f, std::pow(10.0f, e) - 1.0f);
}

}  // namespace

BandBSetup compute_band_b_setup(const BandBSetupSettings& s) {
  BandBSetup out;
  BandLoopCoefficients& c = out.coefficients;
  const float rho = 1.0f / std::max(1.0f, s.ratio);
  const float density = s.density * s.density_drive;
  const float rate = s.sample_rate;

  const float density_db = 8.685889f * std::log(std::max(0.01f, density));
  // Without feedback the share is rho, so the makeup is density^(-1/ratio): density 4 at ratio 2
  // gives 0.5.
  const float makeup_share = rho + 0.5f * s.feedback * s.feedback * (1.0f - rho) * std::sqrt(1.0f - rho);
  out.density_makeup = 1.0f / std::pow(10.0f, makeup_share * density_db / 20.0f);

  const float knee = std::pow(10.0f, s.knee_db / 20.0f);
  out.knee_factor = knee > 4.0f ? 4.0f : knee;

  const float a = 0.25f * s.attack_ms * s.attack_time_factor;
  const float r = 0.4f * s.release_ms * s.release_time_factor / std::max(0.01f, s.aggressiveness);
  // Fades the automatic shapes in as the geometric mean of a and r nears 300. The default settings
  // give a = 7.5, r = 30, mix = 0.05, shape_a = 5 and shape_r = 20, hence factors of 1.2 and 1.95.
  const float mix = std::min(1.0f, std::sqrt(a * r) * 0.0033333334f);
  const float shape_a = s.auto_attack_shape ? 10.0f * std::sqrt(std::max(0.001f, a) / std::max(0.001f, r)) : 1.0f;
  const float shape_r = s.auto_release_shape ? std::max(1.0f, 100.0f / shape_a) : 1.0f;
  out.shape_factor_attack = 1.0f + (std::max(1.0f, shape_a) - 1.0f) * mix;
  out.shape_factor_release = 1.0f + (shape_r - 1.0f) * mix;
  // Both exponents start at 2.5 for a zero time and reach 2.5 x factor x shape once the time is
  // 100 or more.
  ShapeExponents e{
      2.5f + 2.5f * std::min(1.0f, 0.1f * std::sqrt(a)) * (out.shape_factor_attack * s.attack_shape - 1.0f),
      2.5f + 2.5f * std::min(1.0f, 0.1f * std::sqrt(r)) * (out.shape_factor_release * s.release_shape - 1.0f)};

  c.attack_temperature_effect = s.attack_temperature_effect;
  c.attack_temperature_rise = s.attack_temperature_rise;
  c.release_temperature_effect = s.release_temperature_effect;
  c.release_temperature_rise = s.release_temperature_rise;
  c.feedback = s.feedback;

  float threshold = std::max(0.1f, s.threshold / std::max(0.01f, density)) * s.threshold_scale;
  if (s.detection_type == 1) threshold *= 1.3f;
  out.threshold_level = threshold;

  c.max_attack_step = std::pow(10.0f, s.max_attack_speed_db / 20.0f) - 1.0f;
  c.max_release_step = std::pow(10.0f, s.max_release_speed_db / 20.0f) - 1.0f;
  c.attack_step = band_b_time_step(a, rate);
  c.release_step = band_b_time_step(r, rate);
  // At this level u equals the knee factor, the point where the gain curve reaches 1.
  c.level_floor = threshold / out.knee_factor;
  c.gate_smoothing = std::pow(1.0f - c.release_step, s.release_gate_speed);
  c.gate_stop = s.release_gate_stop;
  c.gate_scale = 1.0f / std::max(1.0f, s.gate_level - s.release_gate_stop);

  // Needs both steps, and must precede the rates and decays below, which use the balanced
  // exponents.
  e = balance_shape_exponents(e, c.attack_step, c.release_step);
  c.attack_rate = c.attack_step * e.attack;
  c.attack_rate_inverse = 1.0f / c.attack_rate;
  c.attack_decay = s.attack_decay_switch ? std::pow(1.0f - c.attack_step, e.attack) : 0.0f;
  c.release_blend_offset = s.exponential_release * threshold;
  c.release_blend_weight = 1.0f - s.exponential_release;
  c.peak_mode_negative = 1.0f - 1.0f / std::max(0.1f, s.peak_mode);
  c.peak_mode_rebound = 1.0f - s.peak_mode;
  // Divided by a detector level this gives 64u, the gain curve table's index scale.
  c.curve_index_scale = 64.0f * threshold;
  c.release_rate = c.release_step * e.release;
  c.limit_level = s.limit_level * s.limit_scale;
  c.release_decay = std::pow(1.0f - c.release_step, e.release);
  return out;
}

void build_gain_curve_table(float knee_factor, float ratio, float* table) {
  const float k = knee_factor;
  const float inverse_k = 1.0f / k;
  const float v = ratio > 998.0f ? 1.0f : 1.0f - 1.0f / std::max(1.0f, ratio);
  for (int i = 0; i < kBandLoopTableSize; ++i) {
    const float x = static_cast<float>(i) / 64.0f;
    float y;
    if (x > k) {
      y = 1.0f;
    } else if (x > inverse_k) {
      // Linear in log x, meeting y = x at 1/k and 1 at k; for k = 4, x = 1 gives 0.625. With k = 1
      // this branch is unreachable, so log(k) = 0 never divides.
      y = inverse_k + 0.5f * (1.0f - inverse_k) * (1.0f + std::log(x) / std::log(k));
    } else {
      y = x;
    }
    table[i] = std::pow(y, v);
  }
}

void build_level_shape_table(float release_decay, float* table) {
  // A separate power per entry avoids the rounding drift of a running product.
  for (int i = 0; i < kBandLoopTableSize; ++i) table[i] = std::pow(release_decay, static_cast<float>(i));
}

int limit_ramp_length(float sample_rate, float limit_speed_ms) {
  float g = sample_rate * 0.001f * limit_speed_ms;
  // Clamped in float so that no out-of-range value or NaN is converted.
  if (!(g > 0.0f)) g = 0.0f;
  if (g > static_cast<float>(kLimitRampMaxLength)) g = static_cast<float>(kLimitRampMaxLength);
  return static_cast<int>(g);
}

void build_limit_ramps(int ramp_length, int block_length, float* ramp, float* grouped) {
  // A length of 0 skips the division by g and leaves a ramp of ones.
  const int g = std::clamp(ramp_length, 0, kLimitRampMaxLength);
  const int filled = std::min(kLimitRampSize, g + block_length + 32);
  for (int i = 0; i < g; ++i) ramp[i] = static_cast<float>(i) / static_cast<float>(g);
  for (int i = g; i < filled; ++i) ramp[i] = 1.0f;
  // Only whole groups are written, so up to three trailing entries of grouped keep their old
  // contents. With g = 2 the first group is 1, 1, 0.5, 0.
  for (int m = 0; m + 3 < filled && m < block_length + g + 29; m += 4) {
    grouped[m] = ramp[m + 3];
    grouped[m + 1] = ramp[m + 2];
    grouped[m + 2] = ramp[m + 1];
    grouped[m + 3] = ramp[m];
  }
}

}  // namespace kalvora
