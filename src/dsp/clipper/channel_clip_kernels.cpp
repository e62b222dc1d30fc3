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
    case 1: clip_to_envelope(x, x, w, n, level, factors); break;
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
    case 1: reflect_to_envelope(x, x, w, n, level, floor); break;
    case 2: reflect_held<2>(x, w, 0, n, level, floor); break;
    case 4: reflect_held<4>(x, w, 0, n, level, floor); break;
    default: break;
  }
}

namespace {

constexpr uint64_t kEveryStretch = ~uint64_t{0};

// The bit of the stretch of kMemoryClipStretch samples that sample j lies
// in; every bit past the 64 a mask names.
uint64_t stretch_bit(int j) {
  const int stretch = j / kMemoryClipStretch;
  return stretch < 64 ? uint64_t{1} << stretch : kEveryStretch;
}

// The block-rate envelope clips as sample steps, each with its float
// operations for one sample and for eight and sixteen lanes: std::min(a, b)
// is min_ps(b, a) and std::max(a, b) max_ps(b, a), so that NaNs and signed
// zeros come out as the plain step gives them.
//
// y = max(-lo v, min(hi v, s)).
struct EnvelopeClip {
  float hi;
  float neg_lo;
  float operator()(float s, float v) const { return std::max(neg_lo * v, std::min(hi * v, s)); }
#if defined(__x86_64__) || defined(__i386__)
  [[gnu::target("avx")]] __m256 operator()(__m256 s, __m256 v) const {
    return _mm256_max_ps(_mm256_min_ps(s, _mm256_mul_ps(_mm256_set1_ps(hi), v)),
                         _mm256_mul_ps(_mm256_set1_ps(neg_lo), v));
  }
  [[gnu::target("avx512f")]] __m512 operator()(__m512 s, __m512 v) const {
    const __m512 m = _mm512_mask_min_ps(s, 0xffff, s, _mm512_mul_ps(_mm512_set1_ps(hi), v));
    return _mm512_mask_max_ps(m, 0xffff, m, _mm512_mul_ps(_mm512_set1_ps(neg_lo), v));
  }
#endif
};

// The mirror at +-level v, bounded by +-floor v (2 level v formed as
// (2 level) x v, as the plain step has it).
struct EnvelopeReflect {
  float twice_level;
  float floor;
  float operator()(float s, float v) const {
    const float u = std::min(s, std::max(twice_level * v - s, floor * v));
    return std::max(u, std::min(-twice_level * v - u, -floor * v));
  }
#if defined(__x86_64__) || defined(__i386__)
  [[gnu::target("avx")]] __m256 operator()(__m256 s, __m256 v) const {
    const __m256 upper = _mm256_max_ps(_mm256_mul_ps(_mm256_set1_ps(floor), v),
                                       _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(twice_level), v), s));
    const __m256 u = _mm256_min_ps(upper, s);
    const __m256 lower = _mm256_min_ps(_mm256_mul_ps(_mm256_set1_ps(-floor), v),
                                       _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(-twice_level), v), u));
    return _mm256_max_ps(lower, u);
  }
  [[gnu::target("avx512f")]] __m512 operator()(__m512 s, __m512 v) const {
    const __m512 f = _mm512_mul_ps(_mm512_set1_ps(floor), v);
    const __m512 mirrored = _mm512_sub_ps(_mm512_mul_ps(_mm512_set1_ps(twice_level), v), s);
    const __m512 upper = _mm512_mask_max_ps(f, 0xffff, f, mirrored);
    const __m512 u = _mm512_mask_min_ps(upper, 0xffff, upper, s);
    const __m512 g = _mm512_mul_ps(_mm512_set1_ps(-floor), v);
    const __m512 mirrored_low = _mm512_sub_ps(_mm512_mul_ps(_mm512_set1_ps(-twice_level), v), u);
    const __m512 lower = _mm512_mask_min_ps(g, 0xffff, g, mirrored_low);
    return _mm512_mask_max_ps(lower, 0xffff, lower, u);
  }
#endif
};

