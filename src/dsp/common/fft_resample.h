#pragma once
// Sample-rate changes by powers of two through the FFT, over the shared plans
// (forward unscaled, inverse divided by its own length). Raising the rate
// extends the spectrum with zeros, so the raised signal carries 1/factor of
// the input's level; lowering it truncates the spectrum and restores it.

#include <cstdint>

namespace kalvora {

// log2 of a rate factor of 1, 2 or 4; -1 for any other factor.
int rate_factor_shift(int factor);

// N = 2^order samples in, factor x N out (factor 2 or 4). The buffer holds
// factor x N + 8 floats. False, with the buffer untouched, for a factor or
// order without a plan.
bool upsample_in_place(float* buffer, int factor, int order, uint8_t* work);

// factor x N samples in, N out; with `spectrum_only` the forward spectrum of
// the long buffer (factor x N + 2 floats) is left instead.
bool downsample_in_place(float* buffer, int factor, int order, bool spectrum_only, uint8_t* work);

}  // namespace kalvora
