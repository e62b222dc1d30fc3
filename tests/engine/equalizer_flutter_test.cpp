// The equaliser keeps the level of steady tones from block to block and
// gives each the curve's gain at its frequency: steps, slopes and notches
// drawn on the default settings' equaliser, and the catalogue rows where it
// fluttered, with the modulation at the block rate and the gain read from
// the 16-bit words that come out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/eq_curve.h"
#include "settings/filter_group_settings.h"
#include "support/engine_driver.h"
#include "support/sanitized_build.h"
#include "support/steady_tones.h"
#include "support/stereo_decoder.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::equalizer_flutter_test {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 2.0;
// The chain's blocks of 4096 samples step by 2048 at 44.1 kHz.
constexpr double kBlockRateHz = kRate / 2048.0;
constexpr double kMaxModulation = 0.003;
// How far the tone's gain may stray from the curve's.
constexpr double kGainToleranceDb = 0.25;

using test::SteadyTone;

enum class Shape { kFlat, kStepDown, kSlope, kNotch, kLiftWithCut };

// The curve's level in dB at `hz`.
double curve_db(Shape shape, double hz) {
  switch (shape) {
    case Shape::kFlat:
      return 0.0;
    case Shape::kStepDown:  // 12 dB down from 1 kHz
      return hz >= 1000.0 ? -12.0 : 0.0;
    case Shape::kSlope:  // 6 dB per decade down from 100 Hz to 10 kHz
      return -6.0 * std::clamp(std::log10(hz / 100.0), 0.0, 2.0);
    case Shape::kNotch:  // 12 dB down from 900 to 1100 Hz
      return hz >= 900.0 && hz <= 1100.0 ? -12.0 : 0.0;
    case Shape::kLiftWithCut:  // 12 dB up, but 12 dB down from 50 to 80 Hz
      return hz >= 50.0 && hz <= 80.0 ? -12.0 : 12.0;
  }
  return 0.0;
}

void draw(EqCurve& curve, Shape shape) {
  for (int32_t i = 0; i < kEqCurvePoints; ++i) {
    const double hz = 10.0 * std::exp(7.7832236 * i / kEqCurvePoints);
    curve.points[i] = static_cast<float>(curve_db(shape, hz));
  }
  curve.bump_change_counter();
}

std::vector<float> run_equalizer(const std::vector<float>& input, Shape shape, int32_t latency_order = 0) {
  return test::run_configured_engine(input, [&](AudioEngine& engine) {
    engine.settings.equalizer.enabled = 1;
    draw(engine.settings.equalizer.curve, shape);
    if (latency_order != 0) engine.configuration.latency_order = latency_order;
  });
}

struct EqCase {
  const char* name;
  Shape shape;
  SteadyTone tone;
  // 0: the default latency; 10: blocks of 1024 stepping by 512.
  int32_t latency_order = 0;
};

void PrintTo(const EqCase& c, std::ostream* out) { *out << c.name; }

class EqualizerFlutter : public ::testing::TestWithParam<EqCase> {};

TEST_P(EqualizerFlutter, SteadyToneKeepsItsLevelAndTheCurvesGain) {
  const EqCase& c = GetParam();
  const std::vector<float> input = test::steady_tone_words(c.tone, kSeconds, kRate);
  const std::vector<float> shaped = run_equalizer(input, c.shape, c.latency_order);
  const double block_rate = c.latency_order != 0 ? kRate / std::ldexp(1.0, c.latency_order - 1) : kBlockRateHz;
  EXPECT_LT(test::steady_tone_modulation(shaped, kRate, c.tone, block_rate), kMaxModulation)
      << test::steady_tone_name(c.tone);

  // The gain against the same chain with a flat curve, over whole seconds
  // once the chain has settled.
  const std::vector<float> flat = run_equalizer(input, Shape::kFlat, c.latency_order);
  const std::vector<double> shaped_left = test::channel_of(shaped, 0);
  const std::vector<double> flat_left = test::channel_of(flat, 0);
  const size_t begin = kRate / 2, end = begin + kRate;
  // The curve's sampling onto the bins rounds off its edges, so only the
  // partials where the curve is level 5 % either side are held to it.
  for (double hz : test::steady_tone_partials(c.tone)) {
    const double level = curve_db(c.shape, hz);
    if (curve_db(c.shape, hz * 0.95) != level || curve_db(c.shape, hz * 1.05) != level) continue;
    const double gain_db = 20.0 * std::log10(test::tone_amplitude(shaped_left, kRate, hz, begin, end) /
                                             test::tone_amplitude(flat_left, kRate, hz, begin, end));
    EXPECT_NEAR(gain_db, level, kGainToleranceDb) << hz << " Hz";
  }
}

// Before, the curve was a gain on each bin of the windowed block: 0.62 % on
// the 1 kHz tone at the step, 0.59 % on the harmonic tone, whose partials at
// 880 and 1100 Hz sit on the notch's edges, and 1.7 and 2.0 % with the short
// blocks.
const std::vector<EqCase> kEqCases = {
    {"step_1k", Shape::kStepDown, SteadyTone::k1kHz},
    {"step_harmonic", Shape::kStepDown, SteadyTone::kHarmonic220},
    {"slope_1k", Shape::kSlope, SteadyTone::k1kHz},
    {"slope_harmonic", Shape::kSlope, SteadyTone::kHarmonic220},
    {"notch_1k", Shape::kNotch, SteadyTone::k1kHz},
    {"notch_harmonic", Shape::kNotch, SteadyTone::kHarmonic220},
    {"notch_2k", Shape::kNotch, SteadyTone::k2kHz},
    {"low_latency_step_1k", Shape::kStepDown, SteadyTone::k1kHz, 10},
    {"low_latency_notch_harmonic", Shape::kNotch, SteadyTone::kHarmonic220, 10},
};

INSTANTIATE_TEST_SUITE_P(Curves, EqualizerFlutter, ::testing::ValuesIn(test::sanitized_sample(kEqCases, 3)),
                         [](const ::testing::TestParamInfo<EqCase>& info) { return info.param.name; });

// The filter carries each block's signal into the next ones, so a block
// after a sound that stopped dead holds the sound's filtered tail and the
// transform's rounding of it; the equaliser's guard, which silences a block
// its curve lifted beyond range, takes that for a fault unless it counts
// what the filter carried. Loud low bursts that stop dead, and clicks, in
// silence, through a lift of 12 dB with a cut: nothing is silenced.
TEST(EqualizerGuard, SoundThatStopsDeadIsNotTakenForALift) {
  std::vector<float> input;
  for (int burst = 0; burst < 5; ++burst) {
    for (int t = 0; t < kRate * 37 / 100; ++t) {
      const float word = std::round(30000.0f * static_cast<float>(std::sin(2.0 * M_PI * 60.0 * t / kRate)));
      input.insert(input.end(), {word, word});
    }
    input.insert(input.end(), static_cast<size_t>(2 * kRate * 29 / 100), 0.0f);
    input.insert(input.end(), {32000.0f, 32000.0f});
    input.insert(input.end(), static_cast<size_t>(2 * kRate * 23 / 100), 0.0f);
  }
  std::string named_section;
  test::run_configured_engine(
      input,
      [](AudioEngine& engine) {
        engine.settings.equalizer.enabled = 1;
        draw(engine.settings.equalizer.curve, Shape::kLiftWithCut);
      },
      [&](AudioEngine& engine) {
        if (const char* section = engine.front_end.non_finite_section) named_section = section;
      });
  EXPECT_EQ(named_section, "");
}

}  // namespace
}  // namespace kalvora::equalizer_flutter_test
