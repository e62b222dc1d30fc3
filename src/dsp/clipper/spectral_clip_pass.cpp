#include "dsp/clipper/spectral_clip_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "stage/window.h"
#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"
#include "platform/fft_split.h"

namespace kalvora {
namespace {

// Offset of the pre-limiter window of length 2^i (i = 1 .. 12).
int prelimiter_window_offset(int i) { return (1 << i) - 2; }

// The highest frequency the window's spectrum may reach from DC (its second
// bin) for the block's mean to stand for an offset: under the lowest bass a
// high-pass lets through. 21.5 Hz at the 4096 block at 44.1 kHz.
constexpr float kWindowedDcHighestHz = 25.0f;

void make_root_window(float* window, int length, int flank) {
  make_window(window, length, flank);
  for (int i = 0; i < length; ++i) window[i] = std::sqrt(window[i]);
}

// BinMagnitudeClipper::clip without second limits (no neighbour read) as the
// bin change of the fused split pass: each float x of a bin of magnitude m
// whose ceiling (limit x its float of the limit table) is below m becomes
// x x ceiling / m, any other keeps x x 1; every width takes these steps in
// this order, as the clipper's own kernels do. Only floats over their ceiling
// are divided by m (the others by 1), so silent bins raise no 0 / 0; the
// divisor is kept opaque, so that the compiler cannot divide every lane by m.
class BinClip {
 public:
  BinClip(float limit, bool keep_dc) : limit_(limit), keep_dc_(keep_dc) {}

  void operator()(float& re, float& im, float bound_re, float bound_im) const {
    const float m = std::sqrt(re * re + im * im);
    re = clip_float(re, m, limit_ * bound_re);
    im = clip_float(im, m, limit_ * bound_im);
  }

  void dc(float& re, float& im, float bound_re, float bound_im) const {
    const float m = std::sqrt(re * re + im * im);
    if (!keep_dc_) re = clip_float(re, m, limit_ * bound_re);
    im = clip_float(im, m, limit_ * bound_im);
  }

#if defined(__SSE2__)
  void operator()(__m128& re, __m128& im, __m128 bound_re, __m128 bound_im) const {
    const __m128 limit = _mm_set1_ps(limit_);
    const __m128 m = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
    const __m128 ceiling_re = _mm_mul_ps(limit, bound_re);
    const __m128 ceiling_im = _mm_mul_ps(limit, bound_im);
    const __m128 over_re = _mm_cmpgt_ps(m, ceiling_re);
    const __m128 over_im = _mm_cmpgt_ps(m, ceiling_im);
    // No float over its ceiling: every gain is 1 (under the processing
    // thread's flags a denormal kept here reads as the zero that times 1
    // would give).
    if (_mm_movemask_ps(_mm_or_ps(over_re, over_im)) == 0) return;
    re = _mm_mul_ps(re, gain(m, ceiling_re, over_re));
    im = _mm_mul_ps(im, gain(m, ceiling_im, over_im));
  }
#endif

#if defined(__x86_64__) || defined(__i386__)
  [[gnu::target("avx")]] void operator()(__m256& re, __m256& im, __m256 bound_re, __m256 bound_im) const {
    const __m256 limit = _mm256_set1_ps(limit_);
    const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im)));
    const __m256 ceiling_re = _mm256_mul_ps(limit, bound_re);
    const __m256 ceiling_im = _mm256_mul_ps(limit, bound_im);
    const __m256 over_re = _mm256_cmp_ps(m, ceiling_re, _CMP_GT_OQ);
    const __m256 over_im = _mm256_cmp_ps(m, ceiling_im, _CMP_GT_OQ);
    if (_mm256_movemask_ps(_mm256_or_ps(over_re, over_im)) == 0) return;  // as above
    re = _mm256_mul_ps(re, gain(m, ceiling_re, over_re));
    im = _mm256_mul_ps(im, gain(m, ceiling_im, over_im));
  }

  [[gnu::target("avx512f")]] void operator()(__m512& re, __m512& im, __m512 bound_re, __m512 bound_im) const {
    const __m512 limit = _mm512_set1_ps(limit_);
    const __m512 sum = _mm512_add_ps(_mm512_mul_ps(re, re), _mm512_mul_ps(im, im));
    // The masked root with every lane set: GCC 12's plain one starts from an
    // undefined vector (-Wmaybe-uninitialized).
    const __m512 m = _mm512_mask_sqrt_ps(sum, 0xffff, sum);
    const __m512 ceiling_re = _mm512_mul_ps(limit, bound_re);
    const __m512 ceiling_im = _mm512_mul_ps(limit, bound_im);
    const __mmask16 over_re = _mm512_cmp_ps_mask(m, ceiling_re, _CMP_GT_OQ);
    const __mmask16 over_im = _mm512_cmp_ps_mask(m, ceiling_im, _CMP_GT_OQ);
    if ((over_re | over_im) == 0) return;  // as above
    re = _mm512_mul_ps(re, gain(m, ceiling_re, over_re));
    im = _mm512_mul_ps(im, gain(m, ceiling_im, over_im));
  }
