#include "dsp/dynamics/punch_gain_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

constexpr int kPunchBlock = 512;
constexpr int kPunchOverlap = 128;

class PunchGainPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.sample_rate = 44100.0f;
    refresh_punch_fades(kPunchBlock, punch_window(settings.rise_time_s, settings.sample_rate), kPunchOverlap, fades);
    channel = std::make_unique<PunchChannel>();
  }
  // Runs one block of `audio` with block levels taken as each block's peak.
  std::vector<float> run(const std::vector<float>& audio) {
    std::vector<float> levels(kPunchBlock / 8);
    for (int j = 0; j < kPunchBlock / 8; ++j) {
      for (int k = 0; k < 8; ++k) levels[j] = std::max(levels[j], std::fabs(audio[8 * j + k]));
    }
    std::vector<float> gains(kPunchBlock, -1.0f);
    compute_punch_gains(settings, PunchGeometry{kPunchBlock, kPunchOverlap, ones.data()}, fades, audio.data(),
                        levels.data(), *channel, gains.data());
    return gains;
  }
  PunchSettings settings;
  PunchFades fades;
  std::unique_ptr<PunchChannel> channel;
  std::vector<float> ones = std::vector<float>(kPunchBlock, 1.0f);
};

// A steady level whose averages have settled: no punch, follower equal to
// the level, so the boost curve gives 1 - "New method Subtract", raised to 1.
TEST_F(PunchGainPathTest, SteadyLevelGivesUnityGains) {
  channel->follow_level = channel->peak_average = channel->valley_average = 1000.0f;
  channel->block_hold_level = 1000.0f;
  std::fill(channel->previous_held_peak, channel->previous_held_peak + kPunchBlocks, 1000.0f);
  const std::vector<float> steady(kPunchBlock, 1000.0f);
  for (int block = 0; block < 3; ++block) {
    const std::vector<float> gains = run(steady);
    for (int i = 0; i < kPunchBlock; ++i) ASSERT_FLOAT_EQ(gains[i], 1.0f) << block << " " << i;
  }
  EXPECT_EQ(channel->punch_track[10], 0.0f);
}

std::vector<float> quiet_then_loud() {
  std::vector<float> x(kPunchBlock);
  std::mt19937 gen(2u);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (int i = 0; i < kPunchBlock; ++i) x[i] = (i < 200 ? 300.0f : 12000.0f) * noise(gen);
  return x;
}

// A rise of the level from a settled quiet level boosts the band, never
// below 1 and never above 1 + "New method Max"; with a maximum of 0 nothing
// is boosted.
TEST_F(PunchGainPathTest, RiseIsBoostedWithinTheMaximum) {
  settings.new_max = 0.5f;
  settings.dynamics_detection = 1.0f;  // a fully dynamic band
  const auto settle_quiet = [&] {
    channel = std::make_unique<PunchChannel>();
    channel->follow_level = channel->peak_average = channel->valley_average = 300.0f;
  };
  settle_quiet();
  const std::vector<float> x = quiet_then_loud();
  std::vector<float> gains = run(x);
  float largest = 0.0f;
  for (float g : gains) {
    ASSERT_TRUE(std::isfinite(g));
    ASSERT_GE(g, 1.0f);
    largest = std::max(largest, g);
  }
  EXPECT_GT(largest, 1.01f);
  EXPECT_LE(largest, 1.5f + 1e-6f);

  settings.new_max = 0.0f;
  settle_quiet();
  gains = run(x);
  for (float g : gains) ASSERT_FLOAT_EQ(g, 1.0f);
}

