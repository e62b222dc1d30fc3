#include "dsp/common/windowed_frames.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/vector_width.h"

namespace kalvora {
namespace {

// The flanks' products and sums, sixteen or eight floats a step: each float
// takes the plain loop's one multiply (and one add), so every width gives
// its bits. Each returns the floats it did; the plain loops finish the rest.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] int multiply_avx512(float* out, const float* a, const float* w, int count) {
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    _mm512_storeu_ps(out + i, _mm512_mul_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(w + i)));
  }
  return i;
}

[[gnu::target("avx")]] int multiply_avx(float* out, const float* a, const float* w, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(w + i)));
  }
  return i;
}

[[gnu::target("avx512f")]] int add_product_avx512(float* sum, const float* a, const float* w, int count) {
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512 product = _mm512_mul_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(w + i));
    _mm512_storeu_ps(sum + i, _mm512_add_ps(_mm512_loadu_ps(sum + i), product));
  }
  return i;
}

[[gnu::target("avx")]] int add_product_avx(float* sum, const float* a, const float* w, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 product = _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(w + i));
    _mm256_storeu_ps(sum + i, _mm256_add_ps(_mm256_loadu_ps(sum + i), product));
  }
  return i;
}
#endif

// out[i] := a[i] x w[i] for i < count.
void multiply(float* out, const float* a, const float* w, int count) {
  int i = 0;
#if defined(__x86_64__) || defined(__i386__)
  const int width = vector_width();
  if (width >= 512) i = multiply_avx512(out, a, w, count);
  if (width >= 256) i += multiply_avx(out + i, a + i, w + i, count - i);
#endif
  for (; i < count; ++i) out[i] = a[i] * w[i];
}

// sum[i] := sum[i] + a[i] x w[i] for i < count.
void add_product(float* sum, const float* a, const float* w, int count) {
  int i = 0;
#if defined(__x86_64__) || defined(__i386__)
  const int width = vector_width();
  if (width >= 512) i = add_product_avx512(sum, a, w, count);
  if (width >= 256) i += add_product_avx(sum + i, a + i, w + i, count - i);
#endif
  for (; i < count; ++i) sum[i] = sum[i] + a[i] * w[i];
}

// out may be a itself.
void copy(float* out, const float* a, int count) {
  for (int i = 0; i < count; ++i) out[i] = a[i];
}

}  // namespace

// The three ranges in the plain order, so that where head and tail overlap
// the tail's floats are the ones kept.
void copy_windowed(float* frame, const float* signal, int length, int flank, bool has_previous, bool has_next,
                   const float* window) {
  if (length <= 0) return;
  flank = std::clamp(flank, 0, length);
  const int tail = length - flank;
  if (has_previous) {
    multiply(frame, signal, window, flank);
  } else {
    copy(frame, signal, flank);
  }
  copy(frame + flank, signal + flank, tail - flank);
  if (has_next) {
    multiply(frame + tail, signal + tail, window + tail, flank);
  } else {
    copy(frame + tail, signal + tail, flank);
  }
}

void overlap_add_windowed(const float* frame, float* signal, int length, int flank, bool has_previous,
                          bool has_next, const float* window) {
  if (length <= 0) return;
  flank = std::clamp(flank, 0, length);
  const int tail = length - flank;
  if (has_previous) {
    add_product(signal, frame, window, flank);
  } else {
    copy(signal, frame, flank);
  }
  copy(signal + flank, frame + flank, tail - flank);
  if (has_next) {
    multiply(signal + tail, frame + tail, window + tail, flank);
  } else {
    copy(signal + tail, frame + tail, flank);
  }
}

}  // namespace kalvora
