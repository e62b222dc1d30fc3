/*
 * Checks resampling of a block by 2 or 4 through its spectrum, in one buffer that holds the short
 * block before upsampling and after downsampling. Upsampling divides the level by the factor and
 * downsampling multiplies it back, so only the pair together keeps the level. The order passed is
 * the power of two of the short block, and the transforms need FFT plans built before the tests
 * run.
 */
#include "dsp/common/fft_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/fft.h"
#include "support/spectral_interpolation.h"

namespace kalvora {
namespace {

std::vector<float> sine(int n, double cycles_per_sample, double amplitude, double phase = 0.3) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * cycles_per_sample * i + phase));
  return x;
}

// Noise, so that every bin up to the Nyquist one carries something.
TEST(Upsample, MatchesZeroPaddedSpectralInterpolation) {
  for (int factor : {2, 4}) {
    const int n = 256;
    std::vector<float> x(n);
    uint32_t seed = 7;
    for (float& v : x) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<float>(seed >> 8) / 16777216.0f * 20000.0f - 10000.0f;
    }
    const std::vector<double> expected = test::zero_padded_interpolation(x, factor);
    // The 8 spare floats leave room for a spectrum: a real transform of N samples has N / 2 + 1
    // complex bins, so N + 2 floats, two more than the block itself.
    std::vector<float> buffer(factor * n + 8, 0.0f);
    std::copy(x.begin(), x.end(), buffer.begin());
    ASSERT_TRUE(upsample_in_place(buffer.data(), factor, 8, nullptr));
    for (int j = 0; j < factor * n; ++j) ASSERT_NEAR(buffer[j], expected[j], 0.02) << factor << " " << j;
  }
}

class UpDownTest : public ::testing::TestWithParam<int> {};

TEST_P(UpDownTest, UpThenDownReturnsTheBlock) {
  const int factor = GetParam();
  const int order = 9;
  const int n = 1 << order;
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.05f * i) * 3000.0f + std::cos(0.71f * i) * 500.0f;
  std::vector<float> buffer(factor * n + 8, 0.0f);
  std::copy(x.begin(), x.end(), buffer.begin());
  ASSERT_TRUE(upsample_in_place(buffer.data(), factor, order, nullptr));
  ASSERT_TRUE(downsample_in_place(buffer.data(), factor, order, false, nullptr));
  for (int i = 0; i < n; ++i) ASSERT_NEAR(buffer[i], x[i], 0.02f) << i;
}

INSTANTIATE_TEST_SUITE_P(Factors, UpDownTest, ::testing::Values(2, 4));

TEST(Upsample, InterpolatesASineAtAQuarterOfItsLevel) {
  const int order = 10;
  const int n = 1 << order;
  // 1/8 of the rate, a whole number of cycles so the block is periodic.
  std::vector<float> buffer(4 * n + 8, 0.0f);
  const std::vector<float> x = sine(n, 1.0 / 8.0, 32768.0);
  std::copy(x.begin(), x.end(), buffer.begin());
  ASSERT_TRUE(upsample_in_place(buffer.data(), 4, order, nullptr));
  // Both sines start at phase 0.3 and run 128 cycles, 1024 / 8 on the short block and 4096 / 32 on
  // the long one; the level is 32768 / 4 = 8192.
  const std::vector<float> expected = sine(4 * n, 1.0 / 32.0, 8192.0);
  for (int i = 0; i < 4 * n; ++i) ASSERT_NEAR(buffer[i], expected[i], 0.05f) << i;
}

// Taking every fourth sample without a filter would fold the tone onto the short Nyquist as +-1000
// sin 0.3, about 296, so zeros show that its bin was dropped.
TEST(Downsample, DiscardsContentAboveTheNewNyquist) {
  const int order = 8;
  const int n = 1 << order;
  std::vector<float> buffer(4 * n + 8, 0.0f);
  // 3/8 of the long rate lies above the short Nyquist (1/8 of the long rate).
  const std::vector<float> high = sine(4 * n, 3.0 / 8.0, 1000.0);
  std::copy(high.begin(), high.end(), buffer.begin());
  ASSERT_TRUE(downsample_in_place(buffer.data(), 4, order, false, nullptr));
  for (int i = 0; i < n; ++i) ASSERT_NEAR(buffer[i], 0.0f, 0.01f) << i;
}

TEST(Downsample, SpectrumOnlyLeavesTheLongForwardTransform) {
  const int order = 6;
  const int n = 1 << order;
  std::vector<float> buffer(2 * n + 8, 0.0f);
  for (int i = 0; i < 2 * n; ++i) buffer[i] = 1.0f;
  ASSERT_TRUE(downsample_in_place(buffer.data(), 2, order, true, nullptr));
  EXPECT_NEAR(buffer[0], 2.0f * n, 1e-3f);  // DC bin of 2N ones
  // The 2N + 2 = 130 floats are the 65 complex bins from DC to the Nyquist one.
  for (int i = 1; i < 2 * n + 2; ++i) EXPECT_NEAR(buffer[i], 0.0f, 1e-3f) << i;
}

TEST(FftResample, RejectsFactorsAndOrdersWithoutPlans) {
  // Orders 15 and 16 both ask for a long transform of 2^17 samples (4 * 2^15 and 2 * 2^16). The
  // buffer has only 64, so the refusal must come before anything is written.
  std::vector<float> buffer(64, 1.0f);
  EXPECT_FALSE(upsample_in_place(buffer.data(), 3, 4, nullptr));
  EXPECT_FALSE(upsample_in_place(buffer.data(), 4, 15, nullptr));
  EXPECT_FALSE(downsample_in_place(buffer.data(), 2, 16, false, nullptr));
  for (float x : buffer) EXPECT_EQ(x, 1.0f);
}

}  // namespace
}  // namespace kalvora