// Without punch detection the punch gate passes every rise of the boost in
// full: the gated boost equals the boost, so both split meters agree.
TEST_F(PunchGainPathTest, WithoutPunchDetectionTheGateFollowsTheBoost) {
  settings.use_punch = false;
  settings.dynamics_detection = 1.0f;
  channel->follow_level = channel->peak_average = channel->valley_average = 300.0f;
  const std::vector<float> x = quiet_then_loud();
  float boosted = 0.0f;
  for (int block = 0; block < 3; ++block) {
    run(x);
    EXPECT_EQ(channel->split_gain, channel->split_main_gain) << block;
    boosted = std::max(boosted, channel->split_main_gain);
  }
  EXPECT_GT(boosted, 0.0f);
  // With punch detection the gate holds part of the rise back.
  settings.use_punch = true;
  settings.punch_subtract = 100.0f;  // no punch at all
  channel = std::make_unique<PunchChannel>();
  channel->follow_level = channel->peak_average = channel->valley_average = 300.0f;
  run(x);
  EXPECT_EQ(channel->split_gain, 0.0f);
  EXPECT_GT(channel->split_main_gain, 0.0f);
}

TEST_F(PunchGainPathTest, SpikeLimitOffLeavesItsFollowerAlone) {
  settings.big_spike_removal = 9.99999f;
  channel->spike_level = 0.25f;
  channel->spike_step = 0.125f;
  run(quiet_then_loud());
  EXPECT_EQ(channel->spike_level, 0.25f);
  EXPECT_EQ(channel->spike_step, 0.125f);
  settings.big_spike_removal = 3.5f;
  run(quiet_then_loud());
  EXPECT_NE(channel->spike_step, 0.125f);
}

// The dynamics estimate from the level histogram: one level gives 1 (plus
// "Dynamics Detection", clamped); half the blocks in bin 0 and half in bin 8
// give q1 = 4, q2 = 32 and 1 - sqrt(1 - 4 / sqrt(32)).
TEST_F(PunchGainPathTest, DynamicsEstimateFromLevelHistogram) {
  settings.dynamics_detection = -0.3f;
  run(std::vector<float>(kPunchBlock, 1000.0f));
  EXPECT_FLOAT_EQ(channel->dynamics_estimate, 0.7f);

  settings.dynamics_detection = 0.0f;
  channel = std::make_unique<PunchChannel>();
  std::vector<float> two_levels(kPunchBlock);
  for (int i = 0; i < kPunchBlock; ++i) two_levels[i] = (i / 8) % 2 == 0 ? 10.0f : 1100.0f;
  run(two_levels);
  EXPECT_NEAR(channel->dynamics_estimate, 1.0f - std::sqrt(1.0f - 4.0f / std::sqrt(32.0f)), 1e-6f);
  EXPECT_EQ(channel->level_histogram[0], 8 * kPunchBlock / 16);
  // The next block decays the counts by a tenth before adding its own.
  run(two_levels);
  EXPECT_EQ(channel->level_histogram[8], (8 * kPunchBlock / 16) * 9 / 10 + 8 * kPunchBlock / 16);
}

