// The stereo difference limiter of the channel clipper: for FM without
// composite clipping, it holds the side signal (L - R) at 4x under what the
// mid (L + R) leaves of the multiplex, so that the stereo encoder after the
// processor cannot be overmodulated by wide or anti-phase content.

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/clipper/clip.h"
#include "dsp/common/fft_resample.h"
#include "platform/vector_width.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/sample_range.h"
#include "stage/split_jobs.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

constexpr int kLimitPasses = 7;  // six limiting passes, then one that measures
constexpr int kOversample = 4;
// Full scale at 4x: the FFT upsampling leaves a quarter of the amplitude.
constexpr float kFullScale4x = 8192.0f;
// The headroom table is 1.875 over the soft window (floor G by FFT order).
constexpr float kHeadroomScale = 1.875f;
// Where the mid takes all of the multiplex, no side is allowed; the floor
// keeps the ratios finite there.
constexpr float kSmallestAllowance = 1.0e-6f;

// The side level the mid leaves (both in units where 1.875 is a full-scale
// channel at the middle of the block).
float side_allowance(float mid, float gain) {
  const float a = std::min(mid, 2.0f) * gain * 0.990099f;
  const float shaped = a < 0.35f ? a * 0.70710677f + 0.34412062f : std::sqrt(a);
  return std::max((2.0f - 1.277f * shaped) * 0.85f, kSmallestAllowance);
}

#if defined(__x86_64__) || defined(__i386__)
// p[0] in lanes 0 to 3, p[1] in lanes 4 to 7: one table value per four 4x samples.
[[gnu::target("avx")]] inline __m256 spread_two(const float* p) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(p[0])), _mm_set1_ps(p[1]), 1);
}

