#include "dsp/dynamics/band_b_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kalvora {
namespace {

TEST(BandBSetupTest, GainCurveShapes) {
  std::vector<float> t(kBandLoopTableSize);
  // Ratio 1 or below: no compression anywhere, entry 0 included (0^0 = 1).
  build_gain_curve_table(2.0f, 1.0f, t.data());
  for (float v : t) ASSERT_EQ(v, 1.0f);
  build_gain_curve_table(2.0f, 0.5f, t.data());
  for (float v : t) ASSERT_EQ(v, 1.0f);
  // Hard knee and limiting: the gain is min(u, 1), u = threshold / level.
  build_gain_curve_table(1.0f, 1000.0f, t.data());
  for (int i = 0; i < kBandLoopTableSize; ++i) ASSERT_FLOAT_EQ(t[i], std::min(i / 64.0f, 1.0f)) << i;
  // Soft knee of 6 dB, ratio 4: at the threshold the curve is halfway (in
  // log u) between 1/K and 1, raised to 1 - 1/4.
  const float k = std::pow(10.0f, 6.0f / 20.0f);
  build_gain_curve_table(k, 4.0f, t.data());
  EXPECT_NEAR(t[64], std::pow((1.0f + 1.0f / k) / 2.0f, 0.75f), 1e-6f);
  EXPECT_NEAR(t[16], std::pow(0.25f, 0.75f), 1e-6f);  // below the knee: u^(1 - 1/ratio)
  EXPECT_EQ(t[200], 1.0f);                            // above the knee
}

TEST(BandBSetupTest, KneeFactorIsCappedAtFour) {
  BandBSetupSettings s;
  s.knee_db = 0.0f;
  EXPECT_EQ(compute_band_b_setup(s).knee_factor, 1.0f);
  s.knee_db = 12.0f;
  EXPECT_NEAR(compute_band_b_setup(s).knee_factor, 3.981f, 1e-3f);
  s.knee_db = 20.0f;
  EXPECT_EQ(compute_band_b_setup(s).knee_factor, 4.0f);
}

TEST(BandBSetupTest, LimitRamps) {
  EXPECT_EQ(limit_ramp_length(44100.0f, 4.0f), 176);
  EXPECT_EQ(limit_ramp_length(44100.0f, 100.0f), kLimitRampMaxLength);
  EXPECT_EQ(limit_ramp_length(44100.0f, NAN), 0);
  std::vector<float> ramp(kLimitRampSize, -1.0f), grouped(kLimitRampSize, -1.0f);
  build_limit_ramps(8, 64, ramp.data(), grouped.data());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ramp[i], i / 8.0f);
  for (int i = 8; i < 8 + 64 + 32; ++i) ASSERT_EQ(ramp[i], 1.0f) << i;
  const float reversed[8] = {0.375f, 0.25f, 0.125f, 0.0f, 0.875f, 0.75f, 0.625f, 0.5f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(grouped[i], reversed[i]) << i;
  build_limit_ramps(0, 64, ramp.data(), grouped.data());
  for (int i = 0; i < 64 + 29; ++i) ASSERT_EQ(grouped[i], 1.0f) << i;
}

TEST(BandBSetupTest, LevelsFollowThresholdDensityAndKnee) {
  BandBSetupSettings s;
  s.ratio = 1.0f;  // makeup is then 1 / density
  s.density = 2.0f;
  s.threshold = 8192.0f;
  s.knee_db = 6.0f;
  s.detection_type = 1;  // "RMS" scales the threshold by 1.3
  s.threshold_scale = 0.5f;
  s.gate_level = 600.0f;
  s.release_gate_stop = 100.0f;
  s.peak_mode = 3.0f;
  s.limit_level = 8192.0f;
  s.limit_scale = 0.25f;
  const BandBSetup b = compute_band_b_setup(s);
  const BandLoopCoefficients& c = b.coefficients;
  EXPECT_FLOAT_EQ(b.density_makeup, 0.5f);
  EXPECT_FLOAT_EQ(b.threshold_level, 4096.0f * 0.5f * 1.3f);
  EXPECT_FLOAT_EQ(c.level_floor, b.threshold_level / b.knee_factor);
  EXPECT_FLOAT_EQ(c.curve_index_scale, 64.0f * b.threshold_level);
  EXPECT_LE(c.curve_index_scale / c.level_floor, 256.0f * (1.0f + 1e-6f));
  EXPECT_FLOAT_EQ(c.gate_scale, 1.0f / 500.0f);
  EXPECT_FLOAT_EQ(c.peak_mode_negative, 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(c.peak_mode_rebound, -2.0f);
  EXPECT_FLOAT_EQ(c.limit_level, 2048.0f);
  EXPECT_FLOAT_EQ(c.gate_smoothing, std::pow(1.0f - c.release_step, 4.0f));
}

// The two slope terms' ratio is capped: attack over release at 2000,
// release over attack at 25.
TEST(BandBSetupTest, SlopeTermsAreBalanced) {
  const auto ratio_of = [](float attack_ms, float release_ms) {
    BandBSetupSettings s;
    s.attack_ms = attack_ms;
    s.release_ms = release_ms;
    const BandLoopCoefficients c = compute_band_b_setup(s).coefficients;
    // attack_step^2 x E_A over release_step^2 x E_R.
    return (c.attack_rate * c.attack_step) / (c.release_rate * c.release_step);
  };
  EXPECT_NEAR(ratio_of(0.5f, 2000.0f), 2000.0f, 2000.0f * 1e-4f);
  EXPECT_NEAR(ratio_of(4000.0f, 1.0f), 1.0f / 25.0f, 1e-5f);
  const float middle = ratio_of(30.0f, 75.0f);
  EXPECT_GT(middle, 1.0f / 25.0f);
  EXPECT_LT(middle, 2000.0f);
}

}  // namespace
}  // namespace kalvora
