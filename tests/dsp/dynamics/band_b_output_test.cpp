#include "dsp/dynamics/band_b_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/dynamics/band_b_setup.h"
#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

// The running sum against a direct mean over each window, including radii
// whose window is wider than the block.
TEST(BandBOutputTest, AverageEqualsDirectWindowMean) {
  std::mt19937 gen(11u);
  std::uniform_real_distribution<float> gain(0.1f, 1.0f);
  const struct { int n, radius; } cases[] = {{256, 8}, {256, 64}, {64, 16}, {16, 8}, {256, 200}, {4096, 112}};
  for (const auto& c : cases) {
    std::vector<float> raw(c.n), out(c.n);
    for (float& v : raw) v = gain(gen);
    average_gains(raw.data(), out.data(), c.n, c.radius);
    for (int i = 0; i < c.n; ++i) {
      double sum = 0.0;
      const int lo = std::max(0, i - c.radius), hi = std::min(c.n - 1, i + c.radius);
      for (int j = lo; j <= hi; ++j) sum += raw[j];
      ASSERT_NEAR(out[i], sum / (hi - lo + 1), 2e-6) << c.n << "/" << c.radius << " at " << i;
    }
  }
}

// The head's average reaches back into the last block's raw gains: the
// same mean as one window over the last block's kept samples followed by
// this block, where the window runs past the kept ones only as far as they go.
TEST(BandBOutputTest, HeadAverageReachesIntoTheLastBlock) {
  std::mt19937 gen(17u);
  std::uniform_real_distribution<float> gain(0.1f, 1.0f);
  const struct { int n, radius, kept; } cases[] = {{1024, 112, 112}, {1024, 112, 40}, {256, 64, 64}, {64, 40, 40}};
  for (const auto& c : cases) {
    std::vector<float> history(c.kept), raw(c.n), out(c.n, -1.0f);
    for (float& v : history) v = gain(gen);
    for (float& v : raw) v = gain(gen);
    average_gains(raw.data(), out.data(), c.n, c.radius);
    const std::vector<float> body(out);
    average_head_with_history(raw.data(), history.data(), c.kept, out.data(), c.n, c.radius);
    for (int i = 0; i < c.n; ++i) {
      if (i >= c.radius) {
        ASSERT_EQ(out[i], body[i]) << "past the head, at " << i;
        continue;
      }
      double sum = 0.0;
      int count = 0;
      for (int j = std::max(-c.kept, i - c.radius); j <= std::min(c.n - 1, i + c.radius); ++j, ++count)
        sum += j < 0 ? history[c.kept + j] : raw[j];
      ASSERT_NEAR(out[i], sum / count, 2e-6) << c.n << "/" << c.radius << "/" << c.kept << " at " << i;
    }
  }
}

// A block's head meets the last block's tail in the cross-fade (weights
// fade x window summing to one): the completed head gains cross-fade with
// the kept tail gains to the head's own, wherever the head's weight allows
// it within the bound, and never go below zero.
TEST(BandBOutputTest, HeadGainsCompleteTheLastTail) {
  constexpr int n = 64, c = 32;
  std::vector<float> fade(n), window(n, 1.0f), kept(n), own(n), head(n);
  for (int k = 0; k < c; ++k) {
    const float w = std::sin(3.14159265f * 0.5f * (k + 0.5f) / c);
    fade[k] = w * w;
    fade[n - c + k] = 1.0f - w * w;
  }
  std::mt19937 gen(5u);
  std::uniform_real_distribution<float> gain(0.3f, 0.6f);
  for (int k = 0; k < n; ++k) {
    kept[k] = gain(gen);
    own[k] = gain(gen);
  }
  head = own;
  const BandLimitCrossFade f{fade.data(), window.data(), window.data(), c};
  complete_head_gains(f, n, kept.data(), head.data());
  for (int k = 0; k < c; ++k) {
    EXPECT_GE(head[k], 0.0f);
    const float mixed = fade[k] * head[k] + fade[n - c + k] * kept[n - c + k];
    const float most = 2.0f * std::max(own[k], kept[n - c + k]);
    if (fade[k] > 0.01f && head[k] > 0.0f && head[k] < most) {
      EXPECT_NEAR(mixed, own[k], 1e-5f) << k;
    }
  }
  for (int k = c; k < n; ++k) EXPECT_EQ(head[k], own[k]) << "past the overlap, at " << k;
  // Equal gains on both sides stay as they were.
  std::vector<float> same(n, 0.5f), kept_same(n, 0.5f);
  complete_head_gains(f, n, kept_same.data(), same.data());
  for (int k = 0; k < n; ++k) EXPECT_NEAR(same[k], 0.5f, 1e-6f) << k;
}

