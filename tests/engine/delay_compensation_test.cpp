// The delay the engine reports is the delay its stages add: with the first
// `reported_delay` words dropped, as the front end drops them, the output
// lines up with the input for each stage that delays the whole signal, at
// the chain's own rate, a decimated rate and a reduced internal rate.

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "settings/filter_group_settings.h"
#include "support/band_lag.h"
#include "support/intended_phase.h"
#include "support/signals.h"

namespace kalvora {
namespace {

struct DelayCase {
  const char* name;
  int rate;
  void (*configure)(AudioEngine&);
  // Expected lag (samples) in 1 to 8 kHz and in 120 to 500 Hz; none where a
  // stage moves the band's phase on purpose.
  std::optional<double> high_band_lag;
  std::optional<double> low_band_lag;
};

void PrintTo(const DelayCase& c, std::ostream* out) { *out << c.name; }

// Runs noise through a fresh engine on a thread of its own (flush to zero on,
// as the front end's processing thread) and returns the output with the
// reported delay dropped: as many words as came in.
template <class Configure>
std::vector<float> aligned_output(const std::vector<float>& input, int input_rate, Configure&& configure) {
  init_fft_tables();
  std::vector<float> output;
  std::thread runner([&] {
    enable_flush_to_zero();
    auto engine = std::make_unique<AudioEngine>();
    configure(*engine);
    random_seed(1);
    const float rate = static_cast<float>(input_rate);
    std::vector<float> words;
    words.reserve(input.size() * 2);
    for (size_t word = 0; words.size() < input.size() + static_cast<size_t>(engine->reported_delay); ++word) {
      float value = word < input.size() ? input[word] : 0.0f;
      engine->process_sample(value, rate, word % 2048 == 0, static_cast<int32_t>(word % 2));
      words.push_back(value);
    }
    output.assign(words.begin() + engine->reported_delay, words.begin() + engine->reported_delay + input.size());
  });
  runner.join();
  return output;
}

class DelayCompensation : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayCompensation, OutputLinesUpWithTheInput) {
  const DelayCase& c = GetParam();
  const std::vector<float> input = test::stereo_noise(-16.0, 2.0, c.rate, 3);
  const std::vector<float> output = aligned_output(input, c.rate, c.configure);
  const std::vector<double> in = test::mono_sum(input);
  const std::vector<double> out = test::mono_sum(output);
  // Wide enough to find a stage's whole latency left uncounted.
  const int search = 4000;
  // One sample at the chain's rate, which stays below 63 kHz by decimation.
  const double tolerance = c.rate < 63000 ? 1.0 : 2.0;
  if (c.high_band_lag) {
    EXPECT_NEAR(test::band_lag(in, out, c.rate, 1000.0, 8000.0, search), *c.high_band_lag, tolerance) << "1 to 8 kHz";
  }
  if (c.low_band_lag) {
    EXPECT_NEAR(test::band_lag(in, out, c.rate, 120.0, 500.0, search), *c.low_band_lag, tolerance) << "120 to 500 Hz";
  }
}

void rotator_low_latency(AudioEngine& e) {
  e.settings.phase_rotator.enabled = 1;
  e.configuration.latency_order = 10;
}

// The rotator's turns delay the band above its start frequency (700 Hz) on
// purpose; below it the rotator adds no delay of its own.
constexpr std::nullopt_t kRotatorBand = std::nullopt;
// Where the phase equaliser's curve is not at its least value the phase
// keeps an offset, which moves a band's correlation peak by a part of its
// period.
constexpr std::nullopt_t kShiftedPhase = std::nullopt;

// A curve of delays against frequency, about 1 ms per unit (0.99976 ms at
// any rate): -1 up to 1 kHz, so the bass comes out 1 ms early, and 4 above.
void phase_equalizer_with_bass_below_zero(AudioEngine& e) {
  PhaseEqualizerSettings& pe = e.settings.phase_equalizer;
  pe.enabled = 1;
  for (int32_t i = 0; i < kEqCurvePoints; ++i) {
    const double hz = 10.0 * std::exp(7.7832236 * i / kEqCurvePoints);
    pe.curve.points[i] = hz < 1000.0 ? -1.0f : 4.0f;
  }
  pe.curve.bump_change_counter();
}

const DelayCase kCases[] = {
    {"engine_defaults_order_12", 44100, [](AudioEngine&) {}, 0.0, 0.0},
    // The look-ahead of the rotator's short FIR, 32 samples at the chain's
    // rate, at orders below 11.
    {"rotator_order_10", 44100, rotator_low_latency, kRotatorBand, 0.0},
    {"rotator_order_9_48k", 48000,
     [](AudioEngine& e) {
       rotator_low_latency(e);
       e.configuration.latency_order = 9;
     },
     kRotatorBand, 0.0},
    // Decimated by 2: 32 samples at the chain's rate are 64 input frames.
    {"rotator_order_10_96k", 96000, rotator_low_latency, kRotatorBand, 0.0},
    // A flat curve leaves the phase equaliser a pure delay of m + 1 = 17.
    {"phase_equalizer_flat", 44100, [](AudioEngine& e) { e.settings.phase_equalizer.enabled = 1; }, 0.0, 0.0},
    // The chain at a reduced internal rate (above 2 x 15 kHz): 17 samples
    // there are 17 L / N input frames.
    {"phase_equalizer_ignoring_highs", 44100,
     [](AudioEngine& e) {
       e.settings.phase_equalizer.enabled = 1;
       e.configuration.ignore_high_frequencies = 1;
       e.configuration.ignore_high_frequencies_auto = 0;
       e.configuration.ignore_high_frequencies_above = 15000.0f;
     },
     0.0, 0.0},
    {"phase_equalizer_bass_below_zero", 44100, phase_equalizer_with_bass_below_zero, kShiftedPhase,
     -0.99976 * 44.1},
    // The delossifier's stream delay, 2880 samples, only while its
    // pre-ringing killer runs.
    {"delossifier_killing_pre_ringing", 44100, [](AudioEngine& e) { e.settings.delossifier.enabled = 1; }, 0.0, 0.0},
    {"delossifier_without_its_killer", 44100,
     [](AudioEngine& e) {
       e.settings.delossifier.enabled = 1;
       e.settings.delossifier.pre_ringing_killer = 0;
     },
     0.0, 0.0},
    // Later loudness passes skip the stages that add latency.
    {"later_loudness_pass", 44100,
     [](AudioEngine& e) {
       rotator_low_latency(e);
       e.settings.phase_equalizer.enabled = 1;
       e.run_mode = RunMode::kLaterLoudnessPass;
       e.front_end.r128_pass_gain = 1.0f;
     },
     0.0, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Stages, DelayCompensation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

// The low-latency rotator turns the phase at the frequencies its settings
// name, at the rate the chain runs, whatever rate a block-transform rotator
// last ran at (a fresh engine has run none): with its counted look-ahead
// dropped, 1 to 8 kHz keeps the group delay of the rotator's shortened
// response, built here from the settings' defaults.
struct ShortRotatorCase {
  const char* name;
  int rate;
  int order;
  double chain_rate;  // Hz
  bool ignore_highs_above_15k;
};

void PrintTo(const ShortRotatorCase& c, std::ostream* out) { *out << c.name; }

class ShortRotatorPhase : public ::testing::TestWithParam<ShortRotatorCase> {};

TEST_P(ShortRotatorPhase, OneToEightKilohertzKeepTheRotatorsOwnGroupDelay) {
  const ShortRotatorCase& c = GetParam();
  const auto configure = [&c](AudioEngine& e) {
    rotator_low_latency(e);
    e.configuration.latency_order = c.order;
    if (c.ignore_highs_above_15k) {
      e.configuration.ignore_high_frequencies = 1;
      e.configuration.ignore_high_frequencies_auto = 0;
      e.configuration.ignore_high_frequencies_above = 15000.0f;
    }
  };
  const std::vector<float> input = test::stereo_noise(-16.0, 1.0, c.rate, 3);
  const std::vector<float> output = aligned_output(input, c.rate, configure);
  test::IntendedPhase rotator;
  const LowLatencySettings look_around;
  rotator.add_short_rotator(PhaseRotatorSettings{}, c.chain_rate, look_around.look_ahead, look_around.look_back);
  const test::BandGroupDelay lag = test::band_group_delay(test::mono_sum(input), test::mono_sum(output), c.rate,
                                                          1000.0, 8000.0, rotator.as_function());
  EXPECT_GT(lag.coherence, 0.5);
  // One sample at the chain's rate.
  EXPECT_NEAR(lag.samples, 0.0, c.rate / c.chain_rate);
}

const ShortRotatorCase kShortRotatorCases[] = {
    {"order_10_44k", 44100, 10, 44100.0, false},
    {"order_9_48k", 48000, 9, 48000.0, false},
    // Decimated by 2.
    {"order_10_96k", 96000, 10, 48000.0, false},
    // 44100 x 1024 / 31360 = 1440 = 45 x 32 input frames per block.
    {"order_10_ignoring_highs", 44100, 10, 31360.0, true},
};

INSTANTIATE_TEST_SUITE_P(Rates, ShortRotatorPhase, ::testing::ValuesIn(kShortRotatorCases),
                         [](const ::testing::TestParamInfo<ShortRotatorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kalvora
