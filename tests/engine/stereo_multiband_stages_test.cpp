// The stereo stages and the ZA2 multiband switched on through the settings,
// run through the whole engine on a music-like signal.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio_engine.h"
#include "support/engine_driver.h"
#include "support/signals.h"

namespace kalvora {
namespace {

void expect_finite_sound(const std::vector<float>& input, const std::vector<float>& output) {
  ASSERT_EQ(output.size(), input.size());
  bool any_sound = false;
  for (float v : output) {
    ASSERT_TRUE(std::isfinite(v));
    any_sound = any_sound || v != 0.0f;
  }
  EXPECT_TRUE(any_sound);
}

TEST(StereoMultibandEndToEnd, OutputIsFiniteWithTheInputsLength) {
  const std::vector<float> input = test::music_like(1.0, 44100);
  // Split mode (image and boost both on), then the boost inside ZA2.
  for (const bool split : {true, false}) {
    const std::vector<float> output = test::run_configured_engine(input, [split](AudioEngine& engine) {
      SettingsBlock& s = engine.settings;
      s.multiband_compressor.enabled = 1;
      s.spectral_stereo[0].azimuth_enabled = 1;
      s.spectral_stereo[0].image_enabled = split ? 1 : 0;
      s.spectral_stereo[0].boost_enabled = 1;
      s.spectral_stereo[0].phase_gain = 1.5f;
      s.spectral_stereo[0].width_gain = 1.3f;
      s.stereo_boost_reverb_protection = split ? 1 : 0;
      s.spectral_stereo[2].image_enabled = 1;
      s.fm_transmitter.enabled = 1;
    });
    expect_finite_sound(input, output);
  }
}

}  // namespace
}  // namespace kalvora
