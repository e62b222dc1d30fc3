#include "dsp/clipper/channel_oversampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/avx512_lanes.h"
#include "platform/fft.h"
#include "platform/fft_split_kernels.h"
#include "platform/vector_width.h"

namespace kalvora {
namespace {

constexpr int kMaxSize = 1 << ChannelOversampler::kMaxOrder;
// Bins of one block of the direct sum: one AVX-512 vector.
constexpr int kBlockBins = 8;
constexpr uint32_t kSignBit = 0x80000000u;

// Complex bins in vector lanes (re, im, re, im, ...), each lane doing the
// plain loop's float steps: a product's difference taken as the sum with
// the negated product, which rounds alike.
//
// out[k] = (a[k] x t[k]) x scale for bins k < bins; scale is a power of two,
// so it rounds nowhere.
void turn_bins_plain(const float* a, const float* t, float* out, int bins, float scale) {
  for (int k = 0; k < bins; ++k) {
    const float re = a[2 * k] * t[2 * k] - a[2 * k + 1] * t[2 * k + 1];
    const float im = a[2 * k] * t[2 * k + 1] + a[2 * k + 1] * t[2 * k];
    out[2 * k] = re * scale;
    out[2 * k + 1] = im * scale;
  }
}

// Where one phase's transform joins the sum of what the clip removed: the
// sum so far (read as 0 on the first phase, which saves clearing it) plus
// the phase's share, and on the last phase not stored but taken from the
// block's spectrum straight away (out := spectrum - sum). out may be acc.
struct PhaseSum {
  float* acc;
  const float* spectrum;
  float* out;
};

template <bool kFirst, bool kLast>
[[gnu::always_inline]] inline void add_to_sum(const PhaseSum& s, int j, float v) {
  const float sum = (kFirst ? 0.0f : s.acc[j]) + v;
  if constexpr (kLast) {
    s.out[j] = s.spectrum[j] - sum;
  } else {
    s.acc[j] = sum;
  }
}

// The share of phase 0, a, for floats [begin, count).
template <bool kFirst, bool kLast>
void add_phase_plain(const PhaseSum& s, const float* a, int begin, int count) {
  for (int j = begin; j < count; ++j) add_to_sum<kFirst, kLast>(s, j, a[j]);
}

// The share of a later phase, a[k] x conj(t[k]), for bins [begin, bins).
template <bool kFirst, bool kLast>
void add_turned_back_plain(const PhaseSum& s, const float* a, const float* t, int begin, int bins) {
  for (int k = begin; k < bins; ++k) {
    const float re = a[2 * k + 1] * t[2 * k + 1] + a[2 * k] * t[2 * k];
    const float im = a[2 * k + 1] * t[2 * k] - a[2 * k] * t[2 * k + 1];
    add_to_sum<kFirst, kLast>(s, 2 * k, re);
    add_to_sum<kFirst, kLast>(s, 2 * k + 1, im);
  }
}

#if defined(__x86_64__) || defined(__i386__)
template <bool kFirst, bool kLast>
[[gnu::target("avx"), gnu::always_inline]] inline void add_to_sum_avx(const PhaseSum& s, int j, __m256 v) {
  const __m256 sum = _mm256_add_ps(kFirst ? _mm256_setzero_ps() : _mm256_loadu_ps(s.acc + j), v);
  if constexpr (kLast) {
    _mm256_storeu_ps(s.out + j, _mm256_sub_ps(_mm256_loadu_ps(s.spectrum + j), sum));
  } else {
    _mm256_storeu_ps(s.acc + j, sum);
  }
}

template <bool kFirst, bool kLast>
[[gnu::target("avx512f"), gnu::always_inline]] inline void add_to_sum_avx512(const PhaseSum& s, int j, __m512 v) {
  const __m512 sum = _mm512_add_ps(kFirst ? _mm512_setzero_ps() : _mm512_loadu_ps(s.acc + j), v);
  if constexpr (kLast) {
    _mm512_storeu_ps(s.out + j, _mm512_sub_ps(_mm512_loadu_ps(s.spectrum + j), sum));
  } else {
    _mm512_storeu_ps(s.acc + j, sum);
  }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] __m512 sign_lanes_512(uint32_t even, uint32_t odd) {
  return _mm512_castsi512_ps(_mm512_set4_epi32(static_cast<int>(odd), static_cast<int>(even), static_cast<int>(odd),
                                               static_cast<int>(even)));
}

[[gnu::target("avx512f")]] __m512 flip_512(__m512 x, __m512 signs) {
  return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(x), _mm512_castps_si512(signs)));
}

[[gnu::target("avx512f")]] int turn_bins_avx512(const float* a, const float* t, float* out, int bins, float scale) {
  const __m512 s = _mm512_set1_ps(scale);
  const __m512 even = sign_lanes_512(kSignBit, 0);
  int k = 0;
  for (; k + 8 <= bins; k += 8) {
    const __m512 x = _mm512_loadu_ps(a + 2 * k);
    const __m512 w = _mm512_loadu_ps(t + 2 * k);
    const __m512 re = _mm512_mask_moveldup_ps(x, 0xffff, x);
    const __m512 im = _mm512_mask_movehdup_ps(x, 0xffff, x);
    const __m512 v = _mm512_add_ps(_mm512_mul_ps(re, w), flip_512(_mm512_mul_ps(im, swap_pairs(w)), even));
    _mm512_storeu_ps(out + 2 * k, _mm512_mul_ps(v, s));
  }
  return k;
}

