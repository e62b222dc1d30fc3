// Cost of the AGC and the bass stages through the whole engine, next to the
// same run with them off: seconds of stereo 44.1 kHz audio processed per
// second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

// 0: pass-through, 1: AGC with three bands and the extra bass and highs,
// 2: bass boost, 3: bass protection with deep bass and two steps.
void switch_level_stage(AudioEngine& engine, int64_t which) {
  SettingsBlock& s = engine.settings;
  if (which == 1) {
    s.pre_compressor.enabled = 1;
    s.pre_compressor.number_of_agc_bands = 3;
    s.pre_compressor.new_style_bass_agc = 1;
    s.pre_compressor.new_style_highs_agc = 1;
  } else if (which == 2) {
    s.bass_boost.enabled = 1;
  } else if (which == 3) {
    engine.engine_settings.extra_loudness_enabled = 1;
    s.bass_protection.enabled = 1;
    s.bass_protection.two_steps = 1;
    s.bass_protection.deep_bass_boost = 60.0f;
  }
}

void engine_level_stages(benchmark::State& state) {
  init_fft_tables();
  const float rate = 44100.0f;
  auto engine = std::make_unique<AudioEngine>();
  switch_level_stage(*engine, state.range(0));
  const int frames = static_cast<int>(rate);  // one second per iteration
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    input[2 * t] = static_cast<float>(std::round(9000.0 * std::sin(2 * M_PI * 60.0 * t / rate) +
                                                 3000.0 * std::sin(2 * M_PI * 3100.0 * t / rate)));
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

BENCHMARK(engine_level_stages)->DenseRange(0, 3)->ArgName("stage")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kalvora
