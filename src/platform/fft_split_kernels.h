#pragma once
// The pair bodies and lane loads and stores that the split and join passes
// (platform/fft_split.h) and their fused form share, so that every one of them
// takes the same float steps in the same order.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kalvora::fft_split_kernels {

// One pair of bins k and m = N/2 - k; the scalar and the four-lane loops run
// this same body, so that their results agree bit for bit.
template <class V>
inline void split_pair(V ar, V ai, V br, V bi, V wr, V wi, V& kr, V& ki, V& mr, V& mi) {
  // Even part (Z[k] + conj Z[m]) / 2, odd part (Z[k] - conj Z[m]) / 2i.
  const V er = (ar + br) * 0.5f;
  const V ei = (ai - bi) * 0.5f;
  const V dr = (ai + bi) * 0.5f;
  const V di = (br - ar) * 0.5f;
  const V tr = dr * wr - di * wi;
  const V ti = dr * wi + di * wr;
  kr = er + tr;
  ki = ei + ti;
  mr = er - tr;
  mi = ti - ei;
}

template <class V>
inline void join_pair(V ar, V ai, V br, V bi, V wr, V wi, V scale, V& kr, V& ki, V& mr, V& mi) {
  const V er = (ar + br) * scale;
  const V ei = (ai - bi) * scale;
  const V dr = (ar - br) * scale;
  const V di = (ai + bi) * scale;
  // Odd part: the difference turned back by the conjugate twiddle.
  const V orr = dr * wr + di * wi;
  const V oi = di * wr - dr * wi;
  kr = er - oi;
  ki = ei + orr;
  mr = er + oi;
  mi = orr - ei;
}

#if defined(__SSE2__)
// Bins k .. k+3 and m-3 .. m (m = N/2 - k) as real and imaginary lanes, the
// m side reversed so that lane j pairs k + j with m - j.
struct Lanes {
  __m128 kr, ki, mr, mi;
};

inline Lanes load_lanes(const float* z, int k, int m) {
  const __m128 a0 = _mm_loadu_ps(z + 2 * k);
  const __m128 a1 = _mm_loadu_ps(z + 2 * k + 4);
  const __m128 b0 = _mm_loadu_ps(z + 2 * (m - 3));
  const __m128 b1 = _mm_loadu_ps(z + 2 * (m - 3) + 4);
  return {_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)),
          _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(0, 2, 0, 2)), _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(1, 3, 1, 3))};
}

// The k side only; the m side reads as zero.
inline Lanes load_k_lanes(const float* z, int k) {
  const __m128 a0 = _mm_loadu_ps(z + 2 * k);
  const __m128 a1 = _mm_loadu_ps(z + 2 * k + 4);
  return {_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)),
          _mm_setzero_ps(), _mm_setzero_ps()};
}

// The k side only; the m side is not written.
inline void store_k_lanes(float* z, int k, const Lanes& v) {
  _mm_storeu_ps(z + 2 * k, _mm_unpacklo_ps(v.kr, v.ki));
  _mm_storeu_ps(z + 2 * k + 4, _mm_unpackhi_ps(v.kr, v.ki));
}

inline void store_lanes(float* z, int k, int m, const Lanes& v) {
  _mm_storeu_ps(z + 2 * k, _mm_unpacklo_ps(v.kr, v.ki));
  _mm_storeu_ps(z + 2 * k + 4, _mm_unpackhi_ps(v.kr, v.ki));
  const __m128 high = _mm_unpacklo_ps(v.mr, v.mi);  // m, m-1
  const __m128 low = _mm_unpackhi_ps(v.mr, v.mi);   // m-2, m-3
  _mm_storeu_ps(z + 2 * (m - 3), _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
  _mm_storeu_ps(z + 2 * (m - 3) + 4, _mm_shuffle_ps(high, high, _MM_SHUFFLE(1, 0, 3, 2)));
}
#endif

#if defined(__x86_64__) || defined(__i386__)

// Eight bins a side. The k side deinterleaves within each 128-bit half, so its
// lanes hold k + kWideLaneOrder[j]; the m side is gathered to match, and the
// twiddles are stored in that order (SplitTwiddles::wide_cos_).
struct WideLanes {
  __m256 kr, ki, mr, mi;
};

[[gnu::target("avx")]] inline WideLanes load_wide(const float* z, int k, int m) {
  const __m256 a0 = _mm256_loadu_ps(z + 2 * k);
  const __m256 a1 = _mm256_loadu_ps(z + 2 * k + 8);
  const __m256 b0 = _mm256_loadu_ps(z + 2 * (m - 7));
  const __m256 b1 = _mm256_loadu_ps(z + 2 * (m - 7) + 8);
  const __m256 br = _mm256_shuffle_ps(b1, b0, _MM_SHUFFLE(0, 2, 0, 2));
  const __m256 bi = _mm256_shuffle_ps(b1, b0, _MM_SHUFFLE(1, 3, 1, 3));
  return {_mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)),
          _mm256_permute2f128_ps(br, br, 1), _mm256_permute2f128_ps(bi, bi, 1)};
}

