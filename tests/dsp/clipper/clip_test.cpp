#include "dsp/clipper/clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "clip_rig.h"

namespace kalvora {
namespace {

using test::ClipRig;
using test::music_like;

struct BlockMeasure {
  float middle_peak = 0.0f;  // where the envelope is flat
  double in_energy = 0.0;
  double out_energy = 0.0;
  float max_change = 0.0f;
  bool finite = true;
};

BlockMeasure measure_channel(const ClipRig& rig, int32_t c) {
  BlockMeasure m;
  for (int32_t j = 0; j < rig.size(); ++j) {
    const float in = rig.source[c * kPlaneStride + j];
    const float out = rig.output[c * kPlaneStride + j];
    m.finite = m.finite && std::isfinite(out);
    m.in_energy += static_cast<double>(in) * in;
    m.out_energy += static_cast<double>(out) * out;
    m.max_change = std::max(m.max_change, std::fabs(out - in));
    if (rig.envelope()[j] > 0.999f) m.middle_peak = std::max(m.middle_peak, std::fabs(out));
  }
  return m;
}

struct PathCase {
  int32_t order;
  bool quick;
  bool oversample;
};

constexpr PathCase kPaths[] = {
    {12, true, false}, {12, false, false}, {12, false, true}, {11, false, false}, {10, false, true},
};

TEST(ClipProcess, QuietBlocksComeBackUnchanged) {
  for (const PathCase& p : kPaths) {
    ClipRig rig(p.order);
    rig.load(0, [](int t) { return music_like(t, 3000.0f); });
    rig.load(1, [](int t) { return music_like(t, 2000.0f, 44100.0f, 1); });
    rig.run(2, p.quick, p.oversample);
    for (int32_t c = 0; c < 2; ++c) {
      const BlockMeasure m = measure_channel(rig, c);
      EXPECT_TRUE(m.finite);
      // Only the transforms' rounding: parts per million of the peak.
      EXPECT_LT(m.max_change, 0.05f) << "order " << p.order << " quick " << p.quick << " channel " << c;
    }
  }
}

TEST(ClipProcess, LoudBlocksAreHeldNearTheClipLevel) {
  for (const PathCase& p : kPaths) {
    ClipRig rig(p.order);
    rig.load(0, [](int t) { return music_like(t, 60000.0f); });
    rig.load(1, [](int t) { return music_like(t, 90000.0f, 44100.0f, 1); });
    rig.run(2, p.quick, p.oversample);
    for (int32_t c = 0; c < 2; ++c) {
      const BlockMeasure m = measure_channel(rig, c);
      EXPECT_TRUE(m.finite);
      // The last step of every iteration is spectral, so a little overshoot
      // stays for the limiters after the clipper.
      const float allowed = p.quick ? 1.5f : 1.25f;
      EXPECT_LT(m.middle_peak, allowed * 32768.0f) << "order " << p.order << " quick " << p.quick << " channel " << c;
      EXPECT_LT(m.out_energy, m.in_energy);
      EXPECT_GT(m.out_energy, 0.2 * m.in_energy) << "clipping must not empty the block";
    }
  }
}

TEST(ClipProcess, NonFiniteInputStaysInItsChannelAndComesOutFinite) {
  ClipRig rig(11);
  rig.load(0, [](int t) { return t == 700 ? std::numeric_limits<float>::quiet_NaN() : music_like(t, 3000.0f); });
  rig.load(1, [](int t) { return music_like(t, 3000.0f, 44100.0f, 1); });
  rig.run(2, false);
  for (int32_t j = 0; j < rig.size(); ++j) ASSERT_TRUE(std::isfinite(rig.output[j])) << j;
  const BlockMeasure m = measure_channel(rig, 1);
  EXPECT_TRUE(m.finite);
  EXPECT_LT(m.max_change, 0.05f);
}

TEST(ClipProcess, WritesOnlyTheGivenChannelsAndReturnsItsScratch) {
  struct Case {
    int32_t channels;
    uint8_t composite;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{1, 0}}) {
    ClipRig rig(11);
    rig.load(0, [](int t) { return music_like(t, 3000.0f); });
    std::fill(rig.output.begin(), rig.output.end(), 7.0f);
    rig.clip->process(&rig.context, rig.work.data(), rig.source.data(), rig.source.data(), rig.output.data(), 0,
                      c.channels, c.composite, nullptr, 0);
    EXPECT_EQ(rig.pool->claimed_count(), 0);
    EXPECT_EQ(rig.output[100] != 7.0f, c.channels > 0);
    EXPECT_EQ(rig.output[kPlaneStride + 100], 7.0f) << "plane 1 is not part of the block";
  }
}

TEST(ClipProcess, PublishesEnergyRatiosAndResetsThemToOne) {
  ClipRig rig(11);
  rig.load(0, [](int t) { return music_like(t, 60000.0f); });
  rig.load(1, [](int t) { return music_like(t, 3000.0f); });
  rig.run(2, false);
  const BlockMeasure loud = measure_channel(rig, 0);
  EXPECT_NEAR(rig.clip->energy_ratio(0), (1.0 + loud.out_energy) / (0.1 + loud.in_energy), 1e-3);
  EXPECT_NEAR(rig.clip->energy_ratio(1), 1.0f, 1e-3f);
  rig.clip->reset();
  EXPECT_EQ(rig.clip->energy_ratio(0), 1.0f);
  EXPECT_EQ(rig.clip->energy_ratio(1), 1.0f);
}

TEST(ClipProcess, FollowsTheBlockOrderAndRebuildsTheCurve) {
  ClipRig rig(12);
  rig.load(0, [](int t) { return music_like(t, 3000.0f); });
  rig.run(1, false);
  EXPECT_EQ(rig.clip->channel(0).size(), 4096);
  EXPECT_EQ(rig.clip->channel(7).size(), 4096);
  rig.context.block_length = 1024;
  rig.context.overlap = rig.context.second_overlap = 256;
  rig.context.fft_order = 10;
  rig.context.refresh(0);
  rig.load(0, [](int t) { return music_like(t, 3000.0f); });
  rig.run(1, false);
  EXPECT_EQ(rig.clip->channel(0).size(), 1024);
  EXPECT_EQ(rig.clip->channel(7).size(), 1024);
  EXPECT_LT(measure_channel(rig, 0).max_change, 0.05f);
}

TEST(ClipProcess, HighsGapPassesKeepQuietBlocksAndHoldLoudOnes) {
  for (const float peak : {3000.0f, 60000.0f}) {
    ClipRig rig(12);
    rig.settings->new_gap_protection = 0;
    rig.settings->gap_protection_always = 1;
    rig.settings->gap_protection_always_hq = 1;
    rig.clip->high_quality = 1;  // three passes
    rig.load(0, [peak](int t) { return music_like(t, peak); });
    rig.run(1, false, true);
    const BlockMeasure m = measure_channel(rig, 0);
    EXPECT_TRUE(m.finite);
    if (peak < 32768.0f) {
      EXPECT_LT(m.max_change, 0.05f);
    } else {
      EXPECT_LT(m.middle_peak, 1.25f * 32768.0f);
    }
  }
}

TEST(ClipProcess, PreLimiterMonitorAndDifferenceOutputs) {
  // A quiet block is not touched by the pre-limiter: the monitor output is
  // the input and the difference output is silence.
  for (const bool difference : {false, true}) {
    for (const int bands : {8, 12}) {  // framed and whole-block forms at N = 4096
      ClipRig rig(12);
      rig.settings->pre_limiter_enabled = 1;
      rig.settings->pre_limiter_monitor_output = difference ? 0 : 1;
      rig.settings->pre_limiter_difference = difference ? 1 : 0;
      rig.settings->pre_limiter_bands = bands;
      rig.load(0, [](int t) { return music_like(t, 3000.0f); });
      rig.run(1, false);
      for (int32_t j = 0; j < rig.size(); ++j) {
        const float expected = difference ? 0.0f : rig.source[j];
        ASSERT_NEAR(rig.output[j], expected, 0.05f) << j << " bands " << bands;
      }
    }
  }
}

// The bass protection's neighbourhood step reshapes tones that stand out
// even when nothing clips, by a few per cent at most.
TEST(ClipProcess, BassProtectionKeepsQuietBlocksCloseAndHoldsLoudOnes) {
  for (const PathCase& p : kPaths) {
    for (const float peak : {3000.0f, 60000.0f}) {
      ClipRig rig(p.order);
      rig.settings->advanced_bass_protection = 1;
      rig.settings->highs_vs_bass_strictness = 3;
      rig.load(0, [peak](int t) { return music_like(t, peak); });
      rig.load(1, [peak](int t) { return music_like(t, 0.5f * peak, 44100.0f, 1); });
      for (int block = 0; block < 3; ++block) rig.run(2, p.quick, p.oversample);
      for (int32_t c = 0; c < 2; ++c) {
        const BlockMeasure m = measure_channel(rig, c);
        EXPECT_TRUE(m.finite);
        if (peak < 32768.0f) {
          EXPECT_LT(m.max_change, 0.03f * peak) << "order " << p.order << " quick " << p.quick;
        } else if (c == 0) {
          EXPECT_LT(m.middle_peak, (p.quick ? 1.5f : 1.25f) * 32768.0f) << "order " << p.order << " quick " << p.quick;
        }
      }
    }
  }
}

// The bass readouts of channels 0 and 1: with quiet mids the target rises
// to "Never dynamically raise bass level above", with loud mids it falls to
// "Clip very deep bass at".
TEST(ClipProcess, PublishesTheBassTargetsOfTheFirstTwoChannels) {
  ClipRig rig(11);
  rig.settings->advanced_bass_protection = 1;
  rig.settings->reduce_asymmetric_bass = 0;
  const float ceiling = rig.settings->never_raise_bass_above;
  const float floor = rig.settings->clip_very_deep_bass_at;
  ASSERT_LT(floor, ceiling);
  EXPECT_EQ(rig.clip->bass_target(0), 1.0f);
  EXPECT_EQ(rig.clip->bass_target_raised(1), 0.0f);
  constexpr double kTwoPi = 6.283185307179586;
  rig.load(0, [](int t) { return static_cast<float>(20000.0 * std::sin(kTwoPi * 60.0 * t / 44100.0)); });
  rig.load(1, [](int t) {
    return static_cast<float>(12000.0 * std::sin(kTwoPi * 60.0 * t / 44100.0) +
                              20000.0 * std::sin(kTwoPi * 2000.0 * t / 44100.0));
  });
  for (int block = 0; block < 2; ++block) rig.run(2, false);
  EXPECT_EQ(rig.clip->bass_target(0), ceiling);
  EXPECT_EQ(rig.clip->bass_target(1), floor);
  for (int32_t c = 0; c < 2; ++c) EXPECT_GE(rig.clip->bass_target_raised(c), rig.clip->bass_target(c)) << c;
}

class ClipPreprocess : public ::testing::Test {
 protected:
  // The partials above 1 kHz only: a 256-point frame of them carries next
  // to no DC, which the band pass keeps.
  void load(int32_t order, float reference_peak, bool highs_only = false) {
    rig = std::make_unique<ClipRig>(order);
    signal.assign(2 * kPlaneStride, 0.0f);
    reference.assign(2 * kPlaneStride, 0.0f);
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < rig->size(); ++j) {
        const float t = static_cast<float>(j) / 44100.0f;
        signal[c * kPlaneStride + j] =
            highs_only ? 4000.0f * (std::sin(6.2831853f * 1250.0f * t) + std::sin(6.2831853f * 3100.0f * t + c))
                       : music_like(j, 8000.0f, 44100.0f, c);
        reference[c * kPlaneStride + j] = reference_peak / 8000.0f * signal[c * kPlaneStride + j];
      }
    }
    original = signal;
  }
  float largest_change() const {
    float d = 0.0f;
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < rig->size(); ++j) {
        d = std::max(d, std::fabs(signal[c * kPlaneStride + j] - original[c * kPlaneStride + j]));
      }
    }
    return d;
  }
  std::unique_ptr<ClipRig> rig;
  std::vector<float> signal, reference, original;
};

