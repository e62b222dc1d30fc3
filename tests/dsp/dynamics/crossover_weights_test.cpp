#include "dsp/dynamics/crossover_weights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/fft.h"
#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

// -6 dB as a factor.
constexpr float kMinus6Db = 0.5011872f;

// Centres two octaves apart on the 16384-point grid at 44.1 kHz give centre
// bins 256, 1024 and 4096; the halfway points (distance term 0) fall on the
// whole bins 512 and 2048.
TEST(CrossoverWeightsTest, PrototypeIsOneAtCentresAndMinusSixDbHalfway) {
  const float rate = 16384.0f;  // one grid bin per Hz
  const float centres[kMaxBands] = {256.0f, 1024.0f, 4096.0f};
  int32_t bins[kMaxBands];
  compute_center_bins(centres, rate, bins);
  ASSERT_EQ(bins[0], 256);
  ASSERT_EQ(bins[1], 1024);
  ASSERT_EQ(bins[2], 4096);
  std::vector<float> w(kCrossoverGridBins);
  for (float steepness : {6.0f, 24.0f, 60.0f}) {
    for (int band = 0; band < 3; ++band) {
      build_prototype_weights(bins, band, 3, steepness, steepness, w.data());
      EXPECT_EQ(w[bins[band]], 1.0f) << band;
      if (band > 0) {
        EXPECT_NEAR(w[band == 1 ? 512 : 2048], kMinus6Db, 2e-7f) << band << " lower";
      }
      if (band < 2) {
        EXPECT_NEAR(w[band == 0 ? 512 : 2048], kMinus6Db, 2e-7f) << band << " upper";
      }
      // Each flank falls monotonically away from the centre.
      for (int j = 1; j < bins[band]; ++j) ASSERT_LE(w[j - 1], w[j] + 1e-7f) << band << " " << j;
      for (int j = bins[band] + 1; j < kCrossoverGridBins; ++j) ASSERT_LE(w[j], w[j - 1] + 1e-7f) << band;
    }
  }
  // Beyond the halfway point the flank is a straight line in dB per octave:
  // S = steepness / (octaves between the centres) = 24 / 2 per octave.
  build_prototype_weights(bins, 1, 3, 24.0f, 24.0f, w.data());
  EXPECT_NEAR(20.0f * std::log10(w[256]), -6.0f - 12.0f, 1e-3f);   // one octave below 512
  EXPECT_NEAR(20.0f * std::log10(w[4096]), -6.0f - 12.0f, 1e-3f);  // one octave above 2048
  // The lowest band is flat below its centre, the highest above its centre.
  build_prototype_weights(bins, 0, 3, 24.0f, 24.0f, w.data());
  EXPECT_EQ(w[0], 1.0f);
  build_prototype_weights(bins, 2, 3, 24.0f, 24.0f, w.data());
  EXPECT_EQ(w[8192], 1.0f);
}

TEST(CrossoverWeightsTest, CentreBinsRoundAndStayOnTheGrid) {
  const float centres[kMaxBands] = {100.0f, 20000.0f, -5.0f, std::nanf(""), 0.0f, 30.0f, 1.0f, 2.0f, 3.0f};
  int32_t bins[kMaxBands];
  compute_center_bins(centres, 44100.0f, bins);
  EXPECT_EQ(bins[0], 37);    // 100 x 16384 / 44100 = 37.15
  EXPECT_EQ(bins[1], 7430);  // 7430.39
  EXPECT_EQ(bins[2], 0);
  EXPECT_TRUE(bins[3] >= 0 && bins[3] <= 8192);  // NaN: any bin, never a wild index
  int32_t high[kMaxBands];
  const float above_nyquist[kMaxBands] = {30000.0f};
  compute_center_bins(above_nyquist, 44100.0f, high);
  EXPECT_EQ(high[0], 8192);
}

struct ResponseCase {
  const char* what;
  int bands;
  float flat_response;
  bool flat_tops;
  float top_value;
  bool protect;
  float drive;
  int fft_size;
};

