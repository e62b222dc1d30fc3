// The level stages switched on through the settings, end to end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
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
  engine.settings.bass_protection.clip_level = 50.0f;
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

// The chains the stages are measured against: the same settings without the
// stage.
void default_chain(AudioEngine&) {}
void fm_chain(AudioEngine& engine) {
  engine.settings.fm_transmitter.enabled = 1;
  engine.settings.fm_transmitter.stereo_encoder = 1;
}
void extra_loudness_chain(AudioEngine& engine) { engine.engine_settings.extra_loudness_enabled = 1; }
void preemphasis_chain(AudioEngine& engine) {
  fm_chain(engine);
  extra_loudness_chain(engine);
  engine.settings.fm_transmitter.pre_emphasize = 1;
}

// Music as 16-bit words: peaks clipped at full scale, -10.8 LUFS; and 23 dB
// down, -33.7 LUFS, under every stage's threshold.
constexpr double kLoud = 1.4;
constexpr double kQuiet = 0.1;

enum class Band { kAll, kBass, kHighs, kSide };

// Level over the second half, in a band: below 150 Hz, above 5 kHz (two
// one-pole sections each), all, or the side signal (L - R) / 2.
double band_level(const std::vector<float>& x, Band band) {
  if (band == Band::kSide) {
    double sum = 0.0;
    for (size_t i = x.size() / 2 & ~size_t{1}; i + 1 < x.size(); i += 2)
      sum += 0.25 * (double(x[i]) - x[i + 1]) * (double(x[i]) - x[i + 1]);
    return std::sqrt(sum / static_cast<double>((x.size() - x.size() / 2) / 2));
  }
  const double cutoff = band == Band::kBass ? 150.0 : 5000.0;
  const double a = std::exp(-2.0 * M_PI * cutoff / 44100.0);
  double first[2] = {0.0, 0.0};
  double second[2] = {0.0, 0.0};
  double sum = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const size_t c = i % 2;
    first[c] = (1.0 - a) * x[i] + a * first[c];
    second[c] = (1.0 - a) * first[c] + a * second[c];
    const double y = band == Band::kAll ? x[i] : band == Band::kBass ? second[c] : x[i] - second[c];
    if (i >= x.size() / 2) sum += y * y;
  }
  return std::sqrt(sum / static_cast<double>(x.size() - x.size() / 2));
}