#endif

 private:
#if defined(__SSE2__)
  static __m128 gain(__m128 m, __m128 ceiling, __m128 over) {
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 divisor = _mm_or_ps(_mm_and_ps(over, m), _mm_andnot_ps(over, one));
    asm("" : "+x"(divisor));
    return _mm_or_ps(_mm_and_ps(over, _mm_div_ps(ceiling, divisor)), _mm_andnot_ps(over, one));
  }
#endif

#if defined(__x86_64__) || defined(__i386__)
  [[gnu::target("avx")]] static __m256 gain(__m256 m, __m256 ceiling, __m256 over) {
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 divisor = _mm256_or_ps(_mm256_and_ps(over, m), _mm256_andnot_ps(over, one));
    asm("" : "+x"(divisor));
    return _mm256_or_ps(_mm256_and_ps(over, _mm256_div_ps(ceiling, divisor)), _mm256_andnot_ps(over, one));
  }

  [[gnu::target("avx512f")]] static __m512 gain(__m512 m, __m512 ceiling, __mmask16 over) {
    const __m512 one = _mm512_set1_ps(1.0f);
    __m512 divisor = _mm512_mask_blend_ps(over, one, m);
    asm("" : "+v"(divisor));
    return _mm512_mask_blend_ps(over, one, _mm512_div_ps(ceiling, divisor));
  }
#endif

  float limit_;
  bool keep_dc_;
};

}  // namespace

ClipPassCounts choose_clip_counts(int strictness, bool shortcuts, int order) {
  constexpr int kTwofold[] = {1, 2, 3, 3, 4, 4};
  const int q = std::clamp(strictness, 0, 20);
  ClipPassCounts c;
  c.iterations = q + 2;
  c.strict = q >= 6;
  c.iterations_2x = c.strict ? 0 : kTwofold[q];
  c.overlap_1024 = 512;
  c.overlap_256 = 128;
  if (shortcuts && (order == 10 || order == 12)) c.overlap_256 = 64;
  if (shortcuts && order == 11) c.overlap_256 = 32;
  return c;
}

SpectralClipPass::SpectralClipPass()
    : results_{AlignedFloats(alloc_filled_floats(kResultFloats, 0.0f)),
               AlignedFloats(alloc_filled_floats(kResultFloats, 0.0f))},
      clean_copy_(alloc_filled_floats(kMaxSize, 0.0f)),
      bass_protection_limits_(alloc_filled_floats(kMaxSize / 2 + 1, 0.0f)),
      tone_flags_(kMaxSize / 2 + 8, 0),
      frame_limits_256_(alloc_filled_floats(kMaxFrames * ClipLimits::kFrameStride, 0.0f)),
      frame_limits_1024_(alloc_filled_floats(kMaxFrames * ClipLimits::kFrameStride, 0.0f)),
      half_spectrum_(alloc_filled_floats(kMaxSize, 0.0f)),
      block_window_spectrum_(alloc_filled_floats(kMaxSize + 2, 0.0f)),
      frame_window_256_(256, 1.0f),
      frame_window_1024_(1024, 1.0f),
      prelimiter_windows_(prelimiter_window_offset(13), 1.0f) {}

