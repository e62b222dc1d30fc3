// Throughput of the engine with the block filters on (equaliser, phase
// equaliser, phase rotator, channel delay, output filter) next to the
// default settings; compare with engine_passthrough from the same run.
// Reported as seconds of stereo audio per second (x real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

void filter_stages(benchmark::State& state) {
  init_fft_tables();
  const float rate = static_cast<float>(state.range(0));
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.allow_multicore = static_cast<uint8_t>(state.range(1));
  if (state.range(2)) {
    SettingsBlock& s = engine->settings;
    s.equalizer.enabled = 1;
    for (int32_t i = 0; i < 64; ++i) s.equalizer.curve.points[i] = 3.0f;
    ++s.equalizer.curve.change_counter;
    s.phase_equalizer.enabled = 1;
    for (int32_t i = 0; i < kEqCurvePoints; ++i) s.phase_equalizer.curve.points[i] = 1.5f * i / kEqCurvePoints;
    ++s.phase_equalizer.curve.change_counter;
    s.phase_rotator.enabled = 1;
    s.channel_delay.fake_stereo = 1;
    s.channel_delay.delay = 0.003f;
    engine->engine_settings.output_filter_enabled = 1;
  }
  const int frames = static_cast<int>(rate);  // one second per iteration
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    const double s = t / static_cast<double>(rate);
    const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 1.7 * s);
    input[2 * t] = static_cast<float>(std::round(
        envelope * (9000.0 * std::sin(2 * M_PI * 110.0 * s) + 3000.0 * std::sin(2 * M_PI * 2300.0 * s))));
    input[2 * t + 1] = static_cast<float>(std::round(
        envelope * (8000.0 * std::sin(2 * M_PI * 165.0 * s) + 2500.0 * std::sin(2 * M_PI * 5100.0 * s))));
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

// Third argument: 0 = default settings, 1 = the block filters on.
BENCHMARK(filter_stages)
    ->ArgsProduct({{44100, 192000}, {0, 1}, {0, 1}})
    ->ArgNames({"rate", "multicore", "filters"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kalvora
