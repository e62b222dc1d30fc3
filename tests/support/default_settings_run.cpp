/*
 * Plays words through a freshly built engine on a thread of its own and makes full-scale test
 * input. The order matters: tables first, then the preset, the caller's changes on top of it, the
 * seed, the words, and the caller's last look while the engine still exists.
 */
#include "support/default_settings_run.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "presets/preset_manager.h"
#include "support/signals.h"

namespace kalvora::test {

void apply_default_settings(AudioEngine& engine) {
  auto registry = std::make_unique<ParameterRegistry>(engine);
  auto presets = std::make_unique<PresetManager>();
  presets->apply_preset(*registry, engine, 0, 4103);
}

std::vector<float> run_default_settings(const std::vector<float>& input, float rate, const EngineStep& configure,
                                        const EngineStep& finish) {
  init_fft_tables();
  std::vector<float> output(input.size());
  std::thread runner([&] {
    // Flush-to-zero is a mode of the calling thread, so it has to be set in here.
    enable_flush_to_zero();
    auto engine = std::make_unique<AudioEngine>();
    apply_default_settings(*engine);
    if (configure) configure(*engine);
    // Seeded after the set-up, so that numbers drawn there cannot shift the sequence the words
    // meet.
    random_seed(1);
    for (size_t word = 0; word < input.size(); ++word) {
      float value = input[word];
      engine->process_sample(value, rate, word % 2048 == 0, static_cast<int32_t>(word % 2));
      output[word] = value;
    }
    if (finish) finish(*engine);
  });
  runner.join();
  return output;
}

std::vector<float> full_scale_music(double seconds, int rate, unsigned seed) {
  const std::vector<float> music = music_like(seconds, rate, seed);
  float peak = 0.0f;
  for (const float v : music) peak = std::max(peak, std::fabs(v));
  // A peak of 20000 gives a factor of 1.638; silence keeps 1 instead of dividing by zero.
  return to_float(to_pcm16(scaled(music, peak > 0.0f ? 32767.0 / peak : 1.0)));
}

}  // namespace kalvora::test
