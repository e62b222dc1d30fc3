#include "dsp/clipper/clip_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/fft.h"
#include "platform/vector_width.h"
#include "stage/window.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

constexpr int kLimitsOrder = 12;
constexpr int kLimitsSize = 1 << kLimitsOrder;
constexpr float kLimitsRate = 44100.0f;

// A spectrum whose bin k has magnitude mags[k] (phase 3-4-5, real at DC and Nyquist).
std::vector<float> spectrum_of(const std::vector<float>& mags) {
  const int h = static_cast<int>(mags.size()) - 1;
  std::vector<float> s(2 * h + 2, 0.0f);
  for (int k = 0; k <= h; ++k) {
    const bool real = k == 0 || k == h;
    s[2 * k] = real ? mags[k] : 0.6f * mags[k];
    s[2 * k + 1] = real ? 0.0f : 0.8f * mags[k];
  }
  return s;
}

std::vector<float> ramp_magnitudes() {
  std::vector<float> m(kLimitsSize / 2 + 1);
  for (int k = 0; k <= kLimitsSize / 2; ++k) m[k] = 100.0f + static_cast<float>((k * 37) % 500);
  return m;
}

class ClipLimitsTest : public ::testing::Test {
 protected:
  LimitFactors build(const std::vector<float>& mags, const float* excess = nullptr) {
    bool rebuilt = true;
    limits.update_band_curves(settings, kLimitsOrder, kLimitsRate, false);
    limits.update_allowances(settings, kLimitsSize, excess, rebuilt);
    const auto s = spectrum_of(mags);
    return limits.build_block_limits(s.data(), settings, kLimitsOrder, kLimitsRate, excess);
  }
  float limit(int k) const { return limits.bin_limits()[2 * k]; }

  ClipLimitSettings settings;
  ClipLimits limits;
};

TEST_F(ClipLimitsTest, NeutralSettingsLimitEveryBinToItsOwnMagnitude) {
  const auto m = ramp_magnitudes();
  build(m);
  for (int k = 0; k <= kLimitsSize / 2; ++k) {
    EXPECT_NEAR(limit(k), m[k], 1e-3f * m[k]) << k;
    EXPECT_EQ(limits.bin_limits()[2 * k], limits.bin_limits()[2 * k + 1]) << k;
  }
}

TEST_F(ClipLimitsTest, SilenceAndTheUpperBandLimit) {
  settings.band_limit_on = true;
  settings.band_limit_hz = 15000;  // c = trunc(15000 x 4096 / 44100) = 1393
  build(std::vector<float>(kLimitsSize / 2 + 1, 0.0f));
  for (int k = 0; k <= 1393; ++k) EXPECT_FLOAT_EQ(limit(k), 1e-8f) << k;
  for (int k = 1394; k <= kLimitsSize / 2; ++k) EXPECT_EQ(limit(k), 0.0f) << k;
}

TEST_F(ClipLimitsTest, WithoutSparklingHighsTheBandCurveCountsOnlyLow) {
  settings.dirty_bass = settings.dirty_mids = settings.dirty_highs = 1.0f;  // band curve 2 everywhere
  const auto m = ramp_magnitudes();
  build(m);
  // r = 2 - (k + 1) fs / (1000 N): full weight while r >= 1, none from r <= 0.
  const int full_until = static_cast<int>(1000.0f * kLimitsSize / kLimitsRate) - 2;
  const int none_from = static_cast<int>(2000.0f * kLimitsSize / kLimitsRate) + 1;
  for (int k = 0; k <= full_until; ++k) EXPECT_NEAR(limit(k), 2.0f * m[k], 2e-3f * m[k]) << k;
  for (int k = none_from; k <= kLimitsSize / 2; ++k) EXPECT_NEAR(limit(k), m[k], 1e-3f * m[k]) << k;
}

TEST_F(ClipLimitsTest, AllowancesFollowTheExcessCurveAndTheirLatch) {
  std::vector<float> excess(kLimitsSize / 2 + 1);
  for (int k = 0; k <= kLimitsSize / 2; ++k) excess[k] = static_cast<float>(k) / 1000.0f;
  settings.controlled_distortion = true;
  bool rebuilt = false;
  limits.update_allowances(settings, kLimitsSize, excess.data(), rebuilt);
  EXPECT_FLOAT_EQ(limits.allowance()[2000], 3.0f);
  EXPECT_FLOAT_EQ(limits.allowance_256()[100], 1.0f + 1.6f);     // bin 100 x 16
  EXPECT_FLOAT_EQ(limits.allowance_1024()[500], 1.0f + 2.0f);    // bin 500 x 4

  // Same latch, curve not rebuilt: kept even if the curve changed.
  std::vector<float> zero(kLimitsSize / 2 + 1, 0.0f);
  limits.update_allowances(settings, kLimitsSize, zero.data(), rebuilt);
  EXPECT_FLOAT_EQ(limits.allowance()[2000], 3.0f);
  // A rebuilt curve is taken and the flag cleared.
  rebuilt = true;
  limits.update_allowances(settings, kLimitsSize, zero.data(), rebuilt);
  EXPECT_FALSE(rebuilt);
  EXPECT_FLOAT_EQ(limits.allowance()[2000], 1.0f);
  // A new sensitivity alone rebuilds too.
  settings.imd_sensitivity = -1.0f;
  limits.update_allowances(settings, kLimitsSize, excess.data(), rebuilt);
  EXPECT_FLOAT_EQ(limits.allowance()[2000], 3.0f);
  // Off: all 1.0.
  settings.controlled_distortion = false;
  limits.update_allowances(settings, kLimitsSize, excess.data(), rebuilt);
  EXPECT_FLOAT_EQ(limits.allowance()[2000], 1.0f);
  EXPECT_FLOAT_EQ(limits.allowance_1024()[500], 1.0f);
}

