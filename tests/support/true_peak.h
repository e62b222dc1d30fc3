#pragma once
// A true-peak meter for checks finer than the loudness reference's 4x meter,
// which reads content above 12 kHz up to 1.3 % high: 16x interpolation by a
// Hann-windowed sinc of 192 taps, flat within 0.15 % up to 21 kHz at
// 44.1 kHz. Between samples whose neighbours all stay under half the sample
// peak it does not look: no peak there comes near the largest.

#include <algorithm>
#include <cmath>
#include <vector>

namespace kalvora::test {

// The larger true peak of the two channels of interleaved stereo samples in
// 16-bit scale, as a fraction of full scale (32768). The first and last 96
// frames only feed the interpolation.
inline double interpolated_true_peak(const std::vector<float>& samples) {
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
  double peak = 0.0;
  for (float v : samples) peak = std::max(peak, std::fabs(static_cast<double>(v)));
  const double worth_a_look = peak / 2.0;
  for (int c = 0; c < 2; ++c)
    for (int t = kHalf; t < frames - kHalf; ++t) {
      double nearby = 0.0;
      for (int i = -2; i <= 3; ++i) nearby = std::max(nearby, std::fabs(static_cast<double>(samples[2 * (t + i) + c])));
      if (nearby < worth_a_look) continue;
      for (int p = 0; p < kPhases; ++p) {
        const double* k = &kernel[static_cast<size_t>(p) * 2 * kHalf];
        const float* x = &samples[2 * (t - kHalf + 1) + c];
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i < 2 * kHalf; i += 4)
          for (int j = 0; j < 4; ++j) sums[j] += x[2 * (i + j)] * k[i + j];
        peak = std::max(peak, std::fabs((sums[0] + sums[1]) + (sums[2] + sums[3])));
      }
    }
  return peak / 32768.0;
}

}  // namespace kalvora::test
