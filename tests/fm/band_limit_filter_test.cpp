/*
 * Checks BandLimitFilter, which takes one sample at a time, works in windowed frames and removes
 * the spectrum outside two cut-offs. Its output comes one frame after its input, so the tests
 * compare each output with the input kN samples earlier and leave out the start. The cut-offs and
 * the rate are plain fields, set before the first sample goes in.
 */
#include "fm/band_limit_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kalvora {
namespace {

constexpr int kN = BandLimitFilter::kLength;

std::unique_ptr<BandLimitFilter> make_filter(float upper, float lower, float rate) {
  auto filter = std::make_unique<BandLimitFilter>(StageWorkspace{});
  filter->upper_cutoff = upper;
  filter->lower_cutoff = lower;
  filter->rate = rate;
  return filter;
}

TEST(BandLimitFilter, WindowIsTheRootOfAHalfSampleOffsetHann) {
  auto filter = make_filter(0, 0, 1);
  EXPECT_NEAR(filter->window[0], std::sqrt(0.5 - 0.5 * std::cos(M_PI / 8192)), 1e-7);
  // Squares half a frame apart add up to 1, which lets half-overlapped frames, windowed twice, sum
  // back to the original level.
  for (int i = 0; i < kN / 2; ++i)
    ASSERT_NEAR(filter->window[i] * filter->window[i] + filter->window[i + kN / 2] * filter->window[i + kN / 2], 1.0f,
                1e-5f);
}

TEST(BandLimitFilter, AllPassDelaysByExactlyOneFrame) {
  // The upper cut-off is half the rate and the lower one is 0, so no bin is removed.
  auto filter = make_filter(48000.0f, 0.0f, 96000.0f);
  const int total = 4 * kN;
  std::vector<float> in(total), out(total);
  for (int i = 0; i < total; ++i) in[i] = std::sin(0.37f * i) * 1000.0f + std::cos(0.011f * i) * 300.0f;
  for (int i = 0; i < total; ++i) out[i] = filter->process_sample(in[i]);
  for (int i = 0; i < kN; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-3f) << "the first frame is silent";
  for (int i = kN; i < total; ++i) ASSERT_NEAR(out[i], in[i - kN], 0.05f) << i;
}

TEST(BandLimitFilter, LowerCutOffRemovesTheLowBins) {
  // 2275 Hz at 192 kHz: bins 0 .. 96 removed (k2 = 97). A DC input vanishes,
  // a tone at bin 200 passes.
  auto filter = make_filter(90000.0f, 2275.0f, 192000.0f);
  const int total = 4 * kN;
  double dc_out = 0.0, tone_out = 0.0;
  for (int i = 0; i < total; ++i) {
    const float tone = std::sin(2.0f * 3.14159265f * 200.0f * i / kN) * 1000.0f;
    const float y = filter->process_sample(500.0f + tone);
    // Skips the delay frame and one more, where the start of the signal still shows.
    if (i >= 2 * kN) {
      // The tone makes 200 whole cycles per frame, so any leftover of the 500 DC shows up directly
      // as a difference.
      const float expected_tone = std::sin(2.0f * 3.14159265f * 200.0f * (i - kN) / kN) * 1000.0f;
      dc_out = std::max(dc_out, std::fabs(static_cast<double>(y - expected_tone)));
      tone_out = std::max(tone_out, std::fabs(static_cast<double>(y)));
    }
  }
  EXPECT_LT(dc_out, 1.0);
  EXPECT_NEAR(tone_out, 1000.0, 5.0);
}

TEST(BandLimitFilter, AbsurdRatesAndCutOffsStayInsideTheSpectrum) {
  for (float rate : {-1.0f, 0.0f, NAN, INFINITY, 1e-30f}) {
    auto filter = make_filter(1e30f, -1e30f, rate);
    // Two frames are needed because the first is silent anyway. With a NaN rate the output may be
    // NaN, and the loop only has to run through.
    for (int i = 0; i < 2 * kN; ++i) ASSERT_TRUE(std::isfinite(filter->process_sample(1.0f)) || std::isnan(rate));
  }
}

}  // namespace
}  // namespace kalvora
