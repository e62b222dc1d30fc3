// Cost of the clipper's building blocks per block of 4096 samples at
// 44.1 kHz: one channel's spectral clip pass (set-up and every iteration's
// spectral step), the composite clip passes at 4x, 8x and 16x, the bin
// magnitude clip and the memory clip of a later iteration. The
// x-real-time figure counts a block as the 2048 new samples of a block with
// half overlap.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/clipper/bin_magnitude_clip.h"
#include "dsp/clipper/channel_clip_kernels.h"
#include "dsp/clipper/channel_oversampler.h"
#include "dsp/clipper/composite_clip_passes.h"
#include "dsp/clipper/spectral_clip_pass.h"
#include "dsp/common/fft_resample.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "stage/stage_workspace.h"

namespace kalvora {
namespace {

constexpr int kClipBenchOrder = 12;
constexpr int kClipBenchBlock = 1 << kClipBenchOrder;
constexpr float kClipBenchRate = 44100.0f;

std::vector<float> clip_bench_signal(float gain) {
  std::vector<float> x(kClipBenchBlock + 2, 0.0f);
  for (int i = 0; i < kClipBenchBlock; ++i) {
    const float t = static_cast<float>(i);
    x[i] = gain * (9000.0f * std::sin(0.011f * t) + 5000.0f * std::sin(0.23f * t) + 2500.0f * std::sin(1.7f * t));
  }
  return x;
}

void report_clip_bench(benchmark::State& state) {
  const double blocks = static_cast<double>(state.iterations());
  state.counters["blocks/s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] =
      benchmark::Counter(blocks * (kClipBenchBlock / 2) / kClipBenchRate, benchmark::Counter::kIsRate);
}

// Argument: clipping strictness (iterations = strictness + 2).
void BM_SpectralClipPass(benchmark::State& state) {
  init_fft_tables();
  auto pass = std::make_unique<SpectralClipPass>();
  ClipPassSettings settings;
  settings.strictness = static_cast<int>(state.range(0));
  settings.medium_filtering_steps = 4;
  const auto input = clip_bench_signal(1.6f);
  std::vector<float> work(kClipBenchBlock + 2);
  for (auto _ : state) {
    bool rebuilt = false;
    const ClipPassCounts counts = pass->prepare(work.data(), input.data(), input.data(), settings, kClipBenchOrder,
                                                kClipBenchRate, nullptr, rebuilt, nullptr);
    ClipStepRequest request;
    request.iterations = counts.iterations;
    request.frame_iterations = counts.iterations;
    for (int i = 0; i < counts.iterations; ++i) {
      request.index = i;
      request.current = pass->step(work.data(), request, counts, settings, nullptr);
    }
    benchmark::DoNotOptimize(pass->result(request.current)[0]);
  }
  report_clip_bench(state);
}
BENCHMARK(BM_SpectralClipPass)->Arg(0)->Arg(5)->UseRealTime();

// Argument: the composite clip rate (4, 8, 16).
void BM_CompositeClipPass(benchmark::State& state) {
  init_fft_tables();
  auto passes = std::make_unique<CompositeClipPasses>();
  auto modem = std::make_unique<CompositeModem>();
  passes->set_geometry(kClipBenchOrder, kClipBenchRate);
  for (const CompositeTables& t : {modem->whole_tables(), modem->split_tables()}) {
    for (int m = 0; m < 4 * kClipBenchBlock; ++m) {
      t.subcarrier[m] = std::cos(2.0f * 3.14159265f * 38000.0f * m / (4.0f * kClipBenchRate));
      t.quadrature[m] = 0.0f;
      t.added[m] = 0.0f;
    }
  }
  CompositePort port;
  port.modem = modem.get();
  port.geometry = CompositeGeometry{4 * kClipBenchBlock, kClipBenchOrder + 2, 4 * kClipBenchRate};
  const int factor = static_cast<int>(state.range(0));
  std::vector<float> envelope(kClipBenchBlock, 1.0f);
  const auto source = clip_bench_signal(2.0f);
  std::vector<float> left(source), right(source);
  ShapedPassInputs shaped;
  shaped.level = 16384.0f * 4.0f / static_cast<float>(factor) * 0.8f;
  for (auto _ : state) {
    left = source;
    right = source;
    passes->clip_pass_shaped(factor, BlockPart::whole, left.data(), right.data(), envelope.data(), shaped, port,
                             nullptr);
    benchmark::DoNotOptimize(left[0]);
  }
  report_clip_bench(state);
}
BENCHMARK(BM_CompositeClipPass)->Arg(4)->Arg(8)->Arg(16)->UseRealTime();

// One clip of a 4x oversampled block's spectrum (8192 points) with about a
// third of the bins over their ceilings.
void BM_BinMagnitudeClip(benchmark::State& state) {
  constexpr int kSize = 4 * kClipBenchBlock;
  std::vector<float> spectrum(kSize + 2), limits(kSize + 2);
  for (int i = 0; i < kSize + 2; ++i) {
    spectrum[i] = 1000.0f * std::sin(0.37f * static_cast<float>(i));
    limits[i] = 400.0f + 600.0f * std::fabs(std::sin(0.011f * static_cast<float>(i)));
  }
  BinMagnitudeClipper clipper;
  std::vector<float> x = spectrum;
  for (auto _ : state) {
    x = spectrum;
    clipper.clip(x.data(), limits.data(), nullptr, nullptr, kSize, 1.0f, true, BinClipGeometry{});
    benchmark::DoNotOptimize(x[kSize / 2]);
  }
  report_clip_bench(state);
}
BENCHMARK(BM_BinMagnitudeClip);

// A later iteration's memory clip (count 3, asymmetric) over a block at the
// rate factor given (1 or 4): a windowed block whose peaks cross the level
// in about 1 % of the samples, as in the clipper's later iterations.
void BM_ClipWithMemory(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const int samples = factor * kClipBenchBlock;
  std::vector<float> envelope(kClipBenchBlock);
  for (int j = 0; j < kClipBenchBlock; ++j) {
    envelope[j] = 0.001f + 0.999f * std::sin(3.14159265f * static_cast<float>(j) / kClipBenchBlock);
  }
  const auto signal = clip_bench_signal(2.0f / static_cast<float>(factor));
  std::vector<float> source(samples);
  for (int i = 0; i < samples; ++i) source[i] = signal[i / factor] * envelope[i / factor];
  std::vector<float> x(samples), residue(samples, 0.0f);
  MemoryClip clip;
  clip.level = 32768.0f / static_cast<float>(factor);
  clip.floor = 0.9f * clip.level;
  clip.count = 3;
  clip.progress = 0.2f;
  const ClipFactors factors{0.95f, 1.0f};
  for (auto _ : state) {
    x = source;
    clip_with_memory(x.data(), envelope.data(), kClipBenchBlock, factor, BlockPart::whole, clip, factors,
                     residue.data());
    benchmark::DoNotOptimize(x[samples / 2]);
  }
  report_clip_bench(state);
}
BENCHMARK(BM_ClipWithMemory)->Arg(1)->Arg(4);

// One 4x round trip of a channel's iteration: the block raised, a clip that
// changes the number of samples given (spread over the block, as the later
// iterations leave them), and the spectrum of the lowered block. The long
// form transforms at 4N both ways; the phase form is ChannelOversampler.
float* oversample_bench_clip(float* x, int changed, int stride) {
  for (int c = 0; c < changed; ++c) x[(c * 7919) % (4 * kClipBenchBlock) / stride * stride] *= 0.9f;
  return x;
}

void BM_OversampleLongTransforms(benchmark::State& state) {
  init_fft_tables();
  const int changed = static_cast<int>(state.range(0));
  const auto signal = clip_bench_signal(1.0f);
  AlignedFloats x(alloc_filled_floats(4 * kClipBenchBlock + 16, 0.0f));
  for (auto _ : state) {
    std::copy(signal.begin(), signal.begin() + kClipBenchBlock, x.get());
    upsample_in_place(x.get(), 4, kClipBenchOrder, nullptr);
    downsample_in_place(oversample_bench_clip(x.get(), changed, 1), 4, kClipBenchOrder, true, nullptr);
    benchmark::DoNotOptimize(x[7]);
  }
  report_clip_bench(state);
}
BENCHMARK(BM_OversampleLongTransforms)->Arg(0)->Arg(4)->Arg(24)->Arg(96)->Arg(1000);

void BM_OversampleByPhase(benchmark::State& state) {
  init_fft_tables();
  const int changed = static_cast<int>(state.range(0));
  const auto signal = clip_bench_signal(1.0f);
  AlignedFloats x(alloc_filled_floats(4 * kClipBenchBlock + 16, 0.0f));
  auto oversampler = std::make_unique<ChannelOversampler>();
  for (auto _ : state) {
    std::copy(signal.begin(), signal.begin() + kClipBenchBlock, x.get());
    oversampler->upsample(x.get(), 4, kClipBenchOrder);
    oversampler->downsample(oversample_bench_clip(x.get(), changed, 1), true);
    benchmark::DoNotOptimize(x[7]);
  }
  report_clip_bench(state);
}
BENCHMARK(BM_OversampleByPhase)->Arg(0)->Arg(4)->Arg(24)->Arg(96)->Arg(1000);

// A later iteration's 4x clip as a channel runs it: the block raised by
// phase, each phase's memory clip from the raised block into the channel's
// buffer, and the lowering told which stretches each clip touched.
// Argument: the widest vectors the kernels may use (128, 256, 512).
void BM_OversampledMemoryClip(benchmark::State& state) {
  init_fft_tables();
  limit_vector_width(static_cast<int>(state.range(0)));
  std::vector<float> envelope(kClipBenchBlock);
  for (int j = 0; j < kClipBenchBlock; ++j) {
    envelope[j] = 0.001f + 0.999f * std::sin(3.14159265f * static_cast<float>(j) / kClipBenchBlock);
  }
  const auto signal = clip_bench_signal(1.0f);
  std::vector<float> source(kClipBenchBlock);
  for (int j = 0; j < kClipBenchBlock; ++j) source[j] = signal[j] * envelope[j];
  AlignedFloats x(alloc_filled_floats(4 * kClipBenchBlock + 16, 0.0f));
  std::vector<float> residue(4 * kClipBenchBlock, 0.0f);
  auto oversampler = std::make_unique<ChannelOversampler>();
  MemoryClip clip;
  clip.level = 8192.0f * 0.8f;
  clip.floor = clip.level;
  clip.force = true;
  clip.count = 3;
  clip.progress = 0.2f;
  const ClipFactors factors{0.95f, 1.0f};
  uint64_t touched[4] = {};
  for (auto _ : state) {
    const float* raised = oversampler->raise(source.data(), 4, kClipBenchOrder);
    for (int p = 0; p < 4; ++p) {
      touched[p] = clip_with_memory_into(raised + p * kClipBenchBlock, x.get() + p * kClipBenchBlock,
                                         envelope.data(), kClipBenchBlock, clip, factors,
                                         residue.data() + p * kClipBenchBlock);
    }
    oversampler->downsample(x.get(), true, touched);
    benchmark::DoNotOptimize(x[7]);
  }
  limit_vector_width(512);
  report_clip_bench(state);
}
BENCHMARK(BM_OversampledMemoryClip)->Arg(128)->Arg(256)->Arg(512)->UseRealTime();

}  // namespace
}  // namespace kalvora
