#include "dsp/dynamics/band_recombine.h"

#include <algorithm>
#include <cstdint>

#include <immintrin.h>

#include "platform/vector_width.h"
#include "stage/sample_range.h"

namespace kalvora {

namespace {

// Whether any of `scale` x x[0 .. n - 1] is NaN or out of range. Counted
// rather than or-ed into a bool, which the compiler leaves as a scalar loop.
[[gnu::always_inline]] inline bool scaled_out_of_range(const float* x, int n, float scale) {
  int32_t outside = 0;
  for (int i = 0; i < n; ++i) outside += within_sample_range(scale * x[i]) ? 0 : 1;
  return outside != 0;
}

// A band that contributes: its audio, scale and hand-on plane.
struct Contribution {
  const float* x;
  float scale;
  float* handed_on;
};

// out (+)= the sum of scale x x over `bands` (stored for the first pass,
// added in band order to what out holds after), and each scaled band into
// its hand-on plane when it has one. Up to four bands a pass over the
// samples, so that out is read and written once for them; the additions
// keep their order.
template <int kBands>
[[gnu::always_inline]] inline void add_scaled_bands(const Contribution* bands, bool first, float* out, int n) {
  const float* x[kBands];
  float scale[kBands];
  for (int k = 0; k < kBands; ++k) {
    x[k] = bands[k].x;
    scale[k] = bands[k].scale;
  }
  if (first) {
    for (int i = 0; i < n; ++i) {
      float sum = scale[0] * x[0][i];
      for (int k = 1; k < kBands; ++k) sum = sum + scale[k] * x[k][i];
      out[i] = sum;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      float sum = out[i];
      for (int k = 0; k < kBands; ++k) sum = sum + scale[k] * x[k][i];
      out[i] = sum;
    }
  }
  for (int k = 0; k < kBands; ++k) {
    float* handed_on = bands[k].handed_on;
    if (handed_on == nullptr) continue;
    for (int i = 0; i < n; ++i) handed_on[i] = scale[k] * x[k][i];
  }
}

[[gnu::always_inline]] inline void add_contributions_body(const Contribution* bands, int count, float* out, int n) {
  for (int k = 0; k < count; k += 4) {
    const bool first = k == 0;
    switch (std::min(4, count - k)) {
      case 1:
        add_scaled_bands<1>(bands + k, first, out, n);
        break;
      case 2:
        add_scaled_bands<2>(bands + k, first, out, n);
        break;
      case 3:
        add_scaled_bands<3>(bands + k, first, out, n);
        break;
      default:
        add_scaled_bands<4>(bands + k, first, out, n);
        break;
    }
  }
}

// The same loops built for AVX: each sample takes the same float steps in
// the same order, eight at a time (nothing is contracted: no FMA).
// The range test as masks and-ed together (a NaN compares false), then the
// rest one at a time.
[[gnu::target("avx")]] bool scaled_out_of_range_wide(const float* x, int n, float scale) {
  const __m256 factor = _mm256_set1_ps(scale);
  const __m256 guard = _mm256_set1_ps(kSampleRangeGuard);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 inside = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_and_ps(magnitude, _mm256_mul_ps(factor, _mm256_loadu_ps(x + i)));
    inside = _mm256_and_ps(inside, _mm256_cmp_ps(v, guard, _CMP_LT_OQ));
  }
  if (_mm256_movemask_ps(inside) != 0xff) return true;
  return scaled_out_of_range(x + i, n - i, scale);
}
[[gnu::target("avx")]] void add_contributions_wide(const Contribution* bands, int count, float* out, int n) {
  add_contributions_body(bands, count, out, n);
}

bool band_out_of_range(const float* x, int n, float scale, bool wide) {
  return wide ? scaled_out_of_range_wide(x, n, scale) : scaled_out_of_range(x, n, scale);
}

void add_contributions(const Contribution* bands, int count, float* out, int n, bool wide) {
  if (wide) {
    add_contributions_wide(bands, count, out, n);
  } else {
    add_contributions_body(bands, count, out, n);
  }
}

}  // namespace

uint32_t recombine_channel(const RecombineOptions& o, const float* const* band_audio, const uint8_t* monitored,
                           float* const* band_output, float* out) {
  constexpr int kMostBands = 32;  // one bit each in the result
  const int n = o.samples;
  const int band_count = std::min(o.band_count, kMostBands);
  const bool wide = vector_width() >= 256;
  uint32_t dropped = 0;
  Contribution contributing[kMostBands] = {};
  int count = 0;
  for (int b = 0; b < band_count; ++b) {
    const float* x = band_audio[b];
    float* handed_on = band_output != nullptr ? band_output[b] : nullptr;
    float scale;
    if (!o.any_monitor || monitored[b] != 0) {
      scale = o.output_level;
    } else if (o.difference) {
      scale = 1.0f;
    } else {
      if (handed_on != nullptr) std::fill(handed_on, handed_on + n, 0.0f);
      continue;
    }
    if (band_out_of_range(x, n, scale, wide)) {
      dropped |= 1u << b;
      if (handed_on != nullptr) std::fill(handed_on, handed_on + n, 0.0f);
      continue;
    }
    contributing[count++] = Contribution{x, scale, handed_on};
  }
  add_contributions(contributing, count, out, n, wide);
  // Bands left out are silence, not the unprocessed input.
  if (count == 0 && dropped != 0) std::fill(out, out + n, 0.0f);
  return dropped;
}

void scale_band_planes(float* bands, int band_count, int channels, int n, float drive) {
  if (drive == 1.0f) return;
  for (int b = 0; b < band_count; ++b) {
    for (int c = 0; c < channels; ++c) {
      float* x = bands + kBandPlaneStride * (kBandPlaneChannels * b + c);
      for (int i = 0; i < n; ++i) x[i] *= drive;
    }
  }
}

}  // namespace kalvora
