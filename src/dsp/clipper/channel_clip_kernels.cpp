#include "dsp/clipper/channel_clip_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/vector_width.h"

namespace kalvora {

void clip_envelope(float* x, const float* w, int n, int factor, float level, ClipFactors factors) {
  switch (factor) {
    case 1: clip_held<1>(x, w, 0, n, level, factors); break;
    case 2: clip_held<2>(x, w, 0, n, level, factors); break;
    case 4: clip_held<4>(x, w, 0, n, level, factors); break;
    default: break;
  }
}

void clip_block_sum(float* x, const float* w, int n, float level, ClipFactors factors) {
  float sum = 0.0f;
  float weight = 0.0f;
  for (int j = 0; j < n; ++j) {
    sum += x[j];
    weight += w[j];
  }
  const float upper = level * weight * factors.pos;
  const float lower = level * weight * factors.neg;
  float g = 1.0f;
  if (sum > upper) {
    g = upper / sum;
  } else if (sum < -lower) {
    g = lower / -sum;
  } else {
    return;
  }
  for (int j = 0; j < n; ++j) x[j] *= g;
}

void clip_reflect(float* x, const float* w, int n, int factor, float level, float floor) {
  switch (factor) {
    case 1: reflect_held<1>(x, w, 0, n, level, floor); break;
    case 2: reflect_held<2>(x, w, 0, n, level, floor); break;
    case 4: reflect_held<4>(x, w, 0, n, level, floor); break;
    default: break;
  }
}

namespace {

// Samples per stretch of the memory clip. Where the clip leaves every
// sample of a stretch as it is (y = s, bit for bit), each d is +0: q is then
// 0 or c, d x (1/(1 - q) - 1) is a zero, and push_inside leaves s + 0 (only
// a -0 changes, to +0) with a residue of 0, which the stretch gets without
// the two divisions per sample. In later iterations nearly all stretches
// are such.
constexpr int kStretchSamples = 64;

// Where every sample of the stretch from envelope index `begin` equals its
// clipped value bit for bit (compared as bits, so that a difference flushed
// to zero still counts), settles the stretch as the step would (s + 0, a
// residue of 0) and returns true; otherwise leaves it alone.
template <int Factor>
bool settle_stretch_inside(float* x, const float* w, int begin, float hi, float lo, float* residue) {
  uint32_t changed_bits = 0;
  for (int n = begin; n < begin + kStretchSamples / Factor; ++n) {
    const float v = w[n];
    for (int k = 0; k < Factor; ++k) {
      const float s = x[n * Factor + k];
      const float y = std::max(-lo * v, std::min(hi * v, s));
      changed_bits |= std::bit_cast<uint32_t>(s) ^ std::bit_cast<uint32_t>(y);
    }
  }
  if (changed_bits != 0) return false;
  for (int i = begin * Factor; i < (begin + kStretchSamples / Factor) * Factor; ++i) {
    x[i] += 0.0f;
    residue[i] = 0.0f;
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// The same, sixteen samples a vector: the envelope value of each sample (held
// over Factor samples) gathered into its lane, then the plain loop's min and
// max with their operands in std::min's and std::max's order, NaNs included.
template <int Factor>
[[gnu::target("avx512f")]] bool settle_stretch_inside_avx512(float* x, const float* w, int begin, float hi,
                                                             float lo, float* residue) {
  static_assert(Factor == 1 || Factor == 4);
  constexpr int kVectors = kStretchSamples / 16;
  const __m512 hi16 = _mm512_set1_ps(hi);
  const __m512 neg_lo16 = _mm512_set1_ps(-lo);
  const __m512i held = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  float* samples = x + begin * Factor;
  __m512 s[kVectors];
  __m512i changed = _mm512_setzero_si512();
  for (int i = 0; i < kVectors; ++i) {
    const __m512 v =
        Factor == 1 ? _mm512_loadu_ps(w + begin + 16 * i)
                    : _mm512_maskz_permutexvar_ps(0xffff, held, _mm512_zextps128_ps512(_mm_loadu_ps(w + begin + 4 * i)));
    s[i] = _mm512_loadu_ps(samples + 16 * i);
    const __m512 y = _mm512_mask_max_ps(s[i], 0xffff, _mm512_mask_min_ps(s[i], 0xffff, s[i], _mm512_mul_ps(hi16, v)),
                                        _mm512_mul_ps(neg_lo16, v));
    changed = _mm512_or_si512(changed, _mm512_xor_si512(_mm512_castps_si512(s[i]), _mm512_castps_si512(y)));
  }
  if (_mm512_test_epi32_mask(changed, changed) != 0) return false;
  for (int i = 0; i < kVectors; ++i) {
    _mm512_storeu_ps(samples + 16 * i, _mm512_add_ps(s[i], _mm512_setzero_ps()));
    _mm512_storeu_ps(residue + begin * Factor + 16 * i, _mm512_setzero_ps());
  }
  return true;
}
#endif

template <int Factor>
void clip_memory_range(float* x, const float* w, int begin, int end, const MemoryClip& clip, ClipFactors factors,
                       float* residue) {
  if (clip.count == 1) {
    clip_recording_residue<Factor>(x, w, begin, end, clip.level, factors, residue);
    return;
  }
  const float hi = clip.level * factors.pos;
  const float lo = clip.level * factors.neg;
  const float c = std::min(0.875f, 0.5f + clip.progress);
  const auto step = [=](float& s, float v, int j) {
    const float y = std::max(-lo * v, std::min(hi * v, s));
    const float d = s - y;
    const float q = std::min(c, std::fabs(d) / (1.0f + residue[j]));
    push_inside(s, y, d, q, residue[j]);
  };
  constexpr int kSpan = kStretchSamples / Factor;
  const bool wide = vector_width() >= 512;
  int n = begin;
  for (; n + kSpan <= end; n += kSpan) {
#if defined(__x86_64__) || defined(__i386__)
    if (wide && settle_stretch_inside_avx512<Factor>(x, w, n, hi, lo, residue)) continue;
#endif
    if (!wide && settle_stretch_inside<Factor>(x, w, n, hi, lo, residue)) continue;
    for_each_held_sample<Factor>(x, w, n, n + kSpan, step);
  }
  for_each_held_sample<Factor>(x, w, n, end, step);
}

}  // namespace

void clip_with_memory(float* x, const float* w, int n, int factor, BlockPart part, const MemoryClip& clip,
                      ClipFactors factors, float* residue) {
  if (factor != 1 && factor != 4) return;
  if (clip.block_sum && factor == 1) {
    clip_block_sum(x, w, n, clip.level, factors);
    return;
  }
  if (!clip.strict && !clip.force && factors.unity()) {
    clip_reflect(x, w, n, factor, clip.level, clip.floor);
    return;
  }
  // The block-rate kernel always covers the whole block.
  if (factor == 1) {
    clip_memory_range<1>(x, w, 0, n, clip, factors, residue);
  } else {
    const SampleRange range = part_range(part, n);
    clip_memory_range<4>(x, w, range.begin, range.end, clip, factors, residue);
  }
}

void limit_to_level_table(float* x, int n, const float* levels, const float* w) {
  auto limit = [&](int j, float level) { x[j] = std::max(-level * w[j], std::min(level * w[j], x[j])); };
  for (int j = 0; j < std::min(12, n); ++j) limit(j, levels[0]);
  for (int m = 1; m <= n / 25 - 3; ++m) {
    for (int j = 0; j < 25; ++j) {
      const float t = 0.04f * static_cast<float>(j);
      limit(25 * m + 12 + j, levels[m] * (1.0f - t) + levels[m + 1] * t);
    }
  }
}

void clip_to_envelope(const float* in, float* out, const float* env, int n, float level, ClipFactors factors) {
  const float hi = level * factors.pos;
  const float lo = level * factors.neg;
  for (int i = 0; i < n; ++i) out[i] = std::max(-lo * env[i], std::min(hi * env[i], in[i]));
}

}  // namespace kalvora
