#pragma once
// AVX-512 operations whose GCC 12 intrinsics start from an undefined vector
// and so draw -Wmaybe-uninitialized: the same instructions with every lane
// written from a defined source.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kalvora {

[[gnu::target("avx512f")]] inline __m512 sqrt_lanes(__m512 x) { return _mm512_mask_sqrt_ps(x, 0xffff, x); }

// Each pair of neighbouring floats swapped: re, im becomes im, re.
[[gnu::target("avx512f")]] inline __m512 swap_pairs(__m512 x) {
  return _mm512_mask_permute_ps(x, 0xffff, x, _MM_SHUFFLE(2, 3, 0, 1));
}

}  // namespace kalvora
#endif
