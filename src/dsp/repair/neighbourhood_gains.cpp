#include "dsp/repair/neighbourhood_gains.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/vector_width.h"

namespace kalvora {

namespace {

// The windows of bins u, u + 1, ... sixteen at a time, kLanes to a vector,
// each lane adding its bin's window in bin order from 1 as the plain loop
// does; returns the bin after the last group (up to 15 past n). x > m ? x : m
// gives m where either is NaN, as std::max(m, x) and max_ps(x, m) do.
template <int kLanes>
[[gnu::always_inline]] inline int32_t filler_input_windows_lanes(const float* a, int32_t n, int32_t width, int32_t u,
                                                                 float* max_in, float* sum_in) {
  typedef float Lanes __attribute__((vector_size(4 * kLanes)));
  constexpr int32_t kGroup = 16;
  constexpr int32_t kVectors = kGroup / kLanes;
  for (; u < n; u += kGroup) {
    const float* window = a + (u - width);
    Lanes largest[kVectors];
    Lanes sum[kVectors];
    for (int32_t v = 0; v < kVectors; ++v) largest[v] = sum[v] = Lanes{} + 1.0f;
    for (int32_t t = 0; t < width; ++t) {
      for (int32_t v = 0; v < kVectors; ++v) {
        Lanes x;
        std::memcpy(&x, window + t + v * kLanes, sizeof x);
        largest[v] = x > largest[v] ? x : largest[v];
        sum[v] = sum[v] + x;
      }
    }
    for (int32_t v = 0; v < kVectors; ++v) {
      std::memcpy(max_in + u + v * kLanes, &largest[v], sizeof largest[v]);
      std::memcpy(sum_in + u + v * kLanes, &sum[v], sizeof sum[v]);
    }
  }
  return u;
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] int32_t filler_input_windows_avx512(const float* a, int32_t n, int32_t width, int32_t u,
                                                               float* max_in, float* sum_in) {
  return filler_input_windows_lanes<16>(a, n, width, u, max_in, sum_in);
}

[[gnu::target("avx")]] int32_t filler_input_windows_avx(const float* a, int32_t n, int32_t width, int32_t u,
                                                        float* max_in, float* sum_in) {
  return filler_input_windows_lanes<8>(a, n, width, u, max_in, sum_in);
}
#endif

}  // namespace

// Per bin u, the largest input magnitude (at least 1) and the input's sum
// (from 1, in bin order) over the window j0 = max(0, u - width) .. u - 1 of
// the neighbourhood gains, which never read the gains they change. Bins past
// the first `width` run sixteen at a time in vector lanes, each lane adding
// in bin order; they may write up to 15 values past n and read as far past it.
void filler_input_windows(const float* a, int32_t n, int32_t width, float* max_in, float* sum_in) {
  float largest = 1.0f;
  float sum = 1.0f;
  int32_t u = 0;
  for (; u < n && u <= width; ++u) {
    max_in[u] = largest;
    sum_in[u] = sum;
    largest = std::max(largest, a[u]);
    sum += a[u];
  }
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 512) {
    u = filler_input_windows_avx512(a, n, width, u, max_in, sum_in);
  } else if (vector_width() >= 256) {
    u = filler_input_windows_avx(a, n, width, u, max_in, sum_in);
  }
#endif
  filler_input_windows_lanes<4>(a, n, width, u, max_in, sum_in);
}

