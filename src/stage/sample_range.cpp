/*
 * Counts samples whose magnitude reaches a bound and, on request, replaces them with silence. The
 * plane versions apply the single-array versions to each channel and add up the results. Counting
 * goes through one function that picks the AVX2 or the plain loop, and both apply the same test.
 */
#include "stage/sample_range.h"

#include <algorithm>
#include <cmath>

namespace kalvora {

namespace {

// Counted rather than or-ed into a bool, which the compiler leaves as a
// scalar loop.
int32_t count_outside(const float* x, int32_t n, float bound) {
  int32_t outside = 0;
  // The test asks for "below the bound" so that NaN, which fails every comparison, counts as
  // outside. So do infinities and a sample exactly at the bound.
  for (int32_t i = 0; i < n; ++i) outside += std::fabs(x[i]) < bound ? 0 : 1;
  return outside;
}

// The same loop eight samples a step: every stage boundary scans the planes.
[[gnu::target("avx2")]] int32_t count_outside_avx2(const float* x, int32_t n, float bound) {
  int32_t outside = 0;
  for (int32_t i = 0; i < n; ++i) outside += std::fabs(x[i]) < bound ? 0 : 1;
  return outside;
}

}  // namespace

int32_t count_outside_level(const float* x, int32_t n, float bound) {
  // The processor is queried once, on the first call, and the answer is kept. The AVX2 loop must
  // not run without this check, since its instructions would fault on a processor lacking them.
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide ? count_outside_avx2(x, n, bound) : count_outside(x, n, bound);
}

int32_t count_outside_sample_range(const float* x, int32_t n) { return count_outside_level(x, n, kSampleRangeGuard); }

int32_t silence_outside_sample_range(float* x, int32_t n) {
  const int32_t outside = count_outside_sample_range(x, n);
  // A block with nothing outside is scanned once and never written; the slower replacing loop runs
  // only when something was found.
  if (outside == 0) return 0;
  for (int32_t i = 0; i < n; ++i)
    if (!within_sample_range(x[i])) x[i] = 0.0f;
  return outside;
}

int32_t count_planes_outside_sample_range(const float* planes, int32_t stride, int32_t channels, int32_t length) {
  int32_t outside = 0;
  // The stride is in floats: with stride 6144 and length 4, channel 1 covers floats 6144 to 6147,
  // and the rest of each plane is not examined.
  for (int32_t c = 0; c < channels; ++c) outside += count_outside_sample_range(planes + c * stride, length);
  return outside;
}

int32_t count_planes_outside_level(const float* planes, int32_t stride, int32_t channels, int32_t length,
                                   float bound) {
  int32_t outside = 0;
  for (int32_t c = 0; c < channels; ++c) outside += count_outside_level(planes + c * stride, length, bound);
  return outside;
}

void silence_planes(float* planes, int32_t stride, int32_t channels, int32_t length) {
  for (int32_t c = 0; c < channels; ++c) std::fill(planes + c * stride, planes + c * stride + length, 0.0f);
}

int32_t silence_planes_outside_sample_range(float* planes, int32_t stride, int32_t channels, int32_t length) {
  int32_t silenced = 0;
  // Zeroes single samples and leaves the others in the plane as they are, unlike silence_planes,
  // which clears the whole length.
  for (int32_t c = 0; c < channels; ++c) silenced += silence_outside_sample_range(planes + c * stride, length);
  return silenced;
}

}  // namespace kalvora
