#include "dsp/dynamics/band_b_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/dynamics/crossover_weights.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

BandBDetectorGeometry small_geometry(int n, int lookahead, const std::vector<float>& fade,
                                     const std::vector<float>& tail_w) {
  BandBDetectorGeometry g;
  g.fft_size = n;
  g.block_length = n;
  g.lookahead = lookahead;
  g.fade_table = fade.data();
  g.tail_table = tail_w.data();
  return g;
}

// The band carries the drive once; the detector is rectified, blended at
// the head with the end kept from the previous block and weighted at the end.
TEST(BandBDetectorTest, UnweightedPathDrivesAndCrossfades) {
  constexpr int kN = 16, kC = 4;
  const std::vector<float> fade(kN, 0.5f), tail_w(kN, 0.25f);
  std::vector<float> band(kN), detector(kN), tail(kBandBDetectorTailSize, 0.0f);
  for (int i = 0; i < kN; ++i) band[i] = (i % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(i + 1);
  tail[kN - kC] = 10.0f;
  prepare_band_b_detector(false, 2.0f, nullptr, small_geometry(kN, kC, fade, tail_w), band.data(), detector.data(),
                          tail.data());
  EXPECT_EQ(band[1], -4.0f);
  EXPECT_FLOAT_EQ(detector[0], std::fabs(2.0f * 0.5f + 10.0f));
  EXPECT_FLOAT_EQ(detector[1], 2.0f);           // |-4 x 0.5 + 0|
  EXPECT_FLOAT_EQ(detector[9], 20.0f * 0.25f);  // |-20 x 0.25|
  EXPECT_FLOAT_EQ(tail[12], 26.0f * 0.5f);      // kept with the drive, fade-weighted
  // The next block's head reads positions E - C .. E - 1.
  std::vector<float> next(kN, 0.0f);
  prepare_band_b_detector(false, 1.0f, nullptr, small_geometry(kN, kC, fade, tail_w), next.data(), detector.data(),
                          tail.data());
  for (int k = 0; k < kC; ++k) EXPECT_FLOAT_EQ(detector[k], std::fabs(band[kN - kC + k] * 0.5f)) << k;
}

// Mismatches of the unweighted detector (at the widest width) against its
// steps written out a sample at a time.
int bands_plain_check(const std::vector<float>& signal, const std::vector<float>& fade,
                      const std::vector<float>& tail_w, const std::vector<float>& kept, int n, int c) {
  BandBDetectorGeometry g;
  g.fft_size = n;
  g.block_length = n;
  g.lookahead = c;
  g.fade_table = fade.data();
  g.tail_table = tail_w.data();
  std::vector<float> band(signal), detector(n), tail(kept);
  prepare_band_b_detector(false, 1.7f, nullptr, g, band.data(), detector.data(), tail.data());
  int wrong = 0;
  for (int k = 0; k < n; ++k) {
    const float m = 1.7f * signal[k];
    const float d = k < c ? std::fabs(m * fade[k] + kept[n - c + k]) : std::fabs(m * tail_w[k]);
    if (band[k] != m || detector[k] != d || (k >= c && tail[k] != m * fade[k])) ++wrong;
  }
  return wrong;
}

// Both paths' sample loops give the bits of the baseline build at every
// vector width (band, detector and kept tail), with a lookahead that starts
// the second loop inside a vector.
TEST(BandBDetectorTest, EveryWidthGivesTheBaselineBits) {
  constexpr int kOrder = 10, kN = 1 << kOrder, kC = 37;
  std::mt19937 gen(29u);
  std::uniform_real_distribution<float> word(-32768.0f, 32767.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> fade(kN), tail_w(kN), weights(kN / 2 + 1), signal(kN), kept(kBandBDetectorTailSize);
  for (float& v : fade) v = unit(gen);
  for (float& v : tail_w) v = unit(gen);
  for (float& v : weights) v = 2.0f * unit(gen);
  for (float& v : signal) v = word(gen);
  for (float& v : kept) v = word(gen);
  BandBDetectorGeometry g = small_geometry(kN, kC, fade, tail_w);
  g.fft = fft_spec(kOrder);
  ASSERT_NE(g.fft, nullptr);
  for (const bool weighting : {false, true}) {
    SCOPED_TRACE(weighting);
    std::vector<float> bands[3], detectors[3], tails[3];
    const std::vector<int> widths = test::vector_widths_run_here({128, 256, 512});
    for (int w = 0; w < static_cast<int>(widths.size()); ++w) {
      limit_vector_width(widths[w]);
      bands[w] = signal;
      detectors[w].assign(kN + 2, 0.0f);
      tails[w] = kept;
      prepare_band_b_detector(weighting, 1.7f, weights.data(), g, bands[w].data(), detectors[w].data(),
                              tails[w].data());
    }
    limit_vector_width(512);
    for (int w = 1; w < static_cast<int>(widths.size()); ++w) {
      SCOPED_TRACE(widths[w]);
      EXPECT_EQ(std::memcmp(bands[w].data(), bands[0].data(), kN * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(detectors[w].data(), detectors[0].data(), kN * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(tails[w].data(), tails[0].data(), kN * sizeof(float)), 0);
    }
  }
  // The baseline loop itself: the drive, the blended head and the faded rest.
  EXPECT_EQ(bands_plain_check(signal, fade, tail_w, kept, kN, kC), 0);
}

// With unit sidechain weights the weighted path gives the unweighted
// detector times the drive once more (the drive sits in the bin weights).
TEST(BandBDetectorTest, WeightedPathCarriesTheDriveTwice) {
  constexpr int kOrder = 8, kN = 1 << kOrder;
  const std::vector<float> ones(kN + 2, 1.0f);
  std::vector<float> signal(kN);
  for (int i = 0; i < kN; ++i) signal[i] = 100.0f * std::sin(0.07f * i);
  BandBDetectorGeometry g = small_geometry(kN, 32, ones, ones);
  g.fft = fft_spec(kOrder);
  ASSERT_NE(g.fft, nullptr);
  std::vector<float> plain_band(signal), weighted_band(signal), plain(kN + 2), weighted(kN + 2);
  std::vector<float> plain_tail(kBandBDetectorTailSize, 0.0f), weighted_tail(kBandBDetectorTailSize, 0.0f);
  prepare_band_b_detector(false, 3.0f, nullptr, g, plain_band.data(), plain.data(), plain_tail.data());
  prepare_band_b_detector(true, 3.0f, ones.data(), g, weighted_band.data(), weighted.data(), weighted_tail.data());
  EXPECT_EQ(plain_band, weighted_band);
  for (int i = 32; i < kN; ++i) ASSERT_NEAR(weighted[i], 3.0f * plain[i], 2e-3f) << i;
}

// The weighting started from the split's known spectrum gives the detector
// of transforming the band again, to rounding, and the band the same drive.
TEST(BandBDetectorTest, KnownSplitSpectrumMatchesTheTransformedBand) {
  constexpr int kOrder = 9, kN = 1 << kOrder, kC = 32;
  const FftSpec* spec = fft_spec(kOrder);
  ASSERT_NE(spec, nullptr);
  std::vector<float> signal(kN), spectrum(kN + 2), scratch(kN + 2), band(kN + 2);
  std::vector<float> split(kN / 2 + 1), weights(kN / 2 + 1);
  for (int i = 0; i < kN; ++i) signal[i] = 18000.0f * std::sin(0.03f * i) + 7000.0f * std::sin(0.9f * i);
  for (int k = 0; k <= kN / 2; ++k) {
    split[k] = k < kN / 8 ? 1.0f : 0.1f;
    weights[k] = k < 20 ? 0.3f : 1.2f;
  }
  fft_forward(signal.data(), spectrum.data(), spec, nullptr);
  split_band(spectrum.data(), split.data(), kN, spec, nullptr, scratch.data(), band.data());
  const std::vector<float> ones(kN, 1.0f);
  BandBDetectorGeometry g = small_geometry(kN, kC, ones, ones);
  g.fft = spec;
  std::vector<float> transformed_band(band), known_band(band), transformed(kN + 2), known(kN + 2);
  std::vector<float> transformed_tail(kBandBDetectorTailSize, 0.0f), known_tail(kBandBDetectorTailSize, 0.0f);
  prepare_band_b_detector(true, 1.5f, weights.data(), g, transformed_band.data(), transformed.data(),
                          transformed_tail.data());
  g.split = SplitSpectrum{spectrum.data(), split.data()};
  prepare_band_b_detector(true, 1.5f, weights.data(), g, known_band.data(), known.data(), known_tail.data());
  EXPECT_EQ(known_band, transformed_band);
  float peak = 0.0f;
  for (int i = 0; i < kN; ++i) peak = std::max(peak, transformed[i]);
  ASSERT_GT(peak, 1000.0f);
  for (int i = 0; i < kN; ++i) ASSERT_NEAR(known[i], transformed[i], 1e-5f * peak) << i;
  for (int i = kC; i < kN; ++i) ASSERT_NEAR(known_tail[i], transformed_tail[i], 1e-5f * peak) << i;
}

struct SidechainWeightB {
  const char* what;
  bool head, bass;
  float hz, weight;
};

TEST(BandBDetectorTest, SidechainWeightCurves) {
  constexpr int kN = 44100;  // bin i at i Hz
  std::vector<float> w(kN / 2 + 1);
  const SidechainWeightB cases[] = {
      {"bass at 0 Hz", false, true, 0.0f, 0.175f},
      {"bass halfway 60 .. 80 Hz", false, true, 70.0f, 0.759f},
      {"bass at 200 Hz", false, true, 200.0f, 0.966f},
      {"bass from 300 Hz", false, true, 300.0f, 1.0f},
      {"head below 500 Hz keeps the bass weight", true, true, 100.0f, 0.861f},
      {"head at 800 Hz", true, false, 800.0f, 1.04f},
      {"head end of 1400 .. 2000", true, false, 1999.0f, 1.26f + 599.0f * 0.00023333334f},
      {"head at 2000 Hz", true, false, 2000.0f, 1.42f},
      {"head from 5 kHz", true, false, 6000.0f, 1.5849f},
  };
  for (const SidechainWeightB& c : cases) {
    build_band_b_sidechain_weights(c.head, c.bass, nullptr, 44100.0f, kN, w.data());
    EXPECT_NEAR(w[static_cast<int>(c.hz)], c.weight, 1e-5f) << c.what;
  }
}

}  // namespace
}  // namespace kalvora
