// Stereo boost: mono stays mono, the five bands add back to the input when
// the boost is off, a wide upper band is widened (or narrowed) as set, the
// lowest band never changes, and extreme settings stay finite.

#include "dsp/fft/stereo_band_stage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/fft/stereo_stage_rig.h"
#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

using stereo_test::kStride;
using stereo_test::side_to_mid;
using stereo_test::StereoRig;
using stereo_test::tone;

struct BoostRun {
  double input_ratio = 0.0;
  double output_ratio = 0.0;
};

// Runs `blocks` overlapping blocks of mid + side through the stage and
// measures side/mid over the middle of the last block.
template <class Mid, class Side>
BoostRun run_boost(StereoBandStage& stage, StereoRig& rig, int32_t blocks, Mid mid, Side side) {
  BoostRun run;
  for (int32_t b = 0; b < blocks; ++b) {
    rig.fill(b, mid, side);
    run.input_ratio = side_to_mid(rig.left(), rig.right(), rig.n() / 4, 3 * rig.n() / 4);
    stage.process(&rig.context, rig.planes.data());
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t k = 0; k < rig.n(); ++k) EXPECT_TRUE(std::isfinite(rig.planes[c * kStride + k]));
  }
  run.output_ratio = side_to_mid(rig.left(), rig.right(), rig.n() / 4, 3 * rig.n() / 4);
  return run;
}

TEST(StereoBandStage, MonoStaysMono) {
  StereoRig rig(11);
  StereoBandStage stage(rig.workspace, nullptr);
  for (int32_t b = 0; b < 4; ++b) {
    rig.fill(b, [](double t) { return tone(4000.0, 1000.0, t) + tone(2000.0, 6000.0, t); },
             [](double) { return 0.0; });
    stage.process(&rig.context, rig.planes.data());
    for (int32_t k = 0; k < rig.n(); ++k) ASSERT_EQ(rig.left()[k], rig.right()[k]) << k;
  }
}

// Block after block, and across changes of the block size, so that no band's
// bins stay behind in the next band's share.
TEST(StereoBandStage, BandsAddBackToTheInputWithTheBoostOff) {
  StereoRig rig(11);
  StereoBandStage stage(rig.workspace, nullptr);
  stage.band_settings.band_stereo_enable = 0;
  for (const int32_t order : {11, 11, 12, 12, 11}) {
    SCOPED_TRACE(order);
    const int32_t n = 1 << order;
    rig.context.block_length = n;
    rig.context.overlap = rig.context.second_overlap = n / 4;
    rig.context.fft_order = order;
    rig.fill(0, [](double t) { return tone(3000.0, 100.0, t) + tone(2000.0, 900.0, t); },
             [](double t) { return tone(800.0, 3000.0, t) + tone(500.0, 11000.0, t); });
    const std::vector<float> before = rig.planes;
    stage.process(&rig.context, rig.planes.data());
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t k = 0; k < n; ++k) ASSERT_NEAR(rig.planes[c * kStride + k], before[c * kStride + k], 0.05f);
  }
}

// A loud mid with a quieter side at 1 kHz (band 3): the side-level slot
// reduces its gain less than the mid-level slot, so the side grows by their
// ratio; a ceiling below 1 with narrowing allowed shrinks it instead.
TEST(StereoBandStage, UpperBandSideIsWidenedOrNarrowedAsSet) {
  struct Case {
    float max_gain, amount;
    uint8_t no_narrowing;
    double low, high;  // bounds of output side/mid over input side/mid
  };
  for (const Case& c : {Case{3.0f, 1.0f, 1, 2.0, 9.01}, Case{-1.0f, 1.0f, 1, 2.0, 1e9},
                        Case{0.5f, 0.5f, 0, 0.0, 0.07}, Case{0.5f, 0.5f, 1, 0.99, 1.01}}) {
    StereoRig rig(11);
    StereoBandStage stage(rig.workspace, nullptr);
    stage.band_settings.band_stereo_max_gain = c.max_gain;
    stage.band_settings.band_stereo_amount = c.amount;
    stage.band_settings.band_stereo_no_narrowing = c.no_narrowing;
    const BoostRun run = run_boost(stage, rig, 6, [](double t) { return tone(4000.0, 1000.0, t); },
                                   [](double t) { return tone(400.0, 1000.0, t + 7.0); });
    const double ratio = run.output_ratio / run.input_ratio;
    EXPECT_GT(ratio, c.low) << c.max_gain << " " << c.amount;
    EXPECT_LT(ratio, c.high) << c.max_gain << " " << c.amount;
  }
}

TEST(StereoBandStage, LowestBandIsNeverWidened) {
  StereoRig rig(11);
  StereoBandStage stage(rig.workspace, nullptr);
  const BoostRun run = run_boost(stage, rig, 5, [](double t) { return tone(4000.0, 40.0, t); },
                                 [](double t) { return tone(400.0, 40.0, t + 50.0); });
  EXPECT_NEAR(run.output_ratio / run.input_ratio, 1.0, 0.01);
}

// The gain slots follow in 128-bit lanes or, with AVX, the mid and side slots
// in one 256-bit vector: block after block the words are the same bits.
TEST(StereoBandStage, EveryVectorWidthGivesTheSameBits) {
  std::vector<std::vector<float>> outputs;
  for (const int width : test::vector_widths_run_here({128, 256, 512})) {
    limit_vector_width(width);
    StereoRig rig(11);
    StereoBandStage stage(rig.workspace, nullptr);
    std::vector<float> words;
    for (int32_t b = 0; b < 5; ++b) {
      rig.fill(b, [](double t) { return tone(6000.0, 1000.0, t) + tone(3000.0, 5000.0, t); },
               [](double t) { return tone(900.0, 1000.0, t + 7.0) + tone(2500.0, 9000.0, t); });
      stage.process(&rig.context, rig.planes.data());
      words.insert(words.end(), rig.left(), rig.left() + rig.n());
      words.insert(words.end(), rig.right(), rig.right() + rig.n());
    }
    outputs.push_back(words);
  }
  limit_vector_width(512);
  for (size_t w = 1; w < outputs.size(); ++w)
    for (size_t i = 0; i < outputs[0].size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(outputs[w][i]), std::bit_cast<uint32_t>(outputs[0][i])) << w << " " << i;
}

TEST(StereoBandStage, ExtremeSettingsStayFiniteAndReverbProtectionReleasesItsBuffers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const uint8_t protect = 1;
  for (const float extreme : {0.0f, nan, 1e30f}) {
    StereoRig rig(12);
    StereoBandStage stage(rig.workspace, &protect);
    StereoBandSettings& s = stage.band_settings;
    for (int32_t b = 0; b < StereoBandStage::kBands; ++b) {
      s.band_threshold[b] = extreme;
      s.band_release[b] = 1.0f;
      s.band_attack[b] = 1.0f;
    }
    s.band_stereo_sensitivity = extreme;
    s.band_stereo_max_gain = -1.0f;
    s.band_stereo_no_narrowing = 0;
    run_boost(stage, rig, 3, [](double t) { return tone(4000.0, 2500.0, t); },
              [](double t) { return tone(3000.0, 7000.0, t); });
    EXPECT_EQ(rig.pool->claimed_count(), 0);
  }
}

}  // namespace
}  // namespace kalvora
