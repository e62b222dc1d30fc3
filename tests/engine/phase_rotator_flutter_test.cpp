// The block-transform phase rotator leaves the level of steady tones alone:
// an all-pass must not flutter at the chain's block rate. Steady tones and a
// harmonic tone go through the engine (default settings with the rotator on,
// and the catalogue row where the flutter was deepest, as the program runs
// it); the level modulation at the block rate is read from the 16-bit words
// that come out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/filter_group_settings.h"
#include "support/band_lag.h"
#include "support/engine_driver.h"
#include "support/level_modulation.h"
#include "support/run_program.h"
#include "support/sanitized_build.h"
#include "support/signals.h"
#include "support/wav_file.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::rotator_flutter_test {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 2.0;
// The chain's blocks of 4096 samples step by 2048 at 44.1 kHz.
constexpr double kBlockRateHz = kRate / 2048.0;
constexpr double kMaxModulation = 0.003;

enum class Tone { k1kHz, k2kHz, kHarmonic220 };

const char* tone_name(Tone tone) {
  return tone == Tone::k1kHz ? "1 kHz" : tone == Tone::k2kHz ? "2 kHz" : "220 Hz harmonic";
}

// Peak at -10 dBFS on both channels; the harmonic tone's twenty partials
// fall as 1/k.
std::vector<float> tone_words(Tone tone) {
  const double peak = test::kFullScale * std::pow(10.0, -10.0 / 20.0);
  const auto frames = static_cast<size_t>(kSeconds * kRate);
  std::vector<float> words(2 * frames);
  for (size_t t = 0; t < frames; ++t) {
    const double s = static_cast<double>(t) / kRate;
    double x = 0.0;
    if (tone == Tone::kHarmonic220) {
      for (int k = 1; k <= 20; ++k) x += peak / (3.6 * k) * std::sin(2.0 * std::numbers::pi * 220.0 * k * s + k);
    } else {
      x = peak * std::sin(2.0 * std::numbers::pi * (tone == Tone::k1kHz ? 1000.0 : 2000.0) * s);
    }
    words[2 * t] = words[2 * t + 1] = static_cast<float>(x);
  }
  return test::to_float(test::to_pcm16(words));
}

// The partials where the rotator turns fastest.
std::vector<double> partials(Tone tone) {
  if (tone == Tone::k1kHz) return {1000.0};
  if (tone == Tone::k2kHz) return {2000.0};
  return {660.0, 880.0, 1100.0, 1320.0, 1540.0, 1760.0, 1980.0, 2200.0};
}

// The mono sum once the chain has settled, of the words as written.
std::vector<double> settled_mono(const std::vector<float>& words) {
  const std::vector<double> mono = test::mono_sum(test::to_float(test::to_pcm16(words)));
  return {mono.begin() + kRate / 2, mono.end() - kRate / 10};
}

void expect_steady(const std::vector<float>& words, Tone tone) {
  const std::vector<double> mono = settled_mono(words);
  for (double hz : partials(tone))
    EXPECT_LT(test::level_modulation(mono, kRate, hz, kBlockRateHz), kMaxModulation) << tone_name(tone) << " at " << hz;
}

struct RotatorCase {
  const char* name;
  uint8_t early;
  float rotations;
  float start_frequency;
  float start_speed;
  float smoothness;
  Tone tone;
};

void PrintTo(const RotatorCase& c, std::ostream* out) { *out << c.name; }

class RotatorFlutter : public ::testing::TestWithParam<RotatorCase> {};

TEST_P(RotatorFlutter, SteadyToneKeepsItsLevel) {
  const RotatorCase& c = GetParam();
  const std::vector<float> output = test::run_configured_engine(tone_words(c.tone), [&](AudioEngine& engine) {
    PhaseRotatorSettings& rotator = engine.settings.phase_rotator;
    rotator.enabled = 1;
    rotator.rotations = c.rotations;
    rotator.start_frequency = c.start_frequency;
    rotator.start_speed = c.start_speed;
    rotator.smoothness = c.smoothness;
    engine.engine_settings.phase_rotator_early = c.early;
  });
  expect_steady(output, c.tone);
}

// The rotator's defaults, the most rotations the setting allows and a fast
// turn from a low start, at the start of the chain and late in it; each
// fluttered by 2 to 12 % before.
const std::vector<RotatorCase> kRotatorCases = {
    {"defaults_1k", 1, 4.0f, 700.0f, 1400.0f, 0.98f, Tone::k1kHz},
    {"defaults_2k", 1, 4.0f, 700.0f, 1400.0f, 0.98f, Tone::k2kHz},
    {"defaults_harmonic", 1, 4.0f, 700.0f, 1400.0f, 0.98f, Tone::kHarmonic220},
    {"twenty_rotations_late_1k", 0, 20.0f, 700.0f, 1400.0f, 0.98f, Tone::k1kHz},
    {"fast_low_turn_late_harmonic", 0, 8.0f, 300.0f, 720.0f, 0.9f, Tone::kHarmonic220},
    {"twenty_fast_rotations_harmonic", 1, 20.0f, 100.0f, 200.0f, 0.9f, Tone::kHarmonic220},
};

INSTANTIATE_TEST_SUITE_P(Settings, RotatorFlutter, ::testing::ValuesIn(test::sanitized_sample(kRotatorCases, 3)),
                         [](const ::testing::TestParamInfo<RotatorCase>& info) { return info.param.name; });

// The row where the flutter was deepest (9.5 % on a 1 kHz tone), as -p loads
// it, with the dynamics after the rotator.
TEST(RotatorFlutterRow, DeepestRowKeepsASteadyTonesLevel) {
  test::ScratchDirectory dir;
  test::WavLayout layout;
  layout.sample_rate = kRate;
  const std::vector<float> input = tone_words(Tone::k1kHz);
  test::write_file(dir.file("in.wav"), test::make_wav(test::to_pcm16(input), layout));
  test::ProgramRun program;
  program.args = {dir.file("in.wav"), dir.file("out.wav"), "-q", "-p",
                  "FM RADIO STATIONS - EUROPE/Denholt - Analog MB FM (50"};
  const test::ProgramResult result = test::run_kalvora(program);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err.find("Warning"), std::string::npos) << result.err;
  const auto written = test::parse_wav(test::read_file(dir.file("out.wav")));
  ASSERT_TRUE(written.has_value());
  ASSERT_EQ(written->samples.size(), input.size());
  expect_steady(test::to_float(written->samples), Tone::k1kHz);
}

}  // namespace
}  // namespace kalvora::rotator_flutter_test
