// FFT equaliser: flat and constant curves, and when the table follows a
// curve edit.

#include "dsp/fft/fft_equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/fft.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

// Runs blocks through the equaliser with the same level at every curve point, so the result must
// be the input times one factor. EqualizerRig owns the settings, the workspaces and the block
// context, and the equaliser reads the settings through a pointer, so a test edits them between
// calls. The gain table is kept from call to call, and the second test pins down what makes the
// filter build it again.
constexpr int32_t kEqTestStride = 6144;

struct EqualizerRig {
  explicit EqualizerRig(int32_t order) : masks(std::make_unique<WindowMasks>()), context(masks.get(), nullptr) {
    init_fft_tables();
    for (auto& w : workspaces) w = make_stage_workspace(true);
    context.block_length = 1 << order;
    context.overlap = (1 << order) / 4;
    context.second_overlap = context.overlap;
    context.fft_order = order;
    context.sample_rate = 44100.0f;
    equalizer = std::make_unique<FftEqualizer>(workspaces, &settings);
    planes.assign(2 * kEqTestStride, 0.0f);
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t t = 0; t < context.block_length; ++t)
        planes[c * kEqTestStride + t] = static_cast<float>(4000.0 * std::sin(0.021 * t + c) + 900.0 * std::sin(2.7 * t) + 50.0);
  }
  ~EqualizerRig() {
    // The equaliser was given these workspaces, so it has to go before they are freed.
    equalizer.reset();
    for (auto& w : workspaces) free_stage_workspace(w);
  }
  void set_all_points(float db) {
    for (float& p : settings.curve.points) p = db;
    // The counter step is what tells the equaliser about the edit; without it the old table stays
    // in use.
    ++settings.curve.change_counter;
  }
  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
  StageWorkspace workspaces[kStageThreadBuffers]{};
  EqualizerSettings settings;
  std::unique_ptr<FftEqualizer> equalizer;
  std::vector<float> planes;
};

TEST(FftEqualizer, FlatCurveIsAnIdentityAndAConstantCurveAScale) {
  for (float db : {0.0f, 6.0f, -12.0f}) {
    SCOPED_TRACE(db);
    EqualizerRig rig(10);
    rig.set_all_points(db);
    const std::vector<float> before = rig.planes;
    uint8_t order_flag = 0;
    rig.equalizer->process(&rig.context, rig.planes.data(), 2, &order_flag);
    // The points are in dB of amplitude: 6 dB is a factor of 1.995 and -12 dB one of 0.251. The
    // tolerances below grow with the factor.
    const double scale = std::pow(10.0, db / 20.0);
    EXPECT_NEAR(rig.equalizer->gain, scale, 1e-5 * scale);
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t t = 0; t < rig.context.block_length; ++t) {
        const size_t i = static_cast<size_t>(c) * kEqTestStride + t;
        ASSERT_NEAR(rig.planes[i], before[i] * scale, 0.01 * scale) << i;
      }
  }
}

TEST(FftEqualizer, TableFollowsTheChangeCounterAndTheOrder) {
  EqualizerRig rig(9);
  uint8_t order_flag = 0;
  rig.equalizer->process(&rig.context, rig.planes.data(), 1, &order_flag);
  // The first call builds a table though no counter step came before it, and the untouched default
  // curve gives exactly 1.
  EXPECT_EQ(rig.equalizer->gain, 1.0f);
  // An edit without a counter step is not picked up...
  for (float& p : rig.settings.curve.points) p = 6.0f;
  rig.equalizer->process(&rig.context, rig.planes.data(), 1, &order_flag);
  EXPECT_EQ(rig.equalizer->gain, 1.0f);
  // ...until the block order changes.
  rig.context.fft_order = 10;
  // Order and length describe the same block and have to change together. The rebuilt table takes
  // in the earlier edit, so the gain becomes 10^(6 / 20), about 1.995, although the counter never
  // moved.
  rig.context.block_length = 1024;
  rig.equalizer->process(&rig.context, rig.planes.data(), 1, &order_flag);
  EXPECT_EQ(rig.equalizer->fft_size(), 1024);
  EXPECT_NEAR(rig.equalizer->gain, std::pow(10.0, 0.3), 1e-5);
}

}  // namespace
}  // namespace kalvora
