#include "dsp/clipper/bin_magnitude_clip.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/avx512_lanes.h"
#include "platform/vector_width.h"

namespace kalvora {
namespace {

// Bins per pass of the magnitude clip, whose magnitudes sit in a stack buffer.
constexpr int kClipChunkBins = 256;

#if defined(__x86_64__) || defined(__i386__)
// Eight bins a vector with each bin's two floats side by side: the squares of
// a pair summed with the pair swapped (a + b and b + a round alike) give both
// floats their bin's magnitude; then clip_float's steps, lane by lane. Returns
// the bins it did.
//
// A lane whose summed squares are at most its ceiling squared less 2^-10 of
// it (the ceiling not negative) cannot have a rounded root over the ceiling:
// the roundings of the square and of the root are far smaller. Where every
// lane is such, the vector is left as it is without the root.
[[gnu::target("avx512f")]] int clip_bins_avx512(float* spectrum, const float* limits, int bins, float limit) {
  const __m512 limit16 = _mm512_set1_ps(limit);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 margin = _mm512_set1_ps(1.0f - 1.0f / 1024.0f);
  const __m512 zero = _mm512_setzero_ps();
  int b = 0;
  for (; b + 8 <= bins; b += 8) {
    const __m512 x = _mm512_loadu_ps(spectrum + 2 * b);
    const __m512 squares = _mm512_mul_ps(x, x);
    const __m512 sum = _mm512_add_ps(squares, swap_pairs(squares));
    const __m512 ceiling = _mm512_mul_ps(limit16, _mm512_loadu_ps(limits + 2 * b));
    const __mmask16 clear =
        _mm512_cmp_ps_mask(sum, _mm512_mul_ps(_mm512_mul_ps(ceiling, ceiling), margin), _CMP_LE_OQ) &
        _mm512_cmp_ps_mask(ceiling, zero, _CMP_GE_OQ);
    if (clear == 0xffff) continue;
    const __m512 m = sqrt_lanes(sum);
    const __mmask16 over = _mm512_cmp_ps_mask(m, ceiling, _CMP_GT_OQ);
    // No lane over its ceiling: every gain is 1 and the floats stay. (Times 1
    // a denormal is flushed; left in place, every later step reads it as
    // zero under the same flags, so the output keeps its bits.)
    if (over == 0) continue;
    __m512 divisor = _mm512_mask_blend_ps(over, one, m);
    // Opaque to the optimiser: clang sees that only lanes over the ceiling
    // are kept and divides by m in all of them, silent ones included.
    asm("" : "+v"(divisor));
    const __m512 gain = _mm512_mask_blend_ps(over, one, _mm512_div_ps(ceiling, divisor));
    _mm512_storeu_ps(spectrum + 2 * b, _mm512_mul_ps(x, gain));
  }
  return b;
}

// Four bins a vector, as above, but always through the root: at this width
// the check that skips it costs more instructions than the root it saves.
[[gnu::target("avx")]] int clip_bins_avx(float* spectrum, const float* limits, int bins, float limit) {
  const __m256 limit8 = _mm256_set1_ps(limit);
  const __m256 one = _mm256_set1_ps(1.0f);
  int b = 0;
  for (; b + 4 <= bins; b += 4) {
    const __m256 x = _mm256_loadu_ps(spectrum + 2 * b);
    const __m256 squares = _mm256_mul_ps(x, x);
    const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(squares, _mm256_permute_ps(squares, _MM_SHUFFLE(2, 3, 0, 1))));
    const __m256 ceiling = _mm256_mul_ps(limit8, _mm256_loadu_ps(limits + 2 * b));
    // Selections by and/or: GCC takes blendv apart into scalar branches.
    const __m256 over = _mm256_cmp_ps(m, ceiling, _CMP_GT_OQ);
    if (_mm256_movemask_ps(over) == 0) continue;  // as above
    __m256 divisor = _mm256_or_ps(_mm256_and_ps(over, m), _mm256_andnot_ps(over, one));
    asm("" : "+x"(divisor));  // as above
    const __m256 gain = _mm256_or_ps(_mm256_and_ps(over, _mm256_div_ps(ceiling, divisor)), _mm256_andnot_ps(over, one));
    _mm256_storeu_ps(spectrum + 2 * b, _mm256_mul_ps(x, gain));
  }
  return b;
}
#endif

// Scales bins [0, bins) of spectrum so that each float stays under limit x
// its own ceiling, the gain from the bin's magnitude before the call.
void clip_bin_magnitudes(float* spectrum, const float* limits, int bins, float limit) {
  int done = 0;
#if defined(__x86_64__) || defined(__i386__)
  const int width = vector_width();
  if (width >= 512) done = clip_bins_avx512(spectrum, limits, bins, limit);
  if (width >= 256) done += clip_bins_avx(spectrum + 2 * done, limits + 2 * done, bins - done, limit);
#endif
  spectrum += 2 * done;
  limits += 2 * done;
  bins -= done;
  for (int first = 0; first < bins; first += kClipChunkBins) {
    const int count = std::min(kClipChunkBins, bins - first);
    float* x = spectrum + 2 * first;
    const float* bounds = limits + 2 * first;
    float m[kClipChunkBins];
    for (int b = 0; b < count; ++b) m[b] = std::sqrt(x[2 * b] * x[2 * b] + x[2 * b + 1] * x[2 * b + 1]);
    for (int b = 0; b < count; ++b) {
      x[2 * b] = clip_float(x[2 * b], m[b], limit * bounds[2 * b]);
      x[2 * b + 1] = clip_float(x[2 * b + 1], m[b], limit * bounds[2 * b + 1]);
    }
  }
}

int trunc_bin(float hz, int n, float fs) { return static_cast<int>(hz * static_cast<float>(n) / fs); }

// Where one segment's ramps head: over the flagged bins of its neighbourhood
// (weights e x kernel), the largest limit less magnitude, and magnitude over
// limit at the first of its largest limits (1 when no limit is above 0).
void neighbourhood_target(const float* M, const float* second_limits, const uint8_t* tone_flags,
                          const float* kernel, int centre, int K, float e, float& ratio, float& headroom) {
  float target_headroom = 0.0f;
  float target_ratio = 1.0f;
  float largest_limit = 0.0f;
  for (int i = centre - K; i <= centre + K; ++i) {
    if (!tone_flags[i]) continue;
    const float w = e * kernel[i - centre];
    const float wm = M[i] * w;
    const float wl = second_limits[i] * w;
    target_headroom = std::max(target_headroom, wl - wm);
    if (wl > largest_limit) {
      largest_limit = wl;
      target_ratio = wm / wl;
    }
  }
  ratio = target_ratio;
  headroom = target_headroom;
}

// Bin k under its ramps: over its second limit L (every bin is over a limit
// of 0, without a division by it) and below a ratio of 1, it is pulled down
// toward L less the headroom.
// A tone's own bins are left to it: a pull that varies across a tone's main
// lobe reshapes each windowed block's copy of the tone, and the overlap's sum
// of the blocks, each holding the tone at another phase, then moves its level
// at the block rate. The reach covers the window's main lobe and the tone's
// offset from its flagged bin (narrow neighbourhoods take less).
constexpr int kToneReach = 3;

inline void pull_down_bin(float* spectrum, float m, float limit, float ratio, float headroom, int k) {
  const bool over = limit == 0.0f || 1.01f * ratio < m / limit;
  if (over && ratio < 1.0f) {
    const float x = std::max(0.0f, std::min(headroom, limit - ratio * limit));
    const float g = std::min(1.0f, (limit - x) / m);
    spectrum[2 * k] *= g;
    spectrum[2 * k + 1] *= g;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// pull_down_bin for bins first .. last - 1, eight bins a vector: the tests and
// gains in lanes with the plain steps (max_ps(t, 0) is std::max(0, t),
// min_ps(b, a) std::min(a, b)), a limit of 0 divided into as 1; the few bins
// pulled down are then scaled one by one, as the plain loop scales them.
// Returns the bin it stopped at.
[[gnu::target("avx")]] int pull_down_avx(float* spectrum, const float* M, const float* limits, const float* ratios,
                                         const float* headrooms, const uint8_t* tone_bins, int first, int last) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 margin = _mm256_set1_ps(1.01f);
  int k = first;
  for (; k + 8 <= last; k += 8) {
    const __m256 m = _mm256_loadu_ps(M + k);
    const __m256 limit = _mm256_loadu_ps(limits + k);
    const __m256 ratio = _mm256_loadu_ps(ratios + k);
    const __m256 silent = _mm256_cmp_ps(limit, zero, _CMP_EQ_OQ);
    __m256 divisor = _mm256_or_ps(_mm256_andnot_ps(silent, limit), _mm256_and_ps(silent, one));
    asm("" : "+x"(divisor));
    const __m256 over =
        _mm256_or_ps(silent, _mm256_cmp_ps(_mm256_mul_ps(margin, ratio), _mm256_div_ps(m, divisor), _CMP_LT_OQ));
    const __m256 pulled = _mm256_and_ps(over, _mm256_cmp_ps(ratio, one, _CMP_LT_OQ));
    const int mask = _mm256_movemask_ps(pulled);
    if (mask == 0) continue;
    const __m256 x = _mm256_max_ps(
        _mm256_min_ps(_mm256_sub_ps(limit, _mm256_mul_ps(ratio, limit)), _mm256_loadu_ps(headrooms + k)), zero);
    const __m256 g = _mm256_min_ps(_mm256_div_ps(_mm256_sub_ps(limit, x), m), one);
    alignas(32) float gains[8];
    _mm256_store_ps(gains, g);
    for (int j = 0; j < 8; ++j) {
      if (!(mask & (1 << j)) || tone_bins[k + j]) continue;
      spectrum[2 * (k + j)] *= gains[j];
      spectrum[2 * (k + j) + 1] *= gains[j];
    }
  }
  return k;
}

// neighbourhood_target of eight segments one bin apart (centres first ..
// first + 7), one a lane: each lane takes the plain loop's steps over the
// neighbours in its order. max(d, headroom) keeps headroom where d is NaN as
// std::max(headroom, d) does; the ratio is the quotient of the values kept at
// the last larger limit, the quotient the plain loop takes there.
[[gnu::target("avx")]] void neighbourhood_targets_avx(const float* M, const float* second_limits,
                                                      const uint32_t* flag_masks, const float* kernel, int first,
                                                      int K, const float* weights, float* ratios,
                                                      float* headrooms) {
  const __m256 e = _mm256_loadu_ps(weights);
  const __m256 one = _mm256_set1_ps(1.0f);
  __m256 headroom = _mm256_setzero_ps();
  __m256 largest = _mm256_setzero_ps();
  __m256 kept_wm = _mm256_setzero_ps();
  __m256 found = _mm256_setzero_ps();
  for (int j = -K; j <= K; ++j) {
    const int i = first + j;
    const __m256 flagged = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(flag_masks + i)));
    const __m256 w = _mm256_mul_ps(e, _mm256_set1_ps(kernel[j]));
    const __m256 wm = _mm256_mul_ps(_mm256_loadu_ps(M + i), w);
    const __m256 wl = _mm256_mul_ps(_mm256_loadu_ps(second_limits + i), w);
    const __m256 raised = _mm256_max_ps(_mm256_sub_ps(wl, wm), headroom);
    headroom = _mm256_or_ps(_mm256_and_ps(flagged, raised), _mm256_andnot_ps(flagged, headroom));
    const __m256 larger = _mm256_and_ps(flagged, _mm256_cmp_ps(wl, largest, _CMP_GT_OQ));
    largest = _mm256_or_ps(_mm256_and_ps(larger, wl), _mm256_andnot_ps(larger, largest));
    kept_wm = _mm256_or_ps(_mm256_and_ps(larger, wm), _mm256_andnot_ps(larger, kept_wm));
    found = _mm256_or_ps(found, larger);
  }
  // Lanes without a limit divide 1 by 1, so none raises a 0 / 0.
  __m256 divisor = _mm256_or_ps(_mm256_and_ps(found, largest), _mm256_andnot_ps(found, one));
  asm("" : "+x"(divisor));
  const __m256 quotient = _mm256_div_ps(_mm256_or_ps(_mm256_and_ps(found, kept_wm), _mm256_andnot_ps(found, one)),
                                        divisor);
  _mm256_storeu_ps(ratios, _mm256_or_ps(_mm256_and_ps(found, quotient), _mm256_andnot_ps(found, one)));
  _mm256_storeu_ps(headrooms, headroom);
}
#endif

}  // namespace

