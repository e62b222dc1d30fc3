// The meter history fed from the chain's stages: each ring group takes its
// stage's meter and sets it back, through the engine's own chain.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "chain/processing_chain.h"
#include "dsp/agc/bass_boost.h"
#include "dsp/fft/spectral_multiband.h"
#include "dsp/fft/true_bass.h"
#include "dsp/output/meter_sources.h"
#include "dsp/output/output_peak_limiter.h"
#include "engine/audio_engine.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "support/allocation_counter.h"
#include "support/signals.h"

namespace kalvora {
namespace {

struct StageMeterCase {
  const char* name;
  void (*set_meter)(ProcessingChain& chain);  // a known meter value
  int32_t ring;
  float expected_a;
  float expected_b;
  bool (*was_set_back)(ProcessingChain& chain);
};

const StageMeterCase kStageMeterCases[] = {
    {"ZA2 band 3 channel 1 clip peak",
     [](ProcessingChain& c) { c.dynamics.spectral_multiband->clip_peak_meter[3][1] = 0.375f; },
     MeterHistory::kBandPeakRings + 2 * (3 - 1) + 1, 0.375f, -1.0f,
     [](ProcessingChain& c) { return c.dynamics.spectral_multiband->meter_reset[3][1] == 1; }},
    {"bass boost channel 1 levels",
     [](ProcessingChain& c) {
       c.dynamics.bass_boost->input_recent[1] = 0.5f;
       c.dynamics.bass_boost->output_recent[1] = 0.25f;
       c.dynamics.bass_boost->meter_restart = 0;
     },
     MeterHistory::kBassBoostRings + 1, 0.5f, 0.25f,
     [](ProcessingChain& c) { return c.dynamics.bass_boost->meter_restart == 1; }},
    // Added level 1 over bass 3 + added 1: a quarter.
    {"true bass processor 2 channel 0 share",
     [](ProcessingChain& c) {
       c.filters.true_bass->processors[1].bass_level[0] = 3.0f;
       c.filters.true_bass->processors[1].added_level[0] = 1.0f;
     },
     MeterHistory::kTrueBassRings + 2, 0.25f, -1.0f,
     [](ProcessingChain& c) {
       return c.filters.true_bass->processors[1].bass_level[0] == 0.0f &&
              c.filters.true_bass->processors[1].added_level[0] == 0.0f;
     }},
    // Half of the largest 16-bit value, and a gain reduction to 0.25.
    {"output limiter peak and gain reduction",
     [](ProcessingChain& c) {
       c.clipper.output_limiter[0]->peak_meter = 16383.5f;
       c.clipper.output_limiter[0]->min_gain_meter = 0.25f;
     },
     MeterHistory::kOutputLimiterRing, 0.5f, -1.0f,
     [](ProcessingChain& c) {
       return c.clipper.output_limiter[0]->peak_meter == 0.0f && c.clipper.output_limiter[0]->min_gain_meter == 1.0f;
     }},
};

TEST(MeterHistoryFromChain, EachRingGroupTakesItsStagesMeterAndSetsItBack) {
  auto engine = std::make_unique<AudioEngine>();
  ProcessingChain& chain = *engine->chain;
  engine->meter_history.rate = 44100.0f;
  for (const StageMeterCase& c : kStageMeterCases) {
    SCOPED_TRACE(c.name);
    c.set_meter(chain);
    MeterSources sources;
    chain.fill_meter_sources(sources);
    const HistoryRing& ring = engine->meter_history.ring(c.ring);
    const int32_t at = ring.index;
    engine->meter_history.update(2048, sources, 1.0f);
    ASSERT_EQ(ring.index, at + 1);
    EXPECT_NEAR(ring.a[at], c.expected_a, 1e-5f);
    EXPECT_EQ(ring.b[at], c.expected_b);
    EXPECT_TRUE(c.was_set_back(chain));
  }
  // The limiter's gain reduction: 1 - 0.25 in the third series.
  const HistoryRing& limiter = engine->meter_history.ring(MeterHistory::kOutputLimiterRing);
  EXPECT_EQ(limiter.c[limiter.index - 1], 0.75f);
}

// Through the whole engine with the metered stages on: every reading of the
// history reaches the stages' rings, and steady blocks allocate nothing.
TEST(MeterHistoryFromChain, EngineRunFeedsTheStageRingsWithoutAllocating) {
  init_fft_tables();
  const std::vector<float> input = test::music_like(1.0, 44100);
  std::thread runner([&] {
    enable_flush_to_zero();
    auto engine = std::make_unique<AudioEngine>();
    SettingsBlock& s = engine->settings;
    s.multiband_compressor.enabled = 1;
    s.bass_boost.enabled = 1;
    s.duro_zizi.enabled = 1;
    s.duro_zizi.bands[0].enabled = 1;
    random_seed(1);
    size_t word = 0;
    auto run = [&](size_t words) {
      for (size_t end = word + words; word < end; ++word) {
        float value = input[word % input.size()];
        engine->process_sample(value, 44100.0f, word % 2048 == 0, static_cast<int32_t>(word % 2));
      }
    };
    run(input.size());
    const int32_t readings = engine->meter_history.ring(MeterHistory::kPowerRing).index;
    ASSERT_GT(readings, 5);
    EXPECT_EQ(engine->meter_history.ring(MeterHistory::kBandPeakRings).index, readings);
    EXPECT_EQ(engine->meter_history.ring(MeterHistory::kGateRings).index, readings);
    EXPECT_EQ(engine->meter_history.ring(MeterHistory::kBassBoostRings).index, readings);
    EXPECT_EQ(engine->meter_history.ring(MeterHistory::kOutputLimiterRing).index, readings);
    // The enhancer's share of added bass lies between none and all.
    const HistoryRing& bass = engine->meter_history.ring(MeterHistory::kTrueBassRings);
    ASSERT_GT(bass.index, 0);
    for (int32_t i = 0; i < bass.index; ++i) {
      EXPECT_GT(bass.a[i], 0.0f);
      EXPECT_LT(bass.a[i], 1.0f);
    }
    EXPECT_EQ(test::allocations_during([&] { run(input.size() / 2); }), 0);
  });
  runner.join();
}

}  // namespace
}  // namespace kalvora