// Planes averaged side by side give the bits of one call each, with one to
// thirteen planes (groups of four or eight lanes, the lanes left over
// repeating the group's first) and windows inside, wider than and as wide as
// the block; with eight lanes allowed where AVX is there, and held to four.
TEST(BandBOutputTest, AveragesTogetherEqualOneCallEach) {
  constexpr int kMostPlanes = 13;
  std::mt19937 gen(12u);
  std::uniform_real_distribution<float> gain(0.01f, 1.0f);
  const struct { int n, radius; } cases[] = {{4096, 112}, {256, 200}, {64, 64}, {37, 8}};
  for (const bool four_lanes : {false, true}) {
    use_baseline_averages(four_lanes);
    for (const auto& c : cases) {
      for (int count = 1; count <= kMostPlanes; ++count) {
        std::vector<std::vector<float>> raw(count, std::vector<float>(c.n));
        std::vector<std::vector<float>> alone(count, std::vector<float>(c.n, -1.0f));
        std::vector<std::vector<float>> joint(count, std::vector<float>(c.n, -2.0f));
        const float* raw_planes[kMostPlanes];
        float* joint_planes[kMostPlanes];
        for (int j = 0; j < count; ++j) {
          for (float& v : raw[j]) v = gain(gen);
          average_gains(raw[j].data(), alone[j].data(), c.n, c.radius);
          raw_planes[j] = raw[j].data();
          joint_planes[j] = joint[j].data();
        }
        average_gains_together(raw_planes, joint_planes, count, c.n, c.radius);
        for (int j = 0; j < count; ++j) {
          ASSERT_EQ(std::memcmp(alone[j].data(), joint[j].data(), sizeof(float) * c.n), 0)
              << c.n << "/" << c.radius << " plane " << j << " of " << count << (four_lanes ? ", four lanes" : "");
        }
      }
    }
  }
  use_baseline_averages(false);
}

struct LengthCase {
  const char* what;
  float rate, value;
  int block, expected;
};

TEST(BandBOutputTest, SmoothingRadiusAndHoldDistance) {
  const LengthCase radius_cases[] = {
      {"200 Hz at 44.1 kHz: L = 110", 44100.0f, 200.0f, 4096, 112},
      {"above rate/8: L < 4, no average", 44100.0f, 6000.0f, 4096, 0},
      {"capped at a quarter block", 44100.0f, 10.0f, 256, 64},
      {"0 Hz", 44100.0f, 0.0f, 256, 64},
      {"NaN", 44100.0f, NAN, 256, 0},
  };
  for (const LengthCase& c : radius_cases) {
    EXPECT_EQ(gain_smoothing_radius(c.rate, c.value, c.block), c.expected) << c.what;
  }
  const LengthCase hold_cases[] = {
      {"5 ms at 44.1 kHz: H = 221", 44100.0f, 5.0f, 0, 224},
      {"below 3.5 samples: no hold", 44100.0f, 0.07f, 0, 0},
      {"0 ms", 44100.0f, 0.0f, 0, 0},
      {"NaN", 44100.0f, NAN, 0, 0},
  };
  for (const LengthCase& c : hold_cases) EXPECT_EQ(gain_hold_distance(c.rate, c.value), c.expected) << c.what;
}

TEST(BandBOutputTest, HoldCarriesEachGainTheHoldDistanceAhead) {
  std::vector<float> y(64, 1.0f);
  y[40] = 0.5f;
  y[60] = 0.25f;
  y[63] = 0.8f;
  hold_gains(y.data(), 64, 8);
  for (int i = 0; i < 64; ++i) {
    float want = 1.0f;
    if (i == 32 || i == 40) want = 0.5f;  // itself and 8 before
    if (i == 52 || i == 60) want = 0.25f;
    if (i >= 56) want = std::min(want, 0.8f);  // the last 8 take at most the last gain
    if (i == 55) want = 0.8f;                  // reads y[63]
    EXPECT_EQ(y[i], want) << i;
  }
  // A hold longer than the block: every gain takes at most the last one.
  std::vector<float> z = {0.3f, 1.0f, 0.9f, 0.7f};
  hold_gains(z.data(), 4, 1000);
  EXPECT_EQ(z, (std::vector<float>{0.3f, 0.7f, 0.7f, 0.7f}));
}

