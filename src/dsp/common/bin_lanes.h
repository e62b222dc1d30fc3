#pragma once
// Four spectrum bins in vector lanes (packed layout: re, im, re, im, ...).
// Each lane does the plain per-bin float operations in their order, and the
// square root instruction rounds as std::sqrt does, so loops written with
// these give the bits of their one-bin-at-a-time form.

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kalvora {

// The real parts and the imaginary parts of the four bins at `spectrum`.
inline void split_bins(const float* spectrum, __m128* re, __m128* im) {
  const __m128 low = _mm_loadu_ps(spectrum);
  const __m128 high = _mm_loadu_ps(spectrum + 4);
  *re = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
  *im = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

// sqrt(re * re + im * im) of each lane.
inline __m128 lane_magnitudes(__m128 re, __m128 im) {
  return _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
}

// Multiplies both floats of each of the four bins at `spectrum` by its lane.
inline void scale_bins(float* spectrum, __m128 gains) {
  _mm_storeu_ps(spectrum, _mm_mul_ps(_mm_loadu_ps(spectrum), _mm_unpacklo_ps(gains, gains)));
  _mm_storeu_ps(spectrum + 4, _mm_mul_ps(_mm_loadu_ps(spectrum + 4), _mm_unpackhi_ps(gains, gains)));
}

}  // namespace kalvora
#endif
