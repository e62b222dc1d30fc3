// The kernel's attack and release curves, their lookup past the last entry,
// their rebuild on changed inputs, and the static compressor curve.

#include "dsp/dynamics/gain_curves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kalvora::gain_curves_test {

GainCurveTable attack_curve(float gamma, float coefficient) {
  GainCurveTable table;
  refresh_attack_curve(table, gamma, coefficient);
  return table;
}

GainCurveTable release_curve(float gamma, float coefficient) {
  GainCurveTable table;
  refresh_release_curve(table, gamma, coefficient);
  return table;
}

TEST(GainCurves, AttackCurveWorkedValues) {
  const GainCurveTable half = attack_curve(1.0f, 0.5f);
  for (int i = 0; i <= 64; ++i) EXPECT_EQ(half.values[i], 1.0f) << i;
  EXPECT_FLOAT_EQ(half.values[128], 0.6666667f);
  EXPECT_FLOAT_EQ(half.values[638], 0.18233618f);
  EXPECT_FLOAT_EQ(half.values[639], 0.18207681f);
  EXPECT_FLOAT_EQ(half.values[703], 0.16688396f);
  // Past 639 the last segment continues as a line.
  EXPECT_NEAR(gain_curve_value(half.values.data(), 700.0f), 0.16625527f, 2e-7f);
  EXPECT_EQ(gain_curve_value(half.values.data(), 63.9f), 1.0f);
  EXPECT_FLOAT_EQ(gain_curve_value(half.values.data(), 638.5f), 0.5f * (half.values[638] + half.values[639]));
  EXPECT_FLOAT_EQ(gain_curve_value(half.values.data(), 639.5f),
                  half.values[638] + 1.5f * (half.values[639] - half.values[638]));
  EXPECT_FLOAT_EQ(attack_curve(2.0f, 0.5f).values[320], 0.5f);

  const GainCurveTable quarter = attack_curve(1.0f, 0.25f);
  EXPECT_FLOAT_EQ(quarter.values[128], 0.8f);
  EXPECT_FLOAT_EQ(quarter.values[638], 1.0f / (1.0f + 0.25f * 574.0f / 64.0f));
  EXPECT_FLOAT_EQ(gain_curve_value(quarter.values.data(), 160.0f), 8.0f / 11.0f);
  EXPECT_EQ(gain_curve_value(quarter.values.data(), 64.0f), 1.0f);
  // Ratios 12 and 20 read the continued line, not the formula (0.27, 0.17).
  EXPECT_NEAR(attack_factor(quarter.values.data(), 768.0f), 0.26f, 0.005f);
  EXPECT_NEAR(attack_factor(quarter.values.data(), 1280.0f), 0.07f, 0.005f);
}