void SpectralClipPass::reset() {
  std::fill(std::begin(block_window_key_), std::end(block_window_key_), -1.0f);
  block_window_n_ = -1;
  std::fill(std::begin(window_256_key_), std::end(window_256_key_), -1);
  std::fill(std::begin(window_1024_key_), std::end(window_1024_key_), -1);
  limits_.reset();
  bin_clipper_.reset();
}

const float* SpectralClipPass::prelimiter_window(int order) const {
  return prelimiter_windows_.data() + prelimiter_window_offset(std::clamp(order, 1, 12));
}

bool SpectralClipPass::refresh_windows(const ClipPassCounts& counts, int prelimiter_bands) {
  bool rebuilt = false;
  const int key_256[3] = {256, counts.overlap_256, prelimiter_bands};
  if (!std::equal(std::begin(key_256), std::end(key_256), window_256_key_)) {
    std::copy(std::begin(key_256), std::end(key_256), window_256_key_);
    make_root_window(frame_window_256_.data(), 256, counts.overlap_256);
    for (int i = 1; i <= 12; ++i) {
      const int length = std::min(1 << i, 4096);
      make_root_window(prelimiter_windows_.data() + prelimiter_window_offset(i), length, length / 2);
    }
    rebuilt = true;
  }
  if (window_1024_key_[0] != 1024 || window_1024_key_[1] != 512) {
    window_1024_key_[0] = 1024;
    window_1024_key_[1] = 512;
    make_root_window(frame_window_1024_.data(), 1024, 512);
    rebuilt = true;
  }
  return rebuilt;
}

// The key holds the window's sum and two of its values: a window made again
// for another geometry at the same place changes them.
void SpectralClipPass::refresh_block_window(const float* window, uint8_t* fft_work) {
  // The window's spectrum reaches two bins either side of DC. A block whose
  // second bin lies in the bass (a short block, or a high rate) has a mean
  // that is its bass, not an offset: taken out as the window times that mean
  // and put back after the clip, the bass was clipped as if it were an
  // offset, and at the 1024-sample latency the low bass came out 0.5 to
  // 0.8 dB down. Such a block keeps its DC bin alone.
  if (2.0f * fs_ > kWindowedDcHighestHz * static_cast<float>(n_)) window = nullptr;
  block_window_ = window;
  if (!window) return;
  double sum = 0.0;
  for (int i = 0; i < n_; ++i) sum += window[i];
  block_window_sum_ = static_cast<float>(sum);
  const float key[3] = {block_window_sum_, window[n_ / 4], window[n_ / 16]};
  if (block_window_n_ == n_ && std::equal(std::begin(key), std::end(key), block_window_key_)) return;
  block_window_n_ = n_;
  std::copy(std::begin(key), std::end(key), block_window_key_);
  fft_forward(window, block_window_spectrum_.get(), fft_spec(order_), fft_work);
}

// A steady offset in a windowed block is the window times that offset, whose
// spectrum is the window's own: the DC bin and its neighbours. Keeping the
// DC bin alone while the neighbours are clipped leaves the offset flat over
// the block, where the block's ends, whose window is near zero, then carry
// it whole; the next time-domain clip, at the window times its level, cuts
// it there as if it were the signal, and the blocks no longer cross-fade to
// a steady level. So the kept DC is the window times the block's mean level.
float SpectralClipPass::take_out_dc(float* x, bool spectrum) const {
  if (!block_window_ || !(block_window_sum_ > 0.0f)) return 0.0f;
  if (spectrum) {
    const float level = x[0] / block_window_sum_;
    const float* w = block_window_spectrum_.get();
    for (int i = 0; i < n_ + 2; ++i) x[i] -= level * w[i];
    return level;
  }
  float sum = 0.0f;
  for (int i = 0; i < n_; ++i) sum += x[i];
  const float level = sum / block_window_sum_;
  for (int i = 0; i < n_; ++i) x[i] -= level * block_window_[i];
  return level;
}

