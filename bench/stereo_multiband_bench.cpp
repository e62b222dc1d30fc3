// Throughput of the engine with the stereo stages (azimuth, image, stereo
// boost with reverb protection, multipath remover) and the ZA2 multiband on,
// next to the default settings of the same run (pass-through figure).
// Reported as seconds of stereo audio per second (x real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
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
  const int frames = static_cast<int>(rate);  // one second per iteration
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    const double x = t / static_cast<double>(rate);
    const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 1.7 * x);
    input[2 * t] = static_cast<float>(std::round(
        envelope * (9000.0 * std::sin(2 * M_PI * 110.0 * x) + 3000.0 * std::sin(2 * M_PI * 2300.0 * x))));
    input[2 * t + 1] = static_cast<float>(std::round(
        envelope * (8000.0 * std::sin(2 * M_PI * 165.0 * x) + 2500.0 * std::sin(2 * M_PI * 5100.0 * x))));
  }
  int64_t word = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < 2; ++c, ++word) {
        float v = input[2 * t + c];
        engine->process_sample(v, rate, word % 2048 == 0, c);
        sink += v;
      }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["workers"] = engine->multicore_active;
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