std::vector<float> run_level_music(void (*configure)(AudioEngine&), double gain) {
  auto engine = std::make_unique<AudioEngine>();
  configure(*engine);
  const int rate = 44100;
  const std::vector<float> input = test::to_float(test::to_pcm16(test::scaled(test::music_like(1.5, rate), gain)));
  const int frames = static_cast<int>(input.size() / 2);
  std::vector<float> out = test::run_frames(*engine, rate, 0, frames, [&](int t, int c) { return input[2 * t + c]; });
  EXPECT_EQ(out.size(), input.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(std::isfinite(out[i])) << i;
  return out;
}

// Each reference chain runs once per level for all the cases.
const std::vector<float>& reference_output(void (*reference)(AudioEngine&), double gain) {
  static std::map<std::pair<void (*)(AudioEngine&), double>, std::vector<float>> outputs;
  auto [it, fresh] = outputs.try_emplace({reference, gain});
  if (fresh) it->second = run_level_music(reference, gain);
  return it->second;
}

struct GainRange {
  double low, high;  // dB over the reference chain
};

struct LevelCase {
  const char* name;
  void (*switch_on)(AudioEngine&);
  void (*reference)(AudioEngine&);
  Band band;  // where the stage works
  GainRange loud, quiet;
  // A band the stage leaves alone at both levels (within 0.1 dB), or kAll
  // for none.
  Band untouched = Band::kAll;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelStagesEngineTest : public ::testing::TestWithParam<LevelCase> {};

// What each stage is for, measured on loud and quiet music against the same
// chain without it: limiters and compressors pull loud music down and leave
// quiet music alone, the bass stages act on the bass only.
TEST_P(LevelStagesEngineTest, LoudAndQuietMusicThroughTheStage) {
  const LevelCase& c = GetParam();
  for (double level : {kLoud, kQuiet}) {
    const bool loud = level == kLoud;
    SCOPED_TRACE(loud ? "loud" : "quiet");
    const std::vector<float> out = run_level_music(c.switch_on, level);
    const std::vector<float>& reference = reference_output(c.reference, level);
    auto gain_db = [&](Band band) { return 20.0 * std::log10(band_level(out, band) / band_level(reference, band)); };
    const GainRange& range = loud ? c.loud : c.quiet;
    const double gain = gain_db(c.band);
    EXPECT_GE(gain, range.low);
    EXPECT_LE(gain, range.high);
    if (c.untouched != Band::kAll) {
      EXPECT_NEAR(gain_db(c.untouched), 0.0, 0.1) << "the band it leaves alone";
    }
  }
}

// Where a split stage's band begins and ends (the level each settles to
// against its target: tests/dsp/agc/level_stage_targets_test.cpp). The
// stage splits each block (N = 4096 samples at 44.1 kHz) by the FFT band
// filter's crossover: weight 1 below bin start = trunc(lower x N / fs), a
// straight fade to 0 at bin stop = trunc(upper x N / fs), 0 from there up.
// A loud tone inside the worked band drives the stage's gain G; quiet tones
// on bins around both corners then come out at 1 - v (1 - G), v being their
// share of the worked band, measured against the same chain without the
// stage. The tones sit a few bins from each corner, clear of the block
// window's spread, where a corner a few per cent off moves v by 3 to 10 %:
// three bins of the bass AGC's ten-bin fade (150 to 250 Hz), ten of the
// de-esser's 372 (4 to 8 kHz).
constexpr double kEdgeRate = 44100.0;
constexpr int32_t kEdgeBlock = 4096;

struct EdgeCase {
  const char* name;
  void (*switch_on)(AudioEngine&);
  void (*reference)(AudioEngine&);
  double lower_hz, upper_hz;  // the crossover's corners
  bool works_low;             // the band below the crossover is the one limited
  int32_t probe_distance;     // bins from each corner to the tones beside it
  int32_t driver_bin;         // the loud tone, well inside the worked band
  double driver_amplitude;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// Low-band weight of bin k under the crossover (the filter steps the fade in
// double and keeps floats; double throughout is as near as these checks need).
double low_band_weight(const EdgeCase& c, int32_t k) {
  const int32_t start = static_cast<int32_t>(c.lower_hz * kEdgeBlock / kEdgeRate);
  const int32_t stop = static_cast<int32_t>(c.upper_hz * kEdgeBlock / kEdgeRate);
  if (k < start) return 1.0;
  if (k >= stop) return 0.0;
  return 1.0 - (k - start) / (stop - start + 0.00001);
}

double worked_share(const EdgeCase& c, int32_t k) {
  const double low = low_band_weight(c, k);
  return c.works_low ? low : 1.0 - low;
}

// The probe bins: just outside and inside each corner.
std::vector<int32_t> probe_bins(const EdgeCase& c) {
  const int32_t start = static_cast<int32_t>(c.lower_hz * kEdgeBlock / kEdgeRate);
  const int32_t stop = static_cast<int32_t>(c.upper_hz * kEdgeBlock / kEdgeRate);
  const int32_t d = c.probe_distance;
  return {start - d, start + d, stop - d, stop + d};
}

// Amplitude of bin k (of a 4096-sample block) in channel 0 over the last
// five blocks' worth of interleaved output, a whole number of periods.
double edge_bin_amplitude(const std::vector<float>& x, int32_t k) {
  const size_t frames = x.size() / 2;
  const size_t length = 5 * kEdgeBlock;
  double re = 0.0, im = 0.0;
  for (size_t t = frames - length; t < frames; ++t) {
    const double phase = 2.0 * M_PI * k * static_cast<double>(t % kEdgeBlock) / kEdgeBlock;
    re += x[2 * t] * std::cos(phase);
    im += x[2 * t] * std::sin(phase);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(length);
}

class LevelStageEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(LevelStageEdges, TonesBesideEachCornerTakeTheirShareOfTheGain) {
  const EdgeCase& c = GetParam();
  const std::vector<int32_t> probes = probe_bins(c);
  const int frames = static_cast<int>(1.5 * kEdgeRate);
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    double x = c.driver_amplitude * std::sin(2.0 * M_PI * c.driver_bin * t / kEdgeBlock);
    for (size_t p = 0; p < probes.size(); ++p)
      x += 300.0 * std::sin(2.0 * M_PI * probes[p] * t / kEdgeBlock + 0.9 * static_cast<double>(p + 1));
    input[2 * t] = input[2 * t + 1] = static_cast<float>(std::round(x));
  }
  auto run = [&](void (*configure)(AudioEngine&)) {
    auto engine = std::make_unique<AudioEngine>();
    configure(*engine);
    std::vector<float> out = test::run_frames(*engine, static_cast<float>(kEdgeRate), 0, frames,
                                              [&](int t, int ch) { return input[2 * t + ch]; });
    EXPECT_EQ(engine->chain->block_length, kEdgeBlock);
    return out;
  };
  const std::vector<float> out = run(c.switch_on);
  const std::vector<float> reference = run(c.reference);

  const double driver_in = edge_bin_amplitude(reference, c.driver_bin);
  const double driver_out = edge_bin_amplitude(out, c.driver_bin);
  ASSERT_GT(driver_in, 0.9 * c.driver_amplitude) << "the chain without the stage passes the driver";
  const double g = driver_out / driver_in;
  ASSERT_LT(g, 0.8) << "the driver engages the stage";
  for (const int32_t k : probes) {
    SCOPED_TRACE(::testing::Message() << "bin " << k << " (" << k * kEdgeRate / kEdgeBlock << " Hz)");
    const double v = worked_share(c, k);
    const double gain = edge_bin_amplitude(out, k) / edge_bin_amplitude(reference, k);
    EXPECT_NEAR(gain, 1.0 - v * (1.0 - g), 0.005) << "share of the worked band " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, LevelStageEdges,
    ::testing::Values(EdgeCase{"bass_agc", &switch_bass_agc_on, &default_chain, 150.0, 250.0, true, 3, 6, 24000.0},
                      EdgeCase{"de_esser", &switch_de_esser_on, &extra_loudness_chain, 4000.0, 8000.0, false, 10, 930,
                               8000.0}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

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

// The ranges hold what each stage is for with a margin around what it does
// today. The AGC moves its gain slowly: the loud music sits at its target, so
// within 1.5 s it is held where it is, and quiet music is not pulled down. In matrix mode the side signal is scaled
// by the stereo reduction (0.5) before the pre-clip spectral limit against
// the unprocessed block, which lets some of it back: 5.4 dB down, not 6.
INSTANTIATE_TEST_SUITE_P(
    Stages, LevelStagesEngineTest,
    ::testing::Values(
        LevelCase{"bs412", &switch_bs412_on, &fm_chain, Band::kAll, {-99, -1.5}, {-0.1, 0.1}},
        LevelCase{"bass_agc", &switch_bass_agc_on, &default_chain, Band::kBass, {-99, -0.6}, {-0.05, 0.05},
                  Band::kHighs},
        LevelCase{"singleband_rms", &switch_singleband_rms_on, &default_chain, Band::kAll, {-99, -0.4}, {-0.05, 0.05}},
        // Quiet music takes the release target, 1.5 (+3.52 dB); loud bass
        // drives the peaks into the 32767 limit.
        LevelCase{"singleband_compressor", &switch_singleband_compressor_on, &default_chain, Band::kBass, {0, 3.45},
                  {3.47, 3.57}},
        LevelCase{"de_esser", &switch_de_esser_on, &extra_loudness_chain, Band::kHighs, {-99, -0.15}, {-0.05, 0.05},
                  Band::kBass},
        LevelCase{"bass_boost", &switch_bass_boost_on, &default_chain, Band::kBass, {0.8, 1.5}, {0.8, 1.5}, Band::kHighs},
        // The deep bass boost lifts quiet bass; loud bass is clipped at the
        // ceiling (half of full scale here).
        LevelCase{"bass_protection", &switch_bass_protection_on, &extra_loudness_chain, Band::kBass, {-3, -0.5},
                  {0.9, 1.5}, Band::kHighs},
        LevelCase{"preemphasis_stages", &switch_preemphasis_stages_on, &preemphasis_chain, Band::kAll, {-99, -1.5},
                  {-0.1, 0.1}},
        LevelCase{"agc", &switch_agc_on, &default_chain, Band::kAll, {-0.2, 0.02}, {-0.05, 0.05}},
        LevelCase{"agc_matrix", &switch_agc_matrix_on, &default_chain, Band::kSide, {-7, -4}, {-7, -4}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalvora
