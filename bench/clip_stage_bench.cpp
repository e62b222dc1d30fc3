// Cost of the advanced clipper per second of stereo audio at 44.1 kHz:
// Clip::process on blocks of 4096 samples with a quarter overlap (3072 new
// samples a block), in quick mode (the final clip) and in full mode (the
// clipper with default settings), without and with oversampling. Channels
// run on the calling thread. Compare with the engine's pass-through figure
// of the same run.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/clipper/clip.h"
#include "platform/fft.h"
#include "settings/clipper_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

constexpr int32_t kClipStageOrder = 12;
constexpr int32_t kClipStageBlock = 1 << kClipStageOrder;
constexpr int32_t kClipStageStep = kClipStageBlock - kClipStageBlock / 4;
constexpr float kClipStageRate = 44100.0f;

// Argument 0: quick mode; argument 1: oversampling.
void BM_ClipProcess(benchmark::State& state) {
  init_fft_tables();
  auto masks = std::make_unique<WindowMasks>();
  auto pool = std::make_unique<ScratchPool>();
  BlockContext context(masks.get(), pool.get());
  context.block_length = kClipStageBlock;
  context.overlap = context.second_overlap = kClipStageBlock / 4;
  context.fft_order = kClipStageOrder;
  context.sample_rate = kClipStageRate;
  context.refresh(0);
  std::array<StageWorkspace, Clip::kChannels> workspaces{};
  for (StageWorkspace& w : workspaces) w = make_stage_workspace(true);
  auto settings = std::make_unique<ClipperSettings>();
  settings->reset_defaults(true);
  auto clip = std::make_unique<Clip>(workspaces.data(), settings.get(), nullptr, 40);

  std::vector<float> work(Clip::kChannels * Clip::kWorkSliceFloats, 0.0f);
  std::vector<float> source(2 * kPlaneStride, 0.0f);
  std::vector<float> output(2 * kPlaneStride, 0.0f);
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t j = 0; j < kClipStageBlock; ++j) {
      const float t = static_cast<float>(j) / kClipStageRate;
      const float v = 30000.0f * std::sin(6.2831853f * 110.0f * t + c) + 15000.0f * std::sin(6.2831853f * 1250.0f * t) +
                      8000.0f * std::sin(6.2831853f * 5300.0f * t + c);
      source[c * kPlaneStride + j] = v * masks->input_window[j];
    }
  }
  const uint8_t quick = state.range(0) != 0 ? 1 : 0;
  const uint8_t oversample = state.range(1) != 0 ? 1 : 0;
  for (auto _ : state) {
    clip->process(&context, work.data(), source.data(), source.data(), output.data(), oversample, 2, 0, nullptr, quick);
    benchmark::DoNotOptimize(output[100]);
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["x_real_time"] =
      benchmark::Counter(blocks * kClipStageStep / kClipStageRate, benchmark::Counter::kIsRate);
  clip.reset();
  for (StageWorkspace& w : workspaces) free_stage_workspace(w);
}
BENCHMARK(BM_ClipProcess)
    ->ArgNames({"quick", "oversample"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kalvora
