// Resampling at the largest output block the geometry makes (1.5 x 4096 at
// 4x), and an output block beyond it: logged, yet never silent.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/output/output_stage.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"
#include "platform/last_error.h"
#include "support/scoped_environment.h"

namespace kalvora {
namespace {

constexpr int kLimitsStride = OutputStage::kPlaneStride;
constexpr int kLimitsWide = OutputStage::kWidePlaneStride;

// Order-12 blocks of a constant level per channel, raised 4x and resampled
// to `output_length` x 4.
struct WideResamplePath {
  explicit WideResamplePath(int32_t output_length)
      : masks(std::make_unique<WindowMasks>()),
        output_masks(std::make_unique<WindowMasks>()),
        context(masks.get(), nullptr),
        output_context(output_masks.get(), nullptr),
        stage(std::make_unique<OutputStage>(StageWorkspace{}, nullptr)),
        planes(8 * kLimitsStride, 0.0f) {
    context.block_length = 4096;
    context.overlap = 2048;
    context.second_overlap = 2048;
    context.fft_order = 12;
    context.sample_rate = 32000.0f;
    context.refresh(0);
    output_context.block_length = output_length;
    output_context.sample_rate = 32000.0f * static_cast<float>(output_length) / 4096.0f;
    stage->upsample_factor = 4;
  }

  static float level(int c) { return c ? -700.0f : 1200.0f; }

  void run_blocks(int count) {
    for (int block = 0; block < count; ++block) {
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4096; ++k) planes[c * kLimitsStride + k] = level(c) * masks->input_window[k];
      stage->process(context, output_context, planes.data(), nullptr, nullptr, 0, 0, nullptr, 1.0f, 0);
    }
  }

  // Largest distance from the level over the block's new part (the hop of
  // 2048 at the chain's rate), away from its ends.
  double worst_deviation(int32_t output_length) const {
    const int hop = 4 * 2048 * output_length / 4096;
    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
      for (int k = 256; k < hop - 256; ++k)
        worst = std::max(worst, static_cast<double>(std::fabs(stage->resampled[c * kLimitsWide + k] - level(c))));
    return worst;
  }

  std::unique_ptr<WindowMasks> masks, output_masks;
  BlockContext context, output_context;
  std::unique_ptr<OutputStage> stage;
  std::vector<float> planes;
};

class OutputResampleLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kalvora_resample_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_dir_ = std::make_unique<test::ScopedEnvironment>("TMPDIR", dir_.c_str());
    clear_last_error();
  }
  void TearDown() override {
    clear_last_error();
    log_dir_.reset();
    unlink((dir_ + "/log").c_str());
    rmdir(dir_.c_str());
  }

  std::string dir_;
  std::unique_ptr<test::ScopedEnvironment> log_dir_;
};

// 192 kHz input, cut-off 16 kHz, order 12: the chain runs at 32 kHz and the
// output block is 6144 frames at 48 kHz, 24,576 once raised 4x.
TEST_F(OutputResampleLimits, LargestOutputBlockIsResampled) {
  WideResamplePath path(6144);
  path.run_blocks(3);
  EXPECT_LT(path.worst_deviation(6144), 2.0);
  EXPECT_EQ(error_count(), 0);
}

TEST_F(OutputResampleLimits, OversizedOutputBlockIsLoggedAndStillCarriesTheSignal) {
  WideResamplePath path(7000);
  path.run_blocks(3);
  EXPECT_EQ(error_count(), 3);  // once per block
  EXPECT_NE(last_error_text().find("OutputStage::resample"), std::string::npos);
  // The block's new part is there, at its level.
  EXPECT_LT(path.worst_deviation(7000), 2.0);
}

}  // namespace
}  // namespace kalvora