// Long planes (the link works through stretches of samples): every sample
// takes its own channels' strongest attenuation, written out per sample here.
// (At every vector width; a length that ends inside a vector.)
TEST(BandBOutputTest, LinkingLongPlanesMatchesSampleBySample) {
  constexpr int kStride = 1100;
  constexpr int kLength = 1037;
  constexpr int kChannels = 3;
  std::mt19937 gen(43u);
  std::uniform_real_distribution<float> gain(0.05f, 1.0f);
  std::vector<float> gains(kStride * kChannels);
  for (float& v : gains) v = gain(gen);
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    std::vector<float> linked(gains);
    link_channel_gains(linked.data(), kStride, kChannels, kLength, 0.4f);
    for (int i = 0; i < kStride; ++i) {
      float strongest = 0.0f;
      for (int c = 0; c < kChannels; ++c) strongest = std::max(strongest, 1.0f / gains[c * kStride + i]);
      for (int c = 0; c < kChannels; ++c) {
        const float g = gains[c * kStride + i];
        const float a = 1.0f / g;
        const float expected = i < kLength ? 1.0f / std::max(0.4f * a + (1.0f - 0.4f) * strongest, a) : g;
        ASSERT_EQ(linked[c * kStride + i], expected) << "sample " << i << " channel " << c;
      }
    }
  }
  limit_vector_width(512);
}

TEST(BandBOutputTest, LinkingSharesTheStrongestAttenuation) {
  constexpr int kStride = 8;
  const std::vector<float> gains = {0.5f,  1.0f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,   // channel 0
                                    0.25f, 0.9f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,   // channel 1
                                    1.0f,  1.0f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};  // channel 2
  const auto linked = [&](int channels, float separation) {
    std::vector<float> g(gains.begin(), gains.end());
    link_channel_gains(g.data(), kStride, channels, 3, separation);
    return g;
  };
  const std::vector<float> full = linked(3, 0.0f);
  const float smallest[3] = {0.25f, 0.9f, 0.4f};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(full[c * kStride + i], smallest[i]) << c << " " << i;
  }
  const std::vector<float> half = linked(3, 0.5f);
  // Channel 0, sample 0: attenuations 2 (own) and 4 (strongest): 1 / 3.
  EXPECT_FLOAT_EQ(half[0], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(half[kStride], 0.25f);  // the strongest keeps its own
  for (float separation : {1.0f, 2.0f, NAN}) EXPECT_EQ(linked(3, separation), gains) << separation;
  EXPECT_EQ(linked(1, 0.0f), gains);
}

// One loud group in a quiet block: the group is brought to the limit, the
// g samples before and after fade in and out, the rest is untouched.
TEST(BandBOutputTest, LimitStageFadesAroundALoudGroup) {
  constexpr int kN = 256;
  constexpr int kRamp = 16;
  std::vector<float> ramp(kLimitRampSize), grouped(kLimitRampSize);
  build_limit_ramps(kRamp, kN, ramp.data(), grouped.data());
  const std::vector<float> window(kN, 1.0f);
  std::vector<float> x(kN, 1000.0f), env(kN, -1.0f);
  for (int i = 120; i < 124; ++i) x[i] = (i % 2 == 0 ? 20000.0f : -20000.0f);
  const std::vector<float> before = x;
  limit_band_output(x.data(), env.data(), kN,
                    BandLimitStage{8000.0f, window.data(), ramp.data(), grouped.data(), kRamp});
  for (int i = 0; i < kN; ++i) {
    ASSERT_LE(std::fabs(x[i]), 8000.0f * (1.0f + 1e-6f)) << i;
    if (i < 120 - kRamp - 4 || i >= 124 + kRamp + 4) {
      ASSERT_EQ(x[i], before[i]) << i;
    }
  }
  for (int i = 120; i < 124; ++i) EXPECT_FLOAT_EQ(env[i], 0.4f) << i;
  // Before the group the factor rises back to 1 going backwards, after it
  // rises to 1 going forwards: monotone on both sides.
  for (int i = 120 - kRamp; i < 120; ++i) EXPECT_GE(env[i - 1], env[i]) << i;
  for (int i = 124; i < 124 + kRamp; ++i) EXPECT_LE(env[i], env[i + 1]) << i;
  EXPECT_LT(env[119], 1.0f);
  EXPECT_LT(env[124], 1.0f);
}

