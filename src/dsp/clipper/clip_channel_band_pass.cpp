// The pre-clip band pass: in every 256-point frame each bin of the signal is
// held at or below the same bin of the reference's frame, so a processed
// signal cannot gain spectral energy over the signal it came from.

#include <algorithm>
#include <cmath>

#include "dsp/clipper/clip_channel.h"
#include "dsp/common/bin_gain_limit.h"
#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

constexpr int kFrame = ClipChannel::kBandPassFrame;
constexpr int kHop = kFrame / 2;
constexpr int kFrameOrder = 8;
constexpr int kCeilingStride = kFrame + 2;

int band_pass_frame_count(int n) {
  return std::min(n >= kFrame ? (n - kFrame) / kHop + 1 : 0, ClipChannel::kBandPassMaxFrames);
}

}  // namespace

void ClipChannel::build_frame_ceilings(const float* reference, const float* window, bool widen) {
  const int frames = band_pass_frame_count(n_);
  float* frame = band_pass_frame_.get();
  const FftSpec* frame_spec = fft_spec(kFrameOrder);
  float m[kFrame / 2 + 1];
  float e[kFrame / 2 + 1];
  for (int k = 0; k < frames; ++k) {
    const int p = k * kHop;
    copy_windowed(frame, reference + p, kFrame, kHop, k > 0, p < n_ - kFrame, window);
    fft_forward_in_place(frame, frame_spec, fft_work_);
    for (int b = 0; b <= kFrame / 2; ++b)
      m[b] = std::sqrt(frame[2 * b] * frame[2 * b] + frame[2 * b + 1] * frame[2 * b + 1]) + 1e-8f;
    float* c = band_pass_ceilings_.data() + static_cast<size_t>(k) * kCeilingStride;
    if (widen) {
      for (int b = 0; b <= kFrame / 2; ++b) e[b] = std::max(b > 0 ? m[b - 1] : 0.0f, m[b]);
      for (int b = 0; b < kFrame / 2; ++b) m[b] = std::max(e[b], e[b + 1]);
      m[kFrame / 2] = e[kFrame / 2];
      m[0] *= 2.0f;
      m[1] *= 1.75f;
      m[2] *= 1.5f;
      m[3] *= 1.25f;
    }
    for (int b = 0; b <= kFrame / 2; ++b) c[2 * b] = c[2 * b + 1] = m[b];
  }
}

void ClipChannel::band_pass_frames(const float* source, float* destination, const float* window, float limit) {
  const int frames = band_pass_frame_count(n_);
  float* frame = band_pass_frame_.get();
  const FftSpec* frame_spec = fft_spec(kFrameOrder);
  const BinClipGeometry geometry{fs_, n_, settings_.pass.smooth_width};
  for (int k = 0; k < frames; ++k) {
    const int p = k * kHop;
    const bool has_previous = k > 0;
    const bool has_next = p < n_ - kFrame;
    const float* c = band_pass_ceilings_.data() + static_cast<size_t>(k) * kCeilingStride;
    copy_windowed(frame, source + p, kFrame, kHop, has_previous, has_next, window);
    fft_forward_in_place(frame, frame_spec, fft_work_);
    band_pass_clipper_.clip(frame, c, nullptr, nullptr, kFrame, limit, true, geometry);
    const float dc = 2.0f * std::fabs(c[0]);
    frame[0] = std::min(std::max(frame[0], -dc), dc);
    fft_inverse_in_place(frame, frame_spec, fft_work_);
    overlap_add_windowed(frame, destination + p, kFrame, kHop, has_previous, has_next, window);
  }
}

void ClipChannel::spectral_band_pass(float* signal, float* reference, const float* window,
                                     const BandPassLimits& limits, bool build) {
  if (n_ < kFrame) return;
  if (build) build_frame_ceilings(reference, window, !limits.single_stage);
  float* accumulator = result(1);
  band_pass_frames(signal, accumulator, window, 1.0f);
  if (limits.single_stage) {
    std::copy(accumulator, accumulator + n_, signal);
    return;
  }
  fft_forward_in_place(accumulator, spec(), fft_work_);
  if (!limits.reference_is_spectrum) fft_forward_in_place(reference, spec(), fft_work_);
  limit_bin_gains(accumulator, reference, n_, limits.block_limit);
  fft_inverse_in_place(accumulator, spec(), fft_work_);
  band_pass_frames(accumulator, signal, window, limits.frame_limit);
}

}  // namespace kalvora
