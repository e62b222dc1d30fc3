#include "chain/block_layout.h"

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

}  // namespace kalvora
