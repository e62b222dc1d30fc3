#include "support/band_lag.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <complex>
#include <numbers>

#include "support/reference_fft.h"

namespace kalvora::test {

std::vector<double> mono_sum(const std::vector<float>& stereo) {
  std::vector<double> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<double>(stereo[2 * i]) + stereo[2 * i + 1];
  return mono;
}

double band_lag(const std::vector<double>& input, const std::vector<double>& output, double rate, double low_hz,
                double high_hz, int max_lag) {
  const size_t length = std::max(input.size(), output.size()) + static_cast<size_t>(max_lag);
  size_t n = 1;
  while (n < length) n <<= 1;
  std::vector<std::complex<double>> a(n), b(n);
  std::copy(input.begin(), input.end(), a.begin());
  std::copy(output.begin(), output.end(), b.begin());
  complex_fft(a, false);
  complex_fft(b, false);
  // Cross spectrum, band-passed with raised-cosine edges: its inverse is the
  // correlation of the band-passed signals.
  const double edge = 0.1 * (high_hz - low_hz);
  for (size_t k = 0; k < n; ++k) {
    const double f = rate * static_cast<double>(std::min(k, n - k)) / static_cast<double>(n);
    double weight = 0.0;
    if (f >= low_hz && f <= high_hz) {
      const double inside = std::min(f - low_hz, high_hz - f);
      weight = inside >= edge ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * inside / edge);
    }
    a[k] = std::conj(a[k]) * b[k] * weight;
  }
  complex_fft(a, true);
  auto at = [&](int lag) { return a[(static_cast<size_t>(lag) + n) % n].real(); };
  int best = 0;
  for (int lag = -max_lag; lag <= max_lag; ++lag)
    if (at(lag) > at(best)) best = lag;
  const double left = at(best - 1), middle = at(best), right = at(best + 1);
  const double curvature = left - 2.0 * middle + right;
  const double offset = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
  return best + std::clamp(offset, -0.5, 0.5);
}

}  // namespace kalvora::test
