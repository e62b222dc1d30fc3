// Phase rotator: an all-pass whose phase follows the rotation formula.

#include "dsp/fft/phase_rotator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/fft.h"
#include "settings/filter_group_settings.h"

namespace kalvora {
namespace {

std::complex<double> rotator_bin(const std::vector<float>& y, int32_t n, int32_t k) {
  std::complex<double> sum = 0.0;
  for (int32_t t = 0; t < n; ++t) sum += static_cast<double>(y[t]) * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
  return sum;
}

TEST(FftFilter, RotatorIsAnAllPassWithTheSettledPhase) {
  init_fft_tables();
  StageWorkspace workspace = make_stage_workspace(true);
  PhaseRotatorSettings settings;
  settings.smoothness = 0.0f;  // C = max(a, f) exactly
  const int32_t order = 10, n = 1 << order;
  const float rate = 48000.0f;
  auto filter = std::make_unique<FftFilter>(workspace, &settings);
  filter->sample_rate = rate;
  filter->set_fft_order(order);
  filter->build_response();
  EXPECT_EQ(filter->new_data, 1);
  std::vector<float> planes(6144, 0.0f);
  planes[0] = 1.0f;
  uint8_t order_flag = 0;
  filter->apply(planes.data(), 1, &order_flag);
  for (int32_t k = 1; k < n / 2; k += 5) {
    const double f = k * rate / n;
    const double c = std::max(700.0, f);
    const double turns = 2.0 * 4.0 * (1.0 - 1400.0 / (1400.0 + c - 700.0));
    const std::complex<double> expected = std::polar(1.0, -std::numbers::pi * turns);
    const std::complex<double> h = rotator_bin(planes, n, k);
    ASSERT_NEAR(std::abs(h), 1.0, 1e-4) << k;
    ASSERT_NEAR(std::abs(h - expected), 0.0, 1e-3) << k;
  }

  // No rotations below order 11: transparent.
  settings.rotations = 0.0f;
  filter->new_data = 0;
  filter->build_response();
  EXPECT_EQ(filter->new_data, 1);
  std::vector<float> block(6144, 0.0f);
  for (int32_t t = 0; t < n; ++t) block[t] = static_cast<float>(std::sin(0.3 * t) * 1000.0);
  const std::vector<float> before = block;
  filter->apply(block.data(), 1, &order_flag);
  for (int32_t t = 0; t < n; ++t) ASSERT_NEAR(block[t], before[t], 0.01) << t;
  // Unchanged inputs do not rebuild; values below 1 Hz count as 1 Hz.
  filter->new_data = 0;
  settings.start_frequency = 0.5f;
  filter->build_response();
  EXPECT_EQ(filter->new_data, 1);
  filter->new_data = 0;
  settings.start_frequency = 0.25f;
  filter->build_response();
  EXPECT_EQ(filter->new_data, 0);
  filter.reset();
  free_stage_workspace(workspace);
}

}  // namespace
}  // namespace kalvora
