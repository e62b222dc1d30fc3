#include "dsp/clipper/airy_highs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/vector_width.h"
#include "stage/float_index.h"

namespace kalvora {
namespace {

using AiryHistogram = std::array<int, 33>;

// (i / 32) x scale for the smallest histogram entry i at which the running
// total reaches `target`; 0 when it never does.
float histogram_point(const AiryHistogram& histogram, int target, float scale) {
  int total = 0;
  for (int i = 0; i <= 32; ++i) {
    total += histogram[i];
    if (total >= target) return static_cast<float>(i) / 32.0f * scale;
  }
  return 0.0f;
}

struct AiryAmount {
  float amount;
  float ceiling;
};

AiryAmount amount_for(int end, const AiryHighsSettings& s) {
  const float airy_short = std::max(0.0f, s.airy_short);
  const float airy_long = std::max(0.0f, s.airy_long);
  if (end >= 2048) return {airy_long, std::sqrt(airy_long / 2.0f)};
  if (end == 512) return {8.0f * airy_short, std::sqrt(airy_short / 2.0f)};
  if (end == 128) return {12.0f * airy_short, std::sqrt(airy_short)};
  return {0.0f, 1.0f};
}

// A segment's entries go into its histogram this many at a time.
constexpr int kEntryChunk = 64;

// float_index(x x 32 / peak + 0.5, 0, 32, 32) of each float: the plain loop's
// product, quotient and sum, then NaN and values from 32 up to 32, values up
// to 0 to 0, and the rest truncated. Each returns the floats it did.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] int entry_bins_avx512(const float* o, int count, float peak, int32_t* bins) {
  const __m512 scale = _mm512_set1_ps(32.0f);
  const __m512 divisor = _mm512_set1_ps(peak);
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512 top = _mm512_set1_ps(32.0f);
  const __m512 zero = _mm512_setzero_ps();
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512 entry = _mm512_add_ps(_mm512_div_ps(_mm512_mul_ps(_mm512_loadu_ps(o + i), scale), divisor), half);
    const __mmask16 below_top = _mm512_cmp_ps_mask(entry, top, _CMP_LT_OQ);
    const __mmask16 inside = below_top & _mm512_cmp_ps_mask(entry, zero, _CMP_GT_OQ);
    const __m512 limited = _mm512_mask_blend_ps(inside, _mm512_mask_blend_ps(below_top, top, zero), entry);
    // The zero-masked conversion with every lane set: GCC 12's plain one
    // starts from an undefined vector (-Wmaybe-uninitialized).
    _mm512_storeu_si512(bins + i, _mm512_maskz_cvttps_epi32(0xffff, limited));
  }
  return i;
}

[[gnu::target("avx")]] int entry_bins_avx(const float* o, int count, float peak, int32_t* bins) {
  const __m256 scale = _mm256_set1_ps(32.0f);
  const __m256 divisor = _mm256_set1_ps(peak);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 top = _mm256_set1_ps(32.0f);
  const __m256 zero = _mm256_setzero_ps();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 entry = _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(_mm256_loadu_ps(o + i), scale), divisor), half);
    const __m256 inside =
        _mm256_and_ps(_mm256_cmp_ps(entry, top, _CMP_LT_OQ), _mm256_cmp_ps(entry, zero, _CMP_GT_OQ));
    const __m256 high = _mm256_cmp_ps(entry, top, _CMP_NLT_UQ);  // NaN too
    const __m256 limited = _mm256_or_ps(_mm256_and_ps(inside, entry), _mm256_and_ps(high, top));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i), _mm256_cvttps_epi32(limited));
  }
  return i;
}

// The running max from 1 of the plain loop: a NaN float keeps the max, as
// std::max(peak, NaN) does, and the max of the lanes is the max of them all.
[[gnu::target("avx")]] float peak_avx(const float* o, int count, int& done) {
  __m256 peak8 = _mm256_set1_ps(1.0f);
  int i = 0;
  for (; i + 8 <= count; i += 8) peak8 = _mm256_max_ps(_mm256_loadu_ps(o + i), peak8);
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, peak8);
  float peak = 1.0f;
  for (const float v : lanes) peak = std::max(peak, v);
  done = i;
  return peak;
}
#endif

// max(1, o[0 .. count - 1]), NaN floats passed over.
float segment_peak(const float* o, int count) {
  float peak = 1.0f;
  int i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) peak = peak_avx(o, count, i);
#endif
  for (; i < count; ++i) peak = std::max(peak, o[i]);
  return peak;
}

// Counts each of o[0 .. count - 1] in its entry of the histogram.
void add_entries(AiryHistogram& histogram, const float* o, int count, float peak) {
#if defined(__x86_64__) || defined(__i386__)
  const int width = vector_width();
#endif
  for (int first = 0; first < count; first += kEntryChunk) {
    const int n = std::min(kEntryChunk, count - first);
    const float* x = o + first;
    int32_t bins[kEntryChunk];
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (width >= 512) i = entry_bins_avx512(x, n, peak, bins);
    if (width >= 256) i += entry_bins_avx(x + i, n - i, peak, bins + i);
#endif
    for (; i < n; ++i) bins[i] = float_index(x[i] * 32.0f / peak + 0.5f, 0, 32, 32);
    for (i = 0; i < n; ++i) ++histogram[bins[i]];
  }
}

}  // namespace