// Samples [begin, n) one by one; returns the stretches whose samples it
// changed (as bits: a -0 made +0 counts).
template <class Step>
uint64_t envelope_steps_plain(const float* in, float* out, const float* w, int begin, int n, const Step& step) {
  uint64_t touched = 0;
  for (int j = begin; j < n;) {
    const int end = std::min(n, (j / kMemoryClipStretch + 1) * kMemoryClipStretch);
    uint32_t changed = 0;
    for (int i = j; i < end; ++i) {
      const float s = in[i];
      const float y = step(s, w[i]);
      changed |= std::bit_cast<uint32_t>(s) ^ std::bit_cast<uint32_t>(y);
      out[i] = y;
    }
    if (changed != 0) touched |= stretch_bit(j);
    j = end;
  }
  return touched;
}

#if defined(__x86_64__) || defined(__i386__)
// Whole stretches from 0 on, eight samples a vector; `stopped` receives
// where they end.
template <class Step>
[[gnu::target("avx")]] uint64_t envelope_steps_avx(const float* in, float* out, const float* w, int n,
                                                   const Step& step, int& stopped) {
  uint64_t touched = 0;
  int j = 0;
  for (; j + kMemoryClipStretch <= n; j += kMemoryClipStretch) {
    __m256 changed = _mm256_setzero_ps();
    for (int i = j; i < j + kMemoryClipStretch; i += 8) {
      const __m256 s = _mm256_loadu_ps(in + i);
      const __m256 y = step(s, _mm256_loadu_ps(w + i));
      changed = _mm256_or_ps(changed, _mm256_xor_ps(s, y));
      _mm256_storeu_ps(out + i, y);
    }
    const __m256i bits = _mm256_castps_si256(changed);
    if (!_mm256_testz_si256(bits, bits)) touched |= stretch_bit(j);
  }
  stopped = j;
  return touched;
}

template <class Step>
[[gnu::target("avx512f")]] uint64_t envelope_steps_avx512(const float* in, float* out, const float* w, int n,
                                                         const Step& step, int& stopped) {
  uint64_t touched = 0;
  int j = 0;
  for (; j + kMemoryClipStretch <= n; j += kMemoryClipStretch) {
    __m512i changed = _mm512_setzero_si512();
    for (int i = j; i < j + kMemoryClipStretch; i += 16) {
      const __m512 s = _mm512_loadu_ps(in + i);
      const __m512 y = step(s, _mm512_loadu_ps(w + i));
      changed = _mm512_or_si512(changed, _mm512_xor_si512(_mm512_castps_si512(s), _mm512_castps_si512(y)));
      _mm512_storeu_ps(out + i, y);
    }
    if (_mm512_test_epi32_mask(changed, changed) != 0) touched |= stretch_bit(j);
  }
  stopped = j;
  return touched;
}
#endif

template <class Step>
uint64_t envelope_steps(const float* in, float* out, const float* w, int n, const Step& step) {
  int j = 0;
  uint64_t touched = 0;
#if defined(__x86_64__) || defined(__i386__)
  const int width = vector_width();
  if (width >= 512) {
    touched = envelope_steps_avx512(in, out, w, n, step, j);
  } else if (width >= 256) {
    touched = envelope_steps_avx(in, out, w, n, step, j);
  }
#endif
  return touched | envelope_steps_plain(in, out, w, j, n, step);
}

}  // namespace

uint64_t reflect_to_envelope(const float* in, float* out, const float* w, int n, float level, float floor) {
  return envelope_steps(in, out, w, n, EnvelopeReflect{2.0f * level, floor});
}

