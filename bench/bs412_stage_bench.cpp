// Cost of the BS.412 stages through the whole engine, next to the same run
// with them off: seconds of stereo 44.1 kHz audio processed per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "engine_bench_loop.h"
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
  feed_engine_per_iteration(state, *engine, input, rate);
}

BENCHMARK(engine_bs412)->Arg(0)->Arg(1)->ArgName("bs412")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kalvora
