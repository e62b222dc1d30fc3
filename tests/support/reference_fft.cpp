/*
 * Provides an in-place transform, a filter that goes through it and back, and a single-tone
 * correlation that works on the samples directly.
 */
#include "support/reference_fft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace kalvora::test {

void complex_fft(std::vector<std::complex<double>>& x, bool inverse) {
  const size_t n = x.size();
  // Bit-reversed reordering: j counts with its carry running from the top bit down. For n = 8, i =
  // 1 meets j = 4; the test i < j swaps that pair once and not back again at i = 4.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  const double sign = inverse ? 1.0 : -1.0;
  // Merges neighbouring transforms of half the length, doubling up to n, which relies on the
  // reordering above.
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, sign * 2.0 * std::numbers::pi / static_cast<double>(length));
    for (size_t start = 0; start < n; start += length) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> a = x[start + k];
        const std::complex<double> b = x[start + k + length / 2] * w;
        x[start + k] = a + b;
        x[start + k + length / 2] = a - b;
        w *= step;
      }
    }
  }
}

std::vector<double> fft_filter(const std::vector<double>& x, double rate, const std::function<double(double)>& weight) {
  size_t n = 1;
  while (n < x.size()) n <<= 1;
  std::vector<std::complex<double>> spectrum(n);
  std::copy(x.begin(), x.end(), spectrum.begin());
  complex_fft(spectrum, false);
  for (size_t k = 0; k < n; ++k) {
    // Bins k and n - k share a frequency and so a weight, which keeps the output real.
    const double f = rate * static_cast<double>(std::min(k, n - k)) / static_cast<double>(n);
    // The division by n makes up for the two unscaled transforms.
    spectrum[k] *= weight(f) / static_cast<double>(n);
  }
  complex_fft(spectrum, true);
  std::vector<double> y(x.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = spectrum[i].real();
  return y;
}

std::complex<double> tone_correlation(const std::vector<double>& x, double rate, double hz, size_t begin, size_t end) {
  double in_phase = 0.0;
  double quadrature = 0.0;
  const double w = 2.0 * std::numbers::pi * hz / rate;
  // The tone's phase counts from sample 0, not from `begin`; an `end` past the signal is cut to
  // its size.
  for (size_t n = begin; n < std::min(end, x.size()); ++n) {
    in_phase += x[n] * std::sin(w * static_cast<double>(n));
    quadrature += x[n] * std::cos(w * static_cast<double>(n));
  }
  return {in_phase, quadrature};
}

}  // namespace kalvora::test