namespace {

// Samples per stretch of the memory clip. Where the clip leaves every
// sample of a stretch as it is (y = s, bit for bit), each d is +0: q is then
// 0 or c, d x (1/(1 - q) - 1) is a zero, and push_inside leaves s + 0 (only
// a -0 changes, to +0) with a residue of 0, which the stretch gets without
// the two divisions per sample. In later iterations nearly all stretches
// are such.
constexpr int kStretchSamples = kMemoryClipStretch;

// Where every sample of the stretch from envelope index `begin` equals its
// clipped value bit for bit (compared as bits, so that a difference flushed
// to zero still counts), settles the stretch as the step would (s + 0, a
// residue of 0) and returns true; otherwise leaves it alone.
template <int Factor>
[[gnu::always_inline]] inline bool settle_stretch_inside(const float* in, float* out, const float* w, int begin,
                                                       float hi, float lo, float* residue) {
  uint32_t changed_bits = 0;
  for (int n = begin; n < begin + kStretchSamples / Factor; ++n) {
    const float v = w[n];
    for (int k = 0; k < Factor; ++k) {
      const float s = in[n * Factor + k];
      const float y = std::max(-lo * v, std::min(hi * v, s));
      changed_bits |= std::bit_cast<uint32_t>(s) ^ std::bit_cast<uint32_t>(y);
    }
  }
  if (changed_bits != 0) return false;
  for (int i = begin * Factor; i < (begin + kStretchSamples / Factor) * Factor; ++i) {
    out[i] = in[i] + 0.0f;
    residue[i] = 0.0f;
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// The same, sixteen samples a vector: the envelope value of each sample (held
// over Factor samples) gathered into its lane, then the plain loop's min and
// max with their operands in std::min's and std::max's order, NaNs included.
template <int Factor>
[[gnu::target("avx512f"), gnu::always_inline]] inline bool settle_stretch_inside_avx512(
    const float* in, float* out, const float* w, int begin, float hi, float lo, float* residue) {
  static_assert(Factor == 1 || Factor == 4);
  constexpr int kVectors = kStretchSamples / 16;
  const __m512 hi16 = _mm512_set1_ps(hi);
  const __m512 neg_lo16 = _mm512_set1_ps(-lo);
  const __m512i held = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  const float* samples = in + begin * Factor;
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
    _mm512_storeu_ps(out + begin * Factor + 16 * i, _mm512_add_ps(s[i], _mm512_setzero_ps()));
    _mm512_storeu_ps(residue + begin * Factor + 16 * i, _mm512_setzero_ps());
  }
  return true;
}

// Eight samples a vector; at Factor 4 a vector holds two envelope values.
template <int Factor>
[[gnu::target("avx"), gnu::always_inline]] inline bool settle_stretch_inside_avx(
    const float* in, float* out, const float* w, int begin, float hi, float lo, float* residue) {
  static_assert(Factor == 1 || Factor == 4);
  constexpr int kVectors = kStretchSamples / 8;
  const __m256 hi8 = _mm256_set1_ps(hi);
  const __m256 neg_lo8 = _mm256_set1_ps(-lo);
  // The samples are loaded again for the stores: kept from the check, they
  // would not stay in registers.
  const float* samples = in + begin * Factor;
  __m256 changed = _mm256_setzero_ps();
  for (int i = 0; i < kVectors; ++i) {
    __m256 v;
    if constexpr (Factor == 1) {
      v = _mm256_loadu_ps(w + begin + 8 * i);
    } else {
      const float* held = w + begin + 2 * i;
      v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(held[0])), _mm_set1_ps(held[1]), 1);
    }
    const __m256 s = _mm256_loadu_ps(samples + 8 * i);
    const __m256 y = _mm256_max_ps(_mm256_min_ps(s, _mm256_mul_ps(hi8, v)), _mm256_mul_ps(neg_lo8, v));
    changed = _mm256_or_ps(changed, _mm256_xor_ps(s, y));
  }
  const __m256i bits = _mm256_castps_si256(changed);
  if (!_mm256_testz_si256(bits, bits)) return false;
  for (int i = 0; i < kVectors; ++i) {
    const __m256 s = _mm256_loadu_ps(samples + 8 * i);
    _mm256_storeu_ps(out + begin * Factor + 8 * i, _mm256_add_ps(s, _mm256_setzero_ps()));
    _mm256_storeu_ps(residue + begin * Factor + 8 * i, _mm256_setzero_ps());
  }
  return true;
}
#endif

// Settles the stretches from envelope index begin on while they stay
// inside; returns where the first that does not starts, or where the last
// full stretch before end ends.
template <int Factor>
int settle_stretches_plain(const float* in, float* out, const float* w, int begin, int end, float hi, float lo,
                           float* residue) {
  constexpr int kSpan = kStretchSamples / Factor;
  int n = begin;
  while (n + kSpan <= end && settle_stretch_inside<Factor>(in, out, w, n, hi, lo, residue)) n += kSpan;
  return n;
}