// One to six bands of one geometry run together give each band the gains
// and state of its own call, over three blocks so that the carried state
// matters too. The bands differ in every value the boost reads, one has no
// punch detection, and the loud stretch boosts every band.
TEST(PunchTogetherTest, BandsTogetherMatchTheirOwnCalls) {
  constexpr int kBands = 6;
  std::vector<PunchSettings> settings(kBands);
  std::vector<PunchFades> fades(kBands);
  for (int b = 0; b < kBands; ++b) {
    PunchSettings& s = settings[b];
    const float f = static_cast<float>(b);
    s.rise_time_s = 0.01f + 0.004f * f;
    s.follow_speed = 0.00001f * (1.0f + f);
    s.new_multiply = 0.3f + 0.05f * f;
    s.new_subtract = 0.05f + 0.02f * f;
    s.new_max = 0.5f + 0.25f * f;
    s.multiplier = 1.0f + 0.1f * f;
    s.global_multiplier = 0.9f;
    s.smooth_left_db_ms = 0.5f + 0.3f * f;
    s.smooth_right_db_ms = 0.02f + 0.02f * f;
    s.dynamics_detection = 0.5f + 0.1f * f;
    s.use_punch = b != 2;
    refresh_punch_fades(kPunchBlock, punch_window(s.rise_time_s, s.sample_rate), kPunchOverlap, fades[b]);
  }
  const std::vector<float> ones(kPunchBlock, 1.0f);
  std::mt19937 gen(7u);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (int count = 1; count <= kBands; ++count) {
    std::vector<std::unique_ptr<PunchChannel>> alone, together;
    for (int b = 0; b < count; ++b) {
      for (auto* channels : {&alone, &together}) {
        auto ch = std::make_unique<PunchChannel>();
        ch->follow_level = ch->peak_average = ch->valley_average = 300.0f + 50.0f * static_cast<float>(b);
        channels->push_back(std::move(ch));
      }
    }
    float largest = 0.0f;
    for (int block = 0; block < 3; ++block) {
      std::vector<std::vector<float>> audio(count), levels(count), gains_alone(count), gains_together(count);
      std::vector<PunchBand> bands;
      for (int b = 0; b < count; ++b) {
        audio[b].resize(kPunchBlock);
        for (int i = 0; i < kPunchBlock; ++i) {
          const bool loud = block == 1 && i >= 100 + 40 * b;
          audio[b][i] = (loud ? 20000.0f : 400.0f) * noise(gen);
        }
        levels[b].assign(kPunchBlock / 8, 0.0f);
        for (int j = 0; j < kPunchBlock / 8; ++j) {
          for (int k = 0; k < 8; ++k) levels[b][j] = std::max(levels[b][j], std::fabs(audio[b][8 * j + k]));
        }
        gains_alone[b].assign(kPunchBlock, -1.0f);
        gains_together[b].assign(kPunchBlock, -1.0f);
        compute_punch_gains(settings[b], PunchGeometry{kPunchBlock, kPunchOverlap, ones.data()}, fades[b],
                            audio[b].data(), levels[b].data(), *alone[b], gains_alone[b].data());
        bands.push_back(PunchBand{&settings[b], &fades[b], ones.data(), audio[b].data(), levels[b].data(),
                                  together[b].get(), gains_together[b].data()});
      }
      compute_punch_gains_together(bands.data(), count, kPunchBlock, kPunchOverlap);
      for (int b = 0; b < count; ++b) {
        const std::string where =
            std::to_string(count) + " bands, band " + std::to_string(b) + ", block " + std::to_string(block);
        EXPECT_EQ(std::memcmp(gains_alone[b].data(), gains_together[b].data(), sizeof(float) * kPunchBlock), 0)
            << where;
        EXPECT_EQ(std::memcmp(alone[b].get(), together[b].get(), sizeof(PunchChannel)), 0) << where;
        for (float g : gains_alone[b]) largest = std::max(largest, g);
      }
    }
    EXPECT_GT(largest, 1.01f) << count;
  }
}

TEST(PunchFadesTest, FadesRiseOverTheOverlapAndWindowIsAMultipleOfEight) {
  EXPECT_EQ(punch_window(0.0166f, 44100.0f), 736);  // 732.56 -> 733 -> 736
  EXPECT_EQ(punch_window(0.00005f, 44100.0f), 8);   // fewer than 4 samples
  EXPECT_EQ(punch_window(NAN, 44100.0f), 8);
  PunchFades f;
  refresh_punch_fades(256, 16, 64, f);
  for (int u = 0; u < 32; ++u) {
    const float t = std::min(1.0f, 8.0f * u / 64.0f);
    EXPECT_NEAR(f.overlap_fade[u], 0.5f - 0.5f * std::cos(3.1415927f * t), 1e-6f) << u;
  }
  EXPECT_EQ(f.rise_fade[2], 0.0f);           // sample 16 = the window's start
  EXPECT_NEAR(f.rise_fade[6], 0.5f, 1e-6f);  // halfway through the overlap after it
  f.rise_fade[6] = -1.0f;
  refresh_punch_fades(256, 16, 64, f);  // same geometry: kept
  EXPECT_EQ(f.rise_fade[6], -1.0f);
}

