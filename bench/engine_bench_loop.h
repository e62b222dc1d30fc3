#pragma once
// Feeds an interleaved stereo buffer through the engine once per benchmark
// iteration, as the front end does (a block flag every 2048 words), and
// reports seconds of audio per second of wall time as x_real_time.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/audio_engine.h"

namespace kalvora {

inline void feed_engine_per_iteration(benchmark::State& state, AudioEngine& engine, const std::vector<float>& input,
                                      float rate) {
  int64_t word = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    for (size_t i = 0; i < input.size(); ++i, ++word) {
      float v = input[i];
      engine.process_sample(v, rate, word % 2048 == 0, static_cast<int>(i % 2));
      sink += v;
    }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["workers"] = engine.multicore_active;
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One second of a slowly swelling two-tone pair per channel, bass and presence
// apart, so that band stages have something to work on.
inline std::vector<float> swelling_two_tone_second(float rate) {
  const int frames = static_cast<int>(rate);
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    const double s = t / static_cast<double>(rate);
    const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 1.7 * s);
    input[2 * t] = static_cast<float>(std::round(
        envelope * (9000.0 * std::sin(2 * M_PI * 110.0 * s) + 3000.0 * std::sin(2 * M_PI * 2300.0 * s))));
    input[2 * t + 1] = static_cast<float>(std::round(
        envelope * (8000.0 * std::sin(2 * M_PI * 165.0 * s) + 2500.0 * std::sin(2 * M_PI * 5100.0 * s))));
  }
  return input;
}

}  // namespace kalvora
