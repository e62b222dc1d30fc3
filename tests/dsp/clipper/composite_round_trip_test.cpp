// Encode a stereo block as the FM composite at 4x, clip it, decode it and
// bring it back to the block rate: the pieces the composite clip passes chain.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/clipper/composite_clip_kernels.h"
#include "dsp/clipper/composite_resampler.h"
#include "fm/composite_modem.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

constexpr int kTripOrder = 10;
constexpr int kTripBlock = 1 << kTripOrder;  // 48 kHz, composite 4096 at 192 kHz
constexpr float kTripRate = 48000.0f;
// 37.97 kHz; every tone completes whole periods in a half block too.
constexpr int kSubcarrierBin = 810;
const CompositeGeometry kTripGeometry{4 * kTripBlock, kTripOrder + 2, 4 * kTripRate};

double trip_phase(int bin, int m, int length) { return 2.0 * M_PI * static_cast<double>((bin * m) % length) / length; }

float bin_level(const float* x, int n, int order, int bin) {
  std::vector<float> s(n + 2);
  fft_forward(x, s.data(), fft_spec(order), nullptr);
  return 2.0f * std::hypot(s[2 * bin], s[2 * bin + 1]) / static_cast<float>(n);
}

class CompositeRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    resampler->set_geometry(kTripOrder, kTripRate);
    for (const CompositeTables& t : {modem->whole_tables(), modem->split_tables()}) {
      for (int m = 0; m < 4 * kTripBlock; ++m) {
        t.subcarrier[m] = static_cast<float>(std::cos(trip_phase(kSubcarrierBin, m, 4 * kTripBlock)));
        t.quadrature[m] = static_cast<float>(-std::sin(trip_phase(kSubcarrierBin, m, 4 * kTripBlock)));
        t.added[m] = 0.0f;
      }
    }
    for (int i = 0; i < kTripBlock; ++i) {
      left[i] = static_cast<float>(amplitude_left * std::sin(trip_phase(22, i, kTripBlock)));
      right[i] = static_cast<float>(amplitude_right * std::sin(trip_phase(64, i, kTripBlock)));
    }
  }

  // Returns the largest composite sample after the clip (4x units).
  float run(BlockPart part, float level) {
    resampler->upsample_stereo_4x(part, left.data(), right.data());
    modem->modulate(part, resampler->pair(0), resampler->pair(1), kTripGeometry, false, CompositeSideband::both,
                    nullptr, nullptr);
    clip_composite(resampler->pair(0), envelope.data(), kTripBlock, 4, part, level);
    float peak = 0.0f;
    const SampleRange r = part_range(part, 4 * kTripBlock);
    for (int m = r.begin; m < r.end; ++m) peak = std::max(peak, std::fabs(resampler->pair(0)[m]));
    modem->demodulate(part, resampler->pair(0), resampler->pair(1), kTripGeometry, false, 1.0f, false, nullptr,
                      16000.0f);
    resampler->downsample_stereo_4x(part, left.data(), right.data(), false);
    return peak;
  }

  double amplitude_left = 8000.0;
  double amplitude_right = 2000.0;
  std::unique_ptr<CompositeResampler> resampler = std::make_unique<CompositeResampler>();
  std::unique_ptr<CompositeModem> modem = std::make_unique<CompositeModem>();
  std::vector<float> left = std::vector<float>(kTripBlock + 2);
  std::vector<float> right = std::vector<float>(kTripBlock + 2);
  std::vector<float> envelope = std::vector<float>(kTripBlock, 1.0f);
};

TEST_F(CompositeRoundTrip, AQuietBlockComesBackSeparated) {
  const std::vector<float> l0(left.begin(), left.begin() + kTripBlock);
  const std::vector<float> r0(right.begin(), right.begin() + kTripBlock);
  // Ceiling 65536 in block-rate composite units is 16384 at 4x: far above.
  run(BlockPart::whole, 32768.0f);
  for (int i = 0; i < kTripBlock; ++i) {
    EXPECT_NEAR(left[i], l0[i], 2.0f) << i;
    EXPECT_NEAR(right[i], r0[i], 2.0f) << i;
  }
  // Separation: each channel holds less than -60 dB of the other's tone.
  EXPECT_LT(bin_level(left.data(), kTripBlock, kTripOrder, 64), 1e-3f * 2000.0f);
  EXPECT_LT(bin_level(right.data(), kTripBlock, kTripOrder, 22), 1e-3f * 8000.0f);
}

TEST_F(CompositeRoundTrip, SplitHalvesMatchTheWholeBlock) {
  const auto l0 = left, r0 = right;
  const float level = 0.2f * 16384.0f;  // below the composite peak of about 4000
  run(BlockPart::whole, level);
  const auto whole_left = left, whole_right = right;
  left = l0;
  right = r0;
  run(BlockPart::first_half, level);
  run(BlockPart::second_half, level);
  for (int i = 0; i < kTripBlock; ++i) {
    EXPECT_NEAR(left[i], whole_left[i], 0.5f) << i;
    EXPECT_NEAR(right[i], whole_right[i], 0.5f) << i;
  }
}

TEST_F(CompositeRoundTrip, ALoudBlockIsHeldAtTheCompositeCeiling) {
  amplitude_left = 30000.0;
  amplitude_right = 26000.0;
  SetUp();
  // Composite ceiling 65536 x 0.7 in block-rate units: 0.7 x 16384 at 4x.
  const float ceiling = 0.7f * 16384.0f;
  const float peak = run(BlockPart::whole, ceiling);
  EXPECT_LE(peak, ceiling);
  EXPECT_FLOAT_EQ(peak, ceiling);
  // Encoded again, the decoded block stays near the ceiling (the fade and the
  // re-interpolation let peaks overshoot a little) and far below the input's.
  resampler->upsample_stereo_4x(BlockPart::whole, left.data(), right.data());
  modem->modulate(BlockPart::whole, resampler->pair(0), resampler->pair(1), kTripGeometry, false,
                  CompositeSideband::both, nullptr, nullptr);
  float again = 0.0f;
  for (int m = 0; m < 4 * kTripBlock; ++m) again = std::max(again, std::fabs(resampler->pair(0)[m]));
  EXPECT_LT(again, 1.25f * ceiling);
  EXPECT_GT(again, 0.8f * ceiling);
  for (float v : left) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace kalvora
