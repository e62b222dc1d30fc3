/*
 * Sorts by halves: each half is put in order within values, the two are merged into scratch, and
 * the merged range is copied back before the level above merges it.
 */
#include "dsp/common/sort_floats.h"

#include <algorithm>

namespace kalvora {

namespace {

// Both bounds are inclusive, so a single element has lo == hi and ends the recursion.
void merge_sort_range(float* values, float* scratch, int32_t lo, int32_t hi) {
  if (lo >= hi) return;
  const int32_t mid = lo + (hi - lo) / 2;
  merge_sort_range(values, scratch, lo, mid);
  merge_sort_range(values, scratch, mid + 1, hi);
  int32_t left = lo;
  int32_t right = mid + 1;
  int32_t out = lo;
  while (left <= mid && right <= hi) {
    const float l = values[left];
    const float r = values[right];
    // The right element goes first when smaller, or when a NaN stops the comparison.
    if (r < l || !(r >= l)) {
      scratch[out++] = r;
      ++right;
    } else {
      scratch[out++] = l;
      ++left;
    }
  }
  // One half is used up by now, so only one of these two copies moves anything.
  out = std::copy(values + left, values + mid + 1, scratch + out) - scratch;
  std::copy(values + right, values + hi + 1, scratch + out);
  std::copy(scratch + lo, scratch + hi + 1, values + lo);
}

}  // namespace

void sort_floats(float* values, float* scratch, int32_t count) {
  if (count < 2) return;
  merge_sort_range(values, scratch, 0, count - 1);
}

}  // namespace kalvora
