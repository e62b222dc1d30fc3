#include "dsp/clipper/sm1268_mask_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vector_width.h"
#include "stage/float_index.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

TEST(MaskWindow, IterationsThatMeasure) {
  struct Case {
    int strictness;
    bool wide;
    int iterations;
    int d;
    bool in_window, last, odd;
  };
  // First iteration of the window at 10.
  const Case cases[] = {
      {0, false, 20, 0, true, true, false},  {0, false, 20, 1, false, false, false},
      {0, false, 20, -1, false, false, false}, {1, false, 20, 1, true, false, true},
      {1, false, 20, 2, true, true, false},  {1, false, 20, 3, false, false, false},
      {2, false, 14, 2, true, true, false},  {2, false, 15, 3, false, false, false},  // span < 6
      {2, false, 20, 3, true, false, true},  {2, false, 20, 4, true, true, false},
      {3, false, 20, 5, true, false, true},  {3, false, 20, 7, true, true, false},
      {3, false, 17, 7, false, false, false},  // span 7: the 0 .. 4 window
      {0, true, 20, 0, true, true, false},   {3, true, 20, 7, true, true, true},  // 20 > 10: A = 3, B0 = 7
      {1, true, 20, 3, true, true, true},    {1, true, 20, 4, false, false, false},  // length 4
  };
  for (const auto& c : cases) {
    const MaskWindow w = mask_window(10 + c.d, 10, c.iterations, c.strictness, c.wide);
    EXPECT_EQ(w.in_window, c.in_window) << c.strictness << c.wide << " " << c.iterations << " " << c.d;
    if (c.in_window) {
      EXPECT_EQ(w.last, c.last) << c.strictness << c.wide << " " << c.d;
      EXPECT_EQ(w.odd, c.odd) << c.strictness << c.wide << " " << c.d;
    }
    EXPECT_EQ(w.step, c.d);
  }
}

TEST(MaskRunRange, MarginIsAMultipleOf512) {
  const int n = 1024;  // 16N = 16384
  EXPECT_EQ(mask_run_range(BlockPart::whole, n, 1.0f).begin, 0);
  EXPECT_EQ(mask_run_range(BlockPart::whole, n, 1.0f).end, 16384);
  // (1 - 0.8) / 2 x 16384 = 1638.4 -> 1536.
  EXPECT_EQ(mask_run_range(BlockPart::whole, n, 0.8f).begin, 1536);
  EXPECT_EQ(mask_run_range(BlockPart::second_half, n, 0.8f).begin, 8192);
  EXPECT_EQ(mask_run_range(BlockPart::second_half, n, 0.8f).end, 16384 - 1536);
  EXPECT_EQ(mask_run_range(BlockPart::first_half, n, 0.8f).end, 8192);
}

TEST(CompositeSlewLimiter, StepTableWithoutAStepLawIsNearZero) {
  auto limiter = std::make_unique<CompositeSlewLimiter>();
  std::vector<float> composite(16 * 64, 0.0f), envelope(64, 1.0f), cells(32, 0.04f);
  limiter->limit(BlockPart::whole, composite.data(), envelope.data(), 8, 0, cells.data(), false, 1.0f, 64,
                 SlewSettings{});
  // K = 0: the bisection closes in on 0 from 0.5 in 16 halvings: 2^-17.
  for (int i = 0; i < CompositeSlewLimiter::kTableSize; i += 100) {
    EXPECT_FLOAT_EQ(limiter->up(i), std::ldexp(1.0f, -17)) << i;
    EXPECT_FLOAT_EQ(limiter->down(i), -std::ldexp(1.0f, -17)) << i;
  }
}

TEST(CompositeSlewLimiter, QuietCellsLeaveTheCompositeExceededOnesCutItsSteps) {
  const int block = 64;
  auto limiter = std::make_unique<CompositeSlewLimiter>();
  std::vector<float> envelope(block, 1.0f);
  std::vector<float> composite(16 * block);
  for (int q = 0; q < 16 * block; ++q) composite[q] = 3000.0f * std::sin(0.37f * q) + (q % 7) * 100.0f;
  const auto original = composite;
  std::vector<float> quiet(16 * block / 32, 0.04f);
  limiter->limit(BlockPart::whole, composite.data(), envelope.data(), 8, 0, quiet.data(), true, 1.0f, block,
                 SlewSettings{});
  EXPECT_EQ(composite, original);

  // A step from 0 to 1000 where the mask is exceeded twice over: each sample
  // moves a fifth of the way (the table's bound is negligible here).
  std::vector<float> step(16 * block, 0.0f);
  for (int q = 100; q < 16 * block; ++q) step[q] = 1000.0f;
  std::vector<float> exceeded(16 * block / 32, 2.0f);
  limiter->limit(BlockPart::whole, step.data(), envelope.data(), 8, 1, exceeded.data(), true, 1.0f, block,
                 SlewSettings{});
  for (int k = 0; k < 20; ++k) {
    EXPECT_NEAR(step[100 + k], 1000.0f * (1.0f - std::pow(0.8f, static_cast<float>(k + 1))), 0.05f) << k;
  }
}

