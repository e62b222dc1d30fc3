// Cost of the repair stages in the whole engine: one second of stereo
// 44.1 kHz audio per iteration with one stage switched on, next to the
// pass-through figure of the same run (stage 0). Reported as seconds of
// audio per second (x real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "engine_bench_loop.h"
#include "platform/fft.h"
#include "settings/pnr_settings.h"

namespace kalvora {
namespace {

enum RepairBenchStage {
  kRepairNone = 0,
  kRepairNoiseGate = 1,
  kRepairFmHiss = 2,
  kRepairDelossifier = 3,
  kRepairPnr = 4,
  kRepairDequantizer = 5,
  kRepairDeclipper = 6,
  kRepairHoleFiller = 7,
  kRepairHighsExciter = 8
};

void repair_stage_cost(benchmark::State& state) {
  init_fft_tables();
  const float rate = 44100.0f;
  auto engine = std::make_unique<AudioEngine>();
  switch (state.range(0)) {
    case kRepairNoiseGate: engine->settings.noise_gates[0].enabled = 1; break;
    case kRepairFmHiss: engine->settings.fm_hiss.enabled = 1; break;
    case kRepairDelossifier: engine->settings.delossifier.enabled = 1; break;
    case kRepairDequantizer: engine->settings.dequantizer.enabled = 1; break;
    case kRepairDeclipper: engine->settings.declipper.enabled = 1; break;
    case kRepairHoleFiller:
      // The filler alone, at the stage after the delossifier.
      engine->settings.delossifier.enabled = 1;
      engine->settings.delossifier.pre_ringing_killer = 0;
      break;
    case kRepairHighsExciter: engine->settings.vuriviza_vuzer.enabled = 1; break;
    case kRepairPnr:
      // A profile is recorded over the first blocks, then subtracted.
      engine->settings.pnr.enabled = 1;
      engine->settings.pnr.collect_data = 1;
      break;
    default: break;
  }
  const int frames = static_cast<int>(rate);
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    const double s = t / static_cast<double>(rate);
    const double hiss = 300.0 * std::sin(2 * M_PI * 7919.0 * s) * std::sin(2 * M_PI * 3.0 * s);
    input[2 * t] = static_cast<float>(std::round(12000.0 * std::sin(2 * M_PI * 440.0 * s) + hiss));
    input[2 * t + 1] = static_cast<float>(std::round(12000.0 * std::sin(2 * M_PI * 440.0 * s) - hiss));
  }
  feed_engine_per_iteration(state, *engine, input, rate);
}

BENCHMARK(repair_stage_cost)
    ->Arg(kRepairNone)
    ->Arg(kRepairNoiseGate)
    ->Arg(kRepairFmHiss)
    ->Arg(kRepairDelossifier)
    ->Arg(kRepairPnr)
    ->Arg(kRepairDequantizer)
    ->Arg(kRepairDeclipper)
    ->Arg(kRepairHoleFiller)
    ->Arg(kRepairHighsExciter)
    ->ArgName("stage")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kalvora