CrossoverSettings settings_of(const ResponseCase& c) {
  CrossoverSettings s;
  s.band_count = c.bands;
  s.drive = c.drive;
  s.flat_response = c.flat_response;
  s.flat_tops = c.flat_tops;
  s.protect_shapes = c.protect;
  s.fft_size = c.fft_size;
  s.sample_rate = 44100.0f;
  const float centres[kMaxBands] = {60.0f, 150.0f, 400.0f, 900.0f, 1800.0f, 3500.0f, 6000.0f, 10000.0f, 15000.0f};
  const int first = c.bands < kMaxBands ? 2 : 0;  // fewer bands: a middle selection
  for (int b = 0; b < kMaxBands; ++b) {
    s.center_hz[b] = centres[std::min(kMaxBands - 1, first + b)];
    s.steepness_left[b] = 12.0f + 4.0f * b;
    s.steepness_right[b] = 30.0f - 2.0f * b;
    s.flat_tops_values[b] = c.top_value;
  }
  return s;
}

const ResponseCase kResponseCases[] = {
    {"normalised", 5, 0.0f, false, 1.0f, false, 1.0f, 4096},
    {"normalised with drive", 9, 0.0f, false, 1.0f, false, 2.5f, 4096},
    {"flat response", 5, 0.7f, false, 1.0f, false, 1.0f, 4096},
    {"flat response, small FFT", 3, 1.5f, false, 1.0f, false, 1.0f, 256},
    {"flat tops", 5, 0.0f, true, 0.6f, false, 1.0f, 4096},
    {"flat tops, plateau and floor", 4, 0.7f, true, 0.0f, false, 1.0f, 2048},
    {"flat tops, protected shapes", 9, 0.0f, true, 0.3f, true, 1.0f, 4096},
    {"one band", 1, 0.0f, false, 1.0f, false, 0.8f, 4096},
};

// With unity band gains a signal comes out multiplied by "Drive" in every
// bin: the split weights, their flat-response corrections and the flat-tops
// correction of the sum are consistent.
TEST(CrossoverWeightsTest, UnityGainsGiveDriveInEveryBin) {
  for (const ResponseCase& c : kResponseCases) {
    const CrossoverSettings s = settings_of(c);
    auto work = std::make_unique<CrossoverWork>();
    ASSERT_TRUE(build_crossover_weights(s, *work)) << c.what;
    for (int k = 0; k <= c.fft_size / 2; ++k) {
      ASSERT_NEAR(crossover_unity_response(s, *work, k), c.drive, 2e-6f * c.drive) << c.what << " bin " << k;
    }
    if (c.bands == 1) {
      for (int k = 0; k <= c.fft_size / 2; ++k) ASSERT_EQ(work->split[0][k], c.drive) << k;
    }
    if (c.flat_response > 0.0f && !c.flat_tops) {
      // The passes lift each band's flanks: the split weight alone no longer
      // sums to Drive, the correction carries the normalisation.
      float largest = 0.0f;
      for (int k = 0; k <= c.fft_size / 2; ++k) {
        float sum = 0.0f;
        for (int b = 0; b < c.bands; ++b) sum += work->split[b][k];
        largest = std::max(largest, sum);
      }
      EXPECT_GT(largest, 1.2f * c.drive) << c.what;
    } else if (!c.flat_tops) {
      for (int b = 0; b < c.bands; ++b) EXPECT_EQ(work->flat[b][100], 1.0f) << c.what;
    }
  }
}