BinMagnitudeClipper::BinMagnitudeClipper()
    : kernel_(2 * kMaxKernelWidth + 1, 0.0f),
      magnitudes_(kMaxSize / 2 + 2 * kMaxKernelWidth + 2, 0.0f),
      flag_masks_(kMaxSize / 2 + 1, 0u),
      tone_bins_(kMaxSize / 2 + 1, 0),
      segment_weights_(kMaxSize / 2 + 1, 0.0f),
      target_ratios_(kMaxSize / 2 + 1, 0.0f),
      target_headrooms_(kMaxSize / 2 + 1, 0.0f),
      ramp_ratios_(kMaxSize / 2 + 1, 0.0f),
      ramp_headrooms_(kMaxSize / 2 + 1, 0.0f) {}

void BinMagnitudeClipper::clip(float* spectrum, const float* limits, const float* second_limits,
                               const uint8_t* tone_flags, int n, float limit, bool keep_dc,
                               const BinClipGeometry& geometry) {
  n = std::clamp(n, 2, kMaxSize);
  const float dc = spectrum[0];
  clip_bin_magnitudes(spectrum, limits, n / 2 + 1, limit);
  if (keep_dc) spectrum[0] = dc;
  if (second_limits && tone_flags) neighbourhood_step(spectrum, second_limits, tone_flags, n, geometry);
}

