#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "stage/stage_workspace.h"
#include "fm/mpx_encoder.h"

namespace kalvora {
namespace {

std::vector<float> cosine_at_bin(int32_t n, int32_t bin, float amplitude, float phase = 0.0f) {
  std::vector<float> x(n + 2, 0.0f);
  for (int32_t i = 0; i < n; ++i)
    x[i] = amplitude * static_cast<float>(std::cos(2.0 * M_PI * bin * i / n + phase));
  return x;
}

// Amplitude of one bin of n samples, by correlation.
double amplitude_at_bin(const float* x, int32_t n, int32_t bin) {
  double re = 0.0, im = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    re += x[i] * std::cos(2.0 * M_PI * bin * i / n);
    im += x[i] * std::sin(2.0 * M_PI * bin * i / n);
  }
  return 2.0 * std::hypot(re, im) / n;
}

TEST(MpxHilbertPair, CosineBecomesSineAndAConstantVanishes) {
  auto encoder = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  const int32_t n = 4096;
  const std::vector<float> cosine = cosine_at_bin(n, 10, 1000.0f);
  const std::vector<float> constant(n + 2, 500.0f);
  std::vector<float> h1(n + 2), h2(n + 2);
  for (int32_t mode : {1, 2, 3}) {
    encoder->hilbert_pair(mode, cosine.data(), h1.data(), constant.data(), h2.data(), 12, n);
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_NEAR(h1[i], 1000.0 * std::sin(2.0 * M_PI * 10 * i / n), 0.05) << i;
      ASSERT_NEAR(h2[i], 0.0f, 1e-3f) << i;
    }
  }
}

// Type 1 at 4 x 44100 Hz over 16384 samples (v = l / rate): the lower
// sideband doubled, the upper one removed, the carrier and everything below
// 20 kHz left alone.
TEST(MpxSidebandFilter, LowerSidebandDoubledUpperRemoved) {
  auto encoder = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  encoder->sample_rate = 176400.0f;
  encoder->ssb_type = 1;
  const int32_t l = 16384;
  const double v = l / 176400.0;
  struct Case {
    double hz;
    double gain;
  };
  const Case cases[] = {{10000.0, 1.0}, {30000.0, 2.0}, {38000.0, 1.0}, {46000.0, 0.0}, {60000.0, 1.0}};
  for (const Case& c : cases) {
    const int32_t bin = static_cast<int32_t>(std::lround(c.hz * v));
    std::vector<float> data = cosine_at_bin(l, bin, 1000.0f, 0.4f);
    encoder->ssb_sideband_filter(3, data.data(), l);
    EXPECT_NEAR(amplitude_at_bin(data.data(), l, bin), 1000.0 * c.gain, 1.0) << c.hz;
  }
}

// Two halves on their own masks give what the mode-1 mask prescribes for
// half the length; a change of type alone rebuilds the mask.
TEST(MpxSidebandFilter, HalvesAndTypeChanges) {
  auto encoder = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  encoder->sample_rate = 176400.0f;
  encoder->ssb_type = 2;
  const int32_t l = 8192;
  // "Optimal" doubles the lower sideband from 20 kHz up to 12.67 kHz below
  // the carrier.
  const int32_t bin = static_cast<int32_t>(std::lround(22000.0 * l / 176400.0));
  std::vector<float> both(2 * l + 2, 0.0f);
  const std::vector<float> tone = cosine_at_bin(l, bin, 1000.0f);
  std::copy(tone.begin(), tone.begin() + l, both.begin());
  std::copy(tone.begin(), tone.begin() + l, both.begin() + l);
  encoder->ssb_sideband_filter(1, both.data(), 2 * l);
  encoder->ssb_sideband_filter(2, both.data(), 2 * l);
  EXPECT_NEAR(amplitude_at_bin(both.data(), l, bin), 2000.0, 2.0);
  EXPECT_NEAR(amplitude_at_bin(both.data() + l, l, bin), 2000.0, 2.0);

  // "Steep Optimal" keeps 10 kHz either side of the carrier: 30 kHz passes.
  const int32_t bin30 = static_cast<int32_t>(std::lround(30000.0 * l / 176400.0));
  encoder->ssb_type = 3;
  std::vector<float> again = cosine_at_bin(l, bin30, 1000.0f);
  encoder->ssb_sideband_filter(3, again.data(), l);
  EXPECT_NEAR(amplitude_at_bin(again.data(), l, bin30), 1000.0, 1.0);
}

}  // namespace
}  // namespace kalvora