TEST_F(ClipPreprocess, RebuildsItsInputWhenNothingExceedsTheReference) {
  for (const int32_t order : {10, 12}) {
    for (const uint8_t single_stage : {1, 0}) {
      load(order, 8000.0f);
      rig->clip->preprocess(&rig->context, rig->work.data(), signal.data(), reference.data(), single_stage, 1.125f,
                            1.25f);
      EXPECT_LT(largest_change(), 0.02f) << "order " << order << " single " << int(single_stage);
    }
  }
}

TEST_F(ClipPreprocess, HoldsTheSignalUnderAQuieterReference) {
  load(12, 2000.0f, true);  // every bin 12 dB above the reference
  rig->clip->preprocess(&rig->context, rig->work.data(), signal.data(), reference.data(), 1, 1.0f, 1.0f);
  double ratio_sum = 0.0;
  int count = 0;
  for (int32_t j = 512; j < 3584; ++j) {
    if (std::fabs(original[j]) > 1000.0f) {
      ratio_sum += signal[j] / original[j];
      ++count;
    }
  }
  EXPECT_NEAR(ratio_sum / count, 0.25, 0.02);
}

TEST_F(ClipPreprocess, SilentReferenceSilencesTheSignal) {
  load(11, 0.0f);
  rig->clip->preprocess(&rig->context, rig->work.data(), signal.data(), reference.data(), 1, 1.0f, 1.0f);
  for (int32_t j = 0; j < rig->size(); ++j) ASSERT_LT(std::fabs(signal[j]), 1e-3f) << j;
}

TEST_F(ClipPreprocess, ShortBlocksAreLeftAlone) {
  load(9, 0.0f);
  rig->clip->preprocess(&rig->context, rig->work.data(), signal.data(), reference.data(), 0, 1.125f, 1.25f);
  EXPECT_EQ(signal, original);
}

TEST_F(ClipPreprocess, TwoStageFormLeavesTheReferenceAsItsSpectrum) {
  load(10, 8000.0f);
  const std::vector<float> before = reference;
  rig->clip->preprocess(&rig->context, rig->work.data(), signal.data(), reference.data(), 0, 1.125f, 1.25f);
  // The DC bin of the spectrum is the sum of the block.
  double sum = 0.0;
  for (int32_t j = 0; j < 1024; ++j) sum += before[j];
  EXPECT_NEAR(reference[0], sum, 1e-3 * 1024 * 8000.0);
  EXPECT_NE(reference[5], before[5]);
}

}  // namespace
}  // namespace kalvora