// A steepness so negative that a flank's weights come out NaN or infinite
// (a negative base to a fractional power) takes those bins out of that band
// alone: every weight stays finite, the other bands still cover the bins, and
// the sum stays "Drive".
TEST(CrossoverWeightsTest, NonFiniteWeightsLeaveOnlyTheirBand) {
  for (const ResponseCase& c : {kResponseCases[0], kResponseCases[2]}) {
    CrossoverSettings s = settings_of(c);
    s.steepness_left[3] = -1e30f;
    s.steepness_right[1] = -3.4e38f;
    auto work = std::make_unique<CrossoverWork>();
    ASSERT_TRUE(build_crossover_weights(s, *work)) << c.what;
    int emptied = 0;
    for (int k = 0; k <= c.fft_size / 2; ++k) {
      for (int b = 0; b < c.bands; ++b) {
        ASSERT_TRUE(std::isfinite(work->split[b][k]) && std::isfinite(work->flat[b][k]))
            << c.what << " band " << b << " bin " << k;
      }
      if (work->split[3][k] == 0.0f && k < work->center_bins[3] / 4) ++emptied;
      ASSERT_NEAR(crossover_unity_response(s, *work, k), c.drive, 2e-6f * c.drive) << c.what << " bin " << k;
    }
    EXPECT_GT(emptied, 0) << c.what;
  }
}

// The flat-response correction runs twice: each pass multiplies a band's split
// weight w by 1 + F (1 - w / peak), peak the band's largest weight, and
// divides its correction by the same factor. Rebuilt here from the band's
// prototype, a flank weight must be the value after two passes.
TEST(CrossoverWeightsTest, FlatResponseRaisesTheFlanksInTwoPasses) {
  for (const ResponseCase& c : kResponseCases) {
    if (!(c.flat_response > 0.0f) || c.flat_tops) continue;
    const CrossoverSettings s = settings_of(c);
    auto work = std::make_unique<CrossoverWork>();
    ASSERT_TRUE(build_crossover_weights(s, *work)) << c.what;
    int32_t bins[kMaxBands];
    compute_center_bins(s.center_hz, s.sample_rate, bins);
    const int half = c.fft_size / 2;
    std::vector<float> grid(kCrossoverGridBins);
    std::vector<double> w(static_cast<size_t>(half) + 1);
    for (int b = 0; b < c.bands; ++b) {
      build_prototype_weights(bins, b, c.bands, s.steepness_left[b], s.steepness_right[b], grid.data());
      std::vector<float> reduced(static_cast<size_t>(half) + 1);
      reduce_to_fft_bins(grid.data(), c.fft_size, reduced.data());
      for (int k = 0; k <= half; ++k) w[k] = c.drive * reduced[k];
      for (int pass = 0; pass < 2; ++pass) {
        const double peak = *std::max_element(w.begin(), w.end());
        for (double& x : w) x *= 1.0 + c.flat_response * (1.0 - x / peak);
      }
      int flank_bins = 0;
      for (int k = 0; k <= half; ++k) {
        ASSERT_NEAR(work->split[b][k], w[k], 1e-5 * c.drive) << c.what << " band " << b << " bin " << k;
        if (w[k] > 0.05 && w[k] < 0.9 * c.drive) ++flank_bins;
      }
      EXPECT_GT(flank_bins, 0) << c.what << " band " << b;
    }
  }
}

