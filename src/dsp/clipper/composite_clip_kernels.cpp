#include "dsp/clipper/composite_clip_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/vector_width.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kalvora {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// The soft clip of eight samples whose envelope values are `v`, each lane in
// the plain loop's float operations and order; the min and max operands are
// placed so that a NaN picks what std::min and std::max pick.
[[gnu::target("avx")]] inline void soft_clip_avx(float* x, __m256 v, __m256 level, __m256 softness) {
  const __m256 s = _mm256_loadu_ps(x);
  const __m256 t = _mm256_mul_ps(level, v);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 above = _mm256_max_ps(_mm256_min_ps(s, _mm256_mul_ps(softness, _mm256_sub_ps(s, t))), zero);
  const __m256 below = _mm256_min_ps(_mm256_max_ps(s, _mm256_mul_ps(softness, _mm256_add_ps(s, t))), zero);
  _mm256_storeu_ps(x, _mm256_sub_ps(s, _mm256_add_ps(above, below)));
}

// Eight samples a step over the envelope values [begin, end): the values
// held over the step's samples are `n`'s, or at factor 4 those of n and n + 1.
template <int Factor>
constexpr int kHeldPerEight = Factor == 4 ? 2 : 1;

template <int Factor>
[[gnu::target("avx")]] inline __m256 held_eight(const float* e, int n) {
  if constexpr (Factor == 4) {
    return _mm256_insertf128_ps(_mm256_set1_ps(e[n]), _mm_set1_ps(e[n + 1]), 1);
  } else {
    return _mm256_set1_ps(e[n]);
  }
}

// The hard clip at +-level x v, as clip_held and clip_recording_residue take
// it with unity factors: the lower limit is (-level) x v, and the upper one
// is applied first. Returns where it stopped.
template <int Factor, bool Record>
[[gnu::target("avx")]] int hard_clip_wide(float* x, const float* e, int begin, int end, float level, float* residue) {
  const __m256 upper = _mm256_set1_ps(level);
  const __m256 lower = _mm256_set1_ps(-level);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  int n = begin;
  for (; n + kHeldPerEight<Factor> <= end; n += kHeldPerEight<Factor>) {
    const __m256 v = held_eight<Factor>(e, n);
    const __m256 hi = _mm256_mul_ps(upper, v);
    const __m256 lo = _mm256_mul_ps(lower, v);
    for (int k = 0; k < Factor * kHeldPerEight<Factor>; k += 8) {
      float* at = x + n * Factor + k;
      const __m256 s = _mm256_loadu_ps(at);
      const __m256 y = _mm256_max_ps(_mm256_min_ps(s, hi), lo);
      if constexpr (Record) _mm256_storeu_ps(residue + n * Factor + k, _mm256_andnot_ps(sign, _mm256_sub_ps(s, y)));
      _mm256_storeu_ps(at, y);
    }
  }
  return n;
}

// Returns where it stopped.
template <int Factor>
[[gnu::target("avx")]] int soft_clip_wide(float* x, const float* e, int begin, int end, float level, float softness) {
  const __m256 lv = _mm256_set1_ps(level);
  const __m256 sv = _mm256_set1_ps(softness);
  int n = begin;
  for (; n + kHeldPerEight<Factor> <= end; n += kHeldPerEight<Factor>) {
    const __m256 v = held_eight<Factor>(e, n);
    for (int k = 0; k < Factor * kHeldPerEight<Factor>; k += 8) soft_clip_avx(x + n * Factor + k, v, lv, sv);
  }
  return n;
}
#endif

// clip_held and clip_recording_residue with unity factors over r, eight
// lanes at a time where the processor has them.
template <int Factor>
void hard_clip(float* x, const float* e, SampleRange r, float level) {
  int begin = r.begin;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) begin = hard_clip_wide<Factor, false>(x, e, begin, r.end, level, nullptr);
#endif
  clip_held<Factor>(x, e, begin, r.end, level, ClipFactors{});
}

template <int Factor>
void hard_clip_recording(float* x, const float* e, SampleRange r, float level, float* residue) {
  int begin = r.begin;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) begin = hard_clip_wide<Factor, true>(x, e, begin, r.end, level, residue);
#endif
  clip_recording_residue<Factor>(x, e, begin, r.end, level, ClipFactors{}, residue);
}

template <int Factor>
void soft_clip(float* x, const float* e, SampleRange r, float level, float softness) {
  int begin = r.begin;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) begin = soft_clip_wide<Factor>(x, e, begin, r.end, level, softness);
#endif
  for_each_held_sample<Factor>(x, e, begin, r.end, [=](float& s, float v, int) {
    const float t = level * v;
    const float over = std::max(0.0f, std::min(softness * (s - t), s)) + std::min(0.0f, std::max(softness * (s + t), s));
    s -= over;
  });
}

// Samples per stretch of the memory clip's shortcut. Where the clip leaves
// every sample of a stretch as it is (t bounds s, y = s bit for bit), d is
// +0 and whatever the ratio, the step leaves s + 0 (only a -0 changes, to
// +0) with a residue of 0: the stretch gets that without a division per
// sample. Later iterations leave most stretches so.
constexpr int kSettleSamples = 64;

