// Envelope limiter of the stereo stages: short blocks untouched, a block
// limited against itself unchanged, energy the reference lacks removed.

#include "dsp/fft/stereo_fft_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/fft/stereo_stage_rig.h"

namespace kalvora {
namespace {

using stereo_test::kStride;
using stereo_test::StereoRig;
using stereo_test::tone;

// Correlation of a plane with a unit sine and cosine at `hz`: the amplitude of
// that component.
double component_amplitude(const float* x, int32_t n, double hz) {
  double c = 0.0, s = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const double a = 2.0 * 3.14159265358979 * hz * k / 44100.0;
    c += x[k] * std::cos(a);
    s += x[k] * std::sin(a);
  }
  return 2.0 * std::sqrt(c * c + s * s) / n;
}

TEST(StereoFftCore, BlocksBelowTheFrameOrderAreLeftExactly) {
  StereoRig rig(7);
  StereoFftCore core(rig.workspace);
  core.limit_enabled = 1;
  std::vector<float> block(2 * kStride), reference(2 * kStride, 0.0f);
  for (int32_t k = 0; k < 128; ++k) block[k] = block[kStride + k] = static_cast<float>(tone(1000.0, 5000.0, k));
  const std::vector<float> before = block;
  core.limit_block(rig.pool.get(), block.data(), reference.data(), 7, 256, 256);
  EXPECT_EQ(block, before);
  EXPECT_EQ(rig.pool->claimed_count(), 0);
}

// Limited against itself, every gain stays 1: the block comes back (the small
// Nyquist leakage of each frame aside), exactly at its two end samples.
TEST(StereoFftCore, ABlockLimitedAgainstItselfComesBack) {
  for (int32_t order : {8, 10, 12}) {
    StereoRig rig(order);
    StereoFftCore core(rig.workspace);
    core.limit_enabled = 1;
    const int32_t n = 1 << order;
    std::vector<float> block(2 * kStride);
    for (int32_t k = 0; k < n; ++k) {
      block[k] = static_cast<float>(tone(3000.0, 440.0, k) + tone(800.0, 7000.0, k));
      block[kStride + k] = static_cast<float>(tone(2000.0, 660.0, k) - tone(500.0, 3100.0, k));
    }
    const std::vector<float> reference = block;
    core.limit_block(rig.pool.get(), block.data(), reference.data(), order, n / 4, n / 4);
    double worst = 0.0;
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t k = 0; k < n; ++k)
        worst = std::max(worst, std::fabs(static_cast<double>(block[c * kStride + k]) - reference[c * kStride + k]));
    // Against a peak of 3800 the removed Nyquist components stay within a
    // few units; a wrong window or hop would leave errors of hundreds.
    EXPECT_LT(worst, 12.0) << order;
    EXPECT_EQ(block[0], reference[0]);
    EXPECT_EQ(block[n - 1], reference[n - 1]);
    EXPECT_EQ(rig.pool->claimed_count(), 0);
  }
}

// A tone that the processing added where the reference is silent is taken
// down; with the limiting off it passes.
TEST(StereoFftCore, AddedEnergyAboveTheReferenceEnvelopeIsRemoved) {
  for (const bool enabled : {true, false}) {
    StereoRig rig(11);
    StereoFftCore core(rig.workspace);
    core.limit_enabled = enabled ? 1 : 0;
    const int32_t n = 2048;
    std::vector<float> block(2 * kStride), reference(2 * kStride);
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t k = 0; k < n; ++k) {
        reference[c * kStride + k] = static_cast<float>(tone(3000.0, 500.0, k));
        block[c * kStride + k] = reference[c * kStride + k] + static_cast<float>(tone(1000.0, 12000.0, k));
      }
    core.limit_block(rig.pool.get(), block.data(), reference.data(), 11, 256, 256);
    const double added = component_amplitude(block.data() + 512, 1024, 12000.0);
    const double kept = component_amplitude(block.data() + 512, 1024, 500.0);
    EXPECT_NEAR(kept, 3000.0, 60.0);
    if (enabled)
      EXPECT_LT(added, 10.0);
    else
      EXPECT_NEAR(added, 1000.0, 20.0);
  }
}

}  // namespace
}  // namespace kalvora
