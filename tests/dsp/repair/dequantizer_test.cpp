// Dequantizer: step count, and the restoration of a coarsely quantised signal.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/repair/declipper.h"
#include "platform/vector_width.h"
#include "repair_rig.h"
#include "settings/repair_group_settings.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

using test::RepairRig;

TEST(DequantizerSteps, CountAndNormalisation) {
  struct StepCase {
    float r, q;
    int32_t steps;
    float sum;  // 1 + r + ... + r^(n+1)
  };
  const StepCase cases[] = {
      {0.71f, 0.8f, 4, 1.0f + 0.71f + 0.5041f + 0.357911f + 0.25411681f + 0.180422935f},
      {0.5f, 1.0f, 40, 2.0f},  // 1 - q = 0 is never reached
      {0.0f, 0.5f, 0, 1.0f},
      {0.3f, 0.5f, 0, 1.3f},  // r at or below 1 - q
      {std::nanf(""), 0.8f, 0, std::nanf("")},
  };
  for (const StepCase& c : cases) {
    int32_t steps = -1;
    float norm = 0.0f;
    Declipper::dequantizer_steps(c.r, c.q, &steps, &norm);
    EXPECT_EQ(steps, c.steps) << c.r << " " << c.q;
    if (!std::isnan(c.sum)) {
      EXPECT_NEAR(norm, 1.0f / c.sum, 1e-5f) << c.r << " " << c.q;
    }
  }
}

struct DequantRig {
  explicit DequantRig(DequantizerSettings* s) : rig(11, 512) {
    for (StageWorkspace& w : threads) w = make_stage_workspace(false);
    core = std::make_unique<Declipper>(threads, s, nullptr, 50);
    wrapper = std::make_unique<DeclipperWrapper>(rig.workspace);
  }
  ~DequantRig() {
    for (StageWorkspace& w : threads) free_stage_workspace(w);
  }
  void run() { wrapper->process(&rig.context, nullptr, rig.planes.data(), core.get(), 2); }
  RepairRig rig;
  StageWorkspace threads[kStageThreadBuffers];
  std::unique_ptr<Declipper> core;
  std::unique_ptr<DeclipperWrapper> wrapper;
};

std::vector<float> dequant_music(int64_t frames) {
  std::vector<float> out(2 * frames);
  for (int64_t t = 0; t < frames; ++t) {
    const double s = t / 44100.0;
    const double v = 5000.0 * std::sin(2 * std::numbers::pi * 220.0 * s) +
                     2500.0 * std::sin(2 * std::numbers::pi * 660.0 * s + 0.3) +
                     1200.0 * std::sin(2 * std::numbers::pi * 1500.0 * s + 1.1);
    out[2 * t] = static_cast<float>(v);
    out[2 * t + 1] = static_cast<float>(0.7 * v);
  }
  return out;
}

// An 8-bit copy (steps of 256) gets closer to the original. The iteration
// itself keeps every sample within half a step (times the window) of the
// quantised input; the short-frame limiter after it may move samples a little
// beyond, so the interval is checked with the whole-block pass alone.
TEST(Dequantizer, EightBitSignalGainsSnrInsideItsQuantisationInterval) {
  const std::vector<float> original = dequant_music(4096);
  std::vector<float> quantised(original.size());
  for (size_t i = 0; i < original.size(); ++i) quantised[i] = std::round(original[i] / 256.0f) * 256.0f;
  for (const int32_t sizes : {0, 1, 2}) {
    SCOPED_TRACE(sizes);
    DequantizerSettings s;
    s.input_bits = 8.0f;
    s.block_sizes = sizes;
    DequantRig d(&s);
    d.rig.load(quantised, 1);
    const std::vector<float> input = d.rig.planes;
    d.run();
    const float* a = d.rig.masks->input_window;
    double before = 0.0, after = 0.0;
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < 2048; ++j) {
        const int32_t i = c * kPlaneStride + j;
        const float out = d.rig.planes[i];
        if (sizes == 0) {
          ASSERT_LE(out, input[i] + 128.0f * a[j] + 1e-2f) << c << " " << j;
          ASSERT_GE(out, input[i] - 128.0f * a[j] - 1e-2f) << c << " " << j;
        }
        const double truth = original[2 * (1536 + j) + c] * a[j];
        before += (input[i] - truth) * (input[i] - truth);
        after += (out - truth) * (out - truth);
      }
    }
    EXPECT_LT(after, 0.5 * before);
  }
}

// The shrink steps give the bits of the baseline build at every vector
// width, with every frame size the dequantizer passes through.
TEST(Dequantizer, SameBitsAtEveryVectorWidth) {
  const std::vector<float> original = dequant_music(4096);
  std::vector<float> quantised(original.size());
  for (size_t i = 0; i < original.size(); ++i) quantised[i] = std::round(original[i] / 256.0f) * 256.0f;
  std::vector<float> outputs[3];
  const std::vector<int> widths = test::vector_widths_run_here({128, 256, 512});
  for (int32_t w = 0; w < static_cast<int32_t>(widths.size()); ++w) {
    limit_vector_width(widths[w]);
    DequantizerSettings s;
    s.input_bits = 8.0f;
    s.block_sizes = 2;
    DequantRig d(&s);
    d.rig.load(quantised, 1);
    d.run();
    outputs[w] = d.rig.planes;
  }
  limit_vector_width(512);
  for (int32_t w = 1; w < static_cast<int32_t>(widths.size()); ++w) {
    EXPECT_EQ(0, std::memcmp(outputs[0].data(), outputs[w].data(), outputs[0].size() * sizeof(float))) << widths[w];
  }
}

// With no reduction allowed nothing is lowered: the block comes back as it went in.
TEST(Dequantizer, NoReductionLeavesTheBlock) {
  DequantizerSettings s;
  s.input_bits = 8.0f;
  s.max_reduction = 0.0f;
  DequantRig d(&s);
  const std::vector<float> original = dequant_music(4096);
  d.rig.load(original, 1);
  const std::vector<float> input = d.rig.planes;
  d.run();
  for (int32_t j = 0; j < 2048; ++j) ASSERT_NEAR(d.rig.planes[j], input[j], 0.05f) << j;
}

}  // namespace
}  // namespace kalvora
