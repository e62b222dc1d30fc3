#include "dsp/agc/de_esser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "agc_rig.h"

namespace kalvora {
namespace {

using test::LevelRig;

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

}  // namespace
}  // namespace kalvora
