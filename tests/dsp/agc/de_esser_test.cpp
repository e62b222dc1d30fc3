/*
 * Sends a low and a high sine together through two de-essing stages and measures how much of each
 * comes out. Each case builds a fresh stage, runs it ten times on the same input and measures only
 * the tenth result, so gain state can build up from block to block. The rig and the workspace are
 * shared by a test's cases, and the workspace is freed only after the scope holding the rig and
 * the stages has closed.
 */
#include "dsp/agc/de_esser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "agc_rig.h"
#include "dsp/fft/emphasis_filter.h"
#include "settings/eq_curve.h"

namespace kalvora {
namespace {

using test::LevelRig;

// Correlates the second channel with a cosine and a sine of k cycles per n frames; the hypotenuse
// of the two sums drops the phase. A sine of amplitude 12000 sums to 12000 * 2048 / 2, and the
// factor 2 / n brings back 12000. Other tones cancel only if they also fit whole cycles into n.
double tone_amplitude(const std::vector<float>& pairs, int32_t n, int32_t k) {
  double re = 0.0, im = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    re += pairs[2 * i + 1] * std::cos(2.0 * M_PI * k * i / n);
    im += pairs[2 * i + 1] * std::sin(2.0 * M_PI * k * i / n);
  }
  return 2.0 * std::hypot(re, im) / n;
}

// Only the band above the 4-8 kHz crossover is limited, to the limit over
// the clipper's drive; the band below passes untouched.
TEST(DeEsserTest, LimitsOnlyTheSibilanceBand) {
  const int32_t n = 2048;
  StageWorkspace workspace = make_stage_workspace(true);
  {
    LevelRig rig(n, 0, 44100.0f);
    struct Case {
      float limit;
      float drive_offset;
      bool limited;
    };
    // The first two cases reach the same target of 2000, as 2000 / (0 + 1) and 8000 / (3 + 1); the
    // third puts it far above the tones.
    for (const Case c : {Case{2000.0f, 0.0f, true}, Case{8000.0f, 3.0f, true}, Case{150000.0f, 0.0f, false}}) {
      SCOPED_TRACE(c.limit);
      float limit = c.limit;
      auto stage = std::make_unique<DeEsser>(workspace, nullptr, &limit);
      stage->drive_offset = c.drive_offset;
      // Bin 23 = 495 Hz, bin 511 = 11003 Hz, both 12000 on both channels.
      std::vector<float> in(2 * n), block;
      for (int32_t i = 0; i < n; ++i)
        in[2 * i] = in[2 * i + 1] = static_cast<float>(12000.0 * (std::sin(2 * M_PI * 23 * i / n) +
                                                                  std::sin(2 * M_PI * 511 * i / n)));
      for (int b = 0; b < 10; ++b) {
        // The stage works in place, so the input is copied back before each pass; otherwise the
        // reductions would multiply.
        block = in;
        float* pointer = block.data();
        stage->process(&rig.context, nullptr, &pointer);
        ASSERT_EQ(pointer, block.data());
      }
      EXPECT_EQ(stage->core->target_level[0], static_cast<int32_t>(c.limit / (c.drive_offset + 1.0f)));
      EXPECT_NEAR(tone_amplitude(block, n, 23), 12000.0, 2.0);
      if (c.limited) {
        EXPECT_LT(tone_amplitude(block, n, 511), 0.5 * 12000.0);
      } else {
        EXPECT_NEAR(tone_amplitude(block, n, 511), 12000.0, 2.0);
      }
    }
  }
  free_stage_workspace(workspace);
}

// Judged against its de-emphasised copy: a quiet block passes; a loud one
// with strong highs is drawn toward the de-emphasised copy, which lowers the
// highs and leaves the lows nearly as they were. The target never goes
// below 1000.
TEST(PreemphasisDeEsserTest, DrawsLoudHighsTowardTheDeemphasisedCopy) {
  const int32_t n = 2048;
  const float rate = 44100.0f;
  StageWorkspace workspace = make_stage_workspace(true);
  {
    LevelRig rig(n, 0, rate);
    EqCurveSlot slot;  // 50 us
    auto deemphasis = std::make_unique<EmphasisFilter>(workspace, 0, nullptr, &slot);
    deemphasis->sample_rate = rate;
    // 2 to the power 11 is 2048, the block length n; change both together.
    deemphasis->set_fft_order(11);
    struct Case {
      double level;
      float limit;
      bool drawn;
    };
    for (const Case c : {Case{200.0, 3000.0f, false}, Case{12000.0, 3000.0f, true}, Case{12000.0, 10.0f, true}}) {
      SCOPED_TRACE(c.level);
      float slope = 0.25f;
      auto stage = std::make_unique<PreemphasisDeEsser>(workspace, &slope);
      stage->limit = c.limit;
      std::vector<float> in(2 * n), block;
      for (int32_t i = 0; i < n; ++i)
        in[2 * i] = in[2 * i + 1] =
            static_cast<float>(c.level * (std::sin(2 * M_PI * 23 * i / n) + std::sin(2 * M_PI * 511 * i / n)));
      for (int b = 0; b < 10; ++b) {
        block = in;
        stage->process(&rig.context, nullptr, block.data(), deemphasis.get());
      }
      // A limit of 3000 stays 3000, while a limit of 10 is raised to 1000.
      EXPECT_EQ(stage->normal_core->target_level[0], std::max(static_cast<int32_t>(c.limit), 1000));
      for (float v : block) ASSERT_TRUE(std::isfinite(v));
      const double highs = tone_amplitude(block, n, 511) / c.level;
      const double lows = tone_amplitude(block, n, 23) / c.level;
      if (c.drawn) {
        EXPECT_LT(highs, 0.9);
        EXPECT_GT(lows, 0.95);
        EXPECT_LT(stage->min_factor, 1.0f);
      } else {
        EXPECT_NEAR(highs, 1.0, 1e-3);
        EXPECT_NEAR(lows, 1.0, 1e-3);
        EXPECT_EQ(stage->min_factor, 1.0f);
      }
    }
  }
  free_stage_workspace(workspace);
}

}  // namespace
}  // namespace kalvora
