#pragma once
// A true-peak meter for checks finer than the loudness reference's 4x meter,
// which reads content above 12 kHz up to 1.3 % high: 16x interpolation by a
// Hann-windowed sinc of 192 taps, flat within 0.15 % up to 21 kHz at
// 44.1 kHz. Between samples whose neighbours all stay under half the sample
// peak of their polarity it does not look: no peak there comes near the
// largest.

#include <algorithm>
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
SignedTruePeaks interpolated_signed_peaks(const std::vector<float>& samples);

// The larger true peak of the two channels, either polarity.
inline double interpolated_true_peak(const std::vector<float>& samples) {
  const SignedTruePeaks p = interpolated_signed_peaks(samples);
  return std::max({p.positive[0], p.positive[1], p.negative[0], p.negative[1]});
}

}  // namespace kalvora::test
