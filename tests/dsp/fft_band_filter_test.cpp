// Band-limited rate change of the FFT band filter.

#include "dsp/fft/fft_band_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/fft.h"

namespace kalvora {
namespace {

TEST(FftBandFilter, ResampleKeepsTheBandBelowTheCutoffScaledByTheRatio) {
  init_fft_tables();
  StageWorkspace workspace = make_stage_workspace(true);
  std::vector<float> shared(65536);
  FftBandFilter filter(workspace, -14, shared.data(), nullptr);
  EXPECT_EQ(filter.cutoff(), 20000.0f);

  constexpr double kPi = std::numbers::pi;
  constexpr int32_t a = 12, b = 11, in = 1 << a, out = 1 << b;
  std::vector<float> source(in), destination(out);
  for (int32_t i = 0; i < in; ++i) {
    // Ten cycles land in bin 10, below the cutoff, and 1000 cycles in bin 1000, above it. The
    // 2048-point output could still hold bin 1000, as its Nyquist bin is 1024, so only the cutoff
    // can remove that tone.
    source[i] = static_cast<float>(std::cos(2 * kPi * 10 * i / in) + 0.5 * std::cos(2 * kPi * 1000 * i / in));
  }
  // Cut-off bin 88 at 4096 points: 88 x 48000 / 4096 Hz; zeroing starts at 100.
  const float rate = 48000.0f;
  // The extra 1 Hz gives 1032.25 Hz, about bin 88.09, so float rounding cannot drop the cutoff to
  // bin 87.
  filter.resample_band_limited(source.data(), a, destination.data(), b, 88.0f * rate / in + 1.0f, rate);
  EXPECT_EQ(filter.last_cutoff_bin, 100);
  EXPECT_EQ(filter.last_half_output_length, out / 2);
  for (int32_t m = 0; m < out; ++m) {
    // The amplitude doubles because 4096 / 2048 = 2, while the tone keeps its ten cycles per
    // block.
    ASSERT_NEAR(destination[m], 2.0 * std::cos(2 * kPi * 10 * m / out), 1e-3) << m;
  }
  free_stage_workspace(workspace);
}

TEST(FftBandFilter, ResampleIgnoresOrdersOutsideTheTables) {
  init_fft_tables();
  StageWorkspace workspace = make_stage_workspace(true);
  FftBandFilter filter(workspace, 0, nullptr, nullptr);
  std::vector<float> source(16, 1.0f), destination(16, 3.0f);
  // Order 17 would mean 131072 input samples where source holds 16, so the call has to return
  // before reading.
  filter.resample_band_limited(source.data(), 17, destination.data(), 4, 1000.0f, 48000.0f);
  filter.resample_band_limited(source.data(), 4, destination.data(), 0, 1000.0f, 48000.0f);
  EXPECT_EQ(destination, std::vector<float>(16, 3.0f));
  free_stage_workspace(workspace);
}

}  // namespace
}  // namespace kalvora
