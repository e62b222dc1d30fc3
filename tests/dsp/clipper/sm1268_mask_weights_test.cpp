#include "dsp/clipper/sm1268_mask_weights.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kalvora {
namespace {

TEST(Sm1268Mask, AttenuationBreakpoints) {
  struct Case {
    float offset_khz;
    float db;
  };
  // The mask: 0 dB to 74 kHz, 15 dB at 107.5, 30 dB at 124, 40 dB at 152.5, nothing beyond.
  const Case cases[] = {{0.0f, 0.0f},     {74.0f, 0.0f},    {90.75f, 7.5f},   {115.75f, 22.5f},
                        {124.0f, 30.0f},  {138.25f, 35.0f}, {152.5f, 40.0f},  {152.6f, -100.0f},
                        {400.0f, -100.0f}};
  for (const auto& c : cases) EXPECT_NEAR(Sm1268MaskWeights::attenuation_db(c.offset_khz), c.db, 1e-4f) << c.offset_khz;
  // 33.5 x the first slope lands just below 15 dB, so a bin exactly 107.5 kHz
  // off the carrier does not count.
  EXPECT_LT(Sm1268MaskWeights::attenuation_db(107.5f), 15.0f);
}

TEST(Sm1268Mask, BandsAndWeightsAtA192kHzCarrier) {
  // 48 kHz blocks: carrier R = 192 kHz, frames of 128 points at 768 kHz, 6 kHz per bin, carrier at bin 32.
  Sm1268MaskWeights mask;
  mask.build(1, 0.3f, 192000.0f, 4096);
  const float s = mask.kernel_sum();
  // Independent Gaussian sum: c = 63.5, sigma = 0.3 c.
  double sum = 0.0;
  for (int i = 0; i < 128; ++i) sum += std::exp(-0.5 * std::pow((i - 63.5) / (0.3 * 63.5), 2));
  EXPECT_NEAR(s, sum, 1e-3);
  EXPECT_EQ(mask.kernel()[128], 0.0f);

  // Lower band: bins 7 (150 kHz below) to 14 (108 kHz below); upper: 50 to 57.
  EXPECT_EQ(mask.lower_band().start, 0);
  EXPECT_EQ(mask.lower_band().end, 16);
  EXPECT_EQ(mask.upper_band().start, 48);
  EXPECT_EQ(mask.upper_band().end, 64);
  for (int u = 0; u < 64; ++u) {
    const double offset = std::fabs(u * 6.0 - 192.0);
    double a = 0.0;
    if (offset > 107.5 && offset <= 124.0) a = 15.0 + (offset - 107.5) * 15.0 / 16.5;
    if (offset > 124.0 && offset <= 152.5) a = 30.0 + (offset - 124.0) * 10.0 / 28.5;
    const bool counts = a >= 15.0;
    EXPECT_EQ(mask.weights()[u] > 1e-7f, counts) << u;
    if (counts) {
      // A line at the mask (one dB inside) weighs exactly 1.
      const double line = std::pow(10.0, -(a + 1.0) / 20.0) * s / 2.0;
      EXPECT_NEAR(mask.weights()[u] * line * line, 1.0, 1e-4) << u;
    }
  }
}

TEST(Sm1268Mask, LowCarrierRateRunsTheUpperBandToNyquistAndCacheHolds) {
  Sm1268MaskWeights mask;
  mask.build(1, 0.3f, 128000.0f, 2048);  // 4 kHz per bin, carrier at bin 32
  EXPECT_EQ(mask.lower_band().start, 0);
  EXPECT_EQ(mask.lower_band().end, 8);
  EXPECT_EQ(mask.upper_band().start, 56);
  EXPECT_EQ(mask.upper_band().end, 64);

  const float before = mask.weights()[60];
  mask.build(1, 0.3f, 128000.0f, 2048);
  EXPECT_EQ(mask.weights()[60], before);
  mask.build(1, 0.6f, 128000.0f, 2048);
  EXPECT_NE(mask.weights()[60], before);
}

TEST(Sm1268Mask, SineTableAndMonitorPositions) {
  Sm1268MaskWeights mask;
  EXPECT_EQ(mask.sine_table()[0], 0.0f);
  EXPECT_NEAR(mask.sine_table()[1024], 1.0f, 1e-7f);
  EXPECT_NEAR(mask.sine_table()[512], std::sqrt(0.5f), 1e-7f);
  mask.build(1, 0.3f, 192000.0f, 4096);
  // The carrier (u = 122) sits at M/4 = 32; each 5 kHz step moves the
  // position by 32 x 5000 / 768000 bins, so the +-610 kHz view fits the frame.
  EXPECT_EQ(mask.monitor_index(122), 32);
  EXPECT_NEAR(mask.monitor_fraction(122), 0.0f, 1e-5f);
  EXPECT_NEAR(mask.monitor_index(128) + mask.monitor_fraction(128), 33.25f, 1e-4f);
  EXPECT_NEAR(mask.monitor_index(0) + mask.monitor_fraction(0), 32.0f - 122.0f * 32.0f * 5000.0f / 768000.0f, 1e-3f);
  EXPECT_NEAR(mask.monitor_index(244) + mask.monitor_fraction(244), 32.0f + 122.0f * 32.0f * 5000.0f / 768000.0f, 1e-3f);
}

}  // namespace
}  // namespace kalvora
