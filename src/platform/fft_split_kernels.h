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

// Float masks of the four vectors of load_wide and store_wide that hold the
// first `pairs` (1 .. 7) bins of each side: bins k .. k + pairs - 1 from 2k
// and m - pairs + 1 .. m, the last ones of the m side's 16 floats from
// 2(m - 7).
struct WideMasks {
  __m256i k_low, k_high, m_low, m_high;
};

[[gnu::target("avx")]] inline WideMasks pair_masks_wide(int pairs) {
  const __m256 bin = _mm256_setr_ps(0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f, 3.0f, 3.0f);
  const float r = static_cast<float>(pairs);
  return {_mm256_castps_si256(_mm256_cmp_ps(bin, _mm256_set1_ps(r), _CMP_LT_OQ)),
          _mm256_castps_si256(_mm256_cmp_ps(bin, _mm256_set1_ps(r - 4.0f), _CMP_LT_OQ)),
          _mm256_castps_si256(_mm256_cmp_ps(bin, _mm256_set1_ps(8.0f - r), _CMP_GE_OQ)),
          _mm256_castps_si256(_mm256_cmp_ps(bin, _mm256_set1_ps(4.0f - r), _CMP_GE_OQ))};
}

// load_wide with the floats outside the masks read as zero and not touched.
[[gnu::target("avx")]] inline WideLanes load_wide_masked(const float* z, int k, int m, const WideMasks& masks) {
  const __m256 a0 = _mm256_maskload_ps(z + 2 * k, masks.k_low);
  const __m256 a1 = _mm256_maskload_ps(z + 2 * k + 8, masks.k_high);
  const __m256 b0 = _mm256_maskload_ps(z + 2 * (m - 7), masks.m_low);
  const __m256 b1 = _mm256_maskload_ps(z + 2 * (m - 7) + 8, masks.m_high);
  const __m256 br = _mm256_shuffle_ps(b1, b0, _MM_SHUFFLE(0, 2, 0, 2));
  const __m256 bi = _mm256_shuffle_ps(b1, b0, _MM_SHUFFLE(1, 3, 1, 3));
  return {_mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)),
          _mm256_permute2f128_ps(br, br, 1), _mm256_permute2f128_ps(bi, bi, 1)};
}

// store_wide of the floats inside the masks only.
[[gnu::target("avx")]] inline void store_wide_masked(float* z, int k, int m, const WideMasks& masks,
                                                     const WideLanes& v) {
  _mm256_maskstore_ps(z + 2 * k, masks.k_low, _mm256_unpacklo_ps(v.kr, v.ki));
  _mm256_maskstore_ps(z + 2 * k + 8, masks.k_high, _mm256_unpackhi_ps(v.kr, v.ki));
  const __m256 r = _mm256_permute2f128_ps(v.mr, v.mr, 1);
  const __m256 i = _mm256_permute2f128_ps(v.mi, v.mi, 1);
  const __m256 upper = _mm256_unpacklo_ps(r, i);
  const __m256 lower = _mm256_unpackhi_ps(r, i);
  _mm256_maskstore_ps(z + 2 * (m - 7), masks.m_low, _mm256_permute_ps(lower, _MM_SHUFFLE(1, 0, 3, 2)));
  _mm256_maskstore_ps(z + 2 * (m - 7) + 8, masks.m_high, _mm256_permute_ps(upper, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Twiddles k .. k + pairs - 1 of the bin-order table in the wide lane order,
// the lanes past them zero.
[[gnu::target("avx")]] inline __m256 load_twiddles_wide_masked(const float* table, int k, int pairs) {
  const __m256 lane = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
  const __m256i mask =
      _mm256_castps_si256(_mm256_cmp_ps(lane, _mm256_set1_ps(static_cast<float>(pairs)), _CMP_LT_OQ));
  const __m256 natural = _mm256_maskload_ps(table + k, mask);
  const __m128 low = _mm256_castps256_ps128(natural);
  const __m128 high = _mm256_extractf128_ps(natural, 1);
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_shuffle_ps(low, high, _MM_SHUFFLE(1, 0, 1, 0))),
                              _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 2, 3, 2)), 1);
}

// Float masks of the four vectors of load_16 and store_16 that hold the
// first `pairs` (1 .. 15) lanes of each side: the k side's first 2 x pairs
// floats from 2k, the m side's last 2 x pairs of its 32 from 2(m - 15).
struct Masks16 {
  __mmask16 k_low, k_high, m_low, m_high;
};

inline Masks16 pair_masks_16(int pairs) {
  const unsigned r = static_cast<unsigned>(pairs);
  return {static_cast<__mmask16>(r >= 8 ? 0xffffu : (1u << (2 * r)) - 1u),
          static_cast<__mmask16>(r > 8 ? (1u << (2 * (r - 8))) - 1u : 0u),
          static_cast<__mmask16>(r > 8 ? (0xffffu << (2 * (16 - r))) & 0xffffu : 0u),
          static_cast<__mmask16>(r >= 8 ? 0xffffu : (0xffffu << (2 * (8 - r))) & 0xffffu)};
}

// load_16 with the lanes outside the masks read as zero and not touched.
[[gnu::target("avx512f")]] inline Lanes16 load_16_masked(const float* z, int k, int m, const Masks16& masks) {
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i even_reversed = _mm512_setr_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odd_reversed = _mm512_setr_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  const __m512 a0 = _mm512_maskz_loadu_ps(masks.k_low, z + 2 * k);
  const __m512 a1 = _mm512_maskz_loadu_ps(masks.k_high, z + 2 * k + 16);
  const __m512 b0 = _mm512_maskz_loadu_ps(masks.m_low, z + 2 * (m - 15));
  const __m512 b1 = _mm512_maskz_loadu_ps(masks.m_high, z + 2 * (m - 15) + 16);
  return {_mm512_permutex2var_ps(a0, even, a1), _mm512_permutex2var_ps(a0, odd, a1),
          _mm512_permutex2var_ps(b0, even_reversed, b1), _mm512_permutex2var_ps(b0, odd_reversed, b1)};
}

// store_16 of the lanes inside the masks only.
[[gnu::target("avx512f")]] inline void store_16_masked(float* z, int k, int m, const Masks16& masks,
                                                       const Lanes16& v) {
  const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const __m512i far = _mm512_setr_epi32(15, 31, 14, 30, 13, 29, 12, 28, 11, 27, 10, 26, 9, 25, 8, 24);
  const __m512i near = _mm512_setr_epi32(7, 23, 6, 22, 5, 21, 4, 20, 3, 19, 2, 18, 1, 17, 0, 16);
  _mm512_mask_storeu_ps(z + 2 * k, masks.k_low, _mm512_permutex2var_ps(v.kr, low, v.ki));
  _mm512_mask_storeu_ps(z + 2 * k + 16, masks.k_high, _mm512_permutex2var_ps(v.kr, high, v.ki));
  _mm512_mask_storeu_ps(z + 2 * (m - 15), masks.m_low, _mm512_permutex2var_ps(v.mr, far, v.mi));
  _mm512_mask_storeu_ps(z + 2 * (m - 15) + 16, masks.m_high, _mm512_permutex2var_ps(v.mr, near, v.mi));
}

// The last pairs k .. h/2 - 1 after change_avx512's steps, fewer than
// sixteen, in one step of its lanes: lanes past them load zeros and store
// nothing, so those pairs take the full steps' operations and no other float
// is read or written. Needs h >= 32, so that the m side starts inside the
// spectrum. Returns h/2, or k when there is nothing to do.
template <bool kTable, class Change>
[[gnu::target("avx512f")]] int change_tail_avx512(const float* x, float* z, int h, int k, const float* cos,
                                                  const float* sin, float scale, const Change change,
                                                  const float* table) {
  const int r = h / 2 - k;
  if (r <= 0 || r >= 16 || h < 32) return k;
  const int m = h - k;
  const __mmask16 lanes = static_cast<__mmask16>((1u << r) - 1u);
  const Masks16 masks = pair_masks_16(r);
  const __m512 wr = _mm512_maskz_loadu_ps(lanes, cos + k);
  const __m512 wi = _mm512_maskz_loadu_ps(lanes, sin + k);
  Lanes16 bins = split_16(load_16_masked(x, k, m, masks), wr, wi);
  if constexpr (kTable) {
    const Lanes16 t = load_16_masked(table, k, m, masks);
    change(bins.kr, bins.ki, t.kr, t.ki);
    change(bins.mr, bins.mi, t.mr, t.mi);
  } else {
    change(bins.kr, bins.ki);
    change(bins.mr, bins.mi);
  }
  const Lanes16 out = join_16(bins, wr, wi, _mm512_set1_ps(scale));
  store_16_masked(z, k, m, masks, out);
  return h / 2;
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
    } else if constexpr (requires { change.change_clearing(bins.kr, bins.ki); }) {
      // A change that tells when it left every lane +0: two such sides join
      // to +0 (these pairs' twiddles have a cosine above 0 and a sine below
      // it), which is stored without the join.
      const bool k_cleared = change.change_clearing(bins.kr, bins.ki);
      const bool m_cleared = change.change_clearing(bins.mr, bins.mi);
      if (k_cleared && m_cleared) {
        store_wide(z, k, m, {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()});
        continue;
      }
    } else {
      change(bins.kr, bins.ki);
      change(bins.mr, bins.mi);
    }
    store_wide(z, k, m, join_wide(bins, wr, wi, scale8));
  }
  return k;
}
// change_avx's last pairs k .. h/2 - 1, fewer than eight, in one masked step
// as change_tail_avx512 does; the twiddles come from the bin-order tables.
// Needs h >= 16.
template <bool kTable, class Change>
[[gnu::target("avx")]] int change_tail_avx(const float* x, float* z, int h, int k, const float* cos,
                                           const float* sin, float scale, const Change change, const float* table) {
  const int r = h / 2 - k;
  if (r <= 0 || r >= 8 || h < 16) return k;
  const int m = h - k;
  const WideMasks masks = pair_masks_wide(r);
  const __m256 wr = load_twiddles_wide_masked(cos, k, r);
  const __m256 wi = load_twiddles_wide_masked(sin, k, r);
  WideLanes bins = split_wide(load_wide_masked(x, k, m, masks), wr, wi);
  if constexpr (kTable) {
    const WideLanes t = load_wide_masked(table, k, m, masks);
    change(bins.kr, bins.ki, t.kr, t.ki);
    change(bins.mr, bins.mi, t.mr, t.mi);
  } else {
    change(bins.kr, bins.ki);
    change(bins.mr, bins.mi);
  }
  store_wide_masked(z, k, m, masks, join_wide(bins, wr, wi, _mm256_set1_ps(scale)));
  return h / 2;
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
