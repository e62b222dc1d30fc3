#pragma once
// Sorting a frame's bin magnitudes from largest to smallest, with the result
// std::sort with greater-than gives.

#include <cstdint>

namespace kalvora {

// Sorts `count` values from largest to smallest when none is NaN or carries
// a sign bit (bin magnitudes never do): those order by their bits as by their
// values, so a radix sort of the bits' top two bytes (skipping a byte all of
// them share) and an insertion among the keys that share both gives the same
// sequence. Otherwise returns false with nothing
// moved, and the caller sorts by comparison. `keys` and `spare` hold `count`
// values each.
bool sort_magnitudes_descending(float* values, int32_t count, uint32_t* keys, uint32_t* spare);

}  // namespace kalvora
