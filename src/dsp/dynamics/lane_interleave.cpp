#include "dsp/dynamics/lane_interleave.h"

#include <cstring>

#include "dsp/dynamics/kernel_lanes.h"
#include "platform/vector_width.h"

namespace kalvora {

namespace {

using gain_kernel_detail::Lanes4;
using gain_kernel_detail::Lanes8;
using gain_kernel_detail::load_lanes;
using gain_kernel_detail::store_lanes;

// rows[j] = kLanes floats of plane j in, the samples' lanes out (row k:
// sample k). Written as the shuffles of the unpack / move / lane-swap
// sequences, so that each width compiles to those in its own build.
[[gnu::always_inline]] inline void transpose(Lanes4 (&rows)[4]) {
  const Lanes4 t0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
  const Lanes4 t1 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
  const Lanes4 t2 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
  const Lanes4 t3 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
  rows[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  rows[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  rows[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  rows[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

[[gnu::always_inline]] inline void transpose(Lanes8 (&rows)[8]) {
  const Lanes8 t0 = __builtin_shufflevector(rows[0], rows[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const Lanes8 t1 = __builtin_shufflevector(rows[0], rows[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const Lanes8 t2 = __builtin_shufflevector(rows[2], rows[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const Lanes8 t3 = __builtin_shufflevector(rows[2], rows[3], 2, 10, 3, 11, 6, 14, 7, 15);
  const Lanes8 t4 = __builtin_shufflevector(rows[4], rows[5], 0, 8, 1, 9, 4, 12, 5, 13);
  const Lanes8 t5 = __builtin_shufflevector(rows[4], rows[5], 2, 10, 3, 11, 6, 14, 7, 15);
  const Lanes8 t6 = __builtin_shufflevector(rows[6], rows[7], 0, 8, 1, 9, 4, 12, 5, 13);
  const Lanes8 t7 = __builtin_shufflevector(rows[6], rows[7], 2, 10, 3, 11, 6, 14, 7, 15);
  const Lanes8 s0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  const Lanes8 s1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  const Lanes8 s2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  const Lanes8 s3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
  const Lanes8 s4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
  const Lanes8 s5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
  const Lanes8 s6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
  const Lanes8 s7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
  rows[0] = __builtin_shufflevector(s0, s4, 0, 1, 2, 3, 8, 9, 10, 11);
  rows[1] = __builtin_shufflevector(s1, s5, 0, 1, 2, 3, 8, 9, 10, 11);
  rows[2] = __builtin_shufflevector(s2, s6, 0, 1, 2, 3, 8, 9, 10, 11);
  rows[3] = __builtin_shufflevector(s3, s7, 0, 1, 2, 3, 8, 9, 10, 11);
  rows[4] = __builtin_shufflevector(s0, s4, 4, 5, 6, 7, 12, 13, 14, 15);
  rows[5] = __builtin_shufflevector(s1, s5, 4, 5, 6, 7, 12, 13, 14, 15);
  rows[6] = __builtin_shufflevector(s2, s6, 4, 5, 6, 7, 12, 13, 14, 15);
  rows[7] = __builtin_shufflevector(s3, s7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// v in every lane, its bits unchanged (-0 included).
[[gnu::always_inline]] inline void spread(float v, Lanes4& lanes) {
  const Lanes4 first{v};
  lanes = __builtin_shufflevector(first, first, 0, 0, 0, 0);
}
[[gnu::always_inline]] inline void spread(float v, Lanes8& lanes) {
  const Lanes8 first{v};
  lanes = __builtin_shufflevector(first, first, 0, 0, 0, 0, 0, 0, 0, 0);
}

template <class V, int kLanes>
[[gnu::always_inline]] inline void interleave_lanes(const float* const* planes, int first, int end,
                                                    float* interleaved) {
  bool one_plane = true;
  for (int j = 1; j < kLanes; ++j) one_plane = one_plane && planes[j] == planes[0];
  if (one_plane) {
    // Every lane reads the same plane (as the channel's release weights are
    // shared by its bands): each sample is spread over its lanes.
    for (int i = first; i < end; ++i) {
      V lanes;
      spread(planes[0][i], lanes);
      store_lanes(interleaved + kLanes * (i - first), lanes);
    }
    return;
  }
  // The plane pointers held apart: written through `interleaved`, they
  // would otherwise be read again every block.
  const float* from[kLanes];
  for (int j = 0; j < kLanes; ++j) from[j] = planes[j];
  int i = first;
  for (; i + kLanes <= end; i += kLanes) {
    V rows[kLanes];
    for (int j = 0; j < kLanes; ++j) rows[j] = load_lanes<V>(from[j] + i);
    transpose(rows);
    float* out = interleaved + kLanes * (i - first);
    for (int k = 0; k < kLanes; ++k) store_lanes(out + kLanes * k, rows[k]);
  }
  for (; i < end; ++i) {
    for (int j = 0; j < kLanes; ++j) interleaved[kLanes * (i - first) + j] = from[j][i];
  }
}

template <class V, int kLanes>
[[gnu::always_inline]] inline void deinterleave_lanes(const float* interleaved, int first, int end,
                                                      float* const* planes, int lanes) {
  lanes = lanes < 0 ? 0 : (lanes > kLanes ? kLanes : lanes);
  float* to[kLanes];
  for (int j = 0; j < kLanes; ++j) to[j] = planes[j];
  int i = first;
  for (; i + kLanes <= end; i += kLanes) {
    V rows[kLanes];
    const float* in = interleaved + kLanes * (i - first);
    for (int k = 0; k < kLanes; ++k) rows[k] = load_lanes<V>(in + kLanes * k);
    transpose(rows);
    for (int j = 0; j < lanes; ++j) store_lanes(to[j] + i, rows[j]);
  }
  for (; i < end; ++i) {
    for (int j = 0; j < lanes; ++j) to[j][i] = interleaved[kLanes * (i - first) + j];
  }
}

// Four lanes eight samples at a time in AVX registers: the in-lane 4 x 4
// transpose leaves sample k in the low half and sample k + 4 in the high
// half, each stored as its own four floats.
[[gnu::always_inline]] inline void transpose_halves(Lanes8 (&rows)[4]) {
  const Lanes8 t0 = __builtin_shufflevector(rows[0], rows[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const Lanes8 t1 = __builtin_shufflevector(rows[0], rows[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const Lanes8 t2 = __builtin_shufflevector(rows[2], rows[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const Lanes8 t3 = __builtin_shufflevector(rows[2], rows[3], 2, 10, 3, 11, 6, 14, 7, 15);
  rows[0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  rows[1] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  rows[2] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  rows[3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

[[gnu::always_inline]] inline Lanes4 low_half(Lanes8 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
// Stored straight from the register's upper half (a shuffle would first move
// it down).
[[gnu::always_inline]] inline void store_high_half(float* p, const Lanes8& v) {
  std::memcpy(p, reinterpret_cast<const float*>(&v) + 4, 4 * sizeof(float));
}

// (Templates, as the eight-lane bodies above, so that only the AVX callers
// below emit their 256-bit steps.)
template <class V>
[[gnu::always_inline]] inline void interleave_four_halves(const float* const* planes, int first, int end,
                                                          float* interleaved) {
  bool one_plane = true;
  for (int j = 1; j < 4; ++j) one_plane = one_plane && planes[j] == planes[0];
  const float* from[4];
  for (int j = 0; j < 4; ++j) from[j] = planes[j];
  int i = first;
  if (!one_plane) {
    for (; i + 8 <= end; i += 8) {
      V rows[4];
      for (int j = 0; j < 4; ++j) rows[j] = load_lanes<V>(from[j] + i);
      transpose_halves(rows);
      float* out = interleaved + 4 * (i - first);
      for (int k = 0; k < 4; ++k) {
        store_lanes(out + 4 * k, low_half(rows[k]));
        store_high_half(out + 4 * (k + 4), rows[k]);
      }
    }
  }
  interleave_lanes<Lanes4, 4>(from, i, end, interleaved + 4 * (i - first));
}

template <class V>
[[gnu::always_inline]] inline void deinterleave_four_halves(const float* interleaved, int first, int end,
                                                            float* const* planes, int lanes) {
  lanes = lanes < 0 ? 0 : (lanes > 4 ? 4 : lanes);
  float* to[4];
  for (int j = 0; j < 4; ++j) to[j] = planes[j];
  int i = first;
  for (; i + 8 <= end; i += 8) {
    V rows[4];
    const float* in = interleaved + 4 * (i - first);
    for (int k = 0; k < 4; ++k) {
      const Lanes4 low = load_lanes<Lanes4>(in + 4 * k);
      const Lanes4 high = load_lanes<Lanes4>(in + 4 * (k + 4));
      rows[k] = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    transpose_halves(rows);
    for (int j = 0; j < lanes; ++j) store_lanes(to[j] + i, rows[j]);
  }
  deinterleave_lanes<Lanes4, 4>(interleaved + 4 * (i - first), i, end, to, lanes);
}

[[gnu::target("avx")]] void interleave_four_wide(const float* const* planes, int first, int end,
                                                 float* interleaved) {
  interleave_four_halves<Lanes8>(planes, first, end, interleaved);
}

[[gnu::target("avx")]] void deinterleave_four_wide(const float* interleaved, int first, int end,
                                                   float* const* planes, int lanes) {
  deinterleave_four_halves<Lanes8>(interleaved, first, end, planes, lanes);
}

}  // namespace

// The four-lane copies serve baseline and AVX kernels alike, in the baseline
// build, with eight samples a step where AVX is there. (No load-time clones:
// their resolver runs before a sanitizer's runtime is up.)
template <>
void interleave_planes<4>(const float* const* planes, int first, int end, float* interleaved) {
  if (vector_width() >= 256) {
    interleave_four_wide(planes, first, end, interleaved);
    return;
  }
  interleave_lanes<Lanes4, 4>(planes, first, end, interleaved);
}

template <>
[[gnu::target("avx")]] void interleave_planes<8>(const float* const* planes, int first, int end,
                                                 float* interleaved) {
  interleave_lanes<Lanes8, 8>(planes, first, end, interleaved);
}

template <>
void deinterleave_planes<4>(const float* interleaved, int first, int end, float* const* planes, int lanes) {
  if (vector_width() >= 256) {
    deinterleave_four_wide(interleaved, first, end, planes, lanes);
    return;
  }
  deinterleave_lanes<Lanes4, 4>(interleaved, first, end, planes, lanes);
}

template <>
[[gnu::target("avx")]] void deinterleave_planes<8>(const float* interleaved, int first, int end,
                                                   float* const* planes, int lanes) {
  deinterleave_lanes<Lanes8, 8>(interleaved, first, end, planes, lanes);
}

}  // namespace kalvora
