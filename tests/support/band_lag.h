#pragma once
// The lag of a processed signal behind its input within one frequency band:
// the peak of the cross-correlation of both signals band-passed, found with
// the tests' own transform.

#include <vector>

namespace kalvora::test {

// The mono sum of interleaved stereo words.
std::vector<double> mono_sum(const std::vector<float>& stereo);

// How many samples `output` lags `input` in the band from `low_hz` to
// `high_hz` (edges tapered over a tenth of the band), searched within
// +-`max_lag` samples and refined between samples by a parabola through the
// peak. Both are sampled at `rate`.
double band_lag(const std::vector<double>& input, const std::vector<double>& output, double rate, double low_hz,
                double high_hz, int max_lag);

}  // namespace kalvora::test
