#pragma once
// Stable ascending merge sort of floats with a caller-owned scratch array, for
// the percentile picks of the repair stages. Allocates nothing.

#include <cstdint>

namespace kalvora {

// Sorts values[0 .. count - 1] in place; scratch holds at least count floats
// and must not overlap values. A right element moves ahead of a left one only
// when it compares less or the two do not compare (NaN), so equal values keep
// their order. A count below 2 changes nothing.
void sort_floats(float* values, float* scratch, int32_t count);

}  // namespace kalvora
