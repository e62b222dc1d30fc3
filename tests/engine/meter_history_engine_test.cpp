// The meter history fed from the chain's stages: each ring group takes its
// stage's meter and sets it back, through the engine's own chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "chain/processing_chain.h"
#include "dsp/agc/agc.h"
#include "dsp/agc/bass_agc.h"
#include "dsp/agc/bass_boost.h"
#include "dsp/agc/de_esser.h"
#include "dsp/agc/dynamics_core.h"
#include "dsp/agc/singleband.h"
#include "dsp/dynamics/band_dynamics_a.h"
#include "dsp/dynamics/band_dynamics_b.h"
#include "dsp/dynamics/multiband_engine.h"
#include "dsp/fft/fft_stereo_stage.h"
#include "dsp/fft/spectral_multiband.h"
#include "dsp/fft/spectral_stereo_processor.h"
#include "dsp/fft/true_bass.h"
#include "dsp/output/meter_sources.h"
#include "dsp/output/output_peak_limiter.h"
#include "dsp/repair/declipper.h"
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

bool nothing_to_set_back(ProcessingChain&) { return true; }

// An AGC band core with gains held a hundred times smaller: 0.5 on the main
// path, 0.25 on the fast path, 0.75 applied.
void set_agc_core(ProcessingChain& c, int32_t core, int32_t ch, float ratio, uint8_t harmonic) {
  DynamicsCore& k = *c.dynamics.agc->band_core[core];
  k.gain[ch] = 0.005f;
  k.fast_gain[ch] = 0.0025f;
  k.peak_gain[ch] = 0.75f;
  c.dynamics.agc->settings->ratio = ratio;
  c.dynamics.agc->settings->ratio_db_style = harmonic;
}

