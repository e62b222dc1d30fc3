// Band processor A's gain kernel: one stereo block of 4096 samples per
// iteration (shared refresh plus both channels), for the switch combinations
// that the settings records' defaults select, the heaviest one, and a
// pass-through that only scales the planes, from the same run. Reports
// samples per second and x-real-time for stereo 44.1 kHz.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dynamics/band_kernel_dispatch.h"
#include "dsp/dynamics/band_kernel_records.h"

namespace kalvora {
namespace {

constexpr int32_t kKernelBlock = 4096;
constexpr int32_t kKernelOverlap = 1024;
constexpr int32_t kKernelStride = 6144;
constexpr int32_t kKernelChannels = 2;

struct KernelBench {
  BandKernelSettings settings;
  BandKernelObjectFields fields;
  BandKernelShared shared;
  std::unique_ptr<GainKernelChannel[]> channels{new GainKernelChannel[kKernelChannels]};
  std::vector<float> raw = std::vector<float>(kKernelChannels * kKernelStride);
  std::vector<float> limiter_envelope = std::vector<float>(kKernelChannels * kKernelStride);
  std::vector<float> smooth = std::vector<float>(kKernelChannels * kKernelStride);
  std::vector<float> audio = std::vector<float>(kKernelChannels * kKernelStride);

  // Music-like peaks: loud and quiet phrases with a little ripple.
  KernelBench() {
    settings.ratio = 4.0f;
    settings.release = 250.0f;
    settings.limit_level = 2097152.0f;
    for (int32_t c = 0; c < kKernelChannels; ++c) {
      for (int32_t i = 0; i < kKernelBlock; ++i) {
        const float phrase = ((i + 700 * c) / 600) % 3 == 0 ? 2000.0f : 14000.0f;
        const float peak = phrase * (0.75f + 0.25f * std::sin(0.013f * static_cast<float>(i)));
        raw[static_cast<size_t>(c * kKernelStride + i)] = peak;
        smooth[static_cast<size_t>(c * kKernelStride + i)] = 0.8f * phrase;
        audio[static_cast<size_t>(c * kKernelStride + i)] = (i % 2 == 0 ? 0.5f : -0.5f) * peak;
      }
    }
  }

