// With the stages that split their channels or bands over the chain's worker
// on, the engine's output does not depend on whether the chain uses it.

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

void stereo_stages_za2_and_duro_zizi(SettingsBlock& s) {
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
}

// Band processor A stand-alone, on its compressor path after the AGC and on
// its block-detector path as the second single-band compressor.
void single_band_compressors(SettingsBlock& s) {
  s.pre_compressor.enabled = 1;
  s.post_agc_core.enabled = 1;
  s.post_agc_core.compressor_type = 1;
  s.singleband2_core.enabled = 1;
  s.singleband2_core.compressor_type = 1;
  s.singleband2_detector.block_detector = 1;
  s.fm_transmitter.enabled = 1;
}

// The multiband engines: Razediz Uvazaduv on band processor A, both
// multiband compressors on band processor B with their bands coupled.
void multiband_engines(SettingsBlock& s) {
  s.razediz_uvazaduv2.enabled = 1;
  s.multiband3.enabled = 1;
  s.multiband3.compressor_type = 2;
  s.multiband5.enabled = 1;
  s.fm_transmitter.enabled = 1;
}

std::vector<float> run_engine_words(uint8_t allow_multicore, void (*configure)(SettingsBlock&),
                                    const std::vector<float>& input) {
  init_fft_tables();
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.allow_multicore = allow_multicore;
  configure(engine->settings);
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
  for (void (*configure)(SettingsBlock&) : {stereo_stages_za2_and_duro_zizi, single_band_compressors, multiband_engines}) {
    const std::vector<float> serial = run_engine_words(0, configure, input);
    const std::vector<float> threaded = run_engine_words(1, configure, input);
    ASSERT_EQ(serial.size(), threaded.size());
    EXPECT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(float)));
  }
}

}  // namespace
}  // namespace kalvora
