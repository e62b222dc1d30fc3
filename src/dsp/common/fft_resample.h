#pragma once
// Sample-rate changes by powers of two through the FFT, over the shared plans
// (forward unscaled, inverse divided by its own length). Raising the rate
// extends the spectrum with zeros, so the raised signal carries 1/factor of
// the input's level; lowering it truncates the spectrum and restores it.

#include <cstdint>

namespace kalvora {

// N = 2^order samples in, factor x N out (factor 2 or 4). The buffer holds
// factor x N + 8 floats. False, with the buffer untouched, for a factor or
// order without a plan.
bool upsample_in_place(float* buffer, int factor, int order, uint8_t* work);

// factor x N samples in, N out; with `spectrum_only` the forward spectrum of
// the long buffer (factor x N + 2 floats) is left instead.
bool downsample_in_place(float* buffer, int factor, int order, bool spectrum_only, uint8_t* work);

// Band-limited rate change: forward FFT of 2^input_order source values into
// `spectrum` (2^input_order + 2 floats), zero every bin from the cut-off bin
// plus 12 up to the output Nyquist, inverse FFT of 2^output_order values into
// `destination`. The inverse divides by the output length, so the result is
// 2^(input_order - output_order) times the input level. Returns the first
// zeroed bin, or -1 when an order has no plan or the output order is above
// the input order.
int resample_band_limited(float* spectrum, const float* source, int input_order, float* destination,
                          int output_order, float cutoff_hz, float rate_hz, uint8_t* work);

}  // namespace kalvora
