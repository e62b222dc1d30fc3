#pragma once
// The declipper's shrink of one spectrum bin, for the lanes of any width: the
// bin change its rebuild passes make between their transforms
// (SplitTwiddles::split_change_join), and the first pass's change of the
// packed spectrum.
//
// A bin whose power re * re + im * im is at most the threshold's square is
// cleared; any other is scaled by
//   min(ceiling, max(1e-10, m - threshold) / m * scale),  m = max(sqrt(power), 1e-10).
// Cleared bins kept about 1e-10 of their magnitude before, far below the
// last place of any sample, and on most passes they are most of the bins: a
// group of lanes that holds only them skips the square root and the division,
// which set the pace of the pass. Whether a bin is cleared depends on its own
// power alone, so every width gives the same bits. A NaN power is not at most
// anything and takes the scaling, with std::min/std::max's answers where a side
// is NaN.

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kalvora {

class DeclipShrink {
 public:
  DeclipShrink(float threshold, float scale, float ceiling)
      : threshold_(threshold), power_floor_(threshold * threshold), scale_(scale), ceiling_(ceiling) {}

  void operator()(float& re, float& im) const {
    const float power = re * re + im * im;
    if (power <= power_floor_) {
      re = 0.0f;
      im = 0.0f;
      return;
    }
    const float m = std::max(std::sqrt(power), 1e-10f);
    const float gain = std::min(ceiling_, std::max(1e-10f, m - threshold_) / m * scale_);
    re *= gain;
    im *= gain;
  }

#if defined(__SSE2__)
  void operator()(__m128& re, __m128& im) const {
    const __m128 power = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
    const __m128 kept = _mm_cmpnle_ps(power, _mm_set1_ps(power_floor_));
    if (_mm_movemask_ps(kept) == 0) {
      re = _mm_setzero_ps();
      im = _mm_setzero_ps();
      return;
    }
    const __m128 tiny = _mm_set1_ps(1e-10f);
    const __m128 m = _mm_max_ps(tiny, _mm_sqrt_ps(power));
    const __m128 shrunk = _mm_mul_ps(_mm_div_ps(_mm_max_ps(_mm_sub_ps(m, _mm_set1_ps(threshold_)), tiny), m),
                                     _mm_set1_ps(scale_));
    const __m128 gain = _mm_min_ps(shrunk, _mm_set1_ps(ceiling_));
    re = _mm_and_ps(kept, _mm_mul_ps(re, gain));
    im = _mm_and_ps(kept, _mm_mul_ps(im, gain));
  }
#endif

#if defined(__x86_64__) || defined(__i386__)
  [[gnu::target("avx")]] void operator()(__m256& re, __m256& im) const { change_clearing(re, im); }

  // The same, telling whether it cleared every lane (the fused pass then
  // stores its pairs' +0 without joining them).
  [[gnu::target("avx")]] bool change_clearing(__m256& re, __m256& im) const {
    const __m256 power = _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
    const __m256 kept = _mm256_cmp_ps(power, _mm256_set1_ps(power_floor_), _CMP_NLE_UQ);
    if (_mm256_movemask_ps(kept) == 0) {
      re = _mm256_setzero_ps();
      im = _mm256_setzero_ps();
      return true;
    }
    const __m256 tiny = _mm256_set1_ps(1e-10f);
    const __m256 m = _mm256_max_ps(tiny, _mm256_sqrt_ps(power));
    const __m256 shrunk = _mm256_mul_ps(
        _mm256_div_ps(_mm256_max_ps(_mm256_sub_ps(m, _mm256_set1_ps(threshold_)), tiny), m), _mm256_set1_ps(scale_));
    const __m256 gain = _mm256_min_ps(shrunk, _mm256_set1_ps(ceiling_));
    re = _mm256_and_ps(kept, _mm256_mul_ps(re, gain));
    im = _mm256_and_ps(kept, _mm256_mul_ps(im, gain));
    return false;
  }

  // GCC 12's plain AVX-512 max, min and root start from an undefined vector
  // (-Wmaybe-uninitialized); their masked forms with every lane set are the
  // same instructions.
  [[gnu::target("avx512f")]] void operator()(__m512& re, __m512& im) const {
    const __m512 power = _mm512_add_ps(_mm512_mul_ps(re, re), _mm512_mul_ps(im, im));
    const __mmask16 kept = _mm512_cmp_ps_mask(power, _mm512_set1_ps(power_floor_), _CMP_NLE_UQ);
    if (kept == 0) {
      re = _mm512_setzero_ps();
      im = _mm512_setzero_ps();
      return;
    }
    const __m512 tiny = _mm512_set1_ps(1e-10f);
    const __m512 m = _mm512_mask_max_ps(tiny, 0xffff, tiny, _mm512_mask_sqrt_ps(power, 0xffff, power));
    const __m512 d = _mm512_sub_ps(m, _mm512_set1_ps(threshold_));
    const __m512 shrunk =
        _mm512_mul_ps(_mm512_div_ps(_mm512_mask_max_ps(d, 0xffff, d, tiny), m), _mm512_set1_ps(scale_));
    const __m512 ceiling = _mm512_set1_ps(ceiling_);
    const __m512 gain = _mm512_mask_min_ps(ceiling, 0xffff, shrunk, ceiling);
    re = _mm512_maskz_mul_ps(kept, re, gain);
    im = _mm512_maskz_mul_ps(kept, im, gain);
  }
#endif

 private:
  float threshold_;
  float power_floor_;
  float scale_;
  float ceiling_;
};

// The shrink on bins 0 .. bins - 1 of a packed spectrum (re, im pairs).
void declip_shrink_bins(float* spectrum, int32_t bins, const DeclipShrink& shrink);

}  // namespace kalvora