void BinMagnitudeClipper::neighbourhood_step(float* spectrum, const float* second_limits,
                                             const uint8_t* tone_flags, int n, const BinClipGeometry& geometry) {
  const float fs = geometry.fs;
  if (!(fs > 0.0f) || !(geometry.smooth_width >= 1.0f)) return;
  const float rounded = std::trunc(200.0f * static_cast<float>(geometry.channel_size) / fs + 0.5f);
  const float width = std::min({static_cast<float>(kMaxKernelWidth), rounded, geometry.smooth_width});
  if (!(width >= 1.0f)) return;
  const int K = static_cast<int>(width);
  const int H = std::max(1, K / 2);

  const int b150 = std::max(trunc_bin(150.0f, n, fs), K);
  const int b350 = std::max(trunc_bin(350.0f, n, fs), K);
  const int top = n / 2 - K - H;
  const int b3500 = std::min(trunc_bin(3500.0f, n, fs), top);
  const int b4500 = std::min(trunc_bin(4500.0f, n, fs), top);

  if (K != kernel_width_) {
    kernel_width_ = K;
    for (int j = -K; j <= K; ++j) {
      const float x = std::min(1.0f, 1.25f * static_cast<float>(K + 1 - std::abs(j)) / static_cast<float>(K));
      kernel_[j + kMaxKernelWidth] = std::sin(1.57f * x);
    }
  }
  if (b4500 <= b150) return;

  // Neighbourhoods of the last segments reach up to H - 2 bins past the
  // measured range; those positions read as 0.
  float* M = magnitudes_.data();
  const int measured = K + b4500;
  for (int i = 0; i < measured; ++i) {
    M[i] = std::sqrt(spectrum[2 * i] * spectrum[2 * i] + spectrum[2 * i + 1] * spectrum[2 * i + 1]) + 1e-8f;
  }
  std::fill(M + measured, M + measured + H + 1, 0.0f);

  const float* kernel = kernel_.data() + kMaxKernelWidth;
  // Every segment's targets first: segment s starts at bin b150 + s H and
  // centres its neighbourhood H - 1 bins on.
  const int segments = (b4500 - b150 + H - 1) / H;
  float* weights = segment_weights_.data();
  float* ratios = target_ratios_.data();
  float* headrooms = target_headrooms_.data();
  // 1 from 350 Hz to 3.5 kHz; ramps below and above.
  std::fill(weights, weights + segments, 1.0f);
  for (int i = 0; i < segments && b150 + i * H < b350; ++i) {
    const int k = b150 + i * H;
    if (k <= b3500) weights[i] = static_cast<float>(k + H - b150) / static_cast<float>(b350 - b150);
  }
  for (int i = segments - 1; i >= 0 && b150 + i * H > b3500; --i) {
    const int k = b150 + i * H;
    weights[i] = static_cast<float>(b4500 - H + 1 - k) / static_cast<float>(b4500 - b3500);
  }
  int seg = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Segments one bin long sit side by side: eight of them a vector.
  if (H == 1 && segments >= 8 && vector_width() >= 256) {
    uint32_t* flags = flag_masks_.data();
    for (int i = b150 - K; i < b150 + segments + K; ++i) flags[i] = tone_flags[i] ? ~0u : 0u;
    for (; seg + 8 <= segments; seg += 8) {
      neighbourhood_targets_avx(M, second_limits, flags, kernel, b150 + seg, K, weights + seg, ratios + seg,
                                headrooms + seg);
    }
  }
#endif
  for (; seg < segments; ++seg) {
    neighbourhood_target(M, second_limits, tone_flags, kernel, b150 + seg * H + H - 1, K, weights[seg], ratios[seg],
                         headrooms[seg]);
  }

  // The ramps' steps divide by H; for a power of two the product by 1 / H
  // has the quotient's bits and keeps the division off the ramp's chain.
  const float h_float = static_cast<float>(H);
  const float h_inverse = 1.0f / h_float;
  const bool h_power_of_two = (H & (H - 1)) == 0;
  float ratio = 1.0f;
  float headroom = 0.0f;
  float step_ratio = 0.0f;
  float step_headroom = 0.0f;
  int counter = H;
  seg = 0;
  float* ramp_ratio = ramp_ratios_.data();
  float* ramp_headroom = ramp_headrooms_.data();
  if (H == 1) {
    // A segment a bin: every bin takes its segment's steps, by 1 / H.
    for (int k = b150; k < b4500; ++k, ++seg) {
      step_ratio = (ratios[seg] - ratio) * h_inverse;
      step_headroom = (headrooms[seg] - headroom) * h_inverse;
      ratio += step_ratio;
      headroom += step_headroom;
      ramp_ratio[k] = ratio;
      ramp_headroom[k] = headroom;
    }
  }
  for (int k = H == 1 ? b4500 : b150; k < b4500; ++k) {
    if (counter == H) {
      counter = 0;
      const float target_ratio = ratios[seg];
      const float target_headroom = headrooms[seg];
      ++seg;
      if (h_power_of_two) {
        step_ratio = (target_ratio - ratio) * h_inverse;
        step_headroom = (target_headroom - headroom) * h_inverse;
      } else {
        step_ratio = (target_ratio - ratio) / h_float;
        step_headroom = (target_headroom - headroom) / h_float;
      }
    }
    ++counter;
    ratio += step_ratio;
    headroom += step_headroom;
    ramp_ratio[k] = ratio;
    ramp_headroom[k] = headroom;
  }
  uint8_t* tone_bins = tone_bins_.data();
  std::fill(tone_bins + b150, tone_bins + b4500, uint8_t{0});
  // A neighbourhood no wider than the reach keeps the bins at its edge.
  const int reach = std::min(kToneReach, K - 1);
  for (int i = std::max(0, b150 - reach); i < std::min(b4500 + reach, n / 2 + 1); ++i) {
    if (!tone_flags[i]) continue;
    for (int j = std::max(b150, i - reach); j <= std::min(b4500 - 1, i + reach); ++j) tone_bins[j] = 1;
  }
  int k = b150;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) {
    k = pull_down_avx(spectrum, M, second_limits, ramp_ratio, ramp_headroom, tone_bins, b150, b4500);
  }
#endif
  for (; k < b4500; ++k) {
    if (!tone_bins[k]) pull_down_bin(spectrum, M[k], second_limits[k], ramp_ratio[k], ramp_headroom[k], k);
  }
}

}  // namespace kalvora