// a where mask is all ones, b where it is 0. With and/or: GCC reads a blendv
// as a test of the mask's sign bits, which it has no 256-bit integer compare
// for under plain AVX and so takes apart lane by lane.
[[gnu::target("avx")]] inline __m256 select_lanes(__m256 mask, __m256 a, __m256 b) {
  return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

// limit_side_4x's steps for eight 4x samples at a time (two envelope
// points), from a `from` on a multiple of 4; returns the first sample it left.
// Each lane takes the plain loop's float steps: std::max(x, y) is
// _mm256_max_ps(y, x) and std::min(x, y) _mm256_min_ps(y, x), NaN included.
// Lanes that the plain loop would not divide or take the root of divide by 1
// and take the root of 0, so no lane raises a flag the loop would not.
[[gnu::target("avx")]] int limit_side_4x_avx(float* left, float* right, int from, int to, const float* headroom,
                                             const float* envelope, float gain, int pass, Clip::SidePass* result) {
  if (from % kOversample != 0) return from;
  const __m256 magnitude_bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 sign_bit = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 gain8 = _mm256_set1_ps(gain);
  const __m256 scale = _mm256_set1_ps(kHeadroomScale);
  const __m256 full_scale = _mm256_set1_ps(kFullScale4x);
  const bool measuring = pass == kLimitPasses - 1;
  const float power = static_cast<float>(pass - 1);
  __m256 peak = _mm256_setzero_ps();
  int over_any = 0;
  int j = from;
  for (; j + 8 <= to; j += 8) {
    const int e = j / kOversample;
    const __m256 w = _mm256_div_ps(_mm256_mul_ps(scale, spread_two(headroom + e)), full_scale);
    const __m256 l = _mm256_loadu_ps(left + j);
    const __m256 r = _mm256_loadu_ps(right + j);
    // side_allowance, lane by lane.
    const __m256 mid = _mm256_mul_ps(_mm256_and_ps(_mm256_add_ps(l, r), magnitude_bits), w);
    const __m256 a = _mm256_mul_ps(_mm256_mul_ps(_mm256_min_ps(two, mid), gain8), _mm256_set1_ps(0.990099f));
    const __m256 linear = _mm256_add_ps(_mm256_mul_ps(a, _mm256_set1_ps(0.70710677f)), _mm256_set1_ps(0.34412062f));
    const __m256 root = _mm256_sqrt_ps(_mm256_max_ps(zero, a));
    const __m256 shaped = select_lanes(_mm256_cmp_ps(a, _mm256_set1_ps(0.35f), _CMP_LT_OQ), linear, root);
    const __m256 allowed = _mm256_max_ps(
        _mm256_set1_ps(kSmallestAllowance),
        _mm256_mul_ps(_mm256_sub_ps(two, _mm256_mul_ps(_mm256_set1_ps(1.277f), shaped)), _mm256_set1_ps(0.85f)));
    const __m256 d = _mm256_and_ps(
        _mm256_mul_ps(_mm256_mul_ps(w, _mm256_mul_ps(gain8, _mm256_sub_ps(l, r))), _mm256_set1_ps(0.98039216f)),
        magnitude_bits);
    if (measuring) {
      peak = _mm256_max_ps(_mm256_div_ps(d, allowed), peak);
      continue;
    }
    const __m256 over = _mm256_cmp_ps(allowed, d, _CMP_LT_OQ);
    const int over_lanes = _mm256_movemask_ps(over);
    over_any |= over_lanes;
    __m256 ratio = _mm256_div_ps(allowed, select_lanes(over, d, one));
    if (pass >= 3 && over_lanes != 0) {
      alignas(32) float lanes[8];
      _mm256_store_ps(lanes, ratio);
      for (int i = 0; i < 8; ++i) {
        if (over_lanes & (1 << i)) lanes[i] = std::pow(lanes[i], power);
      }
      ratio = _mm256_load_ps(lanes);
    }
    const __m256 s = _mm256_add_ps(l, r);
    const __m256 diff = _mm256_mul_ps(ratio, _mm256_sub_ps(l, r));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 nl = select_lanes(over, _mm256_mul_ps(_mm256_add_ps(s, diff), half), l);
    const __m256 nr = select_lanes(over, _mm256_mul_ps(_mm256_sub_ps(s, diff), half), r);
    const __m256 c = _mm256_mul_ps(spread_two(envelope + e), full_scale);
    const __m256 negative_c = _mm256_xor_ps(c, sign_bit);
    _mm256_storeu_ps(left + j, _mm256_min_ps(c, _mm256_max_ps(negative_c, nl)));
    _mm256_storeu_ps(right + j, _mm256_min_ps(c, _mm256_max_ps(negative_c, nr)));
  }
  alignas(32) float peaks[8];
  _mm256_store_ps(peaks, peak);
  for (const float p : peaks) result->peak = std::max(result->peak, p);
  result->limited = result->limited || over_any != 0;
  return j;
}
#endif

// One pass over 4x samples [from, to) of the pair. Passes below 6 scale the
// side down to its allowance (from pass 3 on past it, ever more) and clip
// each channel to the envelope; the last pass leaves the pair alone and
// measures.
Clip::SidePass limit_side_4x(float* left, float* right, int from, int to, const float* headroom,
                             const float* envelope, float gain, int pass) {
  Clip::SidePass result;
  int first = from;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) first = limit_side_4x_avx(left, right, from, to, headroom, envelope, gain, pass, &result);
#endif
  for (int j = first; j < to; ++j) {
    const int e = j / kOversample;
    const float w = kHeadroomScale * headroom[e] / kFullScale4x;
    const float l = left[j];
    const float r = right[j];
    const float allowed = side_allowance(std::fabs(l + r) * w, gain);
    const float d = std::fabs(w * (gain * (l - r)) * 0.98039216f);
    if (pass == kLimitPasses - 1) {
      result.peak = std::max(result.peak, d / allowed);
      continue;
    }
    float nl = l;
    float nr = r;
    if (allowed < d) {
      result.limited = true;
      float ratio = allowed / d;
      if (pass >= 3) ratio = std::pow(ratio, static_cast<float>(pass - 1));
      const float s = l + r;
      const float diff = ratio * (l - r);
      nl = (s + diff) * 0.5f;
      nr = (s - diff) * 0.5f;
    }
    const float c = envelope[e] * kFullScale4x;
    left[j] = std::min(std::max(nl, -c), c);
    right[j] = std::min(std::max(nr, -c), c);
  }
  return result;
}

}  // namespace

