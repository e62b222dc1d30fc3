// Cost of the processing chain per block: splitting a job over the workers
// against running it on one thread, and one block through both halves of the
// stage sequence (stand-in stages) with workers on and off.

#include <benchmark/benchmark.h>

#include "chain/worker_slot.h"
#include "platform/fft.h"
// Header only; the benchmark program does not link the test helpers.
#include "../tests/support/chain_rig.h"

namespace kalvora {
namespace {

constexpr int32_t kOrder = 12;
constexpr int32_t kLength = 1 << kOrder;

// A light per-channel job: one pass over the plane.
struct PlaneGain {
  float* planes;
  void run(int32_t channel) {
    float* x = plane(planes, channel);
    for (int32_t i = 0; i < kLength; ++i) x[i] *= 0.9999f;
  }
};

// Arguments: channel count, use workers.
void BM_ChainSplitJob(benchmark::State& state) {
  test::ChainRig bench(kOrder, 0.25f);
  const auto channels = static_cast<int32_t>(state.range(0));
  const auto use_workers = static_cast<uint8_t>(state.range(1));
  PlaneGain job{bench.planes.data()};
  bench.chain->route_job<&PlaneGain::run>(kJobDeclip, &job);
  for (auto _ : state) {
    run_split_job(bench.chain->worker_slots, kJobDeclip, channels, use_workers,
                  [&](int32_t c) { job.run(c); });
    benchmark::ClobberMemory();
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainSplitJob)->Args({2, 0})->Args({2, 1})->Args({8, 0})->Args({8, 1})->UseRealTime();

// Nothing per channel: the cost of the hand-off alone.
struct EmptyJob {
  void run(int32_t) { benchmark::ClobberMemory(); }
};

// Arguments: channel count, use workers.
void BM_ChainSplitJobEmpty(benchmark::State& state) {
  test::ChainRig bench(kOrder, 0.25f);
  const auto channels = static_cast<int32_t>(state.range(0));
  const auto use_workers = static_cast<uint8_t>(state.range(1));
  EmptyJob job;
  bench.chain->route_job<&EmptyJob::run>(kJobDeclip, &job);
  for (auto _ : state) {
    run_split_job(bench.chain->worker_slots, kJobDeclip, channels, use_workers, [&](int32_t c) { job.run(c); });
  }
}
BENCHMARK(BM_ChainSplitJobEmpty)->Args({2, 0})->Args({2, 1})->Args({8, 0})->Args({8, 1})->UseRealTime();

// A forward and an inverse FFT of order 13 per channel, in place.
constexpr int32_t kPairOrder = 13;
struct FftPair {
  float* buffers[kMaxChannels];
  void run(int32_t channel) {
    fft_forward_in_place(buffers[channel], fft_spec(kPairOrder), nullptr);
    fft_inverse_in_place(buffers[channel], fft_spec(kPairOrder), nullptr);
  }
};

// Arguments: channel count, use workers.
void BM_ChainSplitJobFftPair(benchmark::State& state) {
  test::ChainRig bench(kOrder, 0.25f);
  const auto channels = static_cast<int32_t>(state.range(0));
  const auto use_workers = static_cast<uint8_t>(state.range(1));
  constexpr size_t kFloats = (size_t{1} << kPairOrder) + 2;
  FftPair job{};
  for (float*& buffer : job.buffers) {
    buffer = static_cast<float*>(alloc_aligned_64(kFloats * sizeof(float)));
    for (size_t i = 0; i < kFloats; ++i) buffer[i] = static_cast<float>(i % 17) * 0.01f;
  }
  bench.chain->route_job<&FftPair::run>(kJobDeclip, &job);
  for (auto _ : state) {
    run_split_job(bench.chain->worker_slots, kJobDeclip, channels, use_workers, [&](int32_t c) { job.run(c); });
    benchmark::ClobberMemory();
  }
  for (float* buffer : job.buffers) free_aligned_64(buffer);
}
BENCHMARK(BM_ChainSplitJobFftPair)->Args({2, 0})->Args({2, 1})->Args({8, 0})->Args({8, 1})->UseRealTime();

// One block through begin_block and both halves; reports seconds of 44.1 kHz
// audio per second of processing.
void BM_ChainBlock(benchmark::State& state) {
  test::ChainRig bench(kOrder, 0.25f);
  ProcessingChain& chain = *bench.chain;
  chain.use_workers = static_cast<uint8_t>(state.range(0));
  chain.repair.dc_on = chain.repair.pn_on = chain.dynamics.mb3_on = chain.clipper.hard_limit_on =
      chain.clipper.extra_loudness_on = 1;
  uint8_t second_valid = 0, third_valid = 0, main_limited = 0, second_limited = 0;
  const char* status = nullptr;
  for (auto _ : state) {
    chain.begin_block(bench.context.get(), 2);
    chain.run_input_stages(bench.planes.data(), &status);
    chain.run_main_stages(bench.planes.data(), bench.second.data(), &second_valid, bench.third.data(),
                          &third_valid, &main_limited, &second_limited, &status);
    benchmark::ClobberMemory();
  }
  const double step = bench.context->step;
  state.counters["audio_s/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * step / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainBlock)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
}  // namespace kalvora
