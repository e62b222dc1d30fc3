// The meter history fed from the chain's stages: each ring group takes its
// stage's meter and sets it back, through the engine's own chain.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "chain/processing_chain.h"
#include "dsp/agc/bass_boost.h"
#include "dsp/dynamics/band_dynamics_a.h"
#include "dsp/dynamics/band_dynamics_b.h"
#include "dsp/dynamics/multiband_engine.h"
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
  float expected_c = -1.0f;
};

// A kind-A processor's channel with a known limiter minimum of 0.25.
void set_band_a_meters(BandDynamicsA& band, int32_t ch) {
  GainKernelChannelState& state = band.kernel_channel(ch).state;
  state.split_main_gain = 0.5f;
  state.split_gain = 0.375f;
  state.limiter_gain_min = 0.25f;
}

// A kind-B processor's channel with a held gate meter of 0.25.
void set_band_b_meters(BandDynamicsB& band, int32_t ch) {
  BandOutputChannel& out = band.output_channel(ch);
  out.gain_meter = 0.5f;
  out.total_gain_meter = 0.375f;
  out.gate_meter = 0.25f;
}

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
    // Half of the largest 16-bit value, and a gain reduction to 0.25
    // (1 - 0.25 in the third series).
    {"output limiter peak and gain reduction",
     [](ProcessingChain& c) {
       c.clipper.output_limiter[0]->peak_meter = 16383.5f;
       c.clipper.output_limiter[0]->min_gain_meter = 0.25f;
     },
     MeterHistory::kOutputLimiterRing, 0.5f, -1.0f,
     [](ProcessingChain& c) {
       return c.clipper.output_limiter[0]->peak_meter == 0.0f && c.clipper.output_limiter[0]->min_gain_meter == 1.0f;
     },
     0.75f},
    // Band processors: levels in a and b, 1 - 0.25 in c, held gain back to 1.
    {"AG-C channel 1", [](ProcessingChain& c) { set_band_a_meters(*c.dynamics.agc_comp_a, 1); },
     MeterHistory::kAgcCompressorRings + 1, 0.5f, 0.375f,
     [](ProcessingChain& c) { return c.dynamics.agc_comp_a->kernel_channel(1).state.limiter_gain_min == 1.0f; },
     0.75f},
    {"AG-C2 channel 0", [](ProcessingChain& c) { set_band_b_meters(*c.dynamics.agc_comp_b, 0); },
     MeterHistory::kAgcCompressorRings + 2, 0.5f, 0.375f,
     [](ProcessingChain& c) { return c.dynamics.agc_comp_b->output_channel(0).gate_meter == 1.0f; }, 0.75f},
    {"SB2 channel 0", [](ProcessingChain& c) { set_band_a_meters(*c.dynamics.sb2_processor, 0); },
     MeterHistory::kLateCompressorRings, 0.5f, 0.375f,
     [](ProcessingChain& c) { return c.dynamics.sb2_processor->kernel_channel(0).state.limiter_gain_min == 1.0f; },
     0.75f},
    {"ICN2 channel 1", [](ProcessingChain& c) { set_band_b_meters(*c.dynamics.post_band_b, 1); },
     MeterHistory::kLateCompressorRings + 3, 0.5f, 0.375f,
     [](ProcessingChain& c) { return c.dynamics.post_band_b->output_channel(1).gate_meter == 1.0f; }, 0.75f},
    // MB3 runs the band kind its settings chose; band 4 of channel 1 sits
    // at first + 9 + 4.
    {"MB3 band 4 channel 1",
     [](ProcessingChain& c) {
       MultibandEngine& mb3 = *c.dynamics.mb3_engine;
       if (mb3.band_mode() == 1) {
         set_band_a_meters(*mb3.band_a(4), 1);
       } else {
         set_band_b_meters(*mb3.band_b(4), 1);
       }
     },
     MeterHistory::kMultibandRings + 9 + 4, 0.5f, 0.375f,
     [](ProcessingChain& c) {
       MultibandEngine& mb3 = *c.dynamics.mb3_engine;
       return mb3.band_mode() == 1 ? mb3.band_a(4)->kernel_channel(1).state.limiter_gain_min == 1.0f
                                   : mb3.band_b(4)->output_channel(1).gate_meter == 1.0f;
     },
     0.75f},
    // The third engine always shows its kind-B bands.
    {"third engine band 0 channel 0",
     [](ProcessingChain& c) { set_band_b_meters(*c.dynamics.mb3b_engine->band_b(0), 0); },
     MeterHistory::kMultibandRings + 18, 0.5f, 0.375f,
     [](ProcessingChain& c) { return c.dynamics.mb3b_engine->band_b(0)->output_channel(0).gate_meter == 1.0f; },
     0.75f},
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
    EXPECT_FLOAT_EQ(ring.c[at], c.expected_c);
    EXPECT_TRUE(c.was_set_back(chain));
  }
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
