#pragma once
// Holding a processed signal against a reference in the frequency domain:
// wherever a bin carries more than a factor times the reference bin's
// magnitude, it is scaled down to that bound, keeping its phase. Used by the
// declipper, the dequantizer and the advanced clipper. No state, no
// allocation.

#include <cstdint>

namespace kalvora {

// x and y: packed real spectra of n points (n + 2 floats, bins 0..n/2); x is
// limited in place to factor x |y| per bin. A bin is never raised; 0/0 and a
// silent x bin count as gain 1; a silent reference bin silences x's bin.
void limit_bin_gains(float* x, const float* y, int32_t n, float factor);

// The same over whole signals of n samples (n a multiple of 128, at least
// 256) in 256-sample frames at a hop of 128, rebuilt by overlap-add with the
// 256-point sine window (w[i]^2 + w[i + 128]^2 = 1). scratch holds two
// frames of 258 floats, the second 2304 floats after the first; fft_work is
// the caller's FFT work buffer. Shorter signals leave output untouched.
void limit_frames_to_reference(float* scratch, int32_t n, const float* signal, const float* reference, float* output,
                               float factor, const float* window, uint8_t* fft_work);

// The same where only output[first, end) is read afterwards: only the frames
// that reach into it run, and they give it the full signal's bits; the rest
// of output is left with what those frames leave there, of no meaning.
void limit_frames_to_reference_within(float* scratch, int32_t n, const float* signal, const float* reference,
                                      float* output, float factor, const float* window, uint8_t* fft_work,
                                      int32_t first, int32_t end);

}  // namespace kalvora
