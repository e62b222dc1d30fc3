#include "dsp/fft/bass_limits.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/vector_width.h"

namespace kalvora {

namespace {

// One sample's limit from its bass envelope e and its voice envelope. A
// silent stretch can take e to 0: r then stays 1, and the division, by 1
// there, raises no flag.
float limit_of(float e, float voice, float rumble, float level) {
  const bool sounding = e > 0.0f;
  const float r = sounding ? std::min(rumble * voice / (sounding ? e : 1.0f), 1.0f) : 1.0f;
  return e * r * r * level;
}

#if defined(__SSE2__)
// limit_of for four samples, each lane with the float steps of one:
// std::min(q, 1) is _mm_min_ps(1, q), NaN included.
__m128 limits_of_four(__m128 e, __m128 voice, __m128 rumble, __m128 level) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 sounding = _mm_cmpgt_ps(e, _mm_setzero_ps());
  const __m128 divisor = _mm_or_ps(_mm_and_ps(sounding, e), _mm_andnot_ps(sounding, one));
  const __m128 capped = _mm_min_ps(one, _mm_div_ps(_mm_mul_ps(rumble, voice), divisor));
  const __m128 r = _mm_or_ps(_mm_and_ps(sounding, capped), _mm_andnot_ps(sounding, one));
  return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(e, r), r), level);
}
#endif

#if defined(__x86_64__)
// limits_of_four for eight samples (selects by and/or: GCC rebuilds a blendv
// mask lane by lane in integer registers).
[[gnu::target("avx")]] int32_t write_limits_avx(float* limit, const float* voice, const float* weight, int32_t i,
                                                int32_t end, float rumble, float level) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 rumble8 = _mm256_set1_ps(rumble);
  const __m256 level8 = _mm256_set1_ps(level);
  for (; i + 8 <= end; i += 8) {
    const __m256 e = _mm256_loadu_ps(limit + i);
    const __m256 sounding = _mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_GT_OS);
    const __m256 divisor = _mm256_or_ps(_mm256_and_ps(sounding, e), _mm256_andnot_ps(sounding, one));
    const __m256 capped =
        _mm256_min_ps(one, _mm256_div_ps(_mm256_mul_ps(rumble8, _mm256_loadu_ps(voice + i)), divisor));
    const __m256 r = _mm256_or_ps(_mm256_and_ps(sounding, capped), _mm256_andnot_ps(sounding, one));
    __m256 out = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(e, r), r), level8);
    if (weight != nullptr) out = _mm256_mul_ps(out, _mm256_loadu_ps(weight + i));
    _mm256_storeu_ps(limit + i, out);
  }
  return i;
}
#endif

}  // namespace

void write_bass_limits(float* limit, const float* voice, const float* weight, int32_t first, int32_t end,
                       float rumble, float level) {
  int32_t i = first;
#if defined(__x86_64__)
  if (vector_width() >= 256) i = write_limits_avx(limit, voice, weight, i, end, rumble, level);
#endif
#if defined(__SSE2__)
  const __m128 rumble4 = _mm_set1_ps(rumble);
  const __m128 level4 = _mm_set1_ps(level);
  for (; i + 4 <= end; i += 4) {
    __m128 out = limits_of_four(_mm_loadu_ps(limit + i), _mm_loadu_ps(voice + i), rumble4, level4);
    if (weight != nullptr) out = _mm_mul_ps(out, _mm_loadu_ps(weight + i));
    _mm_storeu_ps(limit + i, out);
  }
#endif
  for (; i < end; ++i) {
    const float out = limit_of(limit[i], voice[i], rumble, level);
    limit[i] = weight != nullptr ? out * weight[i] : out;
  }
}

}  // namespace kalvora
