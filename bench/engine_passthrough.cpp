// Throughput of the engine with every stage gated off: the per-sample entry,
// the input ring (with its decimation at high rates), the output paths and
// the output buffer. Reported as seconds of stereo audio per second, with
// the chain's workers allowed and not.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "engine_bench_loop.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

void engine_passthrough(benchmark::State& state) {
  init_fft_tables();
  const float rate = static_cast<float>(state.range(0));
  auto engine = std::make_unique<AudioEngine>();
  // Second argument: "Allow multicore processing" (the chain's workers).
  engine->configuration.allow_multicore = static_cast<uint8_t>(state.range(1));
  const int frames = static_cast<int>(rate);  // one second per iteration
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    input[2 * t] = static_cast<float>(std::round(12000.0 * std::sin(2 * M_PI * 440.0 * t / rate)));
    input[2 * t + 1] = static_cast<float>(std::round(9000.0 * std::sin(2 * M_PI * 1000.0 * t / rate)));
  }
  feed_engine_per_iteration(state, *engine, input, rate);
}

BENCHMARK(engine_passthrough)
    ->ArgsProduct({{44100, 192000}, {0, 1}})
    ->ArgNames({"rate", "multicore"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kalvora