[[gnu::target("avx")]] inline WideLanes load_k_wide(const float* z, int k) {
  const __m256 a0 = _mm256_loadu_ps(z + 2 * k);
  const __m256 a1 = _mm256_loadu_ps(z + 2 * k + 8);
  return {_mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)),
          _mm256_setzero_ps(), _mm256_setzero_ps()};
}

[[gnu::target("avx")]] inline void store_k_wide(float* z, int k, const WideLanes& v) {
  _mm256_storeu_ps(z + 2 * k, _mm256_unpacklo_ps(v.kr, v.ki));
  _mm256_storeu_ps(z + 2 * k + 8, _mm256_unpackhi_ps(v.kr, v.ki));
}

[[gnu::target("avx")]] inline void store_wide(float* z, int k, int m, const WideLanes& v) {
  _mm256_storeu_ps(z + 2 * k, _mm256_unpacklo_ps(v.kr, v.ki));
  _mm256_storeu_ps(z + 2 * k + 8, _mm256_unpackhi_ps(v.kr, v.ki));
  const __m256 r = _mm256_permute2f128_ps(v.mr, v.mr, 1);
  const __m256 i = _mm256_permute2f128_ps(v.mi, v.mi, 1);
  const __m256 upper = _mm256_unpacklo_ps(r, i);  // m-2, m-3 | m, m-1
  const __m256 lower = _mm256_unpackhi_ps(r, i);  // m-6, m-7 | m-4, m-5
  _mm256_storeu_ps(z + 2 * (m - 7), _mm256_permute_ps(lower, _MM_SHUFFLE(1, 0, 3, 2)));
  _mm256_storeu_ps(z + 2 * (m - 7) + 8, _mm256_permute_ps(upper, _MM_SHUFFLE(1, 0, 3, 2)));
}

// split_pair's and join_pair's operations in their order, eight bins a side.
[[gnu::target("avx")]] inline WideLanes split_wide(const WideLanes& in, __m256 wr, __m256 wi) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 er = _mm256_mul_ps(_mm256_add_ps(in.kr, in.mr), half);
  const __m256 ei = _mm256_mul_ps(_mm256_sub_ps(in.ki, in.mi), half);
  const __m256 dr = _mm256_mul_ps(_mm256_add_ps(in.ki, in.mi), half);
  const __m256 di = _mm256_mul_ps(_mm256_sub_ps(in.mr, in.kr), half);
  const __m256 tr = _mm256_sub_ps(_mm256_mul_ps(dr, wr), _mm256_mul_ps(di, wi));
  const __m256 ti = _mm256_add_ps(_mm256_mul_ps(dr, wi), _mm256_mul_ps(di, wr));
  return {_mm256_add_ps(er, tr), _mm256_add_ps(ei, ti), _mm256_sub_ps(er, tr), _mm256_sub_ps(ti, ei)};
}

[[gnu::target("avx")]] inline WideLanes join_wide(const WideLanes& in, __m256 wr, __m256 wi, __m256 scale) {
  const __m256 er = _mm256_mul_ps(_mm256_add_ps(in.kr, in.mr), scale);
  const __m256 ei = _mm256_mul_ps(_mm256_sub_ps(in.ki, in.mi), scale);
  const __m256 dr = _mm256_mul_ps(_mm256_sub_ps(in.kr, in.mr), scale);
  const __m256 di = _mm256_mul_ps(_mm256_add_ps(in.ki, in.mi), scale);
  const __m256 orr = _mm256_add_ps(_mm256_mul_ps(dr, wr), _mm256_mul_ps(di, wi));
  const __m256 oi = _mm256_sub_ps(_mm256_mul_ps(di, wr), _mm256_mul_ps(dr, wi));
  return {_mm256_sub_ps(er, oi), _mm256_add_ps(ei, orr), _mm256_add_ps(er, oi), _mm256_sub_ps(orr, ei)};
}

// Sixteen bins a side in natural lane order: two-table permutes pull the real
// and imaginary parts apart (the m side reversed) and put them back, so the
// twiddles are read in bin order.
struct Lanes16 {
  __m512 kr, ki, mr, mi;
};

