#include "dsp/clipper/composite_clip_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

TEST(CompositeClip, EnvelopeValueIsHeldOverItsFactorSamples) {
  for (int factor : {4, 8, 16}) {
    const int n = 8;
    std::vector<float> e(n);
    for (int i = 0; i < n; ++i) e[i] = static_cast<float>(i + 1);
    std::vector<float> x(n * factor, 1000.0f);
    clip_composite(x.data(), e.data(), n, factor, BlockPart::whole, 10.0f);
    for (int j = 0; j < n * factor; ++j) EXPECT_FLOAT_EQ(x[j], 10.0f * static_cast<float>(j / factor + 1)) << j;
  }
}

TEST(CompositeClip, SplitHalvesTouchOnlyTheirSamples) {
  const int n = 8;
  const int factor = 16;
  std::vector<float> e(n, 1.0f);
  std::vector<float> first(n * factor, -500.0f);
  std::vector<float> second(first);
  clip_composite(first.data(), e.data(), n, factor, BlockPart::first_half, 100.0f);
  clip_composite(second.data(), e.data(), n, factor, BlockPart::second_half, 100.0f);
  for (int j = 0; j < n * factor; ++j) {
    const bool in_first = j < n * factor / 2;
    EXPECT_FLOAT_EQ(first[j], in_first ? -100.0f : -500.0f) << j;
    EXPECT_FLOAT_EQ(second[j], in_first ? -500.0f : -100.0f) << j;
  }
}

float shaped_once(float v, const ShapedClip& clip, float& residue) {
  float x[4] = {v, 0.0f, 0.0f, 0.0f};
  float rho[4] = {residue, 0.0f, 0.0f, 0.0f};
  const float e[1] = {1.0f};
  clip_composite_shaped(x, e, 1, 4, BlockPart::whole, clip, rho);
  residue = rho[0];
  return x[0];
}

TEST(CompositeClipShaped, ProportionalPathTakesSoftnessTimesTheOvershoot) {
  struct Case {
    float softness;
    float in;
    float out;
  };
  const Case cases[] = {
      {1.0f, 130.0f, 100.0f},    {0.5f, 130.0f, 115.0f},  {0.5f, -140.0f, -120.0f}, {0.0f, 130.0f, 130.0f},
      {0.5f, 80.0f, 80.0f},      {0.9999f, 200.0f, 100.01f}, {0.5f, 100.0f, 100.0f},
  };
  for (const auto& c : cases) {
    ShapedClip clip;
    clip.level = 100.0f;
    clip.proportional = true;
    clip.softness = c.softness;
    float rho = 0.0f;
    EXPECT_NEAR(shaped_once(c.in, clip, rho), c.out, 1e-3f) << c.softness << " " << c.in;
  }
}

TEST(CompositeClipShaped, MemoryPathWorkedExample) {
  ShapedClip clip;
  clip.level = 100.0f;
  clip.count = 1;
  float rho = 0.0f;
  EXPECT_FLOAT_EQ(shaped_once(130.0f, clip, rho), 100.0f);
  EXPECT_FLOAT_EQ(rho, 30.0f);
  // d = 30, r = min(30/30, 0.5) = 0.5, q = 1, f = 30: 70, residue 60.
  clip.count = 2;
  EXPECT_FLOAT_EQ(shaped_once(130.0f, clip, rho), 70.0f);
  EXPECT_FLOAT_EQ(rho, 60.0f);
}

TEST(CompositeClipShaped, ZeroResidueUsesTheFullRatio) {
  ShapedClip clip;
  clip.level = 100.0f;
  clip.count = 2;
  float rho = 0.0f;
  // r = c0 = 0.5: the sample ends at y - d.
  EXPECT_FLOAT_EQ(shaped_once(120.0f, clip, rho), 80.0f);
  rho = 0.0f;
  // d above |y|: stopped at zero.
  EXPECT_FLOAT_EQ(shaped_once(-350.0f, clip, rho), 0.0f);
  rho = 0.0f;
  EXPECT_FLOAT_EQ(shaped_once(100.0f, clip, rho), 100.0f);
}

TEST(CompositeClipShaped, MemoryPathMatchesTheSampleStepOverQuietAndLoudStretches) {
  // Mostly quiet stretches (a -0 among them, and old residues that the step
  // clears) and a few with overshoots, at every factor: each sample must end
  // as the per-sample step leaves it, bit for bit, residue included.
  for (int factor : {4, 8, 16}) {
    const int n = 64;
    const int total = n * factor;
    std::vector<float> e(n);
    for (int i = 0; i < n; ++i) e[i] = 0.5f + 0.01f * static_cast<float>(i);
    std::vector<float> x(total), residue(total);
    for (int j = 0; j < total; ++j) {
      x[j] = 30.0f * std::sin(0.3f * static_cast<float>(j));
      residue[j] = j % 3 == 0 ? 5.0f : 0.0f;
    }
    x[5] = -0.0f;
    x[total / 2 + 7] = 90.0f;
    x[total - 3] = -75.0f;
    ShapedClip clip;
    clip.level = 100.0f;
    clip.count = 3;
    clip.progress = 0.2f;
    std::vector<float> ex(x), er(residue);
    for (int j = 0; j < total; ++j) {
      const float t = std::fabs(clip.level * e[j / factor]);
      const float y = std::max(-t, std::min(t, ex[j]));
      const float d = ex[j] - y;
      const float q = er[j] > 0.0f ? std::min(std::fabs(d) / er[j], 0.7f) : 0.7f;
      const float c = std::max(-std::fabs(y), std::min(std::fabs(y), d * (1.0f / (1.0f - q) - 1.0f)));
      ex[j] = y - c;
      er[j] = std::fabs(d + c);
    }
    clip_composite_shaped(x.data(), e.data(), n, factor, BlockPart::whole, clip, residue.data());
    for (int j = 0; j < total; ++j) {
      ASSERT_EQ(std::bit_cast<uint32_t>(x[j]), std::bit_cast<uint32_t>(ex[j])) << factor << " " << j;
      ASSERT_EQ(std::bit_cast<uint32_t>(residue[j]), std::bit_cast<uint32_t>(er[j])) << factor << " " << j;
    }
    EXPECT_LT(x[total / 2 + 7], clip.level * e[(total / 2 + 7) / factor]);  // pushed inside the limit
  }
}

