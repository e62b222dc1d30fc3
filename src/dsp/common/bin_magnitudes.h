#pragma once
// Magnitudes of the bins of a packed spectrum (re, im pairs), two or more
// bins per instruction where the processor allows.

#include <cstdint>

namespace kalvora {

// magnitudes[k] = |spectrum[2k] + i spectrum[2k + 1]| for k < bins. The squares
// are exact in double and the sum and the root are each rounded once, so a
// finite bin gets the very bits std::hypot gives it here; a bin holding both an
// infinity and a NaN reads NaN rather than infinity.
void bin_magnitudes(const float* spectrum, int32_t bins, float* magnitudes);

}  // namespace kalvora