template <int Factor>
bool settle_inside(float* x, const float* e, int begin, float level, float* residue) {
  uint32_t changed = 0;
  for (int n = begin; n < begin + kSettleSamples / Factor; ++n) {
    const float t = std::fabs(level * e[n]);
    for (int k = 0; k < Factor; ++k) {
      const float s = x[n * Factor + k];
      const float y = std::max(-t, std::min(t, s));
      changed |= std::bit_cast<uint32_t>(s) ^ std::bit_cast<uint32_t>(y);
    }
  }
  if (changed != 0) return false;
  for (int j = begin * Factor; j < (begin + kSettleSamples / Factor) * Factor; ++j) {
    x[j] += 0.0f;
    residue[j] = 0.0f;
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// The memory clip's later step on eight samples whose envelope values are
// `v`, each lane in the plain step's float operations and order: the min and
// max operands are placed so that a NaN picks what std::min and std::max
// pick, and negation and fabs act on the sign bit alone, as the scalar ones.
[[gnu::target("avx")]] inline void memory_step_avx(float* x, __m256 v, __m256 level, __m256 c0, float* residue) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 s = _mm256_loadu_ps(x);
  const __m256 t = _mm256_andnot_ps(sign, _mm256_mul_ps(level, v));
  const __m256 y = _mm256_max_ps(_mm256_min_ps(s, t), _mm256_xor_ps(t, sign));
  const __m256 d = _mm256_sub_ps(s, y);
  const __m256 rho = _mm256_loadu_ps(residue);
  const __m256 bounded = _mm256_min_ps(c0, _mm256_div_ps(_mm256_andnot_ps(sign, d), rho));
  const __m256 ratio = _mm256_blendv_ps(c0, bounded, _mm256_cmp_ps(rho, _mm256_setzero_ps(), _CMP_GT_OQ));
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 push = _mm256_mul_ps(d, _mm256_sub_ps(_mm256_div_ps(one, _mm256_sub_ps(one, ratio)), one));
  const __m256 ay = _mm256_andnot_ps(sign, y);
  const __m256 shift = _mm256_max_ps(_mm256_min_ps(push, ay), _mm256_xor_ps(ay, sign));
  _mm256_storeu_ps(x, _mm256_sub_ps(y, shift));
  _mm256_storeu_ps(residue, _mm256_andnot_ps(sign, _mm256_add_ps(d, shift)));
}

// Envelope values [begin, end) of the later step, eight samples a vector.
// Returns where it stopped.
template <int Factor>
[[gnu::target("avx")]] int memory_steps_avx(float* x, const float* e, int begin, int end, float level, float c0,
                                            float* residue) {
  const __m256 lv = _mm256_set1_ps(level);
  const __m256 cv = _mm256_set1_ps(c0);
  int n = begin;
  for (; n + kHeldPerEight<Factor> <= end; n += kHeldPerEight<Factor>) {
    const __m256 v = held_eight<Factor>(e, n);
    for (int k = 0; k < Factor * kHeldPerEight<Factor>; k += 8) {
      memory_step_avx(x + n * Factor + k, v, lv, cv, residue + n * Factor + k);
    }
  }
  return n;
}
#endif

template <int Factor>
void memory_clip(float* x, const float* e, SampleRange r, const ShapedClip& clip, float* residue) {
  if (clip.count == 1) {
    hard_clip_recording<Factor>(x, e, r, clip.level, residue);
    return;
  }
  const float c0 = std::min(0.875f, 0.5f + clip.progress);
  const float level = clip.level;
  const auto step = [=](float& s, float v, int j) {
    const float t = std::fabs(level * v);
    const float y = std::max(-t, std::min(t, s));
    const float d = s - y;
    const float rho = residue[j];
    const float ratio = rho > 0.0f ? std::min(std::fabs(d) / rho, c0) : c0;
    push_inside(s, y, d, ratio, residue[j]);
  };
  // The steps of envelope values [begin, end), eight lanes at a time where
  // the processor has them.
  [[maybe_unused]] const bool wide = vector_width() >= 256;
  const auto steps = [&](int begin, int end) {
#if defined(__x86_64__) || defined(__i386__)
    if (wide) begin = memory_steps_avx<Factor>(x, e, begin, end, level, c0, residue);
#endif
    for_each_held_sample<Factor>(x, e, begin, end, step);
  };
  constexpr int kSpan = kSettleSamples / Factor;
  int n = r.begin;
  for (; n + kSpan <= r.end; n += kSpan) {
    if (!settle_inside<Factor>(x, e, n, level, residue)) steps(n, n + kSpan);
  }
  steps(n, r.end);
}

template <int Factor>
void shaped_clip_range(float* x, const float* e, SampleRange r, const ShapedClip& clip, float* residue) {
  if (clip.proportional) {
    if (clip.softness == 1.0f) {
      hard_clip<Factor>(x, e, r, clip.level);
    } else {
      soft_clip<Factor>(x, e, r, clip.level, clip.softness);
    }
    return;
  }
  memory_clip<Factor>(x, e, r, clip, residue);
}

}  // namespace

void clip_composite(float* composite, const float* e, int n, int factor, BlockPart part, float level) {
  const SampleRange r = part_range(part, n);
  switch (factor) {
    case 4: hard_clip<4>(composite, e, r, level); break;
    case 8: hard_clip<8>(composite, e, r, level); break;
    case 16: hard_clip<16>(composite, e, r, level); break;
    default: break;
  }
}

void clip_composite_shaped(float* composite, const float* e, int n, int factor, BlockPart part,
                           const ShapedClip& clip, float* residue) {
  const SampleRange r = part_range(part, n);
  switch (factor) {
    case 4: shaped_clip_range<4>(composite, e, r, clip, residue); break;
    case 8: shaped_clip_range<8>(composite, e, r, clip, residue); break;
    case 16: shaped_clip_range<16>(composite, e, r, clip, residue); break;
    default: break;
  }
}

}  // namespace kalvora
