#include "dsp/repair/declip_shrink.h"

#include <gtest/gtest.h>

#include <algorithm>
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

struct ShrinkStep {
  float threshold, scale, ceiling;
};

// Thresholds that clear no bin, some, most, and every finite one.
constexpr ShrinkStep kSteps[] = {{0.0f, 1.0f, 1.0f}, {3e3f, 1.2f, 1.05f}, {5e5f, 1.6f, 1.02f}, {1e30f, 1.0f, 2.0f}};

// Spectrum floats at the levels a 16-bit frame's bins reach, from silence to
// full scale, so that groups of lanes fall wholly below a threshold, wholly
// above it and across it; NaN, infinities and -0 among them.
std::vector<float> shrink_source(size_t floats, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-12, 26);
  std::vector<float> source(floats);
  for (size_t i = 0; i < floats; ++i) {
    // Runs of 24 floats share a level class: quiet runs clear whole groups.
    const bool quiet = (i / 24) % 3 == 1;
    source[i] = std::ldexp(mantissa(generator), quiet ? exponent(generator) % 8 : exponent(generator));
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float specials[] = {nan, 1.0f, -0.0f, -0.0f, inf, 0.0f, -inf, 2.0f, 1e-12f, nan, -3e9f, 0.0f};
  for (size_t i = 0; i < std::size(specials) && 50 + 7 * i < floats; ++i) source[50 + 7 * i] = specials[i];
  return source;
}

// One bin the plain way: a bin of power at most the threshold's square is
// cleared to +0, any other (NaN power included) takes the old shrink gain.
void reference_shrink(float& re, float& im, const ShrinkStep& s) {
  const float power = re * re + im * im;
  if (power <= s.threshold * s.threshold) {
    re = im = 0.0f;
    return;
  }
  const float m = std::max(std::sqrt(power), 1e-10f);
  const float gain = std::min(s.ceiling, std::max(1e-10f, m - s.threshold) / m * s.scale);
  re *= gain;
  im *= gain;
}

// The rebuild's passes shrink inside the pass that splits and joins: at every
// width, into another array and in place, the bits of split, the plain
// shrink and join run apart at the baseline width, for lengths whose kernels
// share the pairs differently, whether the threshold clears no bin, some,
// most or every finite one.
TEST(DeclipShrink, FusedWithSplitAndJoinGivesTheBaselineBits) {
  for (int order = 4; order <= 12; ++order) {
    const int n = 1 << order;
    const SplitTwiddles twiddles(n);
    const float scale = 1.0f / static_cast<float>(n);
    const std::vector<float> source = shrink_source(n, 11 + order);
    for (const ShrinkStep& step : kSteps) {
      limit_vector_width(128);
      std::vector<float> baseline(n + 2);
      twiddles.split(source.data(), baseline.data());
      for (int k = 0; k <= n / 2; ++k) reference_shrink(baseline[2 * k], baseline[2 * k + 1], step);
      twiddles.join(baseline.data(), baseline.data(), scale);
      const DeclipShrink shrink(step.threshold, step.scale, step.ceiling);
      for (const int width : test::vector_widths_run_here({512, 256, 128})) {
        SCOPED_TRACE(testing::Message() << "order " << order << ", width " << width << ", threshold "
                                        << step.threshold);
        limit_vector_width(width);
        std::vector<float> fused(n, 7.0f), in_place = source;
        twiddles.split_change_join(source.data(), fused.data(), scale, shrink);
        twiddles.split_change_join(in_place.data(), in_place.data(), scale, shrink);
        EXPECT_EQ(std::memcmp(fused.data(), baseline.data(), sizeof(float) * n), 0) << "into another array";
        EXPECT_EQ(std::memcmp(in_place.data(), baseline.data(), sizeof(float) * n), 0) << "in place";
      }
    }
  }
  limit_vector_width(512);
}

}  // namespace
}  // namespace kalvora
