#include "dsp/repair/magnitude_sort.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kalvora {

namespace {

// Keys in order of their top two bytes put fully in order by insertion: only
// keys sharing those bytes move. Crowded keys would move too often, so past a
// budget of moves the rest is left to std::sort.
void order_within_top_bytes(uint32_t* keys, int32_t count) {
  int64_t budget = 8 * static_cast<int64_t>(count);
  for (int32_t i = 1; i < count; ++i) {
    const uint32_t key = keys[i];
    if (keys[i - 1] <= key) continue;
    int32_t j = i;
    for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
    keys[j] = key;
    budget -= i - j;
    if (budget < 0) {
      std::sort(keys, keys + count);
      return;
    }
  }
}

}  // namespace

bool sort_magnitudes_descending(float* values, int32_t count, uint32_t* keys, uint32_t* spare) {
  // Inverted bits: an ascending sort of them is a descending one of the values.
  // The radix passes take the top two bytes only; the keys that share them
  // (few, in a spectrum) are then put in order among themselves.
  uint32_t counts[2][256] = {};
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
    if (bits > 0x7f800000u) return false;
    const uint32_t key = ~bits;
    keys[i] = key;
    ++counts[0][(key >> 16) & 255u];
    ++counts[1][key >> 24];
  }
  uint32_t* from = keys;
  uint32_t* to = spare;
  for (int32_t pass = 0; pass < 2 && count > 0; ++pass) {
    const uint32_t shift = 16u + 8u * static_cast<uint32_t>(pass);
    uint32_t* bucket = counts[pass];
    if (bucket[(from[0] >> shift) & 255u] == static_cast<uint32_t>(count)) continue;
    // Each digit's next place as a pointer, so that a key's move is one load
    // of it, one store through it and its step.
    // The top byte of a key (an inverted non-negative float) is 0x80 or more.
    uint32_t* place[256];
    uint32_t* next = to;
    for (int32_t d = pass == 1 ? 128 : 0; d < 256; ++d) {
      place[d] = next;
      next += bucket[d];
    }
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t key = from[i];
      *place[(key >> shift) & 255u]++ = key;
    }
    std::swap(from, to);
  }
  order_within_top_bytes(from, count);
  for (int32_t i = 0; i < count; ++i) values[i] = std::bit_cast<float>(~from[i]);
  return true;
}

}  // namespace kalvora
