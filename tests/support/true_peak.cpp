#include "support/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kalvora::test {

SignedTruePeaks interpolated_signed_peaks(const std::vector<float>& samples) {
  constexpr int kHalf = 96;
  constexpr int kPhases = 16;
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
  for (int c = 0; c < 2; ++c) {
    double sample_high = 0.0;
    double sample_low = 0.0;
    for (int t = 0; t < frames; ++t) {
      sample_high = std::max(sample_high, static_cast<double>(samples[2 * t + c]));
      sample_low = std::min(sample_low, static_cast<double>(samples[2 * t + c]));
    }
    double high = 0.0;
    double low = 0.0;
    for (int t = kHalf; t < frames - kHalf; ++t) {
      double nearby_high = 0.0;
      double nearby_low = 0.0;
      for (int i = -2; i <= 3; ++i) {
        nearby_high = std::max(nearby_high, static_cast<double>(samples[2 * (t + i) + c]));
        nearby_low = std::min(nearby_low, static_cast<double>(samples[2 * (t + i) + c]));
      }
      if (nearby_high < sample_high / 2.0 && nearby_low > sample_low / 2.0) continue;
      for (int p = 0; p < kPhases; ++p) {
        const double* k = &kernel[static_cast<size_t>(p) * 2 * kHalf];
        const float* x = &samples[2 * (t - kHalf + 1) + c];
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i < 2 * kHalf; i += 4)
          for (int j = 0; j < 4; ++j) sums[j] += x[2 * (i + j)] * k[i + j];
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
