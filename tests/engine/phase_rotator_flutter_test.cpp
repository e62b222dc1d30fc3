// The block-transform phase rotator leaves the level of steady tones alone:
// an all-pass must not flutter at the chain's block rate. Steady tones and a
// harmonic tone go through the engine (default settings with the rotator on,
// and catalogue rows where it fluttered, as the program runs them); the
// level modulation at the block rate is read from the 16-bit words that come
// out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/filter_group_settings.h"
#include "support/engine_driver.h"
#include "support/sanitized_build.h"
#include "support/steady_tones.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::rotator_flutter_test {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 2.0;
// The chain's blocks of 4096 samples step by 2048 at 44.1 kHz.
constexpr double kBlockRateHz = kRate / 2048.0;
constexpr double kMaxModulation = 0.003;

using test::SteadyTone;

void expect_steady(const std::vector<float>& words, SteadyTone tone, double block_rate_hz = kBlockRateHz) {
  EXPECT_LT(test::steady_tone_modulation(words, kRate, tone, block_rate_hz), kMaxModulation)
      << test::steady_tone_name(tone);
}

struct RotatorCase {
  const char* name;
  uint8_t early;
  float rotations;
  float start_frequency;
  float start_speed;
  float smoothness;
  SteadyTone tone;
  // 0: the default latency; 10: blocks of 1024 stepping by 512, where the
  // rotator runs as its shortened response with a magnitude correction (the
  // equaliser, which flutters at that latency by itself, off).
  int32_t latency_order = 0;
};

void PrintTo(const RotatorCase& c, std::ostream* out) { *out << c.name; }

class RotatorFlutter : public ::testing::TestWithParam<RotatorCase> {};

TEST_P(RotatorFlutter, SteadyToneKeepsItsLevel) {
  const RotatorCase& c = GetParam();
  const std::vector<float> input = test::steady_tone_words(c.tone, kSeconds, kRate);
  const std::vector<float> output = test::run_configured_engine(input, [&](AudioEngine& engine) {
    PhaseRotatorSettings& rotator = engine.settings.phase_rotator;
    rotator.enabled = 1;
    rotator.rotations = c.rotations;
    rotator.start_frequency = c.start_frequency;
    rotator.start_speed = c.start_speed;
    rotator.smoothness = c.smoothness;
    engine.engine_settings.phase_rotator_early = c.early;
    if (c.latency_order != 0) {
      engine.configuration.latency_order = c.latency_order;
      engine.settings.equalizer.enabled = 0;
    }
  });
  expect_steady(output, c.tone, c.latency_order != 0 ? kRate / std::ldexp(1.0, c.latency_order - 1) : kBlockRateHz);
}

// The rotator's defaults, the most rotations the setting allows and a fast
// turn from a low start, at the start of the chain and late in it; each
// fluttered by 2 to 12 % before.
const std::vector<RotatorCase> kRotatorCases = {
    {"defaults_1k", 1, 4.0f, 700.0f, 1400.0f, 0.98f, SteadyTone::k1kHz},
    {"defaults_2k", 1, 4.0f, 700.0f, 1400.0f, 0.98f, SteadyTone::k2kHz},
    {"defaults_harmonic", 1, 4.0f, 700.0f, 1400.0f, 0.98f, SteadyTone::kHarmonic220},
    {"twenty_rotations_late_1k", 0, 20.0f, 700.0f, 1400.0f, 0.98f, SteadyTone::k1kHz},
    {"fast_low_turn_late_harmonic", 0, 8.0f, 300.0f, 720.0f, 0.9f, SteadyTone::kHarmonic220},
    {"twenty_fast_rotations_harmonic", 1, 20.0f, 100.0f, 200.0f, 0.9f, SteadyTone::kHarmonic220},
    // The extremes whose curves ask for delays longer than the block, so
    // that the response wraps round it: the slowest start speed (0.6 to
    // 0.8 % before) and twenty rotations at a slow start speed (1.6 to 1.9 %).
    {"slowest_start_speed_harmonic", 1, 4.0f, 700.0f, 1.0f, 0.98f, SteadyTone::kHarmonic220},
    {"slowest_start_speed_late_harmonic", 0, 4.0f, 700.0f, 1.0f, 0.98f, SteadyTone::kHarmonic220},
    {"twenty_slow_rotations_harmonic", 1, 20.0f, 700.0f, 50.0f, 0.9f, SteadyTone::kHarmonic220},
    {"twenty_slow_rotations_late_harmonic", 0, 20.0f, 700.0f, 50.0f, 0.9f, SteadyTone::kHarmonic220},
    // The shortened response's magnitude correction was a per-bin gain on
    // each windowed block: 0.5 % at the defaults, 4 % at the slowest start
    // speed.
    {"low_latency_defaults_harmonic", 1, 4.0f, 700.0f, 1400.0f, 0.98f, SteadyTone::kHarmonic220, 10},
    {"low_latency_slowest_start_speed_harmonic", 1, 4.0f, 700.0f, 1.0f, 0.98f, SteadyTone::kHarmonic220, 10},
    {"low_latency_slowest_start_speed_1k", 1, 4.0f, 700.0f, 1.0f, 0.98f, SteadyTone::k1kHz, 10},
};

INSTANTIATE_TEST_SUITE_P(Settings, RotatorFlutter, ::testing::ValuesIn(test::sanitized_sample(kRotatorCases, 3)),
                         [](const ::testing::TestParamInfo<RotatorCase>& info) { return info.param.name; });

struct RowCase {
  const char* name;
  const char* preset;
  SteadyTone tone;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class RotatorFlutterRow : public ::testing::TestWithParam<RowCase> {};

// Rows as -p loads them, with the stages before and after the rotator.
TEST_P(RotatorFlutterRow, SteadyToneKeepsItsLevel) {
  const RowCase& c = GetParam();
  const std::vector<float> input = test::steady_tone_words(c.tone, kSeconds, kRate);
  std::string failure;
  const std::vector<float> written = test::run_preset_row(c.preset, input, kRate, failure);
  ASSERT_FALSE(written.empty()) << failure;
  expect_steady(written, c.tone);
}

// The row where the flutter was deepest (9.5 % on a 1 kHz tone), with the
// dynamics after the rotator; and two rows whose rotator runs late, after
// stages that leave blocks disagreeing near their ends (0.52 and 0.38 %
// before).
const std::vector<RowCase> kRowCases = {
    {"deepest_row_1k", "FM RADIO STATIONS - EUROPE/Denholt - Analog MB FM (50", SteadyTone::k1kHz},
    {"late_after_disagreeing_blocks_harmonic", "FM RADIO STATIONS - EUROPE/Brenlow - Vava Rirovi Warm FM (50",
     SteadyTone::kHarmonic220},
    {"late_web_row_harmonic", "WEB/DAB/HD RADIO STATIONS/Tamber - Coastal Dreams", SteadyTone::kHarmonic220},
};

INSTANTIATE_TEST_SUITE_P(Rows, RotatorFlutterRow, ::testing::ValuesIn(test::sanitized_sample(kRowCases, 1)),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::rotator_flutter_test
