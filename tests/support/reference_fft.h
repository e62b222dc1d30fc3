#pragma once
// A plain radix-2 transform for tests: measurements made with it do not lean
// on the program's own FFT plans.

#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

namespace kalvora::test {

// In place, for a power-of-two length; `inverse` uses the conjugate kernel
// and does not scale.
void complex_fft(std::vector<std::complex<double>>& x, bool inverse);

// `x` filtered in one transform: each bin scaled by `weight` of its frequency
// in Hz (zero-phase, circular over the padded length).
std::vector<double> fft_filter(const std::vector<double>& x, double rate, const std::function<double(double)>& weight);

// Correlation of x[begin, end) with a tone of `hz`: sine part real, cosine
// part imaginary, unscaled.
std::complex<double> tone_correlation(const std::vector<double>& x, double rate, double hz, size_t begin, size_t end);

}  // namespace kalvora::test
