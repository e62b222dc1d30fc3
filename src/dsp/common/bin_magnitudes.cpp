#include "dsp/common/bin_magnitudes.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/bin_lanes.h"
#include "platform/vector_width.h"

namespace kalvora {

namespace {

#if defined(__SSE2__)
// The magnitudes of the two bins in `pair` (re0 im0 re1 im1) in the low half.
inline __m128 pair_magnitudes(__m128 pair) {
  // std::sqrt on a double keeps its error path and so never vectorises; the
  // square root instruction itself rounds as it does.
  const __m128d first = _mm_cvtps_pd(pair);
  const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(pair, pair));
  const __m128d first_squares = _mm_mul_pd(first, first);
  const __m128d second_squares = _mm_mul_pd(second, second);
  const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(first_squares, second_squares),
                                  _mm_unpackhi_pd(first_squares, second_squares));
  return _mm_cvtpd_ps(_mm_sqrt_pd(sums));
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Bins in groups of eight; returns how many it did.
[[gnu::target("avx")]] int32_t shrink_bins_avx(float* spectrum, int32_t bins, const BinShrink& shrink) {
  int32_t k = 0;
  for (; k + 8 <= bins; k += 8) {
    float* pairs = spectrum + 2 * k;
    const __m256 low = _mm256_loadu_ps(pairs);       // bins k .. k + 3
    const __m256 high = _mm256_loadu_ps(pairs + 8);  // bins k + 4 .. k + 7
    // Lanes hold the bins in the order 0 1 4 5 | 2 3 6 7, which the
    // unpacks below turn back into the pairs' order.
    __m256 re = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    __m256 im = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    shrink(re, im);
    _mm256_storeu_ps(pairs, _mm256_unpacklo_ps(re, im));
    _mm256_storeu_ps(pairs + 8, _mm256_unpackhi_ps(re, im));
  }
  return k;
}
#endif

}  // namespace

void bin_magnitudes(const float* spectrum, int32_t bins, float* magnitudes) {
  int32_t k = 0;
#if defined(__SSE2__)
  for (; k + 2 <= bins; k += 2) {
    _mm_storel_pi(reinterpret_cast<__m64*>(magnitudes + k), pair_magnitudes(_mm_loadu_ps(spectrum + 2 * k)));
  }
#endif
  for (; k < bins; ++k) {
    const double re = spectrum[2 * k];
    const double im = spectrum[2 * k + 1];
    magnitudes[k] = static_cast<float>(std::sqrt(re * re + im * im));
  }
}

void shrink_bins(float* spectrum, int32_t bins, float threshold, float scale, float ceiling) {
  const BinShrink shrink(threshold, scale, ceiling);
  int32_t k = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Wider vectors gain nothing here: the square roots and divisions set the
  // pace, and 512-bit ones run at half the rate.
  if (vector_width() >= 256) k = shrink_bins_avx(spectrum, bins, shrink);
#endif
#if defined(__SSE2__)
  for (; k + 4 <= bins; k += 4) {
    float* pairs = spectrum + 2 * k;
    __m128 re, im;
    split_bins(pairs, &re, &im);
    shrink(re, im);
    _mm_storeu_ps(pairs, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(pairs + 4, _mm_unpackhi_ps(re, im));
  }
#endif
  for (; k < bins; ++k) shrink(spectrum[2 * k], spectrum[2 * k + 1]);
}

}  // namespace kalvora
