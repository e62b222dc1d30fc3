#pragma once
// A plain radix-2 transform for tests: measurements made with it do not lean
// on the program's own FFT plans.

#include <complex>
#include <vector>

namespace kalvora::test {

// In place, for a power-of-two length; `inverse` uses the conjugate kernel
// and does not scale.
void complex_fft(std::vector<std::complex<double>>& x, bool inverse);

}  // namespace kalvora::test
