// The block filters switched on through the settings, run through the whole
// engine on a music-like signal.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/duro_zizi_settings.h"
#include "support/engine_driver.h"
#include "support/signals.h"

namespace kalvora {
namespace {

// All the filters run together in one engine pass, so the checks cover their combination and not
// the sound of any single one.
TEST(FilterStagesEndToEnd, OutputIsFiniteWithTheInputsLength) {
  const std::vector<float> input = test::music_like(1.0, 44100);
  const std::vector<float> output = test::run_configured_engine(input, [](AudioEngine& engine) {
    SettingsBlock& s = engine.settings;
    s.equalizer.enabled = 1;
    // Lifts only the first 40 points, the low end of the curve, by 4 dB; the others keep their
    // defaults.
    for (int32_t i = 0; i < 40; ++i) s.equalizer.curve.points[i] = 4.0f;
    ++s.equalizer.curve.change_counter;
    s.phase_equalizer.enabled = 1;
    // A ramp from 0 at the first point to just under 1.5 at the last.
    for (int32_t i = 0; i < kEqCurvePoints; ++i) s.phase_equalizer.curve.points[i] = 1.5f * i / kEqCurvePoints;
    ++s.phase_equalizer.curve.change_counter;
    s.phase_rotator.enabled = 1;
    s.channel_delay.fake_stereo = 1;
    s.channel_delay.delay = 0.003f;
    s.stereo_delay.enabled = 1;
    s.duro_zizi.enabled = 1;
    s.duro_zizi.bands[0].enabled = 1;
    engine.engine_settings.output_filter_enabled = 1;
  });
  ASSERT_EQ(output.size(), input.size());
  // Silence is finite too, so at least one non-zero word is required as well.
  bool any_sound = false;
  for (float v : output) {
    ASSERT_TRUE(std::isfinite(v));
    any_sound = any_sound || v != 0.0f;
  }
  EXPECT_TRUE(any_sound);
}

// Subtracts the two runs word by word, so a delay added by the equaliser would fail just as a gain
// error would.
TEST(FilterStagesEndToEnd, FlatEqualiserKeepsTheOutputInPlace) {
  const std::vector<float> input = test::music_like(1.0, 44100);
  const std::vector<float> plain = test::run_configured_engine(input, [](AudioEngine&) {});
  const std::vector<float> equalised = test::run_configured_engine(input, [](AudioEngine& engine) {
    engine.settings.equalizer.enabled = 1;
    for (float& p : engine.settings.equalizer.curve.points) p = 0.0f;
    ++engine.settings.equalizer.curve.change_counter;
  });
  // The loop indexes both vectors by plain's size, so a mismatch must stop here.
  ASSERT_EQ(equalised.size(), plain.size());
  double difference = 0.0, energy = 0.0;
  for (size_t i = 0; i < plain.size(); ++i) {
    difference += (equalised[i] - plain[i]) * (equalised[i] - plain[i]);
    energy += plain[i] * plain[i];
  }
  ASSERT_GT(energy, 0.0);
  // A millionth of the energy is 60 dB down: an RMS difference of 1 for an RMS level of 1000.
  EXPECT_LT(difference, 1e-6 * energy);
}

}  // namespace
}  // namespace kalvora
