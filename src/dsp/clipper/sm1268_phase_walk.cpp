#include "dsp/clipper/sm1268_phase_walk.h"

#include <algorithm>

#include "platform/vector_width.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kalvora {
namespace {

#if defined(__x86_64__) || defined(__i386__)
bool processor_gathers() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// The increments of eight samples, as carrier_phase_increment makes each.
[[gnu::target("avx2")]] inline __m256i increments_avx2(const float* composite, __m256 scale) {
  const __m256 inc = _mm256_sub_ps(_mm256_set1_ps(1024.0f), _mm256_mul_ps(_mm256_loadu_ps(composite), scale));
  const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(inc, _mm256_set1_ps(-1e9f), _CMP_GT_OQ),
                                      _mm256_cmp_ps(inc, _mm256_set1_ps(1e9f), _CMP_LT_OQ));
  return _mm256_and_si256(_mm256_cvttps_epi32(inc), _mm256_castps_si256(inside));
}

// Eight steps of the walk: the phases before each step are the start plus
// the sums of the increments before it, taken modulo 4096 at the end (the
// sums wrap modulo 2^32, which 4096 divides, so each phase is the one the
// step-by-step walk reaches). Returns the start of the next eight, in every lane.
[[gnu::target("avx2")]] inline __m256i walk_eight(__m256i inc, __m256i start, const float* sine, float* phi) {
  __m256i sum = _mm256_add_epi32(inc, _mm256_slli_si256(inc, 4));
  sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
  // The low half's total carried into the high half.
  const __m256i low_total = _mm256_shuffle_epi32(_mm256_permute2x128_si256(sum, sum, 0x08), 0xff);
  sum = _mm256_add_epi32(sum, low_total);
  const __m256i mask = _mm256_set1_epi32(4095);
  const __m256i phase = _mm256_and_si256(_mm256_add_epi32(start, _mm256_sub_epi32(sum, inc)), mask);
  _mm256_storeu_ps(phi, _mm256_i32gather_ps(sine, phase, 4));
  return _mm256_and_si256(_mm256_add_epi32(start, _mm256_permutevar8x32_epi32(sum, _mm256_set1_epi32(7))), mask);
}

// Whole groups of 16 from begin; returns where it stopped, with the phase there.
[[gnu::target("avx2")]] int walk_groups_avx2(const float* composite, const float* inverse_window, float kappa,
                                             const float* sine, float* phi, int begin, int end, int& phase) {
  __m256i start = _mm256_set1_epi32(phase);
  int q = begin;
  for (; q + 16 <= end; q += 16) {
    const __m256 scale = _mm256_set1_ps(inverse_window[q / 16] * kappa);
    start = walk_eight(increments_avx2(composite + q, scale), start, sine, phi + q);
    start = walk_eight(increments_avx2(composite + q + 8, scale), start, sine, phi + q + 8);
  }
  phase = _mm_cvtsi128_si32(_mm256_castsi256_si128(start));
  return q;
}
#endif

}  // namespace

int carrier_phase_increment(float composite, float scaled_inverse_window) {
  const float inc = 1024.0f - composite * scaled_inverse_window;
  return inc > -1e9f && inc < 1e9f ? static_cast<int>(inc) : 0;
}

int walk_carrier_phase(const float* composite, const float* inverse_window, float kappa, const float* sine,
                       float* phi, int begin, int end, int phase) {
  int p = phase;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256 && processor_gathers()) {
    begin = walk_groups_avx2(composite, inverse_window, kappa, sine, phi, begin, end, p);
  }
#endif
  // The increments of a chunk first, where nothing chains one sample to the
  // next, then the phase walks through them.
  constexpr int kChunk = 256;
  int increments[kChunk];
  for (int chunk = begin; chunk < end; chunk += kChunk) {
    const int length = std::min(kChunk, end - chunk);
    for (int g = 0; g < length; g += 16) {
      const float scale = inverse_window[(chunk + g) / 16] * kappa;
      for (int j = g; j < std::min(g + 16, length); ++j) increments[j] = carrier_phase_increment(composite[chunk + j], scale);
    }
    for (int j = 0; j < length; ++j) {
      phi[chunk + j] = sine[p];
      p = (p + increments[j]) & 4095;
    }
  }
  return p;
}

}  // namespace kalvora
