#pragma once
// The declipper's shrink of one spectrum bin, for the lanes of any width: the
// bin change its rebuild passes make between their transforms
// (SplitTwiddles::split_change_join).
//
// A bin whose power re * re + im * im is at most the threshold's square is
// cleared to +0; any other takes BinShrink's scaling. BinShrink would leave
// such a bin at about 1e-10, far below the last place of any sample, and on
// most passes such bins are most of the spectrum: a group of lanes that holds
// only them skips the square root and the division, which set the pace of the
// pass. Whether a bin is cleared depends on its own power alone, so every
// width gives the same bits. A NaN power is not at most anything and takes
// the scaling.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/bin_magnitudes.h"

namespace kalvora {

class DeclipShrink {
 public:
  DeclipShrink(float threshold, float scale, float ceiling)
      : shrink_(threshold, scale, ceiling), power_floor_(threshold * threshold) {}

  void operator()(float& re, float& im) const {
    if (re * re + im * im <= power_floor_) {
      re = 0.0f;
      im = 0.0f;
      return;
    }
    shrink_(re, im);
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
    shrink_(re, im);
    re = _mm_and_ps(kept, re);
    im = _mm_and_ps(kept, im);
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
    shrink_(re, im);
    re = _mm256_and_ps(kept, re);
    im = _mm256_and_ps(kept, im);
    return false;
  }

  [[gnu::target("avx512f")]] void operator()(__m512& re, __m512& im) const {
    const __m512 power = _mm512_add_ps(_mm512_mul_ps(re, re), _mm512_mul_ps(im, im));
    const __mmask16 kept = _mm512_cmp_ps_mask(power, _mm512_set1_ps(power_floor_), _CMP_NLE_UQ);
    if (kept == 0) {
      re = _mm512_setzero_ps();
      im = _mm512_setzero_ps();
      return;
    }
    shrink_(re, im);
    re = _mm512_maskz_mov_ps(kept, re);
    im = _mm512_maskz_mov_ps(kept, im);
  }
#endif

 private:
  BinShrink shrink_;
  float power_floor_;
};

}  // namespace kalvora
