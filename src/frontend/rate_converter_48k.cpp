#include "frontend/rate_converter_48k.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kalvora {

namespace {
// Independent partial sums, so that the tap loop can run in vector lanes.
constexpr int kLanes = 8;
}  // namespace

void RateConverter48k::set_rates(int32_t input_rate, int32_t output_rate, int32_t base_half_width) {
  if (input_rate > 0 && output_rate > 0) {
    const float ratio = static_cast<float>(input_rate) / static_cast<float>(output_rate);
    cutoff_ = std::min(1.0f, static_cast<float>(output_rate) / static_cast<float>(input_rate));
    step_ = std::max(ratio, 0.001f);
  } else {
    cutoff_ = step_ = 1.0f;
  }
  write_index_ = 0;
  read_position_ = 0.0;
  const double wanted = std::trunc(static_cast<double>(base_half_width) / cutoff_ + 0.5);
  half_width_ = static_cast<int32_t>(std::clamp(wanted, 1.0, static_cast<double>(kMaxHalfWidth)));
  const int32_t n = half_width_;
  const double pi_cutoff = std::numbers::pi * cutoff_;
  for (int32_t l = -n; l <= n; ++l) {
    const size_t tap = static_cast<size_t>(l + n);
    // Flat for |l| <= N/2, falling to 0 at |l| = N.
    const double window = std::sin(std::numbers::pi * std::min(0.5, 1.0 - std::abs(static_cast<double>(l)) / n));
    tap_offset_[tap] = static_cast<float>(l);
    tap_sin_[tap] = static_cast<float>(std::sin(pi_cutoff * l));
    tap_cos_[tap] = static_cast<float>(std::cos(pi_cutoff * l));
    tap_window_[tap] = static_cast<float>(window);
    tap_scaled_window_[tap] = static_cast<float>(window / pi_cutoff);
  }
}

float RateConverter48k::next_output() {
  const int32_t base = static_cast<int32_t>(read_position_);
  const double fraction_exact = read_position_ - base;
  const float fraction = static_cast<float>(fraction_exact);
  const int32_t taps = 2 * half_width_ + 1;
  // sin(pi c (l - f)) = sin(pi c l) cos(pi c f) - cos(pi c l) sin(pi c f);
  // divided by pi c (l - f) it is the sinc of tap l.
  const double shift = std::numbers::pi * cutoff_ * fraction_exact;
  const float shift_sin = static_cast<float>(std::sin(shift));
  const float shift_cos = static_cast<float>(std::cos(shift));
  const float* history = history_.data() + ((base - half_width_) & (kHistorySize - 1));

  // Element-wise first (plain loops the compiler runs in vector lanes), then
  // the sums over independent lanes.
  alignas(32) float weights[kMaxTaps];
  for (int32_t i = 0; i < taps; ++i) {
    const float distance = tap_offset_[i] - fraction;
    // The tap at distance 0 gets the weight of its window (added below).
    const float divisor = distance == 0.0f ? 1.0f : distance;
    weights[i] = (tap_sin_[i] * shift_cos - tap_cos_[i] * shift_sin) * tap_scaled_window_[i] / divisor;
  }
  float weight_lanes[kLanes] = {};
  float value_lanes[kLanes] = {};
  int32_t t = 0;
  for (; t + kLanes <= taps; t += kLanes) {
    for (int k = 0; k < kLanes; ++k) {
      weight_lanes[k] += weights[t + k];
      value_lanes[k] += weights[t + k] * history[t + k];
    }
  }
  double weight_sum = 0.0;
  double value_sum = 0.0;
  for (int k = 0; k < kLanes; ++k) {
    weight_sum += weight_lanes[k];
    value_sum += value_lanes[k];
  }
  for (; t < taps; ++t) {
    weight_sum += weights[t];
    value_sum += weights[t] * history[t];
  }
  if (fraction == 0.0f) {
    // sin(0) / 0 is 1 at the centre tap, whose numerator above was 0.
    const size_t centre = static_cast<size_t>(half_width_);
    weight_sum += tap_window_[centre];
    value_sum += tap_window_[centre] * history[centre];
  }

  read_position_ += step_;
  if (read_position_ >= kHistorySize) read_position_ -= kHistorySize;
  return static_cast<float>(value_sum / weight_sum);
}

}  // namespace kalvora