[[gnu::target("avx512f")]] inline Lanes16 load_16(const float* z, int k, int m) {
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i even_reversed = _mm512_setr_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odd_reversed = _mm512_setr_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  const __m512 a0 = _mm512_loadu_ps(z + 2 * k);
  const __m512 a1 = _mm512_loadu_ps(z + 2 * k + 16);
  const __m512 b0 = _mm512_loadu_ps(z + 2 * (m - 15));
  const __m512 b1 = _mm512_loadu_ps(z + 2 * (m - 15) + 16);
  return {_mm512_permutex2var_ps(a0, even, a1), _mm512_permutex2var_ps(a0, odd, a1),
          _mm512_permutex2var_ps(b0, even_reversed, b1), _mm512_permutex2var_ps(b0, odd_reversed, b1)};
}

[[gnu::target("avx512f")]] inline Lanes16 load_k_16(const float* z, int k) {
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512 a0 = _mm512_loadu_ps(z + 2 * k);
  const __m512 a1 = _mm512_loadu_ps(z + 2 * k + 16);
  return {_mm512_permutex2var_ps(a0, even, a1), _mm512_permutex2var_ps(a0, odd, a1), _mm512_setzero_ps(),
          _mm512_setzero_ps()};
}

[[gnu::target("avx512f")]] inline void store_k_16(float* z, int k, const Lanes16& v) {
  const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  _mm512_storeu_ps(z + 2 * k, _mm512_permutex2var_ps(v.kr, low, v.ki));
  _mm512_storeu_ps(z + 2 * k + 16, _mm512_permutex2var_ps(v.kr, high, v.ki));
}

[[gnu::target("avx512f")]] inline void store_16(float* z, int k, int m, const Lanes16& v) {
  const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  // Bins m - 15 .. m - 8 are lanes 15 .. 8, bins m - 7 .. m lanes 7 .. 0.
  const __m512i far = _mm512_setr_epi32(15, 31, 14, 30, 13, 29, 12, 28, 11, 27, 10, 26, 9, 25, 8, 24);
  const __m512i near = _mm512_setr_epi32(7, 23, 6, 22, 5, 21, 4, 20, 3, 19, 2, 18, 1, 17, 0, 16);
  _mm512_storeu_ps(z + 2 * k, _mm512_permutex2var_ps(v.kr, low, v.ki));
  _mm512_storeu_ps(z + 2 * k + 16, _mm512_permutex2var_ps(v.kr, high, v.ki));
  _mm512_storeu_ps(z + 2 * (m - 15), _mm512_permutex2var_ps(v.mr, far, v.mi));
  _mm512_storeu_ps(z + 2 * (m - 15) + 16, _mm512_permutex2var_ps(v.mr, near, v.mi));
}


// The same, sixteen bins a side.
[[gnu::target("avx512f")]] inline Lanes16 split_16(const Lanes16& in, __m512 wr, __m512 wi) {
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512 er = _mm512_mul_ps(_mm512_add_ps(in.kr, in.mr), half);
  const __m512 ei = _mm512_mul_ps(_mm512_sub_ps(in.ki, in.mi), half);
  const __m512 dr = _mm512_mul_ps(_mm512_add_ps(in.ki, in.mi), half);
  const __m512 di = _mm512_mul_ps(_mm512_sub_ps(in.mr, in.kr), half);
  const __m512 tr = _mm512_sub_ps(_mm512_mul_ps(dr, wr), _mm512_mul_ps(di, wi));
  const __m512 ti = _mm512_add_ps(_mm512_mul_ps(dr, wi), _mm512_mul_ps(di, wr));
  return {_mm512_add_ps(er, tr), _mm512_add_ps(ei, ti), _mm512_sub_ps(er, tr), _mm512_sub_ps(ti, ei)};
}

[[gnu::target("avx512f")]] inline Lanes16 join_16(const Lanes16& in, __m512 wr, __m512 wi, __m512 scale) {
  const __m512 er = _mm512_mul_ps(_mm512_add_ps(in.kr, in.mr), scale);
  const __m512 ei = _mm512_mul_ps(_mm512_sub_ps(in.ki, in.mi), scale);
  const __m512 dr = _mm512_mul_ps(_mm512_sub_ps(in.kr, in.mr), scale);
  const __m512 di = _mm512_mul_ps(_mm512_add_ps(in.ki, in.mi), scale);
  const __m512 orr = _mm512_add_ps(_mm512_mul_ps(dr, wr), _mm512_mul_ps(di, wi));
  const __m512 oi = _mm512_sub_ps(_mm512_mul_ps(di, wr), _mm512_mul_ps(dr, wi));
  return {_mm512_sub_ps(er, oi), _mm512_add_ps(ei, orr), _mm512_add_ps(er, oi), _mm512_sub_ps(orr, ei)};
}
#endif