TEST(PunchHoldAndLinkTest, HoldLooksAheadAndLinkTakesTheSmallest) {
  constexpr int kStride = 64, kLen = 32;
  std::vector<float> g(3 * kStride, 1.0f);
  g[20] = 1.5f;  // channel 0
  // 1 ms at 8 kHz: 8 samples.
  hold_and_link_punch_gains(g.data(), kStride, 1, kLen, 1.0f, 0.0f, 8000.0f);
  for (int i = 0; i < kLen; ++i) EXPECT_EQ(g[i], (i == 12 || i == 20) ? 1.5f : 1.0f) << i;

  std::vector<float> two = {1.2f, 2.0f, 0, 0, 1.4f, 1.5f, 0, 0};
  hold_and_link_punch_gains(two.data(), 4, 2, 2, 0.0f, 0.0f, 8000.0f);
  EXPECT_FLOAT_EQ(two[0], 1.2f);
  EXPECT_FLOAT_EQ(two[4], 1.2f);
  EXPECT_FLOAT_EQ(two[1], 1.5f);
  // Three channels start the search at 10: gains above it are linked to 10.
  std::vector<float> three = {12.0f, 0, 11.0f, 0, 15.0f, 0};
  hold_and_link_punch_gains(three.data(), 2, 3, 1, 0.0f, 0.0f, 8000.0f);
  EXPECT_EQ(three[0], 10.0f);
  // A look-ahead longer than the block holds the whole block at its last gain.
  std::vector<float> longer = {1.0f, 1.0f, 1.0f, 1.3f};
  hold_and_link_punch_gains(longer.data(), 4, 1, 4, 1000.0f, 1.0f, 8000.0f);
  EXPECT_EQ(longer, (std::vector<float>{1.3f, 1.3f, 1.3f, 1.3f}));
}

// Partial separation over a block longer than the link works on at a time:
// every sample of every channel moves toward the smallest gain of that
// sample by the same share, and with three channels the smallest is capped
// at 10.
TEST(PunchHoldAndLinkTest, PartialSeparationPullsEverySampleTowardTheSmallest) {
  constexpr int kLen = 1000, kStride = 1024;
  for (const int width : test::vector_widths_run_here({512, 256, 128}))
  for (const int channels : {2, 3}) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    std::vector<float> g(static_cast<size_t>(channels) * kStride, 0.0f);
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < kLen; ++i) g[c * kStride + i] =
            1.0f + 0.5f * std::sin(0.01f * static_cast<float>(i * (c + 1))) + 0.7f * static_cast<float>(c);
    }
    const std::vector<float> before = g;
    hold_and_link_punch_gains(g.data(), kStride, channels, kLen, 0.0f, 0.25f, 8000.0f);
    for (int i = 0; i < kLen; ++i) {
      float smallest = channels > 2 ? 10.0f : before[i];
      for (int c = 0; c < channels; ++c) smallest = std::min(smallest, before[c * kStride + i]);
      for (int c = 0; c < channels; ++c) {
        const float was = before[c * kStride + i];
        ASSERT_FLOAT_EQ(g[c * kStride + i], 0.25f * was + 0.75f * smallest) << channels << "/" << c << "/" << i;
      }
    }
  }
  limit_vector_width(512);
}

// The hold and the link of long planes give the baseline build's bits at
// every vector width, with a look-ahead (11 samples, held over 8) and a
// length that leave tails past the vectors.
TEST(PunchHoldAndLinkTest, EveryWidthGivesTheBaselineBits) {
  constexpr int kLen = 1037, kStride = 1040, kChannels = 3;
  std::mt19937 gen(41u);
  std::uniform_real_distribution<float> gain(0.5f, 4.0f);
  std::vector<float> planes(static_cast<size_t>(kChannels) * kStride);
  for (float& v : planes) v = gain(gen);
  std::vector<float> results[3];
  const std::vector<int> widths = test::vector_widths_run_here({128, 256, 512});
  for (int w = 0; w < static_cast<int>(widths.size()); ++w) {
    limit_vector_width(widths[w]);
    results[w] = planes;
    hold_and_link_punch_gains(results[w].data(), kStride, kChannels, kLen, 1.4f, 0.3f, 8000.0f);
  }
  limit_vector_width(512);
  for (int w = 1; w < static_cast<int>(widths.size()); ++w) {
    EXPECT_EQ(std::memcmp(results[w].data(), results[0].data(), results[0].size() * sizeof(float)), 0)
        << widths[w];
  }
}

}  // namespace
}  // namespace kalvora