#if defined(__x86_64__) || defined(__i386__)
template <int Factor>
[[gnu::target("avx512f")]] int settle_stretches_avx512(const float* in, float* out, const float* w, int begin,
                                                       int end, float hi, float lo, float* residue) {
  constexpr int kSpan = kStretchSamples / Factor;
  int n = begin;
  while (n + kSpan <= end && settle_stretch_inside_avx512<Factor>(in, out, w, n, hi, lo, residue)) n += kSpan;
  return n;
}

template <int Factor>
[[gnu::target("avx")]] int settle_stretches_avx(const float* in, float* out, const float* w, int begin, int end,
                                                float hi, float lo, float* residue) {
  constexpr int kSpan = kStretchSamples / Factor;
  int n = begin;
  while (n + kSpan <= end && settle_stretch_inside_avx<Factor>(in, out, w, n, hi, lo, residue)) n += kSpan;
  return n;
}

// The step of a later pass over one stretch that is not inside, eight
// samples a vector: the plain step's float operations in its order, std::min
// and std::max with their operands as the plain loop has them, so that NaNs
// and signed zeros come out alike. Its divisions round as the plain ones.
template <int Factor>
[[gnu::target("avx")]] void push_stretch_inside_avx(const float* in, float* out, const float* w, int begin, float hi,
                                                    float lo, float c, float* residue) {
  static_assert(Factor == 1 || Factor == 4);
  constexpr int kVectors = kStretchSamples / 8;
  const __m256 hi8 = _mm256_set1_ps(hi);
  const __m256 neg_lo8 = _mm256_set1_ps(-lo);
  const __m256 c8 = _mm256_set1_ps(c);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
  for (int i = 0; i < kVectors; ++i) {
    __m256 v;
    if constexpr (Factor == 1) {
      v = _mm256_loadu_ps(w + begin + 8 * i);
    } else {
      const float* held = w + begin + 2 * i;
      v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(held[0])), _mm_set1_ps(held[1]), 1);
    }
    const int j = begin * Factor + 8 * i;
    const __m256 s = _mm256_loadu_ps(in + j);
    const __m256 r = _mm256_loadu_ps(residue + j);
    const __m256 y = _mm256_max_ps(_mm256_min_ps(s, _mm256_mul_ps(hi8, v)), _mm256_mul_ps(neg_lo8, v));
    const __m256 d = _mm256_sub_ps(s, y);
    const __m256 q = _mm256_min_ps(_mm256_div_ps(_mm256_and_ps(d, magnitude), _mm256_add_ps(one, r)), c8);
    const __m256 size = _mm256_and_ps(y, magnitude);
    const __m256 t = _mm256_mul_ps(d, _mm256_sub_ps(_mm256_div_ps(one, _mm256_sub_ps(one, q)), one));
    const __m256 e = _mm256_max_ps(_mm256_min_ps(t, size), _mm256_xor_ps(size, sign));
    _mm256_storeu_ps(out + j, _mm256_sub_ps(y, e));
    _mm256_storeu_ps(residue + j, _mm256_and_ps(_mm256_add_ps(d, e), magnitude));
  }
}

// The first counted pass's hard clip recording what it took, eight samples
// a vector, over the envelope indexes [begin, end) that fill whole vectors;
// returns where it stopped.
template <int Factor>
[[gnu::target("avx")]] int clip_recording_residue_avx(const float* in, float* out, const float* w, int begin,
                                                      int end, float hi, float lo, float* residue) {
  static_assert(Factor == 1 || Factor == 4);
  constexpr int kSpan = 8 / Factor;
  const __m256 hi8 = _mm256_set1_ps(hi);
  const __m256 neg_lo8 = _mm256_set1_ps(-lo);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  int n = begin;
  for (; n + kSpan <= end; n += kSpan) {
    __m256 v;
    if constexpr (Factor == 1) {
      v = _mm256_loadu_ps(w + n);
    } else {
      v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(w[n])), _mm_set1_ps(w[n + 1]), 1);
    }
    const int j = n * Factor;
    const __m256 s = _mm256_loadu_ps(in + j);
    const __m256 y = _mm256_max_ps(_mm256_min_ps(s, _mm256_mul_ps(hi8, v)), _mm256_mul_ps(neg_lo8, v));
    _mm256_storeu_ps(residue + j, _mm256_and_ps(_mm256_sub_ps(s, y), magnitude));
    _mm256_storeu_ps(out + j, y);
  }
  return n;
}
#endif