// Each pass upsamples both channels, limits the pair at 4x and brings each
// channel back through its band pass. The channels' steps run on their lanes,
// the pair's in two halves; each sample's work is the same wherever it runs,
// and the halves' peaks and flags combine as one pass over the whole would.
void Clip::limit_stereo_difference() {
  ScratchPool* pool = context_->scratch_pool;
  const WindowMasks& masks = *context_->window_masks;
  float* copy = claim_scratch_a(pool, "Clip::multicore_output1ch_b4bravik/0");
  prepare_frame_window();
  float* left = claim_scratch_a(pool, "multicore_output1ch_0");
  float* right = claim_scratch_a(pool, "multicore_output1ch_1");
  if (copy && left && right) {
    const int32_t n = channel(0).size();
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);
    for (int c = 0; c < 2; ++c) {
      std::memcpy(plane(copy, c), plane(planes_.output, c), bytes);
    }
    std::memcpy(left, plane(planes_.output, 0), bytes);
    std::memcpy(right, plane(planes_.output, 1), bytes);
    // A gain that is not a number measures nothing, as a gain of 0 does.
    side_call_ = SideLimitCall{{left, right}, copy, masks.inverse_soft_window, masks.input_window,
                               finite_or(stereo_limit_gain, 0.0f), n, -1, {}};
    float peak = 0.0f;
    bool limited = false;
    auto run_lanes = [this](Lanes lanes, auto&& step) {
      lanes_ = lanes;
      run_split_channels(split_jobs, job, 2, use_workers != 0, step);
      lanes_ = Lanes::none;
    };
    for (int pass = 0; pass <= kLimitPasses; ++pass) {
      // A channel finishes the pass before and starts this one in one step.
      side_call_.pass = pass;
      run_lanes(Lanes::side_limit_channels, [this](int32_t c) { side_limit_channel_step(c); });
      if (pass == kLimitPasses) break;
      run_lanes(Lanes::side_limit_pair, [this](int32_t half) { side_limit_pair_step(half); });
      for (const SidePass& p : side_call_.halves) {
        peak = std::max(peak, p.peak);
        limited = limited || p.limited;
      }
    }
    // What the passes could not bring under the allowance is taken off the
    // side as a whole. A pair that was limited is written even when the
    // passes succeeded; one that needed nothing keeps the clipper's output.
    if (0.985f * peak > 1.0f || limited) {
      const float r = 0.985f * peak > 1.0f ? 1.0f / (0.985f * peak) : 1.0f;
      float* out_left = plane(planes_.output, 0);
      float* out_right = plane(planes_.output, 1);
      for (int32_t j = 0; j < n; ++j) {
        const float s = left[j] + right[j];
        const float d = r * (left[j] - right[j]);
        out_left[j] = (s + d) * 0.5f;
        out_right[j] = (s - d) * 0.5f;
      }
    }
    side_call_ = SideLimitCall{};
  }
  release_scratch_a(pool, right);
  release_scratch_a(pool, left);
  release_scratch_a(pool, copy);
}

void Clip::side_limit_channel_step(int32_t c) {
  ClipChannel& ch = channel(c);
  float* x = side_call_.x[c];
  const int pass = side_call_.pass;
  if (pass == 0) {
    std::memcpy(ch.limit_reference(), plane(side_call_.copy, c), sizeof(float) * static_cast<size_t>(side_call_.n));
  } else {
    downsample_in_place(x, kOversample, ch.order(), false, ch.fft_work_buffer());
    // The first band pass builds its ceilings from the reference and leaves
    // the reference's spectrum, which every later pass reuses.
    BandPassLimits limits{false, 1.0f, 1.0f};
    limits.reference_is_spectrum = pass > 1;
    ch.spectral_band_pass(x, ch.limit_reference(), frame_window_.data(), limits, pass == 1);
  }
  if (pass < kLimitPasses) upsample_in_place(x, kOversample, ch.order(), ch.fft_work_buffer());
}

void Clip::side_limit_pair_step(int32_t half) {
  const int samples = kOversample * side_call_.n;
  const int from = half == 0 ? 0 : samples / 2;
  const int to = half == 0 ? samples / 2 : samples;
  side_call_.halves[half & 1] = limit_side_4x(side_call_.x[0], side_call_.x[1], from, to, side_call_.headroom,
                                              side_call_.envelope, side_call_.gain, side_call_.pass);
}

}  // namespace kalvora
