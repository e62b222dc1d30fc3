#include "dsp/output/audio_tap_set.h"
#include "settings/filter_group_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kalvora {
namespace {

TEST(AudioTap, StoresHalfTheValueLimitedAndTruncated) {
  AudioTap tap(800, 1);  // 100 samples
  ASSERT_EQ(tap.capacity, 100);
  const std::pair<float, int16_t> cases[] = {{1001.0f, 500}, {-1001.0f, -500}, {70000.0f, 32767},
                                              {-70000.0f, -32768}, {3.9f, 1}, {NAN, 0}};
  for (const auto& [in, stored] : cases) {
    const int32_t position = tap.write_pos;
    tap.push_sample(in);
    EXPECT_EQ(tap.sample(position), stored) << in;
  }
  EXPECT_EQ(tap.writing, 0);
  // A block of them, long enough to be stored several at a time, gives the same.
  std::vector<float> block;
  for (int i = 0; i < 3; ++i)
    for (const auto& [in, stored] : cases) block.push_back(in);
  const int32_t first = tap.write_pos;
  tap.write_block(block.data(), static_cast<int32_t>(block.size()));
  for (size_t k = 0; k < block.size(); ++k) EXPECT_EQ(tap.sample(first + static_cast<int32_t>(k)), cases[k % 6].second) << k;
}

// Sample by sample, and as blocks that cross the ring's end (one of them
// longer than the ring), the same 25 values land in the same places.
TEST(AudioTap, WrapsAndCountsWraps) {
  std::vector<float> values(25);
  for (int i = 0; i < 25; ++i) values[i] = 2.0f * i;
  for (const bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "blocks" : "samples");
    AudioTap tap(80, 1);  // 10 samples
    if (blocks) {
      tap.write_block(values.data(), 7);
      tap.write_block(values.data() + 7, 12);
      tap.write_block(values.data() + 19, 6);
    } else {
      for (const float v : values) tap.push_sample(v);
    }
    EXPECT_EQ(tap.write_pos, 5);
    EXPECT_EQ(tap.wrap_count, 2);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(tap.sample(k), k < 5 ? 20 + k : 10 + k) << k;
    EXPECT_EQ(tap.writing, 0);
  }
}

std::unique_ptr<AudioTap> four_times_tap() {
  auto tap = std::make_unique<AudioTap>(192000, 4);
  tap->ratio = 4;
  return tap;
}

TEST(AudioTap, FourTimesPathStoresFramesOf896) {
  AudioTap tap(192000, 4);
  tap.ratio = 4;
  std::vector<float> block(255, 100.0f);
  tap.feed_block(block.data(), 255);
  EXPECT_EQ(tap.write_pos, 0) << "nothing before the first 256 samples";
  tap.feed_block(block.data(), 1);
  EXPECT_EQ(tap.write_pos, 896);
  tap.feed_block(block.data(), 224);
  EXPECT_EQ(tap.write_pos, 2 * 896);
  EXPECT_EQ(tap.frame_fill, 32);
}

// The readout spans the 2048 samples that end 256 before the read position,
// across the ring's end: the largest of them counts, a larger one just past
// them does not.
TEST(AudioTap, RecentPeakReadsAcrossTheRingEnd) {
  AudioTap tap(24000, 1);  // 3000 samples
  ASSERT_EQ(tap.capacity, 3000);
  tap.rate = 48000.0f;
  for (int i = 0; i < 3000; ++i) tap.push_sample(i == 100 ? -18000.0f : i == 800 ? 24000.0f : i == 2999 ? 14000.0f : 100.0f);
  tap.read_pos = 1000;  // the window is [1696, 3000) and [0, 744)
  EXPECT_EQ(tap.recent_peak(48000.0f, 0), 18000.0f);
}

// The readout takes every fourth 4x sample, the instants of the input
// samples: a sine at a quarter of the rate sampled at 45 degrees reads 0.707
// of its peak. Input beyond full scale is not clamped.
TEST(AudioTap, RecentPeakOfTheFourTimesPathReadsTheInputInstants) {
  struct Case {
    float amplitude;
    uint8_t no_clamp;
    float expected;
  };
  const Case cases[] = {{16000.0f, 0, 11314.0f}, {50000.0f, 0, 35355.0f}, {50000.0f, 1, 35355.0f}};
  for (const Case& c : cases) {
    std::unique_ptr<AudioTap> tap_owner = four_times_tap();
    AudioTap& tap = *tap_owner;
    tap.rate = 4 * 48000.0f;
    std::vector<float> block(1000);
    for (int b = 0; b < 12; ++b) {
      for (int i = 0; i < 1000; ++i)
        block[i] = c.amplitude * std::sin(1.5707963f * static_cast<float>(b * 1000 + i) + 0.7853982f);
      tap.feed_block(block.data(), 1000);
    }
    tap.update_read_position();
    EXPECT_NEAR(tap.recent_peak(48000.0f, c.no_clamp), c.expected, 0.01f * c.expected)
        << c.amplitude << " " << int{c.no_clamp};
  }
  std::unique_ptr<AudioTap> constant_owner = four_times_tap();
  AudioTap& constant = *constant_owner;
  constant.rate = 4 * 48000.0f;
  // A constant reads back as itself: the ring holds an eighth of it.
  std::vector<float> block(12000, 16000.0f);
  constant.feed_block(block.data(), 12000);
  constant.update_read_position();
  EXPECT_NEAR(constant.recent_peak(48000.0f, 0), 16000.0f, 16.0f);
}

TEST(AudioTapSet, RatesByGroupAndLatenciesOfTheInputAndDeclipperTaps) {
  PhaseRotatorSettings rotator;
  auto taps = std::make_unique<AudioTapSet>(StageWorkspace{}, StageWorkspace{}, &rotator);
  ASSERT_NE(taps->phase_rotator_filter, nullptr);
  EXPECT_EQ(taps->phase_rotator_filter->settings, &rotator);
  taps->set_rates(29400.0f, 44100.0f, 176400.0f, 44100.0f * 4);
  EXPECT_EQ(taps->tap(AudioTapSet::kRawInput).rate, 44100.0f);
  EXPECT_EQ(taps->tap(AudioTapSet::kMainOutput).rate, 4 * 176400.0f) << "ratio 4 tap";
  EXPECT_EQ(taps->tap(9).rate, 176400.0f);
  EXPECT_EQ(taps->tap(15).base_rate, 176400.0f);
  EXPECT_EQ(taps->tap(AudioTapSet::kDeclipperActivity).rate, 29400.0f);

  AudioTap& input = taps->tap(AudioTapSet::kRawInput);
  for (int i = 0; i < 1000; ++i) input.push_sample(1.0f);
  taps->set_latency(0.01f, 0.5f);
  EXPECT_EQ(input.latency, 0.01f);
  EXPECT_EQ(input.read_pos, 1000 - 441);
  EXPECT_EQ(taps->tap(AudioTapSet::kDeclipperActivity).latency, 0.5f);
  EXPECT_EQ(taps->tap(10).latency, 0.0f);
  // A latency longer than the ring still gives a position inside it.
  taps->set_latency(1e9f, -1e9f);
  for (int i = 0; i < AudioTapSet::kTapCount; ++i) {
    EXPECT_GE(taps->tap(i).read_pos, 0);
    EXPECT_LT(taps->tap(i).read_pos, taps->tap(i).capacity);
  }
}

// A reader's request for a longer ring takes effect at the next read-position
// update: the capacity rounds to 16, the stored samples stay where they were
// and writing goes on past the old end.
TEST(AudioTap, LongerRingOnRequestKeepsTheSamples) {
  AudioTap tap(19200, 1);  // 2400 samples
  for (int i = 0; i < 1000; ++i) tap.push_sample(2.0f * static_cast<float>(i));
  tap.requested_capacity = 5000;
  tap.update_read_position();
  EXPECT_EQ(tap.capacity, 5008);
  EXPECT_FALSE(tap.has_pending_ring());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(tap.sample(i), i);
  for (int i = 1000; i < 3000; ++i) tap.push_sample(2.0f);
  EXPECT_EQ(tap.write_pos, 3000);
  EXPECT_EQ(tap.wrap_count, 0);

  // A smaller or absurd request changes nothing.
  tap.requested_capacity = 100;
  tap.update_read_position();
  tap.requested_capacity = 2000000000;
  tap.update_read_position();
  EXPECT_EQ(tap.capacity, 5008);
}

}  // namespace
}  // namespace kalvora
