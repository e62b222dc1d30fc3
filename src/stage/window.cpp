/*
 * Builds frame windows whose flanks come from one powered Hann formula, either normalised so that
 * overlapping frames sum to one or left as plain Hann.
 */
#include "stage/window.h"

#include <algorithm>
#include <cmath>

#include "stage/math_constants.h"

namespace kalvora {

namespace {
constexpr float kSampleFloor = 1e-13f;
}  // namespace

// The half-sample offset keeps the angle off zero and makes samples i and n - 1 - i mirror each
// other. A zero or NaN power fails the last comparison and becomes the floor, so the result is
// always positive.
float powered_hann_sample(int i, int n, float exponent) {
  const float angle = static_cast<float>(2 * i + 1) * kPi / static_cast<float>(n);
  const float base = std::max(0.0f, 0.5f - 0.5f * std::cos(angle));
  const float value = std::pow(base, exponent);
  return value > kSampleFloor ? value : kSampleFloor;
}

void make_window(float* window, int length, int flank) {
  if (length <= 0) return;
  flank = std::clamp(flank, 0, length / 2);
  std::fill(window, window + length, 1.0f);
  const int half_flank = flank / 2;
  if (half_flank > 0) {
    const int n = 4 * half_flank;
    // Dividing by the two samples around the flank's centre makes that pair sum to one, so the
    // computed half joins its complement without a step. With length 32 and flank 8, window[28] is
    // computed and window[4] becomes 1 - window[28]; at hop 24 the two overlap and give 1.
    const float centre_sum = powered_hann_sample(half_flank - 1, n, 1.71f) + powered_hann_sample(half_flank, n, 1.71f);
    for (int i = 0; i < half_flank; ++i) window[i] = powered_hann_sample(i, n, 1.71f) / centre_sum;
    for (int j = 0; j < half_flank; ++j)
      window[length - half_flank + j] = powered_hann_sample(3 * half_flank + j, n, 1.71f) / centre_sum;
    for (int j = 0; j < half_flank; ++j) {
      window[flank - 1 - j] = 1.0f - window[length - 1 - j];
      window[length - flank + j] = 1.0f - window[j];
    }
  }
  // An odd flank above 1 has a centre value that the two halves leave out;
  // one half keeps the cross-fade summing to one there.
  if (flank > 1 && (flank & 1)) {
    window[half_flank] = 0.5f;
    window[length - 1 - half_flank] = 0.5f;
  }
}

void make_hann_flank_window(float* values, int length, int flank) {
  if (length <= 0) return;
  flank = std::max(flank, 0);
  for (int i = flank; i < length - flank; ++i) values[i] = 1.0f;
  const int rising = std::min(flank, length);
  // For flank 2 the values rise 0.146, 0.854. A flank longer than the block is cut at the block's
  // end, while the curve still spans twice the full flank.
  for (int i = 0; i < rising; ++i) values[i] = powered_hann_sample(i, 2 * flank, 1.0f);
  for (int i = 0; i < rising; ++i) values[length - 1 - i] = powered_hann_sample(i, 2 * flank, 1.0f);
}

}  // namespace kalvora
