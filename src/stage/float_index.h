#pragma once
// The one conversion from a computed float to an array index. Settings are
// not clamped on load and audio can go non-finite, so any value may arrive
// here: a value beyond the range lands in its nearest end, NaN in a bin the
// caller names, and no value reaches an undefined integer conversion.

#include <cstdint>

namespace kalvora {

// trunc(value) limited to [lowest, highest]; NaN gives `nan_bin`.
constexpr int32_t float_index(double value, int32_t lowest, int32_t highest, int32_t nan_bin) {
  if (value != value) return nan_bin;
  if (!(value < static_cast<double>(highest))) return highest;
  if (!(value > static_cast<double>(lowest))) return lowest;
  return static_cast<int32_t>(value);
}

// As above, NaN giving `lowest`.
constexpr int32_t float_index(double value, int32_t lowest, int32_t highest) {
  return float_index(value, lowest, highest, lowest);
}

}  // namespace kalvora
