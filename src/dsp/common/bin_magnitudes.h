#pragma once
// Magnitudes of the bins of a packed spectrum (re, im pairs), and the shrink
// step built on them, several bins per instruction where the processor allows.

#include <cstdint>

namespace kalvora {

// magnitudes[k] = |spectrum[2k] + i spectrum[2k + 1]| for k < bins. The squares
// are exact in double and the sum and the root are each rounded once, so a
// finite bin gets the very bits std::hypot gives it here; a bin holding both an
// infinity and a NaN reads NaN rather than infinity.
void bin_magnitudes(const float* spectrum, int32_t bins, float* magnitudes);

// Scales bin k < bins of a packed spectrum by
//   min(ceiling, max(1e-10, m - threshold) / m * scale),  m = max(magnitude, 1e-10),
// with the magnitude sqrt(re * re + im * im) in float (a tolerance far wider
// than its rounding allows it, and the passes run it hundreds of times a
// frame) and std::min/std::max's answers where a side is NaN (a NaN or
// infinite bin is scaled by the ceiling). Every build of it gives the same
// bits.
void shrink_bins(float* spectrum, int32_t bins, float threshold, float scale, float ceiling);

}  // namespace kalvora
