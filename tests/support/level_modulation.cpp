/*
 * Measures amplitude modulation by correlating the signal with three windowed tones, the partial
 * and its two sidebands, and combining the sidebands relative to the partial.
 */
#include "support/level_modulation.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace kalvora::test {

namespace {

std::complex<double> windowed_bin(const std::vector<double>& signal, double sample_rate, double hz) {
  const size_t n = signal.size();
  // Dividing by n - 1 makes the window symmetric and needs two samples, which level_modulation
  // checks first.
  const double step = 2.0 * std::numbers::pi / static_cast<double>(n - 1);
  std::complex<double> sum = 0.0;
  for (size_t t = 0; t < n; ++t) {
    const double p = step * static_cast<double>(t);
    const double window = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2.0 * p) - 0.01168 * std::cos(3.0 * p);
    const double angle = -2.0 * std::numbers::pi * hz * static_cast<double>(t) / sample_rate;
    sum += signal[t] * window * std::complex<double>(std::cos(angle), std::sin(angle));
  }
  return sum;
}

}  // namespace

double level_modulation(const std::vector<double>& signal, double sample_rate, double partial_hz,
                        double modulation_hz) {
  if (signal.size() < 2) return 0.0;
  const std::complex<double> carrier = windowed_bin(signal, sample_rate, partial_hz);
  if (std::abs(carrier) == 0.0) return 0.0;
  // Dividing by the carrier cancels its level, its phase and the window's gain. A depth of 0.1
  // leaves 0.05 in both sidebands, which add up to 0.1 below.
  const std::complex<double> upper = windowed_bin(signal, sample_rate, partial_hz + modulation_hz) / carrier;
  const std::complex<double> lower = windowed_bin(signal, sample_rate, partial_hz - modulation_hz) / carrier;
  // A level change puts conjugate-symmetric sidebands around the partial, a
  // phase change antisymmetric ones.
  return std::abs(upper + std::conj(lower));
}

}  // namespace kalvora::test
