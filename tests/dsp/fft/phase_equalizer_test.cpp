// Phase equaliser: its taps are an all-pass, and both convolution paths run
// the taps across the chain's overlapping blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/fft/equalizers.h"
#include "platform/fft.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"
#include "support/block_geometry.h"

namespace kalvora {
namespace {

// Feeds two channels of synthetic tones through the phase equalizer in overlapping windowed blocks
// and rebuilds one continuous stream from them. The tests compare that stream with a delayed copy
// of the source, or compare the two settings of slow_fir with each other, and check the taps'
// magnitude response directly.
constexpr int32_t kPhaseEqStride = 6144;

float phase_eq_source(int64_t t, int c) {
  if (t < 0) return 0.0f;
  // The channel number shifts the phase of the low tone and sets the pitch of the high one (0.61
  // rad per sample for channel 0, 1.22 for channel 1), so mixed-up channels would show.
  return static_cast<float>(1500.0 * std::sin(0.0173 * t + c) + 400.0 * std::sin(0.61 * t * (c + 1)));
}

struct PhaseEqRig {
  PhaseEqRig() : masks(std::make_unique<WindowMasks>()), context(masks.get(), nullptr) {
    init_fft_tables();
    for (auto& w : workspaces) w = make_stage_workspace(true);
    test::set_quarter_overlap_block(context);
    equalizer = std::make_unique<PhaseEqualizer>(workspaces, &settings);
  }
  // The equalizer was built on the workspaces, so it goes before they are freed.
  ~PhaseEqRig() {
    equalizer.reset();
    for (auto& w : workspaces) free_stage_workspace(w);
  }
  // Runs blocks and returns channel 0's stream rebuilt from the overlaps.
  std::vector<double> run(int blocks) {
    const int32_t n = context.block_length, step = context.step, o = context.overlap;
    // The last block starts at (blocks - 1) * step, so the extra step holds its tail as long as a
    // block is no longer than two steps.
    std::vector<double> out(static_cast<size_t>(blocks + 1) * step, 0.0);
    std::vector<float> planes(2 * kPhaseEqStride);
    uint8_t order_flag = 0;
    for (int b = 0; b < blocks; ++b) {
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k)
          planes[c * kPhaseEqStride + k] = phase_eq_source(int64_t{b} * step + k, c) * masks->input_window[k];
      equalizer->process(&context, planes.data(), 2, &order_flag);
      for (int k = 0; k < n; ++k) {
        const double v = planes[k];
        const size_t t = static_cast<size_t>(b) * step + k;
        // Samples in an overlap come from two blocks, so their weighted parts are summed. Between
        // the overlaps a single block covers the sample, and dividing by the input window restores
        // its level.
        if (k < o || k >= step) {
          out[t] += v * masks->shape_ratio_a[k];
        } else {
          out[t] = v / masks->input_window[k];
        }
      }
    }
    return out;
  }
  // Declared before the context, whose constructor takes the pointer to these masks.
  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
  StageWorkspace workspaces[kStageThreadBuffers]{};
  PhaseEqualizerSettings settings;
  std::unique_ptr<PhaseEqualizer> equalizer;
};

TEST(PhaseEqualizer, FlatCurveIsAPureDelayOfSeventeenSamplesOnBothPaths) {
  for (uint8_t slow : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(slow));
    PhaseEqRig rig;
    rig.settings.slow_fir = slow;
    const int blocks = 10;
    const std::vector<double> out = rig.run(blocks);
    EXPECT_EQ(rig.equalizer->stage->tap_count, 32);
    // The first block's opening overlap has no earlier block to complete it, so the comparison
    // starts later.
    for (int64_t t = 300; t < int64_t{blocks - 1} * rig.context.step; ++t)
      ASSERT_NEAR(out[t], phase_eq_source(t - 17, 0), 0.05) << t;
  }
}

TEST(PhaseEqualizer, DelayCurveGivesAnAllPassAndBothPathsAgree) {
  std::vector<double> outputs[2];
  for (uint8_t slow : {0, 1}) {
    PhaseEqRig rig;
    for (int32_t i = 0; i < kEqCurvePoints; ++i) rig.settings.curve.points[i] = 2.0f * i / (kEqCurvePoints - 1);
    ++rig.settings.curve.change_counter;
    rig.settings.slow_fir = slow;
    outputs[slow] = rig.run(8);
    const PhaseEqualizerStage& stage = *rig.equalizer->stage;
    // The flat curve gives exactly 32 taps, so a longer filter shows that the edited curve was
    // taken up.
    ASSERT_GT(stage.tap_count, 32);
    // Magnitude of the taps' response across the audio band.
    for (double f = 100.0; f < 16000.0; f *= 1.25) {
      std::complex<double> h = 0.0;
      for (int32_t i = 0; i < stage.tap_count; ++i)
        h += static_cast<double>(stage.taps[i]) * std::polar(1.0, -2.0 * std::numbers::pi * f * i / 44100.0);
      // Half a decibel allows a magnitude between about 0.944 and 1.059.
      EXPECT_NEAR(20.0 * std::log10(std::abs(h)), 0.0, 0.5) << f << " Hz";
    }
  }
  for (size_t t = 256; t < 6 * 768; ++t) ASSERT_NEAR(outputs[0][t], outputs[1][t], 0.05) << t;
}

}  // namespace
}  // namespace kalvora
