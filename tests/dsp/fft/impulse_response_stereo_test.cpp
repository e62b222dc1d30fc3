// Low-latency phase rotator: its FIR window of the rotator's response and
// the magnitude correction.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/fft/phase_rotator.h"
#include "platform/fft.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"
#include "support/level_modulation.h"

namespace kalvora {
namespace {

struct LowLatencyRig {
  LowLatencyRig() : masks(std::make_unique<WindowMasks>()), context(masks.get(), nullptr) {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    context.block_length = 512;
    context.overlap = 128;
    context.second_overlap = 128;
    context.fft_order = 9;
    context.sample_rate = 44100.0f;
    context.refresh(0);
    rotator = std::make_unique<FftFilter>(workspace, &rotator_settings);
    stage = std::make_unique<ImpulseResponseStereo>(workspace, &settings);
  }
  ~LowLatencyRig() {
    stage.reset();
    rotator.reset();
    free_stage_workspace(workspace);
  }
  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
  StageWorkspace workspace{};
  PhaseRotatorSettings rotator_settings;
  LowLatencySettings settings;
  std::unique_ptr<FftFilter> rotator;
  std::unique_ptr<ImpulseResponseStereo> stage;
};

TEST(ImpulseResponseStereo, SingleTapWindowIsCorrectedToUnityGain) {
  LowLatencyRig rig;
  rig.settings.look_ahead = 0;
  rig.settings.look_back = 0;
  std::vector<float> planes(2 * 6144, 0.0f);
  uint8_t order_flag = 0;
  rig.stage->process(&rig.context, planes.data(), 2, rig.rotator.get(), &order_flag);
  EXPECT_EQ(rig.rotator->fft_size(), 512);  // back at the block order
  // The single tap is the response's centre value h[2048].
  std::vector<float> impulse(6144, 0.0f);
  impulse[2048] = 1.0f;
  uint8_t flag = 0;
  rig.rotator->set_fft_order(12);
  rig.rotator->build_response();
  rig.rotator->apply(impulse.data(), 1, &flag);
  const float centre = impulse[2048];
  EXPECT_FLOAT_EQ(rig.stage->fir->taps[0], centre);
  EXPECT_EQ(rig.stage->correction[0], 1.0f);
  const float expected = std::clamp(1.0f / std::fabs(centre), 0.5f, 2.0f);
  for (int32_t k = 1; k <= 256; ++k) ASSERT_NEAR(rig.stage->correction[k], expected, 1e-4f * expected) << k;
}

// Across the chain's blocks (1024 samples stepping by 512, joined by the
// output's cross-fade) the rotator's default window and its correction, at
// the defaults and at the slowest start speed, leave a steady 1 kHz tone's
// level alone: the correction is one linear filter over
// the blocks, not a gain on each windowed block, which modulated the level at
// the block rate.
TEST(ImpulseResponseStereo, CorrectionKeepsASteadyTonesLevelAcrossBlocks) {
  for (const float start_speed : {1400.0f, 1.0f}) {
    SCOPED_TRACE(start_speed);
    LowLatencyRig rig;
    rig.rotator_settings.start_speed = start_speed;
    rig.context.block_length = 1024;
    rig.context.overlap = rig.context.second_overlap = 512;
    rig.context.fft_order = 10;
    rig.context.refresh(0);
    const int32_t n = rig.context.block_length, hop = n - rig.context.overlap;
    const double rate = rig.context.sample_rate;
    std::vector<float> tone(100 * hop);
    for (size_t t = 0; t < tone.size(); ++t)
      tone[t] = static_cast<float>(10000.0 * std::sin(2000.0 * std::numbers::pi * t / rate));
    std::vector<double> out(tone.size(), 0.0);
    std::vector<float> planes(2 * 6144, 0.0f);
    uint8_t order_flag = 0;
    for (size_t start = 0; start + n <= tone.size(); start += hop) {
      for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < n; ++i) planes[c * 6144 + i] = tone[start + i] * rig.masks->input_window[i];
      rig.stage->process(&rig.context, planes.data(), 2, rig.rotator.get(), &order_flag);
      for (int32_t i = 0; i < n; ++i) out[start + i] += static_cast<double>(planes[i]) * rig.masks->shape_ratio_a[i];
    }
    const std::vector<double> settled(out.begin() + 8 * n, out.end() - 2 * n);
    EXPECT_LT(test::level_modulation(settled, rate, 1000.0, rate / hop), 0.001);
  }
}

TEST(ImpulseResponseStereo, OutlandishWindowSettingsStayInsideTheResponse) {
  LowLatencyRig rig;
  rig.settings.look_ahead = 1 << 30;
  rig.settings.look_back = -7;
  std::vector<float> planes(2 * 6144, 1.0f);
  uint8_t order_flag = 0;
  for (int b = 0; b < 3; ++b) rig.stage->process(&rig.context, planes.data(), 2, rig.rotator.get(), &order_flag);
  EXPECT_EQ(rig.stage->fir->look_ahead, 2048);
  EXPECT_EQ(rig.stage->fir->look_back, 0);
  for (int32_t i = 0; i < 512; ++i) ASSERT_TRUE(std::isfinite(planes[i])) << i;
}

}  // namespace
}  // namespace kalvora
