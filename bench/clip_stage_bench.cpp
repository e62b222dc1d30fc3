// Cost of the advanced clipper per second of stereo audio at 44.1 kHz:
// Clip::process on blocks of 4096 samples with a quarter overlap (3072 new
// samples a block), in quick mode (the final clip) and in full mode (the
// clipper with default settings), without and with oversampling. Channels
// run on the calling thread. Compare with the engine's pass-through figure
// of the same run. Also the pre-clip band pass and the stereo difference
// limit.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/clipper/clip.h"
#include "fm/mpx_encoder.h"
#include "fm/rds_encoder.h"
#include "platform/fft.h"
#include "settings/clipper_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

constexpr int32_t kClipStageOrder = 12;
constexpr int32_t kClipStageBlock = 1 << kClipStageOrder;
constexpr int32_t kClipStageStep = kClipStageBlock - kClipStageBlock / 4;
constexpr float kClipStageRate = 44100.0f;

void set_clip_block(BlockContext& context) {
  context.block_length = kClipStageBlock;
  context.overlap = context.second_overlap = kClipStageBlock / 4;
  context.fft_order = kClipStageOrder;
  context.sample_rate = kClipStageRate;
  context.refresh(0);
}

// A loud stereo block (peaks near full scale, three partials per channel)
// under the input window.
std::vector<float> windowed_test_block(const WindowMasks& masks) {
  std::vector<float> block(2 * kPlaneStride, 0.0f);
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t j = 0; j < kClipStageBlock; ++j) {
      const float t = static_cast<float>(j) / kClipStageRate;
      const float v = 30000.0f * std::sin(6.2831853f * 110.0f * t + c) + 15000.0f * std::sin(6.2831853f * 1250.0f * t) +
                      8000.0f * std::sin(6.2831853f * 5300.0f * t + c);
      block[c * kPlaneStride + j] = v * masks.input_window[j];
    }
  }
  return block;
}

struct ClipWorkspaces {
  ClipWorkspaces() {
    for (StageWorkspace& w : planes) w = make_stage_workspace(true);
  }
  ~ClipWorkspaces() {
    for (StageWorkspace& w : planes) free_stage_workspace(w);
  }
  ClipWorkspaces(const ClipWorkspaces&) = delete;
  ClipWorkspaces& operator=(const ClipWorkspaces&) = delete;
  std::array<StageWorkspace, Clip::kChannels> planes{};
};

// A block's work slices, windowed test input and stereo output.
struct ClipBlockBuffers {
  explicit ClipBlockBuffers(const WindowMasks& masks) : source(windowed_test_block(masks)) {}
  // One block through the clipper, both channels from the same source.
  void process(Clip& clip, BlockContext& context, uint8_t oversample, uint8_t stereo_stage, MpxEncoder* mpx,
               uint8_t quick) {
    clip.process(&context, work.data(), source.data(), source.data(), output.data(), oversample, 2, stereo_stage, mpx,
                 quick);
    benchmark::DoNotOptimize(output[100]);
  }
  std::vector<float> work = std::vector<float>(Clip::kChannels * Clip::kWorkSliceFloats, 0.0f);
  std::vector<float> source;
  std::vector<float> output = std::vector<float>(2 * kPlaneStride, 0.0f);
};

// The clipper with default settings on one block geometry, channels on the
// calling thread.
struct DefaultClip {
  DefaultClip() : context(masks.get(), pool.get()) {
    init_fft_tables();
    set_clip_block(context);
    settings->reset_defaults(true);
    clip = std::make_unique<Clip>(workspaces.planes.data(), settings.get(), nullptr, 40);
  }
  std::unique_ptr<WindowMasks> masks = std::make_unique<WindowMasks>();
  std::unique_ptr<ScratchPool> pool = std::make_unique<ScratchPool>();
  BlockContext context;
  ClipWorkspaces workspaces;
  std::unique_ptr<ClipperSettings> settings = std::make_unique<ClipperSettings>();
  std::unique_ptr<Clip> clip;
};