// The limit stage in its plain form, the reference for the grouped one: group
// by group, sample by sample, each group's peak taken fresh.
void plain_limit_stage(float* x, float* env, int n, const BandLimitStage& stage) {
  const auto peak = [&](int q) {
    float p = 0.0f;
    for (int j = 0; j < 4; ++j) p = std::max(p, std::fabs(x[q + j] * stage.tail_table[q + j]));
    return p;
  };
  std::vector<float> peaks(n / 4 + 1);
  for (int q = 0; q + 4 <= n; q += 4) peaks[q / 4] = peak(q);
  const int g8 = (stage.ramp_length + 7) & ~7;
  float level = 1.0f, slope = 0.0f;
  int k = g8;
  for (int q = n - 4; q >= 0; q -= 4) {
    const float p = q % 4 == 0 ? peaks[q / 4] : peak(q);
    for (int j = 0; j < 4; ++j) env[q + j] = level + slope * stage.ramp_grouped[k + j];
    if (env[q] * p > stage.limit) {
      level = stage.limit / p;
      slope = 1.0f - level;
      for (int j = 0; j < 4; ++j) env[q + j] = level;
      k = 0;
    } else {
      k += 4;
    }
  }
  level = 1.0f;
  slope = 0.0f;
  k = g8;
  for (int q = 0; q + 4 <= n; q += 4) {
    const float p = peaks[q / 4];
    float u[4];
    for (int j = 0; j < 4; ++j) u[j] = level + slope * stage.ramp[k + j];
    if (u[3] * p > stage.limit) {
      level = stage.limit / p;
      slope = 1.0f - level;
      k = 0;
    } else {
      k += 4;
    }
    for (int j = 0; j < 4; ++j) {
      env[q + j] = std::min(env[q + j], u[j]);
      x[q + j] *= env[q + j];
    }
  }
}

constexpr int kOverBlocksN = 4096, kOverBlocksHop = 2048, kOverBlocks = 12;

// A steady band heavily over the limit, framed as a multiband engine frames
// it: blocks of 4096 overlapping by half, each the windowed input through a
// circular band filter (which spreads the block into its ends, as the band
// split does), cross-faded with weights whose product with the window sums
// to one. The filtering does not depend on the vector width, so it is done
// once for all of them.
struct FramedBand {
  std::vector<float> window, fade, restore;
  std::vector<std::vector<float>> blocks;
  std::vector<float> heard_band;
};

FramedBand framed_band(int taps, double low_hz, double high_hz, double drive) {
  constexpr int kN = kOverBlocksN, kHop = kOverBlocksHop, kBlocks = kOverBlocks;
  constexpr int kLength = kHop * (kBlocks + 1);
  constexpr double kPi = 3.14159265358979323846;
  // 220 Hz and 440 Hz at 44.1 kHz, times `drive`.
  std::vector<float> x(kLength);
  for (int t = 0; t < kLength; ++t)
    x[t] = static_cast<float>(drive * (22000.0 * std::sin(2.0 * kPi * 220.0 * t / 44100.0) +
                                       12000.0 * std::sin(2.0 * kPi * 440.0 * t / 44100.0 + 1.0)));
  // A windowed-sinc band pass, centred (no delay).
  std::vector<double> h(taps);
  for (int j = 0; j < taps; ++j) {
    const double m = j - taps / 2;
    const auto low_pass = [&](double hz) {
      const double w = 2.0 * hz / 44100.0;
      return m == 0.0 ? w : std::sin(kPi * w * m) / (kPi * m);
    };
    h[j] = (low_pass(high_hz) - low_pass(low_hz)) * (0.54 - 0.46 * std::cos(2.0 * kPi * j / (taps - 1)));
  }

  FramedBand band{std::vector<float>(kN), std::vector<float>(kN), std::vector<float>(kN),
                  std::vector<std::vector<float>>(kBlocks, std::vector<float>(kN)), std::vector<float>(kLength, 0.0f)};
  std::vector<float>&window = band.window, &fade = band.fade, &restore = band.restore;
  for (int k = 0; k < kN; ++k) {
    window[k] = static_cast<float>(std::sin(kPi * (k + 0.5) / kN));
    fade[k] = window[k];
    restore[k] = 1.0f / std::max(window[k], 0.03f);
  }
  for (int b = 0; b < kBlocks; ++b) {
    for (int k = 0; k < kN; ++k) {
      double sum = 0.0;
      for (int j = 0; j < taps; ++j) {
        const int i = (k - j + taps / 2 + kN) % kN;
        sum += h[j] * x[b * kHop + i] * window[i];
      }
      band.blocks[b][k] = static_cast<float>(sum);
      band.heard_band[b * kHop + k] += fade[k] * band.blocks[b][k];
    }
  }
  return band;
}

