#include "frontend/rate_converter_48k.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kalvora {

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
  for (int32_t l = -n; l <= n; ++l) {
    const double taper = std::min(0.5, 1.0 - std::abs(static_cast<double>(l)) / n);
    window_[static_cast<size_t>(l + n)] = std::sin(std::numbers::pi * taper);
    const double angle = std::numbers::pi * cutoff_ * l;
    tap_sin_[static_cast<size_t>(l + n)] = std::sin(angle);
    tap_cos_[static_cast<size_t>(l + n)] = std::cos(angle);
  }
}

float RateConverter48k::next_output() {
  const int32_t base = static_cast<int32_t>(read_position_);
  const double fraction = read_position_ - base;
  const int32_t n = half_width_;
  const double cutoff = cutoff_;
  // sin(pi c (l - f)) = sin(pi c l) cos(pi c f) - cos(pi c l) sin(pi c f)
  const double shift_sin = std::sin(std::numbers::pi * cutoff * fraction);
  const double shift_cos = std::cos(std::numbers::pi * cutoff * fraction);
  double weight_sum = 0.0;
  double value_sum = 0.0;
  for (int32_t l = -n; l <= n; ++l) {
    const size_t tap = static_cast<size_t>(l + n);
    const double m = (l - fraction) * cutoff;
    const double sinc =
        m == 0.0 ? 1.0 : (tap_sin_[tap] * shift_cos - tap_cos_[tap] * shift_sin) / (std::numbers::pi * m);
    const double weight = sinc * window_[tap];
    weight_sum += weight;
    value_sum += weight * history_[static_cast<size_t>((base + l) & (kHistorySize - 1))];
  }
  read_position_ += step_;
  if (read_position_ >= kHistorySize) read_position_ -= kHistorySize;
  return static_cast<float>(value_sum / weight_sum);
}

}  // namespace kalvora
