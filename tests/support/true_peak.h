#pragma once
// A true-peak meter for checks finer than the loudness reference's 4x meter,
// which reads content above 12 kHz up to 1.3 % high: 16x interpolation by a
// Hann-windowed sinc of 192 taps, flat within 0.15 % up to 21 kHz at
// 44.1 kHz. Between samples whose neighbours all stay under half the sample
// peak of their polarity it does not look: no peak there comes near the
// largest.

#include <algorithm>
#include <cmath>
#include <vector>

namespace kalvora::test {

// The largest interpolated value above zero and the largest magnitude below
// it, per channel, as fractions of full scale (32768).
struct SignedTruePeaks {
  double positive[2] = {0.0, 0.0};
  double negative[2] = {0.0, 0.0};
};

// Of interleaved stereo samples in 16-bit scale. The first and last 96
// frames only feed the interpolation.
inline SignedTruePeaks interpolated_signed_peaks(const std::vector<float>& samples) {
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

// The larger true peak of the two channels, either polarity.
inline double interpolated_true_peak(const std::vector<float>& samples) {
  const SignedTruePeaks p = interpolated_signed_peaks(samples);
  return std::max({p.positive[0], p.positive[1], p.negative[0], p.negative[1]});
}

}  // namespace kalvora::test