// Lane j of a wide step holds bin k + kWideLaneOrder[j].
inline constexpr int kWideLaneOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// One pass of split, a change of every bin on its own, and join over the pairs
// k = `first` .. from each kernel on; each returns the next k. `change(re, im)`
// takes the real and imaginary lanes of a set of bins, of the vector type of
// the kernel that calls it; with a table (laid out as the packed spectrum)
// `change(re, im, table_re, table_im)` also takes the table's floats of the
// same bins in the same lanes. The pair steps are the ones split and join
// run, so the result has the bits of the three passes run apart. The change
// comes by value: a copy of its own cannot alias the stores, so its
// constants stay out of the loop.
#if defined(__x86_64__) || defined(__i386__)
template <bool kTable, class Change>
[[gnu::target("avx512f")]] int change_avx512(const float* x, float* z, int h, const float* cos, const float* sin,
                                             float scale, const Change change, const float* table) {
  const __m512 scale16 = _mm512_set1_ps(scale);
  int k = 1;
  for (; k + 15 < h / 2; k += 16) {
    const int m = h - k;
    const __m512 wr = _mm512_loadu_ps(cos + k);
    const __m512 wi = _mm512_loadu_ps(sin + k);
    Lanes16 bins = split_16(load_16(x, k, m), wr, wi);
    if constexpr (kTable) {
      const Lanes16 t = load_16(table, k, m);
      change(bins.kr, bins.ki, t.kr, t.ki);
      change(bins.mr, bins.mi, t.mr, t.mi);
    } else {
      change(bins.kr, bins.ki);
      change(bins.mr, bins.mi);
    }
    store_16(z, k, m, join_16(bins, wr, wi, scale16));
  }
  return k;
}

template <bool kTable, class Change>
[[gnu::target("avx")]] int change_avx(const float* x, float* z, int h, int first, const float* wide_cos,
                                      const float* wide_sin, float scale, const Change change, const float* table) {
  const __m256 scale8 = _mm256_set1_ps(scale);
  int k = first;
  for (; k + 7 < h / 2; k += 8) {
    const int m = h - k;
    const __m256 wr = _mm256_loadu_ps(wide_cos + k);
    const __m256 wi = _mm256_loadu_ps(wide_sin + k);
    WideLanes bins = split_wide(load_wide(x, k, m), wr, wi);
    if constexpr (kTable) {
      const WideLanes t = load_wide(table, k, m);
      change(bins.kr, bins.ki, t.kr, t.ki);
      change(bins.mr, bins.mi, t.mr, t.mi);
    } else {
      change(bins.kr, bins.ki);
      change(bins.mr, bins.mi);
    }
    store_wide(z, k, m, join_wide(bins, wr, wi, scale8));
  }
  return k;
}
#endif

template <bool kTable, class Change>
int change_baseline(const float* x, float* z, int h, int first, const float* cos, const float* sin, float scale,
                    const Change change, const float* table) {
  int k = first;
#if defined(__SSE2__)
  const __m128 scale4 = _mm_set1_ps(scale);
  for (; k + 3 < h / 2; k += 4) {
    const int m = h - k;
    const __m128 wr = _mm_loadu_ps(cos + k);
    const __m128 wi = _mm_loadu_ps(sin + k);
    const Lanes in = load_lanes(x, k, m);
    Lanes bins, out;
    split_pair(in.kr, in.ki, in.mr, in.mi, wr, wi, bins.kr, bins.ki, bins.mr, bins.mi);
    if constexpr (kTable) {
      const Lanes t = load_lanes(table, k, m);
      change(bins.kr, bins.ki, t.kr, t.ki);
      change(bins.mr, bins.mi, t.mr, t.mi);
    } else {
      change(bins.kr, bins.ki);
      change(bins.mr, bins.mi);
    }
    join_pair(bins.kr, bins.ki, bins.mr, bins.mi, wr, wi, scale4, out.kr, out.ki, out.mr, out.mi);
    store_lanes(z, k, m, out);
  }
#endif
  for (; k < h / 2; ++k) {
    const int m = h - k;
    float kr, ki, mr, mi;
    split_pair(x[2 * k], x[2 * k + 1], x[2 * m], x[2 * m + 1], cos[k], sin[k], kr, ki, mr, mi);
    if constexpr (kTable) {
      change(kr, ki, table[2 * k], table[2 * k + 1]);
      change(mr, mi, table[2 * m], table[2 * m + 1]);
    } else {
      change(kr, ki);
      change(mr, mi);
    }
    join_pair(kr, ki, mr, mi, cos[k], sin[k], scale, z[2 * k], z[2 * k + 1], z[2 * m], z[2 * m + 1]);
  }
  return k;
}

}  // namespace kalvora::fft_split_kernels