// The largest distance (relative to the limit) between the written band and
// one continuous run of the stage over the cross-faded band, from the second
// block's head to the last block's head, where two blocks cross-fade; every
// written sample stays under the ceiling.
float limit_over_blocks_error(const FramedBand& band) {
  constexpr int kN = kOverBlocksN, kHop = kOverBlocksHop, kBlocks = kOverBlocks, kRamp = 110;
  constexpr int kLength = kHop * (kBlocks + 1);
  constexpr float kLimit = 20000.0f;
  // The stage writes its blocks in place.
  std::vector<std::vector<float>> blocks = band.blocks;
  const std::vector<float>& heard_band = band.heard_band;
  const std::vector<float>&window = band.window, &fade = band.fade, &restore = band.restore;
  std::vector<float> ramp(kLimitRampSize), grouped(kLimitRampSize);
  build_limit_ramps(kRamp, kN, ramp.data(), grouped.data());
  BandOutputStep step;
  step.limit_level = kLimit;
  step.stage = BandLimitStage{0.0f, restore.data(), ramp.data(), grouped.data(), kRamp};
  step.cross_fade = BandLimitCrossFade{fade.data(), window.data(), restore.data(), kHop};
  step.block_length = kN;
  step.lookahead_length = kHop;
  std::vector<float> kept_audio(kN, 0.0f), kept_factors(kN, 1.0f), kept_gains(kN, 1.0f);
  BandLimitRelease kept_release;
  const std::vector<float> gains(kN, 1.0f);
  std::vector<float> written(kLength, 0.0f), env(kN);
  BandOutputChannel channel;
  for (int b = 0; b < kBlocks; ++b) {
    const BandLimitTail tail{kept_audio.data(), kept_factors.data(), kept_gains.data(), b > 0, &kept_release};
    apply_band_output_audio(step, gains.data(), blocks[b].data(), env.data(), 1.0f, channel, tail);
    for (int k = 0; k < kN; ++k) written[b * kHop + k] += fade[k] * blocks[b][k];
  }

  // The continuous run over the cross-faded band: the ramp, then 1.
  std::vector<float> long_ramp(kLength + kRamp + 64, 1.0f), long_grouped(long_ramp.size(), 1.0f);
  for (int i = 0; i < kRamp; ++i) long_ramp[i] = static_cast<float>(i) / kRamp;
  for (size_t m = 0; m + 3 < long_ramp.size(); m += 4)
    for (int j = 0; j < 4; ++j) long_grouped[m + j] = long_ramp[m + 3 - j];
  std::vector<float> continuous = heard_band, continuous_env(kLength);
  const std::vector<float> flat(kLength, 1.0f);
  limit_band_output(continuous.data(), continuous_env.data(), kLength,
                    BandLimitStage{kLimit, flat.data(), long_ramp.data(), long_grouped.data(), kRamp});

  float largest_error = 0.0f;
  for (int t = kHop; t < kBlocks * kHop; ++t) {
    EXPECT_LE(std::fabs(written[t]), kLimit * 1.001f) << t;
    largest_error = std::max(largest_error, std::fabs(written[t] - continuous[t]) / kLimit);
  }
  return largest_error;
}

// The limit stage must give the written band what one continuous run gives
// the cross-faded band. Heard from its own block with the window taken back
// out, a tail misjudged the band and the two blocks of an overlap limited it
// apart (2.4e-3 with the short filter; 1.3e-4 now). A long, steep band
// filter with both partials on its flanks holds the band differently in the
// two blocks of an overlap, and factors that differ between the blocks
// weigh that difference apart: 1.9e-2 and past the ceiling with the head's
// factors completing the tail's, which fluttered a held note at the block
// rate; 2.4e-4 now that the head's samples complete the tail's and the
// stage's fade runs on from the last block.
TEST(BandBOutputTest, LimitStageOverBlocksLimitsAsOneContinuousRun) {
  EXPECT_LT(limit_over_blocks_error(framed_band(129, 150.0, 700.0, 1.0)), 5e-4f);
  const FramedBand steep = framed_band(1025, 220.0, 440.0, 2.0);
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    EXPECT_LT(limit_over_blocks_error(steep), 5e-4f);
  }
  limit_vector_width(512);
}

