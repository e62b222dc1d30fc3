#include "dsp/common/bin_gain_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kalvora {
namespace {

TEST(LimitBinGains, EveryBinEndsAtMostFactorTimesTheReference) {
  const int n = 16;
  std::vector<float> x(n + 2), y(n + 2);
  for (int i = 0; i < n + 2; ++i) {
    x[i] = static_cast<float>((i * 37) % 11) - 5.0f;
    y[i] = static_cast<float>((i * 13) % 7) - 3.0f;
  }
  const auto before = x;
  limit_bin_gains(x.data(), y.data(), n, 0.5f);
  for (int k = 0; k <= n / 2; ++k) {
    const float mx0 = std::hypot(before[2 * k], before[2 * k + 1]);
    const float mx = std::hypot(x[2 * k], x[2 * k + 1]);
    const float my = std::hypot(y[2 * k], y[2 * k + 1]);
    EXPECT_LE(mx, 0.5f * my * (1 + 1e-6f) + 1e-12f) << k;
    EXPECT_NEAR(mx, std::min(mx0, 0.5f * my), 1e-5f) << k;
    // Phase kept.
    EXPECT_NEAR(x[2 * k] * before[2 * k + 1], x[2 * k + 1] * before[2 * k], 1e-4f) << k;
  }
}

TEST(LimitBinGains, ZeroFactorSilentReferenceAndSilentBins) {
  const int n = 8;
  std::vector<float> x = {1, 0, 3, 4, 0, 0, -2, 1, 5, 0};
  const std::vector<float> y = {2, 0, 0, 0, 1, 1, 0, 0, 9, 0};
  auto same = x;
  limit_bin_gains(same.data(), same.data(), n, 1.0f);
  EXPECT_EQ(same, x);
  limit_bin_gains(x.data(), y.data(), n, 1.0f);
  const std::vector<float> expected = {1, 0, 0, 0, 0, 0, 0, 0, 5, 0};
  EXPECT_EQ(x, expected);
  limit_bin_gains(x.data(), y.data(), n, 0.0f);
  for (float v : x) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace kalvora
