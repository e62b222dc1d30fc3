// With the stereo stages, the ZA2 multiband and both Duro Zizi processors on,
// the engine's output does not depend on whether the chain uses its workers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "platform/fft.h"
#include "platform/random.h"
#include "support/signals.h"

namespace kalvora {
namespace {

std::vector<float> run_stereo_multiband_words(uint8_t allow_multicore, const std::vector<float>& input) {
  init_fft_tables();
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.allow_multicore = allow_multicore;
  SettingsBlock& s = engine->settings;
  s.multiband_compressor.enabled = 1;
  s.spectral_stereo[0].azimuth_enabled = 1;
  s.spectral_stereo[0].image_enabled = 1;
  s.spectral_stereo[0].boost_enabled = 1;
  s.spectral_stereo[0].width_gain = 1.3f;
  s.stereo_boost_reverb_protection = 1;
  s.spectral_stereo[2].image_enabled = 1;
  s.duro_zizi.enabled = 1;
  s.duro_zizi.bands[0].enabled = 1;
  s.duro_zizi.bands[1].enabled = 1;
  s.fm_transmitter.enabled = 1;
  // Both runs draw the same anti-denormal noise.
  random_seed(7);
  std::vector<float> out(input.size());
  for (size_t word = 0; word < input.size(); ++word) {
    float v = input[word];
    engine->process_sample(v, 44100.0f, word % 2048 == 0, static_cast<int32_t>(word % 2));
    out[word] = v;
  }
  return out;
}

TEST(StereoMultibandWorkers, OutputIsTheSameWithAndWithoutWorkers) {
  const std::vector<float> input = test::music_like(0.5, 44100);
  const std::vector<float> serial = run_stereo_multiband_words(0, input);
  const std::vector<float> threaded = run_stereo_multiband_words(1, input);
  ASSERT_EQ(serial.size(), threaded.size());
  EXPECT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(float)));
}

}  // namespace
}  // namespace kalvora
