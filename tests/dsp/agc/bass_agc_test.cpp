#include "dsp/agc/bass_agc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "agc_rig.h"
#include "settings/dynamics_group_settings.h"

namespace kalvora {
namespace {

using test::LevelRig;

// Amplitude of bin k of an n-pair block, left channel.
double left_bin_amplitude(const std::vector<float>& pairs, int32_t n, int32_t k) {
  double re = 0.0, im = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    re += pairs[2 * i] * std::cos(2.0 * M_PI * k * i / n);
    im += pairs[2 * i] * std::sin(2.0 * M_PI * k * i / n);
  }
  return 2.0 * std::hypot(re, im) / n;
}

class BassAgcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace = make_stage_workspace(true);
    stage = std::make_unique<BassAgc>(workspace, nullptr, &settings);
  }
  void TearDown() override {
    stage.reset();
    free_stage_workspace(workspace);
  }
  // Bin-centred tones: bin 3 (64.6 Hz) and bin 47 (1012 Hz) at 44.1 kHz.
  std::vector<float> tones(double bass, double mid) const {
    std::vector<float> v(2 * kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
      v[2 * i] = v[2 * i + 1] = static_cast<float>(bass * std::sin(2 * M_PI * 3 * i / kFrames) +
                                                   mid * std::sin(2 * M_PI * 47 * i / kFrames));
    return v;
  }
  std::vector<float> run(const std::vector<float>& in, int blocks) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
      out = in;
      stage->process(&rig.context, nullptr, out.data());
    }
    return out;
  }

  static constexpr int32_t kFrames = 2048;
  PreCompressorBassSettings settings;
  StageWorkspace workspace;
  LevelRig rig{kFrames, 0, 44100.0f};
  std::unique_ptr<BassAgc> stage;
};

// No bass: the block leaves as it came (up to the split's rounding).
TEST_F(BassAgcTest, SilentBassPassesTheBlock) {
  const std::vector<float> in = tones(0.0, 8000.0);
  const std::vector<float> out = run(in, 3);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 0.05) << i;
}

// Loud bass is levelled, the mids are not touched; a ratio of 1 or less
// blends the gain fully back to unity.
TEST_F(BassAgcTest, LevelsOnlyTheBassAndHonoursTheRatio) {
  settings.maximum_relative_volume = 0.5f;
  stage->agc_target = 8000.0f;
  const std::vector<float> in = tones(15000.0, 3000.0);
  std::vector<float> out = run(in, 40);
  EXPECT_LT(left_bin_amplitude(out, kFrames, 3), 0.7 * 15000.0);
  EXPECT_NEAR(left_bin_amplitude(out, kFrames, 47), 3000.0, 3.0);
  EXPECT_EQ(stage->core->target_level[0], 4000);

  for (const float ratio : {1.0f, 0.5f}) {
    SCOPED_TRACE(ratio);
    stage->ratio = ratio;
    out = run(in, 2);
    EXPECT_NEAR(left_bin_amplitude(out, kFrames, 3), 15000.0, 15.0);
  }
}

// The target is truncated: 30000 x 0.99999 gives 29999.
TEST_F(BassAgcTest, TargetIsTruncated) {
  settings.maximum_relative_volume = 0.99999f;
  stage->agc_target = 30000.0f;
  run(tones(100.0, 100.0), 1);
  EXPECT_EQ(stage->core->target_level[1], 29999);
}

}  // namespace
}  // namespace kalvora