// Music-like band audio near full scale that crosses the limit often, under
// several ramp lengths and block lengths (one not a multiple of four), with a
// NaN sample: the stage gives the bits of the plain form above, at every
// vector width. So does audio that crosses it now and then (long runs of
// groups below it between the loud ones), and a quieter block that stays
// below the limit (a peak at most 9000 x 0.999), which the stage leaves as it
// is.
TEST(BandBOutputTest, LimitStageMatchesThePlainForm) {
  std::mt19937 gen(31u);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const struct { int n, ramp; bool below; bool sparse; } cases[] = {
      {4096, 88, false, false}, {4096, 0, false, false}, {2048, 1920, false, false}, {512, 13, false, false},
      {1002, 40, false, false}, {4096, 88, false, true}, {4096, 0, false, true},    {2048, 300, false, true},
      {1000, 13, false, true},  {4096, 88, true, false}, {512, 13, true, false}};
  for (const int width : test::vector_widths_run_here({512, 256, 128}))
  for (const auto& c : cases) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    std::vector<float> ramp(kLimitRampSize), grouped(kLimitRampSize);
    build_limit_ramps(c.ramp, c.n, ramp.data(), grouped.data());
    std::vector<float> window(c.n);
    for (int i = 0; i < c.n; ++i) window[i] = 0.6f + 0.4f * std::sin(0.003f * static_cast<float>(i));
    std::vector<float> x(c.n);
    float envelope = 0.0f;
    for (int i = 0; i < c.n; ++i) {
      if (i % 200 == 0) envelope = 4000.0f + 28000.0f * std::fabs(unit(gen));
      if (c.sparse) envelope = i % 700 < 6 ? 30000.0f : 5000.0f;
      x[i] = c.below ? 8991.0f * unit(gen) : envelope * unit(gen);
    }
    x[c.n / 3] = std::nanf("");
    if (c.below) x[c.n / 2] = 8991.0f;
    const BandLimitStage stage{9000.0f, window.data(), ramp.data(), grouped.data(), c.ramp};
    const std::vector<float> before = x;
    std::vector<float> plain_x = x, plain_env(c.n, -1.0f), env(c.n, -1.0f);
    plain_limit_stage(plain_x.data(), plain_env.data(), c.n, stage);
    limit_band_output(x.data(), env.data(), c.n, stage);
    ASSERT_EQ(std::memcmp(plain_x.data(), x.data(), sizeof(float) * c.n), 0) << c.n << "/" << c.ramp;
    ASSERT_EQ(std::memcmp(plain_env.data(), env.data(), sizeof(float) * c.n), 0) << c.n << "/" << c.ramp;
    int limited = 0;
    for (int i = 0; i < c.n; ++i) limited += env[i] < 1.0f ? 1 : 0;
    if (c.below) {
      EXPECT_EQ(std::memcmp(before.data(), x.data(), sizeof(float) * c.n), 0) << c.n << "/" << c.ramp;
      EXPECT_EQ(limited, 0) << c.n << "/" << c.ramp;
    } else if (c.sparse) {
      EXPECT_GT(limited, 0) << c.n << "/" << c.ramp;
      EXPECT_LT(limited, c.n / 2) << "the limit must leave long runs alone";
    } else {
      EXPECT_GT(limited, c.n / 10) << "the signal must reach the limit often";
    }
  }
  limit_vector_width(512);
}

TEST(BandBOutputTest, MetersSkipHalfTheLookAheadAtEachEnd) {
  std::vector<float> gains(64, 0.9f), env(64, 1.0f);
  gains[2] = 0.1f;  // inside the skipped head (v = 4)
  gains[30] = 0.5f;
  env[31] = 0.5f;  // 0.9 x 0.5 = 0.45
  BandOutputMeters m = band_output_meters(gains.data(), env.data(), 64, 8);
  EXPECT_FLOAT_EQ(m.gain, 0.5f);
  EXPECT_FLOAT_EQ(m.total_gain, 0.45f);
  m = band_output_meters(gains.data(), nullptr, 64, 8);
  EXPECT_EQ(m.total_gain, 1.0f);  // no limit stage
  m = band_output_meters(gains.data(), env.data(), 64, 64);
  EXPECT_EQ(m.gain, 1.0f);
  EXPECT_EQ(m.total_gain, 1.0f);
  std::vector<float> loud(64, 1.5f);
  EXPECT_EQ(band_output_meters(loud.data(), nullptr, 64, 0).gain, 1.0f);
}

