// Band processor A's dispatch: the block's coefficients from the settings, the
// six switches, the block geometry and the once-per-block histogram draws.

#include "dsp/dynamics/band_kernel_dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

namespace kalvora::band_kernel_dispatch_test {

BandKernelCoefficients coefficients_for(const BandKernelSettings& settings, float sample_rate = 44100.0f) {
  BandKernelObjectFields fields;
  fields.sample_rate = sample_rate;
  return derive_band_kernel_coefficients(settings, fields, *BandKernelBlock::make(1024, 256));
}

TEST(BandKernelDispatch, ReleaseRiseAndItsShares) {
  BandKernelSettings s;
  s.release = 1000.0f;
  s.gass_mode = 0.0f;
  EXPECT_FLOAT_EQ(coefficients_for(s).arguments.main_release_step, 2.6106749e-5f);

  s.gass_mode = 0.25f;
  const BandKernelCoefficients quarter = coefficients_for(s);
  EXPECT_FLOAT_EQ(quarter.main_continuous_step, 6.5266872e-6f);
  EXPECT_FLOAT_EQ(quarter.arguments.main_release_step, 1.9580062e-5f);
  EXPECT_EQ(1.0f + quarter.main_continuous_step, 1.0000066f);

  s.gass_mode = 1.0f;
  const BandKernelCoefficients full = coefficients_for(s);
  EXPECT_EQ(full.arguments.main_release_step, 0.0f);
  EXPECT_EQ(full.arguments.fast_release_step, 0.0f);
  EXPECT_FLOAT_EQ(full.main_continuous_step, 2.6106749e-5f);

  // A release time of 0 gives the largest rise, a doubling per sample; an
  // attack time of 0 the coefficient 1.
  s.release = 0.0f;
  s.attack = 0.0f;
  s.gass_mode = 0.0f;
  const BandKernelCoefficients instant = coefficients_for(s);
  EXPECT_EQ(instant.arguments.main_release_step, 1.0f);
  EXPECT_EQ(instant.arguments.main_attack_coeff, 1.0f);
}

TEST(BandKernelDispatch, PerCallValues) {
  BandKernelSettings s;
  s.limiter_attack_distortion = 0.01f;
  s.gate_level = 0.0f;
  s.soft_release_start = 0.0f;
  s.look_ahead_time = 1.0f;
  const BandKernelCoefficients c = coefficients_for(s, 48000.0f);
  EXPECT_NEAR(1.0f - c.envelope_release, 0.9908088f, 1e-7f);
  EXPECT_EQ(c.arguments.gate_scale, 999999995904.0f);
  EXPECT_EQ(c.arguments.hold_step, 1.0f);
  EXPECT_EQ(c.look_ahead_samples, 48);

  struct LookAhead {
    float ms;
    float rate;
    int32_t samples;
  };
  for (const LookAhead& row : std::array<LookAhead, 5>{{{1.0f, 44100.0f, 44},
                                                        {0.5f, 44100.0f, 22},
                                                        {4.0f, 48000.0f, 192},
                                                        {0.01f, 44100.0f, 0},
                                                        {1e9f, 44100.0f, kGainTrackLength}}}) {
    s.look_ahead_time = row.ms;
    EXPECT_EQ(coefficients_for(s, row.rate).look_ahead_samples, row.samples) << row.ms;
  }
  s.look_ahead_time = std::nanf("");
  EXPECT_EQ(coefficients_for(s).look_ahead_samples, 0);
}

TEST(BandKernelDispatch, SwitchesFromSettings) {
  struct Row {
    float feedback;
    float gass;
    float speed;
    float to_0db;
    FeedbackMode feedback_mode;
    GassMode gass_mode;
    bool dynamic_release;
  };
  const std::array<Row, 7> rows{{
      {0.5f, 0.25f, 1.0f, 0.0f, FeedbackMode::partial, GassMode::partial, false},
      {1.0f, 1.0f, 1.0f, 0.0f, FeedbackMode::on, GassMode::on, false},
      {0.0f, 0.0f, 0.98f, 0.02f, FeedbackMode::off, GassMode::off, false},
      {0.0f, 0.0f, 0.97f, 0.0f, FeedbackMode::off, GassMode::off, true},
      {0.0f, 0.0f, 1.0f, 0.03f, FeedbackMode::off, GassMode::off, true},
      {0.999f, 0.999f, 0.99f, 0.01f, FeedbackMode::partial, GassMode::partial, false},
      {std::nanf(""), std::nanf(""), std::nanf(""), std::nanf(""), FeedbackMode::partial, GassMode::partial, false},
  }};
  for (const Row& row : rows) {
    BandKernelSettings s;
    s.feedback = row.feedback;
    s.gass_mode = row.gass;
    s.dynamic_release_speed = row.speed;
    s.dynamic_release_to_0db = row.to_0db;
    const KernelFlags flags = coefficients_for(s).flags;
    EXPECT_EQ(flags.feedback_mode, row.feedback_mode) << row.feedback;
    EXPECT_EQ(flags.gass_mode, row.gass_mode) << row.gass;
    EXPECT_EQ(flags.dynamic_release, row.dynamic_release) << row.speed << " " << row.to_0db;
  }
}

TEST(BandKernelDispatch, LookAheadIsForcedBySlopeModeOrTheCaller) {
  BandKernelSettings s;
  s.slope_mode = 1;
  s.look_ahead_time = 0.0f;
  EXPECT_TRUE(kernel_flags_for_call(coefficients_for(s), false).look_ahead);
  s.slope_mode = 0;
  EXPECT_FALSE(kernel_flags_for_call(coefficients_for(s), false).look_ahead);
  EXPECT_TRUE(kernel_flags_for_call(coefficients_for(s), true).look_ahead);
  s.look_ahead_time = 0.5f;
  EXPECT_TRUE(kernel_flags_for_call(coefficients_for(s), false).look_ahead);
}

TEST(BandKernelDispatch, BlockGeometryIsCheckedOnce) {
  EXPECT_TRUE(BandKernelBlock::make(4608, 0).has_value());
  EXPECT_TRUE(BandKernelBlock::make(4096, 4096).has_value());
  EXPECT_EQ(BandKernelBlock::make(4096, 1024)->split(), 3072);
  EXPECT_FALSE(BandKernelBlock::make(4609, 0).has_value());
  EXPECT_FALSE(BandKernelBlock::make(1024, 1025).has_value());
  EXPECT_FALSE(BandKernelBlock::make(1024, -1).has_value());
  EXPECT_FALSE(BandKernelBlock::make(-8, 0).has_value());
}

// The generator and the per-block draws, which follow the channel order of a
// one-thread run: here down in one block and up in the next.
TEST(BandKernelDispatch, HistogramDrawsFollowTheChannelOrder) {
  uint32_t seed = 0;
  EXPECT_EQ(next_histogram_draw(seed), 38u);
  EXPECT_EQ(seed, 2531011u);
  EXPECT_EQ(next_histogram_draw(seed), 7719u);
  EXPECT_EQ(next_histogram_draw(seed), 21238u);
  EXPECT_EQ(next_histogram_draw(seed), 2437u);

  BandKernelShared shared;
  const BandKernelCoefficients c = coefficients_for(BandKernelSettings{});
  refresh_band_kernel_shared(shared, c, 2, true);
  EXPECT_EQ(shared.histogram_draw[1], 38u);
  EXPECT_EQ(shared.histogram_draw[0], 7719u);
  refresh_band_kernel_shared(shared, c, 2, false);
  EXPECT_EQ(shared.histogram_draw[0], 21238u);
  EXPECT_EQ(shared.histogram_draw[1], 2437u);
}

TEST(BandKernelDispatch, SharedRefreshRebuildsOnlyChangedCurves) {
  BandKernelShared shared;
  BandKernelSettings s;
  refresh_band_kernel_shared(shared, coefficients_for(s), 1, false);
  const GainCurveTable main_attack = shared.main_attack_table;
  const GainCurveTable fast_release = shared.fast_release_table;
  EXPECT_EQ(main_attack.gamma_key, s.attack_gamma);

  s.fast_attack = 3.0f;  // only the fast attack coefficient changes
  const BandKernelCoefficients c = coefficients_for(s);
  refresh_band_kernel_shared(shared, c, 1, false);
  EXPECT_EQ(shared.main_attack_table.values, main_attack.values);
  EXPECT_EQ(shared.fast_release_table.values, fast_release.values);
  EXPECT_EQ(shared.fast_attack_table.coefficient_key, c.arguments.fast_attack_coeff);
  EXPECT_FLOAT_EQ(shared.fast_attack_table.values[128], 1.0f / (1.0f + c.arguments.fast_attack_coeff));
}

}  // namespace kalvora::band_kernel_dispatch_test
