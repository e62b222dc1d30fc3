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
