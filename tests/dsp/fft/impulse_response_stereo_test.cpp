// Low-latency phase rotator: its FIR window of the rotator's response and
// the magnitude correction.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/fft/phase_rotator.h"
#include "platform/fft.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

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