TEST(CompositeSlewLimiter, EachQuarterOfTheRunFollowsItsOwnStep) {
  // The run is limited as four quarters, each continuing from the sample
  // before it; a step inside one quarter must show there alone.
  const int block = 64;
  const int quarter = 16 * block / 4;
  std::vector<float> envelope(block, 1.0f);
  std::vector<float> exceeded(16 * block / 32, 2.0f);
  for (int k = 0; k < 4; ++k) {
    auto limiter = std::make_unique<CompositeSlewLimiter>();
    const int edge = k * quarter + 100;
    std::vector<float> step(16 * block, 0.0f);
    for (int q = edge; q < 16 * block; ++q) step[q] = 1000.0f;
    limiter->limit(BlockPart::whole, step.data(), envelope.data(), 8, 0, exceeded.data(), true, 1.0f, block,
                   SlewSettings{});
    for (int q = 0; q < edge; ++q) ASSERT_EQ(step[q], 0.0f) << "quarter " << k << ", sample " << q;
    for (int j = 0; j < 20; ++j) {
      EXPECT_NEAR(step[edge + j], 1000.0f * (1.0f - std::pow(0.8f, static_cast<float>(j + 1))), 0.05f)
          << "quarter " << k << ", sample " << j;
    }
    for (int q = (k + 1) * quarter; q < 16 * block; ++q) ASSERT_EQ(step[q], 1000.0f) << "quarter " << k << ", sample " << q;
  }
}

// The step law sample by sample, as a plain reference: four quarter chains,
// each from the sample before its quarter (the first from the run's own end
// sample in a second half), every group of 16 samples holding one envelope
// and cell value.
std::vector<float> reference_limit(const CompositeSlewLimiter& limiter, std::vector<float> c,
                                   const std::vector<float>& envelope, const std::vector<float>& cells,
                                   BlockPart part, int block, float area) {
  const SampleRange range = mask_run_range(part, block, area);
  const int s = range.begin;
  const int q_len = (range.end - s) / 4;
  std::vector<float> out(c);
  for (int k = 0; k < 4; ++k) {
    float y = k == 0 ? (part == BlockPart::second_half ? c[range.end - 1] : c[s]) : c[s + k * q_len - 1];
    for (int j = 0; j < q_len; ++j) {
      const int q = s + k * q_len + j;
      const int p = s + k * q_len + j / 16 * 16;
      const float e = envelope[p / 16] * 4096.0f;
      if (j % 16 == 0) y = std::max(-e, std::min(e, y));
      const float rho = e > 0.0f ? 1.0f / (1.01f * e) : 0.0f;
      const float x = cells[p / 32];
      const int i = float_index(y * rho * 512.0f, -512, 511);
      const float up = limiter.up(i + 512) * e;
      const float down = limiter.down(i + 512) * e;
      const float delta = c[q] - y;
      const float bounded = std::max(down, std::min(up, delta));
      const float ratio = delta / (2.5f * x * bounded);
      const float stretch = ratio > 1.0f ? ratio : 1.0f;
      y = std::max(y + stretch * down, std::min(y + stretch * up, c[q]));
      out[q] = y;
    }
  }
  return out;
}

TEST(CompositeSlewLimiter, EveryRunMatchesThePlainStepLawBitForBit) {
  // A real step law, a composite with loud peaks, and the awkward corners:
  // a silent envelope (no bound), an envelope so small that its inverse
  // overflows once scaled, cells that are not numbers and quiet cells.
  const int block = 256;
  const int total = 16 * block;
  SlewSettings law;
  law.bias = 0.3f;
  law.exponent = 1.5f;
  law.scale = 0.8f;
  law.fs = 192000.0f;
  std::vector<float> envelope(block);
  for (int i = 0; i < block; ++i) envelope[i] = 0.6f + 0.4f * std::sin(0.05f * static_cast<float>(i));
  envelope[40] = 0.0f;
  envelope[41] = 1e-41f;
  envelope[42] = 2e-39f;
  std::vector<float> cells(total / 32 + 8);
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = i % 5 == 0 ? 0.04f : 1.0f + 0.3f * static_cast<float>(i % 7);
  cells[7] = std::nanf("");
  std::vector<float> composite(total);
  uint32_t seed = 12345;
  for (int q = 0; q < total; ++q) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    composite[q] = 5000.0f * std::sin(0.021f * static_cast<float>(q)) + 3000.0f * noise;
  }
  composite[333] = std::nanf("");
  const struct {
    BlockPart part;
    float area;
  } runs[] = {{BlockPart::whole, 1.0f}, {BlockPart::whole, 0.75f}, {BlockPart::first_half, 0.75f},
              {BlockPart::second_half, 0.75f}, {BlockPart::second_half, 1.0f}};
  // Every vector width the processor has, the baseline's lanes included.
  for (const int width : test::vector_widths_run_here({128, 256, 512})) {
    for (const auto& run : runs) {
      auto limiter = std::make_unique<CompositeSlewLimiter>();
      std::vector<float> limited = composite;
      limit_vector_width(width);
      limiter->limit(run.part, limited.data(), envelope.data(), 8, 0, cells.data(), true, run.area, block, law);
      limit_vector_width(512);
      const std::vector<float> expected =
          reference_limit(*limiter, composite, envelope, cells, run.part, block, run.area);
      int changed = 0;
      for (int q = 0; q < total; ++q) {
        ASSERT_EQ(std::isnan(limited[q]), std::isnan(expected[q])) << width << " " << q;
        if (!std::isnan(expected[q])) {
          ASSERT_EQ(std::bit_cast<uint32_t>(limited[q]), std::bit_cast<uint32_t>(expected[q]))
              << width << " sample " << q;
        }
        changed += limited[q] != composite[q];
      }
      EXPECT_GT(changed, total / 8);  // the law did cut steps
    }
  }
}

}  // namespace
}  // namespace kalvora
