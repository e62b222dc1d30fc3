/*
 * Tests band filtering in the frequency domain on 1024-point frames at 48 kHz. Some shaper calls
 * weight a spectrum in place and are read bin by bin against a known ramp; others take or return
 * samples and are judged by tones on whole bins or by transforming the result back. Edge
 * frequencies are truncated to bins first, so the expected weights are worked out from bin
 * numbers. The fixture sets the geometry before each test, because frame size and rate decide
 * those bins.
 */
#include "dsp/clipper/band_shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/fft.h"

namespace kalvora {
namespace {

constexpr int kShaperOrder = 10;
constexpr int kShaperSize = 1 << kShaperOrder;
constexpr float kShaperRate = 48000.0f;  // 46.875 Hz per bin

// A tone that completes a whole number of periods in the frame.
float shaper_tone(int bin, int i) { return std::sin(2.0f * 3.14159265f * static_cast<float>(bin * i) / kShaperSize); }

class BandShaperTest : public ::testing::Test {
 protected:
  void SetUp() override { shaper.set_geometry(kShaperOrder, kShaperRate, nullptr); }

  // A spectrum with every bin (re, im) = (1 + k, 0.5), Nyquist and DC real.
  static std::vector<float> ramp_spectrum() {
    std::vector<float> s(kShaperSize + 2);
    for (int k = 0; k <= kShaperSize / 2; ++k) {
      // 1 + k is never 0, so weight() can divide by it in every bin.
      s[2 * k] = 1.0f + static_cast<float>(k);
      // The spectrum of a real signal has no imaginary part at DC and Nyquist; with one, the
      // transform round trip in the extraction test could not return it.
      s[2 * k + 1] = (k == 0 || k == kShaperSize / 2) ? 0.0f : 0.5f;
    }
    return s;
  }
  // The weight bin k got, from the real part.
  static float weight(const std::vector<float>& before, const std::vector<float>& after, int k) {
    return after[2 * k] / before[2 * k];
  }