template <bool kFirst, bool kLast>
[[gnu::target("avx512f")]] int add_turned_back_avx512(const PhaseSum& s, const float* a, const float* t, int bins) {
  const __m512 odd = sign_lanes_512(0, kSignBit);
  int k = 0;
  for (; k + 8 <= bins; k += 8) {
    const __m512 x = _mm512_loadu_ps(a + 2 * k);
    const __m512 w = _mm512_loadu_ps(t + 2 * k);
    const __m512 re = _mm512_mask_moveldup_ps(x, 0xffff, x);
    const __m512 im = _mm512_mask_movehdup_ps(x, 0xffff, x);
    const __m512 v = _mm512_add_ps(_mm512_mul_ps(im, swap_pairs(w)), flip_512(_mm512_mul_ps(re, w), odd));
    add_to_sum_avx512<kFirst, kLast>(s, 2 * k, v);
  }
  return k;
}

template <bool kFirst, bool kLast>
[[gnu::target("avx512f")]] int add_phase_avx512(const PhaseSum& s, const float* a, int count) {
  int j = 0;
  for (; j + 16 <= count; j += 16) add_to_sum_avx512<kFirst, kLast>(s, j, _mm512_loadu_ps(a + j));
  return j;
}

[[gnu::target("avx")]] __m256 sign_lanes_256(uint32_t even, uint32_t odd) {
  return _mm256_castsi256_ps(_mm256_setr_epi32(static_cast<int>(even), static_cast<int>(odd), static_cast<int>(even),
                                               static_cast<int>(odd), static_cast<int>(even), static_cast<int>(odd),
                                               static_cast<int>(even), static_cast<int>(odd)));
}

[[gnu::target("avx")]] __m256 swap_pairs_256(__m256 x) { return _mm256_permute_ps(x, _MM_SHUFFLE(2, 3, 0, 1)); }

[[gnu::target("avx")]] int turn_bins_avx(const float* a, const float* t, float* out, int bins, float scale) {
  const __m256 s = _mm256_set1_ps(scale);
  const __m256 even = sign_lanes_256(kSignBit, 0);
  int k = 0;
  for (; k + 4 <= bins; k += 4) {
    const __m256 x = _mm256_loadu_ps(a + 2 * k);
    const __m256 w = _mm256_loadu_ps(t + 2 * k);
    const __m256 re = _mm256_moveldup_ps(x);
    const __m256 im = _mm256_movehdup_ps(x);
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(re, w), _mm256_xor_ps(_mm256_mul_ps(im, swap_pairs_256(w)), even));
    _mm256_storeu_ps(out + 2 * k, _mm256_mul_ps(v, s));
  }
  return k;
}

template <bool kFirst, bool kLast>
[[gnu::target("avx")]] int add_turned_back_avx(const PhaseSum& s, const float* a, const float* t, int begin,
                                               int bins) {
  const __m256 odd = sign_lanes_256(0, kSignBit);
  int k = begin;
  for (; k + 4 <= bins; k += 4) {
    const __m256 x = _mm256_loadu_ps(a + 2 * k);
    const __m256 w = _mm256_loadu_ps(t + 2 * k);
    const __m256 re = _mm256_moveldup_ps(x);
    const __m256 im = _mm256_movehdup_ps(x);
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(im, swap_pairs_256(w)), _mm256_xor_ps(_mm256_mul_ps(re, w), odd));
    add_to_sum_avx<kFirst, kLast>(s, 2 * k, v);
  }
  return k;
}

template <bool kFirst, bool kLast>
[[gnu::target("avx")]] int add_phase_avx(const PhaseSum& s, const float* a, int begin, int count) {
  int j = begin;
  for (; j + 8 <= count; j += 8) add_to_sum_avx<kFirst, kLast>(s, j, _mm256_loadu_ps(a + j));
  return j;
}
#endif

// The element-wise steps of the raise and the lowering, eight floats a
// vector where AVX is there; each lane rounds as the plain loop does.
//
// out[j] := x[j] x scale + nyquist, alternating in the sign of nyquist (j
// even: +), for even count.
void scale_with_nyquist_plain(const float* x, float* out, int begin, int count, float scale, float nyquist) {
  for (int j = begin; j < count; j += 2) {
    out[j] = x[j] * scale + nyquist;
    out[j + 1] = x[j + 1] * scale - nyquist;
  }
}

// out[j] := a[j] - b[j].
void subtract_floats_plain(const float* a, const float* b, float* out, int begin, int count) {
  for (int j = begin; j < count; ++j) out[j] = a[j] - b[j];
}

#if defined(__x86_64__) || defined(__i386__)
// x x scale - nyquist rounds as x x scale + (-nyquist).
[[gnu::target("avx")]] int scale_with_nyquist_avx(const float* x, float* out, int count, float scale, float nyquist) {
  const __m256 s = _mm256_set1_ps(scale);
  const __m256 alternating = _mm256_setr_ps(nyquist, -nyquist, nyquist, -nyquist, nyquist, -nyquist, nyquist, -nyquist);
  int j = 0;
  for (; j + 8 <= count; j += 8) {
    _mm256_storeu_ps(out + j, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(x + j), s), alternating));
  }
  return j;
}

[[gnu::target("avx")]] int subtract_floats_avx(const float* a, const float* b, float* out, int count) {
  int j = 0;
  for (; j + 8 <= count; j += 8) {
    _mm256_storeu_ps(out + j, _mm256_sub_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(b + j)));
  }
  return j;
}

#endif

void scale_with_nyquist(const float* x, float* out, int count, float scale, float nyquist, int width) {
  int j = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (width >= 256) j = scale_with_nyquist_avx(x, out, count, scale, nyquist);
#endif
  (void)width;
  scale_with_nyquist_plain(x, out, j, count, scale, nyquist);
}

void subtract_floats(const float* a, const float* b, float* out, int count, int width) {
  int j = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (width >= 256) j = subtract_floats_avx(a, b, out, count);
#endif
  (void)width;
  subtract_floats_plain(a, b, out, j, count);
}

void turn_bins(const float* a, const float* t, float* out, int bins, float scale) {
  int k = 0;
#if defined(__x86_64__) || defined(__i386__)
  const int width = vector_width();
  if (width >= 512) k = turn_bins_avx512(a, t, out, bins, scale);
  if (width >= 256) k += turn_bins_avx(a + 2 * k, t + 2 * k, out + 2 * k, bins - k, scale);
#endif
  turn_bins_plain(a + 2 * k, t + 2 * k, out + 2 * k, bins - k, scale);
}

// One phase's share of the sum: phase 0's transform as it stands (count
// floats), a later one's turned back by t (count / 2 bins).
template <bool kFirst, bool kLast>
void add_phase_share(const PhaseSum& s, const float* a, const float* t, int count, int width) {
  int j = 0;
  if (!t) {
#if defined(__x86_64__) || defined(__i386__)
    if (width >= 512) j = add_phase_avx512<kFirst, kLast>(s, a, count);
    if (width >= 256) j = add_phase_avx<kFirst, kLast>(s, a, j, count);
#endif
    add_phase_plain<kFirst, kLast>(s, a, j, count);
    return;
  }
  const int bins = count / 2;
#if defined(__x86_64__) || defined(__i386__)
  if (width >= 512) j = add_turned_back_avx512<kFirst, kLast>(s, a, t, bins);
  if (width >= 256) j = add_turned_back_avx<kFirst, kLast>(s, a, t, j, bins);
#endif
  (void)width;
  add_turned_back_plain<kFirst, kLast>(s, a, t, j, bins);
}

void add_phase_share(const PhaseSum& s, const float* a, const float* t, int count, bool first, bool last,
                     int width) {
  if (first) {
    if (last) {
      add_phase_share<true, true>(s, a, t, count, width);
    } else {
      add_phase_share<true, false>(s, a, t, count, width);
    }
  } else if (last) {
    add_phase_share<false, true>(s, a, t, count, width);
  } else {
    add_phase_share<false, false>(s, a, t, count, width);
  }
}

// The join pass of the split inverse transform (platform/fft_split.h) of a
// phase's spectrum, turned on the way: each bin is turned and scaled in its
// lanes as turn_bins does it, and the pairs then take the join's own float
// steps (fft_split_kernels) with twiddles made as the split pass makes them,
// so the joined halves have the bits of turn_bins followed by that join.
// The turned spectrum is never stored.
struct TurnedJoin {
  const float* spectrum;  // bins 0 .. N/2
  const float* turn;
  float turn_scale;
  float nyquist;          // the Nyquist bin's real part, turned and scaled
  float scale;            // of the join: 1 / N
  int h;                  // N/2
  const float* cos;       // e^(-2 pi i k / N), k = 0 .. N/4
  const float* sin;
  const float* wide_cos;  // the same in the eight-bin lane order
  const float* wide_sin;
  // The turn of each sixteen- and eight-pair step already in the lanes its
  // loads would give (kr, ki, mr, mi one vector each).
  const float* turn_16;
  const float* turn_wide;
};

void turned_bin(const TurnedJoin& j, int k, float& re, float& im) {
  const float* a = j.spectrum;
  const float* t = j.turn;
  re = (a[2 * k] * t[2 * k] - a[2 * k + 1] * t[2 * k + 1]) * j.turn_scale;
  im = (a[2 * k] * t[2 * k + 1] + a[2 * k + 1] * t[2 * k]) * j.turn_scale;
}

void turned_join_pair(const TurnedJoin& j, float* z, int k) {
  const int m = j.h - k;
  float ar, ai, br, bi;
  turned_bin(j, k, ar, ai);
  turned_bin(j, m, br, bi);
  fft_split_kernels::join_pair(ar, ai, br, bi, j.cos[k], j.sin[k], j.scale, z[2 * k], z[2 * k + 1], z[2 * m],
                               z[2 * m + 1]);
}

#if defined(__x86_64__) || defined(__i386__)
// turned_bin's steps in lanes.
[[gnu::target("avx512f")]] inline __m512 turned_real(__m512 ar, __m512 ai, __m512 tr, __m512 ti, __m512 scale) {
  return _mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(ar, tr), _mm512_mul_ps(ai, ti)), scale);
}

[[gnu::target("avx512f")]] inline __m512 turned_imag(__m512 ar, __m512 ai, __m512 tr, __m512 ti, __m512 scale) {
  return _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(ar, ti), _mm512_mul_ps(ai, tr)), scale);
}

[[gnu::target("avx")]] inline __m256 turned_real(__m256 ar, __m256 ai, __m256 tr, __m256 ti, __m256 scale) {
  return _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(ar, tr), _mm256_mul_ps(ai, ti)), scale);
}

[[gnu::target("avx")]] inline __m256 turned_imag(__m256 ar, __m256 ai, __m256 tr, __m256 ti, __m256 scale) {
  return _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(ar, ti), _mm256_mul_ps(ai, tr)), scale);
}

// Pairs k < end from 1 on, sixteen a step.
[[gnu::target("avx512f")]] int turned_join_avx512(const TurnedJoin& j, float* z, int end) {
  using namespace fft_split_kernels;
  const __m512 scale = _mm512_set1_ps(j.scale);
  const __m512 turn_scale = _mm512_set1_ps(j.turn_scale);
  int k = 1;
  for (; k + 15 < end; k += 16) {
    const int m = j.h - k;
    const Lanes16 a = load_16(j.spectrum, k, m);
    const float* lanes = j.turn_16 + 4 * (k - 1);
    const Lanes16 t{_mm512_loadu_ps(lanes), _mm512_loadu_ps(lanes + 16), _mm512_loadu_ps(lanes + 32),
                    _mm512_loadu_ps(lanes + 48)};
    const Lanes16 turned{turned_real(a.kr, a.ki, t.kr, t.ki, turn_scale),
                         turned_imag(a.kr, a.ki, t.kr, t.ki, turn_scale),
                         turned_real(a.mr, a.mi, t.mr, t.mi, turn_scale),
                         turned_imag(a.mr, a.mi, t.mr, t.mi, turn_scale)};
    store_16(z, k, m, join_16(turned, _mm512_loadu_ps(j.cos + k), _mm512_loadu_ps(j.sin + k), scale));
  }
  return k;
}

// Pairs k < end from `first` (one past a multiple of eight) on, eight a step.
[[gnu::target("avx")]] int turned_join_avx(const TurnedJoin& j, float* z, int first, int end) {
  using namespace fft_split_kernels;
  const __m256 scale = _mm256_set1_ps(j.scale);
  const __m256 turn_scale = _mm256_set1_ps(j.turn_scale);
  int k = first;
  for (; k + 7 < end; k += 8) {
    const int m = j.h - k;
    const WideLanes a = load_wide(j.spectrum, k, m);
    const float* lanes = j.turn_wide + 4 * (k - 1);
    const WideLanes t{_mm256_loadu_ps(lanes), _mm256_loadu_ps(lanes + 8), _mm256_loadu_ps(lanes + 16),
                      _mm256_loadu_ps(lanes + 24)};
    const WideLanes turned{turned_real(a.kr, a.ki, t.kr, t.ki, turn_scale),
                           turned_imag(a.kr, a.ki, t.kr, t.ki, turn_scale),
                           turned_real(a.mr, a.mi, t.mr, t.mi, turn_scale),
                           turned_imag(a.mr, a.mi, t.mr, t.mi, turn_scale)};
    store_wide(z, k, m, join_wide(turned, _mm256_loadu_ps(j.wide_cos + k), _mm256_loadu_ps(j.wide_sin + k), scale));
  }
  return k;
}
#endif

// z: the N floats whose backward complex transform is the phase.
void turned_join(const TurnedJoin& j, float* z, int width) {
  const int h = j.h;
  float dc, unused, middle_re, middle_im;
  turned_bin(j, 0, dc, unused);
  turned_bin(j, h / 2, middle_re, middle_im);
  z[0] = (dc + j.nyquist) * j.scale;
  z[1] = (dc - j.nyquist) * j.scale;
  const int end = h / 2;
  int k = 1;
#if defined(__x86_64__) || defined(__i386__)
  if (width >= 512) k = turned_join_avx512(j, z, end);
  if (width >= 256) k = turned_join_avx(j, z, k, end);
#endif
  (void)width;
  for (; k < end; ++k) turned_join_pair(j, z, k);
  z[h] = (middle_re + middle_re) * j.scale;
  z[h + 1] = -(middle_im + middle_im) * j.scale;
}

}  // namespace

// The changed samples summed directly: what each took (v), the roots of
// the bins of its first block (and the same turned by i, the real parts'
// signs flipped), and where its block roots stand in the table (offsets
// in floats).
struct OversamplerDirectTerms {
  static constexpr int kMax = ChannelOversampler::kMaxFactor * ChannelOversampler::kDirectSamples;
  int count = 0;
  float value[kMax];
  alignas(64) float within[kMax][2 * kBlockBins];
  alignas(64) float turned[kMax][2 * kBlockBins];
  // Unsigned, so that each offset reaches its address without a sign extension.
  uint32_t at[kMax];
  uint32_t step[kMax];

  // m: the sample's position in the raised block; the roots of the table
  // taken at every stride-th entry, whose offsets in floats `at` and `step`
  // hold.
  void add(float v, int m, const float* roots, int stride, int mask) {
    for (int b = 0; b < kBlockBins; ++b) {
      const int r = ((m * b) & mask) * stride;
      within[count][2 * b] = roots[2 * r];
      within[count][2 * b + 1] = roots[2 * r + 1];
      turned[count][2 * b] = -roots[2 * r + 1];
      turned[count][2 * b + 1] = roots[2 * r];
    }
    value[count] = v;
    at[count] = 0;
    step[count] = static_cast<uint32_t>(2 * stride * ((kBlockBins * m) & mask));
    ++count;
  }
};

namespace {

using DirectTerms = OversamplerDirectTerms;

// The changes of one phase found so far, in increasing position; room for
// `room` of them, counted on to room + 1.
struct ChangeList {
  int room;
  int* at;
  float* by;
  int count = 0;

  void note(const float* raised, const float* clipped, int j) {
    if (count < room) {
      at[count] = j;
      by[count] = raised[j] - clipped[j];
    }
    ++count;
  }
  bool full() const { return count > room; }
};

#if defined(__x86_64__) || defined(__i386__)
// acc[k] := the sum of v x e^(-2 pi i k m / M) over the terms (v, m) for
// blocks x 8 bins k, the terms of a block in their order: each is one product of v
// with two roots from the table, the block's (followed from block to block
// by its step) and the bin's within the block (the first block's roots).
// The root pairs at two offsets of the table in one vector.
[[gnu::target("avx")]] inline __m128 root_pairs(const float* first, const float* second) {
  const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(first));
  return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(second));
}

// Four blocks at a time as the AVX sums take them: the four products of v
// with a block root in one vector, each block's two spread over a vector
// of its own, and every block's sums taking the terms in their order; the
// blocks left over one at a time.
[[gnu::target("avx512f")]] void add_direct_sums_avx512(float* acc, int blocks, DirectTerms& terms,
                                                      const float* roots, int mask) {
  const uint32_t wrap = static_cast<uint32_t>(mask);
  const __m512i lanes[8] = {_mm512_set1_epi32(0), _mm512_set1_epi32(1), _mm512_set1_epi32(2), _mm512_set1_epi32(3),
                            _mm512_set1_epi32(4), _mm512_set1_epi32(5), _mm512_set1_epi32(6), _mm512_set1_epi32(7)};
  int a = 0;
  for (; a + 4 <= blocks; a += 4) {
    __m512 sums[4];
    for (__m512& sum : sums) sum = _mm512_setzero_ps();
    for (int c = 0; c < terms.count; ++c) {
      const uint32_t step = terms.step[c];
      const uint32_t at0 = terms.at[c];
      const uint32_t at1 = (at0 + step) & wrap;
      const uint32_t at2 = (at1 + step) & wrap;
      const uint32_t at3 = (at2 + step) & wrap;
      terms.at[c] = (at3 + step) & wrap;
      const __m256 r = _mm256_insertf128_ps(_mm256_castps128_ps256(root_pairs(roots + at0, roots + at1)),
                                            root_pairs(roots + at2, roots + at3), 1);
      const __m256 four = _mm256_mul_ps(_mm256_set1_ps(terms.value[c]), r);
      const __m512 products = _mm512_castpd_ps(_mm512_maskz_broadcast_f64x4(0xff, _mm256_castps_pd(four)));
      const __m512 within = _mm512_loadu_ps(terms.within[c]);
      const __m512 turned = _mm512_loadu_ps(terms.turned[c]);
      for (int q = 0; q < 4; ++q) {
        const __m512 re = _mm512_maskz_permutexvar_ps(0xffff, lanes[2 * q], products);
        const __m512 im = _mm512_maskz_permutexvar_ps(0xffff, lanes[2 * q + 1], products);
        sums[q] = _mm512_add_ps(sums[q], _mm512_add_ps(_mm512_mul_ps(re, within), _mm512_mul_ps(im, turned)));
      }
    }
    for (int q = 0; q < 4; ++q) _mm512_storeu_ps(acc + 2 * kBlockBins * (a + q), sums[q]);
  }
  for (; a < blocks; ++a) {
    float* out = acc + 2 * kBlockBins * a;
    __m512 sum = _mm512_setzero_ps();
    for (int c = 0; c < terms.count; ++c) {
      const float* r = roots + terms.at[c];
      const float v = terms.value[c];
      const __m512 t = _mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(v * r[0]), _mm512_loadu_ps(terms.within[c])),
                                     _mm512_mul_ps(_mm512_set1_ps(v * r[1]), _mm512_loadu_ps(terms.turned[c])));
      sum = _mm512_add_ps(sum, t);
      terms.at[c] = (terms.at[c] + terms.step[c]) & wrap;
    }
    _mm512_storeu_ps(out, sum);
  }
}

[[gnu::target("avx")]] inline __m256 add_term(__m256 sum, __m256 re, __m256 im, __m256 within, __m256 turned) {
  return _mm256_add_ps(sum, _mm256_add_ps(_mm256_mul_ps(re, within), _mm256_mul_ps(im, turned)));
}

// Four blocks at a time: the four products of v with a block root (each
// rounded as the plain loop's) are taken in one vector and spread over the
// lanes from there, and the bin roots are loaded once for the four. Each
// block's sums take the terms in their order as the plain loop does.
[[gnu::target("avx")]] void add_direct_sums_avx(float* acc, int blocks, DirectTerms& terms, const float* roots,
                                                int mask) {
  const uint32_t wrap = static_cast<uint32_t>(mask);
  int a = 0;
  for (; a + 4 <= blocks; a += 4) {
    float* out = acc + 2 * kBlockBins * a;
    __m256 sums[8];
    for (__m256& sum : sums) sum = _mm256_setzero_ps();
    for (int c = 0; c < terms.count; ++c) {
      const uint32_t step = terms.step[c];
      const uint32_t at0 = terms.at[c];
      const uint32_t at1 = (at0 + step) & wrap;
      const uint32_t at2 = (at1 + step) & wrap;
      const uint32_t at3 = (at2 + step) & wrap;
      terms.at[c] = (at3 + step) & wrap;
      const __m256 r = _mm256_insertf128_ps(_mm256_castps128_ps256(root_pairs(roots + at0, roots + at1)),
                                            root_pairs(roots + at2, roots + at3), 1);
      const __m256 products = _mm256_mul_ps(_mm256_set1_ps(terms.value[c]), r);
      const __m256 first = _mm256_permute2f128_ps(products, products, 0x00);
      const __m256 second = _mm256_permute2f128_ps(products, products, 0x11);
      const float* w = terms.within[c];
      const float* t = terms.turned[c];
      const __m256 w0 = _mm256_loadu_ps(w);
      const __m256 w1 = _mm256_loadu_ps(w + 8);
      const __m256 t0 = _mm256_loadu_ps(t);
      const __m256 t1 = _mm256_loadu_ps(t + 8);
      const __m256 pairs[2] = {first, second};
      for (int h = 0; h < 2; ++h) {
        const __m256 re_a = _mm256_permute_ps(pairs[h], 0x00);
        const __m256 im_a = _mm256_permute_ps(pairs[h], 0x55);
        const __m256 re_b = _mm256_permute_ps(pairs[h], 0xaa);
        const __m256 im_b = _mm256_permute_ps(pairs[h], 0xff);
        sums[4 * h] = add_term(sums[4 * h], re_a, im_a, w0, t0);
        sums[4 * h + 1] = add_term(sums[4 * h + 1], re_a, im_a, w1, t1);
        sums[4 * h + 2] = add_term(sums[4 * h + 2], re_b, im_b, w0, t0);
        sums[4 * h + 3] = add_term(sums[4 * h + 3], re_b, im_b, w1, t1);
      }
    }
    for (int k = 0; k < 8; ++k) _mm256_storeu_ps(out + 8 * k, sums[k]);
  }
  for (; a < blocks; ++a) {
    float* out = acc + 2 * kBlockBins * a;
    __m256 low = _mm256_setzero_ps();
    __m256 high = _mm256_setzero_ps();
    for (int c = 0; c < terms.count; ++c) {
      const float* r = roots + terms.at[c];
      const float v = terms.value[c];
      const __m256 re = _mm256_set1_ps(v * r[0]);
      const __m256 im = _mm256_set1_ps(v * r[1]);
      const float* w = terms.within[c];
      const float* t = terms.turned[c];
      low = _mm256_add_ps(low, _mm256_add_ps(_mm256_mul_ps(re, _mm256_loadu_ps(w)), _mm256_mul_ps(im, _mm256_loadu_ps(t))));
      high = _mm256_add_ps(
          high, _mm256_add_ps(_mm256_mul_ps(re, _mm256_loadu_ps(w + 8)), _mm256_mul_ps(im, _mm256_loadu_ps(t + 8))));
      terms.at[c] = (terms.at[c] + terms.step[c]) & wrap;
    }
    _mm256_storeu_ps(out, low);
    _mm256_storeu_ps(out + 8, high);
  }
}

[[gnu::target("avx512f")]] int find_changes_avx512(const float* raised, const float* clipped, int begin, int end,
                                                  ChangeList& list) {
  int i = begin;
  for (; i + 16 <= end && !list.full(); i += 16) {
    const unsigned bits = _mm512_cmp_ps_mask(_mm512_loadu_ps(raised + i), _mm512_loadu_ps(clipped + i), _CMP_NEQ_UQ);
    for (unsigned rest = bits; rest != 0; rest &= rest - 1) list.note(raised, clipped, i + __builtin_ctz(rest));
  }
  return i;
}

[[gnu::target("avx")]] int find_changes_avx(const float* raised, const float* clipped, int begin, int end,
                                            ChangeList& list) {
  int i = begin;
  for (; i + 8 <= end && !list.full(); i += 8) {
    const unsigned bits = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(raised + i), _mm256_loadu_ps(clipped + i), _CMP_NEQ_UQ)));
    for (unsigned rest = bits; rest != 0; rest &= rest - 1) list.note(raised, clipped, i + __builtin_ctz(rest));
  }
  return i;
}
#endif

void add_direct_sums(float* acc, int blocks, DirectTerms& terms, const float* roots, int mask, int width) {
#if defined(__x86_64__) || defined(__i386__)
  if (width >= 512) {
    add_direct_sums_avx512(acc, blocks, terms, roots, mask);
    return;
  }
  if (width >= 256) {
    add_direct_sums_avx(acc, blocks, terms, roots, mask);
    return;
  }
#endif
  (void)width;
  const uint32_t wrap = static_cast<uint32_t>(mask);
  for (int a = 0; a < blocks; ++a) {
    float* out = acc + 2 * kBlockBins * a;
    std::fill(out, out + 2 * kBlockBins, 0.0f);
    for (int c = 0; c < terms.count; ++c) {
      const float* r = roots + terms.at[c];
      const float re = terms.value[c] * r[0];
      const float im = terms.value[c] * r[1];
      const float* w = terms.within[c];
      for (int b = 0; b < kBlockBins; ++b) {
        out[2 * b] += re * w[2 * b] - im * w[2 * b + 1];
        out[2 * b + 1] += re * w[2 * b + 1] + im * w[2 * b];
      }
      terms.at[c] = (terms.at[c] + terms.step[c]) & wrap;
    }
  }
}

void find_changes(const float* raised, const float* clipped, int begin, int end, ChangeList& list, int width) {
  int j = begin;
#if defined(__x86_64__) || defined(__i386__)
  if (width >= 512) {
    j = find_changes_avx512(raised, clipped, begin, end, list);
  } else if (width >= 256) {
    j = find_changes_avx(raised, clipped, begin, end, list);
  }
#endif
  (void)width;
  for (; j < end && !list.full(); ++j) {
    if (raised[j] != clipped[j]) list.note(raised, clipped, j);
  }
}

// Positions j < n where raised and clipped differ (a NaN counts as a
// change), in increasing order, looked for in the stretches of `touched`
// only; stops once more than `room` were found and returns room + 1 then.
int find_phase_changes(const float* raised, const float* clipped, int n, uint64_t touched, int room, int* at,
                       float* by, int width) {
  ChangeList list{room, at, by};
  constexpr int kStretch = ChannelOversampler::kStretchSamples;
  if (n <= kStretch) {
    if (touched & 1) find_changes(raised, clipped, 0, n, list, width);
  } else {
    const int stretches = n / kStretch;
    const uint64_t within = stretches >= 64 ? ChannelOversampler::kEveryStretch : (uint64_t{1} << stretches) - 1;
    for (uint64_t rest = touched & within; rest != 0 && !list.full(); rest &= rest - 1) {
      const int begin = kStretch * __builtin_ctzll(rest);
      find_changes(raised, clipped, begin, begin + kStretch, list, width);
    }
  }
  return std::min(list.count, room + 1);
}

}  // namespace

namespace {

// Floats of each buffer at the largest order, in whole 64-byte lines.
constexpr size_t kSpectrumFloats = kMaxSize + 16;
constexpr size_t kRaisedFloats = ChannelOversampler::kMaxFactor * kMaxSize + 16;
constexpr size_t kTurnFloats = 3 * (kMaxSize + 16);
constexpr size_t kRootFloats = 2 * ChannelOversampler::kMaxFactor * kMaxSize;
constexpr size_t kSplitTwiddleFloats = kMaxSize / 4 + 16;
constexpr size_t kTurnLaneFloats = 3 * (kMaxSize + 16);
constexpr size_t kStorageFloats = 3 * kSpectrumFloats + kRaisedFloats + kTurnFloats + kRootFloats +
                                  4 * kSplitTwiddleFloats + 2 * kTurnLaneFloats;

float* zeroed_floats(size_t count) {
  void* block = alloc_zeroed_aligned_64(count * sizeof(float));
  if (!block) throw std::bad_alloc();
  return static_cast<float*>(block);
}

}  // namespace

ChannelOversampler::ChannelOversampler()
    : storage_(zeroed_floats(kStorageFloats)), terms_(std::make_unique<OversamplerDirectTerms>()) {
  float* next = storage_.get();
  const auto take = [&](size_t floats) {
    float* block = next;
    next += floats;
    return block;
  };
  spectrum_ = take(kSpectrumFloats);
  removed_ = take(kSpectrumFloats);
  phase_ = take(kSpectrumFloats);
  raised_ = take(kRaisedFloats);
  turns_ = take(kTurnFloats);
  roots_ = take(kRootFloats);
  for (float*& table : split_twiddles_) table = take(kSplitTwiddleFloats);
  turn_16_ = take(kTurnLaneFloats);
  turn_wide_ = take(kTurnLaneFloats);
}

ChannelOversampler::~ChannelOversampler() = default;

void ChannelOversampler::set_order(int order) {
  if (order == order_) return;
  order_ = order;
  n_ = 1 << order;
  const int n = n_;
  const double long_size = static_cast<double>(kMaxFactor) * n;
  const double tau = 6.283185307179586476925286766559;
  for (int p = 1; p <= 3; ++p) {
    float* t = turns_ + (p - 1) * (n + 2);
    for (int k = 0; k <= n / 2; ++k) {
      const double a = tau * static_cast<double>(k * p) / long_size;
      t[2 * k] = static_cast<float>(std::cos(a));
      t[2 * k + 1] = static_cast<float>(std::sin(a));
    }
  }
  // The join's twiddles as SplitTwiddles makes them for length N.
  float* cos_table = split_twiddles_[0];
  float* sin_table = split_twiddles_[1];
  for (int k = 0; k <= n / 4; ++k) {
    const double angle = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
    cos_table[k] = static_cast<float>(std::cos(angle));
    sin_table[k] = static_cast<float>(-std::sin(angle));
  }
  for (int k = 1; k + 7 < n / 4; k += 8) {
    for (int j = 0; j < 8; ++j) {
      split_twiddles_[2][k + j] = cos_table[k + fft_split_kernels::kWideLaneOrder[j]];
      split_twiddles_[3][k + j] = sin_table[k + fft_split_kernels::kWideLaneOrder[j]];
    }
  }
  // Each turn in the lanes of the turned join's steps: the k side k, k + 1,
  // ... (in the eight-bin lane order for the eight-pair steps), the m side
  // the bins h - k paired with them.
  const int h = n / 2;
  for (int q = 0; q < 3; ++q) {
    const float* t = turns_ + q * (n + 2);
    const auto lay_out = [&](float* lanes, int width, const int* order) {
      for (int k = 1; k + width - 1 < h / 2; k += width) {
        float* step = lanes + 4 * (k - 1);
        for (int j = 0; j < width; ++j) {
          const int bin = k + order[j];
          step[j] = t[2 * bin];
          step[width + j] = t[2 * bin + 1];
          step[2 * width + j] = t[2 * (h - bin)];
          step[3 * width + j] = t[2 * (h - bin) + 1];
        }
      }
    };
    constexpr int kNatural[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    lay_out(turn_16_ + q * (n + 16), 16, kNatural);
    lay_out(turn_wide_ + q * (n + 16), 8, fft_split_kernels::kWideLaneOrder);
  }
  float* r = roots_;
  for (int m = 0; m < kMaxFactor * n; ++m) {
    const double a = tau * static_cast<double>(m) / long_size;
    r[2 * m] = static_cast<float>(std::cos(a));
    r[2 * m + 1] = static_cast<float>(-std::sin(a));
  }
}

const float* ChannelOversampler::raise(const float* x, int factor, int order) {
  if (factor != 2 && factor != 4) return nullptr;
  if (order < 2 || order > kMaxOrder) return nullptr;
  const FftSpec* spec = fft_spec(order);
  if (!spec) return nullptr;
  set_order(order);
  factor_ = factor;
  fft_forward(x, spectrum_, spec, nullptr);
  raise_phases(x);
  return raised_;
}

bool ChannelOversampler::upsample(float* x, int factor, int order) {
  const float* raised = raise(x, factor, order);
  if (!raised) return false;
  const size_t floats = static_cast<size_t>(factor * n_);
  std::memcpy(x, raised, sizeof(float) * floats);
  std::memset(x + floats, 0, sizeof(float) * 8);
  return true;
}

// Phase 0 from the block itself: the Nyquist bin's full share of the long
// spectrum adds half of it again, alternating in sign. A later phase of a
// length with the split transform is joined from the turned bins into the
// scratch phase and transformed from there; below that length the turned
// spectra are transformed in place one after another, each one's last two
// floats reaching into the next phase (or the room after the last) before
// that is written.
void ChannelOversampler::raise_phases(const float* x) {
  const int n = n_;
  const int f = factor_;
  const float scale = 1.0f / static_cast<float>(f);
  const float* spectrum = spectrum_;
  const float nyquist = spectrum[n] * (scale / static_cast<float>(n));
  float* raised = raised_;
  scale_with_nyquist(x, raised, n, scale, nyquist, vector_width());
  const FftSpec* spec = fft_spec(order_);
  const bool split = fft_split_of(spec) != nullptr;
  for (int p = 1; p < f; ++p) {
    const int q = p * (kMaxFactor / f) - 1;
    const float* t = turns_ + q * (n + 2);
    float* phase = raised + p * n;
    const float re = spectrum[n] * t[n] - spectrum[n + 1] * t[n + 1];
    if (split) {
      const TurnedJoin join{.spectrum = spectrum,
                            .turn = t,
                            .turn_scale = scale,
                            .nyquist = re * (2.0f * scale),
                            .scale = 1.0f / static_cast<float>(n),
                            .h = n / 2,
                            .cos = split_twiddles_[0],
                            .sin = split_twiddles_[1],
                            .wide_cos = split_twiddles_[2],
                            .wide_sin = split_twiddles_[3],
                            .turn_16 = turn_16_ + q * (n + 16),
                            .turn_wide = turn_wide_ + q * (n + 16)};
      turned_join(join, phase_, vector_width());
      fft_inverse_joined(phase_, phase, spec);
      continue;
    }
    turn_bins(spectrum, t, phase, n / 2, scale);
    phase[n] = re * (2.0f * scale);
    phase[n + 1] = 0.0f;
    fft_inverse_in_place(phase, spec, nullptr);
  }
}

void ChannelOversampler::subtract_changes(const float* x, const uint64_t* touched, float* out) {
  const int n = n_;
  const int f = factor_;
  const int bins = n / 2 + 1;
  const int width = vector_width();
  float* removed = removed_;
  const FftSpec* spec = fft_spec(order_);
  const int blocks = (bins + kBlockBins - 1) / kBlockBins;
  const int mask = f * n - 1;
  const int stride = kMaxFactor / f;
  DirectTerms& terms = *terms_;
  terms.count = 0;
  for (int p = 0; p < f; ++p) {
    PhaseChanges& c = changes_[p];
    const uint64_t stretches = touched ? touched[p] : kEveryStretch;
    c.count = find_phase_changes(raised_ + p * n, x + p * n, n, stretches, kDirectSamples, c.at, c.by, width);
    if (c.count > kDirectSamples) continue;
    for (int i = 0; i < c.count; ++i) terms.add(c.by[i], f * c.at[i] + p, roots_, stride, mask);
  }
  bool summed = terms.count > 0;
  // The block roots' offsets in the table run modulo its 8N floats.
  if (summed) add_direct_sums(removed, blocks, terms, roots_, 8 * n - 1, width);
  int last = -1;
  for (int p = 0; p < f; ++p) {
    if (changes_[p].count > kDirectSamples) last = p;
  }
  // The last phase transformed takes its sum from the spectrum into out, by
  // when x is read no more: out may be x.
  const PhaseSum sum{removed, spectrum_, out};
  for (int p = 0; p <= last; ++p) {
    if (changes_[p].count <= kDirectSamples) continue;
    const float* raised = raised_ + p * n;
    const float* clipped = x + p * n;
    float* d = phase_;
    subtract_floats(raised, clipped, d, n, width);
    fft_forward_in_place(d, spec, nullptr);
    const float* turn = p == 0 ? nullptr : turns_ + (p * stride - 1) * (n + 2);
    add_phase_share(sum, d, turn, 2 * bins, !summed, p == last, width);
    summed = true;
  }
  if (last >= 0) return;
  if (!summed) {
    std::memcpy(out, spectrum_, sizeof(float) * 2 * static_cast<size_t>(bins));
    return;
  }
  subtract_floats(spectrum_, removed, out, 2 * bins, width);
}

void ChannelOversampler::downsample(float* x, bool spectrum_only, const uint64_t* touched) {
  if (factor_ == 0) return;
  if (spectrum_only) {
    subtract_changes(x, touched, x);
  } else {
    subtract_changes(x, touched, removed_);
    fft_inverse(removed_, x, fft_spec(order_), nullptr);
  }
  factor_ = 0;
}

}  // namespace kalvora
