// Cost of the repair stages in the whole engine: one second of stereo
// 44.1 kHz audio per iteration with one stage switched on, next to the
// pass-through figure of the same run (stage 0). Reported as seconds of
// audio per second (x real time). Then the noise gate and the declipper
// alone, block by block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/repair/declipper.h"
#include "dsp/repair/noise_gate.h"
#include "engine/audio_engine.h"
#include "engine_bench_loop.h"
#include "platform/fft.h"
#include "settings/band_level_settings.h"
#include "settings/declipper_settings.h"
#include "settings/pnr_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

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

enum NoiseGateBenchRecombination { kGatePlainSum = 0, kGateCeilingFades = 1, kGateSmoothSpectral = 2 };

// NoiseGate::process on blocks of 2048 samples with a quarter overlap (1536
// new samples a block) at 44.1 kHz, both channels on the calling thread: a
// 16-bit tone mix near full scale over hiss, so that the gates open and close.
void noise_gate_blocks(benchmark::State& state) {
  constexpr int32_t kOrder = 11;
  constexpr int32_t kBlock = 1 << kOrder;
  constexpr int32_t kStep = kBlock - kBlock / 4;
  constexpr float kRate = 44100.0f;
  init_fft_tables();
  auto masks = std::make_unique<WindowMasks>();
  auto pool = std::make_unique<ScratchPool>();
  BlockContext context(masks.get(), pool.get());
  context.block_length = kBlock;
  context.overlap = context.second_overlap = kBlock - kStep;
  context.fft_order = kOrder;
  context.sample_rate = kRate;
  context.refresh(0);
  StageWorkspace workspace = make_stage_workspace(true);
  auto settings = std::make_unique<NoiseGateSettings>();
  settings->clipping_enabled = state.range(0) == kGateCeilingFades ? 1 : 0;
  settings->stereo_boost_never_reduce = state.range(0) == kGateSmoothSpectral ? 1 : 0;
  for (int32_t b = 1; b < NoiseGate::kEntries; ++b) {
    settings->maximum_volume[b] = 400.0f;
    settings->relative_clip_position[b] = 1.5f;
  }
  auto gate = std::make_unique<NoiseGate>(workspace, settings.get());

  constexpr int32_t kBlocks = 16;
  const int32_t frames = kStep * kBlocks + kBlock;
  std::vector<float> signal(2 * static_cast<size_t>(frames));
  uint32_t noise = 1;
  for (int32_t t = 0; t < frames; ++t) {
    const double s = t / static_cast<double>(kRate);
    const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 1.7 * s);
    for (int32_t c = 0; c < 2; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double hiss = 150.0 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
      const double tones = swell * (16000.0 * std::sin(2 * M_PI * 220.0 * s + c) + 8000.0 * std::sin(2 * M_PI * 3100.0 * s));
      signal[2 * static_cast<size_t>(t) + c] = static_cast<float>(std::round(tones + hiss));
    }
  }
  std::vector<float> planes(2 * kPlaneStride, 0.0f);
  int32_t block = 0;
  for (auto _ : state) {
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < kBlock; ++j) {
        planes[c * kPlaneStride + j] = signal[2 * static_cast<size_t>(block * kStep + j) + c] * masks->input_window[j];
      }
    }
    gate->process(&context, planes.data(), 2, 1);
    benchmark::DoNotOptimize(planes[100]);
    block = (block + 1) % kBlocks;
  }
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStep / kRate, benchmark::Counter::kIsRate);
  gate.reset();
  free_stage_workspace(workspace);
}

BENCHMARK(noise_gate_blocks)
    ->Arg(kGatePlainSum)
    ->Arg(kGateCeilingFades)
    ->Arg(kGateSmoothSpectral)
    ->ArgName("recombination")
    ->Unit(benchmark::kMicrosecond);

enum DeclipperBenchInput { kDeclipClean = 0, kDeclipClipped = 1, kDeclipClippedManyPasses = 2 };

