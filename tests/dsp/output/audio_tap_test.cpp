#include "dsp/output/audio_tap_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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
}

TEST(AudioTap, WrapsAndCountsWraps) {
  AudioTap tap(80, 1);  // 10 samples
  for (int i = 0; i < 25; ++i) tap.push_sample(2.0f * i);
  EXPECT_EQ(tap.write_pos, 5);
  EXPECT_EQ(tap.wrap_count, 2);
  EXPECT_EQ(tap.sample(4), 24);
}

TEST(AudioTapSet, RatesByGroupAndLatenciesOfTheInputAndDeclipperTaps) {
  auto taps = std::make_unique<AudioTapSet>();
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

}  // namespace
}  // namespace kalvora
