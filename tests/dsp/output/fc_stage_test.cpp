#include "dsp/output/fc_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "stage/block_context.h"
#include "settings/dynamics_group_settings.h"

namespace kalvora {
namespace {

constexpr int kFcStride = FcStage::kPlaneStride;
constexpr int kFcBlock = 4096;

struct FcRig {
  FcRig() : context(nullptr, nullptr), planes(2 * kFcStride, 0.0f) {
    settings.enabled = 1;
    settings.pre_limiter_enabled = 1;
    settings.pre_amp = 2.0f;
    settings.pre_limiter_relative_volume = 1.0f;
    context.block_length = kFcBlock;
    context.fft_order = 12;
    context.sample_rate = 44100.0f;
    stage = std::make_unique<FcStage>(&settings);
  }

  // Runs `blocks` blocks of a sine and returns the output peak of the last.
  float run_sine(float amplitude, int blocks) {
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b) {
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kFcBlock; ++k)
          planes[c * kFcStride + k] = amplitude * std::sin(0.0625f * static_cast<float>(b * kFcBlock + k));
      stage->process(context, planes.data(), 2, &order_flag);
      peak = 0.0f;
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kFcBlock; ++k) peak = std::max(peak, std::fabs(planes[c * kFcStride + k]));
    }
    return peak;
  }

  FinalLimiterSettings settings;
  BlockContext context;
  std::unique_ptr<FcStage> stage;
  std::vector<float> planes;
  uint8_t order_flag = 0;
};

TEST(FcStage, PreLimiterHoldsPeaksAtItsLevel) {
  struct Case {
    uint8_t unity_output;
    float amplitude, expected, tolerance;
  };
  // Pre-amp 2, relative volume 1: the window sees the input times 2 and
  // holds it at full scale; with unity output the pre-amp is left out.
  const Case cases[] = {{0, 10000.0f, 20000.0f, 30.0f},
                        {0, 20000.0f, 32767.0f, 400.0f},
                        {1, 10000.0f, 10000.0f, 15.0f},
                        {1, 20000.0f, 16384.0f, 200.0f}};
  for (const Case& c : cases) {
    FcRig rig;
    rig.stage->unity_output = c.unity_output;
    EXPECT_NEAR(rig.run_sine(c.amplitude, 4), c.expected, c.tolerance) << int{c.unity_output} << " " << c.amplitude;
    EXPECT_EQ(rig.stage->last_preamp, 2.0f);
    EXPECT_EQ(rig.stage->active, 1);
  }
}

// Noise bursts of up to three times the level never come out above it (to
// within single-precision rounding of the gain).
TEST(FcStage, OutputNeverExceedsTheCeiling) {
  for (float volume : {1.0f, 0.8f}) {
    FcRig rig;
    rig.settings.pre_amp = 1.0f;
    rig.settings.pre_limiter_relative_volume = volume;
    uint32_t seed = 99;
    float loudest = 0.0f;
    for (int b = 0; b < 6; ++b) {
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kFcBlock; ++k) {
          seed = seed * 1664525u + 1013904223u;
          const float burst = (k / 300 + b) % 3 == 0 ? 3.0f : 0.6f;
          rig.planes[c * kFcStride + k] = burst * 32767.0f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
      rig.stage->process(rig.context, rig.planes.data(), 2, &rig.order_flag);
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kFcBlock; ++k) loudest = std::max(loudest, std::fabs(rig.planes[c * kFcStride + k]));
    }
    EXPECT_LE(loudest, 32767.0f * volume * 1.0001f) << volume;
    EXPECT_GT(loudest, 0.9f * 32767.0f * volume) << volume;
    EXPECT_LT(rig.stage->min_gain_a[0], 0.5f);
    EXPECT_EQ(rig.stage->min_gain_a[0], rig.stage->min_gain_b[0]);
  }
}

TEST(FcStage, WithoutThePreLimiterOnlyThePreAmpApplies) {
  FcRig rig;
  rig.settings.pre_limiter_enabled = 0;
  rig.stage->meters_on = 1;
  EXPECT_NEAR(rig.run_sine(20000.0f, 1), 40000.0f, 1.0f);
  rig.stage->unity_output = 1;
  EXPECT_NEAR(rig.run_sine(20000.0f, 1), 20000.0f, 1.0f);
  EXPECT_EQ(rig.stage->peak_a[0], 0.0f) << "no meter changes";
  EXPECT_EQ(rig.stage->min_gain_a[0], 1.0f);
}

// "Difference" listening with reduced processing: what the pre-limiter takes
// away, which is next to nothing below its level.
TEST(FcStage, DifferenceModeCarriesWhatTheLimiterRemoves) {
  FcRig quiet;
  quiet.settings.pre_limiter_enabled = 0;
  quiet.settings.reduced_cpu = 1;
  quiet.settings.difference = 1;
  EXPECT_LT(quiet.run_sine(5000.0f, 3), 1.0f);

  FcRig loud;
  loud.settings.pre_limiter_enabled = 0;
  loud.settings.reduced_cpu = 1;
  loud.settings.difference = 1;
  EXPECT_GT(loud.run_sine(30000.0f, 3), 10000.0f);

  FcRig skipped;  // the final clip skipped: no reduced processing, no difference
  skipped.settings.reduced_cpu = 1;
  skipped.settings.difference = 1;
  skipped.settings.pre_limiter_enabled = 0;
  skipped.stage->final_clip_skipped = 1;
  EXPECT_NEAR(skipped.run_sine(5000.0f, 1), 10000.0f, 1.0f);
}

TEST(FcStage, MetersKeepPeaksAndAHistoryOfSlots) {
  FcRig rig;
  rig.stage->meters_on = 1;
  rig.settings.pre_amp = 1.0f;
  rig.run_sine(12000.0f, 2);
  EXPECT_NEAR(rig.stage->peak_a[0], 12000.0f, 5.0f);
  EXPECT_EQ(rig.stage->peak_a[1], rig.stage->peak_b[1]);
  // Two blocks of two channels: 16384 samples, one slot per 2048.
  EXPECT_EQ(rig.stage->history_slot, 8);
  EXPECT_NEAR(rig.stage->peak_history[0][7], 12000.0f, 5.0f);
}

}  // namespace
}  // namespace kalvora