template <int Factor>
int settle_stretches(const float* in, float* out, const float* w, int begin, int end, float hi, float lo,
                     float* residue, int width) {
#if defined(__x86_64__) || defined(__i386__)
  if (width >= 512) return settle_stretches_avx512<Factor>(in, out, w, begin, end, hi, lo, residue);
  if (width >= 256) return settle_stretches_avx<Factor>(in, out, w, begin, end, hi, lo, residue);
#endif
  (void)width;
  return settle_stretches_plain<Factor>(in, out, w, begin, end, hi, lo, residue);
}

// in and out may be one buffer: each step reads its sample before it writes
// it. Returns the stretches not settled, as clip_with_memory_into tells them.
template <int Factor>
uint64_t clip_memory_range(const float* in, float* out, const float* w, int begin, int end,
                           const MemoryClip& clip, ClipFactors factors, float* residue) {
  const float hi = clip.level * factors.pos;
  const float lo = clip.level * factors.neg;
  const int width = vector_width();
  if (clip.count == 1) {
    int first = begin;
#if defined(__x86_64__) || defined(__i386__)
    if (width >= 256) first = clip_recording_residue_avx<Factor>(in, out, w, begin, end, hi, lo, residue);
#endif
    for_each_held_sample<Factor>(out, w, first, end, [=](float& o, float v, int j) {
      const float s = in[j];
      const float y = std::max(-lo * v, std::min(hi * v, s));
      residue[j] = std::fabs(s - y);
      o = y;
    });
    return kEveryStretch;
  }
  const float c = std::min(0.875f, 0.5f + clip.progress);
  const auto step = [=](float& o, float v, int j) {
    float s = in[j];
    const float y = std::max(-lo * v, std::min(hi * v, s));
    const float d = s - y;
    const float q = std::min(c, std::fabs(d) / (1.0f + residue[j]));
    push_inside(s, y, d, q, residue[j]);
    o = s;
  };
  constexpr int kSpan = kStretchSamples / Factor;
  uint64_t unsettled = 0;
  int n = begin;
  for (;;) {
    n = settle_stretches<Factor>(in, out, w, n, end, hi, lo, residue, width);
    if (n + kSpan > end) break;
#if defined(__x86_64__) || defined(__i386__)
    if (width >= 256) {
      push_stretch_inside_avx<Factor>(in, out, w, n, hi, lo, c, residue);
    } else {
      for_each_held_sample<Factor>(out, w, n, n + kSpan, step);
    }
#else
    for_each_held_sample<Factor>(out, w, n, n + kSpan, step);
#endif
    const int stretch = (n - begin) / kSpan;
    unsettled |= stretch < 64 ? uint64_t{1} << stretch : kEveryStretch;
    n += kSpan;
  }
  if (n < end) {
    for_each_held_sample<Factor>(out, w, n, end, step);
    const int stretch = (n - begin) / kSpan;
    unsettled |= stretch < 64 ? uint64_t{1} << stretch : kEveryStretch;
  }
  return unsettled;
}

}  // namespace

void clip_with_memory(float* x, const float* w, int n, int factor, BlockPart part, const MemoryClip& clip,
                      ClipFactors factors, float* residue) {
  if (factor != 1 && factor != 4) return;
  // The block-rate kernel always covers the whole block.
  if (factor == 1) {
    clip_with_memory_into(x, x, w, n, clip, factors, residue);
    return;
  }
  if (!clip.strict && !clip.force && factors.unity()) {
    clip_reflect(x, w, n, factor, clip.level, clip.floor);
    return;
  }
  const SampleRange range = part_range(part, n);
  clip_memory_range<4>(x, x, w, range.begin, range.end, clip, factors, residue);
}

