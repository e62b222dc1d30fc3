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
// Bins in groups of eight; returns how many it did. The max/min operand
// order keeps std::max/std::min's answer where one side is NaN.
[[gnu::target("avx")]] int32_t shrink_bins_avx(float* spectrum, int32_t bins, float threshold, float scale,
                                               float ceiling) {
  const __m256 tiny = _mm256_set1_ps(1e-10f);
  const __m256 threshold8 = _mm256_set1_ps(threshold);
  const __m256 scale8 = _mm256_set1_ps(scale);
  const __m256 ceiling8 = _mm256_set1_ps(ceiling);
  int32_t k = 0;
  for (; k + 8 <= bins; k += 8) {
    float* pairs = spectrum + 2 * k;
    const __m256 low = _mm256_loadu_ps(pairs);       // bins k .. k + 3
    const __m256 high = _mm256_loadu_ps(pairs + 8);  // bins k + 4 .. k + 7
    // Lanes hold the bins in the order 0 1 4 5 | 2 3 6 7, which the
    // unpacks below turn back into the pairs' order.
    const __m256 re = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 magnitude = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im)));
    const __m256 m = _mm256_max_ps(tiny, magnitude);
    const __m256 shrunk = _mm256_mul_ps(_mm256_div_ps(_mm256_max_ps(_mm256_sub_ps(m, threshold8), tiny), m), scale8);
    const __m256 gain = _mm256_min_ps(shrunk, ceiling8);
    _mm256_storeu_ps(pairs, _mm256_mul_ps(low, _mm256_unpacklo_ps(gain, gain)));
    _mm256_storeu_ps(pairs + 8, _mm256_mul_ps(high, _mm256_unpackhi_ps(gain, gain)));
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
  int32_t k = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Wider vectors gain nothing here: the square roots and divisions set the
  // pace, and 512-bit ones run at half the rate.
  if (vector_width() >= 256) k = shrink_bins_avx(spectrum, bins, threshold, scale, ceiling);
#endif
#if defined(__SSE2__)
  const __m128 tiny = _mm_set1_ps(1e-10f);
  const __m128 threshold4 = _mm_set1_ps(threshold);
  const __m128 scale4 = _mm_set1_ps(scale);
  const __m128 ceiling4 = _mm_set1_ps(ceiling);
  for (; k + 4 <= bins; k += 4) {
    float* pairs = spectrum + 2 * k;
    __m128 re, im;
    split_bins(pairs, &re, &im);
    const __m128 m = _mm_max_ps(tiny, lane_magnitudes(re, im));
    const __m128 shrunk = _mm_mul_ps(_mm_div_ps(_mm_max_ps(_mm_sub_ps(m, threshold4), tiny), m), scale4);
    const __m128 gain = _mm_min_ps(shrunk, ceiling4);
    scale_bins(pairs, gain);
  }
#endif
  for (; k < bins; ++k) {
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    const float m = std::max(std::sqrt(re * re + im * im), 1e-10f);
    const float gain = std::min(ceiling, std::max(1e-10f, m - threshold) / m * scale);
    spectrum[2 * k] *= gain;
    spectrum[2 * k + 1] *= gain;
  }
}

}  // namespace kalvora
