// Throughput of the engine with the stereo stages (azimuth, image, stereo
// boost with reverb protection, multipath remover) and the ZA2 multiband on,
// next to the default settings of the same run (pass-through figure).
// Reported as seconds of stereo audio per second (x real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "engine_bench_loop.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

void stereo_multiband_stages(benchmark::State& state) {
  init_fft_tables();
  const float rate = static_cast<float>(state.range(0));
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.allow_multicore = static_cast<uint8_t>(state.range(1));
  SettingsBlock& s = engine->settings;
  if (state.range(2) & 1) s.multiband_compressor.enabled = 1;
  if (state.range(2) & 2) {
    s.spectral_stereo[0].azimuth_enabled = 1;
    s.spectral_stereo[0].image_enabled = 1;
    s.spectral_stereo[0].boost_enabled = 1;
    s.spectral_stereo[0].width_gain = 1.3f;
    s.stereo_boost_reverb_protection = 1;
    s.spectral_stereo[2].image_enabled = 1;
    s.fm_transmitter.enabled = 1;
  }
  const std::vector<float> input = swelling_two_tone_second(rate);
  feed_engine_per_iteration(state, *engine, input, rate);
}

// Third argument: 0 = default settings (pass-through), 1 = ZA2, 2 = the
// stereo stages, 3 = both.
BENCHMARK(stereo_multiband_stages)
    ->ArgsProduct({{44100, 192000}, {0, 1}, {0, 1, 2, 3}})
    ->ArgNames({"rate", "multicore", "stages"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kalvora