// The declipper core and wrapper on blocks of 4096 samples at a hop of 1024
// (the chain's default geometry) at 44.1 kHz, both channels on the calling
// thread: partials near full scale, clean (detection only, every repair
// turned down) or cut flat at 70 % of their peak (detection and the rebuild),
// the last also with the heaviest presets' rebuild settings (quality 30,
// reduction precision 0.99, distortion 0.1505: 652 passes a frame). The
// "passes" counter is the rebuild passes run per second, so that its inverse
// is the cost of one pass.
void declipper_blocks(benchmark::State& state) {
  constexpr int32_t kOrder = 12;
  constexpr int32_t kBlock = 1 << kOrder;
  constexpr int32_t kStep = 1024;
  constexpr float kRate = 44100.0f;
  init_fft_tables();
  auto masks = std::make_unique<WindowMasks>();
  auto pool = std::make_unique<ScratchPool>();
  BlockContext context(masks.get(), pool.get());
  context.block_length = kBlock;
  context.overlap = context.second_overlap = kBlock - kStep;
  context.fft_order = kOrder;
  context.sample_rate = kRate;
  context.refresh(0);
  StageWorkspace workspace = make_stage_workspace(true);
  StageWorkspace threads[kStageThreadBuffers];
  for (StageWorkspace& w : threads) w = make_stage_workspace(false);
  auto settings = std::make_unique<DeclipperSettings>();
  if (state.range(0) == kDeclipClippedManyPasses) {
    settings->quality = 30.0f;
    settings->reduction_precision = 0.99f;
    settings->maximum_expected_distortion = 0.1505f;
  }
  auto core = std::make_unique<Declipper>(threads, settings.get(), nullptr, 10);
  auto wrapper = std::make_unique<DeclipperWrapper>(workspace);

  constexpr int32_t kBlocks = 24;
  const int32_t frames = kStep * kBlocks + kBlock;
  const double freqs[] = {110.0, 277.0, 523.0, 911.0, 1399.0};
  const double amps[] = {9000.0, 7000.0, 5500.0, 3500.0, 2000.0};
  const double level = state.range(0) != kDeclipClean ? 0.7 * 27000.0 : 1e9;
  std::vector<float> signal(2 * static_cast<size_t>(frames));
  for (int32_t t = 0; t < frames; ++t) {
    const double s = t / static_cast<double>(kRate);
    for (int32_t c = 0; c < 2; ++c) {
      double v = 0.0;
      for (int32_t i = 0; i < 5; ++i) v += amps[i] * std::sin(2 * M_PI * freqs[i] * s + 0.7 * i + 0.3 * c);
      signal[2 * static_cast<size_t>(t) + c] = static_cast<float>(std::round(std::clamp(v, -level, level)));
    }
  }
  std::vector<float> planes(2 * kPlaneStride, 0.0f);
  int32_t block = 0;
  for (auto _ : state) {
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < kBlock; ++j) {
        planes[c * kPlaneStride + j] = signal[2 * static_cast<size_t>(block * kStep + j) + c] * masks->input_window[j];
      }
    }
    wrapper->process(&context, nullptr, planes.data(), core.get(), 2);
    benchmark::DoNotOptimize(planes[100]);
    block = (block + 1) % kBlocks;
  }
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStep / kRate, benchmark::Counter::kIsRate);
  // Counted as if every channel's frame had gaps to rebuild, which the
  // clipped partials give every frame; a frame without runs no passes.
  state.counters["passes"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * (core->iterations + 1),
                                                benchmark::Counter::kIsRate);
  core.reset();
  wrapper.reset();
  for (StageWorkspace& w : threads) free_stage_workspace(w);
  free_stage_workspace(workspace);
}

BENCHMARK(declipper_blocks)
    ->Arg(kDeclipClean)
    ->Arg(kDeclipClipped)
    ->Arg(kDeclipClippedManyPasses)
    ->ArgName("input")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalvora
