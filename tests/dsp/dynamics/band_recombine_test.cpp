#include "dsp/dynamics/band_recombine.h"

#include <gtest/gtest.h>

#include <vector>

namespace kalvora {
namespace {

struct RecombineRig {
  static constexpr int kSamples = 4;
  std::vector<float> bands[3] = {std::vector<float>(kSamples, 1.0f), std::vector<float>(kSamples, 10.0f),
                                 std::vector<float>(kSamples, 100.0f)};
  std::vector<float> handed[3] = {std::vector<float>(kSamples, -1.0f), std::vector<float>(kSamples, -1.0f),
                                  std::vector<float>(kSamples, -1.0f)};
  std::vector<float> out = std::vector<float>(kSamples, 5.0f);
  float run(bool any_monitor, bool difference, const uint8_t* monitored, bool hand_on = true) {
    const float* audio[3] = {bands[0].data(), bands[1].data(), bands[2].data()};
    float* outputs[3] = {handed[0].data(), handed[1].data(), handed[2].data()};
    recombine_channel(RecombineOptions{3, kSamples, 2.0f, any_monitor, difference}, audio, monitored,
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
