#include "dsp/clipper/composite_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kalvora {
namespace {

constexpr int kResamplerOrder = 9;
constexpr int kResamplerBlock = 1 << kResamplerOrder;

float resampler_tone(int bin, int m, int length, float amplitude) {
  return static_cast<float>(amplitude * std::cos(2.0 * M_PI * static_cast<double>((bin * m) % length) / length));
}

TEST(CompositeResampler, RaisingAndLoweringTheCompositeRateRestoresIt) {
  auto resampler = std::make_unique<CompositeResampler>();
  resampler->set_geometry(kResamplerOrder, 48000.0f);
  const int length = 4 * kResamplerBlock;
  std::vector<float> composite(length);
  for (int m = 0; m < length; ++m) composite[m] = resampler_tone(40, m, length, 1000.0f) + resampler_tone(700, m, length, 300.0f);
  for (int factor : {8, 16}) {
    for (BlockPart part : {BlockPart::whole, BlockPart::first_half, BlockPart::second_half}) {
      std::copy(composite.begin(), composite.end(), resampler->pair(0));
      resampler->raise_composite_rate(part, factor);
      // Raised by r = factor / 4 the composite carries 1/r of its level.
      const int r = factor / 4;
      const int fine_start = part == BlockPart::second_half ? r * length / 2 : 0;
      EXPECT_NEAR(resampler->fine()[fine_start], composite[part == BlockPart::second_half ? length / 2 : 0] / r, 0.05f);
      std::fill(resampler->pair(0), resampler->pair(0) + length, 0.0f);
      resampler->lower_composite_rate(part, factor);
      const SampleRange range = part_range(part, length);
      for (int m = range.begin; m < range.end; ++m) {
        ASSERT_NEAR(resampler->pair(0)[m], composite[m], 0.05f) << factor << " " << m;
      }
    }
  }
}

TEST(CompositeResampler, ReturnToTheBlockRateFadesFrom17500To18700Hz) {
  // 48 kHz, N = 512: a = trunc(186.67) = 186, b = trunc(199.47) = 199; the
  // ramp runs over bins 186 .. 197 with weights (396 - 2k) / 25, nothing from bin 198.
  auto resampler = std::make_unique<CompositeResampler>();
  resampler->set_geometry(kResamplerOrder, 48000.0f);
  const int length = 4 * kResamplerBlock;
  struct Case {
    int bin;
    float weight;
  };
  for (const Case c : {Case{100, 1.0f}, Case{186, 24.0f / 25.0f}, Case{190, 16.0f / 25.0f}, Case{197, 2.0f / 25.0f},
                       Case{198, 0.0f}, Case{250, 0.0f}}) {
    for (int ch = 0; ch < 2; ++ch) {
      for (int m = 0; m < length; ++m) resampler->pair(ch)[m] = resampler_tone(c.bin, m, length, 250.0f);
    }
    std::vector<float> left(kResamplerBlock + 2), right(kResamplerBlock + 2);
    resampler->downsample_stereo_4x(BlockPart::whole, left.data(), right.data(), false);
    // Lowering by 4 restores the level: 4 x 250 x weight.
    for (int i = 0; i < kResamplerBlock; i += 7) {
      ASSERT_NEAR(left[i], resampler_tone(c.bin, i, kResamplerBlock, 1000.0f * c.weight), 0.05f) << c.bin << " " << i;
    }
  }
}

// At 96 kHz the fade ends below a quarter of each transform's band, where the
// inverses leave out the bins above it. N = 512: a = trunc(93.33) = 93,
// b = trunc(99.73) = 99; the whole block ramps over bins 92 .. 97 with
// weights (196 - 2k) / 13, a half (bins k / 2 of its 1024 points) over
// 46 .. 48 with (98 - k) / 7, and nothing is left from bin 98 on.
TEST(CompositeResampler, FadeAtHighBlockRatesLeavesNothingAboveIt) {
  auto resampler = std::make_unique<CompositeResampler>();
  resampler->set_geometry(kResamplerOrder, 96000.0f);
  const int length = 4 * kResamplerBlock;
  struct Case {
    BlockPart part;
    int bin;  // of the whole block
    float weight;
  };
  const Case cases[] = {
      {BlockPart::whole, 60, 1.0f},           {BlockPart::whole, 92, 12.0f / 13.0f},
      {BlockPart::whole, 96, 4.0f / 13.0f},   {BlockPart::whole, 98, 0.0f},
      {BlockPart::whole, 400, 0.0f},          {BlockPart::first_half, 60, 1.0f},
      {BlockPart::first_half, 92, 6.0f / 7.0f}, {BlockPart::second_half, 96, 2.0f / 7.0f},
      {BlockPart::second_half, 98, 0.0f},     {BlockPart::second_half, 300, 0.0f},
  };
  for (const Case& c : cases) {
    const SampleRange block = part_range(c.part, kResamplerBlock);
    const SampleRange composite = part_range(c.part, length);
    for (int ch = 0; ch < 2; ++ch) {
      for (int m = 0; m < length; ++m) resampler->pair(ch)[m] = resampler_tone(c.bin, m, length, 250.0f);
    }
    std::vector<float> left(kResamplerBlock + 2, -1.0f), right(kResamplerBlock + 2, -1.0f);
    resampler->downsample_stereo_4x(c.part, left.data(), right.data(), false);
    for (int i = block.begin; i < block.end; ++i) {
      ASSERT_NEAR(right[i], resampler_tone(c.bin, i, kResamplerBlock, 1000.0f * c.weight), 0.05f) << c.bin << " " << i;
    }
    // The same fade on the pair at 4x keeps its level.
    resampler->lowpass_demodulated_4x(c.part);
    for (int m = composite.begin; m < composite.end; m += 5) {
      ASSERT_NEAR(resampler->pair(0)[m], resampler_tone(c.bin, m, length, 250.0f * c.weight), 0.05f) << c.bin << " " << m;
    }
  }
}

// Raising to 4x divides the level by 4 and keeps the block's samples at
// every fourth position, at block sizes whose inverse leaves the zero padding
// out and at the shortest ones, whose padding is cleared instead.
TEST(CompositeResampler, UpsampledBlockKeepsItsSamplesAtAQuarterOfTheirLevel) {
  for (const int order : {2, 3, 4, 9}) {
    const int block = 1 << order;
    auto resampler = std::make_unique<CompositeResampler>();
    resampler->set_geometry(order, 48000.0f);
    std::vector<float> plane(block);
    for (int i = 0; i < block; ++i) plane[i] = resampler_tone(1, i, block, 800.0f) + resampler_tone(block / 4, i, block, 200.0f);
    for (BlockPart part : {BlockPart::whole, BlockPart::first_half, BlockPart::second_half}) {
      std::fill(resampler->pair(1), resampler->pair(1) + 4 * block, -1.0f);
      resampler->upsample_channel_4x(part, 1, plane.data());
      // A half is taken as circular on its own, so only a whole block's
      // samples come back exactly; a half's stay within its own range.
      const SampleRange range = part_range(part, block);
      for (int i = range.begin; i < range.end; ++i) {
        if (part == BlockPart::whole) {
          ASSERT_NEAR(resampler->pair(1)[4 * i], plane[i] / 4.0f, 0.01f) << order << " " << i;
        } else {
          ASSERT_NE(resampler->pair(1)[4 * i], -1.0f) << order << " " << static_cast<int>(part) << " " << i;
        }
      }
      const SampleRange composite = part_range(part, 4 * block);
      for (int m = 0; m < 4 * block; ++m) {
        if (m < composite.begin || m >= composite.end) {
          ASSERT_EQ(resampler->pair(1)[m], -1.0f) << order << " " << static_cast<int>(part) << " " << m;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