TEST(CompositeClip, HardClipGivesTheSameBitsAtEveryVectorWidth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int factor : {4, 8, 16}) {
    for (BlockPart part : {BlockPart::whole, BlockPart::first_half, BlockPart::second_half}) {
      const int n = 43;
      const int total = n * factor;
      std::vector<float> e(n), x(total);
      for (int i = 0; i < n; ++i) e[i] = 0.3f + 0.017f * static_cast<float>(i % 19);
      // No envelope value that is not a number: the sign of the NaN that
      // the plain loop's lower limit -level x NaN gives is the compiler's
      // choice (it may negate after the product), and the window never has one.
      e[5] = 0.0f;
      e[6] = -0.25f;
      for (int j = 0; j < total; ++j) x[j] = 150.0f * std::sin(0.13f * static_cast<float>(j));
      x[3] = nan;
      x[4] = -0.0f;
      x[90] = std::numeric_limits<float>::infinity();
      std::vector<float> plain;
      for (int width : test::vector_widths_run_here({128, 256, 512})) {
        limit_vector_width(width);
        std::vector<float> wx(x);
        clip_composite(wx.data(), e.data(), n, factor, part, 100.0f);
        limit_vector_width(512);
        if (width == 128) {
          plain = wx;
          continue;
        }
        EXPECT_EQ(std::memcmp(wx.data(), plain.data(), sizeof(float) * total), 0)
            << factor << " " << static_cast<int>(part) << " " << width;
      }
    }
  }
}

TEST(CompositeClipShaped, SoftAndMemoryPathsGiveTheSameBitsAtEveryVectorWidth) {
  // The soft clip and the memory clip's later iterations at each factor and
  // part, over an odd count of envelope values (so that a pair of factor-4
  // values is left over), with stretches the shortcut settles, overshoots,
  // old residues of every kind and values that are not numbers in the
  // samples, the envelope and the residues.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (int factor : {4, 8, 16}) {
    for (BlockPart part : {BlockPart::whole, BlockPart::first_half, BlockPart::second_half}) {
      const int n = 75;
      const int total = n * factor;
      std::vector<float> e(n), x(total), residue(total);
      for (int i = 0; i < n; ++i) e[i] = 0.4f + 0.013f * static_cast<float>(i % 23);
      e[9] = 0.0f;
      e[17] = -0.5f;
      for (int j = 0; j < total; ++j) {
        const bool loud = (j / 64) % 3 == 1;
        x[j] = (loud ? 160.0f : 20.0f) * std::sin(0.21f * static_cast<float>(j));
        residue[j] = j % 5 == 0 ? 12.5f : j % 5 == 1 ? 0.001f : 0.0f;
      }
      x[70] = -0.0f;
      x[71] = nan;
      x[72] = inf;
      x[73] = -inf;
      x[200] = 1e30f;
      residue[74] = nan;
      residue[75] = inf;
      residue[76] = -3.0f;
      struct Case {
        bool proportional;
        float softness;
        int count;
      };
      // Softness 1 is the hard clip, and the memory clip's first iteration
      // records the residues of a hard clip.
      for (const Case c : {Case{true, 0.5f, 1}, Case{true, 0.9999f, 3}, Case{true, 0.0f, 2}, Case{true, 1.0f, 2},
                           Case{false, 1.0f, 1}, Case{false, 1.0f, 2}, Case{false, 1.0f, 5}}) {
        ShapedClip clip;
        clip.level = 100.0f;
        clip.count = c.count;
        clip.progress = 0.1f * static_cast<float>(c.count);
        clip.proportional = c.proportional;
        clip.softness = c.softness;
        const int count = c.count + (c.proportional ? 10 : 0);
        // The hard clips are left no NaN in the envelope (see the hard clip's test).
        const bool hard = c.proportional ? c.softness == 1.0f : c.count == 1;
        std::vector<float> envelope(e);
        if (!hard) envelope[41] = nan;
        std::vector<float> plain_x, plain_residue;
        for (int width : test::vector_widths_run_here({128, 256, 512})) {
          limit_vector_width(width);
          std::vector<float> wx(x), wr(residue);
          clip_composite_shaped(wx.data(), envelope.data(), n, factor, part, clip, wr.data());
          limit_vector_width(512);
          if (width == 128) {
            plain_x = wx;
            plain_residue = wr;
            continue;
          }
          EXPECT_EQ(std::memcmp(wx.data(), plain_x.data(), sizeof(float) * total), 0)
              << factor << " " << static_cast<int>(part) << " " << count << " " << width;
          EXPECT_EQ(std::memcmp(wr.data(), plain_residue.data(), sizeof(float) * total), 0)
              << factor << " " << static_cast<int>(part) << " " << count << " " << width << " residue";
        }
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
