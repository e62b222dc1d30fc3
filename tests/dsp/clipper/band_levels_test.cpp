/*
 * Checks how three band levels are mixed into per-bin clip limits. The crossover weights split a
 * frequency between low, mid and high, and apply_band_levels scales the limits of the whole-block
 * curve and of the short and long frames by the levels so weighted. The curves start filled with
 * 1, so after a call each float is the factor its bin got.
 */
#include "dsp/clipper/band_levels.h"

#include <gtest/gtest.h>

#include <vector>

namespace kalvora {
namespace {

// A curve holds two floats per bin, Nyquist included: 258 for a 256-point frame, 1026 for a
// 1024-point one. The vectors are declared before curves, which takes their data pointers; a
// copied LimitSet would still point into the original.
struct LimitSet {
  explicit LimitSet(int n)
      : block(n + 2, 1.0f),
        frames_256(frames_in_block(n, 256, 128) * 258, 1.0f),
        frames_1024(frames_in_block(n, 1024, 512) * 1026, 1.0f),
        curves{block.data(), n, frames_256.data(), 128, frames_1024.data(), 512} {}
  std::vector<float> block, frames_256, frames_1024;
  ClipLimitCurves curves;
};

TEST(CrossoverWeights3, WeightsFadeLinearlyAndAddUpToOne) {
  struct Case {
    float hz;
    float low, mid, high;
  };
  const Case cases[] = {{0, 1, 0, 0},     {249, 1, 0, 0},       {250, 1, 0, 0},  {375, 0.5f, 0.5f, 0},
                        {500, 0, 1, 0},   {3999, 0, 1, 0},      {5000, 0, 0.5f, 0.5f}, {6000, 0, 0, 1},
                        {20000, 0, 0, 1}};
  for (const auto& c : cases) {
    const CrossoverWeights w = crossover_weights3(1, c.hz);
    EXPECT_NEAR(w.low, c.low, 1e-5f) << c.hz;
    EXPECT_NEAR(w.mid, c.mid, 1e-5f) << c.hz;
    EXPECT_NEAR(w.high, c.high, 1e-5f) << c.hz;
  }
  // 600 bins of 12.5 Hz reach 7487.5 Hz, past both fades (250 to 500 Hz and 4 to 6 kHz).
  for (int k = 0; k < 600; ++k) {
    const CrossoverWeights w = crossover_weights3(k, 12.5f);
    EXPECT_NEAR(w.low + w.mid + w.high, 1.0f, 1e-6f) << k;
  }
}

TEST(ApplyBandLevels, UnitLevelsLeaveEveryLimit) {
  LimitSet set(4096);
  apply_band_levels(set.curves, BandLevels{}, 48000.0f);
  for (float v : set.block) EXPECT_FLOAT_EQ(v, 1.0f);
  for (float v : set.frames_256) EXPECT_FLOAT_EQ(v, 1.0f);
  for (float v : set.frames_1024) EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST(ApplyBandLevels, HighLevelAt48kHz) {
  LimitSet set(4096);
  apply_band_levels(set.curves, BandLevels{1.0f, 1.0f, 0.5f}, 48000.0f);
  // Whole block: b4000 = up8(341) = 344, b6000 = 512.
  for (int k = 0; k < 344; ++k) EXPECT_FLOAT_EQ(set.block[2 * k + 1], 1.0f) << k;
  for (int k = 512; k <= 2048; ++k) EXPECT_FLOAT_EQ(set.block[2 * k], 0.5f) << k;
  // The block fades in half-bin offsets over 512 - 344 + 1 = 169, so its first fading bin is at
  // about 0.9985.
  EXPECT_FLOAT_EQ(set.block[2 * 344], 0.5f + 0.5f * (1.0f - 0.5f / 169.0f));
  // 256-point frames (187.5 Hz per bin): below bin 22 (4125 Hz) unchanged, from 32 up halved.
  const int count = frames_in_block(4096, 256, 128);
  ASSERT_EQ(count, 31);
  for (int f = 0; f < count; ++f) {
    const float* curve = set.frames_256.data() + f * 258;
    for (int k = 0; k < 22; ++k) EXPECT_FLOAT_EQ(curve[2 * k], 1.0f) << f << " " << k;
    // The frames fade by frequency over 2000 Hz: 1875 x 0.0005 = 0.9375 of the way back to 1,
    // which gives 0.96875.
    EXPECT_FLOAT_EQ(curve[2 * 22], 0.5f + 0.5f * (6000.0f - 4125.0f) * 0.0005f);
    for (int k = 32; k <= 128; ++k) EXPECT_FLOAT_EQ(curve[2 * k + 1], 0.5f) << f << " " << k;
  }
  // 1024-point frames (46.875 Hz per bin): the 6 kHz bin is 128.
  const float* last = set.frames_1024.data() + (frames_in_block(4096, 1024, 512) - 1) * 1026;
  EXPECT_FLOAT_EQ(last[2 * 85], 1.0f);   // 3984 Hz
  EXPECT_FLOAT_EQ(last[2 * 128], 0.5f);  // 6000 Hz
  EXPECT_FLOAT_EQ(last[2 * 512], 0.5f);
}

TEST(ApplyBandLevels, LowLevelFadesIntoMidAndShortBlocksSkipLongFrames) {
  LimitSet set(512);
  // No 1024-point frame fits in 512 samples; a real buffer shows whether one is written anyway.
  std::vector<float> long_frame(1026, 1.0f);
  set.curves.frames_1024 = long_frame.data();
  apply_band_levels(set.curves, BandLevels{0.25f, 1.0f, 1.0f}, 48000.0f);
  for (float v : long_frame) EXPECT_EQ(v, 1.0f);
  // b250 = rnd(2.67) = 3, b500 = rnd(5.33) = 5: bins 3, 4 fade with t = 1 - (j + 0.5)/3.
  EXPECT_FLOAT_EQ(set.block[0], 0.25f);
  EXPECT_FLOAT_EQ(set.block[2 * 2], 0.25f);
  // Gives 0.375, and the next bin 0.625.
  EXPECT_FLOAT_EQ(set.block[2 * 3], 1.0f - 0.75f * (1.0f - 0.5f / 3.0f));
  EXPECT_FLOAT_EQ(set.block[2 * 4], 1.0f - 0.75f * (1.0f - 1.5f / 3.0f));
  EXPECT_FLOAT_EQ(set.block[2 * 5], 1.0f);
}

TEST(ApplyBandLevels, TinyBlocksKeepEveryIndexInsideTheCurve) {
  // up8 of a 4-point block's bins would pass Nyquist; the curve has 3 bins.
  std::vector<float> block(6 + 8, 1.0f);
  // The curve's six floats are followed by eight guard floats that must stay 1. Equal levels make
  // 0.5 the answer for any mix of weights.
  ClipLimitCurves curves{block.data(), 4, nullptr, 0, nullptr, 0};
  apply_band_levels(curves, BandLevels{0.5f, 0.5f, 0.5f}, 8000.0f);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(block[i], 0.5f) << i;
  for (int i = 6; i < 14; ++i) EXPECT_EQ(block[i], 1.0f) << i;
}

}  // namespace
}  // namespace kalvora