TEST_F(ClipLimitsTest, AStrongToneTakesTheAllowanceAwayAroundIt) {
  settings.controlled_distortion = true;
  settings.imd_sensitivity = 1.0f;
  settings.imd_threshold = 1.0f;
  std::vector<float> excess(kLimitsSize / 2 + 1, 1.0f);
  std::vector<float> m(kLimitsSize / 2 + 1, 1.0f);
  m[200] = 1e5f;
  build(m, excess.data());
  const float* a = limits.allowance();
  // Both passes see the tone in the narrow window of bins 198 .. 202: no
  // allowance is left there; each pass recovers by 0.5 per 200 Hz on its
  // side, and the larger of the two counts.
  for (int k = 198; k <= 202; ++k) EXPECT_FLOAT_EQ(a[k], 1.0f) << k;
  EXPECT_GT(a[196], 1.5f);
  EXPECT_GT(a[204], 1.5f);
  // Away from the tone the ratio of a flat spectrum (5 / 42) leaves
  // 1 - 2 x 5/42 of the excess at least.
  EXPECT_GE(a[1500], 1.0f + (1.0f - 2.0f * 5.0f / 42.0f) - 1e-4f);
  EXPECT_LE(a[1500], 2.0f);
}

TEST_F(ClipLimitsTest, BassShapeRaisesTheOddHarmonicsOfALoudBassTone) {
  settings.bass_shape_strength = 1.0f;
  settings.max_harmonics_hz = 500.0f;
  std::vector<float> m(kLimitsSize / 2 + 1, 0.0f);
  m[10] = 1e4f;
  build(m);
  EXPECT_GE(limit(10), 1e4f * 0.999f);
  EXPECT_GT(limit(30), 1.0f);          // the third harmonic may stay
  EXPECT_LT(limit(30), 1.5f * 1e4f / 3.0f);
  EXPECT_FLOAT_EQ(limit(1000), 1e-8f);  // far beyond the harmonics range
  for (int k = 0; k <= kLimitsSize / 2; ++k) ASSERT_TRUE(std::isfinite(limit(k))) << k;
}

TEST(HighsDominance, LowsAgainstHighs) {
  const int n = 1024;
  std::vector<float> m(n / 2 + 1, 0.0f);
  m[10] = 1000.0f;  // 430 Hz
  EXPECT_EQ(ClipLimits::highs_dominance(spectrum_of(m).data(), n, 44100.0f), 0.0f);
  m[200] = 1000.0f;  // 8.6 kHz, as loud as the lows
  EXPECT_NEAR(ClipLimits::highs_dominance(spectrum_of(m).data(), n, 44100.0f), 0.0f, 1e-3f);
  m[200] = 3000.0f;
  EXPECT_EQ(ClipLimits::highs_dominance(spectrum_of(m).data(), n, 44100.0f), 1.0f);
}

class FrameLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(256);
    make_window(window.data(), 256, 128);
    for (float& w : window) w = std::sqrt(w);
    bool rebuilt = false;
    limits.update_band_curves(settings, kLimitsOrder, kLimitsRate, false);
    limits.update_allowances(settings, kLimitsSize, nullptr, rebuilt);
  }
  void build(const std::vector<float>& clean, float gain, float spread) {
    LimitFactors factors;
    factors.spread = spread;
    limits.build_frame_limits(work.data(), clean.data(), kLimitsSize, 256, 128, window.data(), store.data(), gain,
                              factors, settings, kLimitsRate, nullptr);
  }
  std::vector<float> window;
  std::vector<float> work = std::vector<float>(1026);
  std::vector<float> store = std::vector<float>(32 * ClipLimits::kFrameStride, -1.0f);
  ClipLimitSettings settings;
  ClipLimits limits;
};

TEST_F(FrameLimitsTest, SilentFramesGetTheFloorAndNothingAtNyquist) {
  build(std::vector<float>(kLimitsSize, 0.0f), 1.0f, 2.0f);
  for (int f = 0; f < 31; ++f) {
    const float* curve = store.data() + f * ClipLimits::kFrameStride;
    for (int k = 0; k < 128; ++k) ASSERT_FLOAT_EQ(curve[2 * k], 1e-8f) << f << " " << k;
    EXPECT_EQ(curve[256], 0.0f);
  }
  EXPECT_EQ(store[31 * ClipLimits::kFrameStride], -1.0f);  // 31 frames of hop 128 at N = 4096
}