uint64_t clip_with_memory_into(const float* in, float* out, const float* w, int n, const MemoryClip& clip,
                               ClipFactors factors, float* residue) {
  if (clip.block_sum) {
    if (in != out) std::copy(in, in + n, out);
    clip_block_sum(out, w, n, clip.level, factors);
    return kEveryStretch;
  }
  if (!clip.strict && !clip.force && factors.unity()) return reflect_to_envelope(in, out, w, n, clip.level, clip.floor);
  const uint64_t unsettled = clip_memory_range<1>(in, out, w, 0, n, clip, factors, residue);
  return n > 64 * kStretchSamples ? kEveryStretch : unsettled;
}

namespace {

constexpr int kLevelSegment = 25;

// The level table's weights within a segment: t = 0.04 j and 1 - t.
struct SegmentWeights {
  float t[kLevelSegment];
  float rest[kLevelSegment];
};

// Sample j of a segment whose level runs from `from` to `to`.
[[gnu::always_inline]] inline void limit_segment_sample(float* x, const float* w, int j, float from, float to,
                                                        const SegmentWeights& weights) {
  const float level = from * weights.rest[j] + to * weights.t[j];
  x[j] = std::max(-level * w[j], std::min(level * w[j], x[j]));
}

#if defined(__x86_64__) || defined(__i386__)
// Segments 1 .. last from sample 37 on, the first 24 samples of each eight
// a vector with the plain step's float operations: the level interpolated
// as the plain loop does it, then std::min and std::max with their operands
// in its order.
[[gnu::target("avx")]] void limit_segments_avx(float* x, const float* w, const float* levels, int last,
                                                const SegmentWeights& weights) {
  const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
  for (int m = 1; m <= last; ++m) {
    float* xs = x + kLevelSegment * m + 12;
    const float* ws = w + kLevelSegment * m + 12;
    const __m256 a = _mm256_set1_ps(levels[m]);
    const __m256 b = _mm256_set1_ps(levels[m + 1]);
    int j = 0;
    for (; j + 8 <= kLevelSegment; j += 8) {
      const __m256 level = _mm256_add_ps(_mm256_mul_ps(a, _mm256_loadu_ps(weights.rest + j)),
                                         _mm256_mul_ps(b, _mm256_loadu_ps(weights.t + j)));
      const __m256 v = _mm256_loadu_ps(ws + j);
      const __m256 clipped = _mm256_min_ps(_mm256_loadu_ps(xs + j), _mm256_mul_ps(level, v));
      _mm256_storeu_ps(xs + j, _mm256_max_ps(clipped, _mm256_mul_ps(_mm256_xor_ps(level, sign), v)));
    }
    for (; j < kLevelSegment; ++j) limit_segment_sample(xs, ws, j, levels[m], levels[m + 1], weights);
  }
}
#endif

}  // namespace

void limit_to_level_table(float* x, int n, const float* levels, const float* w) {
  auto limit = [&](int j, float level) { x[j] = std::max(-level * w[j], std::min(level * w[j], x[j])); };
  for (int j = 0; j < std::min(12, n); ++j) limit(j, levels[0]);
  SegmentWeights weights;
  for (int j = 0; j < kLevelSegment; ++j) {
    weights.t[j] = 0.04f * static_cast<float>(j);
    weights.rest[j] = 1.0f - weights.t[j];
  }
  const int last = n / kLevelSegment - 3;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) {
    limit_segments_avx(x, w, levels, last, weights);
    return;
  }
#endif
  for (int m = 1; m <= last; ++m) {
    const int start = kLevelSegment * m + 12;
    for (int j = 0; j < kLevelSegment; ++j) {
      limit_segment_sample(x + start, w + start, j, levels[m], levels[m + 1], weights);
    }
  }
}

uint64_t clip_to_envelope(const float* in, float* out, const float* env, int n, float level, ClipFactors factors) {
  const float hi = level * factors.pos;
  const float lo = level * factors.neg;
  return envelope_steps(in, out, env, n, EnvelopeClip{hi, -lo});
}

}  // namespace kalvora
