#include "dsp/repair/declip_shrink.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/bin_lanes.h"
#include "platform/vector_width.h"

namespace kalvora {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Bins in groups of eight; returns how many it did.
[[gnu::target("avx")]] int32_t declip_shrink_bins_avx(float* spectrum, int32_t bins, const DeclipShrink& shrink) {
  int32_t k = 0;
  for (; k + 8 <= bins; k += 8) {
    float* pairs = spectrum + 2 * k;
    const __m256 low = _mm256_loadu_ps(pairs);
    const __m256 high = _mm256_loadu_ps(pairs + 8);
    // Lanes 0 1 4 5 | 2 3 6 7; the unpacks turn them back into pairs.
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

void declip_shrink_bins(float* spectrum, int32_t bins, const DeclipShrink& shrink) {
  int32_t k = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Wider vectors gain nothing: the roots and divisions they skip or run
  // set the pace.
  if (vector_width() >= 256) k = declip_shrink_bins_avx(spectrum, bins, shrink);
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