TEST(GainCurves, ReleaseCurveWorkedValues) {
  const GainCurveTable curve = release_curve(2.0f, 0.01f);
  for (int i = 0; i <= 64; ++i) EXPECT_EQ(curve.values[i], 0.0f) << i;
  EXPECT_FLOAT_EQ(curve.values[128], 0.01f);
  EXPECT_FLOAT_EQ(curve.values[320], 0.02f);
  EXPECT_FLOAT_EQ(curve.values[96], 0.01f * std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(gain_curve_value(curve.values.data(), 112.0f), 0.01f * std::sqrt(0.75f));
  EXPECT_FLOAT_EQ(release_curve(2.0f, 0.001f).values[320], 0.002f);
}

// Past entry 639 the attack factor is the straight line through entries 638
// and 639 for as long as that line is above zero, however small it gets; only
// where it reaches zero does the floor take over. Coefficient 1 and gamma 1
// (a 0 ms attack): entry 64 + j is 1 / (1 + j / 64), the line crosses zero
// near position 1277.
TEST(GainCurves, AttackFactorFollowsTheContinuedLineUntilZero) {
  const GainCurveTable curve = attack_curve(1.0f, 1.0f);
  const auto entry = [](int j) { return static_cast<float>(1.0 / (1.0 + j / 64.0)); };
  const double at_638 = entry(574);
  const double at_639 = entry(575);
  const auto line = [&](double position) { return at_638 + (position - 638.0) * (at_639 - at_638); };
  for (const float position : {639.0f, 700.0f, 1000.0f, 1200.0f, 1240.0f, 1270.0f}) {
    ASSERT_GT(line(position), 0.0) << position;
    EXPECT_NEAR(attack_factor(curve.values.data(), position), line(position), 2e-7) << position;
  }
  // The worked case: 0.00581 at 1240, below the floor value.
  EXPECT_NEAR(attack_factor(curve.values.data(), 1240.0f), 0.00581, 5e-5);
  EXPECT_LT(attack_factor(curve.values.data(), 1240.0f), kAttackFactorFloor);
  for (const float position : {1280.0f, 1400.0f, 5000.0f}) {
    ASSERT_LE(line(position), 0.0) << position;
    EXPECT_EQ(attack_factor(curve.values.data(), position), kAttackFactorFloor) << position;
  }
}

// Far past the table a steep attack line falls through zero; the factor is
// held at the floor so that a gain stays positive.
TEST(GainCurves, AttackFactorPastTheTableStaysPositive) {
  const GainCurveTable steep = attack_curve(0.5f, 1.0f);
  const float line = gain_curve_value(steep.values.data(), 2000.0f);
  ASSERT_LT(line, 0.0f);
  EXPECT_EQ(attack_factor(steep.values.data(), 2000.0f), kAttackFactorFloor);
  EXPECT_EQ(attack_factor(steep.values.data(), 1e30f), kAttackFactorFloor);
  // Within the table the floor does not act.
  EXPECT_EQ(attack_factor(steep.values.data(), 300.5f), gain_curve_value(steep.values.data(), 300.5f));
  // Positions that are not numbers never form an index outside the table.
  EXPECT_TRUE(std::isnan(gain_curve_value(steep.values.data(), std::nanf(""))));
  EXPECT_FLOAT_EQ(gain_curve_value(steep.values.data(), -5.0f),
                  steep.values[638] - 643.0f * (steep.values[639] - steep.values[638]));
}

TEST(GainCurves, RebuildOnlyWhenAnInputChanges) {
  GainCurveTable table;
  EXPECT_TRUE(refresh_attack_curve(table, 1.0f, 0.5f));
  EXPECT_FALSE(refresh_attack_curve(table, 1.0f, 0.5f));
  EXPECT_TRUE(refresh_attack_curve(table, 1.0f, 0.25f));
  EXPECT_TRUE(refresh_attack_curve(table, 2.0f, 0.25f));
  // Gammas below the floor build the same curve but still count as changed.
  EXPECT_TRUE(refresh_attack_curve(table, 0.0f, 0.25f));
  EXPECT_TRUE(refresh_attack_curve(table, -1.0f, 0.25f));
  EXPECT_FALSE(refresh_attack_curve(table, -1.0f, 0.25f));
  // A value that is not a number never matches its key.
  EXPECT_TRUE(refresh_release_curve(table, std::nanf(""), 0.1f));
  EXPECT_TRUE(refresh_release_curve(table, std::nanf(""), 0.1f));
}

TEST(GainCurves, StaticCurves) {
  BandKernelShared shared;
  // Ratio 1: slope 0, both curves 1 everywhere.
  ASSERT_TRUE(refresh_static_curves(shared, 1.0f / std::pow(10.0f, 0.05f * 1.0f), 0.0f, 8192.0f));
  for (int i = 0; i < kStaticCurveLength; ++i) {
    EXPECT_EQ(shared.static_gain_table()[i], 1.0f) << i;
    EXPECT_EQ(shared.knee_gain_table()[i], 1.0f) << i;
  }
  EXPECT_FALSE(refresh_static_curves(shared, 1.0f / std::pow(10.0f, 0.05f * 1.0f), 0.0f, 8192.0f));

  // Knee 0 dB: the knee curve is 1 up to entry 128 and (128/129)^s at 129.
  const float slope = 1.0f - 1.0f / 3.0f;
  ASSERT_TRUE(refresh_static_curves(shared, 1.0f, slope, 8192.0f));
  for (int i = 0; i <= 128; ++i) EXPECT_EQ(shared.knee_gain_table()[i], 1.0f) << i;
  EXPECT_FLOAT_EQ(shared.knee_gain_table()[129], std::pow(128.0f / 129.0f, slope));
  EXPECT_FLOAT_EQ(shared.static_gain_table()[64], std::pow(0.5f, slope));
  EXPECT_EQ(shared.static_gain_table()[128], 1.0f);
}

}  // namespace kalvora::gain_curves_test