TEST_F(FrameLimitsTest, QuickModeGivesTwiceTheFrameMagnitudes) {
  settings.quick_mode = true;
  std::vector<float> clean(kLimitsSize);
  for (int i = 0; i < kLimitsSize; ++i) clean[i] = 5000.0f * std::sin(0.3f * i) + 300.0f * std::sin(1.7f * i);
  build(clean, 2.0f, 0.0f);
  // Frame 3 measured independently: the same window over the same samples.
  std::vector<float> frame(258);
  for (int i = 0; i < 256; ++i) {
    const float w = i < 128 ? window[i] : window[i];
    frame[i] = clean[3 * 128 + i] * w;
  }
  fft_forward_in_place(frame.data(), fft_spec(8), nullptr);
  const float* curve = store.data() + 3 * ClipLimits::kFrameStride;
  for (int k = 0; k < 128; ++k) {
    const float y = std::hypot(frame[2 * k], frame[2 * k + 1]);
    EXPECT_NEAR(curve[2 * k], 2.0f * y, 1e-3f * y + 1e-3f) << k;
  }
  EXPECT_EQ(curve[256], 0.0f);
}

TEST_F(FrameLimitsTest, SkirtsRaiseWeakBinsByTheSmallerOfTheTwoSkirts) {
  std::vector<float> clean(kLimitsSize);
  for (int i = 0; i < kLimitsSize; ++i) {
    clean[i] = 8000.0f * std::sin(2.0f * 3.14159265f * 100.3f * i / 256.0f) + 50.0f * std::sin(0.05f * i);
  }
  build(clean, 1.0f, 0.0f);  // no skirts: the raw limits
  std::vector<float> raw(129);
  for (int k = 0; k <= 128; ++k) raw[k] = store[2 * k];
  // The Nyquist limit is stored as 0; the skirt starts from its raw value,
  // measured here on the first frame (head unwindowed, tail windowed).
  std::vector<float> frame(258);
  for (int i = 0; i < 256; ++i) frame[i] = clean[i] * (i < 128 ? 1.0f : window[i]);
  fft_forward_in_place(frame.data(), fft_spec(8), nullptr);
  raw[128] = std::fabs(frame[256]) + 1e-8f;
  build(clean, 1.0f, 2.0f);
  // Reference: upward skirt, then downward skirt from Nyquist, min of both.
  std::vector<float> up(129), expected(129);
  float carry = 0.0f;
  for (int k = 0; k <= 128; ++k) {
    up[k] = std::max(raw[k], carry);
    carry = 2.0f * up[k] * k / 256.0f;
  }
  up[128] = 0.0f;
  expected = up;
  carry = 2.0f * raw[128] * 129.0f / 256.0f;
  for (int k = 127; k >= 0; --k) {
    const float v = std::max(raw[k], carry);
    expected[k] = std::min(up[k], v);
    carry = 2.0f * v * k / 256.0f;
  }
  int raised = 0;
  for (int k = 0; k <= 128; ++k) {
    EXPECT_NEAR(store[2 * k], expected[k], 1e-4f * expected[k] + 1e-6f) << k;
    if (expected[k] > raw[k] * 1.01f) ++raised;
  }
  EXPECT_GT(raised, 0);
}

// The harmonic floors of the bass shape are raised eight bins a step; every
// width must give the plain loop's limits bit for bit, for the block and for
// its frames, with harmonics reaching past the top bin (a wide harmonics
// range) so that the kernels are cut at the top.
TEST_F(FrameLimitsTest, BassShapeGivesThePlainLoopsLimitsAtEveryWidth) {
  settings.bass_shape_strength = 1.0f;
  settings.bass_shape_badness = 0.5f;
  settings.max_harmonics_hz = 5000.0f;
  std::vector<float> clean(kLimitsSize);
  for (int i = 0; i < kLimitsSize; ++i) {
    clean[i] = 9000.0f * std::sin(0.011f * i) + 4000.0f * std::sin(0.05f * i) + 700.0f * std::sin(0.9f * i);
  }
  std::vector<float> block_spectrum(clean);
  block_spectrum.resize(kLimitsSize + 2);
  fft_forward_in_place(block_spectrum.data(), fft_spec(kLimitsOrder), nullptr);
  std::vector<float> plain_frames, plain_block;
  for (const int width : test::vector_widths_run_here({128, 256, 512})) {
    limit_vector_width(width);
    std::fill(store.begin(), store.end(), -1.0f);
    build(clean, 1.0f, 1.5f);
    limits.build_block_limits(block_spectrum.data(), settings, kLimitsOrder, kLimitsRate, nullptr);
    limit_vector_width(512);
    const std::vector<float> block(limits.bin_limits(), limits.bin_limits() + kLimitsSize + 2);
    if (width == 128) {
      plain_frames = store;
      plain_block = block;
      continue;
    }
    EXPECT_EQ(std::memcmp(store.data(), plain_frames.data(), sizeof(float) * store.size()), 0) << width;
    EXPECT_EQ(std::memcmp(block.data(), plain_block.data(), sizeof(float) * block.size()), 0) << width;
  }
}

}  // namespace
}  // namespace kalvora
