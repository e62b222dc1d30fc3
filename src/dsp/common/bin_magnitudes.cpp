#include "dsp/common/bin_magnitudes.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalvora {

void bin_magnitudes(const float* spectrum, int32_t bins, float* magnitudes) {
  int32_t k = 0;
#if defined(__SSE2__)
  // std::sqrt on a double keeps its error path and so never vectorises; the
  // square root instruction itself rounds as it does.
  for (; k + 2 <= bins; k += 2) {
    const __m128 pair = _mm_loadu_ps(spectrum + 2 * k);  // re0 im0 re1 im1
    const __m128d first = _mm_cvtps_pd(pair);
    const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(pair, pair));
    const __m128d first_squares = _mm_mul_pd(first, first);
    const __m128d second_squares = _mm_mul_pd(second, second);
    const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(first_squares, second_squares),
                                    _mm_unpackhi_pd(first_squares, second_squares));
    const __m128 roots = _mm_cvtpd_ps(_mm_sqrt_pd(sums));
    _mm_storel_pi(reinterpret_cast<__m64*>(magnitudes + k), roots);
  }
#endif
  for (; k < bins; ++k) {
    const double re = spectrum[2 * k];
    const double im = spectrum[2 * k + 1];
    magnitudes[k] = static_cast<float>(std::sqrt(re * re + im * im));
  }
}

}  // namespace kalvora
