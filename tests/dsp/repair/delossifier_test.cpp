// Delossifier: the delayed stream, the pre-echo gain map and the difference.

#include "dsp/repair/delossifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/vector_width.h"
#include "repair_rig.h"
#include "settings/repair_group_settings.h"

namespace kalvora {
namespace {

using test::RepairRig;

std::vector<float> deloss_tones(int64_t frames) {
  std::vector<float> out(2 * frames);
  for (int64_t t = 0; t < frames; ++t) {
    const double s = t / 44100.0;
    out[2 * t] = static_cast<float>(6000.0 * std::sin(2 * std::numbers::pi * 440.0 * s) +
                                    2000.0 * std::sin(2 * std::numbers::pi * 5000.0 * s));
    out[2 * t + 1] = static_cast<float>(5000.0 * std::sin(2 * std::numbers::pi * 1234.0 * s));
  }
  return out;
}

// Steady input has no onsets: block sample i comes back as the stream 2880
// samples earlier, under the block's input window.
TEST(Delossifier, DelaysSteadyInputByExactly2880Samples) {
  RepairRig rig(12, 1024);
  DelossifierSettings s;
  Delossifier stage(rig.workspace, &s);
  EXPECT_EQ(stage.latency, 2880);
  const std::vector<float> input = deloss_tones(8 * 4096);
  uint8_t order_flag = 0;
  for (int32_t block = 0; block < 6; ++block) {
    rig.load(input, block);
    stage.process(&rig.context, rig.planes.data(), 2, &order_flag, 0);
    EXPECT_EQ(order_flag, (block + 1) % 2);
    if (block < 2) continue;
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t i = 0; i < 4096; ++i) {
        const int64_t t = static_cast<int64_t>(block) * rig.step() + i - 2880;
        const float expected = input[2 * t + c] * rig.masks->input_window[i];
        ASSERT_NEAR(rig.planes[c * kPlaneStride + i], expected, 0.02f) << block << " " << c << " " << i;
      }
    }
  }
}

// With difference on, steady input loses nothing, so nothing comes out.
TEST(Delossifier, DifferenceOfSteadyInputIsSilent) {
  RepairRig rig(12, 1024);
  DelossifierSettings s;
  Delossifier stage(rig.workspace, &s);
  const std::vector<float> input = deloss_tones(8 * 4096);
  uint8_t order_flag = 1;
  for (int32_t block = 0; block < 4; ++block) {
    rig.load(input, block);
    stage.process(&rig.context, rig.planes.data(), 2, &order_flag, 1);
  }
  for (int32_t i = 0; i < 4096; ++i) ASSERT_NEAR(rig.planes[i], 0.0f, 0.05f) << i;
}

// Tones with sudden onsets, so that the gain map lowers pre-echoes: the
// stage's output and its difference are the same bits at every vector width.
TEST(Delossifier, SameBitsAtEveryVectorWidth) {
  std::vector<float> input = deloss_tones(8 * 4096);
  for (size_t i = 0; i < input.size(); ++i) {
    if ((i / 6000) % 2 == 0) input[i] *= 0.01f;
  }
  for (const int32_t difference : {0, 1}) {
    SCOPED_TRACE(difference);
    std::vector<float> outputs[2];
    const int widths[2] = {128, 512};
    for (int32_t w = 0; w < 2; ++w) {
      limit_vector_width(widths[w]);
      RepairRig rig(12, 1024);
      DelossifierSettings s;
      s.max_reduction = 100.0f;
      Delossifier stage(rig.workspace, &s);
      uint8_t order_flag = 0;
      for (int32_t block = 0; block < 6; ++block) {
        rig.load(input, block);
        stage.process(&rig.context, rig.planes.data(), 2, &order_flag, difference);
        outputs[w].insert(outputs[w].end(), rig.planes.begin(), rig.planes.end());
      }
    }
    limit_vector_width(512);
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    EXPECT_EQ(0, std::memcmp(outputs[0].data(), outputs[1].data(), outputs[0].size() * sizeof(float)));
  }
}

// Switching on starts from silence: the first 2880 samples are zero.
TEST(Delossifier, RestartStartsFromSilentRings) {
  RepairRig rig(12, 1024);
  DelossifierSettings s;
  Delossifier stage(rig.workspace, &s);
  const std::vector<float> input = deloss_tones(8 * 4096);
  uint8_t order_flag = 0;
  for (int32_t block = 0; block < 3; ++block) {
    rig.load(input, block);
    stage.process(&rig.context, rig.planes.data(), 2, &order_flag, 0);
  }
  stage.state_flag = 0;
  rig.load(input, 3);
  stage.process(&rig.context, rig.planes.data(), 2, &order_flag, 0);
  // Silent apart from the transforms' rounding next to the new samples.
  for (int32_t i = 0; i < 2880; ++i) ASSERT_NEAR(rig.planes[i], 0.0f, 0.01f) << i;
  EXPECT_NE(rig.planes[3000], 0.0f);
}

// One onset in band 5 (energy 1, then 20 from frame c on): the nine frames
// before it are lowered by g = 1 / (1 + 0.25 x 19 x 19), the rise itself
// releases frames c - 1 onwards, and frame c - 8 keeps 90 % of the lowering.
TEST(DelossifierGainMap, SingleOnsetLowersThePreEcho) {
  RepairRig rig(12, 1024);
  DelossifierSettings s;
  s.max_reduction = 100.0f;
  Delossifier stage(rig.workspace, &s);
  constexpr int32_t kFrames = 57;
  constexpr int32_t c = 30;
  for (int32_t k = 0; k < kFrames; ++k) {
    for (int32_t b = 0; b < 10; ++b) stage.energy(k, b) = (b == 5 && k >= c) ? 20.0f : 1.0f;
  }
  stage.build_gain_map(kFrames);
  const float g = 1.0f / (1.0f + 0.25f * 19.0f * 19.0f);
  // Smoothing over bands 2..9 with every other band at 1.
  const auto smoothed5 = [](float own) { return (own + 0.25f * 2 + 0.125f * 2 + 0.0675f * 2) * 0.530504f; };
  const auto smoothed4 = [](float five) { return (1.0f + 0.25f * (1.0f + five) + 0.125f * 2 + 0.0675f) * 0.5502063f; };
  EXPECT_NEAR(stage.gain(c - 9, 5), 1.0f, 1e-5f);
  EXPECT_NEAR(stage.gain(c - 8, 5), smoothed5(1.0f - 0.9f * (1.0f - g)), 1e-5f);
  for (int32_t f = c - 7; f <= c - 2; ++f) {
    EXPECT_NEAR(stage.gain(f, 5), smoothed5(g), 1e-5f) << f;
    EXPECT_NEAR(stage.gain(f, 4), smoothed4(g), 1e-5f) << f;
  }
  for (int32_t f = c - 1; f <= c + 10; ++f) EXPECT_NEAR(stage.gain(f, 5), 1.0f, 1e-5f) << f;
  for (int32_t f = 9; f <= kFrames - 10; ++f) {
    for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(stage.gain(f, b), 1.0f) << f << " " << b;
  }

  // The floor: with max_reduction below 1 (counted as 1) no lowered frame
  // falls below the preceding mean over its own energy, here 1.
  s.max_reduction = 0.25f;
  stage.build_gain_map(kFrames);
  for (int32_t f = c - 7; f <= c - 2; ++f) EXPECT_NEAR(stage.gain(f, 5), 1.0f, 1e-6f) << f;
}

}  // namespace
}  // namespace kalvora
