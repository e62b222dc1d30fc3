/*
 * Drives complete engines and checks the geometry they derive, the audio they hand back and the
 * values they pass on to the processing chain. Audio goes in one sample at a time, channel 0
 * before channel 1, and process_sample overwrites each sample with the output word that is due,
 * reported_delay interleaved words behind the input. A block runs once a hop of frames has
 * arrived, so many frame counts here sit just below or just above a multiple of 2048. Geometry
 * tests skip the audio and call sync_engine_state with a rate; tests of the chain's switches
 * follow it with hand_over_settings, which works from the refreshed state. Each test builds its
 * own engines, so no setting or counter carries over.
 */
#include "engine/audio_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "chain/processing_chain.h"
#include "dsp/fft/spectral_multiband.h"
#include "dsp/output/audio_tap_set.h"
#include "dsp/output/output_band_filter.h"
#include "fm/mpx_encoder.h"
#include "dsp/output/output_stage.h"
#include "platform/random.h"
#include "platform/threads.h"
#include "stage/block_context.h"
#include "support/engine_driver.h"
#include "support/scoped_environment.h"

namespace kalvora {
namespace {

std::unique_ptr<AudioEngine> make_engine() { return std::make_unique<AudioEngine>(); }

using test::run_frames;
using test::test_tone;

// Covers the state before any sample or refresh. Index 6143 of the eighth plane is the last sample
// of the largest input block, 6144, so the -1 fill is probed at both ends of the planes.
TEST(AudioEngine, ConstructionState) {
  auto engine = make_engine();
  EXPECT_EQ(engine->block_planes[0], -1.0f);
  EXPECT_EQ(engine->block_planes[7 * AudioEngine::kPlaneStride + 6143], -1.0f);
  EXPECT_EQ(engine->output_buffer[12345], 0.0f);
  EXPECT_EQ(engine->run_mode, RunMode::kNormal);
  EXPECT_EQ(engine->front_end.r128_pass_gain, 1.0f);
  // A new engine asks for a refresh by itself, so the first sample sets up the geometry even when
  // its caller does not request it.
  EXPECT_EQ(engine->refresh_pending, 1);
  EXPECT_EQ(engine->configuration.latency_order, 12);
  EXPECT_EQ(engine->configuration.ignore_high_frequencies_above, 19000.0f);
  EXPECT_EQ(engine->configuration.affinity[5].selector, kAffinityNone);
  EXPECT_EQ(engine->uecp.enabled, 0);
  EXPECT_EQ(engine->uecp.port, 4001);
  EXPECT_EQ(engine->uecp.encoder_address, 0);
  // There is no geometry before the first refresh, so the transform order is still -1 and must not
  // be used as a size or an index.
  EXPECT_EQ(engine->chain_context->fft_order, -1);
  // Band 4 of the readings is the stage's band 4 (the stage counts from 1);
  // peaks read once start again from 0.
  engine->chain->dynamics.spectral_multiband->state.band_gain[4][0] = 0.25f;
  engine->chain->dynamics.spectral_multiband->state.band_gain[4][1] = 0.75f;
  engine->meter_history.raise_input_peaks(100.0f, 200.0f);
  engine->meter_history.raise_output_peaks(300.0f, 400.0f);
  const MeterReadings first = engine->take_meter_readings();
  EXPECT_EQ(first.band_gains[3][0], 0.25f);
  EXPECT_EQ(first.band_gains[3][1], 0.75f);
  EXPECT_EQ(first.input_peaks[1], 200.0f);
  EXPECT_EQ(first.output_peaks[0], 300.0f);
  const MeterReadings second = engine->take_meter_readings();
  // One sum stands for four checks: peaks are magnitudes, so it is 0 only if both input and both
  // output peaks were cleared by the first reading.
  EXPECT_EQ(second.input_peaks[0] + second.input_peaks[1] + second.output_peaks[0] + second.output_peaks[1], 0.0f);
}

// The first sample is sent with the flag argument false, so the refresh it causes comes from
// refresh_pending alone. The delay of 8192 counts interleaved words: 2 channels x a block of 4096.
TEST(AudioEngine, FirstCallRefreshesAndNothingComesOutBeforeTheFirstBlock) {
  auto engine = make_engine();
  float v = 1234.0f;
  engine->process_sample(v, 44100.0f, false, 0);
  EXPECT_EQ(engine->refresh_pending, 0);
  EXPECT_EQ(engine->reported_delay, 8192);
  EXPECT_EQ(v, 0.0f);
  // One sample plus 2046 frames makes 4093 words, short of the 4096 words (2048 frames) that
  // complete the first hop, so no block can have run and the output must be exactly 0.
  const std::vector<float> out =
      run_frames(*engine, 44100.0f, 1, 2046, [](int t, int c) { return test_tone(t, c, 44100.0f); });
  for (float x : out) ASSERT_EQ(x, 0.0f);
}

// The offset is drawn on channel 0 and kept for channel 1, so a caller has to send the channels in
// that order. It must stay far below the smallest audible step: under 5e-10 where 16-bit samples
// have steps of 1.
TEST(AudioEngine, AntiDenormalOffsetIsSharedByTheFrameAndTiny) {
  auto engine = make_engine();
  random_seed(7);
  for (int t = 0; t < 200; ++t) {
    float left = 0.0f, right = 0.0f;
    engine->process_sample(left, 44100.0f, t == 0, 0);
    // Read between the two calls, so the comparison below catches a second draw on channel 1.
    const float offset = engine->denormal_offset;
    EXPECT_GE(offset, 0.0f);
    EXPECT_LT(offset, 5e-10f);
    engine->process_sample(right, 44100.0f, false, 1);
    EXPECT_EQ(engine->denormal_offset, offset);
  }
}

// The worked examples of the refresh: the geometry and the delay the front
// end compensates, by input rate.
struct GeometryCase {
  float rate;
  // Input rate divided by the chain's internal rate; the output path upsamples by the same factor
  // to return to the input rate.
  int32_t decimation;
  // Block length in samples at the internal rate, which stays 4096 here whatever the decimation.
  int32_t block;
  int32_t overlap;
  int32_t hop;
  int32_t target;
  // Counted in interleaved words at the input rate: decimation x 2 channels x block. At 192000 Hz
  // that is 4 x 2 x 4096 = 32768 words, or 16384 frames.
  int32_t delay;
};

class EngineGeometry : public ::testing::TestWithParam<GeometryCase> {};

// Checks that one refresh leaves the engine, both block contexts, the input ring and the main
// output path with matching numbers. If one of them kept an older factor, blocks would be read and
// written at different lengths. For 96000 Hz the decimation is 2, so the internal rate is 48000
// and the hop is 4096 - 2048 = 2048.
TEST_P(EngineGeometry, RefreshFollowsTheDecimationRules) {
  const GeometryCase g = GetParam();
  auto engine = make_engine();
  engine->sync_engine_state(g.rate);
  EXPECT_EQ(engine->tap_upsampling, g.decimation);
  EXPECT_EQ(engine->block_size, g.block);
  EXPECT_EQ(engine->input_block_size, g.block);
  EXPECT_EQ(engine->block_overlap, g.overlap);
  EXPECT_EQ(engine->input_overlap, g.overlap);
  EXPECT_EQ(engine->input_hop, g.hop);
  EXPECT_EQ(engine->block_signal_target, g.target);
  EXPECT_EQ(engine->reported_delay, g.delay);
  EXPECT_EQ(engine->main_output_upsampling, g.decimation);
  EXPECT_EQ(engine->output_rate_factor, 1);
  EXPECT_EQ(engine->internal_rate, static_cast<int32_t>(g.rate / g.decimation));
  EXPECT_EQ(engine->chain_context->block_length, g.block);
  EXPECT_EQ(engine->chain_context->fft_order, 12);
  EXPECT_EQ(engine->chain_context->step, g.block - g.overlap);
  EXPECT_EQ(engine->file_rate_context->sample_rate, g.rate / g.decimation);
  EXPECT_EQ(engine->input_ring.decimation, g.decimation);
  EXPECT_EQ(engine->output_paths[0]->upsample_factor, g.decimation);
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineGeometry,
                         ::testing::Values(GeometryCase{44100.0f, 1, 4096, 2048, 2048, 4096, 8192},
                                           GeometryCase{48000.0f, 1, 4096, 2048, 2048, 4096, 8192},
                                           GeometryCase{96000.0f, 2, 4096, 2048, 2048, 4096, 2 * 2 * 4096},
                                           GeometryCase{192000.0f, 4, 4096, 2048, 2048, 4096, 4 * 2 * 4096}));

// The factor depends on the input rate: 48000 x 4 and 96000 x 2 both reach 192000, 32000 x 4 gives
// 128000, and 24000 stays as it is.
TEST(AudioEngine, CompositeOversamplingWithAComputedFmSignal) {
  const std::pair<float, int32_t> cases[] = {{48000.0f, 4}, {32000.0f, 4}, {24000.0f, 1}, {96000.0f, 2}};
  for (const auto& [rate, k] : cases) {
    auto engine = make_engine();
    engine->settings.fm_transmitter.enabled = 1;
    engine->configuration.calculate_fm_signal = 1;
    engine->sync_engine_state(rate);
    EXPECT_EQ(engine->composite_oversampling, k) << rate;
    EXPECT_EQ(engine->composite_rate, k * rate);
    EXPECT_EQ(engine->transmitter_rate, k * rate);
    // The main path has to undo the decimation as well as reach the composite rate, so the two
    // factors multiply, with a ceiling of 4. At 96000 Hz that is 2 x 2 = 4.
    EXPECT_EQ(engine->main_output_upsampling, std::min(4, k * engine->tap_upsampling));
    EXPECT_EQ(engine->output_from_processing, 0);
  }
}

TEST(AudioEngine, IgnoringHighFrequenciesRunsTheChainAtALowerRate) {
  auto engine = make_engine();
  engine->configuration.ignore_high_frequencies = 1;
  engine->configuration.ignore_high_frequencies_auto = 0;
  engine->configuration.ignore_high_frequencies_above = 16000.0f;
  engine->sync_engine_state(44100.0f);
  // Input and chain blocks must span the same time in whole samples, so the internal rate has to
  // divide 44100 x 4096 = 180633600. A rate of 32256, for example, would pair 5600 input samples
  // with 4096 chain samples.
  const int64_t product = 44100LL * 4096;
  // At least twice the 16000 Hz limit, so the band that is kept still fits below half the internal
  // rate.
  EXPECT_GE(engine->internal_rate, 32000);
  EXPECT_EQ(product % engine->internal_rate, 0);
  EXPECT_EQ(engine->input_block_size, product / engine->internal_rate);
  EXPECT_EQ(engine->block_size, 4096);
  EXPECT_EQ(engine->rate_match_factor, 0.99f);
  // The overlap scaled to the input rate is input_block_size x block_overlap / 4096. Divisibility
  // by 8 x 4096 makes that a whole number and a multiple of 8.
  EXPECT_EQ((static_cast<int64_t>(engine->input_block_size) * engine->block_overlap) % (8 * 4096), 0);
  EXPECT_EQ(engine->reported_delay, 2 * engine->input_block_size);
}

// Quality 0 is below the setting's range and counts as 0.2: 16 x trunc(128 x
// 0.2) = 400, already a multiple of 8.
TEST(AudioEngine, QualityZeroCountsAsTheLowestQuality) {
  auto engine = make_engine();
  engine->configuration.quality = 0.0f;
  engine->sync_engine_state(44100.0f);
  EXPECT_EQ(engine->block_overlap, 400);
  EXPECT_EQ(engine->input_hop, 4096 - 400);
}

// Everything gated off: the engine hands back the input `reported_delay`
// words later, within a few LSB (bit-exact for 16-bit input at 44.1 kHz).
class EnginePassThrough : public ::testing::TestWithParam<float> {};

TEST_P(EnginePassThrough, OutputIsTheDelayedInput) {
  const float rate = GetParam();
  auto engine = make_engine();
  // Three blocks at the largest decimation, 4 x 4096 input frames each, plus a remainder. At
  // 192000 Hz this leaves 104304 - 49152 = 55152 words to compare after the delay and the skipped
  // start.
  const int frames = 3 * 4 * 4096 + 3000;
  const std::vector<float> out =
      run_frames(*engine, rate, 0, frames, [rate](int t, int c) { return test_tone(t, c, rate); });
  const int delay = engine->reported_delay;
  // An even delay keeps left on left and right on right; with an odd one every output word would
  // come from the other channel.
  ASSERT_EQ(delay % 2, 0);
  // Skip the first block after the delay (it follows the silent start).
  double worst = 0.0;
  for (int w = delay + 16384; w < 2 * frames; ++w) {
    // The word index splits into frame (source / 2) and channel (source % 2), so the test tone can
    // be computed again without storing the input.
    const int source = w - delay;
    worst = std::max(worst, static_cast<double>(std::fabs(out[w] - test_tone(source / 2, source % 2, rate))));
  }
  // At 44100 and 48000 Hz the decimation is 1 and the limit is tight. 96000 and 192000 Hz go down
  // and up again by 2 or 4, and that resampling is allowed an error of up to 3 units of the 16-bit
  // scale.
  EXPECT_LT(worst, rate < 63000.0f ? 0.01 : 3.0) << "delay " << delay;
}

INSTANTIATE_TEST_SUITE_P(Rates, EnginePassThrough, ::testing::Values(44100.0f, 48000.0f, 96000.0f, 192000.0f));

TEST(AudioEngine, BlocksRunOnTheLastChannelOfTheFrameThatCompletesTheStep) {
  auto engine = make_engine();
  int blocks = 0;
  for (int t = 0; t < 3 * 2048; ++t)
    for (int c = 0; c < 2; ++c) {
      float v = 0.0f;
      // The flag is raised every 2048 words, which is half a hop and falls on channel 0. A block
      // run tied to the flag instead of the frame count would fail the channel check below.
      engine->process_sample(v, 44100.0f, (2 * t + c) % 2048 == 0, c);
      // A block run restarts the read position; otherwise it only advances.
      const bool block_ran = engine->output_read_pos == 0;
      // The first frame is left out because a read position of 0 there need not mean that a block
      // ran. The three runs are then expected at t = 2047, 4095 and 6143.
      if (block_ran && t > 0) {
        ++blocks;
        EXPECT_EQ(c, 1) << t;
        EXPECT_EQ((t + 1) % 2048, 0) << t;
      }
    }
  EXPECT_EQ(blocks, 3);
}

// The raw tap sits before the gain and the gained tap after it. With a level of 2 and an input of
// 1000 the gained tap stores 2000 / 2 = 1000; in a later loudness pass the gain is left out and it
// stores 500.
TEST(AudioEngine, InputGainsApplyExceptInLaterR128Passes) {
  for (RunMode::Pass mode : {RunMode::kFirstLoudnessPass, RunMode::kLaterLoudnessPass, RunMode::kNormal}) {
    auto engine = make_engine();
    engine->run_mode = mode;
    engine->configuration.input_level = 2.0f;
    float v = 1000.0f;
    engine->process_sample(v, 44100.0f, true, 0);
    const AudioTap& gained = engine->taps->tap(AudioTapSet::kGainedInput);
    // Taps store half the value.
    EXPECT_EQ(gained.sample(0), mode == RunMode::kLaterLoudnessPass ? 500 : 1000) << mode;
    EXPECT_EQ(engine->taps->tap(AudioTapSet::kRawInput).sample(0), 500);
  }
}

TEST(AudioEngine, AGainBelowZeroDecibelsLastsUntilTheFirstBlock) {
  auto engine = make_engine();
  engine->configuration.input_level = 0.5f;
  // One frame short of the hop, so the gain is in use but no block has run to cancel it.
  run_frames(*engine, 44100.0f, 0, 2047, [](int, int) { return 100.0f; });
  EXPECT_EQ(engine->input_gains[0], 0.5f);
  // Frame 2048 completes the block, which puts the configured level back to 1. The start position
  // is given in words, 2 x 2047, so that the frames continue without a gap.
  run_frames(*engine, 44100.0f, 2 * 2047, 1, [](int, int) { return 100.0f; });
  EXPECT_EQ(engine->configuration.input_level, 1.0f);
  // The gain in use is a copy made at a refresh, so it follows the configured level only after
  // some more audio, not at the moment the block resets it.
  run_frames(*engine, 44100.0f, 2 * 2048, 1024, [](int, int) { return 100.0f; });
  EXPECT_EQ(engine->input_gains[0], 1.0f) << "the next refresh lifts it";
}

TEST(AudioEngine, FirstR128PassScalesTheOutputBy1Over128) {
  auto reference = make_engine();
  auto scaled = make_engine();
  scaled->run_mode = RunMode::kFirstLoudnessPass;
  auto tone = [](int t, int c) { return test_tone(t, c, 44100.0f); };
  const std::vector<float> a = run_frames(*reference, 44100.0f, 0, 12000, tone);
  const std::vector<float> b = run_frames(*scaled, 44100.0f, 0, 12000, tone);
  // Words before 8192 are the silent delay and would match trivially. After it a reference word of
  // 1000 has to appear as 7.8125.
  for (size_t i = 8192; i < a.size(); ++i) ASSERT_NEAR(b[i], a[i] * 0.0078125f, 1e-4f) << i;
}

TEST(AudioEngine, PostAmplifierScalesTheBlockExceptInLaterR128Passes) {
  auto tone = [](int t, int c) { return test_tone(t, c, 44100.0f); };
  for (RunMode::Pass mode : {RunMode::kNormal, RunMode::kLaterLoudnessPass}) {
    auto engine = make_engine();
    engine->run_mode = mode;
    engine->engine_settings.post_amplifier = 2.0f;
    const std::vector<float> out = run_frames(*engine, 44100.0f, 0, 12000, tone);
    // Starts one hop (4096 words) after the delay of 8192, past the first block that follows the
    // silent start.
    for (int w = 8192 + 4096; w < 24000; ++w) {
      const int s = w - 8192;
      // The clipper's transforms add rounding of some parts per million.
      ASSERT_NEAR(out[w], (mode == RunMode::kNormal ? 2.0f : 1.0f) * tone(s / 2, s % 2), 0.25f) << mode << " " << w;
    }
  }
}

// A computed FM signal puts the main path at the composite rate; the output
// words still carry the programme, as the path at the input rate delivers it.
TEST(AudioEngine, ComputedFmSignalKeepsTheProgrammeInTheOutput) {
  // The reference has the transmitter enabled too, so the only setting that differs between the
  // two engines is the computed FM signal.
  auto reference = make_engine();
  reference->settings.fm_transmitter.enabled = 1;
  auto engine = make_engine();
  engine->settings.fm_transmitter.enabled = 1;
  engine->configuration.calculate_fm_signal = 1;
  auto tone = [](int t, int c) { return test_tone(t, c, 44100.0f); };
  const std::vector<float> expected = run_frames(*reference, 44100.0f, 0, 20000, tone);
  const std::vector<float> out = run_frames(*engine, 44100.0f, 0, 20000, tone);
  ASSERT_EQ(engine->main_output_upsampling, 4);
  ASSERT_EQ(engine->output_from_processing, 0);
  EXPECT_EQ(engine->reported_delay, reference->reported_delay);
  ASSERT_EQ(out.size(), expected.size());
  double worst = 0.0, energy = 0.0;
  for (size_t w = 0; w < out.size(); ++w) {
    ASSERT_TRUE(std::isfinite(out[w])) << w;
    worst = std::max(worst, static_cast<double>(std::fabs(out[w] - expected[w])));
    energy += static_cast<double>(out[w]) * out[w];
  }
  // Two silent outputs would also agree, so the comparison counts only if there is sound in them.
  EXPECT_GT(energy, 0.0);
  EXPECT_LT(worst, 0.5) << "same samples at the same positions";
  // The main path still runs; the fourth follows the refresh but never runs.
  EXPECT_NE(engine->output_paths[0]->block_counter, 0);
  EXPECT_EQ(engine->idle_output_path->channels, engine->output_paths[0]->channels);
  EXPECT_EQ(engine->output_paths[0]->block_done, 1);
  EXPECT_EQ(engine->idle_output_path->block_done, 0);
}

TEST(AudioEngine, EnabledSideChannelReplacesItsPlaneByNoise) {
  auto engine = make_engine();
  engine->engine_settings.sca_channel1_enabled = 1;
  // 4096 frames are two hops and fill one whole block, so no sample of the plane is left over from
  // construction.
  run_frames(*engine, 44100.0f, 0, 4096, [](int, int) { return 20000.0f; });
  // The fetched plane holds noise below 5e-10; the chain adds its own
  // anti-denormal noise of the same size.
  for (int i = 0; i < engine->input_block_size; ++i) {
    ASSERT_GE(engine->block_planes[i], 0.0f);
    // Twice the 5e-10 limit of a single offset: the noise written at the input plus the chain's
    // own.
    ASSERT_LT(engine->block_planes[i], 1e-9f);
  }
  EXPECT_GT(engine->block_planes[AudioEngine::kPlaneStride + 2048], 1000.0f) << "channel 2 keeps its audio";
}

TEST(AudioEngine, HandOverGatesAndLevels) {
  auto engine = make_engine();
  engine->sync_engine_state(44100.0f);
  ProcessingChain& chain = *engine->chain;
  FmTransmitterSettings& fm = engine->settings.fm_transmitter;
  fm.pilot_volume = 9.0f;
  fm.rds_volume = 4.5f;
  engine->hand_over_settings(chain, *engine->chain_context);
  // The expected value is the root of the sum of squares of the two volumes taken as percentages:
  // sqrt(0.09² + 0.045²) = sqrt(0.010125) = 0.10062. A plain sum would give 0.135.
  EXPECT_NEAR(chain.clipper.composite_headroom, 0.10062f, 1e-5f);
  EXPECT_EQ(chain.block_length, 4096);
  EXPECT_EQ(chain.context_step, 2048);

  // The delossifier needs order 12; the phase rotator runs early, late or
  // through the impulse response by latency.
  engine->settings.delossifier.enabled = 1;
  engine->settings.phase_rotator.enabled = 1;
  struct Case {
    int32_t order;
    uint8_t early;
    uint8_t dl, pr_early, pr_late, impulse;
  };
  // Order 12 with the early flag uses the FFT filter, order 11 without it the late rotator. At
  // order 10 the flag is set but has no effect, and the impulse response takes over, so exactly
  // one of the three is on in each row.
  const Case cases[] = {{12, 1, 1, 1, 0, 0}, {11, 0, 0, 0, 1, 0}, {10, 1, 0, 0, 0, 1}};
  for (const Case& c : cases) {
    engine->configuration.latency_order = c.order;
    engine->engine_settings.phase_rotator_early = c.early;
    // The new order reaches the block context only through a refresh, so this has to come before
    // the hand-over.
    engine->sync_engine_state(44100.0f);
    engine->hand_over_settings(chain, *engine->chain_context);
    EXPECT_EQ(chain.repair.dl_on, c.dl) << c.order;
    EXPECT_EQ(chain.filters.pr_fft_filter_on, c.pr_early) << c.order;
    EXPECT_EQ(chain.filters.phase_rotator_late_on, c.pr_late) << c.order;
    EXPECT_EQ(chain.filters.ii_impulse_on, c.impulse) << c.order;
    EXPECT_EQ(chain.repair.declip_option_b, c.impulse) << c.order;
  }

  // Asymmetry: a strength below 1 is raised to 1.
  AmTransmitterSettings& am = engine->settings.am_transmitter;
  am.am_enabled = 1;
  am.asymmetry_enabled = 1;
  am.asymmetry_direction = 1;
  am.asymmetry_strength = 0.5f;
  am.headroom_volume_reduction = 0.8f;
  engine->sync_engine_state(44100.0f);
  engine->hand_over_settings(chain, *engine->chain_context);
  // With the strength raised from 0.5 to 1 both gains are 1, so neither polarity is scaled. The
  // third gain is the headroom reduction of 0.8, passed on unchanged.
  EXPECT_EQ(chain.clipper.asymmetry_gain_a, 1.0f);
  EXPECT_EQ(chain.clipper.asymmetry_gain_b, 1.0f);
  EXPECT_EQ(chain.clipper.asymmetry_gain_c, 0.8f);
  EXPECT_EQ(chain.output.am_active, 1);
}

TEST(AudioEngine, OverdriveLeavesLimiterOversamplingToTheTapsAndTheSetting) {
  auto engine = make_engine();
  FmTransmitterSettings& fm = engine->settings.fm_transmitter;
  fm.enabled = 1;
  fm.stereo_encoder = 1;
  engine->configuration.calculate_fm_signal = 1;
  engine->engine_settings.fm_overdrive_volume = 1.5f;
  // Whatever the refresh writes to stderr is captured and dropped to keep the test log short; the
  // text is not checked.
  testing::internal::CaptureStderr();
  engine->sync_engine_state(44100.0f);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(engine->fm_overdrive_active, 1);
  engine->hand_over_settings(*engine->chain, *engine->chain_context);
  EXPECT_EQ(engine->chain->clipper.limiter_oversample_on, 0);
  // The combined flag stays on for the FM signal although the oversampling switch is off, so the
  // two must not be treated as one.
  EXPECT_EQ(engine->chain->clipper.limiter_fm_or_oversampled, 1);
  // The user's setting alone turns the oversampling on, with the overdrive still active.
  engine->engine_settings.oversample_limiters = 1;
  engine->sync_engine_state(44100.0f);
  engine->hand_over_settings(*engine->chain, *engine->chain_context);
  EXPECT_EQ(engine->chain->clipper.limiter_oversample_on, 1);
}

TEST(AudioEngine, ProcessorCountIsReadAsText) {
  auto engine = make_engine();
  struct Case {
    const char* value;
    uint8_t more_than_one, more_than_two, auto_refresh;
  };
  // Only the exact texts "1" and "2" mean one or two processors. "01" equals neither and so counts
  // as more than two, as "8" does; a numeric parse would break that row.
  const Case cases[] = {{"1", 0, 0, 1}, {"2", 1, 0, 1}, {"8", 1, 1, 0}, {"01", 1, 1, 0}};
  for (const Case& c : cases) {
    engine->apply_processor_count(c.value);
    EXPECT_EQ(engine->more_than_one_processor, c.more_than_one) << c.value;
    EXPECT_EQ(engine->more_than_two_processors, c.more_than_two);
    EXPECT_EQ(engine->configuration.screen_refresh_auto, c.auto_refresh);
  }
  // At start-up the machine's own count answers, whatever the environment
  // says (NUMBER_OF_PROCESSORS is another system's variable).
  test::ScopedEnvironment processors("NUMBER_OF_PROCESSORS", "1");
  // The processors this process may run on, not the machine's total.
  const int32_t cores = processor_count();
  // Construction already leaves this at 1, so it is cleared first; the 1 expected below can then
  // only come from loading the environment.
  engine->refresh_pending = 0;
  engine->load_startup_environment();
  EXPECT_EQ(engine->more_than_one_processor, cores > 1 ? 1 : 0);
  EXPECT_EQ(engine->more_than_two_processors, cores > 2 ? 1 : 0);
  EXPECT_EQ(engine->refresh_pending, 1);
}

// Settings files can hold anything: whatever becomes a geometry, an index or
// a loop count stays inside the buffers (the sanitizer builds check it).
TEST(AudioEngine, AbsurdSettingsKeepTheGeometryInsideTheBuffers) {
  // The lists are read at different offsets, so over the seven rounds each float setting takes
  // each of these values and both integer settings take all six of theirs, in changing
  // combinations.
  const float absurd[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, -5.0f, 0.0f};
  const int32_t absurd_ints[] = {INT_MIN, -1, 0, 13, 100, INT_MAX};
  for (int i = 0; i < 7; ++i) {
    auto engine = make_engine();
    EngineConfiguration& config = engine->configuration;
    config.latency_order = absurd_ints[i % 6];
    config.quality = absurd[i];
    // On in the odd rounds, while the automatic choice is on in rounds 0, 3 and 6. Rounds 1 and 5
    // therefore use the manual limit, with -1e30 and infinity.
    config.ignore_high_frequencies = i % 2;
    config.ignore_high_frequencies_auto = i % 3 == 0;
    config.ignore_high_frequencies_above = absurd[(i + 3) % 7];
    config.input_balance = absurd[(i + 1) % 7];
    engine->engine_settings.sca_lowpass_frequency = absurd[(i + 2) % 7];
    engine->engine_settings.sca_channel1_frequency = absurd[(i + 4) % 7];
    engine->settings.low_latency.look_ahead = absurd_ints[(i + 2) % 6];
    engine->settings.phase_rotator.enabled = 1;
    engine->chain->output.output_lowpass_in_use = absurd[(i + 5) % 7];
    // Three times the largest input block, so blocks really run with the geometry and do not just
    // have it computed.
    run_frames(*engine, 44100.0f, 0, 3 * 6144, [](int t, int c) { return test_tone(t, c, 44100.0f); });
    EXPECT_GE(engine->block_size, 512) << i;
    EXPECT_LE(engine->block_size, 4096) << i;
    EXPECT_LE(engine->input_block_size, 6144) << i;
    // An overlap of at most half the block means that a sample belongs to no more than two blocks.
    EXPECT_LE(2 * engine->block_overlap, engine->block_size) << i;
    // A hop of 0 would never move the input forward.
    EXPECT_GT(engine->input_hop, 0) << i;
    EXPECT_GT(engine->reported_delay, 0) << i;
    EXPECT_EQ(engine->reported_delay % 2, 0) << i;
  }
}

// A rate of zero, a negative one and extremes at both ends have to give a usable hop. Getting
// through the 6000 frames is the other half of the test; the output values are not compared.
TEST(AudioEngine, AbsurdSampleRatesDoNotBreakTheEngine) {
  for (float rate : {0.0f, -44100.0f, 1.0f, 200.0f, 1e9f}) {
    auto engine = make_engine();
    run_frames(*engine, rate, 0, 6000, [](int t, int) { return static_cast<float>(t % 100); });
    EXPECT_GT(engine->input_hop, 0) << rate;
  }
}

TEST(AudioEngine, DefaultsResetAndAgcStartGain) {
  auto engine = make_engine();
  engine->engine_settings.sca_channel1_volume = 3.0f;
  engine->engine_settings.post_amplifier = 4.0f;
  engine->settings.fm_transmitter.rds_encoder = 1;
  engine->stream_output.delay_enabled = true;
  // The partial reset has to come first: a full one would already have cleared the values that the
  // partial one is expected to leave alone.
  engine->reset_settings_defaults(false);
  EXPECT_EQ(engine->engine_settings.post_amplifier, 1.0f);
  EXPECT_EQ(engine->engine_settings.sca_channel1_volume, 3.0f) << "full reset only";
  EXPECT_EQ(engine->settings.fm_transmitter.rds_encoder, 1);
  EXPECT_TRUE(engine->stream_output.delay_enabled);
  engine->reset_settings_defaults(true);
  EXPECT_EQ(engine->engine_settings.sca_channel1_volume, 10.0f);
  EXPECT_FALSE(engine->stream_output.delay_enabled);
  engine->update_agc_startup_gain();  // reaches the chain's AGC without failing
}

// The output taps hold the last block of the path results at half
// amplitude: tap 16 the main output, taps 10 and 12 the second and third
// paths.
TEST(AudioEngine, OutputTapsHoldTheLastBlockOfThePaths) {
  auto engine = make_engine();
  run_frames(*engine, 44100.0f, 0, 12000, [](int t, int c) { return test_tone(t, c, 44100.0f); });
  // One hop at the output path's own rate, which is what a single block adds to each tap.
  const int32_t count = engine->input_hop * engine->main_output_upsampling;
  ASSERT_GT(count, 0);
  struct Case {
    int tap;
    const float* plane;
  };
  const Case cases[] = {{AudioTapSet::kOutputTap, engine->main_result_oversampled},
                        {10, engine->tap1_result},
                        {12, engine->tap2_result}};
  bool any_sound = false;
  for (const Case& c : cases) {
    const AudioTap& tap = engine->taps->tap(c.tap);
    for (int32_t i = 0; i < count; ++i) {
      // The tap is a ring, so the start of the last block can lie before index 0. C++ keeps the
      // sign of a remainder, hence the second modulo: with a capacity of 4096, a write position of
      // 10 and a count of 2048, i = 0 gives -2038 and then 2058.
      const int32_t at = ((tap.write_pos - count + i) % tap.capacity + tap.capacity) % tap.capacity;
      // Clamped before the cast because converting a float outside the int16_t range is undefined.
      // The cast then cuts toward zero, so 0.75 is stored as 0.
      const float half = std::clamp(0.5f * c.plane[i], -32768.0f, 32767.0f);
      ASSERT_EQ(tap.sample(at), static_cast<int16_t>(half)) << c.tap << " " << i;
      any_sound |= tap.sample(at) != 0;
    }
  }
  // Guards against a pass in which taps and planes hold nothing but zeros.
  EXPECT_TRUE(any_sound);
}

// With the doubling flag the composite in channel 0 goes to the monitor at
// twice its level on both channels; without it the planes stay. Before path
// 1 runs, the calibration test levels are put back to their neutral values.
TEST(AudioEngine, MonitorDoublingAndTestLevels) {
  auto engine = make_engine();
  run_frames(*engine, 44100.0f, 0, 9000, [](int t, int c) { return test_tone(t, c, 44100.0f); });
  OutputBandFilter& band = *engine->output_paths[0]->band_filter;
  EXPECT_EQ(band.test_level_positive, 1.0f);
  EXPECT_EQ(band.test_scale_on, 0);

  MpxEncoder& mpx = *engine->chain->output.mpx_encoder;
  const int32_t stride = OutputStage::kWidePlaneStride;
  for (uint8_t doubling : {0, 1}) {
    // The planes are filled again for each flag value, since the call changes them in place. The
    // 7s in channel 1 show whether it was overwritten: with doubling it must become a copy of the
    // doubled channel 0, 200 and -100.
    for (float* plane : {engine->main_result, engine->main_result_oversampled}) {
      plane[0] = 100.0f;
      plane[1] = -50.0f;
      plane[stride] = 7.0f;
      plane[stride + 1] = 7.0f;
    }
    mpx.monitor_doubling = doubling;
    engine->update_output_monitor(2, 2, 2, &mpx);
    for (const float* plane : {engine->main_result, engine->main_result_oversampled}) {
      EXPECT_EQ(plane[0], doubling ? 200.0f : 100.0f);
      EXPECT_EQ(plane[1], doubling ? -100.0f : -50.0f);
      EXPECT_EQ(plane[stride], doubling ? 200.0f : 7.0f);
      EXPECT_EQ(plane[stride + 1], doubling ? -100.0f : 7.0f);
    }
  }
}

}  // namespace
}  // namespace kalvora
