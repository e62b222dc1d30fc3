#include "dsp/output/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fm/mpx_encoder.h"
#include "settings/bs412_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"
#include "support/spectral_interpolation.h"

namespace kalvora {
namespace {

constexpr int kOutputPlaneStride = OutputStage::kPlaneStride;
constexpr int kWide = OutputStage::kWidePlaneStride;

float signal(int t, int c) {
  return static_cast<float>(8000.0 * std::sin(0.013 * t + c) + 3000.0 * std::sin(0.21 * t * (c + 1)) + 100.0 * c);
}

// Blocks as the input ring delivers them: N samples windowed by v, one hop
// apart; the chain in between changes nothing.
struct PathFixture {
  PathFixture(int32_t order, int32_t overlap, int32_t output_length, float rate)
      : masks(std::make_unique<WindowMasks>()),
        output_masks(std::make_unique<WindowMasks>()),
        context(masks.get(), nullptr),
        output_context(output_masks.get(), nullptr),
        stage(std::make_unique<OutputStage>(StageWorkspace{}, nullptr)),
        planes(8 * kOutputPlaneStride, 0.0f) {
    n = 1 << order;
    context.block_length = n;
    context.overlap = overlap;
    context.second_overlap = overlap;
    context.fft_order = order;
    context.sample_rate = rate;
    context.refresh(0);
    output_context.block_length = output_length;
    output_context.sample_rate = rate * output_length / n;
    hop = n - overlap;
  }

  void run_block(int block) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < n; ++k) planes[c * kOutputPlaneStride + k] = signal(block * hop + k, c) * masks->input_window[k];
    stage->process(context, output_context, planes.data(), nullptr, nullptr, 0, 0, nullptr, 1.0f, 0);
  }

  std::unique_ptr<WindowMasks> masks, output_masks;
  BlockContext context, output_context;
  std::unique_ptr<OutputStage> stage;
  std::vector<float> planes;
  int n = 0;
  int hop = 0;
};

TEST(OutputStage, JoinAtTheHopRebuildsTheSignal) {
  PathFixture f(10, 512, 1024, 44100.0f);
  for (int block = 0; block < 5; ++block) {
    f.run_block(block);
    if (block == 0) continue;  // joined to the silence before the first block
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < f.hop; ++k)
        ASSERT_NEAR(f.stage->gained[c * kWide + k], signal(block * f.hop + k, c), 0.02f) << block << " " << k;
  }
  EXPECT_EQ(f.stage->block_done, 1);
}

TEST(OutputStage, UpsamplingFourTimesInterpolatesTheJoinedBlock) {
  PathFixture f(10, 512, 1024, 48000.0f);
  f.stage->upsample_factor = 4;
  for (int block = 0; block < 4; ++block) f.run_block(block);
  // Every fourth sample of the raised block is the signal itself; the seam
  // context keeps the wrap continuous, so only the notch region at the end
  // of the look-ahead differs.
  const int block = 3;
  for (int c = 0; c < 2; ++c)
    for (int k = 16; k < f.hop - 16; ++k)
      ASSERT_NEAR(f.stage->upsampled_block[c * kWide + 4 * k], signal(block * f.hop + k, c), 30.0f) << k;
}

// The raised block is the zero-padded spectral interpolation of the joined
// block (seam notch included), brought back to its level by the factor.
TEST(OutputStage, UpsampledBlockIsTheSpectralInterpolationOfTheJoinedBlock) {
  for (int factor : {2, 4}) {
    PathFixture f(9, 128, 512, 44100.0f);
    f.stage->upsample_factor = factor;
    for (int block = 0; block < 3; ++block) f.run_block(block);
    for (int c = 0; c < 2; ++c) {
      const float* gained = f.stage->gained + c * kWide;
      const std::vector<double> expected =
          test::zero_padded_interpolation(std::vector<float>(gained, gained + f.n), factor);
      for (int j = 0; j < factor * f.n; ++j)
        ASSERT_NEAR(f.stage->upsampled_block[c * kWide + j], expected[j], 0.05) << factor << " " << c << " " << j;
    }
  }
}

TEST(OutputStage, ResamplingToTheOutputBlockKeepsTheLevel) {
  // The chain runs at 2/3 of the output rate: N = 1024, output block 1536.
  PathFixture f(10, 512, 1536, 29400.0f);
  std::vector<float> dc(8 * kOutputPlaneStride);
  for (int block = 0; block < 3; ++block) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < f.n; ++k) f.planes[c * kOutputPlaneStride + k] = (c ? -700.0f : 1200.0f) * f.masks->input_window[k];
    f.stage->process(f.context, f.output_context, f.planes.data(), nullptr, nullptr, 0, 0, nullptr, 1.0f, 0);
  }
  for (int c = 0; c < 2; ++c)
    for (int k = 64; k < 512 * 3 / 2 - 64; ++k)
      ASSERT_NEAR(f.stage->resampled[c * kWide + k], c ? -700.0f : 1200.0f, 2.0f) << c << " " << k;
}

