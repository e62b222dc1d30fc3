// The level stages switched on through the settings, end to end.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "chain/processing_chain.h"
#include "dsp/agc/bs412_stage.h"
#include "engine/audio_engine.h"
#include "settings/pre_compressor_settings.h"
#include "support/engine_driver.h"
#include "support/signals.h"

namespace kalvora {
namespace {

void switch_bs412_on(AudioEngine& engine) {
  engine.settings.fm_transmitter.enabled = 1;
  engine.settings.fm_transmitter.stereo_encoder = 1;
  engine.settings.fm_transmitter.bs412_enabled = 1;
  engine.settings.bs412.target_max_level_db = -3.0f;
}

void switch_bass_agc_on(AudioEngine& engine) { engine.settings.pre_compressor_bass.enabled = 1; }

void switch_singleband_compressor_on(AudioEngine& engine) { engine.settings.singleband_compressor.enabled = 1; }

void switch_de_esser_on(AudioEngine& engine) {
  engine.engine_settings.extra_loudness_enabled = 1;
  engine.settings.deesser_limit = 3000.0f;
}

void switch_singleband_rms_on(AudioEngine& engine) {
  engine.settings.singleband_compressor.enabled = 1;
  engine.engine_settings.agc_rms_style = 1;
}

void switch_bass_boost_on(AudioEngine& engine) { engine.settings.bass_boost.enabled = 1; }

void switch_bass_protection_on(AudioEngine& engine) {
  engine.engine_settings.extra_loudness_enabled = 1;
  engine.settings.bass_protection.enabled = 1;
  engine.settings.bass_protection.two_steps = 1;
  engine.settings.bass_protection.deep_bass_boost = 60.0f;
}

// Pre-emphasis on: BS.412 stage 1 runs its pre-emphasis branch and stage ES
// the pre-emphasis de-esser.
void switch_preemphasis_stages_on(AudioEngine& engine) {
  switch_bs412_on(engine);
  switch_de_esser_on(engine);
  engine.settings.fm_transmitter.pre_emphasize = 1;
}

// Three bands with the extra bass and highs of the input step.
void switch_agc_on(AudioEngine& engine) {
  PreCompressorSettings& pre = engine.settings.pre_compressor;
  pre.enabled = 1;
  pre.number_of_agc_bands = 3;
  pre.new_style_bass_agc = 1;
  pre.new_style_highs_agc = 1;
}

void switch_agc_matrix_on(AudioEngine& engine) {
  engine.settings.pre_compressor.enabled = 1;
  engine.settings.pre_compressor.matrix_mode = 1;
  engine.settings.pre_compressor.lock_bass_to_band2 = 0.0f;
}

class LevelStagesEngineTest : public ::testing::TestWithParam<void (*)(AudioEngine&)> {};

TEST_P(LevelStagesEngineTest, MusicThroughTheStageComesOutFinite) {
  auto engine = std::make_unique<AudioEngine>();
  GetParam()(*engine);
  const int rate = 44100;
  const std::vector<float> input = test::to_float(test::to_pcm16(test::scaled(test::music_like(1.5, rate), 2.0)));
  const int frames = static_cast<int>(input.size() / 2);
  const std::vector<float> out =
      test::run_frames(*engine, rate, 0, frames, [&](int t, int c) { return input[2 * t + c]; });
  ASSERT_EQ(out.size(), input.size());
  double energy = 0.0;
  for (float v : out) {
    ASSERT_TRUE(std::isfinite(v));
    energy += double(v) * v;
  }
  EXPECT_GT(energy, 0.0);
}

// The output monitor feeds the second BS.412 stage's 60-second window: after
// a second of loud music its power sum is positive.
TEST(Bs412OutputFeed, TheMonitorFillsTheSecondStagesWindow) {
  auto engine = std::make_unique<AudioEngine>();
  switch_bs412_on(*engine);
  const int rate = 44100;
  const std::vector<float> input = test::to_float(test::to_pcm16(test::scaled(test::music_like(1.0, rate), 2.0)));
  const int frames = static_cast<int>(input.size() / 2);
  test::run_frames(*engine, rate, 0, frames, [&](int t, int c) { return input[2 * t + c]; });
  ASSERT_TRUE(engine->chain && engine->chain->dynamics.bs412);
  EXPECT_GT(engine->chain->dynamics.bs412->power_ring_length(), 0);
  EXPECT_GT(engine->chain->dynamics.bs412->output_total(), 0);
}

// A later loudness pass reads audio that already carries the final limiter's
// pre-amp: the pass applies only its own gain, so the pre-amp setting makes
// no difference there (applied again, it undid each pass's gain).
TEST(LaterLoudnessPass, FinalLimiterPreAmpIsNotAppliedAgain) {
  const int rate = 44100;
  const std::vector<float> input = test::to_float(test::to_pcm16(test::scaled(test::music_like(0.5, rate), 0.5)));
  const int frames = static_cast<int>(input.size() / 2);
  std::vector<float> outputs[2];
  const float pre_amps[2] = {1.0f, 0.4f};
  for (int k = 0; k < 2; ++k) {
    auto engine = std::make_unique<AudioEngine>();
    engine->settings.final_limiter.enabled = 1;
    engine->settings.final_limiter.pre_amp = pre_amps[k];
    engine->run_mode = RunMode::kLaterLoudnessPass;
    engine->front_end.r128_pass_gain = 1.5f;
    outputs[k] = test::run_frames(*engine, rate, 0, frames, [&](int t, int c) { return input[2 * t + c]; });
  }
  ASSERT_EQ(outputs[0].size(), outputs[1].size());
  double energy = 0.0;
  for (size_t i = 0; i < outputs[0].size(); ++i) {
    ASSERT_EQ(outputs[0][i], outputs[1][i]) << i;
    energy += double(outputs[0][i]) * outputs[0][i];
  }
  EXPECT_GT(energy, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Stages, LevelStagesEngineTest, ::testing::Values(&switch_bs412_on, &switch_bass_agc_on,
                                                                           &switch_singleband_rms_on, &switch_singleband_compressor_on, &switch_de_esser_on,
                                                                           &switch_bass_boost_on, &switch_bass_protection_on,
                                                                           &switch_preemphasis_stages_on, &switch_agc_on,
                                                                           &switch_agc_matrix_on));

}  // namespace
}  // namespace kalvora
