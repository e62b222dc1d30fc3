// Throughput of the engine with the block filters on (equaliser, phase
// equaliser, phase rotator, channel delay, output filter) next to the
// default settings; compare with engine_passthrough from the same run.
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
  const std::vector<float> input = swelling_two_tone_second(rate);
  feed_engine_per_iteration(state, *engine, input, rate);
}

// Third argument: 0 = default settings, 1 = the block filters on.
BENCHMARK(filter_stages)
    ->ArgsProduct({{44100, 192000}, {0, 1}, {0, 1}})
    ->ArgNames({"rate", "multicore", "filters"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kalvora
