// The guard holds each place of the chain to a level above what the stage
// before it gives with its settings in their ranges. Music near full scale
// through each such stage at the top of its range: no section is named (the
// run's warning), no block is silenced, the music plays at its level.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/eq_curve.h"
#include "settings/filter_group_settings.h"
#include "support/default_settings_run.h"
#include "support/sanitized_build.h"
#include "support/signals.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::guard_bounds_test {
namespace {

constexpr double kSeconds = 1.0;

// The curve at `db` everywhere, `bass_db` below `bass_hz`.
void draw_curve(EqCurve& curve, float db, float bass_db = 0.0f, double bass_hz = 0.0) {
  for (int32_t i = 0; i < kEqCurvePoints; ++i) {
    const double hz = 10.0 * std::exp(7.7832236 * i / kEqCurvePoints);
    curve.points[i] = hz < bass_hz ? bass_db : db;
  }
  curve.bump_change_counter();
}

void equalizer_flat(AudioEngine& e, float db) {
  e.settings.equalizer.enabled = 1;
  draw_curve(e.settings.equalizer.curve, db);
}

void input_gain_at_the_top(AudioEngine& e, float balance) {
  e.configuration.input_level = 40.0f;
  e.configuration.input_balance = balance;
  e.configuration.ignore_high_frequencies = 1;
}

// The multiplex at 192 kHz with every subcarrier at the top of its range.
void full_multiplex(AudioEngine& e) {
  e.settings.fm_transmitter.enabled = 1;
  e.settings.fm_transmitter.stereo_encoder = 1;
  e.settings.fm_transmitter.rds_encoder = 1;
  e.settings.fm_transmitter.pilot_volume = 18.0f;
  e.settings.fm_transmitter.rds_volume = 9.0f;
  e.engine_settings.sca_channel1_enabled = 1;
  e.engine_settings.sca_channel2_enabled = 1;
  e.engine_settings.sca_channel1_volume = 20.0f;
  e.engine_settings.sca_channel2_volume = 20.0f;
}

struct RangeTopCase {
  const char* name;
  int rate;
  test::EngineStep configure;
  // The input clipped hard at full scale: the declipper rebuilds its flat
  // tops, a band limit rings above them.
  bool clipped_input = false;
};

void PrintTo(const RangeTopCase& c, std::ostream* os) { *os << c.name; }

class StageAtTheTopOfItsRange : public ::testing::TestWithParam<RangeTopCase> {};

TEST_P(StageAtTheTopOfItsRange, PassesMusicWithoutWarningOrSilence) {
  const RangeTopCase& c = GetParam();
  std::vector<float> input = test::full_scale_music(kSeconds, c.rate);
  if (c.clipped_input) input = test::to_float(test::to_pcm16(test::scaled(input, 4.0)));
  std::string named_section;
  const std::vector<float> output =
      test::run_default_settings(input, static_cast<float>(c.rate), c.configure, [&](AudioEngine& e) {
        if (const char* section = e.front_end.non_finite_section) named_section = section;
      });
  EXPECT_EQ(named_section, "") << "the run would warn of this section";
  // Every tenth of a second after the engine's delay and start is music at
  // some thousands RMS; a silenced block leaves a tenth far below it, a
  // whole run silenced leaves a few LSB.
  const size_t stretch = 2 * static_cast<size_t>(c.rate) / 10;
  for (size_t start = 2 * static_cast<size_t>(c.rate) / 2; start + stretch <= output.size(); start += stretch) {
    double sum = 0.0;
    for (size_t i = start; i < start + stretch; ++i) {
      ASSERT_TRUE(std::isfinite(output[i])) << i;
      sum += double(output[i]) * output[i];
    }
    EXPECT_GT(std::sqrt(sum / stretch), 1000.0) << "tenth from word " << start;
  }
}

const std::vector<RangeTopCase> kRangeTopCases = {
    // "Kalvora Configuration" / "Gain" at 40, and "Balance" at the two the
    // engine holds it to (one channel doubled or halved), the input
    // band-limited ("Ignore high frequencies" at 96 kHz), whose filter
    // rings above the words it is given.
    {"InputGainBalanceRight", 96000, [](AudioEngine& e) { input_gain_at_the_top(e, 2.0f); }, true},
    {"InputGainBalanceLeft", 96000, [](AudioEngine& e) { input_gain_at_the_top(e, 0.5f); }, true},
    // Every repair stage on, on music clipped hard: the declipper rebuilding
    // peaks up to its largest "Maximum restored peak", the delossifier
    // filling holes, the others taking away (their transforms ring above a
    // peak).
    {"RepairStages", 44100,
     [](AudioEngine& e) {
       e.settings.pnr.enabled = 1;
       e.settings.declipper.enabled = 1;
       e.settings.declipper.maximum_restored_peak = 10.0f;
       e.settings.dequantizer.enabled = 1;
       e.settings.delossifier.enabled = 1;
       e.settings.spectral_hole_filler.enabled = 1;
       e.settings.fm_hiss.enabled = 1;
       e.settings.noise_gates[0].enabled = 1;
     },
     true},
    {"PreAmplifier", 44100, [](AudioEngine& e) { e.engine_settings.pre_amplifier = 40.0f; }},
    {"PostAmplifier", 44100, [](AudioEngine& e) { e.engine_settings.post_amplifier = 10.0f; }},
    // The curve's lift, flat and on the bass alone, near and at the top of
    // its range: a bound taken as the lift's amplitude instead of its
    // energy silenced the whole run at +20 dB.
    {"EqualizerFlat20dB", 44100, [](AudioEngine& e) { equalizer_flat(e, 20.0f); }},
    {"EqualizerFlat24dB", 44100, [](AudioEngine& e) { equalizer_flat(e, 24.0f); }},
    {"EqualizerBass24dB", 44100,
     [](AudioEngine& e) {
       e.settings.equalizer.enabled = 1;
       draw_curve(e.settings.equalizer.curve, 0.0f, 24.0f, 200.0);
     }},
    {"SideChannelsInTheMultiplex", 192000, full_multiplex},
    {"PostAmplifierInTheMultiplex", 192000,
     [](AudioEngine& e) {
       full_multiplex(e);
       e.engine_settings.post_amplifier = 10.0f;
     }},
};

INSTANTIATE_TEST_SUITE_P(Bounds, StageAtTheTopOfItsRange,
                         ::testing::ValuesIn(test::sanitized_sample(kRangeTopCases, 3)),
                         [](const ::testing::TestParamInfo<RangeTopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::guard_bounds_test
