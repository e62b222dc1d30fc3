/*
 * Measures how far a stereo signal climbs between its samples by evaluating a windowed-sinc
 * interpolation at sixteen positions per sample interval. The kernel table is built on the first
 * call and reused by later ones. Each channel is copied out, scanned for its sample extremes, then
 * interpolated only where nearby samples are large enough against those extremes.
 */
#include "support/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kalvora::test {

SignedTruePeaks interpolated_signed_peaks(const std::vector<float>& samples) {
  constexpr int kHalf = 96;
  constexpr int kPhases = 16;
  // Row p holds the 192 weights for position t + p/16, for offsets -95 to 96 in order. Row 0 gives
  // back the sample itself, to rounding.
  static const std::vector<double> kernel = [] {
    std::vector<double> k;
    for (int p = 0; p < kPhases; ++p)
      for (int i = -kHalf + 1; i <= kHalf; ++i) {
        const double x = static_cast<double>(p) / kPhases - i;
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        k.push_back(sinc * (0.5 + 0.5 * std::cos(M_PI * x / (kHalf + 1))));
      }
    return k;
  }();
  const int frames = static_cast<int>(samples.size() / 2);
  SignedTruePeaks peaks;
  // One channel at a time, side by side in doubles, so that the sums below
  // run over neighbouring values (the same products in the same order).
  std::vector<double> channel(static_cast<size_t>(frames));
  for (int c = 0; c < 2; ++c) {
    for (int t = 0; t < frames; ++t) channel[static_cast<size_t>(t)] = samples[2 * static_cast<size_t>(t) + c];
    double sample_high = 0.0;
    double sample_low = 0.0;
    for (int t = 0; t < frames; ++t) {
      sample_high = std::max(sample_high, channel[static_cast<size_t>(t)]);
      sample_low = std::min(sample_low, channel[static_cast<size_t>(t)]);
    }
    double high = 0.0;
    double low = 0.0;
    // The kernel reads t - 95 to t + 96, so with fewer than 193 frames nothing is evaluated and
    // the peaks stay 0.
    for (int t = kHalf; t < frames - kHalf; ++t) {
      double nearby_high = 0.0;
      double nearby_low = 0.0;
      for (int i = -2; i <= 3; ++i) {
        nearby_high = std::max(nearby_high, channel[static_cast<size_t>(t + i)]);
        nearby_low = std::min(nearby_low, channel[static_cast<size_t>(t + i)]);
      }
      // Both polarities must be quiet to skip: with extremes 20000 and -16000, all six neighbours
      // must lie strictly between -8000 and 10000.
      if (nearby_high < sample_high / 2.0 && nearby_low > sample_low / 2.0) continue;
      const double* x = &channel[static_cast<size_t>(t - kHalf + 1)];
      for (int p = 0; p < kPhases; ++p) {
        const double* k = &kernel[static_cast<size_t>(p) * 2 * kHalf];
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i < 2 * kHalf; i += 4)
          for (int j = 0; j < 4; ++j) sums[j] += x[i + j] * k[i + j];
        const double y = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        high = std::max(high, y);
        low = std::min(low, y);
      }
    }
    peaks.positive[c] = high / 32768.0;
    peaks.negative[c] = -low / 32768.0;
  }
  return peaks;
}

}  // namespace kalvora::test
