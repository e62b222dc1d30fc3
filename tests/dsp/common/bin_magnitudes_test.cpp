#include "dsp/common/bin_magnitudes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/fft_split.h"
#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

// The declipper's repair depends on these bits: they must be those of
// std::hypot for every finite bin, at every level a spectrum of 16-bit audio
// reaches and beyond, in the paired lanes and in an odd last bin.
TEST(BinMagnitudes, SameBitsAsHypotForFiniteBins) {
  std::vector<float> spectrum = {0.0f, 0.0f, 3.0f, 4.0f, -3.0f, 4.0f, 1e-30f, 1e-30f,
                                 std::numeric_limits<float>::denorm_min(), 0.0f,
                                 std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                 1.0f, std::numeric_limits<float>::epsilon(), -0.0f, -7.5f};
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int i = 0; i < 20001; ++i) spectrum.push_back(std::ldexp(mantissa(generator), exponent(generator)));
  // An odd number of bins leaves one for the plain path.
  if ((spectrum.size() / 2) % 2 == 0) spectrum.insert(spectrum.end(), {2.0f, -1.0f});
  const int32_t bins = static_cast<int32_t>(spectrum.size() / 2);
  std::vector<float> magnitudes(bins, -1.0f);
  bin_magnitudes(spectrum.data(), bins, magnitudes.data());
  for (int32_t k = 0; k < bins; ++k) {
    const float expected = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
    ASSERT_EQ(std::bit_cast<uint32_t>(magnitudes[k]), std::bit_cast<uint32_t>(expected))
        << "bin " << k << ": " << spectrum[2 * k] << ", " << spectrum[2 * k + 1];
  }
}

// The shrink gain of one bin worked out the plain way, one float operation at
// a time.
float reference_shrink_gain(float re, float im, float threshold, float scale, float ceiling) {
  const float m = std::max(std::sqrt(re * re + im * im), 1e-10f);
  return std::min(ceiling, std::max(1e-10f, m - threshold) / m * scale);
}

bool same_float(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// The declipper's passes depend on these bits, whichever build of the kernel
// runs and wherever a bin falls among its lanes and its tail.
TEST(ShrinkBins, EveryBuildGivesThePlainBitsAtEveryBinCount) {
  std::mt19937 generator(11);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 26);
  std::vector<float> source(2 * 2049 + 2);
  for (float& v : source) v = std::ldexp(mantissa(generator), exponent(generator));
  // Bins a 16-bit frame can hold: silence, a lone DC bin, tiny and huge ones.
  const float specials[] = {0.0f, 0.0f, -0.0f, 0.0f, 1e-12f, -1e-12f, 0.0f, 3e9f, 4e9f, -3e9f, 1.0f, 0.0f};
  std::copy(std::begin(specials), std::end(specials), source.begin() + 20);
  struct Step {
    float threshold, scale, ceiling;
  };
  const Step steps[] = {{0.0f, 1.0f, 1.0f}, {5e5f, 1.6f, 1.02f}, {4e7f, 25.0f, 3.0f}, {-1.0f, 0.5f, 1e30f}};
  for (const int width : test::vector_widths_run_here({128, 256})) {
    limit_vector_width(width);
    for (int32_t bins : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 1025, 2049}) {
      for (const int32_t offset : {0, 1}) {  // an odd start leaves the pairs off the vector alignment
        for (const Step& step : steps) {
          std::vector<float> spectrum(source.begin() + 2 * offset, source.begin() + 2 * offset + 2 * bins);
          shrink_bins(spectrum.data(), bins, step.threshold, step.scale, step.ceiling);
          for (int32_t k = 0; k < bins; ++k) {
            const float re = source[2 * (offset + k)];
            const float im = source[2 * (offset + k) + 1];
            const float gain = reference_shrink_gain(re, im, step.threshold, step.scale, step.ceiling);
            ASSERT_TRUE(same_float(spectrum[2 * k], re * gain) && same_float(spectrum[2 * k + 1], im * gain))
                << "width " << width << " bins " << bins << " bin " << k << ": " << re << ", " << im;
          }
        }
      }
    }
  }
  limit_vector_width(256);
}