void SpectralClipPass::put_back_dc(float* x, float level) const {
  if (!block_window_ || level == 0.0f) return;
  for (int i = 0; i < n_; ++i) x[i] += level * block_window_[i];
}

ClipPassCounts SpectralClipPass::prepare(float* work, const float* input, const float* clean,
                                         const ClipPassSettings& s, int order, float fs, const float* excess_curve,
                                         bool& excess_rebuilt, uint8_t* fft_work, const float* window) {
  order_ = std::clamp(order, 2, kMaxOrder);
  n_ = 1 << order_;
  fs_ = fs;
  refresh_block_window(window, fft_work);
  band_levels_ = BandLevels{s.sloppy_level, s.sloppy_level, s.sloppy_level};

  std::memcpy(result(0), input, sizeof(float) * static_cast<size_t>(n_));
  std::memcpy(clean_copy_.get(), clean, sizeof(float) * static_cast<size_t>(n_));
  ClipPassCounts counts = choose_clip_counts(s.strictness, s.shortcuts, order_);
  float energy = 0.1f;
  for (int i = 0; i < n_; ++i) energy += clean[i] * clean[i];
  counts.reference_energy = energy;

  const bool rebuilt = refresh_windows(counts, s.prelimiter_bands);
  limits_.update_band_curves(s.limits, order_, fs, rebuilt);
  limits_.update_allowances(s.limits, n_, excess_curve, excess_rebuilt);

  const FftSpec* spec = fft_spec(order_);
  fft_forward(result(0), work, spec, fft_work);
  // The limits are measured as the steps clip: on the block less its DC.
  const float input_dc = s.clip_dc ? 0.0f : take_out_dc(work, true);
  const LimitFactors factors = limits_.build_block_limits(work, s.limits, order_, fs, excess_curve);
  if (input_dc != 0.0f) {
    const float* w = block_window_spectrum_.get();
    for (int i = 0; i < n_ + 2; ++i) work[i] += input_dc * w[i];
  }

  const int frame_threshold = s.small_filter_1024 ? 9 : 10;
  if (order_ > frame_threshold) {
    const float gain_256 = s.quick_mode ? 2.0f : factors.loud_highs;
    const int frames_256 =
        limits_.build_frame_limits(work, clean_copy_.get(), n_, 256, counts.overlap_256, frame_window_256_.data(),
                                   frame_limits_256_.get(), gain_256, factors, s.limits, fs, fft_work);
    // A short frame's limits, heard from the clean copy, beat with where a
    // steady tone falls in the frame, so they dip in some frames and not in
    // the next; each frame takes the largest of its own and its neighbours'.
    limits_.hold_over_neighbour_frames(frame_limits_256_.get(), frames_256, 2 * (256 / 2 + 1));
    if (order_ > 11 && !s.quick_mode) {
      limits_.build_frame_limits(work, clean_copy_.get(), n_, 1024, 512, frame_window_1024_.data(),
                                 frame_limits_1024_.get(), factors.loud_highs, factors, s.limits, fs, fft_work);
    }
  }
  bin_geometry_ = BinClipGeometry{fs, n_, s.smooth_width};
  return counts;
}

void SpectralClipPass::frame_pass(float* work, int length, int overlap, const float* source, float* destination,
                                  float limit, const float* window, const float* frame_limits, uint8_t* fft_work) {
  const int order = length >= 1024 ? 10 : 8;
  length = 1 << order;
  overlap = std::clamp(overlap, 0, length - 1);
  const FftSpec* spec = fft_spec(order);
  const SplitTwiddles* split = fft_split_of(spec);
  float* half = half_spectrum_.get();
  const float inverse_scale = 1.0f / static_cast<float>(length);
  int frame = 0;
  for (int p = 0; p <= n_ - length && frame < kMaxFrames; p += length - overlap, ++frame) {
    const bool has_previous = p > 0;
    const bool has_next = p < n_ - length;
    copy_windowed(work, source + p, length, overlap, has_previous, has_next, window);
    const float* limits = frame_limits + static_cast<long>(frame) * ClipLimits::kFrameStride;
    if (split) {
      // The plans of the in-place transforms, and the clip inside the pass
      // that splits and joins the spectrum: the bits of the three apart.
      fft_forward_unsplit_spoiling(work, half, spec);
      split->split_change_join(half, half, inverse_scale, BinClip(limit, true), limits);
      fft_inverse_joined(half, work, spec);
    } else {
      fft_forward_in_place(work, spec, fft_work);
      bin_clipper_.clip(work, limits, nullptr, nullptr, length, limit, true, bin_geometry_);
      fft_inverse_in_place(work, spec, fft_work);
    }
    overlap_add_windowed(work, destination + p, length, overlap, has_previous, has_next, window);
  }
}

