#pragma once
// The tables the gain kernel reads instead of evaluating powers per sample:
// the four ratio-indexed attack and release curves and the static
// compressor curve, with their lookups.

#include <algorithm>
#include <cstdint>

#include "dsp/dynamics/band_kernel_records.h"

namespace kalvora {

// Past the table's last entry pair the attack line keeps falling and, far
// enough out, reaches zero. Where it does, the attack factor is this share
// (about -42 dB) so that the gain stays positive; wherever the line is still
// above zero it applies unchanged.
inline constexpr float kAttackFactorFloor = 1.0f / 128.0f;

// Rebuild a curve when its gamma or its coefficient differs from the values it
// was built from (a NaN always differs). Return whether it was rebuilt.
bool refresh_attack_curve(GainCurveTable& table, float gamma, float coefficient);
bool refresh_release_curve(GainCurveTable& table, float gamma, float coefficient);

// Rebuild both static curves when the knee factor, slope or threshold changed.
// knee_factor = 10^(-"Knee"/20), slope = 1 - 1/max(1, "Ratio").
bool refresh_static_curves(BandKernelShared& shared, float knee_factor, float slope, float threshold);

// Curve value at position 64 x ratio. The index stops at 638 (NaN and
// negative positions too), so positions past 639 continue the last segment.
inline float gain_curve_value(const float* table, float position) {
  const int32_t index = (position >= 0.0f && position < 638.0f) ? static_cast<int32_t>(position) : 638;
  const float fraction = position - static_cast<float>(index);
  return table[index] + fraction * (table[index + 1] - table[index]);
}

// Attack factor at position 64 x gain / target: the curve value, or
// kAttackFactorFloor where the continued line is at or below zero. A
// position that is not a number still gives a factor that is not a number.
inline float attack_factor(const float* table, float position) {
  const float factor = gain_curve_value(table, position);
  return factor <= 0.0f ? kAttackFactorFloor : factor;
}

// Static curve value at position 128 x level ratio (0 to 129).
inline float static_curve_value(const float* table, float position) {
  if (!(position >= 0.0f)) position = 0.0f;
  position = std::min(position, 129.0f);
  const int32_t index = std::min(static_cast<int32_t>(position), 128);
  const float fraction = position - static_cast<float>(index);
  return (1.0f - fraction) * table[index] + fraction * table[index + 1];
}

}  // namespace kalvora