// Argument 0: quick mode; argument 1: oversampling.
void BM_ClipProcess(benchmark::State& state) {
  DefaultClip stage;
  Clip* clip = stage.clip.get();
  BlockContext& context = stage.context;
  const WindowMasks* masks = stage.masks.get();

  ClipBlockBuffers buffers(*masks);
  const uint8_t quick = state.range(0) != 0 ? 1 : 0;
  const uint8_t oversample = state.range(1) != 0 ? 1 : 0;
  for (auto _ : state) {
    buffers.process(*clip, context, oversample, 0, nullptr, quick);
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["x_real_time"] =
      benchmark::Counter(blocks * kClipStageStep / kClipStageRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClipProcess)
    ->ArgNames({"quick", "oversample"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

// Composite mode: both channels clipped as the FM multiplex, the composite at
// 4 x 44.1 kHz with pilot and subcarrier. Argument 0: 0 = composite passes
// at 4x only, 1 = oversampled passes (8x in the leading iterations, then
// 16x), 2 = oversampled with the SM.1268 mask (16x throughout). Argument 1:
// 1 = the stereo stage's split steps run on a second thread; this bench
// starts a thread per hand-off, so the figure includes that cost, which the
// chain's standing workers do not pay.
class BenchStereoJobs final : public SplitJobs {
 public:
  bool start(int32_t worker, int32_t job) override {
    threads[static_cast<size_t>(worker)] = std::thread([this, worker, job] {
      if (job == 41) {
        clip->run_stereo_stage_job();
      } else {
        clip->run_channel_job(worker);
      }
    });
    return true;
  }
  void wait(int32_t worker) override { threads[static_cast<size_t>(worker)].join(); }
  Clip* clip = nullptr;
  std::array<std::thread, Clip::kChannels> threads;
};

void BM_ClipComposite(benchmark::State& state) {
  init_fft_tables();
  auto masks = std::make_unique<WindowMasks>();
  auto composite_masks = std::make_unique<WindowMasks>();
  auto pool = std::make_unique<ScratchPool>();
  BlockContext context(masks.get(), pool.get());
  set_clip_block(context);
  BlockContext composite_context(composite_masks.get(), pool.get());
  composite_context.block_length = 4 * kClipStageBlock;
  composite_context.overlap = composite_context.second_overlap = kClipStageBlock;
  composite_context.fft_order = kClipStageOrder + 2;
  composite_context.sample_rate = 4.0f * kClipStageRate;
  composite_context.refresh(0);

  ClipWorkspaces workspaces;
  auto settings = std::make_unique<ClipperSettings>();
  settings->reset_defaults(true);
  settings->composite_not_for_low_frequencies = 1;
  BenchStereoJobs jobs;
  const bool threaded = state.range(1) != 0;
  auto clip = std::make_unique<Clip>(workspaces.planes.data(), settings.get(), threaded ? &jobs : nullptr, 40);
  jobs.clip = clip.get();
  clip->use_workers = threaded ? 1 : 0;

  auto rds = std::make_unique<RdsEncoder>();
  auto mpx = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  mpx->composite_context = &composite_context;
  mpx->stereo_on = mpx->composite_on = mpx->composite_clip_on = 1;
  mpx->pilot_level = 9.0f;
  mpx->mask_enabled = state.range(0) == 2 ? 1 : 0;
  MpxEncoder::FrameGeometry geometry;
  geometry.fft_order = composite_context.fft_order;
  geometry.sample_rate = composite_context.sample_rate;
  geometry.overlap = composite_context.overlap;
  geometry.window = composite_masks->floored_window;
  std::vector<float> sca(static_cast<size_t>(composite_context.block_length), 0.0f);

  ClipBlockBuffers buffers(*masks);
  const uint8_t oversample = state.range(0) != 0 ? 1 : 0;
  for (auto _ : state) {
    mpx->encode_frame(geometry, rds.get(), sca.data());
    buffers.process(*clip, context, oversample, 1, mpx.get(), 0);
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["x_real_time"] =
      benchmark::Counter(blocks * kClipStageStep / kClipStageRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClipComposite)
    ->ArgNames({"passes", "threaded"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The pre-clip band pass of a stereo block in its two-stage form against a
// reference 6 dB quieter, both planes on the calling thread (in the chain,
// plane 1 goes to a standing worker).
void BM_ClipPreprocess(benchmark::State& state) {
  DefaultClip stage;
  Clip* clip = stage.clip.get();
  BlockContext& context = stage.context;
  const WindowMasks* masks = stage.masks.get();

  const std::vector<float> source = windowed_test_block(*masks);
  std::vector<float> signal(source.size()), reference(source.size());
  for (auto _ : state) {
    signal = source;
    for (size_t i = 0; i < source.size(); ++i) reference[i] = 0.5f * source[i];
    clip->preprocess(&context, signal.data(), reference.data(), 0, 1.125f, 1.25f);
    benchmark::DoNotOptimize(signal[100]);
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["x_real_time"] =
      benchmark::Counter(blocks * kClipStageStep / kClipStageRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClipPreprocess)->Unit(benchmark::kMillisecond);

// The full clipper on a stereo block without (argument 0) and with (1) the
// stereo difference limit of FM outside composite mode: the difference is the
// limiter's seven passes over the pair.
void BM_ClipStereoLimit(benchmark::State& state) {
  DefaultClip stage;
  Clip* clip = stage.clip.get();
  BlockContext& context = stage.context;
  const WindowMasks* masks = stage.masks.get();

  ClipBlockBuffers buffers(*masks);
  clip->stereo_limit_pass = state.range(0) != 0 ? 1 : 0;
  for (auto _ : state) {
    buffers.process(*clip, context, 0, 0, nullptr, 0);
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["x_real_time"] =
      benchmark::Counter(blocks * kClipStageStep / kClipStageRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClipStereoLimit)->ArgNames({"stereo_limit"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kalvora
