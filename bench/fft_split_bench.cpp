// One pass of the declipper's rebuild loop between its complex transforms, at
// its frame lengths and the clipper's 256-point one: split, shrink_bins and
// join run apart, against the fused pass that does all three. Arg: the FFT
// order; the figure is pairs of transforms' spectra shaped per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/common/bin_magnitudes.h"
#include "platform/fft_split.h"

namespace kalvora {
namespace {

std::vector<float> half_spectrum(int n) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = 3000.0f * std::sin(0.37f * static_cast<float>(i)) + static_cast<float>(i % 13);
  return x;
}

void split_shrink_join_apart(benchmark::State& state) {
  const int n = 1 << state.range(0);
  const SplitTwiddles twiddles(n);
  const std::vector<float> source = half_spectrum(n);
  std::vector<float> packed(n + 2), joined(n);
  for (auto _ : state) {
    twiddles.split(source.data(), packed.data());
    shrink_bins(packed.data(), n / 2 + 1, 2000.0f, 1.2f, 1.05f);
    twiddles.join(packed.data(), joined.data(), 1.0f / static_cast<float>(n));
    benchmark::DoNotOptimize(joined.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(split_shrink_join_apart)->Arg(8)->Arg(10)->Arg(12);

void split_shrink_join_fused(benchmark::State& state) {
  const int n = 1 << state.range(0);
  const SplitTwiddles twiddles(n);
  const std::vector<float> source = half_spectrum(n);
  std::vector<float> joined(n);
  const BinShrink shrink(2000.0f, 1.2f, 1.05f);
  for (auto _ : state) {
    twiddles.split_change_join(source.data(), joined.data(), 1.0f / static_cast<float>(n), shrink);
    benchmark::DoNotOptimize(joined.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(split_shrink_join_fused)->Arg(8)->Arg(10)->Arg(12);

}  // namespace
}  // namespace kalvora
