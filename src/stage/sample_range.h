#pragma once
// The range a sample between stages can hold (16-bit scale). Beyond it,
// and NaN, a sample is taken as a fault: the clipper zeroes such input, the
// multiband sum leaves such a band out, and the chain names the stage that
// made it. Also the one guard for values that must be finite.

#include <cmath>
#include <cstdint>

namespace kalvora {

inline constexpr float kSampleRangeGuard = 4.0e8f;

// False for NaN and for magnitudes at or beyond the guard.
inline bool within_sample_range(float v) { return std::fabs(v) < kSampleRangeGuard; }

// A value that may be NaN or infinite (a setting is not clamped on load, a
// level can overflow), with `neutral` in its place when it is.
inline float finite_or(float v, float neutral) { return std::isfinite(v) ? v : neutral; }

// How many of x[0 .. n - 1] are outside the range (NaN included). One
// branch-free pass that vectorises: a stage boundary costs this much on
// normal audio.
int32_t count_outside_sample_range(const float* x, int32_t n);
// The same against a lower `bound` (magnitudes at or beyond it, and NaN).
int32_t count_outside_level(const float* x, int32_t n, float bound);
// Those samples become 0; the others keep their bits. Returns their count.
int32_t silence_outside_sample_range(float* x, int32_t n);

// The same over `channels` planes of `length` samples, `stride` floats apart.
int32_t count_planes_outside_sample_range(const float* planes, int32_t stride, int32_t channels, int32_t length);
int32_t silence_planes_outside_sample_range(float* planes, int32_t stride, int32_t channels, int32_t length);
int32_t count_planes_outside_level(const float* planes, int32_t stride, int32_t channels, int32_t length, float bound);
// Every sample of the planes becomes 0: a block the guard silences as a whole.
void silence_planes(float* planes, int32_t stride, int32_t channels, int32_t length);

}  // namespace kalvora