// Causal neighbourhood gains shared by both cores: each bin of the generated
// spectrum may reach the strongest input or already-allowed reference level of
// the `width` bins below it, and the window's centre is lowered where the
// reference outweighs the input. The input's side of each window comes from
// filler_input_windows, so that the loop over the window carries only the
// reference's sum and maximum.
void filler_neighbourhood_gains(const float* a, const float* b, const float* c, float* g, int32_t n, int32_t width,
                         float cap, const float* halves, float* factors, const float* max_in_of,
                         const float* sum_in_of) {
  float carried = 1.0f;
  const int32_t centre = width / 2;
  // The reference's maximum (at least 1) and sum (from 1, in bin order) over
  // bins from .. u - 1, carried on from the values given.
  const auto fold = [c, g](int32_t from, int32_t u, float& max_ref, float& sum_ref) {
    for (int32_t j = from; j < u; ++j) {
      const float ref = c[j] * g[j];
      max_ref = std::max(max_ref, ref);
      sum_ref += ref;
    }
  };
  // Bin u's gain from its window's reference; true when it lowered the gain
  // at the window's centre.
  const auto finish = [&](int32_t u, float max_ref, float sum_ref) {
    const int32_t j0 = std::max(0, u - width);
    const float max_in = max_in_of[u];
    const float sum_in = sum_in_of[u];
    if (factors != nullptr) {
      float sum_half = 1.0f;
      for (int32_t j = j0 / 2; j < u / 2; ++j) sum_half += halves[j];
      const float rho = std::min(1.0f, 2.0f * sum_ref / sum_half);
      factors[u] = 2.0f - std::min(1.0f, 4.0f * (1.0f - rho));
    }
    const float m = std::min(cap, std::max({max_ref, max_in, 2.0f * a[u]}));
    g[u] = std::min(1.0f, (m + 1.0f) / (b[u] + 1.0f));
    carried = std::max(std::min(carried, sum_ref), sum_in);
    // The factor is nearly always 1: the gain is then left alone (x 1 keeps
    // every bit), and without the store the next window's sum need not wait
    // for this one.
    const float factor = std::min(1.0f, carried / sum_ref);
    if (u - centre < 0 || factor == 1.0f) return false;
    g[u - centre] *= factor;
    return true;
  };
  const auto scalar_bin = [&](int32_t u) {
    float max_ref = 1.0f, sum_ref = 1.0f;
    fold(std::max(0, u - width), u, max_ref, sum_ref);
    return finish(u, max_ref, sum_ref);
  };
  int32_t u = 0;
  for (; u < n && u < width; ++u) scalar_bin(u);
#if defined(__SSE2__)
  // Four bins u + i at a time: their windows' bins below u hold the gains
  // those bins will see unless one of the four lowers a centre, so a vector
  // folds each window up to its last three bins in lane i, in bin order, and
  // bin u + i adds those three once the bins before it are done. A lowered
  // centre sends the group's later bins back to the plain fold.
  // max_ps(x, m) gives m where x is NaN, as std::max(m, x) does.
  if (width >= 4) {
    for (; u + 4 <= n; u += 4) {
      __m128 max4 = _mm_set1_ps(1.0f);
      __m128 sum4 = max4;
      for (int32_t j = u - width; j <= u - 4; ++j) {
        const __m128 ref = _mm_mul_ps(_mm_loadu_ps(c + j), _mm_loadu_ps(g + j));
        max4 = _mm_max_ps(ref, max4);
        sum4 = _mm_add_ps(sum4, ref);
      }
      alignas(16) float partial_max[4];
      alignas(16) float partial_sum[4];
      _mm_store_ps(partial_max, max4);
      _mm_store_ps(partial_sum, sum4);
      bool lowered = false;
      for (int32_t i = 0; i < 4; ++i) {
        if (lowered) {
          lowered = scalar_bin(u + i) || lowered;
          continue;
        }
        float max_ref = partial_max[i];
        float sum_ref = partial_sum[i];
        fold(u + i - 3, u + i, max_ref, sum_ref);
        lowered = finish(u + i, max_ref, sum_ref);
      }
    }
  }
#endif
  for (; u < n; ++u) scalar_bin(u);
  const int32_t tail = std::max(0, n - centre - 1);
  for (int32_t k = n - centre; k <= n; ++k) {
    if (k >= 0) g[k] = g[tail];
  }
}

}  // namespace kalvora
