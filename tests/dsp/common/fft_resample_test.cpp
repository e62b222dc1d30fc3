#include "dsp/common/fft_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/fft.h"

namespace kalvora {
namespace {

std::vector<float> sine(int n, double cycles_per_sample, double amplitude, double phase = 0.3) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * cycles_per_sample * i + phase));
  return x;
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
  const std::vector<float> expected = sine(4 * n, 1.0 / 32.0, 8192.0);
  for (int i = 0; i < 4 * n; ++i) ASSERT_NEAR(buffer[i], expected[i], 0.05f) << i;
}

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
  for (int i = 1; i < 2 * n + 2; ++i) EXPECT_NEAR(buffer[i], 0.0f, 1e-3f) << i;
}

TEST(FftResample, RejectsFactorsAndOrdersWithoutPlans) {
  std::vector<float> buffer(64, 1.0f);
  EXPECT_FALSE(upsample_in_place(buffer.data(), 3, 4, nullptr));
  EXPECT_FALSE(upsample_in_place(buffer.data(), 4, 15, nullptr));
  EXPECT_FALSE(downsample_in_place(buffer.data(), 2, 16, false, nullptr));
  for (float x : buffer) EXPECT_EQ(x, 1.0f);
}

TEST(ResampleBandLimited, KeepsThePassBandScaledByTheRateRatioAndZeroesAboveTheCutOff) {
  // 1024 samples at 4 x 1000 Hz into 256 at 1000 Hz, cut-off 100 Hz: the
  // input FFT's bin spacing is 4000 / 1024 Hz, so the cut-off bin is 25 and
  // bins from 37 on are cleared.
  const int in_order = 10;
  const int out_order = 8;
  std::vector<float> source(1024), spectrum(1024 + 2), destination(256);
  for (int i = 0; i < 1024; ++i)
    source[i] = static_cast<float>(std::sin(2 * M_PI * 8 * i / 1024.0) + 0.5 * std::sin(2 * M_PI * 60 * i / 1024.0));
  const int first_zeroed =
      resample_band_limited(spectrum.data(), source.data(), in_order, destination.data(), out_order, 100.0f,
                            4000.0f, nullptr);
  EXPECT_EQ(first_zeroed, 37);
  for (int k = 37; k <= 128; ++k) {
    EXPECT_EQ(spectrum[2 * k], 0.0f) << k;
    EXPECT_EQ(spectrum[2 * k + 1], 0.0f) << k;
  }
  // Only the bin-8 tone survives, four times its level (inverse divides by 256).
  for (int i = 0; i < 256; ++i)
    ASSERT_NEAR(destination[i], 4.0 * std::sin(2 * M_PI * 8 * i / 256.0), 1e-3) << i;
}

TEST(ResampleBandLimited, OutOfRangeCutOffsStayInsideTheSpectrum) {
  std::vector<float> source(256, 1.0f), spectrum(258), destination(128);
  for (float cutoff : {NAN, -1e30f, 1e30f, INFINITY}) {
    const int first = resample_band_limited(spectrum.data(), source.data(), 8, destination.data(), 7, cutoff,
                                            1000.0f, nullptr);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 63);
  }
  EXPECT_EQ(resample_band_limited(spectrum.data(), source.data(), 7, destination.data(), 8, 10.0f, 1000.0f, nullptr),
            -1);
}

}  // namespace
}  // namespace kalvora
