/*
 * Moves samples between per-channel planes and the interleaved stereo buffer, and copies or clears
 * either layout. Lengths are limited to one plane's stride, so a long request cannot run from one
 * channel into the next.
 */
#include "stage/block_layout.h"

#include <algorithm>
#include <cstring>

#include "stage/block_context.h"

namespace kalvora {

// The stereo path converts whole groups of four pairs; the chain's block
// lengths are powers of two of at least 512, so a remainder never occurs, and
// one that did would be left untouched.

void planes_to_interleaved(const float* planes, float* interleaved, int32_t channel_count, int32_t length) {
  if (length <= 0) return;
  if (length > kPlaneStride) length = kPlaneStride;
  const float* left = planes;
  if (channel_count == 1) {
    for (int32_t i = 0; i < length; ++i) interleaved[2 * i] = interleaved[2 * i + 1] = left[i];
    return;
  }
  const float* right = planes + kPlaneStride;
  // Rounds down to a multiple of four, so 1023 would convert 1020 pairs. The mono branch above has
  // no such rounding and converts every sample.
  const int32_t samples = (length / 4) * 4;
  for (int32_t i = 0; i < samples; ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
}

void interleaved_to_planes(const float* interleaved, float* planes, int32_t channel_count, int32_t length) {
  if (length <= 0) return;
  if (length > kPlaneStride) length = kPlaneStride;
  float* left = planes;
  if (channel_count == 1) {
    // The right slot is ignored, which loses nothing when the pairs came from the mono branch of
    // planes_to_interleaved, as both slots are then equal.
    for (int32_t i = 0; i < length; ++i) left[i] = interleaved[2 * i];
    return;
  }
  float* right = planes + kPlaneStride;
  const int32_t samples = (length / 4) * 4;
  for (int32_t i = 0; i < samples; ++i) {
    left[i] = interleaved[2 * i];
    right[i] = interleaved[2 * i + 1];
  }
}

int32_t plane_length(const BlockContext* context) {
  // An unset block length of -1 is raised to 0, the same result as for a null context.
  return context ? std::clamp(context->block_length, 0, kPlaneStride) : 0;
}

void copy_planes(const float* source, float* destination, int32_t channel_count, int32_t length) {
  // Catches identical pointers only. Buffers that overlap partly must not be passed, because
  // memcpy requires separate ranges.
  if (source == destination) return;
  channel_count = std::clamp(channel_count, 0, kMaxChannels);
  // The lower limit matters as much as the upper one: a negative length would become a huge size_t
  // in the memcpy below.
  length = std::clamp(length, 0, kPlaneStride);
  for (int32_t c = 0; c < channel_count; ++c) {
    std::memcpy(plane(destination, c), plane(source, c), sizeof(float) * static_cast<size_t>(length));
  }
}

void zero_planes(float* destination, int32_t channel_count, int32_t length) {
  channel_count = std::clamp(channel_count, 0, kMaxChannels);
  length = std::clamp(length, 0, kPlaneStride);
  for (int32_t c = 0; c < channel_count; ++c) {
    std::fill(plane(destination, c), plane(destination, c) + length, 0.0f);
  }
}

void copy_interleaved(const float* source, float* destination, int32_t length) {
  if (source == destination) return;
  length = std::clamp(length, 0, kPlaneStride);
  // The length counts pairs, so the limit of 6144 allows 12288 floats.
  std::memcpy(destination, source, sizeof(float) * 2 * static_cast<size_t>(length));
}

}  // namespace kalvora
