// The meter's helper thread converts part of each stretch of the pair: the
// results must be those of the meter converting alone.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frontend/loudness_prepass.h"
#include "meter_fixture.h"
#include "support/signals.h"

namespace kalvora {
namespace {

struct Reading {
  uint64_t blocks = 0;
  float gain = 0.0f;
  bool above_gate = false;
};

Reading measure(const test::MeterCase& c, bool helper) {
  auto meter = test::settled_meter(5, helper);
  test::feed_in_stretches(*meter, c);
  Reading reading;
  reading.blocks = meter->measured_blocks();
  reading.gain = meter->integrated_gain(-23.0f, 8.0f, 24);
  reading.above_gate = meter->has_block_above_gate(0.01f);
  return reading;
}

TEST(LoudnessPrepassHelper, SameReadingsAsTheMeterAlone) {
  const test::MeterCase cases[] = {
      {"44.1 kHz music, 4096 frames", test::music_like(3.0, 44100, 51), 44100, 4096},
      {"44.1 kHz noise, 997 frames", test::stereo_noise(-25.0, 2.0, 44100, 52), 44100, 997},
      {"32 kHz music, 20000 frames", test::music_like(2.0, 32000, 53), 32000, 20000},
      {"96 kHz music, 8191 frames", test::music_like(2.0, 96000, 54), 96000, 8191},
  };
  for (const test::MeterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading alone = measure(c, false);
    const Reading helped = measure(c, true);
    EXPECT_GT(alone.blocks, 5u);
    EXPECT_EQ(helped.blocks, alone.blocks);
    EXPECT_EQ(helped.gain, alone.gain);
    EXPECT_EQ(helped.above_gate, alone.above_gate);
  }
}

// Meters made and dropped in turn start and stop their helpers cleanly, also
// one that never measured anything.
TEST(LoudnessPrepassHelper, MetersComeAndGo) {
  const std::vector<float> signal = test::music_like(0.6, 44100, 55);
  for (int round = 0; round < 20; ++round) {
    LoudnessPrepass meter(true);
    if (round % 2 == 0) meter.feed_frames(44100, signal.data(), static_cast<int64_t>(signal.size() / 2), 2);
    EXPECT_EQ(meter.measured_blocks(), round % 2 == 0 ? 2u : 0u);
  }
}

}  // namespace
}  // namespace kalvora
