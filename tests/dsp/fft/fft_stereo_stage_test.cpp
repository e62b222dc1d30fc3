// Stereo-delay widener: sum preserved, mono kept mono, settings that index
// kept inside the block.

#include "dsp/fft/fft_stereo_stage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fft.h"
#include "platform/vector_width.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"
#include "support/block_geometry.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

// Feeds synthetic sine blocks through FftStereoStage and compares each output with a copy of its
// input. One rig owns the window masks, block context, workspace and stage; its run() does the
// per-sample checks and hands back the last block for further comparison. The stage is built with
// a pointer to the rig's settings, so tests adjust these after construction but before run(). Both
// channels share one buffer, the second starting kWidenerStride floats in.
constexpr int32_t kWidenerStride = 6144;

struct WidenerRig {
  WidenerRig() : masks(std::make_unique<WindowMasks>()), context(masks.get(), nullptr) {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    test::set_quarter_overlap_block(context);
    stage = std::make_unique<FftStereoStage>(workspace, &settings);
  }
  ~WidenerRig() {
    // Members are destroyed only after this body ends, so the stage must be dropped by hand before
    // the workspace it was built on is freed.
    stage.reset();
    free_stage_workspace(workspace);
  }
  // Runs `blocks` blocks; checks each output sample's L + R against the input.
  void run(int blocks, bool mono, std::vector<float>& last) {
    std::vector<float> planes(2 * kWidenerStride);
    for (int b = 0; b < blocks; ++b) {
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1024; ++k) {
          // Blocks start 768 samples apart, so sample 0 of block 1 has the same time as sample 768
          // of block 0 and 256 samples overlap.
          const double t = b * 768.0 + k;
          // The side has opposite signs in the two channels, so it cancels in L + R and doubles in
          // L - R.
          const double side = mono ? 0.0 : 900.0 * std::sin(0.031 * t) * (c ? -1.0 : 1.0);
          planes[c * kWidenerStride + k] =
              static_cast<float>((3000.0 * std::sin(0.011 * t) + side) * masks->input_window[k]);
        }
      const std::vector<float> before = planes;
      stage->process(&context, planes.data());
      for (int k = 0; k < 1024; ++k) {
        const float sum_in = before[k] + before[kWidenerStride + k];
        const float sum_out = planes[k] + planes[kWidenerStride + k];
        ASSERT_NEAR(sum_out, sum_in, 1e-2f) << b << " " << k;
        // Only the first channel needs this check: a NaN or infinity in the second would already
        // fail the sum comparison.
        ASSERT_TRUE(std::isfinite(planes[k]));
        if (mono) {
          ASSERT_EQ(planes[k], planes[kWidenerStride + k]) << b << " " << k;
        }
      }
    }
    last = planes;
  }
  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
  StageWorkspace workspace{};
  StereoDelaySettings settings;
  std::unique_ptr<FftStereoStage> stage;
};

TEST(FftStereoStage, MonoStaysMonoAndTheSumIsUntouched) {
  WidenerRig rig;
  std::vector<float> last;
  rig.run(8, true, last);
}

TEST(FftStereoStage, StereoInputGetsItsSideWidenedAroundAnUnchangedSum) {
  WidenerRig rig;
  rig.settings.boost = 2.0f;
  std::vector<float> last;
  rig.run(12, false, last);
  // The delayed side reaches the output.
  double side_change = 0.0;
  // side_in carries no window factor, so the 256 overlapped samples at each end are left out.
  for (int k = 256; k < 768; ++k) {
    const double t = 11 * 768.0 + k;
    const double side_in = 2.0 * 900.0 * std::sin(0.031 * t);
    side_change += std::fabs((last[k] - last[kWidenerStride + k]) - side_in);
  }
  EXPECT_GT(side_change, 1.0);
}

// The gain terms are worked out four samples a step, or eight with AVX: the
// widened words come out the same bits at every vector width.
TEST(FftStereoStage, EveryVectorWidthGivesTheSameBits) {
  std::vector<std::vector<float>> outputs;
  for (const int width : test::vector_widths_run_here({128, 256, 512})) {
    // Set before the rig is built, so setup and processing both run under the limit.
    limit_vector_width(width);
    WidenerRig rig;
    rig.settings.boost = 2.0f;
    std::vector<float> last;
    rig.run(12, false, last);
    outputs.push_back(last);
  }
  limit_vector_width(512);
  for (size_t w = 1; w < outputs.size(); ++w)
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 1024; ++k) {
        const size_t i = static_cast<size_t>(c * kWidenerStride + k);
        // Comparing bits also tells 0.0 from -0.0, which float equality would not.
        ASSERT_EQ(std::bit_cast<uint32_t>(outputs[w][i]), std::bit_cast<uint32_t>(outputs[0][i])) << w << " " << i;
      }
}

TEST(FftStereoStage, OutOfRangeDelayAndLookaheadStayInsideTheBuffers) {
  // NAN fails every ordered comparison, so it tests range handling differently from values that
  // are merely too large or negative.
  for (float look : {1e9f, -5.0f, NAN}) {
    WidenerRig rig;
    rig.settings.delay = 1e6f;
    rig.settings.lookahead_time = look;
    rig.settings.secondary_speedup = NAN;
    rig.settings.peak_speedup_multiplier = -1e9f;
    std::vector<float> last;
    rig.run(3, false, last);
  }
}

}  // namespace
}  // namespace kalvora