// ZA2's stereo sums: side 500 and processed side 1000 against mid 2000.
void set_stereo_stats(ProcessingChain& c, int64_t samples) {
  SpectralMultiband::StereoStats& st = c.dynamics.spectral_multiband->stereo_stats;
  st.band_level[0] = st.band_level[1] = 2000.0;
  st.side_level[0] = st.side_level[1] = 500.0;
  st.processed_side = 1000.0;
  st.samples = samples;
  st.first_sample = 0;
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
    // AGC bands 1..3 are cores 0, 2, 3 at rings 34 + 2 x band + channel.
    // Ratio 1000 applies the gains as they are: x 100 gives 0.5 and 0.25.
    {"AGC band 2 channel 1, plain ratio", [](ProcessingChain& c) { set_agc_core(c, 2, 1, 1000.0f, 0); },
     MeterHistory::kAgcBandRings + 3, 0.5f, 0.25f, nothing_to_set_back, 0.25f},
    // Ratio 2 blends linearly: 0.5 + 0.5 x 0.5, 0.5 + 0.5 x 0.25.
    {"AGC band 1 channel 0, linear blend", [](ProcessingChain& c) { set_agc_core(c, 0, 0, 2.0f, 0); },
     MeterHistory::kAgcBandRings, 0.75f, 0.625f, nothing_to_set_back, 0.25f},
    // Harmonic: 1 / (0.5 + 0.5 / 0.5) and 1 / (0.5 + 0.5 / 0.25).
    {"AGC band 3 channel 0, harmonic blend", [](ProcessingChain& c) { set_agc_core(c, 3, 0, 2.0f, 1); },
     MeterHistory::kAgcBandRings + 4, 2.0f / 3.0f, 0.4f, nothing_to_set_back, 0.25f},
    {"AGC overall gain",
     [](ProcessingChain& c) {
       c.dynamics.agc->core_peak_gain[0] = 0.5f;
       c.dynamics.agc->core_peak_gain[1] = 0.625f;
     },
     MeterHistory::kAgcOverallRing, 0.375f, -1.0f, nothing_to_set_back},
    {"AGC extra highs channel 1", [](ProcessingChain& c) { c.dynamics.agc->highs_peak_gain_copy[1] = 1.5f; },
     MeterHistory::kAgcExtraGainRings + 3, 0.5f, 0.0f, nothing_to_set_back},
    // The input step writes 0 when its bass half is off: no extra gain.
    {"AGC extra bass off", [](ProcessingChain& c) { c.dynamics.agc->bass_peak_gain_copy[0] = 0.0f; },
     MeterHistory::kAgcExtraGainRings, 0.0f, 0.0f, nothing_to_set_back},
    {"bass AGC channel 0",
     [](ProcessingChain& c) {
       c.dynamics.bass_agc->core->gain[0] = 0.5f;
       c.dynamics.bass_agc->core->peak_gain[0] = 0.75f;
     },
     MeterHistory::kBassAgcRings, 0.5f, -1.0f, nothing_to_set_back, 0.25f},
    // The plain de-esser shows its deeper reduction of the two channels.
    {"de-esser",
     [](ProcessingChain& c) {
       c.filters.fm_preemphasis_on = 0;
       c.dynamics.de_esser->core->peak_gain[0] = 0.8f;
       c.dynamics.de_esser->core->peak_gain[1] = 0.6f;
     },
     MeterHistory::kDeEsserRing, 0.0f, -1.0f, nothing_to_set_back, 0.4f},
    {"pre-emphasis de-esser",
     [](ProcessingChain& c) {
       c.filters.fm_preemphasis_on = 1;
       c.dynamics.preemphasis_de_esser->min_factor = 0.25f;
     },
     MeterHistory::kDeEsserRing, 0.0f, -1.0f,
     [](ProcessingChain& c) { return c.dynamics.preemphasis_de_esser->min_factor == 1.0f; }, 0.75f},
    // 0.75 against the release target 1.5 (+ 0.00001).
    {"single-band compressor, channel 1 ring",
     [](ProcessingChain& c) {
       c.dynamics.singleband_rms_style = 0;
       c.dynamics.sb1_compressor->gain[0] = 0.75f;
     },
     MeterHistory::kSinglebandRings + 1, 0.75f / 1.50001f, -1.0f, nothing_to_set_back},
    {"single-band loudness channel 1",
     [](ProcessingChain& c) {
       c.dynamics.singleband_rms_style = 1;
       c.dynamics.sb1_loudness->core->gain[1] = 0.006f;
       c.dynamics.sb1_loudness->core->peak_gain[1] = 0.5f;
     },
     MeterHistory::kSinglebandRings + 1, 0.6f, -1.0f, nothing_to_set_back, 0.5f},
    // Enough samples: side / mid 0.25 and processed side / mid 0.5, and the
    // statistics restart.
    {"ZA2 stereo ratios", [](ProcessingChain& c) { set_stereo_stats(c, 10001); }, MeterHistory::kStereoRatioRing,
     0.25f, 0.5f, [](ProcessingChain& c) { return c.dynamics.spectral_multiband->stereo_stats.first_sample == 1; }},
    // Too few samples: the held ratios again, the statistics go on.
    {"ZA2 stereo ratios held",
     [](ProcessingChain& c) {
       set_stereo_stats(c, 10000);
       c.dynamics.spectral_multiband->stereo_stats.processed_side = 4000.0;
     },
     MeterHistory::kHeldRatioRings + 1, 0.5f, -1.0f,
     [](ProcessingChain& c) { return c.dynamics.spectral_multiband->stereo_stats.first_sample == 0; }},
    {"stereo image readings 3 and 4",
     [](ProcessingChain& c) {
       c.filters.st_after_band = 0;
       c.filters.st_processor->separation_gain = 0.5f;
       c.filters.st_processor->delay_state = 0.25f;
     },
     MeterHistory::kSpectralStereoRings + 1, 0.5f, 0.25f, nothing_to_set_back},
    // In split mode the second processor does the image.
    {"split stereo image reading 1",
     [](ProcessingChain& c) {
       c.filters.st_after_band = 1;
       c.filters.st_processor_b->separation_sum = 0.125f;
     },
     MeterHistory::kSpectralStereoReadingRings, 0.125f, -1.0f, nothing_to_set_back},
    {"stereo delay difference level and attenuation",
     [](ProcessingChain& c) {
       c.filters.sd_stage->states.follow_diff = 0.5f;
       c.filters.sd_stage->states.attenuation = 0.25f;
     },
     MeterHistory::kStereoDelayRings + 1, 0.5f, -1.0f, nothing_to_set_back, 0.75f},
    // Input and output peaks of channel 1 over 65536.
    {"declipper channel 1 peaks",
     [](ProcessingChain& c) {
       DeclipperWrapper& w = *c.repair.declipper_wrapper;
       const float status[4] = {32768.0f, 16384.0f, 65536.0f, 8192.0f};
       std::copy(status, status + 4, w.status);
       w.status_restart = 0;
     },
     MeterHistory::kDeclipperRings + 1, 0.25f, 0.125f,
     [](ProcessingChain& c) { return c.repair.declipper_wrapper->status_restart == 1; }},
    // Razediz Uvazaduv band 2, channel 1: split gain, split main gain and
    // 1 - dynamics estimate; the estimate alone at 116 + 27 + 2.
    {"natural dynamics band 2 channel 1",
     [](ProcessingChain& c) {
       BandDynamicsA& band = *c.dynamics.nd_engine->band_a(2);
       band.kernel_channel(1).state.split_main_gain = 0.5f;
       band.kernel_channel(1).state.split_gain = 0.375f;
       band.dynamics_estimate[1] = 0.25f;
     },
     MeterHistory::kNaturalDynamicsRings + 9 + 2, 0.375f, 0.5f, nothing_to_set_back, 0.75f},
    {"natural dynamics band 2 channel 1 estimate", [](ProcessingChain& c) {
       c.dynamics.nd_engine->band_a(2)->dynamics_estimate[1] = 0.25f; },
     MeterHistory::kNaturalDynamicsRings + 27 + 2, 0.25f, -1.0f, nothing_to_set_back},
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
    EXPECT_NEAR(ring.b[at], c.expected_b, 1e-6f);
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
    s.razediz_uvazaduv2.enabled = 1;
    s.pre_compressor.enabled = 1;
    s.pre_compressor_bass.enabled = 1;
    s.singleband_compressor.enabled = 1;
    s.stereo_delay.enabled = 1;
    s.declipper.enabled = 1;
    s.fm_hiss.enabled = 1;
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
    // One entry per reading in every ring fed from a stage field, except the
    // unused 65..69 and true bass (an entry only where both levels are above
    // 0; checked below).
    for (int32_t r = 0; r < MeterHistory::kRings; ++r) {
      const bool true_bass = r >= MeterHistory::kTrueBassRings && r < MeterHistory::kTrueBassRings + 4;
      const bool unfed = (r >= 65 && r <= 69) || true_bass;
      if (unfed) continue;
      const HistoryRing& ring = engine->meter_history.ring(r);
      EXPECT_EQ(ring.index, readings) << "ring " << r;
      for (int32_t i = 0; i < ring.index; ++i) {
        ASSERT_TRUE(std::isfinite(ring.a[i]) && std::isfinite(ring.b[i]) && std::isfinite(ring.c[i])) << "ring " << r;
      }
    }
    // The AGC's band 1 reads as a gain in 0..1 with a reduction of at least
    // 0; the hiss remover keeps at most all of its input.
    const HistoryRing& agc = engine->meter_history.ring(MeterHistory::kAgcBandRings);
    const HistoryRing& hiss = engine->meter_history.ring(MeterHistory::kHissRing);
    for (int32_t i = 0; i < readings; ++i) {
      EXPECT_GT(agc.a[i], 0.0f);
      EXPECT_LE(agc.a[i], 1.0f);
      EXPECT_GE(agc.c[i], 0.0f);
      EXPECT_LE(hiss.a[i], 1.0f);
    }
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
