/*
 * Fills the gain kernel's lookup tables, so that powers and logarithms are computed only when a
 * setting changes. Each refresh function compares its settings with those stored beside the table
 * and returns false on a match; otherwise it stores the new settings and rewrites the values in
 * place. The attack and release curves share one builder and differ in head value and entry
 * formula.
 */
#include "dsp/dynamics/gain_curves.h"

#include <cmath>

namespace kalvora {

namespace {

constexpr int32_t kCurveHead = 64;
constexpr float kGammaFloor = 1e-6f;

bool curve_is_current(const GainCurveTable& table, float gamma, float coefficient) {
  return table.gamma_key == gamma && table.coefficient_key == coefficient;
}

// Index 64 stands for ratio 1, and the entries below it hold the constant head. From there the
// formula gets (ratio - 1)^(1 / gamma): with gamma 0.5, index 96 is ratio 1.5 and its power 0.5^2
// = 0.25, which a coefficient of 2 turns into an attack factor of 1 / 1.5 or a release value of
// 0.5.
template <class Entry>
void rebuild_curve(GainCurveTable& table, float gamma, float coefficient, float head, Entry entry) {
  table.gamma_key = gamma;
  table.coefficient_key = coefficient;
  // The floor keeps the exponent finite and positive for a zero or negative gamma, so excess 0
  // gives power 0 and the curve meets its head without a step.
  const float exponent = 1.0f / std::max(gamma, kGammaFloor);
  std::fill(table.values.begin(), table.values.begin() + kCurveHead, head);
  for (int32_t j = 0; j < kGainCurveLength - kCurveHead; ++j) {
    const float excess = static_cast<float>(j) * 0.015625f;
    table.values[kCurveHead + j] = entry(std::pow(excess, exponent));
  }
}

}  // namespace

bool refresh_attack_curve(GainCurveTable& table, float gamma, float coefficient) {
  if (curve_is_current(table, gamma, coefficient)) return false;
  // The denominator is rounded once, as one fused multiply-add.
  rebuild_curve(table, gamma, coefficient, 1.0f,
                [coefficient](float p) { return 1.0f / std::fma(coefficient, p, 1.0f); });
  return true;
}

bool refresh_release_curve(GainCurveTable& table, float gamma, float coefficient) {
  if (curve_is_current(table, gamma, coefficient)) return false;
  rebuild_curve(table, gamma, coefficient, 0.0f, [coefficient](float p) { return coefficient * p; });
  return true;
}

bool refresh_static_curves(BandKernelShared& shared, float knee_factor, float slope, float threshold) {
  if (knee_factor == shared.cached_knee_factor && slope == shared.cached_slope &&
      threshold == shared.cached_threshold) {
    return false;
  }
  shared.cached_knee_factor = knee_factor;
  shared.cached_slope = slope;
  shared.cached_threshold = threshold;
  const float k = knee_factor;
  float knee_start = 0.0f;
  float log_scale = 0.0f;
  if (k > 0.0f) {
    knee_start = threshold / k;
    log_scale = (k == 1.0f) ? -1000000.0f : -1.0f / std::log(k);
  } else {
    knee_start = threshold * 1000000.0f;
  }
  const float threshold_reciprocal = 1.0f / threshold;
  for (int32_t i = 0; i < kStaticCurveLength; ++i) {
    const float x = static_cast<float>(i) / 128.0f;
    // Here x is threshold / level. Entry 128 is 1 at any slope, and the kernel also reads it as
    // the gain below the knee.
    shared.static_gain_table()[i] = std::pow(x, slope);
    const float y = knee_start * x;
    const float level = (y == 0.0f) ? -1000000.0f : std::log(y * threshold_reciprocal);
    // v falls from 2 at threshold x k through 1 at the threshold to 0 at threshold / k, where x is
    // 1. With k = 0.5 and slope 0.5, the gain is 1 at x = 0.25 and 0.5^0.5 = 0.71 at x = 1, where
    // the static curve takes over with the same value.
    const float v = std::min(2.0f, std::max(0.0f, 1.0f - level * log_scale));
    const float h = v / 2.0f;
    const float blend = std::pow(h, 1.0f - 0.70710677f * h);
    const float limit = (x == 0.0f) ? 1.0f : k / x;
    const float knee = blend + (1.0f - blend) * k;
    shared.knee_gain_table()[i] = std::pow(limit > knee ? knee : limit, slope);
  }
  return true;
}

}  // namespace kalvora
