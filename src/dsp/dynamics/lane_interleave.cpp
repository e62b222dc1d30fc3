#include "dsp/dynamics/lane_interleave.h"

#include <immintrin.h>

namespace kalvora {

namespace {

// rows[j] = 8 floats of plane j in, the 8 samples' lanes out (row k: sample k).
[[gnu::target("avx"), gnu::always_inline]] inline void transpose_eight(__m256 (&rows)[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
  const __m256 t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
  const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
  const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
  const __m256 t4 = _mm256_unpacklo_ps(rows[4], rows[5]);
  const __m256 t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
  const __m256 t6 = _mm256_unpacklo_ps(rows[6], rows[7]);
  const __m256 t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  rows[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  rows[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  rows[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  rows[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  rows[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  rows[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  rows[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  rows[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

}  // namespace

[[gnu::target("avx")]] void interleave_eight_planes(const float* const* planes, int first, int end,
                                                    float* interleaved) {
  bool one_plane = true;
  for (int j = 1; j < kInterleavedLanes; ++j) one_plane = one_plane && planes[j] == planes[0];
  if (one_plane) {
    // Every lane reads the same plane (as the channel's release weights are
    // shared by its bands): each sample is spread over its eight lanes.
    for (int i = first; i < end; ++i) {
      _mm256_storeu_ps(interleaved + kInterleavedLanes * (i - first), _mm256_broadcast_ss(planes[0] + i));
    }
    return;
  }
  int i = first;
  for (; i + 8 <= end; i += 8) {
    __m256 rows[8];
    for (int j = 0; j < kInterleavedLanes; ++j) rows[j] = _mm256_loadu_ps(planes[j] + i);
    transpose_eight(rows);
    float* out = interleaved + kInterleavedLanes * (i - first);
    for (int k = 0; k < 8; ++k) _mm256_storeu_ps(out + kInterleavedLanes * k, rows[k]);
  }
  for (; i < end; ++i) {
    for (int j = 0; j < kInterleavedLanes; ++j) interleaved[kInterleavedLanes * (i - first) + j] = planes[j][i];
  }
}

[[gnu::target("avx")]] void deinterleave_eight_planes(const float* interleaved, int first, int end,
                                                      float* const* planes, int lanes) {
  lanes = lanes < 0 ? 0 : (lanes > kInterleavedLanes ? kInterleavedLanes : lanes);
  int i = first;
  for (; i + 8 <= end; i += 8) {
    __m256 rows[8];
    const float* in = interleaved + kInterleavedLanes * (i - first);
    for (int k = 0; k < 8; ++k) rows[k] = _mm256_loadu_ps(in + kInterleavedLanes * k);
    transpose_eight(rows);
    for (int j = 0; j < lanes; ++j) _mm256_storeu_ps(planes[j] + i, rows[j]);
  }
  for (; i < end; ++i) {
    for (int j = 0; j < lanes; ++j) planes[j][i] = interleaved[kInterleavedLanes * (i - first) + j];
  }
}

}  // namespace kalvora
