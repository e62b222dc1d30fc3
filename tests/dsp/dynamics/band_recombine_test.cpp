#include "dsp/dynamics/band_recombine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

struct RecombineRig {
  static constexpr int kSamples = 4;
  std::vector<float> bands[3] = {std::vector<float>(kSamples, 1.0f), std::vector<float>(kSamples, 10.0f),
                                 std::vector<float>(kSamples, 100.0f)};
  std::vector<float> handed[3] = {std::vector<float>(kSamples, -1.0f), std::vector<float>(kSamples, -1.0f),
                                  std::vector<float>(kSamples, -1.0f)};
  std::vector<float> out = std::vector<float>(kSamples, 5.0f);
  uint32_t left_out = 0;
  float run(bool any_monitor, bool difference, const uint8_t* monitored, bool hand_on = true) {
    const float* audio[3] = {bands[0].data(), bands[1].data(), bands[2].data()};
    float* outputs[3] = {handed[0].data(), handed[1].data(), handed[2].data()};
    left_out = recombine_channel(RecombineOptions{3, kSamples, 2.0f, any_monitor, difference}, audio, monitored,
                                 hand_on ? outputs : nullptr, out.data());
    return out[0];
  }
};

TEST(BandRecombineTest, BandsAddScaledByOutputLevel) {
  RecombineRig rig;
  const uint8_t none[3] = {0, 0, 0};
  EXPECT_EQ(rig.run(false, false, none), 222.0f);
  EXPECT_EQ(rig.handed[1][3], 20.0f);
}

TEST(BandRecombineTest, MonitorLeavesOutOrPassesUnscaledBands) {
  const uint8_t middle[3] = {0, 1, 0};
  RecombineRig plain;
  EXPECT_EQ(plain.run(true, false, middle), 20.0f);
  EXPECT_EQ(plain.handed[0][2], 0.0f);  // unmonitored bands hand on zeros
  EXPECT_EQ(plain.handed[1][2], 20.0f);
  RecombineRig difference;
  EXPECT_EQ(difference.run(true, true, middle), 1.0f + 20.0f + 100.0f);
  EXPECT_EQ(difference.handed[2][0], 100.0f);  // unscaled
}

TEST(BandRecombineTest, NoContributingBandKeepsTheChannel) {
  RecombineRig rig;
  const uint8_t none[3] = {0, 0, 0};
  EXPECT_EQ(rig.run(true, false, none, false), 5.0f);
}

// A band with one NaN, infinite or out-of-range sample (after the output
// level) is left out for the block and said; the others still add up. With
// every band left out the channel is silent, not the unprocessed input.
TEST(BandRecombineTest, BandGoneWrongIsLeftOut) {
  const uint8_t none[3] = {0, 0, 0};
  const float wrong[] = {NAN, INFINITY, -INFINITY, 2.0e8f, -3.4e38f};
  for (const float value : wrong) {
    RecombineRig rig;
    rig.bands[1][2] = value;  // 2e8 becomes 4e8 at output level 2
    EXPECT_EQ(rig.run(false, false, none), 202.0f) << value;
    EXPECT_EQ(rig.out[2], 202.0f) << value;
    EXPECT_EQ(rig.left_out, 2u) << value;
    EXPECT_EQ(rig.handed[1][2], 0.0f) << value;
    EXPECT_EQ(rig.handed[2][2], 200.0f) << value;
  }
  RecombineRig loud;
  loud.bands[1][2] = 1.9e8f;  // 3.8e8: within the range
  EXPECT_EQ(loud.run(false, false, none), 222.0f);
  EXPECT_EQ(loud.left_out, 0u);
  RecombineRig all;
  for (auto& band : all.bands) band[0] = NAN;
  EXPECT_EQ(all.run(false, false, none), 0.0f);
  EXPECT_EQ(all.left_out, 7u);
  EXPECT_EQ(all.out[3], 0.0f);
}

// Nine bands of values whose sum depends on the order of the additions,
// band 4 gone wrong and band 6 unmonitored in difference mode: each sample
// is the sum taken band by band in band order (the bits of one addition
// after another), and every band hands on its own scaled audio.
void many_bands_add_in_band_order() {
  constexpr int kBands = 9;
  constexpr int kSamples = 1037;
  std::mt19937 gen(5u);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<std::vector<float>> bands(kBands, std::vector<float>(kSamples));
  std::vector<std::vector<float>> handed(kBands, std::vector<float>(kSamples, -1.0f));
  const float* audio[kBands];
  float* outputs[kBands];
  for (int b = 0; b < kBands; ++b) {
    // Magnitudes from 1e-3 to 1e5, so that rounding depends on the order.
    for (float& v : bands[b]) v = unit(gen) * std::pow(10.0f, static_cast<float>(b % 5) * 2.0f - 3.0f);
    audio[b] = bands[b].data();
    outputs[b] = handed[b].data();
  }
  bands[4][30] = NAN;
  uint8_t monitored[kBands] = {1, 1, 1, 1, 1, 1, 0, 1, 1};
  std::vector<float> out(kSamples, 7.0f);
  const float level = 1.7f;
  const uint32_t left_out =
      recombine_channel(RecombineOptions{kBands, kSamples, level, true, true}, audio, monitored, outputs, out.data());
  EXPECT_EQ(left_out, 1u << 4);
  for (int i = 0; i < kSamples; ++i) {
    float sum = 0.0f;
    bool first = true;
    for (int b = 0; b < kBands; ++b) {
      if (b == 4) continue;
      const float scaled = (b == 6 ? 1.0f : level) * bands[b][i];
      sum = first ? scaled : sum + scaled;
      first = false;
      ASSERT_EQ(handed[b][i], scaled) << "band " << b << " sample " << i;
    }
    ASSERT_EQ(out[i], sum) << "sample " << i;
    ASSERT_EQ(handed[4][i], 0.0f) << "sample " << i;
  }
}

// (At every vector width, over a length that ends inside a vector.)
TEST(BandRecombineTest, ManyBandsAddInBandOrder) {
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    many_bands_add_in_band_order();
  }
  limit_vector_width(512);
}

TEST(BandRecombineTest, DriveScalesExternalBandsUnlessExactlyOne) {
  std::vector<float> bands(kBandPlaneStride * kBandPlaneChannels * 2, 1.0f);
  scale_band_planes(bands.data(), 2, 2, 16, 1.0f);
  EXPECT_EQ(bands[0], 1.0f);
  scale_band_planes(bands.data(), 2, 2, 16, 0.5f);
  EXPECT_EQ(bands[kBandPlaneStride * (kBandPlaneChannels + 1) + 15], 0.5f);  // band 1, channel 1
  EXPECT_EQ(bands[kBandPlaneStride * 2], 1.0f);                              // channel 2 not in use
  EXPECT_EQ(bands[16], 1.0f);                                                // beyond the block
}

}  // namespace
}  // namespace kalvora