// The meters take the samples in order: a NaN gain is passed over (it is
// never smaller), and where the smallest gain is zero the meter shows the
// first zero of the track, of its own sign, wherever the others lie.
TEST(BandBOutputTest, MetersPassOverNaNAndKeepTheFirstZero) {
  struct Row {
    const char* name;
    int nan_at;
    int first_zero_at;
    float first_zero;
    int second_zero_at;
  };
  const Row rows[] = {{"NaN in the middle", 37, -1, 0.0f, -1},
                      {"NaN at the first sample read", 4, -1, 0.0f, -1},
                      {"negative zero first", -1, 22, -0.0f, 49},
                      {"positive zero first", -1, 10, 0.0f, 57}};
  for (const int width : test::vector_widths_run_here({512, 256, 128}))
  for (const Row& row : rows) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    std::vector<float> gains(64, 0.9f), env(64, 1.0f);
    gains[45] = 0.3f;
    if (row.nan_at >= 0) gains[static_cast<size_t>(row.nan_at)] = NAN;
    if (row.first_zero_at >= 0) {
      gains[static_cast<size_t>(row.first_zero_at)] = row.first_zero;
      gains[static_cast<size_t>(row.second_zero_at)] = std::copysign(0.0f, -row.first_zero);
    }
    const BandOutputMeters m = band_output_meters(gains.data(), env.data(), 64, 8);
    if (row.first_zero_at < 0) {
      // The first sample read (v = 4) starts the minimum: a NaN there stays
      // and the meter falls back to unity.
      const float expected = row.nan_at == 4 ? 1.0f : 0.3f;
      EXPECT_EQ(m.gain, expected) << row.name;
      EXPECT_EQ(m.total_gain, expected) << row.name;
    } else {
      EXPECT_EQ(m.gain, 0.0f) << row.name;
      EXPECT_EQ(std::signbit(m.gain), std::signbit(row.first_zero)) << row.name;
      EXPECT_EQ(std::signbit(m.total_gain), std::signbit(row.first_zero)) << row.name;
    }
  }
  limit_vector_width(512);
}

// Over a long block at every width the meters are the smallest gain and
// gain x factor between the skipped ends, as a plain pass finds them.
TEST(BandBOutputTest, MetersOfALongBlockAtEveryWidth) {
  constexpr int kN = 1037;
  constexpr int kLookahead = 10;
  std::mt19937 gen(23u);
  std::uniform_real_distribution<float> unit(0.05f, 1.0f);
  std::vector<float> gains(kN), env(kN);
  for (int i = 0; i < kN; ++i) {
    gains[i] = unit(gen);
    env[i] = unit(gen);
  }
  float gain = gains[5];
  float total = gains[5] * env[5];
  for (int i = 5; i < kN - 5; ++i) {
    gain = std::min(gain, gains[i]);
    total = std::min(total, gains[i] * env[i]);
  }
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    const BandOutputMeters m = band_output_meters(gains.data(), env.data(), kN, kLookahead);
    EXPECT_EQ(m.gain, gain);
    EXPECT_EQ(m.total_gain, total);
  }
  limit_vector_width(512);
}

TEST(BandBOutputTest, HistogramBinIsDitheredAndStaysInRange) {
  uint32_t state = 0;
  // The generator from 0: first value (2531011 >> 16) & 0x7fff = 38.
  EXPECT_EQ(band_b_histogram_bin(0.5f, state), 64);
  EXPECT_EQ(state, 2531011u);
  // -0.5 x 128 plus dither below 1 stays below -1: the top bin, as every
  // value outside the range.
  const float odd[] = {1.0f, 1.2f, -0.5f, -3.0f, NAN, INFINITY};
  const int bins[] = {127, 127, 127, 127, 127, 127};
  for (int i = 0; i < 6; ++i) {
    const int b = band_b_histogram_bin(odd[i], state);
    EXPECT_EQ(b, bins[i]) << odd[i];
  }
  // Dither spreads a gain between two bins in proportion to its fraction.
  int upper = 0;
  for (int i = 0; i < 4000; ++i) upper += band_b_histogram_bin(40.25f / 128.0f, state) == 41 ? 1 : 0;
  EXPECT_NEAR(upper / 4000.0, 0.25, 0.03);
}

