#include "dsp/repair/magnitude_sort.h"

#include <bit>
#include <utility>

namespace kalvora {

bool sort_magnitudes_descending(float* values, int32_t count, uint32_t* keys, uint32_t* spare) {
  // Inverted bits: an ascending sort of them is a descending one of the values.
  uint32_t counts[4][256] = {};
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
    if (bits > 0x7f800000u) return false;
    const uint32_t key = ~bits;
    keys[i] = key;
    ++counts[0][key & 255u];
    ++counts[1][(key >> 8) & 255u];
    ++counts[2][(key >> 16) & 255u];
    ++counts[3][key >> 24];
  }
  uint32_t* from = keys;
  uint32_t* to = spare;
  for (int32_t pass = 0; pass < 4 && count > 0; ++pass) {
    const uint32_t shift = 8u * static_cast<uint32_t>(pass);
    uint32_t* bucket = counts[pass];
    if (bucket[(from[0] >> shift) & 255u] == static_cast<uint32_t>(count)) continue;
    uint32_t offset = 0;
    for (int32_t d = 0; d < 256; ++d) {
      const uint32_t here = bucket[d];
      bucket[d] = offset;
      offset += here;
    }
    for (int32_t i = 0; i < count; ++i) to[bucket[(from[i] >> shift) & 255u]++] = from[i];
    std::swap(from, to);
  }
  for (int32_t i = 0; i < count; ++i) values[i] = std::bit_cast<float>(~from[i]);
  return true;
}

}  // namespace kalvora