AiryHighsLift::AiryHighsLift() : entry_(kMaxEnd + 1, 0.0f), levels_(kMaxSegments, 0.0f) {}

int AiryHighsLift::measure_segments(int start, int end, float tone_sensitivity) {
  const float* o = entry_.data();
  const int jstep = start / 4;
  int j = start;
  int count = 0;
  do {
    const int lo = 3 * j / 4;
    const int hi = std::min(4 * j / 3, end);
    const int m = hi - lo;
    const float peak = segment_peak(o + lo, hi - lo + 1);
    AiryHistogram histogram{};
    add_entries(histogram, o + lo, hi - lo + 1, peak);
    const float p = histogram_point(histogram, m / 5, peak);
    levels_[count] = std::max(0.0f, p - 0.2f * tone_sensitivity * std::max(0.0f, peak - 8.0f * p));
    ++count;
    j += jstep + count;
  } while (j <= end && count < kMaxSegments);
  return count;
}

void AiryHighsLift::smooth_levels(int count) {
  float* levels = levels_.data();
  const float largest = *std::max_element(levels, levels + count);
  if (!(largest > 0.0f)) return;
  int big = 0;
  AiryHistogram histogram{};
  for (int i = 0; i < count; ++i) {
    if (levels[i] > 1.0f) {
      ++big;
      // An infinite level over an infinite largest one is NaN: the top bin.
      ++histogram[float_index(levels[i] / largest * 32.0f + 0.5f, 0, 32, 32)];
    }
  }
  const float median = histogram_point(histogram, big / 2, largest);

  // From the second loud segment downward no segment exceeds the one above
  // (or the median); the lowest four rise by at most 25 % per segment.
  int loud = 0;
  float cap = 0.0f;
  for (int idx = count - 1; idx >= 0; --idx) {
    float v = levels[idx];
    if (v > 1.0f) {
      ++loud;
      if (loud == 2) cap = std::max(v, median);
    }
    if (idx < 4 && idx + 1 < count) v = std::min(v, 1.25f * levels[idx + 1]);
    if (loud >= 2) {
      v = std::min(v, cap);
      cap = std::max(v, median);
    }
    levels[idx] = v;
  }
  const float lowest[3] = {0.25f, 0.5f, 0.75f};
  for (int i = 0; i < std::min(3, count); ++i) levels[i] *= lowest[i];
  for (int i = 1; i + 1 < count; ++i) levels[i] = std::min(levels[i], std::max(levels[i - 1], levels[i + 1]));
}

void AiryHighsLift::lift(int start, int end, float ramp_step, int width, float* curve, float multiplier,
                         const AiryHighsSettings& settings) {
  end = std::min(end, kMaxEnd);
  start = std::clamp(start, 0, end);
  const AiryAmount shape = amount_for(end, settings);
  float amount = shape.amount * multiplier;
  if (!(amount != 0.0f) || end <= 0) return;

  float* o = entry_.data();
  for (int k = 0; k <= end; ++k) o[k] = curve[2 * k];

  // No lift while the limits above 4 kHz are quiet.
  const float top = static_cast<float>(end) * 8000.0f / std::max(8000.0f, settings.fs);
  const int s = (float_index(top, 0, end) + 7) & ~7;
  if (s < end) {
    float sum = 0.0f;
    for (int k = s; k < end; ++k) sum += o[k];
    const float mean = sum / static_cast<float>(end - s);
    amount *= std::clamp(0.0002f * mean - 1.0f, 0.0f, 1.0f);
  }
  if (!(amount >= 0.01f)) return;

  const int count = measure_segments(start, end, settings.tone_sensitivity);
  smooth_levels(count);

  const bool wide = width >= 8;
  width = wide ? 8 : 2;  // the neighbours read reach width - 5 or width - 1 bins
  const int k0 = std::max(start, width);
  const int k1 = end - width;
  float r = 0.0f;
  int seglen = start / 4 + 1;
  int pos = 0;
  int idx = 0;
  for (int k = k0; k <= k1; ++k) {
    r = std::min(1.0f, r + ramp_step);
    const float t = static_cast<float>(pos) / static_cast<float>(seglen);
    const float cur = levels_[idx];
    const float next = levels_[std::min(idx + 1, count - 1)];
    if (++pos == seglen) {
      idx = std::min(idx + 1, count - 1);
      ++seglen;
      pos = 0;
    }
    const float lev = (cur + t * (next - cur)) * amount;
    float q = std::max(std::min(lev, o[k]), (wide ? 0.9238795f : 0.70710677f) * std::min(lev, std::max(o[k - 1], o[k + 1])));
    if (wide) {
      q = std::max(q, 0.70710677f * std::min(lev, std::max(o[k - 2], o[k + 2])));
      q = std::max(q, 0.38268343f * std::min(lev, std::max(o[k - 3], o[k + 3])));
    }
    const float lifted = std::min((1.0f + shape.ceiling * r) * o[k], std::max(o[k], r * q));
    curve[2 * k] = lifted;
    curve[2 * k + 1] = lifted;
  }
}

}  // namespace kalvora
