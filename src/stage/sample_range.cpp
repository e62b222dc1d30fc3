#include "stage/sample_range.h"

namespace kalvora {

int32_t count_outside_sample_range(const float* x, int32_t n) {
  // Counted rather than or-ed into a bool, which the compiler leaves as a
  // scalar loop.
  int32_t outside = 0;
  for (int32_t i = 0; i < n; ++i) outside += within_sample_range(x[i]) ? 0 : 1;
  return outside;
}

int32_t silence_outside_sample_range(float* x, int32_t n) {
  const int32_t outside = count_outside_sample_range(x, n);
  if (outside == 0) return 0;
  for (int32_t i = 0; i < n; ++i)
    if (!within_sample_range(x[i])) x[i] = 0.0f;
  return outside;
}

}  // namespace kalvora
