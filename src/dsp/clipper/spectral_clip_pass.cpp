#include "dsp/clipper/spectral_clip_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "stage/window.h"
#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

// Offset of the pre-limiter window of length 2^i (i = 1 .. 12).
int prelimiter_window_offset(int i) { return (1 << i) - 2; }

void make_root_window(float* window, int length, int flank) {
  make_window(window, length, flank);
  for (int i = 0; i < length; ++i) window[i] = std::sqrt(window[i]);
}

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
      frame_window_256_(256, 1.0f),
      frame_window_1024_(1024, 1.0f),
      prelimiter_windows_(prelimiter_window_offset(13), 1.0f) {}

void SpectralClipPass::reset() {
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

ClipPassCounts SpectralClipPass::prepare(float* work, const float* input, const float* clean,
                                         const ClipPassSettings& s, int order, float fs, const float* excess_curve,
                                         bool& excess_rebuilt, uint8_t* fft_work) {
  order_ = std::clamp(order, 2, kMaxOrder);
  n_ = 1 << order_;
  fs_ = fs;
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
  const LimitFactors factors = limits_.build_block_limits(work, s.limits, order_, fs, excess_curve);

  const int frame_threshold = s.small_filter_1024 ? 9 : 10;
  if (order_ > frame_threshold) {
    const float gain_256 = s.quick_mode ? 2.0f : factors.loud_highs;
    limits_.build_frame_limits(work, clean_copy_.get(), n_, 256, counts.overlap_256, frame_window_256_.data(),
                               frame_limits_256_.get(), gain_256, factors, s.limits, fs, fft_work);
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
  int frame = 0;
  for (int p = 0; p <= n_ - length && frame < kMaxFrames; p += length - overlap, ++frame) {
    const bool has_previous = p > 0;
    const bool has_next = p < n_ - length;
    copy_windowed(work, source + p, length, overlap, has_previous, has_next, window);
    fft_forward_in_place(work, spec, fft_work);
    bin_clipper_.clip(work, frame_limits + static_cast<long>(frame) * ClipLimits::kFrameStride, nullptr, nullptr, length, limit,
                      true, bin_geometry_);
    fft_inverse_in_place(work, spec, fft_work);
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
    if (!r.oversampled) fft_forward_in_place(x, spec, fft_work);
    const bool bass_curve = r.index >= 0 && s.advanced_bass_protection && !r.plain_limits;
    const float factor = m * (1.0f + std::max(0.0f, static_cast<float>(r.index - 14) * 0.005f));
    bin_clipper_.clip(x, std::as_const(limits_).bin_limits(), bass_curve ? bass_protection_limits_.get() : nullptr,
                      tone_flags_.data(), n_, factor, !s.clip_dc, bin_geometry_);
    fft_inverse_in_place(x, spec, fft_work);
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
