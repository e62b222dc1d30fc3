// Throughput of the stereo stages alone on the calling thread: the stereo
// boost (five bands, level and gain followers) and the stereo-delay widener,
// each on 4096-sample blocks of a wide two-tone chord at 44.1 kHz with a
// quarter overlap. Reported as seconds of stereo audio per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/fft/fft_stereo_stage.h"
#include "dsp/fft/stereo_band_stage.h"
#include "platform/fft.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

constexpr int32_t kOrder = 12;
// Distance between the two channel planes, 2048 samples more than a block. The stages get a single
// pointer and no stride, so this must equal the distance they use to find the second channel.
constexpr int32_t kStride = 6144;
constexpr float kRate = 44100.0f;
constexpr double kTwoPi = 6.283185307179586;

struct StereoBlocks {
  // Members are initialised in declaration order, so masks and pool must stay declared above the
  // context, which takes their pointers.
  StereoBlocks() : masks(std::make_unique<WindowMasks>()), pool(std::make_unique<ScratchPool>()), context(masks.get(), pool.get()) {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    const int32_t n = 1 << kOrder;
    context.block_length = n;
    context.overlap = n / 4;
    context.second_overlap = n / 4;
    context.fft_order = kOrder;
    context.sample_rate = kRate;
    // Comes after the geometry fields are set and before the window is read below.
    context.refresh(0);
    source.assign(2 * kStride, 0.0f);
    for (int32_t k = 0; k < n; ++k) {
      const double t = k / static_cast<double>(kRate);
      const double mid = 9000.0 * std::sin(kTwoPi * 220.0 * t) + 4000.0 * std::sin(kTwoPi * 3100.0 * t);
      const double side = 3000.0 * std::sin(kTwoPi * 1800.0 * t) + 1500.0 * std::sin(kTwoPi * 6400.0 * t);
      const double w = masks->input_window[k];
      // Left is mid plus side and right is mid minus side, so the 220 and 3100 Hz tones are alike
      // in both channels while 1800 and 6400 Hz are opposite, which makes the chord wide.
      source[k] = static_cast<float>((mid + side) * w);
      source[kStride + k] = static_cast<float>((mid - side) * w);
    }
    planes = source;
  }
  // The benchmarks declare their stage after this object, so the stage is destroyed before its
  // workspace is freed.
  ~StereoBlocks() { free_stage_workspace(workspace); }
  // Restores the input, since the stage is handed planes to work on in place; otherwise a pass
  // would start from the last one's output. The copy is part of the measured time.
  void refill() { planes = source; }
  // Counts new samples only: (4096 - 1024) / 44100 is about 69.7 ms.
  double seconds_per_block() const { return (context.block_length - context.overlap) / static_cast<double>(kRate); }

  std::unique_ptr<WindowMasks> masks;
  std::unique_ptr<ScratchPool> pool;
  BlockContext context;
  StageWorkspace workspace{};
  std::vector<float> source;
  std::vector<float> planes;
};

void stereo_boost_block(benchmark::State& state) {
  StereoBlocks blocks;
  auto stage = std::make_unique<StereoBandStage>(blocks.workspace, nullptr);
  // The band settings belong to the stage itself, so they are set after it is built and before the
  // first block.
  for (float& t : stage->band_settings.band_threshold) t = 2000.0f;
  for (auto _ : state) {
    blocks.refill();
    stage->process(&blocks.context, blocks.planes.data());
    benchmark::DoNotOptimize(blocks.planes.data());
  }
  state.counters["x_real_time"] =
      benchmark::Counter(blocks.seconds_per_block() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(stereo_boost_block)->Unit(benchmark::kMicrosecond);

void stereo_delay_block(benchmark::State& state) {
  StereoBlocks blocks;
  // Declared before the stage, which takes a raw pointer to it, and so destroyed after it.
  auto settings = std::make_unique<StereoDelaySettings>();
  auto stage = std::make_unique<FftStereoStage>(blocks.workspace, settings.get());
  for (auto _ : state) {
    blocks.refill();
    stage->process(&blocks.context, blocks.planes.data());
    benchmark::DoNotOptimize(blocks.planes.data());
  }
  state.counters["x_real_time"] =
      benchmark::Counter(blocks.seconds_per_block() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(stereo_delay_block)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalvora
