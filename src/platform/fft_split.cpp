#include "platform/fft_split.h"

#include <algorithm>
#include <cmath>

#include "platform/fft_split_kernels.h"
#include "platform/vector_width.h"

namespace kalvora {

namespace {

using namespace fft_split_kernels;

#if defined(__x86_64__) || defined(__i386__)
// Pairs k < end from `first` on (1, or where the sixteen-bin kernel stopped).
// With kKSideOnly only the bins k are written.
template <bool kKSideOnly>
[[gnu::target("avx")]] int split_avx(const float* x, float* z, int h, int first, int end, const float* wide_cos,
                                     const float* wide_sin) {
  int k = first;
  for (; k + 7 < end; k += 8) {
    const int m = h - k;
    const WideLanes out = split_wide(load_wide(x, k, m), _mm256_loadu_ps(wide_cos + k), _mm256_loadu_ps(wide_sin + k));
    if constexpr (kKSideOnly) {
      store_k_wide(z, k, out);
    } else {
      store_wide(z, k, m, out);
    }
  }
  return k;
}

// Pairs k < end from `first` on. With kMSideZero the bins of the m side read
// as zero and are not loaded.
template <bool kMSideZero>
[[gnu::target("avx")]] int join_avx(const float* x, float* z, int h, int first, int end, const float* wide_cos,
                                    const float* wide_sin, float scale) {
  const __m256 scale8 = _mm256_set1_ps(scale);
  int k = first;
  for (; k + 7 < end; k += 8) {
    const int m = h - k;
    const WideLanes in = kMSideZero ? load_k_wide(x, k) : load_wide(x, k, m);
    store_wide(z, k, m, join_wide(in, _mm256_loadu_ps(wide_cos + k), _mm256_loadu_ps(wide_sin + k), scale8));
  }
  return k;
}

// Pairs k < end from 1 on, in steps of sixteen (so that the eight-bin
// kernel's twiddle order still fits where it goes on).
template <bool kKSideOnly>
[[gnu::target("avx512f")]] int split_avx512(const float* x, float* z, int h, int end, const float* cos,
                                            const float* sin) {
  int k = 1;
  for (; k + 15 < end; k += 16) {
    const int m = h - k;
    const Lanes16 out = split_16(load_16(x, k, m), _mm512_loadu_ps(cos + k), _mm512_loadu_ps(sin + k));
    if constexpr (kKSideOnly) {
      store_k_16(z, k, out);
    } else {
      store_16(z, k, m, out);
    }
  }
  return k;
}

// Pairs k < end from `first` on.
template <bool kMSideZero>
[[gnu::target("avx512f")]] int join_avx512(const float* x, float* z, int h, int first, int end, const float* cos,
                                           const float* sin, float scale) {
  const __m512 scale16 = _mm512_set1_ps(scale);
  int k = first;
  for (; k + 15 < end; k += 16) {
    const int m = h - k;
    const Lanes16 in = kMSideZero ? load_k_16(x, k) : load_16(x, k, m);
    store_16(z, k, m, join_16(in, _mm512_loadu_ps(cos + k), _mm512_loadu_ps(sin + k), scale16));
  }
  return k;
}
#endif

struct PassTables {
  const float* cos;
  const float* sin;
  const float* wide_cos;
  const float* wide_sin;
};

// Pairs k = 1 .. end - 1 with m = h - k through the widest kernels, then the
// four-bin one and the plain tail; with kKSideOnly only the bins k are
// written. Loads of a step come before its stores and its two runs of bins do
// not meet, so the pass also works in place. Inlined, as the pair loops of
// split and join were: a call of its own cost every transform its set-up.
template <bool kKSideOnly>
[[gnu::always_inline]] inline void split_pairs(const float* x, float* z, int h, int end, const PassTables& t) {
  int k = 1;
#if defined(__x86_64__) || defined(__i386__)
  const int width = vector_width();
  if (width >= 512) k = split_avx512<kKSideOnly>(x, z, h, end, t.cos, t.sin);
  if (width >= 256) k = split_avx<kKSideOnly>(x, z, h, k, end, t.wide_cos, t.wide_sin);
#endif
#if defined(__SSE2__)
  for (; k + 3 < end; k += 4) {
    const int m = h - k;
    const Lanes in = load_lanes(x, k, m);
    Lanes out;
    split_pair(in.kr, in.ki, in.mr, in.mi, _mm_loadu_ps(t.cos + k), _mm_loadu_ps(t.sin + k), out.kr, out.ki, out.mr,
               out.mi);
    if constexpr (kKSideOnly) {
      store_k_lanes(z, k, out);
    } else {
      store_lanes(z, k, m, out);
    }
  }
#endif
  for (; k < end; ++k) {
    const int m = h - k;
    float kr, ki, mr, mi;
    split_pair(x[2 * k], x[2 * k + 1], x[2 * m], x[2 * m + 1], t.cos[k], t.sin[k], kr, ki, mr, mi);
    z[2 * k] = kr;
    z[2 * k + 1] = ki;
    if constexpr (!kKSideOnly) {
      z[2 * m] = mr;
      z[2 * m + 1] = mi;
    }
  }
}

// Pairs k = first .. end - 1 with m = h - k through the widest kernels, then
// the four-bin one and the plain tail. The wide kernels step from k = 1 in
// sixteens (the eight-bin twiddles are laid out for those steps), so a later
// start takes plain steps up to the next such k.
template <bool kMSideZero>
[[gnu::always_inline]] inline void join_pairs(const float* x, float* z, int h, int first, int end, const PassTables& t,
                                              float scale) {
  const auto plain_pair = [&](int k) {
    const int m = h - k;
    float kr, ki, mr, mi;
    const float br = kMSideZero ? 0.0f : x[2 * m];
    const float bi = kMSideZero ? 0.0f : x[2 * m + 1];
    join_pair(x[2 * k], x[2 * k + 1], br, bi, t.cos[k], t.sin[k], scale, kr, ki, mr, mi);
    z[2 * k] = kr;
    z[2 * k + 1] = ki;
    z[2 * m] = mr;
    z[2 * m + 1] = mi;
  };
  int k = first;
  const int wide_start = std::min(end, (first + 14) / 16 * 16 + 1);
  for (; k < wide_start; ++k) plain_pair(k);
#if defined(__x86_64__) || defined(__i386__)
  const int width = vector_width();
  if (width >= 512) k = join_avx512<kMSideZero>(x, z, h, k, end, t.cos, t.sin, scale);
  if (width >= 256) k = join_avx<kMSideZero>(x, z, h, k, end, t.wide_cos, t.wide_sin, scale);
#endif
#if defined(__SSE2__)
  const __m128 scale4 = _mm_set1_ps(scale);
  for (; k + 3 < end; k += 4) {
    const int m = h - k;
    const Lanes in = kMSideZero ? load_k_lanes(x, k) : load_lanes(x, k, m);
    Lanes out;
    join_pair(in.kr, in.ki, in.mr, in.mi, _mm_loadu_ps(t.cos + k), _mm_loadu_ps(t.sin + k), scale4, out.kr, out.ki,
              out.mr, out.mi);
    store_lanes(z, k, m, out);
  }
#endif
  for (; k < end; ++k) plain_pair(k);
}

}  // namespace

SplitTwiddles::SplitTwiddles(int length)
    : half_(length / 2),
      cos_(length / 4 + 1),
      sin_(length / 4 + 1),
      wide_cos_(length / 4 + 1),
      wide_sin_(length / 4 + 1) {
  for (int k = 0; k <= length / 4; ++k) {
    const double angle = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(length);
    cos_[k] = static_cast<float>(std::cos(angle));
    sin_[k] = static_cast<float>(-std::sin(angle));
  }
  for (int k = 1; k + 7 < half_ / 2; k += 8) {
    for (int j = 0; j < 8; ++j) {
      wide_cos_[k + j] = cos_[k + kWideLaneOrder[j]];
      wide_sin_[k + j] = sin_[k + kWideLaneOrder[j]];
    }
  }
}

void SplitTwiddles::split(const float* x, float* z) const {
  const int h = half_;
  const float r0 = x[0];
  const float i0 = x[1];
  split_pairs<false>(x, z, h, h / 2, {cos_.data(), sin_.data(), wide_cos_.data(), wide_sin_.data()});
  // Bin N/4 pairs with itself; its twiddle is -i exactly.
  z[h] = x[h];
  z[h + 1] = -x[h + 1];
  z[0] = r0 + i0;
  z[1] = 0.0f;
  z[2 * h] = r0 - i0;
  z[2 * h + 1] = 0.0f;
}

void SplitTwiddles::split_low(const float* x, float* z, int bins) const {
  const int h = half_;
  // A bin above N/4 is the second of its pair: those counts take the whole
  // pass.
  if (bins > h / 2 + 1) {
    split(x, z);
    return;
  }
  if (bins < 1) return;
  const float r0 = x[0];
  const float i0 = x[1];
  split_pairs<true>(x, z, h, std::min(bins, h / 2), {cos_.data(), sin_.data(), wide_cos_.data(), wide_sin_.data()});
  if (bins > h / 2) {
    z[h] = x[h];
    z[h + 1] = -x[h + 1];
  }
  z[0] = r0 + i0;
  z[1] = 0.0f;
}

void SplitTwiddles::join(const float* x, float* z, float scale) const {
  const int h = half_;
  const float dc = x[0];
  const float nyquist = x[2 * h];
  const float middle_re = x[h];
  const float middle_im = x[h + 1];
  z[0] = (dc + nyquist) * scale;
  z[1] = (dc - nyquist) * scale;
  join_pairs<false>(x, z, h, 1, h / 2, {cos_.data(), sin_.data(), wide_cos_.data(), wide_sin_.data()}, scale);
  z[h] = (middle_re + middle_re) * scale;
  z[h + 1] = -(middle_im + middle_im) * scale;
}

bool SplitTwiddles::join_padded(const float* x, float* z, float scale, int live_bins) const {
  const int h = half_;
  if (live_bins < 1 || live_bins > h + 1) return false;
  const PassTables tables{cos_.data(), sin_.data(), wide_cos_.data(), wide_sin_.data()};
  // Dead bins enter the same float steps as the zeros of a cleared spectrum.
  const float zero = 0.0f;
  const float dc = x[0];
  const float nyquist = live_bins > h ? x[2 * h] : zero;
  const float middle_re = live_bins > h / 2 ? x[h] : zero;
  const float middle_im = live_bins > h / 2 ? x[h + 1] : zero;
  z[0] = (dc + nyquist) * scale;
  z[1] = (dc - nyquist) * scale;
  // Pairs below `end` have a live bin k; from `both_live` on the bin
  // m = N/2 - k lives too.
  const int end = std::min(live_bins, h / 2);
  const int both_live = std::max(h - live_bins + 1, 1);
  join_pairs<true>(x, z, h, 1, std::min(end, both_live), tables, scale);
  if (both_live < end) join_pairs<false>(x, z, h, both_live, end, tables, scale);
  // Pairs of two dead bins come out as +0 on both sides, as join_pair makes
  // them: its twiddles of these bins have cosines above 0 and sines below.
  std::fill(z + 2 * end, z + h, zero);
  std::fill(z + h + 2, z + 2 * (h - end) + 2, zero);
  z[h] = (middle_re + middle_re) * scale;
  z[h + 1] = -(middle_im + middle_im) * scale;
  return true;
}

}  // namespace kalvora