int SpectralClipPass::step(float* work, const ClipStepRequest& r, const ClipPassCounts& counts,
                           const ClipPassSettings& s, uint8_t* fft_work) {
  int b = r.current & 1;
  float m = 1.0f;
  if (s.cpu_load_trick && r.index >= 0) {
    if (r.index == r.iterations - 2) m = 1.05f;
    if (r.index == r.iterations - 1) m = 1.2f;
  }
  const FftSpec* spec = fft_spec(order_);
  if (r.index < r.iterations) {
    float* x = result(b);
    const bool bass_curve = r.index >= 0 && s.advanced_bass_protection && !r.plain_limits;
    const float factor = m * (1.0f + std::max(0.0f, static_cast<float>(r.index - 14) * 0.005f));
    const SplitTwiddles* split = fft_split_of(spec);
    const bool keep_dc = !s.clip_dc;
    const float dc = keep_dc ? take_out_dc(x, r.oversampled) : 0.0f;
    if (split && !r.oversampled && !bass_curve) {
      // Without the bass curve the clip reads no neighbouring bin: it runs
      // inside the pass that splits and joins the spectrum, between the plans
      // of the in-place transforms (the bits of the three apart).
      float* half = half_spectrum_.get();
      fft_forward_unsplit_spoiling(x, half, spec);
      split->split_change_join(half, half, 1.0f / static_cast<float>(n_), BinClip(factor, !s.clip_dc),
                               std::as_const(limits_).bin_limits());
      fft_inverse_joined(half, x, spec);
    } else {
      if (!r.oversampled) fft_forward_in_place(x, spec, fft_work);
      bin_clipper_.clip(x, std::as_const(limits_).bin_limits(), bass_curve ? bass_protection_limits_.get() : nullptr,
                        tone_flags_.data(), n_, factor, !s.clip_dc, bin_geometry_);
      fft_inverse_in_place(x, spec, fft_work);
    }
    put_back_dc(x, dc);
  }
  const int frame_threshold = s.small_filter_1024 ? 9 : 10;
  if (order_ > frame_threshold && r.index < r.frame_iterations) {
    const float g = m * (1.0f + std::max(0.0f, static_cast<float>(r.index - 12) * 0.01f));
    if (!s.quick_mode || r.index >= r.frame_iterations - 1) {
      frame_pass(work, 256, counts.overlap_256, result(b), result(1 - b),
                 g * (1.0f + s.time_spread_short) * (1.0f + r.frame_relief), frame_window_256_.data(),
                 frame_limits_256_.get(), fft_work);
      b = 1 - b;
    }
    const int medium_steps = std::clamp(s.medium_filtering_steps, 0, 20);
    if (order_ > 11 && !s.quick_mode && r.index >= 0 && r.index < medium_steps) {
      frame_pass(work, 1024, counts.overlap_1024, result(b), result(1 - b),
                 g * (1.0f + s.time_spread_medium) * (1.0f + r.frame_relief / 2.0f), frame_window_1024_.data(),
                 frame_limits_1024_.get(), fft_work);
      b = 1 - b;
    }
  }
  return b;
}

void SpectralClipPass::apply_band_levels(const ClipPassCounts& counts) {
  const ClipLimitCurves curves{limits_.bin_limits(),     n_, frame_limits_256_.get(), counts.overlap_256,
                               frame_limits_1024_.get(), counts.overlap_1024, ClipLimits::kFrameStride, kMaxFrames};
  kalvora::apply_band_levels(curves, band_levels_, fs_);
}

}  // namespace kalvora