// A bin that is not finite has no shrink to speak of: it takes the ceiling,
// as the plain min/max give it, and the finite bins beside it are untouched
// by it.
TEST(ShrinkBins, NonFiniteBinsTakeTheCeiling) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> source = {nan, 1.0f, 3.0f, 4.0f, inf, 0.0f, -inf, 2.0f, 6.0f, 8.0f,
                                     1.0f, nan, 30.0f, 40.0f, 0.0f, -inf, 300.0f, 400.0f};
  const int32_t bins = static_cast<int32_t>(source.size() / 2);
  for (const int width : test::vector_widths_run_here({128, 256})) {
    limit_vector_width(width);
    std::vector<float> spectrum = source;
    shrink_bins(spectrum.data(), bins, 2.0f, 1.5f, 1.25f);
    for (int32_t k = 0; k < bins; ++k) {
      const float re = source[2 * k];
      const float im = source[2 * k + 1];
      float gain = 1.25f;
      if (std::isfinite(re) && std::isfinite(im)) gain = std::min(1.25f, (std::hypot(re, im) - 2.0f) / std::hypot(re, im) * 1.5f);
      EXPECT_TRUE(same_float(spectrum[2 * k], re * gain) && same_float(spectrum[2 * k + 1], im * gain))
          << "width " << width << " bin " << k;
    }
  }
  limit_vector_width(256);
}

// The declipper's rebuild shrinks its spectrum in the pass that splits and
// joins it; that pass must give the bits of split, shrink_bins and join run
// apart at every vector width (each against the same three passes at its own
// width and at the baseline's), into another array and in place, with NaN,
// infinities and -0 among the bins, at DC, at Nyquist and at the quarter
// bin too, and for every length whose kernels share the pairs differently.
TEST(ShrinkBins, FusedWithSplitAndJoinGivesTheBitsOfThePassesApart) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Step {
    float threshold, scale, ceiling;
  };
  const Step steps[] = {{0.0f, 1.0f, 1.0f}, {5e5f, 1.6f, 1.02f}, {-1.0f, 0.5f, inf}};
  std::mt19937 generator(5);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-8, 24);
  for (int order = 4; order <= 13; ++order) {
    const int n = 1 << order;
    const SplitTwiddles twiddles(n);
    const float scale = 1.0f / static_cast<float>(n);
    // The complex half-length transform the pass reads: N floats.
    std::vector<float> source(n);
    for (float& v : source) v = std::ldexp(mantissa(generator), exponent(generator));
    const float specials[] = {nan, -0.0f, inf, -inf, -0.0f, -0.0f, 0.0f, -0.0f, nan, 2.0f};
    for (int i = 0; i < 10; ++i) source[(static_cast<size_t>(i) * 7919u + 3u) % n] = specials[i];
    if (order == 5) source[0] = nan;  // DC and Nyquist from a NaN
    if (order == 6) source[n / 2 + 1] = -inf;  // the quarter bin
    if (order == 7) std::fill(source.begin(), source.begin() + n / 2, -0.0f);
    for (const Step& step : steps) {
      limit_vector_width(128);
      std::vector<float> baseline(n + 2);
      twiddles.split(source.data(), baseline.data());
      shrink_bins(baseline.data(), n / 2 + 1, step.threshold, step.scale, step.ceiling);
      twiddles.join(baseline.data(), baseline.data(), scale);
      for (const int width : test::vector_widths_run_here({512, 256, 128})) {
        SCOPED_TRACE(testing::Message() << "order " << order << ", width " << width << ", threshold "
                                        << step.threshold);
        limit_vector_width(width);
        std::vector<float> apart(n + 2), fused(n, 7.0f), in_place = source;
        twiddles.split(source.data(), apart.data());
        shrink_bins(apart.data(), n / 2 + 1, step.threshold, step.scale, step.ceiling);
        twiddles.join(apart.data(), apart.data(), scale);
        const BinShrink shrink(step.threshold, step.scale, step.ceiling);
        twiddles.split_change_join(source.data(), fused.data(), scale, shrink);
        twiddles.split_change_join(in_place.data(), in_place.data(), scale, shrink);
        EXPECT_EQ(std::memcmp(fused.data(), apart.data(), sizeof(float) * n), 0) << "into another array";
        EXPECT_EQ(std::memcmp(in_place.data(), apart.data(), sizeof(float) * n), 0) << "in place";
        EXPECT_EQ(std::memcmp(fused.data(), baseline.data(), sizeof(float) * n), 0) << "against the baseline width";
      }
    }
  }
  limit_vector_width(512);
}

}  // namespace
}  // namespace kalvora
