#include "dsp/clipper/airy_highs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

// A 256-point frame curve: strong bins (20000) at even k, weak (2000) at odd k.
std::vector<float> comb_curve(int end, float strong, float weak) {
  std::vector<float> curve(2 * (end + 1));
  for (int k = 0; k <= end; ++k) curve[2 * k] = curve[2 * k + 1] = k % 2 ? weak : strong;
  return curve;
}

TEST(AiryHighsLift, WeakBinsBetweenStrongOnesRiseToTheCeiling) {
  auto curve = comb_curve(128, 20000.0f, 2000.0f);
  const auto before = curve;
  AiryHighsLift airy;
  // airy short 0.5: amount 6, ceiling sqrt(0.5); the ramp (0.1 per bin from
  // bin 8) is complete at bin 17.
  airy.lift(8, 128, 0.1f, 2, curve.data(), 1.0f, AiryHighsSettings{0.5f, 0.0f, 0.0f, 44100.0f});
  const float ceiling = 2000.0f * (1.0f + std::sqrt(0.5f));
  // Bin 15, r = 0.8: its level (3/4 of the measured 1875, times 6) is far
  // above, so the ramped ceiling binds.
  EXPECT_NEAR(curve[2 * 15], 2000.0f * (1.0f + std::sqrt(0.5f) * 0.8f), 0.01f);
  for (int k = 0; k <= 128; ++k) {
    EXPECT_EQ(curve[2 * k], curve[2 * k + 1]) << k;
    EXPECT_LE(curve[2 * k], before[2 * k] * (1.0f + std::sqrt(0.5f)) * 1.000001f) << k;
    if (k < 8 || k > 126 || k % 2 == 0) {
      EXPECT_EQ(curve[2 * k], before[2 * k]) << k;
    } else if (k >= 17) {
      EXPECT_FLOAT_EQ(curve[2 * k], ceiling) << k;
    } else {
      EXPECT_GE(curve[2 * k], 2000.0f) << k;
    }
  }
}

TEST(AiryHighsLift, CasesThatLeaveTheCurveUnchanged) {
  struct Case {
    const char* what;
    int end;
    float strong;
    AiryHighsSettings settings;
    float multiplier;
  };
  const Case cases[] = {
      {"no multipliers", 128, 20000.0f, {0.0f, 0.0f, 0.0f, 44100.0f}, 1.0f},
      {"multiplier 0", 128, 20000.0f, {0.5f, 0.5f, 0.0f, 44100.0f}, 0.0f},
      {"quiet highs", 128, 8000.0f, {0.5f, 0.0f, 0.0f, 44100.0f}, 1.0f},  // mean 5000
      {"block of 2048", 1024, 20000.0f, {0.5f, 0.5f, 0.0f, 44100.0f}, 1.0f},
      {"negative setting", 128, 20000.0f, {-3.0f, 0.0f, 0.0f, 44100.0f}, 1.0f},
  };
  for (const auto& c : cases) {
    auto curve = comb_curve(c.end, c.strong, 2000.0f);
    const auto before = curve;
    AiryHighsLift airy;
    airy.lift(c.end / 16, c.end, 0.1f, 2, curve.data(), c.multiplier, c.settings);
    EXPECT_EQ(curve, before) << c.what;
  }
}

TEST(AiryHighsLift, WholeBlockUsesTheLongMultiplierAndStaysFinite) {
  const int end = 2048;
  auto curve = comb_curve(end, 30000.0f, 100.0f);
  AiryHighsLift airy;
  airy.lift(end / 16, end, 0.05f, 8, curve.data(), 1.0f, AiryHighsSettings{0.0f, 2.0f, 1.0f, 48000.0f});
  bool lifted = false;
  for (int k = 0; k <= end; ++k) {
    ASSERT_TRUE(std::isfinite(curve[2 * k])) << k;
    EXPECT_LE(curve[2 * k], (k % 2 ? 100.0f : 30000.0f) * 2.0f * 1.000001f) << k;  // 1 + sqrt(2 / 2)
    lifted = lifted || curve[2 * k] > 100.0f * 1.5f;
  }
  EXPECT_TRUE(lifted);
}

// The segments' peaks and histogram entries run sixteen or eight bins a
// step: every width must give the plain loops' curve bit for bit, with a
// NaN, infinite, zero and negative limit and a run of NaN among the measured
// bins (below the highs whose mean decides whether there is a lift at all).
TEST(AiryHighsLift, EveryVectorWidthGivesThePlainLoopsCurve) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const int end : {128, 512, 2048}) {
    std::vector<float> curve(2 * (end + 1));
    uint32_t state = static_cast<uint32_t>(end);
    for (int k = 0; k <= end; ++k) {
      state = state * 1664525u + 1013904223u;
      curve[2 * k] = curve[2 * k + 1] = 1000.0f + static_cast<float>(state >> 17);
    }
    const float specials[] = {nan, inf, 0.0f, -5.0f, -0.0f};
    for (int i = 0; i < 5; ++i) {
      const int k = end / 16 + 3 + 7 * i;
      curve[2 * k] = curve[2 * k + 1] = specials[i];
    }
    // A run of NaN that fills most of a segment: its entries decide the level.
    for (int k = end / 16 + 4; k <= end / 8 + 4; ++k) curve[2 * k] = curve[2 * k + 1] = nan;
    const AiryHighsSettings settings{0.5f, 0.5f, 1.0f, 44100.0f};
    limit_vector_width(128);
    std::vector<float> plain = curve;
    AiryHighsLift().lift(end / 16, end, 0.1f, 8, plain.data(), 1.0f, settings);
    ASSERT_NE(std::memcmp(plain.data(), curve.data(), sizeof(float) * curve.size()), 0) << end << ": no lift";
    for (const int width : test::vector_widths_run_here({256, 512})) {
      limit_vector_width(width);
      std::vector<float> wide = curve;
      AiryHighsLift().lift(end / 16, end, 0.1f, 8, wide.data(), 1.0f, settings);
      limit_vector_width(512);
      EXPECT_EQ(std::memcmp(wide.data(), plain.data(), sizeof(float) * curve.size()), 0) << end << " " << width;
    }
  }
}

}  // namespace
}  // namespace kalvora
