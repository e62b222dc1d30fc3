/*
 * Turns input rate, block size and quality into the integer sizes of the engine's blocks.
 * Decimated rates pass through geometry_rate before the internal rate and its input block length
 * are sought; that length then decides which overlaps are possible. The functions hold no state.
 */
#include "engine/processing_geometry.h"

#include <algorithm>
#include <cmath>

namespace kalvora {

float geometry_rate(float rate) {
  // The negated comparison also catches NaN, which would pass a plain rate <= 0 test.
  if (!(rate > 0.0f)) return 0.0f;
  return std::min(rate, kMaxGeometryRate);
}

int32_t input_decimation(float rate) {
  if (rate < 63000.0f) return 1;
  if (rate / 2.0f < 63000.0f) return 2;
  return 4;
}

int32_t composite_oversampling(bool fm_enabled, bool composite_computed, float rate) {
  if (!fm_enabled || !composite_computed || !(rate > 0.0f) || !(rate < 120000.0f)) return 1;
  // At 48000 Hz, 2 gives 96000 and 4 gives 192000, so 4 is returned. At 29000 Hz even 4 gives only
  // 116000, k becomes 8 and the result falls back to 1.
  int32_t k = 2;
  while (k <= 4 && static_cast<float>(k) * rate < 120000.0f) k *= 2;
  return k > 4 ? 1 : k;
}

InternalRate compute_internal_rate(bool ignore_highs, int32_t block_size, float decimated_rate,
                                   int32_t doubled_cutoff) {
  const float rate = geometry_rate(decimated_rate);
  const int64_t whole_rate = static_cast<int64_t>(rate);
  if (!ignore_highs) return {static_cast<int32_t>(whole_rate), block_size};
  const int64_t product = whole_rate * block_size;
  // With 44100 Hz, N = 4096 and no cut-off the search starts at 29400, where 180633600 / 29400 =
  // 6144 = 192 x 32 ends it at once.
  int64_t c = static_cast<int64_t>(std::max(static_cast<float>(std::max(doubled_cutoff, 0)), 2.0f / 3.0f * rate));
  while (true) {
    if (c > 0 && product % c == 0 && (product / c) % 32 == 0) break;
    if (static_cast<float>(c) >= rate) break;
    ++c;
  }
  const int64_t internal = static_cast<int64_t>(std::min(static_cast<float>(c), rate));
  // A zero rate ends here, before the division below.
  if (internal <= 0) return {static_cast<int32_t>(internal), block_size};
  const int64_t length = std::clamp<int64_t>(product / internal, block_size,
                                             std::min<int64_t>(block_size + block_size / 2, kMaxInputBlock));
  return {static_cast<int32_t>(internal), static_cast<int32_t>(length)};
}

int32_t compute_block_overlap(int32_t base, int32_t input_block_size, int32_t block_size) {
  const int64_t multiple = 8 * static_cast<int64_t>(block_size);
  for (int32_t j = std::max(base, 0); j <= block_size / 2; j += 16)
    if ((static_cast<int64_t>(input_block_size) * j) % multiple == 0) return j;
  return 0;
}

float limited_quality(float quality) {
  return std::isfinite(quality) ? std::clamp(quality, kMinQuality, kMaxQuality) : 1.0f;
}

int32_t base_overlap(int32_t block_size, float quality) {
  return 16 * static_cast<int32_t>(static_cast<float>(block_size / 32) * limited_quality(quality));
}

}  // namespace kalvora
