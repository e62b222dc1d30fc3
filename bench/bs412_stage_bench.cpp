// Cost of the BS.412 stages through the whole engine, next to the same run
// with them off: seconds of stereo 44.1 kHz audio processed per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

void engine_bs412(benchmark::State& state) {
  init_fft_tables();
  const float rate = 44100.0f;
  auto engine = std::make_unique<AudioEngine>();
  const bool on = state.range(0) != 0;
  engine->settings.fm_transmitter.enabled = on;
  engine->settings.fm_transmitter.bs412_enabled = on;
  const int frames = static_cast<int>(rate);  // one second per iteration
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    input[2 * t] = static_cast<float>(std::round(16000.0 * std::sin(2 * M_PI * 60.0 * t / rate)));
    input[2 * t + 1] = static_cast<float>(std::round(12000.0 * std::sin(2 * M_PI * 1000.0 * t / rate)));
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
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(engine_bs412)->Arg(0)->Arg(1)->ArgName("bs412")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kalvora