TEST(BandBOutputTest, OutputStepScalesLimitsAndCounts) {
  constexpr int kN = 64;
  std::vector<float> ramp(kLimitRampSize), grouped(kLimitRampSize);
  build_limit_ramps(8, kN, ramp.data(), grouped.data());
  const std::vector<float> window(kN, 1.0f), gains(kN, 0.5f);
  BandOutputStep step;
  step.density = 2.0f;
  step.output_level = 1.5f;
  step.density_makeup = 0.5f;
  step.drive = 3.0f;
  step.limit_level = 2000000.0f;  // no limit stage
  step.stage = BandLimitStage{0.0f, window.data(), ramp.data(), grouped.data(), 8};
  step.block_length = kN;
  step.lookahead_length = 8;
  std::vector<float> audio(kN, 100.0f), env(kN, 7.0f);
  BandOutputChannel channel, partner;
  uint32_t random_state = 0;
  const float output_gain =
      apply_band_output(step, gains.data(), audio.data(), env.data(), 0.25f, channel, &partner, random_state);
  EXPECT_FLOAT_EQ(output_gain, 1.5f * 3.0f);  // 2 x 1.5 x 0.5, times the drive
  EXPECT_FLOAT_EQ(audio[10], 1.5f * 0.5f * 100.0f);
  EXPECT_EQ(env[10], 7.0f);  // untouched without the limit stage
  EXPECT_FLOAT_EQ(channel.gain_meter, 0.5f);
  EXPECT_EQ(channel.total_gain_meter, 1.0f);
  EXPECT_EQ(channel.gate_meter, 0.25f);
  EXPECT_EQ(channel.gain_histogram[64], 1u);
  EXPECT_EQ(partner.gain_histogram[64], 1u);
  EXPECT_EQ(partner.gain_histogram_total, 1u);
  EXPECT_FLOAT_EQ(partner.gain_meter, 0.5f);
  EXPECT_EQ(partner.gate_meter, 1.0f);

  // Limit level 40 x output level 1.5 = 60 against samples of 75: limited.
  step.limit_level = 40.0f;
  std::vector<float> loud(kN, 100.0f);
  apply_band_output(step, gains.data(), loud.data(), env.data(), 1.0f, channel, nullptr, random_state);
  for (int i = 0; i < kN; ++i) ASSERT_LE(std::fabs(loud[i]), 60.0f * (1.0f + 1e-6f)) << i;
  EXPECT_FLOAT_EQ(channel.total_gain_meter, 0.5f * 0.8f);

  // A limit (1000 x 1.5) the samples never reach: the audio only takes the
  // gains, the factors are 1 and both meters read the smallest gain.
  step.limit_level = 1000.0f;
  std::vector<float> dipped(gains);
  dipped[30] = 0.3f;
  std::vector<float> quiet(kN, 100.0f);
  apply_band_output(step, dipped.data(), quiet.data(), env.data(), 1.0f, channel, nullptr, random_state);
  EXPECT_FLOAT_EQ(quiet[30], 1.5f * 0.3f * 100.0f);
  EXPECT_EQ(env[30], 1.0f);
  EXPECT_FLOAT_EQ(channel.gain_meter, 0.3f);
  EXPECT_FLOAT_EQ(channel.total_gain_meter, 0.3f);
}

// The output gain and the band's gains on the audio: each sample o x g x x
// in that order at every vector width, over a block that ends inside a
// vector.
TEST(BandBOutputTest, OutputGainsTakeTheirOrderAtEveryWidth) {
  constexpr int kN = 1037;
  std::mt19937 gen(17u);
  std::uniform_real_distribution<float> word(-32768.0f, 32767.0f);
  std::uniform_real_distribution<float> unit(0.01f, 1.0f);
  std::vector<float> input(kN), gains(kN), env(kN);
  for (int i = 0; i < kN; ++i) {
    input[i] = word(gen);
    gains[i] = unit(gen);
  }
  BandOutputStep step;
  step.density = 1.3f;
  step.output_level = 0.7f;
  step.density_makeup = 1.1f;
  step.density_drive = 0.9f;
  step.limit_level = 2000000.0f;
  step.block_length = kN;
  const float o = step.density_drive * step.density * step.output_level * step.density_makeup;
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    std::vector<float> audio(input);
    BandOutputChannel channel;
    apply_band_output_audio(step, gains.data(), audio.data(), env.data(), 1.0f, channel);
    for (int i = 0; i < kN; ++i) ASSERT_EQ(audio[i], o * gains[i] * input[i]) << i;
  }
  limit_vector_width(512);
}

}  // namespace
}  // namespace kalvora
