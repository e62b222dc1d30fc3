#pragma once
// Block planes and the interleaved stereo buffer. Planes are per-channel
// sample arrays kPlaneStride floats apart (up to 8); the interleaved buffer
// holds left/right pairs of planes 0 and 1 only.

#include <cstdint>

namespace kalvora {

class BlockContext;

inline constexpr int32_t kPlaneStride = 6144;
inline constexpr int32_t kMaxChannels = 8;

inline float* plane(float* planes, int32_t channel) { return planes + channel * kPlaneStride; }
inline const float* plane(const float* planes, int32_t channel) { return planes + channel * kPlaneStride; }

// Mono: the one plane fills both slots of each pair. Otherwise planes 0 and 1
// are interleaved; other planes are not touched. A length <= 0 writes nothing.
void planes_to_interleaved(const float* planes, float* interleaved, int32_t channel_count, int32_t length);
// Mono: the left slot of each pair goes to plane 0. Otherwise pairs go back to
// planes 0 and 1.
void interleaved_to_planes(const float* interleaved, float* planes, int32_t channel_count, int32_t length);

// The context's block length, limited to what a plane holds (0 when unset).
int32_t plane_length(const BlockContext* context);
// Channel-by-channel copies and fills of `length` samples; channel counts are
// limited to kMaxChannels and lengths to kPlaneStride. Copying a buffer onto
// itself does nothing.
void copy_planes(const float* source, float* destination, int32_t channel_count, int32_t length);
void zero_planes(float* destination, int32_t channel_count, int32_t length);
// 2 x length floats of an interleaved stereo buffer.
void copy_interleaved(const float* source, float* destination, int32_t length);

}  // namespace kalvora
