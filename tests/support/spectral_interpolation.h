#pragma once
// Band-limited interpolation by zero-padding the spectrum, computed directly
// in double precision (no FFT): the reference that the FFT upsampling of the
// output stages is checked against.

#include <cmath>
#include <complex>
#include <vector>

namespace kalvora::test {

// x holds N samples; the result holds M = factor x N. The N/2 + 1 bins of x
// are copied into an otherwise empty spectrum of length M, which is inverse
// transformed and divided by M (so the level comes out at 1/factor).
inline std::vector<double> zero_padded_interpolation(const std::vector<float>& x, int factor) {
  const int n = static_cast<int>(x.size());
  const int m = n * factor;
  std::vector<std::complex<double>> twiddle(static_cast<size_t>(m));
  for (int j = 0; j < m; ++j) twiddle[j] = std::polar(1.0, 2.0 * M_PI * j / m);
  std::vector<std::complex<double>> bins(static_cast<size_t>(n / 2 + 1));
  for (int k = 0; k <= n / 2; ++k) {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i)
      sum += static_cast<double>(x[i]) * std::conj(twiddle[(static_cast<long>(k) * i * factor) % m]);
    bins[k] = sum;
  }
  std::vector<double> y(static_cast<size_t>(m));
  for (int j = 0; j < m; ++j) {
    double v = bins[0].real();
    for (int k = 1; k <= n / 2; ++k) v += 2.0 * (bins[k] * twiddle[(static_cast<long>(k) * j) % m]).real();
    y[j] = v / m;
  }
  return y;
}

}  // namespace kalvora::test