// The split itself: each band is the block's spectrum times its weights, and
// the bands (with their corrections, and the flat-tops pass over the sum)
// add back up to the block to float rounding.
TEST(CrossoverWeightsTest, SplitThenRecombineReturnsTheInput) {
  constexpr int kOrder = 12;
  constexpr int kN = 1 << kOrder;
  const FftSpec* spec = fft_spec(kOrder);
  ASSERT_NE(spec, nullptr);
  std::mt19937 gen(3u);
  std::normal_distribution<float> noise(0.0f, 3000.0f);
  std::vector<float> input(kN);
  for (float& v : input) v = noise(gen);
  std::vector<float> spectrum(kN + 2), band(kN + 2), sum(kN + 2);
  fft_forward(input.data(), spectrum.data(), spec, nullptr);

  for (const ResponseCase& c : kResponseCases) {
    if (c.fft_size != kN || c.drive != 1.0f) continue;
    const CrossoverSettings s = settings_of(c);
    auto work = std::make_unique<CrossoverWork>();
    ASSERT_TRUE(build_crossover_weights(s, *work));
    std::fill(sum.begin(), sum.end(), 0.0f);
    std::vector<float> scratch(kN + 2);
    for (int b = 0; b < c.bands; ++b) {
      split_band(spectrum.data(), work->split[b], kN, spec, nullptr, scratch.data(), band.data());
      // The band's gain stage would run here; unity gains leave it as is.
      if (s.flat_response > 0.0f && !s.flat_tops) weight_block_in_place(band.data(), work->flat[b], kN, spec, nullptr);
      for (int i = 0; i < kN; ++i) sum[i] += band[i];
    }
    if (s.flat_tops) weight_block_in_place(sum.data(), work->tops, kN, spec, nullptr);
    // Float rounding of a few 4096-point transforms: about 1e-6 of the
    // signal's size (sigma 3000, peaks near 12000); 1e-5 of sigma leaves a
    // margin of ten while a sum of weights off by 1e-4 fails.
    float largest = 0.0f;
    for (int i = 0; i < kN; ++i) largest = std::max(largest, std::fabs(sum[i] - input[i]));
    EXPECT_LT(largest, 3000.0f * 1e-5f) << c.what;
  }
}

// Flat tops: value 1 leaves the top as it was, 0 makes the part between the
// first and last bin at or above 0.5 a plateau at 0.5.
TEST(CrossoverWeightsTest, FlatTopValueScalesTheTopTowardHalf) {
  const float centres[kMaxBands] = {200.0f, 800.0f, 3200.0f};
  int32_t bins[kMaxBands];
  compute_center_bins(centres, 44100.0f, bins);
  std::vector<float> w(kCrossoverGridBins), original(kCrossoverGridBins);
  build_prototype_weights(bins, 1, 3, 24.0f, 24.0f, original.data());
  w = original;
  flatten_band_top(w.data(), 1.0f, false);
  EXPECT_EQ(w, original);
  w = original;
  flatten_band_top(w.data(), 0.0f, false);
  int first = -1, last = -1;
  for (int i = 0; i < kCrossoverGridBins; ++i) {
    if (original[i] >= 0.5f) {
      if (first < 0) first = i;
      last = i;
    }
  }
  ASSERT_GT(last, first + 1);
  for (int i = first + 1; i < last; ++i) ASSERT_EQ(w[i], 0.5f) << i;
  EXPECT_EQ(w[first], original[first]);
  EXPECT_EQ(w[last], original[last]);
}

TEST(CrossoverWeightsTest, ReductionAveragesGridBinsAndKeepsTheTopBin) {
  std::vector<float> grid(kCrossoverGridBins);
  for (int i = 0; i < kCrossoverGridBins; ++i) grid[i] = static_cast<float>(i);
  std::vector<float> bins(kBandWeightBins);
  reduce_to_fft_bins(grid.data(), 1024, bins.data());  // 16 grid bins per FFT bin
  EXPECT_EQ(bins[0], 7.5f);
  EXPECT_EQ(bins[10], 167.5f);
  EXPECT_EQ(bins[512], 8192.0f);
}

TEST(CrossoverWeightsTest, RefusesFftSizesOutsideTheTables) {
  auto work = std::make_unique<CrossoverWork>();
  work->split[0][0] = -3.0f;
  for (int n : {8192, 0, 1000, -4}) {
    CrossoverSettings s = settings_of(kResponseCases[0]);
    s.fft_size = n;
    EXPECT_FALSE(build_crossover_weights(s, *work)) << n;
  }
  EXPECT_EQ(work->split[0][0], -3.0f);
}

