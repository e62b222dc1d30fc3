// Cost of the output limiting per second of stereo 44.1 kHz audio: the
// engine with every stage off (pass-through), then with the output peak
// limiter (plain and 4x true peak) and the final-clip pre-limiter on. Each
// variant reports seconds of audio per second (x real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "engine_bench_loop.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

enum OutputVariant { kPassThrough = 0, kPlainLimiter = 1, kTruePeakLimiter = 2, kTruePeakAndFinalClip = 3 };

void output_paths(benchmark::State& state) {
  init_fft_tables();
  constexpr float kRate = 44100.0f;
  auto engine = std::make_unique<AudioEngine>();
  const int variant = static_cast<int>(state.range(0));
  engine->settings.hard_limit_output = variant >= kPlainLimiter ? 1 : 0;
  engine->engine_settings.oversample_limiters = variant >= kTruePeakLimiter ? 1 : 0;
  if (variant == kTruePeakAndFinalClip) {
    engine->settings.final_limiter.enabled = 1;
    engine->settings.final_limiter.pre_limiter_enabled = 1;
  }
  const int frames = static_cast<int>(kRate);  // one second per iteration
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    const double s = t / static_cast<double>(kRate);
    const double burst = std::exp(-std::fmod(s * 3.1, 1.0) * 9.0);
    input[2 * t] = static_cast<float>(std::round(14000.0 * std::sin(2 * M_PI * 62.0 * s) +
                                                 16000.0 * burst * std::sin(2 * M_PI * 9100.0 * s)));
    input[2 * t + 1] = static_cast<float>(std::round(11000.0 * std::sin(2 * M_PI * 441.0 * s) +
                                                     16000.0 * burst * std::sin(2 * M_PI * 7300.0 * s)));
  }
  feed_engine_per_iteration(state, *engine, input, kRate);
}

BENCHMARK(output_paths)
    ->DenseRange(kPassThrough, kTruePeakAndFinalClip)
    ->ArgName("variant")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kalvora
