#include "dsp/common/emphasis_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kalvora {
namespace {

// |H| = sqrt(1 + (2 pi f tau)^2): sqrt 2 at the corner 1 / (2 pi tau).
TEST(EmphasisCurveTest, EmphasisMagnitudeFollowsTheTimeConstant) {
  struct Case {
    int32_t mode;
    double tau;
    double corner_hz;
  };
  for (const Case c : {Case{kEmphasis50us, 50e-6, 3183.1}, Case{kEmphasis75us, 75e-6, 2122.1}}) {
    SCOPED_TRACE(c.mode);
    const EmphasisConstants k = emphasis_constants(false, false, 0.0f, c.mode);
    EXPECT_NEAR(emphasis_magnitude(k, static_cast<float>(c.corner_hz)), std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(k.corner_hz, c.corner_hz, 0.05);
    for (const double f : {0.0, 100.0, 1000.0, 5000.0, 15000.0}) {
      const double w = 2.0 * M_PI * f * c.tau;
      EXPECT_NEAR(emphasis_magnitude(k, static_cast<float>(f)), std::sqrt(1.0 + w * w), 1e-4 * std::sqrt(1.0 + w * w));
    }
  }
  // Custom 75 us equals the slot's 75 us; no emphasis is flat.
  const EmphasisConstants custom = emphasis_constants(false, true, 75.0f, 5);
  EXPECT_NEAR(emphasis_magnitude(custom, 2122.066f), std::sqrt(2.0), 1e-4);
  EXPECT_NEAR(emphasis_magnitude(emphasis_constants(false, false, 0.0f, 7), 15000.0f), 1.0, 1e-6);
  // The modified 75 us form: a pole near 8.7 kHz flattens the top.
  const EmphasisConstants am = emphasis_constants(true, false, 0.0f, 0);
  EXPECT_NEAR(emphasis_magnitude(am, 20000.0f), std::sqrt((1 + 2.220661e-7 * 4e8) / (1 + 1.3210964e-8 * 4e8)), 1e-3);
}

// The weighting tables at their points and halfway along a segment.
TEST(EmphasisCurveTest, WeightingTablesHitTheirPoints) {
  struct Point {
    float hz;
    double bass;
    double treble;
  };
  const Point points[] = {
      {0, 0.02, 1.0},     {10, 0.063, 1.0},    {20, 0.224, 1.0},  {30, 0.4, 1.0},     {40, 0.53, 1.0},
      {50, 0.631, 1.0},   {60, 0.724, 1.0},    {80, 0.794, 1.0},  {100, 0.861, 1.0},  {200, 0.966, 1.0},
      {300, 1.0, 1.0},    {400, 1.0, 1.0},     {500, 1.0, 1.03},  {750, 1.0, 1.1},    {1000, 1.0, 1.23},
      {1500, 1.0, 1.35},  {2000, 1.0, 1.43},   {3000, 1.0, 1.51}, {4000, 1.0, 1.57},  {12000, 1.0, 1.57},
      {5, 0.0415, 1.0},   {150, 0.9135, 1.0},  {250, 0.983, 1.0}, {625, 1.0, 1.065},  {3500, 1.0, 1.54},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.hz);
    EXPECT_NEAR(bass_weight(p.hz), p.bass, 1e-5);
    EXPECT_NEAR(treble_weight(p.hz), p.treble, 1e-5);
  }
}

TEST(EmphasisCurveTest, GainTableCombinesWeightingAndEmphasis) {
  const int32_t n = 1024;
  const float rate = 48000.0f;
  std::vector<float> gains(n / 2);
  // Custom 0 us with only the bass table: the table is B(f).
  EmphasisCurveOptions bass_only;
  bass_only.loudness_weighting = bass_only.bass_weighting = true;
  build_emphasis_gains(emphasis_constants(false, true, 0.0f, 0), bass_only, rate, n, nullptr, gains.data());
  for (int i : {0, 1, 3, 6, 100}) EXPECT_NEAR(gains[i], bass_weight(i * rate / n), 1e-6) << i;

  // Emphasis alone, and its inverse for de-emphasis.
  const EmphasisConstants k50 = emphasis_constants(false, false, 0.0f, kEmphasis50us);
  EmphasisCurveOptions pre, de;
  de.emphasise = false;
  build_emphasis_gains(k50, pre, rate, n, nullptr, gains.data());
  const float f = 68 * rate / n;
  EXPECT_NEAR(gains[68], emphasis_magnitude(k50, f), 1e-6);
  build_emphasis_gains(k50, de, rate, n, nullptr, gains.data());
  EXPECT_NEAR(gains[68], 1.0f / emphasis_magnitude(k50, f), 1e-6);

  // Head and bass weighting divided by the emphasis, plus a +6 dB curve.
  EmphasisCurveOptions both;
  both.loudness_weighting = both.bass_weighting = both.head_weighting = both.deemphasise_weighting = true;
  std::vector<float> curve(n / 2, 6.0f);
  build_emphasis_gains(k50, both, rate, n, curve.data(), gains.data());
  const double six_db = std::pow(10.0, 0.3);
  EXPECT_NEAR(gains[2], bass_weight(2 * rate / n) / emphasis_magnitude(k50, 2 * rate / n) * six_db, 1e-5);
  EXPECT_NEAR(gains[68], treble_weight(f) / emphasis_magnitude(k50, f) * six_db, 1e-5);
}

}  // namespace
}  // namespace kalvora
