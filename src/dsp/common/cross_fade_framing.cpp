#include "dsp/common/cross_fade_framing.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "platform/vector_width.h"
#endif

namespace kalvora {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Samples 0 .. 8m - 1 of the loop below with AVX: each lane takes the plain
// loop's float steps in its order (min and max pick as std::min and std::max
// do for the table's finite ratios), so the bits are the same. Returns the
// samples done.
[[gnu::target("avx")]] int join_cross_faded_wide(const float* faded, float scale, const float* ratio, int n,
                                                 const float* plain_source, float* block) {
  const __m256 least = _mm256_set1_ps(kLeastCrossFadeRatio);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 factor = _mm256_set1_ps(scale);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 r = _mm256_loadu_ps(ratio + i);
    const __m256 plain = _mm256_sub_ps(one, _mm256_min_ps(_mm256_div_ps(r, least), one));
    const __m256 lifted = _mm256_div_ps(_mm256_mul_ps(factor, _mm256_loadu_ps(faded + i)), _mm256_max_ps(r, least));
    _mm256_storeu_ps(block + i, _mm256_add_ps(lifted, _mm256_mul_ps(plain, _mm256_loadu_ps(plain_source + i))));
  }
  return i;
}
#endif

}  // namespace

void join_cross_faded(const float* faded, float scale, const float* ratio, int n, const float* plain_source,
                      float* block) {
  int i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) i = join_cross_faded_wide(faded, scale, ratio, n, plain_source, block);
#endif
  for (; i < n; ++i) {
    const float r = ratio[i];
    const float plain = 1.0f - std::min(1.0f, r / kLeastCrossFadeRatio);
    block[i] = scale * faded[i] / std::max(r, kLeastCrossFadeRatio) + plain * plain_source[i];
  }
}

void join_cross_faded(const float* faded, float scale, const float* ratio, int n, float* block) {
  join_cross_faded(faded, scale, ratio, n, block, block);
}

void take_window_out(const float* block, const float* window, int n, float* out) {
  for (int i = 0; i < n; ++i) out[i] = block[i] / std::max(window[i], kLeastWindowTakenOut);
}

void put_window_back(const float* filtered, float scale, const float* window, int n, float* block) {
  for (int i = 0; i < n; ++i) block[i] = scale * filtered[i] * std::max(window[i], kLeastWindowTakenOut);
}

}  // namespace kalvora