// The first update builds; an unchanged setting does not rebuild; any
// change does, including entries of bands beyond the band count and NaN.
TEST(CrossoverWeightsTest, KeysDetectEveryChange) {
  CrossoverKeys keys;
  CrossoverSettings s = settings_of(kResponseCases[0]);
  EXPECT_TRUE(crossover_inputs_changed(keys, s, false));
  store_crossover_keys(keys, s, false);
  EXPECT_FALSE(crossover_inputs_changed(keys, s, false));
  EXPECT_TRUE(crossover_inputs_changed(keys, s, true));
  CrossoverSettings unused_band = s;
  unused_band.center_hz[8] += 1.0f;  // band 9 with 5 bands in use
  EXPECT_TRUE(crossover_inputs_changed(keys, unused_band, false));
  CrossoverSettings rate = s;
  rate.sample_rate = 48000.0f;
  EXPECT_TRUE(crossover_inputs_changed(keys, rate, false));
  CrossoverSettings nan_drive = s;
  nan_drive.drive = std::nanf("");
  store_crossover_keys(keys, nan_drive, false);
  EXPECT_TRUE(crossover_inputs_changed(keys, nan_drive, false));
}

TEST(CrossoverWeightsTest, RefreshCopiesOnlyOnChangeAndOnlyBandsInUse) {
  auto keys = std::make_unique<CrossoverKeys>();
  auto work = std::make_unique<CrossoverWork>();
  auto live = std::make_unique<CrossoverTables>();
  live->split[7][0] = -2.0f;  // band 8 with 5 bands in use
  CrossoverSettings s = settings_of(kResponseCases[0]);
  EXPECT_TRUE(refresh_crossover_tables(s, false, *keys, *work, *live));
  EXPECT_EQ(live->split[0][10], work->split[0][10]);
  EXPECT_EQ(live->split[7][0], -2.0f);
  live->split[0][10] = -3.0f;
  EXPECT_FALSE(refresh_crossover_tables(s, false, *keys, *work, *live));
  EXPECT_EQ(live->split[0][10], -3.0f);
  s.fft_size = 8192;
  EXPECT_FALSE(refresh_crossover_tables(s, false, *keys, *work, *live));
  s.fft_size = 4096;
  s.flat_tops = true;
  s.band_count = 0;  // nothing in use: the flat-tops correction stays finite
  EXPECT_TRUE(refresh_crossover_tables(s, false, *keys, *work, *live));
  EXPECT_EQ(live->tops[100], 1.0f);
}

// The weighting of a spectrum by bin weights, into another array or in
// place, and of a split band's spectrum by two weights, give each float the
// plain loop's products at every vector width (bins 0 .. N/2, the last one
// past the vectors).
TEST(CrossoverWeightsTest, BinWeightsTakeTheirProductsAtEveryWidth) {
  constexpr int kN = 1024;
  constexpr int kBins = kN / 2 + 1;
  std::mt19937 gen(37u);
  std::uniform_real_distribution<float> word(-32768.0f, 32767.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.5f);
  std::vector<float> spectrum(2 * kBins), split(kBins), weights(kBins);
  for (float& v : spectrum) v = word(gen);
  for (float& v : split) v = unit(gen);
  for (float& v : weights) v = unit(gen);
  const float scale = 1.3f;
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    std::vector<float> weighted(2 * kBins), in_place(spectrum), banded(2 * kBins);
    apply_bin_weights(spectrum.data(), weights.data(), kN, weighted.data());
    apply_bin_weights(in_place.data(), weights.data(), kN, in_place.data());
    weigh_split_spectrum(SplitSpectrum{spectrum.data(), split.data()}, weights.data(), scale, kN, banded.data());
    for (int k = 0; k < kBins; ++k) {
      for (int part = 0; part < 2; ++part) {
        const float x = spectrum[2 * k + part];
        ASSERT_EQ(weighted[2 * k + part], x * weights[k]) << k;
        ASSERT_EQ(in_place[2 * k + part], x * weights[k]) << k;
        ASSERT_EQ(banded[2 * k + part], (x * split[k]) * (scale * weights[k])) << k;
      }
    }
  }
  limit_vector_width(512);
}

}  // namespace
}  // namespace kalvora
