// The gain kernel's worked numbers and the behaviour of its closing steps,
// state checkpoint, histogram and switches.

#include "dsp/dynamics/gain_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <memory>
#include <cstring>
#include <vector>

#include "dsp/dynamics/gain_curves.h"
#include "dsp/dynamics/gain_kernel_rig.h"

namespace kalvora::gain_kernel_test {

using test::GainKernelRig;

// Silent input: the static target is unity, the gated release has nothing to
// act on (the gate weight is 0), so only the continuous release lifts the gain.
TEST(GainKernel, ContinuousReleaseReachesUnityAfterTheWorkedSampleCounts) {
  struct Row {
    float gass_mode;
    float start_gain;
    int64_t samples;
  };
  const float minus_10_db = static_cast<float>(std::pow(10.0, -0.5));
  const std::array<Row, 6> rows{{{1.0f, minus_10_db, 44100},
                                 {1.0f, 0.5f, 26551},
                                 {0.25f, minus_10_db, 175598},
                                 {0.25f, 0.5f, 105723},
                                 {0.5f, minus_10_db, 88605},
                                 {0.5f, 0.5f, 53346}}};
  constexpr int32_t kBlock = 4096;
  for (const Row& row : rows) {
    GainKernelRig rig;
    rig.settings.release = 1000.0f;
    rig.settings.gass_mode = row.gass_mode;
    rig.channels[0].state.main_gain = row.start_gain;
    int64_t reached = -1;
    float before = 0.0f;
    for (int64_t block = 0; reached < 0 && block < 60; ++block) {
      rig.begin_block(kBlock, 0, 1);
      rig.run_channel(0, true);
      const float* gains = rig.channels[0].gain_track.data();
      for (int32_t i = 0; i < kBlock && reached < 0; ++i) {
        if (gains[i] == 1.0f) reached = block * kBlock + i + 1;
        if (gains[i] < 1.0f) before = gains[i];
      }
    }
    EXPECT_EQ(reached, row.samples) << "Gass mode " << row.gass_mode << ", start " << row.start_gain;
    EXPECT_LT(before, 1.0f);
  }
}

TEST(GainKernel, SlopeLimitRisesFromHalfToUnityIn93Samples) {
  constexpr int32_t kCount = 400;
  constexpr int32_t kDip = 200;
  std::vector<float> gains(kCount, 1.0f);
  gains[kDip] = 0.5f;
  std::vector<float> applied = gains;
  slope_limit_in_place(gains.data(), kCount);
  for (int32_t m = 1; m < 93; ++m) {
    EXPECT_LT(gains[kDip - m], 1.0f) << m;
    EXPECT_LT(gains[kDip + m], 1.0f) << m;
    EXPECT_EQ(gains[kDip - m], gains[kDip + m]) << m;
  }
  EXPECT_EQ(gains[kDip - 93], 1.0f);
  EXPECT_EQ(gains[kDip + 93], 1.0f);
  EXPECT_FLOAT_EQ(gains[kDip + 10], 0.5f * std::pow(1.0075f, 10.0f));

  // Applying: the signal gets output gain times the smoothed gain, the array
  // keeps the backward pass only.
  std::vector<float> audio(kCount, 2.0f);
  slope_limit_apply(applied.data(), audio.data(), 0.5f, kCount);
  EXPECT_EQ(audio[kDip + 10], 2.0f * (0.5f * gains[kDip + 10]));
  EXPECT_EQ(applied[kDip + 10], 1.0f);
  EXPECT_EQ(applied[kDip - 10], gains[kDip - 10]);
}

TEST(GainKernel, HistogramBins) {
  struct Row {
    float gain;
    uint32_t draw;
    int32_t bin;
  };
  const std::array<Row, 9> rows{{{1.0f, 0, 127},
                                 {1.0f, 32767, 127},
                                 {0.5f, 0, 64},
                                 {0.5f, 32767, 64},
                                 {64.5f / 128.0f, 38, 64},
                                 {64.5f / 128.0f, 21238, 65},
                                 {127.5f / 128.0f, 0, 127},
                                 {-0.25f, 7719, 127},
                                 {std::numeric_limits<float>::quiet_NaN(), 0, 127}}};
  for (const Row& row : rows) EXPECT_EQ(gain_histogram_bin(row.gain, row.draw), row.bin) << row.gain;
}

// With the whole block in the overlap the checkpoint stores the entry state:
// stored gains outside [1e-11, 1e5) restart at unity, others stay.
TEST(GainKernel, EntryStateIsSanitisedAndCheckpointedAtTheSplit) {
  struct Row {
    float stored;
    float used;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<Row, 7> rows{
      {{nan, 1.0f}, {0.0f, 1.0f}, {1e-12f, 1.0f}, {1e5f, 1.0f}, {-1.0f, 1.0f}, {1e-11f, 1e-11f}, {99999.0f, 99999.0f}}};
  for (const Row& row : rows) {
    GainKernelRig rig;
    GainKernelChannelState& state = rig.channels[0].state;
    state.main_gain = row.stored;
    state.fast_gain = row.stored;
    state.fast_gain_prev = 0.25f;
    rig.begin_block(256, 256, 1);
    rig.run_channel(0);
    EXPECT_EQ(state.main_gain, row.used) << row.stored;
    EXPECT_EQ(state.split_main_gain, row.used) << row.stored;
    EXPECT_EQ(state.split_gain, 1.0f);
    // Without fast attack the fast state is left alone; its sanitised gain
    // becomes the next call's burst reference.
    EXPECT_TRUE(state.fast_gain == row.stored || (std::isnan(row.stored) && std::isnan(state.fast_gain)));
    EXPECT_EQ(state.fast_gain_prev, row.used);
    EXPECT_EQ(rig.channels[0].gain_histogram_total, 1u);
  }
}

// A steep attack curve and an enormous onset: the continued table line would
// make the attack factor negative; the gain instead falls by the floor.
TEST(GainKernel, HugeOnsetKeepsTheGainPositive) {
  GainKernelRig rig;
  BandKernelSettings& s = rig.settings;
  s.attack = 0.0f;
  s.attack_gamma = 0.5f;
  s.threshold = 100.0f;
  s.ratio = 1000.0f;
  s.knee = 0.0f;
  s.limit_level = 1e12f;
  constexpr int32_t kBlock = 512;
  std::fill(rig.raw_plane(0), rig.raw_plane(0) + kBlock, 1e9f);
  rig.begin_block(kBlock, kBlock - 1, 1);
  ASSERT_LT(gain_curve_value(rig.shared.main_attack_table.values.data(), 1e6f), 0.0f);
  rig.run_channel(0, true);
  EXPECT_EQ(rig.channels[0].state.main_gain, kAttackFactorFloor);
  for (int32_t i = 0; i < kBlock; ++i) {
    ASSERT_GT(rig.channels[0].gain_track[i], 0.0f) << i;
    ASSERT_TRUE(std::isfinite(rig.channels[0].gain_track[i])) << i;
  }
}

// One onset that puts the gain 19.375 or 21 times above its attack target in
// one sample: a 0 ms attack (coefficient 1, gamma 1) on a linear static curve
// (infinite ratio, hard knee) reads its table at 64 x 19.375 = 1240, where the
// continued line is still positive (0.00581), or at 64 x 21 = 1344, past the
// line's zero near 1277, where the factor is the floor. The single call and the
// joined (vector) call agree.
TEST(GainKernel, OnsetPastTheTableFollowsTheLineUntilItReachesZero) {
  const auto entry = [](int j) { return static_cast<double>(static_cast<float>(1.0 / (1.0 + j / 64.0))); };
  const double line_at_1240 = entry(574) + (1240.0 - 638.0) * (entry(575) - entry(574));
  struct Row {
    float level_over_threshold;
    double gain;
  };
  const std::array<Row, 2> rows{{{19.375f, line_at_1240}, {21.0f, kAttackFactorFloor}}};
  constexpr int32_t kBlock = 256;
  constexpr float kThreshold = 1000.0f;
  for (const Row& row : rows) {
    // One rig runs alone, two more run joined on the vector path.
    std::array<GainKernelRig, 3> rigs;
    for (GainKernelRig& rig : rigs) {
      BandKernelSettings& s = rig.settings;
      s.attack = 0.0f;
      s.threshold = kThreshold;
      s.ratio = 1e30f;
      s.knee = 0.0f;
      s.limit_level = 1e12f;
      rig.raw_plane(0)[0] = row.level_over_threshold * kThreshold;
      // The checkpoint after the first sample holds the gain the onset left.
      rig.begin_block(kBlock, kBlock - 1, 1);
    }
    rigs[0].run_channel(0, true);
    std::array<BandKernelCall, 2> joined{{
        {rigs[1].coefficients, rigs[1].shared, rigs[1].channels[0], rigs[1].planes(0), 0, true},
        {rigs[2].coefficients, rigs[2].shared, rigs[2].channels[0], rigs[2].planes(0), 0, true},
    }};
    dispatch_band_kernels_joined(joined.data(), 2);
    const float gain = rigs[0].channels[0].state.main_gain;
    EXPECT_NEAR(gain, row.gain, 2e-6) << row.level_over_threshold;
    EXPECT_EQ(rigs[1].channels[0].state.main_gain, gain) << row.level_over_threshold;
    EXPECT_EQ(rigs[2].channels[0].state.main_gain, gain) << row.level_over_threshold;
  }
}

// A burst-like peak pattern that keeps the release branch busy.
void fill_varying_peaks(GainKernelRig& rig, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const float level = (i / 128) % 2 == 0 ? 20000.0f : 600.0f;
    rig.raw_plane(0)[i] = level * (0.75f + 0.25f * std::sin(0.37f * static_cast<float>(i)));
    rig.smooth_plane(0)[i] = 0.0f;
    rig.audio_plane(0)[i] = 1.0f;
  }
}

std::vector<float> run_member(GainKernelRig& rig, const KernelFlags& flags, int32_t count) {
  rig.channels[0].reset();
  fill_varying_peaks(rig, count);
  rig.begin_block(count, 0, 1);
  band_gain_kernel_member(flags)(BandKernelCall{rig.coefficients, rig.shared, rig.channels[0], rig.planes(0), 0, false});
  return {rig.audio_plane(0), rig.audio_plane(0) + count};
}

// Dynamic release is its own form even at its neutral values: the goal goes
// through two reciprocals and the increment through the blend with the fixed
// rate, so it is close to the plain release but not the same in every bit.
// One release sample far below the gate level shows it: the blend rounds the
// small gated increment against the fixed rate.
TEST(GainKernel, DynamicReleaseAtNeutralValuesIsARealBranch) {
  auto release_sum_after_one_sample = [](bool dynamic_release) {
    GainKernelRig rig;
    rig.settings.release = 60.0f;
    GainKernelChannelState& state = rig.channels[0].state;
    state.main_gain = 0.5f;
    rig.smooth_plane(0)[0] = 5.0f;  // gate weight 5 / 512
    rig.begin_block(1, 0, 1);
    KernelFlags flags;
    flags.limit_before_compress = false;
    flags.dynamic_release = dynamic_release;
    band_gain_kernel_member(flags)(BandKernelCall{rig.coefficients, rig.shared, rig.channels[0], rig.planes(0), 0, false});
    return state.main_inertia;
  };
  const float plain = release_sum_after_one_sample(false);
  const float dynamic = release_sum_after_one_sample(true);
  ASSERT_GT(plain, 0.0f);
  EXPECT_NE(plain, dynamic);
  EXPECT_NEAR(dynamic, plain, 1e-3f * plain);
}

// At full continuous release there is no release branch: the dynamic-release
// switch, the gate, the inertia and the release shape change nothing.
TEST(GainKernel, FullContinuousReleaseIgnoresTheReleaseSettings) {
  constexpr int32_t kCount = 2048;
  KernelFlags flags;
  flags.gass_mode = GassMode::on;
  flags.fast_attack = true;
  GainKernelRig rig;
  rig.settings.gass_mode = 1.0f;
  rig.settings.fast_attack_enabled = 1;
  const std::vector<float> reference = run_member(rig, flags, kCount);
  flags.dynamic_release = true;
  rig.settings.dynamic_release_speed = 0.3f;
  rig.settings.dynamic_release_to_0db = 0.5f;
  rig.settings.gate_level = 3000.0f;
  rig.settings.inertia = 2.0f;
  rig.settings.release_gamma = 3.0f;
  EXPECT_EQ(run_member(rig, flags, kCount), reference);
}

// For the caller that applies the gains itself the band signal stays as it
// was and gain_track holds limiter times the look-ahead gain.
TEST(GainKernel, GainsOnlyLeavesTheSignalAlone) {
  for (const float look_ahead_ms : {0.0f, 1.0f}) {
    GainKernelRig rig;
    rig.settings.look_ahead_time = look_ahead_ms;
    rig.settings.limit_level = 12000.0f;
    constexpr int32_t kCount = 1024;
    fill_varying_peaks(rig, kCount);
    rig.begin_block(kCount, 256, 1);
    rig.run_channel(0, true);
    for (int32_t i = 0; i < kCount; ++i) {
      ASSERT_EQ(rig.audio_plane(0)[i], 1.0f) << i;
      ASSERT_GT(rig.channels[0].gain_track[i], 0.0f) << i;
      ASSERT_LE(rig.channels[0].gain_track[i], 1.0f) << i;
    }
    // The loud stretches are compressed and limited.
    EXPECT_LT(rig.channels[0].gain_track[100], 0.7f) << look_ahead_ms;
    EXPECT_LT(rig.channels[0].state.limiter_gain_min, 1.0f) << look_ahead_ms;
  }
}

// Peak envelopes built side by side for two to eight bands (eight lanes or
// groups of four), then the kernels told so, give each band the bits of a
// kernel that builds its own: audio,
// gains, tracks and state. The bands differ in limiter release, level and
// look-ahead (so both the in-loop and the look-ahead limiter read the
// envelope).
TEST(GainKernel, EnvelopesBuiltTogetherMatchTheKernelsOwn) {
  constexpr int32_t kCount = 1024;
  struct BaselineKernels {
    ~BaselineKernels() { use_baseline_band_kernels(false); }
  } restore;
  for (int32_t run = 0; run < 14; ++run) {
    const int32_t bands = 2 + run % 7;
    // Every other run ends off the 64-sample stretches and off whole vectors.
    const int32_t count = run % 2 == 0 ? kCount : kCount - 37;
    use_baseline_band_kernels(run >= 7);
    std::vector<std::unique_ptr<GainKernelRig>> alone, joint;
    std::vector<BandKernelPlanes> planes;
    std::vector<float> releases;
    for (int32_t b = 0; b < bands; ++b) {
      for (auto* rigs : {&alone, &joint}) {
        auto rig = std::make_unique<GainKernelRig>();
        rig->settings.limiter_attack_distortion = 0.01f + 0.02f * static_cast<float>(b);
        rig->settings.look_ahead_time = b % 2 == 0 ? 0.0f : 1.5f;
        rig->settings.limit_level = 9000.0f + 1000.0f * static_cast<float>(b);
        fill_varying_peaks(*rig, kCount);
        for (int32_t i = 0; i < count; ++i) {
          rig->raw_plane(0)[i] *= 0.5f + 0.3f * static_cast<float>(b);
          rig->smooth_plane(0)[i] = i % 7 == 0 ? 15000.0f : 0.0f;
        }
        rig->begin_block(count, 256, 1);
        rigs->push_back(std::move(rig));
      }
      planes.push_back(joint[b]->planes(0));
      releases.push_back(joint[b]->coefficients.envelope_release);
    }
    peak_envelopes_together(planes.data(), releases.data(), bands, count);
    for (int32_t b = 0; b < bands; ++b) {
      alone[b]->run_channel(0);
      dispatch_band_kernel(joint[b]->coefficients, joint[b]->shared, joint[b]->channels[0], joint[b]->planes(0), 0,
                           false, true);
      const auto same = [&](const float* x, const float* y, int32_t n) {
        return std::memcmp(x, y, sizeof(float) * static_cast<size_t>(n)) == 0;
      };
      EXPECT_TRUE(same(alone[b]->audio_plane(0), joint[b]->audio_plane(0), kCount)) << bands << "/" << b;
      EXPECT_TRUE(same(alone[b]->limiter_plane(0), joint[b]->limiter_plane(0), kCount)) << bands << "/" << b;
      EXPECT_TRUE(same(alone[b]->smooth_plane(0), joint[b]->smooth_plane(0), kCount)) << bands << "/" << b;
      EXPECT_TRUE(same(alone[b]->channels[0].gain_track.data(), joint[b]->channels[0].gain_track.data(), kCount));
      EXPECT_TRUE(
          same(alone[b]->channels[0].engage_track.data(), joint[b]->channels[0].engage_track.data(), kCount));
      EXPECT_EQ(std::memcmp(&alone[b]->channels[0].state, &joint[b]->channels[0].state,
                            sizeof(GainKernelChannelState)),
                0)
          << bands << "/" << b;
    }
  }
}

// Two to eight bands of one member run side by side give each band the bits
// of its own call, over three blocks so that the carried state matters too,
// in the eight-lane build and in the four-lane one alike.
// The bands differ in every value the loops read; the switch rows cover the
// three places the main loop leaves its gains, each release form, and bands
// of different feedback classes joined in one call.
TEST(GainKernel, JoinedBandsMatchTheirOwnCalls) {
  struct Row {
    const char* name;
    float feedback;  // negative: band b takes kMixedFeedback[b]
    float gass_mode;
    float look_ahead_ms;
    uint8_t fast_attack;
    float dynamic_release_speed;
    uint8_t slope_mode;  // 2: every other band
    bool gains_only;
    uint8_t limit_before_compress;
  };
  constexpr std::array<float, 4> kMixedFeedback{1.0f, 0.0f, 0.5f, 1.0f};
  const std::array<Row, 12> rows{{{"look-ahead, fast attack", 1.0f, 0.0f, 1.5f, 1, 1.0f, 1, false, 1},
                                 {"no look-ahead", 0.0f, 0.0f, 0.0f, 0, 1.0f, 0, false, 1},
                                 {"zero look-ahead, gains only", 0.5f, 0.5f, 0.0f, 1, 1.0f, 1, true, 1},
                                 {"zero look-ahead, slope applied", 1.0f, 0.0f, 0.0f, 1, 1.0f, 1, false, 1},
                                 {"dynamic release, partial feedback", 0.5f, 0.0f, 2.0f, 1, 0.5f, 0, false, 1},
                                 {"continuous release", 1.0f, 1.0f, 1.0f, 0, 1.0f, 1, false, 1},
                                 {"partial continuous release", 0.0f, 0.25f, 0.0f, 1, 0.7f, 0, false, 1},
                                 {"compress before limiting", 1.0f, 0.0f, 1.5f, 1, 0.8f, 1, false, 0},
                                 {"feedback classes mixed, look-ahead", -1.0f, 0.5f, 1.5f, 1, 1.0f, 1, true, 1},
                                 {"feedback classes mixed, no look-ahead", -1.0f, 0.0f, 0.0f, 0, 0.6f, 0, false, 0},
                                 {"slope mode mixed, look-ahead", 1.0f, 0.0f, 1.5f, 1, 1.0f, 2, false, 1},
                                 {"look-ahead without fast attack", 0.5f, 0.5f, 1.5f, 0, 1.0f, 2, false, 0}}};
  constexpr int32_t kCount = 1024;
  constexpr int32_t kOverlap = 256;
  struct BaselineKernels {
    ~BaselineKernels() { use_baseline_band_kernels(false); }
  } restore;
  for (const bool baseline : {false, true}) {
    use_baseline_band_kernels(baseline);
    for (const Row& row : rows) {
      for (int32_t bands = 2; bands <= 8; ++bands) {
        std::vector<std::unique_ptr<GainKernelRig>> alone, joint;
        for (int32_t b = 0; b < bands; ++b) {
          for (auto* rigs : {&alone, &joint}) {
            auto rig = std::make_unique<GainKernelRig>();
            BandKernelSettings& s = rig->settings;
            const auto f = static_cast<float>(b);
            s.feedback = row.feedback < 0.0f ? kMixedFeedback[static_cast<size_t>(b % 4)] : row.feedback;
            s.gass_mode = row.gass_mode;
            // Each band its own look-ahead, so that the lanes' later gains sit at different offsets.
            s.look_ahead_time = row.look_ahead_ms > 0.0f ? row.look_ahead_ms + 0.3f * f : 0.0f;
            s.fast_attack_enabled = row.fast_attack;
            s.dynamic_release_speed = row.dynamic_release_speed;
            s.slope_mode = row.slope_mode == 2 ? static_cast<uint8_t>(b % 2) : row.slope_mode;
            s.limit_before_compress = row.limit_before_compress;
            s.attack = 10.0f + 7.0f * f;
            s.release = 60.0f + 25.0f * f;
            s.threshold = 6000.0f + 1500.0f * f;
            s.limit_level = 9000.0f + 1000.0f * f;
            s.inertia = 0.1f * f;
            s.fast_attack_ratio = 1.5f + 0.25f * f;
            s.loud_burst_minimum_drop = 1.1f + 0.1f * f;
            s.limiter_attack_distortion = 0.01f + 0.02f * f;
            rigs->push_back(std::move(rig));
          }
        }
        float burst_weight = 0.0f;
        for (int32_t block = 0; block < 3; ++block) {
          // The later blocks end their parts off the 64-sample stretches and
          // off whole vectors, so that the loops' tails run too.
          const int32_t count = kCount - (block == 2 ? 5 : 0);
          const int32_t overlap = kOverlap - (block == 0 ? 0 : 3);
          std::vector<BandKernelCall> calls;
          for (int32_t b = 0; b < bands; ++b) {
            for (GainKernelRig* rig : {alone[b].get(), joint[b].get()}) {
              fill_varying_peaks(*rig, kCount);
              for (int32_t i = 0; i < count; ++i) {
                rig->raw_plane(0)[i] *= 0.5f + 0.3f * static_cast<float>(b) + 0.2f * static_cast<float>(block);
                rig->smooth_plane(0)[i] = (i + 3 * b) % 7 == 0 ? 15000.0f : 0.0f;
                rig->audio_plane(0)[i] = 20000.0f * std::sin(0.05f * static_cast<float>(i + b));
              }
              rig->begin_block(count, overlap, 1);
            }
            ASSERT_TRUE(can_join_band_kernels(joint[0]->coefficients, row.gains_only, joint[b]->coefficients,
                                              row.gains_only))
                << row.name;
            alone[b]->run_channel(0, row.gains_only);
            calls.push_back(BandKernelCall{joint[b]->coefficients, joint[b]->shared, joint[b]->channels[0],
                                           joint[b]->planes(0), 0, row.gains_only});
          }
          dispatch_band_kernels_joined(calls.data(), bands);
          for (int32_t b = 0; b < bands; ++b) {
            const auto same = [&](const float* x, const float* y) {
              return std::memcmp(x, y, sizeof(float) * static_cast<size_t>(kCount)) == 0;
            };
            const GainKernelChannel& a = alone[b]->channels[0];
            const GainKernelChannel& j = joint[b]->channels[0];
            const std::string where = std::string(row.name) + ", " + std::to_string(bands) + " bands, band " +
                                      std::to_string(b) + ", block " + std::to_string(block) +
                                      (baseline ? ", four lanes" : "");
            EXPECT_TRUE(same(alone[b]->audio_plane(0), joint[b]->audio_plane(0))) << where;
            EXPECT_TRUE(same(a.gain_track.data(), j.gain_track.data())) << where;
            EXPECT_TRUE(same(a.engage_track.data(), j.engage_track.data())) << where;
            EXPECT_EQ(std::memcmp(&a.state, &j.state, sizeof(GainKernelChannelState)), 0) << where;
            EXPECT_EQ(a.gain_histogram, j.gain_histogram) << where;
            burst_weight = std::max(burst_weight, a.state.fast_engage);
          }
        }
        // The loud stretches were compressed and, with fast attack, the bursts
        // engaged it: the comparison saw real gain changes on both paths.
        EXPECT_LT(alone[0]->channels[0].state.limiter_gain_min, 1.0f) << row.name;
        if (row.fast_attack != 0) {
          EXPECT_GT(burst_weight, 0.0f) << row.name;
        }
      }
    }
  }
}

// Calls that differ in member (feedback class apart), block geometry or
// look-ahead mode are not joined; the switches tested as the loops run count
// as members too, but dynamic release only where there is a release branch.
TEST(GainKernel, CallsOfDifferentShapeAreNotJoined) {
  GainKernelRig base;
  base.settings.look_ahead_time = 1.5f;
  base.begin_block(1024, 256, 1);
  struct Row {
    const char* name;
    void (*change)(GainKernelRig&);
    bool gains_only;
    bool joins;
  };
  const std::array<Row, 9> rows{{
      {"same", [](GainKernelRig&) {}, false, true},
      {"other values", [](GainKernelRig& r) { r.settings.release = 300.0f; }, false, true},
      {"feedback class", [](GainKernelRig& r) { r.settings.feedback = 1.0f; }, false, true},
      {"fast attack", [](GainKernelRig& r) { r.settings.fast_attack_enabled = 1; }, false, false},
      {"dynamic release", [](GainKernelRig& r) { r.settings.dynamic_release_speed = 0.5f; }, false, false},
      {"compress before limiting", [](GainKernelRig& r) { r.settings.limit_before_compress = 0; }, false, false},
      {"no look-ahead", [](GainKernelRig& r) { r.settings.look_ahead_time = 0.0f; r.settings.slope_mode = 0; },
       false, false},
      {"zero look-ahead samples", [](GainKernelRig& r) { r.settings.look_ahead_time = 0.001f; }, false, false},
      {"gains only", [](GainKernelRig&) {}, true, true},
  }};
  for (const Row& row : rows) {
    GainKernelRig other;
    other.settings.look_ahead_time = 1.5f;
    row.change(other);
    other.begin_block(1024, 256, 1);
    EXPECT_EQ(can_join_band_kernels(base.coefficients, false, other.coefficients, row.gains_only), row.joins)
        << row.name;
  }
  GainKernelRig shorter;
  shorter.settings.look_ahead_time = 1.5f;
  shorter.begin_block(1024, 128, 1);
  EXPECT_FALSE(can_join_band_kernels(base.coefficients, false, shorter.coefficients, false));
  GainKernelRig continuous, continuous_dynamic;
  for (GainKernelRig* rig : {&continuous, &continuous_dynamic}) {
    rig->settings.look_ahead_time = 1.5f;
    rig->settings.gass_mode = 1.0f;
  }
  continuous_dynamic.settings.dynamic_release_speed = 0.5f;
  continuous.begin_block(1024, 256, 1);
  continuous_dynamic.begin_block(1024, 256, 1);
  EXPECT_TRUE(can_join_band_kernels(continuous.coefficients, false, continuous_dynamic.coefficients, false));
}

}  // namespace kalvora::gain_kernel_test
