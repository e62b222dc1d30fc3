#pragma once
// Magnitudes of the bins of a packed spectrum (re, im pairs), and the shrink
// step built on them, several bins per instruction where the processor allows.

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kalvora {

// magnitudes[k] = |spectrum[2k] + i spectrum[2k + 1]| for k < bins. The squares
// are exact in double and the sum and the root are each rounded once, so a
// finite bin gets the very bits std::hypot gives it here; a bin holding both an
// infinity and a NaN reads NaN rather than infinity.
void bin_magnitudes(const float* spectrum, int32_t bins, float* magnitudes);

// Scales bin k < bins of a packed spectrum by
//   min(ceiling, max(1e-10, m - threshold) / m * scale),  m = max(magnitude, 1e-10),
// with the magnitude sqrt(re * re + im * im) in float (a tolerance far wider
// than its rounding allows it, and the passes run it hundreds of times a
// frame) and std::min/std::max's answers where a side is NaN (a NaN or
// infinite bin is scaled by the ceiling). Every build of it gives the same
// bits.
void shrink_bins(float* spectrum, int32_t bins, float threshold, float scale, float ceiling);

// shrink_bins' change of one bin, for the lanes of any width: the bin change
// of SplitTwiddles::split_change_join, and the body of shrink_bins itself.
// The vector forms are inline so that they sit inside the transform's loops.
// Each max/min has its operands turned so that a NaN side gives
// std::max/std::min's answer.
class BinShrink {
 public:
  BinShrink(float threshold, float scale, float ceiling) : threshold_(threshold), scale_(scale), ceiling_(ceiling) {}

  void operator()(float& re, float& im) const {
    const float m = std::max(std::sqrt(re * re + im * im), 1e-10f);
    const float gain = std::min(ceiling_, std::max(1e-10f, m - threshold_) / m * scale_);
    re *= gain;
    im *= gain;
  }

#if defined(__SSE2__)
  void operator()(__m128& re, __m128& im) const {
    const __m128 tiny = _mm_set1_ps(1e-10f);
    const __m128 m = _mm_max_ps(tiny, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
    const __m128 shrunk = _mm_mul_ps(_mm_div_ps(_mm_max_ps(_mm_sub_ps(m, _mm_set1_ps(threshold_)), tiny), m),
                                     _mm_set1_ps(scale_));
    const __m128 gain = _mm_min_ps(shrunk, _mm_set1_ps(ceiling_));
    re = _mm_mul_ps(re, gain);
    im = _mm_mul_ps(im, gain);
  }
#endif

#if defined(__x86_64__) || defined(__i386__)
  [[gnu::target("avx")]] void operator()(__m256& re, __m256& im) const {
    const __m256 tiny = _mm256_set1_ps(1e-10f);
    const __m256 m = _mm256_max_ps(tiny, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im))));
    const __m256 shrunk = _mm256_mul_ps(
        _mm256_div_ps(_mm256_max_ps(_mm256_sub_ps(m, _mm256_set1_ps(threshold_)), tiny), m), _mm256_set1_ps(scale_));
    const __m256 gain = _mm256_min_ps(shrunk, _mm256_set1_ps(ceiling_));
    re = _mm256_mul_ps(re, gain);
    im = _mm256_mul_ps(im, gain);
  }

  // GCC 12's plain AVX-512 max, min and root start from an undefined vector
  // (-Wmaybe-uninitialized); their masked forms with every lane set are the
  // same instructions.
  [[gnu::target("avx512f")]] void operator()(__m512& re, __m512& im) const {
    const __m512 tiny = _mm512_set1_ps(1e-10f);
    const __m512 sum = _mm512_add_ps(_mm512_mul_ps(re, re), _mm512_mul_ps(im, im));
    const __m512 m = _mm512_mask_max_ps(tiny, 0xffff, tiny, _mm512_mask_sqrt_ps(sum, 0xffff, sum));
    const __m512 d = _mm512_sub_ps(m, _mm512_set1_ps(threshold_));
    const __m512 shrunk =
        _mm512_mul_ps(_mm512_div_ps(_mm512_mask_max_ps(d, 0xffff, d, tiny), m), _mm512_set1_ps(scale_));
    const __m512 ceiling = _mm512_set1_ps(ceiling_);
    const __m512 gain = _mm512_mask_min_ps(ceiling, 0xffff, shrunk, ceiling);
    re = _mm512_mul_ps(re, gain);
    im = _mm512_mul_ps(im, gain);
  }
#endif

 private:
  float threshold_;
  float scale_;
  float ceiling_;
};

}  // namespace kalvora