// With the composite built, the left plane carries L + R at a quarter of the
// composite level, under the composite margin: 0.9996 at order 10, cubed
// with single sideband, and 0.99 less again for the Hilbert type.
TEST(OutputStage, CompositeHandOverUnderTheCompositeMargin) {
  struct Case {
    uint8_t ssb;
    int32_t type;
    float margin;
  };
  const float cubed = 0.9996f * 0.9996f * 0.9996f;
  const Case cases[] = {{0, 1, 0.9996f}, {1, 1, cubed}, {1, 4, cubed * 0.99f}};
  for (const Case& c : cases) {
    PathFixture f(10, 0, 1024, 44100.0f);
    auto mpx = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
    mpx->stereo_on = 1;
    mpx->ssb_mode = c.ssb;
    mpx->ssb_type = c.type;
    f.stage->ceiling_enabled = 1;
    std::vector<float> limits(2 * OutputStage::kGainLimitStride, 1.0f);
    for (int c2 = 0; c2 < 2; ++c2)
      for (int k = 0; k < f.n; ++k) f.planes[c2 * kOutputPlaneStride + k] = c2 ? 300.0f : 1000.0f;
    for (int block = 0; block < 6; ++block)
      f.stage->process(f.context, f.output_context, f.planes.data(), limits.data(), nullptr, 1, 1, mpx.get(), 2.0f,
                       0);
    EXPECT_NEAR(f.stage->gained[500], 0.5f * 1300.0f * c.margin, 0.01f) << int{c.ssb} << " " << c.type;
  }
}

TEST(OutputStage, CeilingRisesAtTheStepRateAndFallsAtOnce) {
  PathFixture f(10, 0, 1024, 44100.0f);
  f.stage->ceiling_enabled = 1;
  std::vector<float> limits(2 * OutputStage::kGainLimitStride, 1.0f);
  limits[500] = 0.05f;  // below the gain reached by then (about 0.125)
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < f.n; ++k) f.planes[c * kOutputPlaneStride + k] = 1000.0f;
  f.stage->process(f.context, f.output_context, f.planes.data(), limits.data(), nullptr, 0, 0, nullptr, 1.0f, 0);
  const float step = 11.0250006f / 44100.0f;
  EXPECT_NEAR(f.stage->gained[0], 1000.0f * (0.0001f + step), 1e-3f);
  EXPECT_NEAR(f.stage->gained[100], 1000.0f * (0.0001f + 101 * step), 1e-2f);
  EXPECT_NEAR(f.stage->gained[500], 50.0f, 1e-3f);
  EXPECT_NEAR(f.stage->gained[501], 1000.0f * (0.05f + step), 1e-2f);
}

TEST(OutputStage, ResetAndBlockCounters) {
  auto stage = std::make_unique<OutputStage>(StageWorkspace{}, nullptr);
  EXPECT_EQ(stage->band_filter, nullptr);
  stage->upsample_factor = 4;
  stage->running_gain[3] = 0.5f;
  stage->block_done = 1;
  stage->reset();
  EXPECT_EQ(stage->upsample_factor, 1);
  EXPECT_EQ(stage->running_gain[3], 0.0f);
  EXPECT_EQ(stage->block_done, 0);
  EXPECT_EQ(stage->tone_level_complement, -1.0f);
}

// The main path writes the calibration test signal into the block it
// delivers: at F = 2 the upsampled block carries a full-scale sine at the
// set frequency, read at twice the chain's rate. With the band step the
// output-rate result is the band-filtered block; otherwise both results are
// the same planes.
TEST(OutputStage, MainPathResultsAndTestSignal) {
  PathFixture f(10, 256, 1024, 44100.0f);
  FmCalibration record;
  record.test_signal_enabled = 1;
  record.test_signal_frequency = 3000.0f;
  f.stage = std::make_unique<OutputStage>(StageWorkspace{}, &record);
  f.stage->upsample_factor = 2;
  f.run_block(0);
  ASSERT_EQ(f.stage->result(), f.stage->upsampled_block);
  EXPECT_EQ(f.stage->output_rate_result(), f.stage->result());

  // Ring positions 0 .. 2n - a/2 - 1 hold consecutive steps (a = 2 x 256).
  const int32_t a = 512;
  const double w = 2.0 * M_PI * 3000.0 / (2.0 * 44100.0);
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (int32_t q = 16; q < 2 * f.n - a / 2 - 16; ++q) {
    const double c = std::cos(w * q), sn = std::sin(w * q), y = f.stage->result()[q];
    cc += c * c;
    ss += sn * sn;
    cs += c * sn;
    yc += y * c;
    ys += y * sn;
  }
  const double det = cc * ss - cs * cs;
  EXPECT_NEAR(std::hypot((yc * ss - ys * cs) / det, (ys * cc - yc * cs) / det), 32767.0, 30.0);

  f.stage->process(f.context, f.output_context, f.planes.data(), nullptr, nullptr, 0, 0, nullptr, 1.0f, 1);
  EXPECT_EQ(f.stage->result(), f.stage->upsampled_block);
  EXPECT_EQ(f.stage->output_rate_result(), f.stage->band_filtered);
}

}  // namespace
}  // namespace kalvora
