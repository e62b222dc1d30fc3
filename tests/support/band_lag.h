#pragma once
// The lag of a processed signal behind its input within one frequency band:
// the peak of the cross-correlation of both signals band-passed, found with
// the tests' own transform; and the band's group delay, for processing whose
// all-pass stages turn the phase on purpose.

#include <functional>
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

struct BandGroupDelay {
  // Samples by which `output` lags `input` in the band once the phase the
  // processing is meant to turn has been taken out.
  double samples = 0.0;
  // Magnitude-squared coherence of both signals over the band, weighted by
  // the input's energy: near 1 when the output carries the input, near 0 for
  // an unrelated signal or a lag beyond the analysis segment.
  double coherence = 0.0;
};

// Phase lag in radians that the processing is meant to add at a frequency
// in Hz; any constant offset is allowed (only its slope counts).
using PhaseLag = std::function<double(double hz)>;

// The slope of the cross-spectrum phase over the band (Hann segments of
// `segment` samples, half overlapping), after `intended` is added back, as a
// delay in samples: a constant phase offset does not move it, unlike the
// correlation peak. Bins whose coherence is below 0.1 carry no weight. Lags
// beyond half a segment fold back, but such a lag leaves the coherence low.
BandGroupDelay band_group_delay(const std::vector<double>& input, const std::vector<double>& output, double rate,
                                double low_hz, double high_hz, const PhaseLag& intended, int segment = 4096);

}  // namespace kalvora::test
