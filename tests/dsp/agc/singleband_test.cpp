#include "dsp/agc/singleband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "agc_rig.h"
#include "settings/dynamics_group_settings.h"

namespace kalvora {
namespace {

using test::LevelRig;

// A constant block of 4096 pairs levelled in place: below the target it
// passes, above it settles at target / level (hard ceiling), the level being
// 3.2998314 x the RMS over the block's chunk energies.
TEST(SinglebandLoudnessTest, LevelsTowardTheRmsTarget) {
  const int32_t frames = 4096;
  struct Case {
    float amplitude;
    double expected;
  };
  SinglebandRmsSettings settings;
  settings.target_rms_level = 25000.7f;
  settings.decay_speed = 0.002f;
  const auto level = [](double a) { return 3.2998314 * std::sqrt((1.0 + 16.0 * (1.0 + 256.0 * a * a)) / 4096.0); };
  for (const Case c : {Case{3000.0f, 1.0}, Case{20000.0f, 25000.0 / level(20000.0)}}) {
    SCOPED_TRACE(c.amplitude);
    LevelRig rig(frames);
    auto stage = std::make_unique<SinglebandLoudnessStage>(StageWorkspace{}, &settings);
    std::vector<float> block;
    for (int b = 0; b < 300; ++b) {
      block.assign(2 * frames, c.amplitude);
      stage->process(&rig.context, nullptr, block.data(), block.data(), block.data(), frames);
    }
    EXPECT_EQ(stage->core->target_level[0], 25000);  // truncated
    EXPECT_NEAR(block[frames] / c.amplitude, c.expected, 2e-3);
  }
}

}  // namespace
}  // namespace kalvora

namespace kalvora {
namespace {

// A silent block never reduces: the linked gain only moves toward the
// release target, each of the two updates per pair by the rise rate.
TEST(SinglebandCompressorTest, SilenceOnlyReleasesTowardTheTarget) {
  SinglebandCompressorSettings settings;
  LevelRig rig(256);
  auto stage = std::make_unique<SinglebandCompressor>(&settings);
  std::vector<float> block(512, 0.0f);
  stage->process(&rig.context, block.data(), 256);
  const double expected = 1.5 - 0.5 * std::pow(1.0 - 0.004095, 512);
  EXPECT_NEAR(stage->gain[0], expected, 1e-4);
  EXPECT_NEAR(stage->saved_gain[0], expected, 1e-4);  // carried to the next block
  for (float v : block) EXPECT_EQ(v, 0.0f);
}

// A loud block is held near the limit, both channels by the same gain.
TEST(SinglebandCompressorTest, LoudBlockIsHeldNearTheLimitWithLinkedGain) {
  SinglebandCompressorSettings settings;
  LevelRig rig(1024, 256);
  auto stage = std::make_unique<SinglebandCompressor>(&settings);
  std::vector<float> block;
  for (int b = 0; b < 20; ++b) {
    block.assign(2048, 0.0f);
    for (int j = 0; j < 1024; ++j) {
      block[2 * j] = 30000.0f;
      block[2 * j + 1] = 10000.0f;
    }
    stage->process(&rig.context, block.data(), 1024);
  }
  for (int j = 300; j < 700; ++j) {
    ASSERT_NEAR(block[2 * j] / 30000.0f, block[2 * j + 1] / 10000.0f, 1e-6) << j;
    ASSERT_LT(block[2 * j], 32767.0f * 1.02f) << j;
    ASSERT_GT(block[2 * j], 32767.0f * 0.9f) << j;
  }
}

}  // namespace
}  // namespace kalvora