  BandShaper shaper;
};

TEST_F(BandShaperTest, BinOfFrequency) {
  // A negative frequency stands for Nyquist, so -1 serves as an open upper edge; NaN and
  // frequencies past Nyquist end there too.
  EXPECT_EQ(shaper.bin_of_frequency(-1.0f), kShaperSize / 2);
  EXPECT_EQ(shaper.bin_of_frequency(0.0f), 0);
  EXPECT_EQ(shaper.bin_of_frequency(100.0f), 2);  // 2.13
  EXPECT_EQ(shaper.bin_of_frequency(24000.0f), kShaperSize / 2);
  EXPECT_EQ(shaper.bin_of_frequency(90000.0f), kShaperSize / 2);
  EXPECT_EQ(shaper.bin_of_frequency(std::nanf("")), kShaperSize / 2);
}

TEST_F(BandShaperTest, TrapezoidWeights) {
  // 469 Hz -> bin 10, 657 Hz -> 14, 4700 Hz -> 100, 4900 Hz -> 104.
  const auto before = ramp_spectrum();
  auto x = before;
  EXPECT_FALSE(shaper.band_pass_bins(x.data(), 469.0f, 657.0f, 4700.0f, 4900.0f));
  for (int k = 0; k < 10; ++k) EXPECT_EQ(x[2 * k], 0.0f) << k;
  // A flank of 4 bins divides by 4 + 1, so the rise goes 0, 0.2, 0.4, 0.6 and then 1 at bin 14.
  // The fall mirrors it: 1, 0.8, 0.6, 0.4, then 0 at bin 104.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(weight(before, x, 10 + i), i / 5.0f, 1e-6f) << i;
  for (int k = 14; k < 100; ++k) EXPECT_EQ(x[2 * k], before[2 * k]) << k;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(weight(before, x, 100 + i), 1.0f - i / 5.0f, 1e-6f) << i;
  for (int k = 104; k <= kShaperSize / 2; ++k) EXPECT_EQ(x[2 * k], 0.0f) << k;
  EXPECT_NEAR(x[2 * 101 + 1], 0.5f * 0.8f, 1e-6f);  // both floats of a bin get the weight
}

TEST_F(BandShaperTest, EdgeCasesOfTheFlanks) {
  const auto before = ramp_spectrum();
  auto all_zero = before;
  shaper.band_pass_bins(all_zero.data(), 0, 0, 0, 0);
  for (float v : all_zero) EXPECT_EQ(v, 0.0f);

  auto nyquist_only = before;
  shaper.band_pass_bins(nyquist_only.data(), 0, 0, -1, -1);
  for (int k = 0; k < kShaperSize / 2; ++k) EXPECT_EQ(nyquist_only[2 * k], before[2 * k]);
  EXPECT_EQ(nyquist_only[kShaperSize], 0.0f);

  // One-bin flank at DC is dropped: DC passes; a wider one zeroes it.
  auto one_bin = before;
  shaper.band_pass_bins(one_bin.data(), 0, 50.0f, -1, -1);
  EXPECT_EQ(one_bin[0], before[0]);
  auto two_bins = before;
  // 100 Hz is bin 2, so the flank covers bins 0 and 1 and DC gets 0 / 3.
  shaper.band_pass_bins(two_bins.data(), 0, 100.0f, -1, -1);
  EXPECT_EQ(two_bins[0], 0.0f);

  auto dc = before;
  // True reports that DC is all that is left: 50 Hz is bin 1, and the fall from bin 0 gives DC
  // weight 1 and cuts the rest.
  EXPECT_TRUE(shaper.band_pass_bins(dc.data(), 0, 0, 0, 50.0f));
}

TEST_F(BandShaperTest, LowPassToDcOnlyAndEmpty) {
  std::vector<float> src(kShaperSize + 2);
  for (int i = 0; i < kShaperSize; ++i) src[i] = 100.0f + 50.0f * shaper_tone(37, i);
  const auto copy = src;
  std::vector<float> dst(kShaperSize + 2, 9.0f);
  EXPECT_TRUE(shaper.low_pass_to(src.data(), dst.data(), 0.0f, 50.0f));
  for (int i = 0; i < kShaperSize; ++i) EXPECT_NEAR(dst[i], 100.0f, 1e-2f) << i;
  EXPECT_EQ(src, copy);
  // 20 Hz truncates to bin 0, which leaves no bin at all: the result is false, and the 100s of the
  // previous call must be overwritten with zeros.
  EXPECT_FALSE(shaper.low_pass_to(src.data(), dst.data(), 0.0f, 20.0f));
  for (int i = 0; i < kShaperSize; ++i) EXPECT_EQ(dst[i], 0.0f) << i;
}

TEST_F(BandShaperTest, MoveHighsKeepsTheSum) {
  std::vector<float> lows(kShaperSize + 2), highs(kShaperSize + 2);
  std::vector<float> sum(kShaperSize);
  for (int i = 0; i < kShaperSize; ++i) {
    lows[i] = 8000.0f * shaper_tone(2, i) + 3000.0f * shaper_tone(211, i);
    highs[i] = 500.0f * shaper_tone(33, i);
    sum[i] = lows[i] + highs[i];
  }
  shaper.move_highs(lows.data(), highs.data(), 2000.0f, 3000.0f);
  double low_energy = 0.0;
  for (int i = 0; i < kShaperSize; ++i) {
    EXPECT_NEAR(lows[i] + highs[i], sum[i], 0.02f) << i;
    // Taking the 94 Hz tone back out leaves the error. Had the 3000 tone stayed, its RMS would be
    // about 2121, far above the bound of 1.
    const double left = lows[i] - 8000.0f * shaper_tone(2, i);
    low_energy += left * left;
  }
  // The 9.9 kHz tone went to the highs; what is left in lows is the 94 Hz tone.
  EXPECT_LT(std::sqrt(low_energy / kShaperSize), 1.0);

  // A flank below bin 2 moves everything but the Nyquist component.
  std::vector<float> l2(kShaperSize + 2), h2(kShaperSize + 2, 0.0f);
  for (int i = 0; i < kShaperSize; ++i) l2[i] = 100.0f + (i % 2 ? -7.0f : 7.0f);
  // 30 Hz is bin 0, so even the constant 100 moves; the alternating 7 is the Nyquist component and
  // stays in the lows.
  shaper.move_highs(l2.data(), h2.data(), 0.0f, 30.0f);
  for (int i = 0; i < kShaperSize; ++i) {
    EXPECT_NEAR(l2[i], i % 2 ? -7.0f : 7.0f, 1e-3f) << i;
    EXPECT_NEAR(h2[i], 100.0f, 1e-3f) << i;
  }
}

TEST_F(BandShaperTest, ExtractBandWeightsAndMidsWithScaledHighs) {
  // Compare the spectra before the inverse transform by transforming back.
  const auto spectrum = ramp_spectrum();
  const FftSpec* spec = fft_spec(kShaperOrder);
  // Works on a copy because the transform overwrites its input.
  auto weights_of = [&](std::vector<float> out) {
    fft_forward_in_place(out.data(), spec, nullptr);
    std::vector<float> w(kShaperSize / 2 + 1);
    for (int k = 0; k <= kShaperSize / 2; ++k) w[k] = out[2 * k] / spectrum[2 * k];
    return w;
  };
  std::vector<float> out(kShaperSize + 2);
  // Mids: 400 Hz -> 8, 600 -> 12, 5000 -> 106, 6000 -> 128.
  shaper.extract_band(spectrum.data(), out.data(), 400, 600, 5000, 6000);
  const auto mids = weights_of(out);
  EXPECT_NEAR(mids[7], 0.0f, 1e-4f);
  EXPECT_NEAR(mids[8], 0.0f, 1e-4f);
  EXPECT_NEAR(mids[11], 3.0f / 5.0f, 1e-4f);
  EXPECT_NEAR(mids[12], 1.0f, 1e-4f);
  EXPECT_NEAR(mids[106], 1.0f, 1e-4f);
  // The falling flank runs from 106 to 128 and divides by 23, so bin 127 gets 1 - 21/23.
  EXPECT_NEAR(mids[127], 2.0f / 23.0f, 1e-4f);
  EXPECT_NEAR(mids[128], 0.0f, 1e-4f);

  shaper.extract_mids_scaled_highs(spectrum.data(), out.data(), 0.0f);
  const auto mids_zero_highs = weights_of(out);
  for (int k = 0; k <= kShaperSize / 2; ++k) EXPECT_NEAR(mids_zero_highs[k], mids[k], 1e-4f) << k;

  shaper.extract_mids_scaled_highs(spectrum.data(), out.data(), 1.0f);
  const auto flat = weights_of(out);
  for (int k = 12; k <= kShaperSize / 2; ++k) EXPECT_NEAR(flat[k], 1.0f, 1e-4f) << k;

  shaper.extract_mids_scaled_highs(spectrum.data(), out.data(), 2.0f);
  const auto raised = weights_of(out);
  // The factor applies to what the mids leave out: bin 117 has 12/23 from the mids plus 2 x 11/23,
  // which is 34/23.
  EXPECT_NEAR(raised[117], 1.0f + 11.0f / 23.0f, 1e-4f);
  EXPECT_NEAR(raised[kShaperSize / 2], 2.0f, 1e-4f);

  // A falling flank that starts inside the rising one overwrites it.
  shaper.extract_band(spectrum.data(), out.data(), 400, 1000, 500, 700);  // l 8, m 21, o 10, t 14
  const auto crossed = weights_of(out);
  EXPECT_NEAR(crossed[9], 1.0f / 14.0f, 1e-4f);
  // Bin 11 shows the falling weight 4/5 alone; a product with the rising 3/14 would be about 0.17.
  EXPECT_NEAR(crossed[11], 1.0f - 1.0f / 5.0f, 1e-4f);
  EXPECT_NEAR(crossed[14], 0.0f, 1e-4f);
}

TEST_F(BandShaperTest, WeightBandRisesToOneKilohertz) {
  const auto before = ramp_spectrum();
  auto x = before;
  shaper.weight_band(x.data(), 500.0f);  // bins 10 .. 20 (1000 Hz -> 21)
  for (int k = 0; k < 10; ++k) EXPECT_EQ(x[2 * k], 0.0f) << k;
  // The rise covers 11 bins and divides by 12: bin 10 gets 0 and bin 20 gets 10/12.
  for (int k = 10; k < 21; ++k) EXPECT_NEAR(weight(before, x, k), (k - 10) / 12.0f, 1e-6f) << k;
  for (int k = 21; k < kShaperSize / 2; ++k) EXPECT_EQ(x[2 * k], before[2 * k]) << k;
  EXPECT_EQ(x[kShaperSize], 0.0f);
  auto y = before;
  shaper.weight_band(y.data(), 2000.0f);  // above 1 kHz: only the cut below and at Nyquist
  for (int k = 0; k < 42; ++k) EXPECT_EQ(y[2 * k], 0.0f) << k;
  EXPECT_EQ(y[2 * 42], before[2 * 42]);
}

TEST_F(BandShaperTest, SafetyClipLimitsBassAndRestSeparately) {
  std::vector<float> w(kShaperSize, 1.0f);
  struct Case {
    float hz;
    float ceiling;
  };
  // The tones sit at 94 Hz and 1875 Hz, both near full scale. Each must peak within 2 of the
  // ceiling of its own band, so a clip that pulls too low fails as well.
  for (const Case c : {Case{46.875f * 2, 24000.0f}, Case{46.875f * 40, 30000.0f}}) {
    std::vector<float> x(kShaperSize + 2);
    for (int i = 0; i < kShaperSize; ++i) x[i] = 32767.0f * std::sin(2.0f * 3.14159265f * c.hz * i / kShaperRate);
    shaper.two_band_safety_clip(x.data(), w.data());
    float peak = 0.0f;
    for (int i = 0; i < kShaperSize; ++i) peak = std::max(peak, std::fabs(x[i]));
    EXPECT_NEAR(peak, c.ceiling, 2.0f) << c.hz;
  }
}

}  // namespace
}  // namespace kalvora