  BandKernelPlanes planes(int32_t c) {
    const auto offset = static_cast<size_t>(c * kKernelStride);
    return {raw.data() + offset, limiter_envelope.data() + offset, smooth.data() + offset, audio.data() + offset};
  }
};

void report(benchmark::State& state) {
  const double samples = static_cast<double>(state.iterations()) * kKernelBlock * kKernelChannels;
  state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["x_realtime_stereo_44k1"] =
      benchmark::Counter(samples / (kKernelChannels * 44100.0), benchmark::Counter::kIsRate);
}

void run_kernel(benchmark::State& state, KernelBench& bench, bool gains_only) {
  const BandKernelBlock block = *BandKernelBlock::make(kKernelBlock, kKernelOverlap);
  bool descending = false;
  for (auto _ : state) {
    const BandKernelCoefficients coefficients = derive_band_kernel_coefficients(bench.settings, bench.fields, block);
    refresh_band_kernel_shared(bench.shared, coefficients, kKernelChannels, descending);
    for (int32_t c = 0; c < kKernelChannels; ++c) {
      dispatch_band_kernel(coefficients, bench.shared, bench.channels[c], bench.planes(c), c, gains_only);
    }
    descending = !descending;
    benchmark::ClobberMemory();
  }
  report(state);
}

// The floor: one pass that scales each plane by a gain.
void BM_BandGainKernelPassThrough(benchmark::State& state) {
  KernelBench bench;
  for (auto _ : state) {
    for (int32_t c = 0; c < kKernelChannels; ++c) {
      float* x = bench.audio.data() + static_cast<size_t>(c * kKernelStride);
      for (int32_t i = 0; i < kKernelBlock; ++i) x[i] *= 0.99999f;
    }
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_BandGainKernelPassThrough);

// Post-AGC record defaults: feedback 0, limit before compress, no look-ahead
// time (inline limiter and slope pass): fb0_cr0_la1_fa0_dr0_lim1.
void BM_BandGainKernelPostAgcDefaults(benchmark::State& state) {
  KernelBench bench;
  bench.settings.feedback = 0.0f;
  bench.settings.ratio = 3.0f;
  bench.settings.threshold = 1.5f * 4000.0f;
  run_kernel(state, bench, false);
}
BENCHMARK(BM_BandGainKernelPostAgcDefaults);

// Single-band and multiband band defaults: full feedback,
// fb1_cr0_la1_fa0_dr0_lim1; the multiband engine may keep the gains.
void BM_BandGainKernelFeedbackDefaults(benchmark::State& state) {
  KernelBench bench;
  bench.settings.feedback = 1.0f;
  bench.settings.ratio = 6.0f;
  bench.settings.threshold = 4000.0f;
  run_kernel(state, bench, state.range(0) != 0);
}
BENCHMARK(BM_BandGainKernelFeedbackDefaults)->Arg(0)->Arg(1)->ArgName("gains_only");

// The post-AGC compressor as the default preset sets its switches: fast
// attack on, limit before compress off: fb0_cr0_la1_fa1_dr0_lim0.
void BM_BandGainKernelFastAttack(benchmark::State& state) {
  KernelBench bench;
  bench.settings.fast_attack_enabled = 1;
  bench.settings.limit_before_compress = 0;
  bench.settings.threshold = 4000.0f;
  run_kernel(state, bench, false);
}
BENCHMARK(BM_BandGainKernelFastAttack);

// Every switch that adds work: fbp_crp_la1_fa1_dr1_lim1 with 1 ms look-ahead.
void BM_BandGainKernelHeaviest(benchmark::State& state) {
  KernelBench bench;
  bench.settings.feedback = 0.5f;
  bench.settings.gass_mode = 0.3f;
  bench.settings.fast_attack_enabled = 1;
  bench.settings.dynamic_release_speed = 0.5f;
  bench.settings.look_ahead_time = 1.0f;
  bench.settings.threshold = 4000.0f;
  run_kernel(state, bench, false);
}
BENCHMARK(BM_BandGainKernelHeaviest);

// Two to eight bands of one member (full feedback, fast attack, 1.5 ms
// look-ahead), channel 0 of each, as one call each or as one joined call
// (four lanes up to four bands, eight for more where AVX is there); the
// bands differ in threshold and release. Reports per band-channel sample.
void BM_BandGainKernelBands(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  std::vector<std::unique_ptr<KernelBench>> bands;
  std::vector<BandKernelCoefficients> coefficients;
  coefficients.reserve(static_cast<size_t>(count));
  const BandKernelBlock block = *BandKernelBlock::make(kKernelBlock, kKernelOverlap);
  for (int32_t b = 0; b < count; ++b) {
    auto bench = std::make_unique<KernelBench>();
    bench->settings.feedback = 1.0f;
    bench->settings.fast_attack_enabled = 1;
    bench->settings.look_ahead_time = 1.5f;
    bench->settings.threshold = 3000.0f + 1000.0f * static_cast<float>(b % 4);
    bench->settings.release = 150.0f + 50.0f * static_cast<float>(b);
    coefficients.push_back(derive_band_kernel_coefficients(bench->settings, bench->fields, block));
    refresh_band_kernel_shared(bench->shared, coefficients.back(), 1, false);
    bands.push_back(std::move(bench));
  }
  const bool joined = state.range(1) != 0;
  std::vector<BandKernelCall> calls;
  for (int32_t b = 0; b < count; ++b) {
    calls.push_back(
        BandKernelCall{coefficients[b], bands[b]->shared, bands[b]->channels[0], bands[b]->planes(0), 0, false});
  }
  for (auto _ : state) {
    if (joined) {
      dispatch_band_kernels_joined(calls.data(), count);
    } else {
      for (int32_t b = 0; b < count; ++b) {
        dispatch_band_kernel(coefficients[b], bands[b]->shared, bands[b]->channels[0], bands[b]->planes(0), 0,
                             false);
      }
    }
    benchmark::ClobberMemory();
  }
  const double samples = static_cast<double>(state.iterations()) * kKernelBlock * count;
  state.counters["band_samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BandGainKernelBands)
    ->ArgsProduct({{2, 4, 5, 8}, {0, 1}})
    ->ArgNames({"bands", "joined"});

}  // namespace
}  // namespace kalvora
