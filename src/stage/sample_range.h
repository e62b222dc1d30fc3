#pragma once
// The range a sample between stages can hold (16-bit scale). Beyond it,
// and NaN, a sample is taken as a fault: the clipper zeroes such input, the
// multiband sum leaves such a band out, and the chain names the stage that
// made it.

#include <cmath>

namespace kalvora {

inline constexpr float kSampleRangeGuard = 4.0e8f;

// False for NaN and for magnitudes at or beyond the guard.
inline bool within_sample_range(float v) { return std::fabs(v) < kSampleRangeGuard; }

}  // namespace kalvora
