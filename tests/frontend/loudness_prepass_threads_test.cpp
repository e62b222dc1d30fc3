// The meter's helper thread converts part of each stretch of the pair: the
// results must be those of the meter converting alone.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frontend/loudness_prepass.h"
#include "platform/random.h"
#include "support/signals.h"

namespace kalvora {
namespace {

struct Reading {
  uint64_t blocks = 0;
  float gain = 0.0f;
  bool above_gate = false;
};

Reading measure(const std::vector<float>& signal, int rate, int64_t stretch, bool helper) {
  // The meters share their high-pass stage: silence first clears it.
  random_seed(5);
  auto meter = std::make_unique<LoudnessPrepass>(helper);
  for (int i = 0; i < 2 * 48000; ++i) meter->measure_sample(0.0f, i & 1, 2);
  meter->reset();
  const auto frames = static_cast<int64_t>(signal.size() / 2);
  for (int64_t done = 0; done < frames; done += stretch) {
    meter->feed_frames(rate, signal.data() + 2 * done, std::min(stretch, frames - done), 2);
  }
  Reading reading;
  reading.blocks = meter->measured_blocks();
  reading.gain = meter->integrated_gain(-23.0f, 8.0f, 24);
  reading.above_gate = meter->has_block_above_gate(0.01f);
  return reading;
}

TEST(LoudnessPrepassHelper, SameReadingsAsTheMeterAlone) {
  struct Case {
    const char* name;
    std::vector<float> signal;
    int rate;
    int64_t stretch;
  };
  const Case cases[] = {
      {"44.1 kHz music, 4096 frames", test::music_like(3.0, 44100, 51), 44100, 4096},
      {"44.1 kHz noise, 997 frames", test::stereo_noise(-25.0, 2.0, 44100, 52), 44100, 997},
      {"32 kHz music, 20000 frames", test::music_like(2.0, 32000, 53), 32000, 20000},
      {"96 kHz music, 8191 frames", test::music_like(2.0, 96000, 54), 96000, 8191},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading alone = measure(c.signal, c.rate, c.stretch, false);
    const Reading helped = measure(c.signal, c.rate, c.stretch, true);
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
